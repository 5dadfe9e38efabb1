#pragma once
// The client on the in-memory shell for the menu tests: a fake clock, a data folder in
// a temporary folder, the menu commands routed to their
// handlers, a monitor for every window and a probe the watcher reads.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "configurazione/contesto.hpp"
#include "configurazione/impostazioni.hpp"
#include "lib/azioni.hpp"
#include "lib/comandi.hpp"
#include "base/stato_cliente.hpp"
#include "media/stato_media.hpp"
#include "menu/finestra_menu.hpp"
#include "menu/sorveglianza.hpp"
#include "menu/stato_menu.hpp"
#include "preferenze/preferenze_app.hpp"
#include "presenza/messaggio.hpp"
#include "shell/comando.hpp"
#include "shell/contesto.hpp"
#include "shell/memoria/backend_memoria.hpp"
#include "shell/memoria/servizi_memoria.hpp"
#include "supporto/app_memoria.hpp"
#include "supporto/cartelle.hpp"
#include "util/canale.hpp"
#include "util/tempo.hpp"

namespace lumora::prova {

using shell::memoria::BackendMemoria;
using shell::memoria::FinestraMemoria;
using test::monitor_con_area;

using test::CartellaTemporanea;

/// Gives every window, as it is built, the test's monitor.
class PluginMonitor final : public shell::Plugin {
public:
    std::string nome() const override { return "monitor-di-prova"; }
    void finestra_creata(const shell::AppHandle&, const shell::FinestraPtr& finestra) override {
        if (auto memoria = FinestraMemoria::di(finestra)) memoria->imposta_monitor(monitor);
    }
    std::optional<shell::Monitor> monitor = monitor_con_area(0, 0, 1920, 1040);
};

/// Pointer, buttons and taskbars as the test sets them.
class SondaFinta final : public SondaMenu {
public:
    std::optional<shell::PosizioneFisica> cursore() override {
        std::lock_guard lock(mutex);
        return cursore_;
    }
    bool pulsante_premuto() override { return premuto.load(); }
    std::vector<PosizioneBarra> barre() override {
        std::lock_guard lock(mutex);
        return barre_;
    }
    std::optional<shell::PosizioneFisica> angolo_barra(std::uint64_t handle) override {
        std::lock_guard lock(mutex);
        for (const auto& b : barre_ora_) {
            if (b.handle == handle) return shell::PosizioneFisica{b.sinistra, b.alto};
        }
        return std::nullopt;
    }
    void porta_in_primo_piano(std::uintptr_t maniglia) override {
        std::lock_guard lock(mutex);
        in_primo_piano.push_back(maniglia);
    }
    void sposta(std::int32_t x, std::int32_t y) {
        std::lock_guard lock(mutex);
        cursore_ = shell::PosizioneFisica{x, y};
    }
    void barre_iniziali(std::vector<PosizioneBarra> b) {
        std::lock_guard lock(mutex);
        barre_ = b;
        barre_ora_ = std::move(b);
    }
    void barre_adesso(std::vector<PosizioneBarra> b) {
        std::lock_guard lock(mutex);
        barre_ora_ = std::move(b);
    }

