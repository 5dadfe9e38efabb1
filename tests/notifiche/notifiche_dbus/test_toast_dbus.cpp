// The system's toast service against a stand-in notification server on a private
// session bus, driven through the client's pipeline: what reaches the server, and
// what the server's action signals make the client do on its UI thread. The busy
// test reads a GSettings schema of the test's own from the memory backend.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>

#include "barra/barra.hpp"
#include "supporto/server_notifiche_finto.hpp"
#include "configurazione/contesto.hpp"
#include "configurazione/impostazioni.hpp"
#include "shell/collegamenti_profondi.hpp"
#include "notifiche/attivita.hpp"
#include "notifiche/notifiche.hpp"
#include "notifiche/toast.hpp"
#include "preferenze/preferenze_app.hpp"
#include "shell/contesto.hpp"
#include "shell/memoria/backend_memoria.hpp"
#include "shell/memoria/servizi_memoria.hpp"
#include "sistema/linux/server_notifiche.hpp"
#include "util/file.hpp"
#include "util/tempo.hpp"

using namespace lumora;
using prova::NotificaRicevuta;

namespace {

/// libnotify and GSettings keep process-wide state (the bus connection, the schema
/// source), so the bus, the server and the schema live as long as the suite.
class ToastDbus : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        schemi_ = new prova::CartellaTemporanea;
        dati_ = new prova::CartellaTemporanea;
        std::ofstream(schemi_->percorso() / "org.gnome.desktop.notifications.gschema.xml")
            << "<schemalist><schema id='org.gnome.desktop.notifications' "
               "path='/org/gnome/desktop/notifications/'>"
               "<key name='show-banners' "
               "type='b'><default>true</default></key></schema></schemalist>";
        const std::string comando = "glib-compile-schemas " + schemi_->percorso().string();
        ASSERT_EQ(std::system(comando.c_str()), 0);
        setenv("GSETTINGS_SCHEMA_DIR", schemi_->percorso().c_str(), 1);
        setenv("XDG_DATA_DIRS", dati_->percorso().c_str(), 1);
        setenv("GSETTINGS_BACKEND", "memory", 1);
        setenv("XDG_CACHE_HOME", dati_->percorso().c_str(), 1);

