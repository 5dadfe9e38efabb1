#pragma once
// The client on the in-memory shell, with the dispatcher installed, a fake clock, the
// recording opener and a data folder of its own.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "barra/barra.hpp"
#include "configurazione/contesto.hpp"
#include "configurazione/impostazioni.hpp"
#include "lib/comandi.hpp"
#include "base/stato_cliente.hpp"
#include "shell/contesto.hpp"
#include "shell/memoria/backend_memoria.hpp"
#include "shell/memoria/servizi_memoria.hpp"
#include "supporto/app_con_dati.hpp"
#include "supporto/app_memoria.hpp"
#include "util/tempo.hpp"

namespace lumora::prova {

using shell::memoria::BackendMemoria;
using shell::memoria::FinestraMemoria;
using shell::memoria::RispostaPagina;
using shell::memoria::TrayMemoria;

/// Polls `condizione` for up to five real seconds (for a thread driven by the fake clock).
inline bool attendi(const std::function<bool()>& condizione) {
    const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!condizione()) {
        if (std::chrono::steady_clock::now() > limite) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

class Banco : public ::testing::Test {
protected:
    void SetUp() override {
        cartella_ = test::cartella_del_test("lumora-comandi");
        costruisci();
    }

    void TearDown() override { std::filesystem::remove_all(cartella_); }

    /// (Re)builds the application; `modifica` may change the context first.
    void costruisci(std::vector<std::string> argomenti = {"lumora"},
                    const std::function<void(shell::ContestoApp&)>& modifica = {}) {
        auto contesto = configurazione::crea_contesto();
        if (modifica) modifica(contesto);
        ASSERT_TRUE(memoria_.costruisci(
            [&](shell::Builder& builder) {
                builder.gestore_comandi(gestore_comandi)
                    .argomenti(std::move(argomenti))
                    .cartella_dati(cartella_)
                    .lavoratori(lavoratori_);
                if (crea_thread_) builder.crea_thread(crea_thread_);
            },
            std::move(contesto)));
        apritore_ = std::make_shared<shell::memoria::ApritoreMemoria>();
        app_.registra_servizio<shell::Apritore>(apritore_);
    }

    static std::string url_sito(const std::string& percorso = "/") {
        return std::string(configurazione::URL_SITO) + percorso;
    }

    /// The main window on the site, visible and focused unless told otherwise.
    std::shared_ptr<FinestraMemoria> crea_principale(bool visibile = true, bool a_fuoco = true) {
        shell::CostruttoreFinestra costruttore(
            "main", shell::ContenutoFinestra::remoto(url_sito("/?app=desktop")));
        costruttore.visibile(visibile).a_fuoco(a_fuoco);
        auto fatta = costruttore.costruisci(app_);
        EXPECT_TRUE(fatta.ok()) << fatta.testo_errore();
        return backend_->finestra("main");
    }

    /// A window on one of the local pages ("menu.html", "lettore.html").
    std::shared_ptr<FinestraMemoria> crea_locale(const std::string& etichetta,
                                                 const std::string& pagina) {
        auto fatta = shell::CostruttoreFinestra(etichetta, shell::ContenutoFinestra::locale(pagina))
                         .costruisci(app_);
        EXPECT_TRUE(fatta.ok()) << fatta.testo_errore();
        return backend_->finestra(etichetta);
    }

    /// The tray icon "kx-tray" with the application's default icon.
    std::shared_ptr<TrayMemoria> crea_tray() {
        shell::ImpostazioniTray impostazioni;
        impostazioni.id = "kx-tray";
        impostazioni.icona = app_.contesto().icona_predefinita;
        impostazioni.tooltip = "Lumora";
        auto fatta = app_.costruisci_tray(impostazioni);
        EXPECT_TRUE(fatta.ok()) << fatta.testo_errore();
        return backend_->tray("kx-tray");
    }

    /// A page of window `etichetta` calls `comando`; the answer has arrived on return,
    /// once the work the body queued on the task runtime has run (without workers, the
    /// default here, it runs on this thread).
    std::shared_ptr<RispostaPagina> invoca(const std::string& etichetta, const std::string& comando,
                                           const std::string& argomenti = "{}") {
        auto risposta = backend_->invoca(etichetta, comando, argomenti);
        if (!risposta->arrivata() && lavoratori_ == 0) lavori().esegui_in_attesa();
        EXPECT_TRUE(risposta->arrivata()) << comando;
        return risposta;
    }

    /// The task runtime. With no workers (the default here) the test runs the queued
    /// work and the due timers itself (`lavori().esegui_in_attesa()`).
    shell::Lavori& lavori() const { return app_.nucleo().lavori(); }
    std::size_t lavoratori_ = 0;
    shell::Lavori::CreaThread crea_thread_;
    std::filesystem::path cartella_;
    // The application, with the clock it refers to.
    test::AppMemoria memoria_;
    util::OrologioFinto& orologio_ = memoria_.orologio;
    BackendMemoria*& backend_ = memoria_.backend;
    std::optional<shell::Applicazione>& applicazione_ = memoria_.applicazione;
    shell::AppHandle& app_ = memoria_.app;
    std::shared_ptr<shell::memoria::ApritoreMemoria> apritore_;
};

}  // namespace lumora::prova