    std::mutex mutex;
    std::atomic<bool> premuto{false};
    std::optional<shell::PosizioneFisica> cursore_;
    std::vector<PosizioneBarra> barre_;
    std::vector<PosizioneBarra> barre_ora_;
    /// The native handles forced to the foreground, in order.
    std::vector<std::uintptr_t> in_primo_piano;
};

/// The dispatcher with the menu commands in front.
inline bool gestore_con_menu(const shell::AppHandle& app, shell::ChiamataComando& chiamata) {
    using namespace comandi;
    static const std::vector<VoceComando> righe = {
        {"menu_stato", chiamata_intera(menu_stato)},
        {"menu_misura", con_argomenti(menu_misura, Decimale{"altezza"})},
        {"menu_azione", con_argomenti(menu_azione, Testo{"id"})},
        {"menu_chiudi", con_argomenti(menu_chiudi)},
    };
    for (const auto& riga : righe) {
        if (riga.nome == chiamata.comando) {
            riga.esegui(app, chiamata);
            return true;
        }
    }
    return gestore_comandi(app, chiamata);
}

class BancoMenu : public ::testing::Test {
public:
    void SetUp() override {
        // The log goes to a private folder of the test.
#ifdef _WIN32
        // Windows keeps the log in the temporary folder, named by TEMP: it points to the
        // test's folder until TearDown.
        if (const wchar_t* v = _wgetenv(L"TEMP")) temp_precedente_ = v;
        _wputenv_s(L"TEMP", runtime_.percorso().c_str());
#else
        ::setenv("XDG_RUNTIME_DIR", runtime_.percorso().c_str(), 1);
#endif
        std::filesystem::permissions(runtime_.percorso(), std::filesystem::perms::owner_all);
        auto plugin = std::make_unique<PluginMonitor>();
        plugin_ = plugin.get();
        ASSERT_TRUE(memoria_.costruisci([&](shell::Builder& builder) {
            builder.plugin(std::move(plugin))
                .gestore_comandi(gestore_con_menu)
                .cartella_dati(dati_.percorso())
                .lavoratori(0);  // the test runs the runtime's work: lavori().esegui_in_attesa()
        }));
        apritore_ = std::make_shared<shell::memoria::ApritoreMemoria>();
        app_.registra_servizio<shell::Apritore>(apritore_);
    }

    void TearDown() override {
        // Work left in the UI queue holds the application: run it, as the event loop would.
        if (backend_ != nullptr) backend_->esegui_coda();
#ifdef _WIN32
        _wputenv_s(L"TEMP", temp_precedente_ ? temp_precedente_->c_str() : L"");
#endif
    }

    shell::Lavori& lavori() const { return app_.nucleo().lavori(); }
    void con_preferenze(Preferenze preferenze = {}) {
        app_.gestisci<PreferenzeGestite>(std::move(preferenze));
    }

    Preferenze preferenze() { return leggi_preferenze(app_); }

    void con_presenza() {
        auto [mittente, ricevente] = util::crea_canale<MessaggioPresenza>();
        app_.gestisci<Presenza>(std::move(mittente));
        ricevente_.emplace(std::move(ricevente));
    }

    std::vector<MessaggioPresenza> messaggi_presenza() {
        std::vector<MessaggioPresenza> arrivati;
        if (!ricevente_) return arrivati;
        while (auto m = ricevente_->prova()) arrivati.push_back(std::move(*m));
        return arrivati;
    }

    void con_sonda() { app_.registra_servizio<SondaMenu>(sonda_); }

    /// Builds a window the way the client does, drains the UI queue.
    std::shared_ptr<FinestraMemoria> finestra(const std::string& etichetta, bool visibile = true) {
        shell::CostruttoreFinestra c(etichetta,
                                     shell::ContenutoFinestra::remoto("https://example.invalid/"));
        c.visibile(visibile);
        auto fatta = c.costruisci(app_);
        EXPECT_TRUE(fatta.ok());
        backend_->esegui_coda();
        return backend_->finestra(etichetta);
    }

    /// The menu window, built hidden like the client builds it.
    std::shared_ptr<FinestraMemoria> finestra_menu() {
        crea_finestra_menu(app_);
        backend_->esegui_coda();
        return backend_->finestra(ETICHETTA_MENU);
    }

    static std::string url_sito(const std::string& percorso) {
        return std::string(configurazione::URL_SITO) + percorso;
    }

    std::filesystem::path file_log() const { return runtime_.percorso() / NOME_LOG_MENU; }

    CartellaTemporanea dati_{"lumora-menu"};
    CartellaTemporanea runtime_{"lumora-menu"};
#ifdef _WIN32
    std::optional<std::wstring> temp_precedente_;
#endif
    PluginMonitor* plugin_ = nullptr;
    // The application, with the clock it refers to.
    test::AppMemoria memoria_;
    util::OrologioFinto& orologio_ = memoria_.orologio;
    BackendMemoria*& backend_ = memoria_.backend;
    std::optional<shell::Applicazione>& applicazione_ = memoria_.applicazione;
    shell::AppHandle& app_ = memoria_.app;
    std::shared_ptr<shell::memoria::ApritoreMemoria> apritore_;
    std::shared_ptr<SondaFinta> sonda_ = std::make_shared<SondaFinta>();
    std::optional<util::Ricevente<MessaggioPresenza>> ricevente_;
};

}  // namespace lumora::prova