        std::string errore;
        bus_ = prova::BusPrivato::avvia(prova::BusPrivato::Servizi::nessuno, &errore).release();
        ASSERT_NE(bus_, nullptr) << errore;
        setenv("DBUS_SESSION_BUS_ADDRESS", bus_->indirizzo().c_str(), 1);
        server_ = new prova::ServerNotificheFinto(bus_->indirizzo());
    }

    static void TearDownTestSuite() {
        delete server_;
        delete bus_;
        delete dati_;
        delete schemi_;
    }

    void SetUp() override {
        ASSERT_NE(server_, nullptr);
        ASSERT_TRUE(server_->pronto());
        server_->imposta_capacita({"actions", "body", "body-markup"});
        server_->rifiuta(false);
        server_->muto(false);
        // What the client learned of the server belongs to the server as it was.
        sistema::dimentica_server_notifiche();
        imposta_banner(true);

        cartella_ = std::make_unique<prova::CartellaTemporanea>();
        auto backend = std::make_unique<shell::memoria::BackendMemoria>();
        backend_ = backend.get();
        shell::Builder builder(std::move(backend));
        builder.cartella_dati(cartella_->percorso() / "dati").orologio(orologio_);
        builder.lavoratori(0);  // the test runs the runtime's work and due timers itself
        auto costruita = builder.costruisci(configurazione::crea_contesto());
        ASSERT_TRUE(costruita.ok()) << costruita.testo_errore();
        applicazione_.emplace(std::move(costruita.valore()));
        app_ = applicazione_->handle();
        notificatore_ = std::make_shared<shell::memoria::NotificatoreMemoria>();
        app_.registra_servizio<shell::Notificatore>(notificatore_);
        apritore_ = std::make_shared<shell::memoria::ApritoreMemoria>();
        app_.registra_servizio<shell::Apritore>(apritore_);

        shell::CostruttoreFinestra costruttore(
            "main", shell::ContenutoFinestra::remoto(std::string(configurazione::URL_SITO) + "/"));
        costruttore.visibile(false).a_fuoco(false);
        ASSERT_TRUE(costruttore.costruisci(app_).ok());
        principale_ = backend_->finestra("main");
        principale_->svuota_registro();
        gia_ricevute_ = server_->ricevute().size();
    }

    void TearDown() override {
        orologio_.sveglia_subito(true);
        while (backend_->esegui_coda() + lavori().esegui_in_attesa() > 0) {
        }
        if (auto* attivi = app_.stato<ToastAttivi>()) {
            std::lock_guard lock(attivi->mutex);
            attivi->elenco.clear();
        }
        app_ = {};
        applicazione_.reset();
    }

    static void imposta_banner(bool si) {
        GSettings* impostazioni = g_settings_new("org.gnome.desktop.notifications");
        g_settings_set_boolean(impostazioni, "show-banners", si);
        g_object_unref(impostazioni);
    }

    /// What the server received during this test.
    std::vector<NotificaRicevuta> ricevute() const {
        auto tutte = server_->ricevute();
        return {tutte.begin() + static_cast<std::ptrdiff_t>(gia_ricevute_), tutte.end()};
    }

    /// Sends the notification through the pipeline and gives what the server got.
    NotificaRicevuta invia(const std::string& titolo, const std::string& corpo,
                           const std::string& percorso, const std::string& tipo,
                           const std::string& id) {
        const auto prima = ricevute().size();
        invia_notifica(app_, titolo, corpo, percorso, tipo, id);
        const auto dopo = ricevute();
        EXPECT_EQ(dopo.size(), prima + 1);
        // The tray blink that the attention request starts is run out, not looked at.
        lavori().esegui_in_attesa();
        while (lavori().timer_in_attesa() > 0) {
            orologio_.avanza(std::chrono::milliseconds(450));
            lavori().esegui_in_attesa();
        }
        return dopo.empty() ? NotificaRicevuta{} : dopo.back();
    }

    /// Waits until the client has handed work to its UI thread, then runs it there.
    void esegui_lavoro_ui() {
        ASSERT_TRUE(prova::attendi_ciclo([&] { return backend_->in_coda() > 0; }));
        backend_->esegui_coda();
    }

    static prova::CartellaTemporanea* schemi_;
    static prova::CartellaTemporanea* dati_;
    static prova::BusPrivato* bus_;
    static prova::ServerNotificheFinto* server_;

    util::OrologioFinto orologio_;
    shell::Lavori& lavori() const { return app_.nucleo().lavori(); }
    std::unique_ptr<prova::CartellaTemporanea> cartella_;
    shell::memoria::BackendMemoria* backend_ = nullptr;
    std::optional<shell::Applicazione> applicazione_;
    shell::AppHandle app_;
    std::shared_ptr<shell::memoria::NotificatoreMemoria> notificatore_;
    std::shared_ptr<shell::memoria::ApritoreMemoria> apritore_;
    std::shared_ptr<shell::memoria::FinestraMemoria> principale_;
    std::size_t gia_ricevute_ = 0;
};

prova::CartellaTemporanea* ToastDbus::schemi_ = nullptr;
prova::CartellaTemporanea* ToastDbus::dati_ = nullptr;
prova::BusPrivato* ToastDbus::bus_ = nullptr;
prova::ServerNotificheFinto* ToastDbus::server_ = nullptr;

using Azioni = std::vector<std::pair<std::string, std::string>>;

TEST_F(ToastDbus, NotifyConAzioniSuonoETestoProtetto) {
    const auto r =
        invia("Tom & <b>Jerry</b>", "Vai <a href=\"https://altro.example/\">qui</a> & poi",
              "/forum/1", "menzione", "id 42");
    EXPECT_EQ(r.app, std::string(configurazione::NOME_PRODOTTO));
    // The summary is plain text for the server; the body is escaped for its markup, so
    // the site's text cannot add a link.
    EXPECT_EQ(r.titolo, "Tom & <b>Jerry</b>");
    EXPECT_EQ(r.corpo,
              "Vai &lt;a href=&quot;https://altro.example/&quot;&gt;qui&lt;/a&gt; &amp; poi");
    EXPECT_EQ(r.azioni, (Azioni{{"default", "Apri"},
                                {"apri", "Apri"},
                                {"letta:id42", "Segna come letta"},
                                {"dopo", "Tra un'ora"}}));
    EXPECT_EQ(r.suggerimenti.at("sound-name"), "'message-new-instant'");
    EXPECT_FALSE(r.suggerimenti.contains("suppress-sound"));
    // What a desktop needs to class it and to show whose it is: the class and urgency
    // of a mention, the client's desktop entry (the one its scheme registration
    // writes), and its icon as a file.
    EXPECT_EQ(r.suggerimenti.at("category"), "'im.received'");
    EXPECT_EQ(r.suggerimenti.at("urgency"), "0x01");
    EXPECT_EQ(r.suggerimenti.at("desktop-entry"),
              "'" + std::string(configurazione::IDENTIFICATORE) + "-" +
                  std::string(configurazione::SCHEMA_URL) + "'");
    EXPECT_EQ(shell::voce_desktop_app(app_.contesto()) + ".desktop",
              std::string(configurazione::IDENTIFICATORE) + "-" +
                  std::string(configurazione::SCHEMA_URL) + ".desktop");
    ASSERT_TRUE(r.icona.starts_with("file:///")) << r.icona;
    gchar* file = g_filename_from_uri(r.icona.c_str(), nullptr, nullptr);
    ASSERT_NE(file, nullptr);
    const auto png = util::leggi_file(file);
    g_free(file);
    ASSERT_TRUE(png);
    EXPECT_TRUE(png->starts_with("\x89PNG\r\n"));
}

