// The backends' contract on the in-memory backend, with a strict UI thread (only the
// test's thread, which drains the backend's queue, is the UI thread) and strict pages
// (an answer reaches only the document that called). Its screen is one monitor the size
// of the tests' Xvfb screen.

#include "contratto/contratto.hpp"
#include "shell/memoria/backend_memoria.hpp"

namespace lumora::test::contratto {
namespace {

namespace memoria = shell::memoria;

class PaginaMemoria final : public Pagina {
public:
    PaginaMemoria(memoria::BackendMemoria& backend, shell::AppHandle app, std::string etichetta,
                  std::string url)
        : backend_(backend),
          app_(std::move(app)),
          etichetta_(std::move(etichetta)),
          url_(std::move(url)) {}

    const std::string& url() const override { return url_; }

    void chiama(const std::string& comando) override {
        // A page's call reaches the shell on the UI thread.
        auto risposta =
            su_ui(app_, [&] { return backend_.invoca(etichetta_, comando, "{}", url_); });
        std::lock_guard lock(mutex_);
        chiamate_.push_back(std::move(risposta));
    }

    std::vector<std::string> risposte() override {
        std::lock_guard lock(mutex_);
        std::vector<std::string> arrivate;
        for (const auto& r : chiamate_) {
            if (r->arrivata()) arrivate.push_back((r->ok() ? "1" : "0") + r->json());
        }
        return arrivate;
    }

private:
    memoria::BackendMemoria& backend_;
    const shell::AppHandle app_;
    const std::string etichetta_;
    const std::string url_;
    std::mutex mutex_;
    std::vector<std::shared_ptr<memoria::RispostaPagina>> chiamate_;
};

class BancoMemoria final : public BancoContratto {
public:
    std::unique_ptr<shell::Backend> crea_backend() override {
        auto backend = std::make_unique<memoria::BackendMemoria>();
        backend->thread_ui_rigoroso();
        backend_ = backend.get();
        return backend;
    }

    void aggiungi_pagina(shell::ContestoApp& contesto, const std::string& chiave,
                         const std::string& html) override {
        contesto.tabella_risorse.aggiungi(chiave, html);
    }

    int ciclo(shell::Applicazione& applicazione, const std::atomic<bool>& finito) override {
        // The setup runs and returns; the loop is this thread draining the queue.
        const int codice = applicazione.esegui();
        EXPECT_TRUE(backend_->esegui_coda_finche([&] { return finito.load(); }, 120s));
        return codice;
    }

    void chiusura_utente(const shell::AppHandle& app, const shell::FinestraPtr& f) override {
        su_ui(app, [&] {
            memoria::FinestraMemoria::di(f)->chiusura_utente();
            return 0;
        });
    }

    std::unique_ptr<Pagina> pagina(const shell::AppHandle& app,
                                   const shell::FinestraPtr& f) override {
        const auto url = f->url();
        EXPECT_TRUE(url.ok());
        return std::make_unique<PaginaMemoria>(*backend_, app, f->etichetta(),
                                               url.ok() ? url.valore() : std::string());
    }

    void finestra_costruita(const shell::FinestraPtr& f) override {
        shell::Monitor schermo;
        schermo.nome = "schermo";
        schermo.area = {{0, 0}, {1280, 1024}};
        schermo.area_lavoro = schermo.area;
        memoria::FinestraMemoria::di(f)->imposta_schermo({schermo}, 0);
    }

    bool attendi_caricata(const std::string& etichetta, const std::string& url) override {
        // The first document of an in-memory window is there from the start, with no load.
        const auto finestra = backend_->finestra(etichetta);
        if (finestra && finestra->stato().url == url) return true;
        return BancoContratto::attendi_caricata(etichetta, url);
    }

private:
    memoria::BackendMemoria* backend_ = nullptr;
};

INSTANTIATE_TYPED_TEST_SUITE_P(ContrattoMemoria, Contratto, ::testing::Types<BancoMemoria>);

}  // namespace
}  // namespace lumora::test::contratto
