#pragma once
// The client on the in-memory shell with a fake clock, a data folder of its own, and recording
// stand-ins of the toast service, the plain notification plugin and the system opener.

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

#include "barra/barra.hpp"
#include "configurazione/contesto.hpp"
#include "configurazione/impostazioni.hpp"
#include "base/stato_cliente.hpp"
#include "lib/comandi.hpp"
#include "notifiche/attivita.hpp"
#include "notifiche/toast.hpp"
#include "preferenze/preferenze_app.hpp"
#include "shell/contesto.hpp"
#include "shell/memoria/backend_memoria.hpp"
#include "shell/memoria/servizi_memoria.hpp"
#include "sistema/notifiche.hpp"
#include "supporto/app_memoria.hpp"
#include "supporto/toast_finto.hpp"
#include "util/tempo.hpp"

namespace lumora::prova {

using shell::memoria::BackendMemoria;
using shell::memoria::FinestraMemoria;

using test::ServizioToastFinto;

/// The local time `ora`:`minuto` of an ordinary winter day, whatever the time zone.
inline util::Istante alle(int ora, int minuto = 0) {
    std::tm t{};
    t.tm_year = 2024 - 1900;
    t.tm_mon = 0;
    t.tm_mday = 15;
    t.tm_hour = ora;
    t.tm_min = minuto;
    t.tm_isdst = -1;
    return std::chrono::system_clock::from_time_t(std::mktime(&t));
}

inline std::string url_sito(const std::string& percorso) {
    return std::string(configurazione::URL_SITO) + percorso;
}

class BancoNotifiche : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string nome = "lumora-notifiche-" + std::to_string(::getpid()) + "-" +
                           info->test_suite_name() + "-" + info->name();
        for (char& c : nome) {
            if (c == '/') c = '_';
        }
        cartella_ = std::filesystem::temp_directory_path() / nome;
        std::filesystem::remove_all(cartella_);
        orologio_.imposta(alle(12));
        costruisci(cartella_);
    }

    void TearDown() override {
        smaltisci();
        std::filesystem::remove_all(cartella_);
    }

    /// Builds the application with `cartella` as its data folder (none: unresolvable).
    void costruisci(std::optional<std::filesystem::path> cartella) {
        ASSERT_TRUE(memoria_.costruisci([&](shell::Builder& builder) {
            builder.cartella_dati(std::move(cartella));
            // No workers: the test runs the runtime's work (the tray blink) itself.
            builder.lavoratori(lavoratori_);
            if (crea_thread_) builder.crea_thread(crea_thread_);
            builder.gestore_comandi(gestore_comandi);
        }));
        servizio_ = std::make_shared<ServizioToastFinto>();
        app_.registra_servizio<sistema::ServizioToast>(servizio_);
        notificatore_ = std::make_shared<shell::memoria::NotificatoreMemoria>();
        app_.registra_servizio<shell::Notificatore>(notificatore_);
        apritore_ = std::make_shared<shell::memoria::ApritoreMemoria>();
        app_.registra_servizio<shell::Apritore>(apritore_);
    }

    /// Lets pending threads and UI work finish, then drops what holds the application
    /// (the toasts' handlers keep a handle on it).
    void smaltisci() {
        if (!applicazione_) return;
        orologio_.sveglia_subito(true);
        while (backend_->esegui_coda() + lavori().esegui_in_attesa() > 0) {
        }
        if (auto* attivi = app_.stato<ToastAttivi>()) {
            std::lock_guard lock(attivi->mutex);
            attivi->elenco.clear();
        }
        servizio_->svuota();
        app_ = {};
        applicazione_.reset();
    }

    /// The main window, visible and not focused (so attention is asked for).
    std::shared_ptr<FinestraMemoria> crea_principale(bool visibile = true, bool a_fuoco = false) {
        shell::CostruttoreFinestra costruttore(
            "main", shell::ContenutoFinestra::remoto(url_sito("/?app=desktop")));
        costruttore.visibile(visibile).a_fuoco(a_fuoco);
        auto fatta = costruttore.costruisci(app_);
        EXPECT_TRUE(fatta.ok()) << fatta.testo_errore();
        auto finestra = backend_->finestra("main");
        finestra->svuota_registro();
        return finestra;
    }

    /// Registers the preferences with `modifica` applied to the defaults, or changes
    /// the registered ones.
    void preferenze(const std::function<void(Preferenze&)>& modifica) {
        if (auto* gestite = app_.stato<PreferenzeGestite>()) {
            std::lock_guard lock(gestite->mutex);
            modifica(gestite->valore);
            return;
        }
        Preferenze p = preferenze_predefinite();
        modifica(p);
        app_.gestisci<PreferenzeGestite>(p);
    }

    std::filesystem::path file_attivita() const { return cartella_ / "attivita.json"; }

    shell::Lavori& lavori() const { return app_.nucleo().lavori(); }
    std::size_t lavoratori_ = 0;
    shell::Lavori::CreaThread crea_thread_;

    std::vector<DescrizioneToast> toast_attivi() {
        auto* attivi = app_.stato<ToastAttivi>();
        if (attivi == nullptr) return {};
        std::lock_guard lock(attivi->mutex);
        return {attivi->elenco.begin(), attivi->elenco.end()};
    }

    std::filesystem::path cartella_;
    // The application, with the clock it refers to.
    test::AppMemoria memoria_;
    util::OrologioFinto& orologio_ = memoria_.orologio;
    BackendMemoria*& backend_ = memoria_.backend;
    std::optional<shell::Applicazione>& applicazione_ = memoria_.applicazione;
    shell::AppHandle& app_ = memoria_.app;
    std::shared_ptr<ServizioToastFinto> servizio_;
    std::shared_ptr<shell::memoria::NotificatoreMemoria> notificatore_;
    std::shared_ptr<shell::memoria::ApritoreMemoria> apritore_;
};

}  // namespace lumora::prova