TEST_F(ToastDbus, ClasseEUrgenzaSeguonoLaCategoria) {
    struct Caso {
        std::string tipo;
        std::string classe;
        std::string urgenza;
    };
    const std::vector<Caso> casi = {
        {"mention", "'im.received'", "0x01"},          {"ticket", "'x-lumora.ticket'", "0x01"},
        {"board", "'x-lumora.bacheca'", "0x01"},       {"vote", "'x-lumora.voti'", "0x00"},
        {"serata", "'x-lumora.eventi'", "0x01"},       {"sistema", "'x-lumora.altro'", "0x01"},
        {"aggiornamento", "'x-lumora.altro'", "0x01"},
    };
    for (const auto& c : casi) {
        const auto r = invia("t " + c.tipo, "b", "/", c.tipo, "");
        EXPECT_EQ(r.suggerimenti.at("category"), c.classe) << c.tipo;
        EXPECT_EQ(r.suggerimenti.at("urgency"), c.urgenza) << c.tipo;
    }
}

TEST_F(ToastDbus, ServerSenzaAzioniNonRiceveAzioni) {
    // As notify-osd: no "actions", so buttons would make the notification a dialog.
    server_->imposta_capacita({"body", "icon-static"});
    const auto r = invia("Nuovo ticket", "a < b", "/ticket/5", "ticket", "t-5");
    EXPECT_TRUE(r.azioni.empty());
    EXPECT_EQ(r.corpo, "a < b");
    EXPECT_EQ(r.suggerimenti.at("category"), "'x-lumora.ticket'");
    EXPECT_TRUE(r.suggerimenti.contains("desktop-entry"));
}

TEST_F(ToastDbus, CapacitaChiesteUnaVoltaPerServer) {
    const int prima = server_->domande_capacita();
    for (int i = 0; i < 3; ++i) invia("n" + std::to_string(i), "b", "/", "ticket", "");
    EXPECT_EQ(server_->domande_capacita() - prima, 1);
}

TEST_F(ToastDbus, ServerCheNonRispondeNonTrattieneLaCoda) {
    // The server holds the name but leaves GetCapabilities unanswered: the first
    // notification waits for the bounded answer, the next ones do not ask it again;
    // each is shown by the shell's plain notification instead.
    server_->muto(true);
    const int prima = server_->domande_capacita();
    for (int i = 0; i < 3; ++i) invia_notifica(app_, "n" + std::to_string(i), "b", "/", "", "");
    EXPECT_EQ(server_->domande_capacita() - prima, 1);
    EXPECT_TRUE(ricevute().empty());
    EXPECT_EQ(notificatore_->mostrate().size(), 3u);
}

