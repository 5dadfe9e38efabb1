// The environment (ICoreWebView2Environment5): controllers, resource responses, the
// browser process's failure and end; and what both of the runtime's exports do.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "comune.hpp"
#include "controller.hpp"
#include "eventi.hpp"
#include "risorse.hpp"
#include "webview.hpp"

namespace runtime_finto {

/// The user data folders in use, by name: a folder whose browser process has failed
/// stays held until that process has ended.
enum class StatoCartella { InUso, InUscita };
extern std::map<std::wstring, StatoCartella> g_cartelle;

class Ambiente final : public OggettoEsteso<ICoreWebView2Environment5, ICoreWebView2Environment> {
public:
    explicit Ambiente(std::wstring cartella) : cartella_(std::move(cartella)) {
        g_cartelle[cartella_] = StatoCartella::InUso;
    }

    void aggiungi(WebView* webview) { webview_.push_back(webview); }
    void togli(WebView* webview) {
        for (auto i = webview_.begin(); i != webview_.end(); ++i) {
            if (*i == webview) {
                webview_.erase(i);
                return;
            }
        }
    }

    /// The browser process fails: every webview of this environment is told, and the
    /// process's end comes later; its folder is held until then.
    void browser_caduto() {
        g_cartelle[cartella_] = StatoCartella::InUscita;
        std::vector<Com<WebView>> tutte;
        for (WebView* w : webview_) {
            w->AddRef();
            tutte.emplace_back(w);
        }
        for (auto& w : tutte) {
            w->processo_fallito(COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED);
            w->morta();
        }
        tra(50, [io = condiviso(this)] { io->uscito(); });
    }

#define POSTO(n)                                                  \
    HRESULT STDMETHODCALLTYPE non_usato_ambiente_##n() override { \
        NON_MODELLATO(L"ICoreWebView2Environment2..4 slot " #n);  \
    }
    POSTO(00)
    POSTO(01)
    POSTO(02)
    POSTO(03)
#undef POSTO
    EVENTO_ATTIVO(BrowserProcessExited, ICoreWebView2BrowserProcessExitedEventHandler, uscite_)
    HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
        HWND genitore,
        ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) override {
        METODO(L"CreateCoreWebView2Controller");
        if (handler == nullptr) return E_INVALIDARG;
        annota(L"controller=creato");
        if (variabile(L"LUMORA_PROVA_WEBVIEW2") == L"controller") {
            completa(handler, E_ACCESSDENIED, static_cast<ICoreWebView2Controller*>(nullptr));
            return S_OK;
        }
        Com<Controller> controller(new Controller(genitore, this));
        completa(handler, S_OK, controller.get());
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE
    CreateWebResourceResponse(IStream* contenuto, int stato, LPCWSTR motivo, LPCWSTR intestazioni,
                              ICoreWebView2WebResourceResponse** risposta) override {
        METODO(L"CreateWebResourceResponse");
        if (risposta == nullptr) return E_POINTER;
        auto* nuova = new Risposta(contenuto, stato, motivo ? motivo : L"");
        // Headers as one text: "Name: value" lines separated by CR LF.
        std::wstring testo = intestazioni ? intestazioni : L"";
        std::size_t inizio = 0;
        while (inizio < testo.size()) {
            std::size_t fine = testo.find(L"\r\n", inizio);
            if (fine == std::wstring::npos) fine = testo.size();
            const std::wstring riga = testo.substr(inizio, fine - inizio);
            const std::size_t due_punti = riga.find(L':');
            if (due_punti != std::wstring::npos) {
                std::wstring valore = riga.substr(due_punti + 1);
                while (!valore.empty() && valore.front() == L' ') valore.erase(0, 1);
                nuova->intestazioni().voci.emplace_back(riga.substr(0, due_punti), valore);
            }
            inizio = fine + 2;
        }
        *risposta = nuova;
        return S_OK;
    }
    LETTURA(BrowserVersionString, LPWSTR, L"runtime finto")
    EVENTO(NewBrowserVersionAvailable, ICoreWebView2NewBrowserVersionAvailableEventHandler)

private:
    void uscito() {
        g_cartelle.erase(cartella_);
        annota(L"browser_uscito");
        Com<ArgsUscita> args(new ArgsUscita(COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND_FAILED));
        uscite_.per_ognuno([&](auto* g) { g->Invoke(this, args.get()); });
    }

    std::wstring cartella_;
    std::vector<WebView*> webview_;
    Iscritti<ICoreWebView2BrowserProcessExitedEventHandler> uscite_;
    Gettoni gettoni_;
};

/// What both exports do once they know who called: read the options the way the
/// runtime reads them, then create the environment or fail as asked.
HRESULT crea(const wchar_t* via, PCWSTR cartella_dati, IUnknown* opzioni_sconosciute,
             ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler);

}  // namespace runtime_finto
