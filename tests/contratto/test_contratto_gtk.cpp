// The backends' contract on the GTK backend: real windows and webviews under Xvfb,
// without a window manager, on local pages. A page calls through the page API in a
// script the test runs in it, and reports each answer it gets with "annota".

#include <gtk/gtk.h>

#include "contratto/contratto.hpp"
#include "shell/gtk/backend_gtk.hpp"
#include "shell/gtk/finestra_gtk.hpp"
#include "supporto/ambiente_grafico.hpp"
#include "supporto/brotli.hpp"
#include "util/json.hpp"

namespace lumora::test::contratto {
namespace {

static auto* const ambiente = registra_ambiente_grafico({});

class BancoGtk;

class PaginaGtk final : public Pagina {
public:
    PaginaGtk(const BancoGtk& banco, shell::FinestraPtr finestra, std::string url)
        : banco_(banco), finestra_(std::move(finestra)), url_(std::move(url)) {}

    const std::string& url() const override { return url_; }

    void chiama(const std::string& comando) override {
        const std::string script =
            "(function () { var api = window.__kxShell;"
            " function annota(t) { return api.invoke('annota', { testo: t }); }"
            " api.invoke(" +
            util::stringa_json(comando) +
            ").then(function (v) { annota('1' + JSON.stringify(v)); },"
            " function (e) { annota('0' + JSON.stringify(e)); }); })();";
        EXPECT_TRUE(finestra_->eval(script).ok());
    }

    std::vector<std::string> risposte() override;

private:
    const BancoGtk& banco_;
    const shell::FinestraPtr finestra_;
    const std::string url_;
};

class BancoGtk final : public BancoContratto {
public:
    std::unique_ptr<shell::Backend> crea_backend() override {
        return shell::crea_backend_gtk(shell::OpzioniGtk{});
    }

    void aggiungi_pagina(shell::ContestoApp& contesto, const std::string& chiave,
                         const std::string& html) override {
        contesto.tabella_risorse.aggiungi(chiave, comprimi_brotli(html));
    }

    void chiusura_utente(const shell::AppHandle& app, const shell::FinestraPtr& f) override {
        // As the window manager's close button: a delete event for the window.
        su_ui(app, [&] {
            const auto nativa = std::dynamic_pointer_cast<shell::gtk::FinestraGtk>(f->nativa());
            if (nativa && nativa->viva()) gtk_window_close(nativa->finestra_gtk());
            return 0;
        });
    }

    std::unique_ptr<Pagina> pagina(const shell::AppHandle&, const shell::FinestraPtr& f) override {
        const auto url = f->url();
        EXPECT_TRUE(url.ok());
        return std::make_unique<PaginaGtk>(*this, f, url.ok() ? url.valore() : std::string());
    }
};

std::vector<std::string> PaginaGtk::risposte() {
    return banco_.annotazioni(url_);
}

INSTANTIATE_TYPED_TEST_SUITE_P(ContrattoGtk, Contratto, ::testing::Types<BancoGtk>);

}  // namespace
}  // namespace lumora::test::contratto