TEST_F(ToastDbus, OgniNotificaApertaRestaAttivabileFinoAllaChiusura) {
    // More notifications than the toasts the client keeps on its own side: each one
    // still on screen answers its buttons.
    std::vector<NotificaRicevuta> mostrate;
    for (int i = 0; i < 40; ++i) {
        mostrate.push_back(invia("Ticket " + std::to_string(i), "b", "/ticket/" + std::to_string(i),
                                 "ticket", ""));
    }
    server_->invoca_azione(mostrate.front().id, "default");
    esegui_lavoro_ui();
    const std::string url = std::string(configurazione::URL_SITO) + "/ticket/0";
    EXPECT_EQ(principale_->operazioni("naviga"), std::vector<std::string>{url});

    // Closed by the server: its route is released, and a late action reaches nothing.
    server_->chiudi(mostrate.front().id);
    server_->invoca_azione(mostrate.front().id, "default");
    server_->invoca_azione(mostrate[1].id, "default");
    esegui_lavoro_ui();
    prova::attendi_ciclo([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_EQ(backend_->esegui_coda(), 0u);
    EXPECT_EQ(principale_->operazioni("naviga"),
              (std::vector<std::string>{url, std::string(configurazione::URL_SITO) + "/ticket/1"}));
}

TEST_F(ToastDbus, SuonoTaciutoOPredefinito) {
    app_.gestisci<PreferenzeGestite>([] {
        Preferenze p = preferenze_predefinite();
        p.suoni = false;
        return p;
    }());
    auto r = invia("zitto", "b", "/", "ticket", "");
    EXPECT_EQ(r.suggerimenti.at("suppress-sound"), "true");
    EXPECT_FALSE(r.suggerimenti.contains("sound-name"));

    {
        auto* gestite = app_.stato<PreferenzeGestite>();
        std::lock_guard lock(gestite->mutex);
        gestite->valore.suoni = true;
    }
    r = invia("bacheca", "b", "/", "bacheca", "");
    EXPECT_FALSE(r.suggerimenti.contains("suppress-sound"));
    EXPECT_FALSE(r.suggerimenti.contains("sound-name"));
    // Store toasts have no snooze; no id, no read mark.
    EXPECT_EQ(invia("store", "b", "store:", "", "").azioni,
              (Azioni{{"default", "Apri"}, {"apri", "Apri"}}));
}

TEST_F(ToastDbus, CorpoInChiaroSeIlServerNonLeggeMarkup) {
    server_->imposta_capacita({"actions", "body"});
    EXPECT_EQ(invia("t", "a < b & c", "/", "", "").corpo, "a < b & c");
}

TEST_F(ToastDbus, LeAzioniArrivanoAlThreadUi) {
    const auto r = invia("Nuovo ticket", "corpo", "/ticket/5", "ticket", "t-5");

    server_->invoca_azione(r.id, "letta:t-5");
    esegui_lavoro_ui();
    EXPECT_EQ(principale_->eval_eseguiti(), std::vector<std::string>{js_segna_letta("t-5")});
    EXPECT_TRUE(principale_->operazioni("naviga").empty());

    server_->invoca_azione(r.id, "default");
    esegui_lavoro_ui();
    server_->invoca_azione(r.id, "apri");
    esegui_lavoro_ui();
    const std::string url = std::string(configurazione::URL_SITO) + "/ticket/5";
    EXPECT_EQ(principale_->operazioni("naviga"), (std::vector<std::string>{url, url}));
    EXPECT_TRUE(principale_->stato().visibile);
    EXPECT_TRUE(principale_->stato().a_fuoco);

    // "Tra un'ora": a snooze timer, then the same notification again.
    ASSERT_EQ(lavori().timer_in_attesa(), 0u);
    server_->invoca_azione(r.id, "dopo");
    ASSERT_TRUE(prova::attendi_ciclo([&] { return lavori().timer_in_attesa() > 0; }));
    orologio_.avanza(std::chrono::hours(1) - std::chrono::milliseconds(1));
    EXPECT_EQ(lavori().esegui_in_attesa(), 0u);
    orologio_.avanza(std::chrono::milliseconds(1));
    EXPECT_EQ(lavori().esegui_in_attesa(), 1u);
    const auto prima = ricevute().size();
    backend_->esegui_coda();
    const auto dopo = ricevute();
    ASSERT_EQ(dopo.size(), prima + 1);
    EXPECT_EQ(dopo.back().titolo, "Nuovo ticket");
    EXPECT_EQ(dopo.back().azioni, r.azioni);

    // The server closes the first one; the second still answers.
    server_->chiudi(r.id);
    server_->invoca_azione(dopo.back().id, "letta:t-5");
    esegui_lavoro_ui();
    const auto eval = principale_->eval_eseguiti();
    EXPECT_EQ(std::count(eval.begin(), eval.end(), js_segna_letta("t-5")), 2);
}

TEST_F(ToastDbus, BannerSpentiUtenteOccupato) {
    imposta_banner(false);
    invia_notifica(app_, "Silenzio", "b", "/", "ticket", "");
    EXPECT_TRUE(ricevute().empty());
    EXPECT_EQ(principale_->stato().richieste_attenzione, 0);
    EXPECT_EQ(leggi_attivita(app_).size(), 1u);

    imposta_banner(true);
    invia("Di nuovo", "b", "/", "ticket", "");
    EXPECT_EQ(principale_->stato().richieste_attenzione, 1);
}

TEST_F(ToastDbus, ServerCheRifiutaNotificaSemplice) {
    server_->rifiuta(true);
    invia_notifica(app_, "Titolo", "Corpo", "/", "", "");
    EXPECT_EQ(ricevute().size(), 2u);  // the retry under the fallback identity
    EXPECT_EQ(notificatore_->mostrate(),
              (std::vector<std::pair<std::string, std::string>>{{"Titolo", "Corpo"}}));
}

}  // namespace
