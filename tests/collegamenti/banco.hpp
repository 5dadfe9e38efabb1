#pragma once
// The client on the in-memory shell with the window-event handler installed, a fake
// clock, a data folder of its own, and recording stand-ins: the
// system opener, the global shortcuts (pressed by the test), the plain notification
// (toasts are unavailable, so every notification lands there) and the menu window's
// hooks.

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

#include "barra/barra.hpp"
#include "configurazione/contesto.hpp"
#include "configurazione/impostazioni.hpp"
#include "lib/collegamenti.hpp"
#include "lib/eventi_finestra.hpp"
#include "base/stato_cliente.hpp"
#include "lib/scorciatoie.hpp"
#include "media/lettore.hpp"
#include "media/stato_media.hpp"
#include "notifiche/attivita.hpp"
#include "preferenze/preferenze_app.hpp"
#include "shell/contesto.hpp"
#include "shell/memoria/backend_memoria.hpp"
#include "shell/memoria/servizi_memoria.hpp"
#include "sistema/notifiche.hpp"
#include "supporto/app_memoria.hpp"
#include "supporto/toast_finto.hpp"
#include "util/tempo.hpp"
#include "util/url.hpp"

namespace lumora::prova {

using shell::memoria::BackendMemoria;
using shell::memoria::FinestraMemoria;
using shell::memoria::Operazione;
using shell::memoria::TrayMemoria;

inline const std::string RIPOSO_NO = "window.__kxAppRest && window.__kxAppRest(false)";
inline const std::string RIPOSO_SI = "window.__kxAppRest && window.__kxAppRest(true)";

inline std::string url_sito(const std::string& percorso) {
    return std::string(configurazione::URL_SITO) + percorso;
}

/// The URL is on the site: https, the site's host, no user name, and its text begins
/// with the site's origin followed by "/".
inline ::testing::AssertionResult sul_sito(const std::string& url) {
    const auto analizzato = util::Url::analizza(url);
    const auto sito = util::Url::analizza(configurazione::URL_SITO);
    if (!analizzato) return ::testing::AssertionFailure() << url << " does not parse";
    if (analizzato->scheme() != "https" || analizzato->host() != sito->host() ||
        !analizzato->username().empty() || !analizzato->password().empty() ||
        url.rfind(std::string(configurazione::URL_SITO) + "/", 0) != 0) {
        return ::testing::AssertionFailure() << url << " leaves the site";
    }
    return ::testing::AssertionSuccess();
}

class BancoCollegamenti : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string nome = "lumora-collegamenti-" + std::to_string(::getpid()) + "-" +
                           info->test_suite_name() + "-" + info->name();
        for (char& c : nome) {
            if (c == '/') c = '_';
        }
        cartella_ = std::filesystem::temp_directory_path() / nome;
        costruisci();
    }

    void TearDown() override {
        smaltisci();
        std::filesystem::remove_all(cartella_);
    }

    /// (Re)builds the application with these command-line arguments, from a clean
    /// start: process-wide values reset and an empty data folder.
    void costruisci(std::vector<std::string> argomenti = {"lumora"}) {
        smaltisci();
        std::filesystem::remove_all(cartella_);
        ASSERT_TRUE(memoria_.costruisci([&](shell::Builder& builder) {
            builder.su_evento_finestra(su_evento_finestra)
                .argomenti(std::move(argomenti))
                .cartella_dati(cartella_);
        }));

        apritore_ = std::make_shared<shell::memoria::ApritoreMemoria>();
        app_.registra_servizio<shell::Apritore>(apritore_);
        notificatore_ = std::make_shared<shell::memoria::NotificatoreMemoria>();
        app_.registra_servizio<shell::Notificatore>(notificatore_);
        // No toast can be shown (no notification server): the pipeline falls back to
        // the shell's plain notification. The user is never busy.
        auto toast = std::make_shared<test::ServizioToastFinto>();
        toast->fallisci_sempre();
        app_.registra_servizio<sistema::ServizioToast>(toast);
        // The stand-in holds the application handle: the application gets a pointer
        // that does not own it, so that the two do not keep each other alive.
        scorciatoie_ = std::make_shared<shell::memoria::ScorciatoieMemoria>(app_, su_scorciatoia);
        app_.registra_servizio<shell::ScorciatoieGlobali>(
            std::shared_ptr<shell::ScorciatoieGlobali>(scorciatoie_.get(),
                                                       [](shell::ScorciatoieGlobali*) {}));

        chiusure_menu_ = 0;
        app_.gestisci<GanciMenu>(GanciMenu{
            [this](const shell::AppHandle&) { ++chiusure_menu_; },
            [this](const shell::AppHandle&) { return menu_aperto_ms_.load(); },
        });
    }

    /// Drops the application and everything that holds a handle on it.
    void smaltisci() {
        if (!applicazione_) return;
        while (backend_->esegui_coda() > 0) {
        }
        app_ = {};
        applicazione_.reset();
        scorciatoie_.reset();
        backend_ = nullptr;
    }

    /// Registers the preferences: the defaults with `modifica` applied, or changes the
    /// registered ones.
    void preferenze(const std::function<void(Preferenze&)>& modifica = {}) {
        if (auto* gestite = app_.stato<PreferenzeGestite>()) {
            std::lock_guard lock(gestite->mutex);
            if (modifica) modifica(gestite->valore);
            return;
        }
        Preferenze p = preferenze_predefinite();
        if (modifica) modifica(p);
        app_.gestisci<PreferenzeGestite>(p);
    }

    /// The main window on the site, with an empty record of operations.
    std::shared_ptr<FinestraMemoria> crea_principale(bool visibile = true, bool a_fuoco = true) {
        shell::CostruttoreFinestra costruttore(
            "main", shell::ContenutoFinestra::remoto(url_sito("/?app=desktop")));
        costruttore.visibile(visibile).a_fuoco(a_fuoco);
        auto fatta = costruttore.costruisci(app_);
        EXPECT_TRUE(fatta.ok()) << fatta.testo_errore();
        auto finestra = backend_->finestra("main");
        finestra->svuota_registro();
        return finestra;
    }

    /// Another window of the client ("menu", "lettore", "film-pip").
    std::shared_ptr<FinestraMemoria> crea_finestra(const std::string& etichetta,
                                                   bool visibile = true) {
        shell::CostruttoreFinestra costruttore(
            etichetta, shell::ContenutoFinestra::locale(etichetta + ".html"));
        costruttore.visibile(visibile);
        auto fatta = costruttore.costruisci(app_);
        EXPECT_TRUE(fatta.ok()) << fatta.testo_errore();
        return backend_->finestra(etichetta);
    }

    std::shared_ptr<TrayMemoria> crea_tray() {
        shell::ImpostazioniTray impostazioni;
        impostazioni.id = "kx-tray";
        impostazioni.tooltip = "Lumora";
        auto fatta = app_.costruisci_tray(impostazioni);
        EXPECT_TRUE(fatta.ok()) << fatta.testo_errore();
        return backend_->tray("kx-tray");
    }

    /// The mini player, built hidden, so that showing it is seen at once.
    std::shared_ptr<FinestraMemoria> crea_lettore() { return crea_finestra("lettore", false); }

    /// The media controls that ran, in order, read from their effects: play/pause and
    /// mute are scripts evaluated in the main window, the mini player is shown.
    std::vector<std::string> azioni_media() const {
        std::vector<std::string> azioni;
        if (auto principale = backend_->finestra("main")) {
            for (const auto& script : principale->eval_eseguiti()) {
                if (script == JS_MEDIA_TOGGLE) {
                    azioni.push_back("riproduzione");
                } else if (script.find("type:'mute'") != std::string::npos) {
                    azioni.push_back("muto");
                }
            }
        }
        if (auto lettore = backend_->finestra("lettore"); lettore && lettore->stato().visibile) {
            azioni.push_back("lettore");
        }
        return azioni;
    }

    /// Every notification shown, as (title, body).
    /// The plain notifications shown, once the notifications queued on the task
    /// runtime have run.
    std::vector<std::pair<std::string, std::string>> notifiche() const {
        EXPECT_TRUE(app_.nucleo().lavori().attendi_inattivita());
        return notificatore_->mostrate();
    }

    std::filesystem::path cartella_;
    int chiusure_menu_ = 0;
    std::atomic<std::uint64_t> menu_aperto_ms_{0};
    std::shared_ptr<shell::memoria::ScorciatoieMemoria> scorciatoie_;
    // The application, with the clock it refers to.
    test::AppMemoria memoria_;
    util::OrologioFinto& orologio_ = memoria_.orologio;
    BackendMemoria*& backend_ = memoria_.backend;
    std::optional<shell::Applicazione>& applicazione_ = memoria_.applicazione;
    shell::AppHandle& app_ = memoria_.app;
    std::shared_ptr<shell::memoria::ApritoreMemoria> apritore_;
    std::shared_ptr<shell::memoria::NotificatoreMemoria> notificatore_;
};

}  // namespace lumora::prova
