// The backends' contract on the Win32 backend under Wine, its windows' content on the
// stand-in WebView2 runtime registered in this prefix (no runtime renders pages under
// Wine). A page's call is the relay's message, posted with the document as its source;
// the answers are the strings the host posts back to the webview.

#include <windows.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "contratto/contratto.hpp"
#include "shell/win32/backend_win32.hpp"
#include "shell/win32/finestra_win32.hpp"
#include "shell/win32/webview2/contenuto_webview2.hpp"
#include "sistema/win32/testo_win.hpp"
#include "win32_webview2/banco_webview2.hpp"

namespace lumora::test::contratto {
namespace {

namespace wv2 = shell::win32::webview2;
using sistema::win32::utf16_a_utf8;
using sistema::win32::utf8_a_utf16;

const wv2::banco::Finto& finto() {
    return *wv2::banco::disposizione().runtime;
}

/// The posted strings of one webview that belong to one document: from the first one
/// posted once it was shown, to the first one posted once the next document was.
struct Tratto {
    std::size_t inizio = 0;
    std::optional<std::size_t> fine;
};

class PaginaWin32 final : public Pagina {
public:
    PaginaWin32(shell::AppHandle app, wv2::ICoreWebView2* webview, std::string url,
                std::shared_ptr<Tratto> tratto)
        : app_(std::move(app)),
          webview_(webview),
          url_(std::move(url)),
          tratto_(std::move(tratto)) {}

    const std::string& url() const override { return url_; }

    void chiama(const std::string& comando) override {
        // As the relay posts it: no URL line's content, the page's own call number.
        const std::wstring testo =
            utf8_a_utf16("\n" + std::to_string(++ultima_) + "\n\"" + comando + "\"\na{}");
        su_ui(app_, [&] {
            finto().messaggio_testo(webview_, utf8_a_utf16(url_).c_str(), testo.c_str());
            return 0;
        });
    }

    std::vector<std::string> risposte() override {
        const auto postati = su_ui(app_, [&] { return finto().dati(webview_, 2); });
        std::vector<std::string> arrivate;
        const std::size_t fine = std::min(tratto_->fine.value_or(postati.size()), postati.size());
        for (std::size_t i = tratto_->inizio; i < fine; ++i) {
            const std::string testo = utf16_a_utf8(postati[i]);
            // "r" <id> "\n" <0|1> <JSON>; events ("e") are not answers.
            const auto a_capo = testo.find('\n');
            if (testo.starts_with('r') && a_capo != std::string::npos)
                arrivate.push_back(testo.substr(a_capo + 1));
        }
        return arrivate;
    }

private:
    const shell::AppHandle app_;
    wv2::ICoreWebView2* const webview_;
    const std::string url_;
    const std::shared_ptr<Tratto> tratto_;
    std::uint64_t ultima_ = 0;
};

class BancoWin32 final : public BancoContratto {
public:
    BancoWin32() {
        EXPECT_TRUE(wv2::banco::disposizione().runtime->pronto());
        wv2::banco::disposizione().runtime->azzera();
        wv2::banco::disposizione().runtime->azzera_scorretti();
        wv2::banco::cancella_registrazioni();
        wv2::banco::registra_runtime(HKEY_LOCAL_MACHINE, L"120.0.2210.91");
    }
    ~BancoWin32() override {
        // Nothing the runtime does not allow, nothing the stand-in does not model.
        EXPECT_EQ(std::wstring(wv2::banco::disposizione().runtime->scorretti()), L"");
        wv2::banco::cancella_registrazioni();
    }

    std::unique_ptr<shell::Backend> crea_backend() override {
        shell::OpzioniWin32 opzioni;
        wv2::OpzioniWebView2 o;
        o.cartella_programma = wv2::banco::disposizione().programma_senza;
        opzioni.fabbrica_contenuto = wv2::fabbrica_webview2(std::move(o));
        return shell::crea_backend_win32(std::move(opzioni));
    }

    void aggiungi_pagina(shell::ContestoApp& contesto, const std::string& chiave,
                         const std::string& html) override {
        // The Windows build keeps its pages as they are.
        contesto.tabella_risorse.aggiungi(chiave, html);
    }

    void chiusura_utente(const shell::AppHandle& app, const shell::FinestraPtr& f) override {
        // The close item of the window's system menu, as its close button sends it.
        const auto hwnd = reinterpret_cast<HWND>(f->maniglia_nativa());
        su_ui(app, [&] { return PostMessageW(hwnd, WM_SYSCOMMAND, SC_CLOSE, 0); });
    }

    std::unique_ptr<Pagina> pagina(const shell::AppHandle& app,
                                   const shell::FinestraPtr& f) override {
        const auto contenuto = su_ui(app, [&] {
            const auto nativa = std::dynamic_pointer_cast<shell::win32::FinestraWin32>(f->nativa());
            return nativa ? dynamic_cast<wv2::ContenutoWebView2*>(nativa->contenuto()) : nullptr;
        });
        EXPECT_NE(contenuto, nullptr);
        if (contenuto == nullptr) return nullptr;
        EXPECT_TRUE(attendi([&] { return su_ui(app, [&] { return contenuto->pronto(); }); }));
        wv2::ICoreWebView2* webview = su_ui(app, [&] { return contenuto->webview(); });
        const auto url = f->url();
        EXPECT_TRUE(url.ok());
        auto tratto = std::make_shared<Tratto>();
        tratto->inizio = su_ui(app, [&] { return finto().dati(webview, 2).size(); });
        auto& precedente = tratti_[f->etichetta()];
        if (precedente) precedente->fine = tratto->inizio;
        precedente = tratto;
        return std::make_unique<PaginaWin32>(app, webview, url.ok() ? url.valore() : "",
                                             std::move(tratto));
    }

private:
    std::map<std::string, std::shared_ptr<Tratto>> tratti_;
};

INSTANTIATE_TYPED_TEST_SUITE_P(ContrattoWin32, Contratto, ::testing::Types<BancoWin32>);

}  // namespace
}  // namespace lumora::test::contratto
