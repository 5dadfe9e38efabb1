#pragma once
// The client on the in-memory shell for the media tests: a fake clock, the presence
// channel, the preferences, a plugin that gives every new
// window a monitor, and the media commands' table rows in front of the dispatcher.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "configurazione/contesto.hpp"
#include "configurazione/impostazioni.hpp"
#include "lib/comandi.hpp"
#include "media/comandi_media.hpp"
#include "media/film_pip.hpp"
#include "media/lettore.hpp"
#include "media/stato_media.hpp"
#include "preferenze/preferenze_app.hpp"
#include "presenza/messaggio.hpp"
#include "shell/contesto.hpp"
#include "shell/memoria/backend_memoria.hpp"
#include "supporto/app_memoria.hpp"
#include "util/canale.hpp"
#include "util/tempo.hpp"

namespace lumora::prova {

using shell::memoria::BackendMemoria;
using shell::memoria::FinestraMemoria;
using shell::memoria::RispostaPagina;
using test::monitor_con_area;

/// Gives every window, as it is built, a monitor and a scale factor.
class PluginMonitor final : public shell::Plugin {
public:
    std::string nome() const override { return "monitor-di-prova"; }
    void finestra_creata(const shell::AppHandle&, const shell::FinestraPtr& finestra) override {
        auto memoria = FinestraMemoria::di(finestra);
        if (memoria == nullptr) return;
        memoria->imposta_monitor(monitor);
        memoria->imposta_fattore_scala(fattore_scala);
    }
    std::optional<shell::Monitor> monitor;
    double fattore_scala = 1.0;
};

class BancoMedia : public ::testing::Test {
protected:
    void SetUp() override {
        auto plugin = std::make_unique<PluginMonitor>();
        plugin_ = plugin.get();
        ASSERT_TRUE(memoria_.costruisci([&](shell::Builder& builder) {
            builder.plugin(std::move(plugin))
                .gestore_comandi(gestore_comandi)
                .cartella_dati(std::nullopt)
                .lavoratori(lavoratori_);
        }));
    }

    void TearDown() override {}

    /// Registers the presence channel's sending end, as the start-up does.
    void con_presenza() {
        auto [mittente, ricevente] = util::crea_canale<MessaggioPresenza>();
        app_.gestisci<Presenza>(std::move(mittente));
        ricevente_.emplace(std::move(ricevente));
    }

    /// Registers the preferences with the presence switch `discord`.
    void con_discord(bool discord) {
        Preferenze preferenze;
        preferenze.discord = discord;
        app_.gestisci<PreferenzeGestite>(preferenze);
    }

    /// Every message sent on the presence channel since the last call.
    std::vector<MessaggioPresenza> messaggi_presenza() {
        std::vector<MessaggioPresenza> arrivati;
        if (!ricevente_) return arrivati;
        while (auto m = ricevente_->prova()) arrivati.push_back(std::move(*m));
        return arrivati;
    }

    static std::string url_sito(const std::string& percorso = "/") {
        return std::string(configurazione::URL_SITO) + percorso;
    }

    std::shared_ptr<FinestraMemoria> crea_principale() {
        auto fatta = shell::CostruttoreFinestra(
                         "main", shell::ContenutoFinestra::remoto(url_sito("/?app=desktop")))
                         .costruisci(app_);
        EXPECT_TRUE(fatta.ok()) << fatta.testo_errore();
        return backend_->finestra("main");
    }

    /// A window on a local page that listens to `evento` when one is given.
    std::shared_ptr<FinestraMemoria> crea_locale(const std::string& etichetta,
                                                 const std::string& pagina,
                                                 const std::string& evento = "") {
        auto fatta = shell::CostruttoreFinestra(etichetta, shell::ContenutoFinestra::locale(pagina))
                         .costruisci(app_);
        EXPECT_TRUE(fatta.ok()) << fatta.testo_errore();
        if (!evento.empty()) ascolta(etichetta, evento);
        return backend_->finestra(etichetta);
    }

    /// The page of window `etichetta` starts listening to `evento`.
    void ascolta(const std::string& etichetta, const std::string& evento) {
        auto r = backend_->invoca(etichetta, "shell:evento|ascolta",
                                  R"({"evento":")" + evento + R"("})");
        ASSERT_TRUE(r->ok()) << r->errore();
    }

    /// A page of window `etichetta` calls `comando`; the answer has arrived on return.
    std::shared_ptr<RispostaPagina> invoca(const std::string& etichetta, const std::string& comando,
                                           const std::string& argomenti = "{}") {
        auto risposta = backend_->invoca(etichetta, comando, argomenti);
        EXPECT_TRUE(risposta->arrivata()) << comando;
        return risposta;
    }

    PluginMonitor* plugin_ = nullptr;
    // The application, with the clock it refers to.
    test::AppMemoria memoria_;
    util::OrologioFinto& orologio_ = memoria_.orologio;
    /// Workers of the task runtime; with 0 the test runs the work itself.
    std::size_t lavoratori_ = shell::Lavori::LAVORATORI_PREDEFINITI;
    shell::Lavori& lavori() const { return app_.nucleo().lavori(); }
    /// Runs the queued work (a window's creation), then what falls due within the film
    /// window's re-placement delay; gives how many works ran.
    std::size_t esegui_tutto() {
        std::size_t n = lavori().esegui_in_attesa();
        orologio_.avanza(RITARDO_RIPOSIZIONA);
        return n + lavori().esegui_in_attesa();
    }
    /// Takes the first two queued works and runs them on two threads at once.
    void esegui_insieme_i_primi_due() {
        auto primo = lavori().prendi();
        auto secondo = lavori().prendi();
        std::thread a(primo);
        std::thread b(secondo);
        a.join();
        b.join();
    }
    BackendMemoria*& backend_ = memoria_.backend;
    std::optional<shell::Applicazione>& applicazione_ = memoria_.applicazione;
    shell::AppHandle& app_ = memoria_.app;
    std::optional<util::Ricevente<MessaggioPresenza>> ricevente_;
};

}  // namespace lumora::prova
