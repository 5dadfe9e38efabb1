// The system's toast service against a real notification server: the packaged dunst,
// on an X server and a session bus of the test's own, with a configuration of the
// test's (no expiry; rules that write the desktop entry and the urgency it received
// into the text it shows, so its history tells them). What dunst shows, and the
// actions it sends back when the user clicks the notification or picks a button from
// its context menu (through a menu program of the test's), reaching the toast's
// activation callback on the GLib main loop.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <mutex>

#include "supporto/server_notifiche_finto.hpp"
#include "shell/contesto.hpp"
#include "shell/gtk/plugin/notifiche.hpp"
#include "shell/memoria/backend_memoria.hpp"
#include "sistema/linux/server_notifiche.hpp"
#include "sistema/notifiche.hpp"
#include "supporto/processo.hpp"
#include "supporto/schermata.hpp"
#include "supporto/sessione_grafica.hpp"
#include "util/file.hpp"
#include "util/json.hpp"

namespace {

using namespace lumora;
using namespace std::chrono_literals;

const std::string VOCE_DESKTOP = "prova.lumora-lumoraprova";

class Dunst : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        cartella_ = new prova::CartellaTemporanea;
        const auto& c = cartella_->percorso();
        setenv("XDG_CACHE_HOME", c.c_str(), 1);
        std::string errore;
        x_ = test::ServerX::avvia(1024, 768, &errore).release();
        ASSERT_NE(x_, nullptr) << errore;
        bus_ = prova::BusPrivato::avvia(prova::BusPrivato::Servizi::nessuno, &errore).release();
        ASSERT_NE(bus_, nullptr) << errore;
        setenv("DBUS_SESSION_BUS_ADDRESS", bus_->indirizzo().c_str(), 1);

        // The context menu's program: it gets the menu's lines ("#<label> (<summary>)
        // [<id>,<action>]") and picks the first that holds the text of the file "scelta".
        std::ofstream(c / "menu.sh")
            << "#!/bin/sh\ncat > '" << (c / "menu.txt").string() << "'\ngrep -F -m1 -- \"$(cat '"
            << (c / "scelta").string() << "')\" '" << (c / "menu.txt").string() << "'\n";
        std::filesystem::permissions(c / "menu.sh", std::filesystem::perms::owner_all);
        std::ofstream(c / "dunstrc")
            << "[global]\n"
               "    font = DejaVu Sans 10\n"
               "    width = 420\n"
               "    origin = top-right\n"
               "    offset = 20x20\n"
               "    markup = full\n"
               "    format = \"<b>%s</b>\\n%b\"\n"
               "    idle_threshold = 0\n"
               "    history_length = 100\n"
               "    dmenu = "
            << (c / "menu.sh").string()
            << "\n"
               "    mouse_left_click = do_action, close_current\n"
               "[urgency_low]\n    timeout = 0\n"
               "[urgency_normal]\n    timeout = 0\n"
               "[urgency_critical]\n    timeout = 0\n"
               "[lumora_bassa]\n    desktop_entry = \""
            << VOCE_DESKTOP
            << "\"\n    msg_urgency = low\n    format = \"<b>%s</b>\\n%b\\n(bassa · %a)\"\n"
               "[lumora_normale]\n    desktop_entry = \""
            << VOCE_DESKTOP
            << "\"\n    msg_urgency = normal\n    format = \"<b>%s</b>\\n%b\\n(normale · %a)\"\n";

        test::Processo::Opzioni opzioni;
        opzioni.argv = {"dunst", "-config", (c / "dunstrc").string()};
        opzioni.registro = c / "dunst.log";
        dunst_ = new std::optional<test::Processo>(test::Processo::avvia(opzioni, &errore));
        ASSERT_TRUE(dunst_->has_value()) << errore;
        ASSERT_TRUE(test::attendi_che(
            [] { return bus_->gdbus(dunstctl_dbus("GetServerInformation", false)).codice == 0; },
            10s, 50ms))
            << util::leggi_file(c / "dunst.log").value_or("");
    }

    static void TearDownTestSuite() {
        if (dunst_ != nullptr && dunst_->has_value()) (*dunst_)->termina();
        delete dunst_;
        delete bus_;
        delete x_;
        delete cartella_;
    }

    void SetUp() override {
        ASSERT_NE(dunst_, nullptr);
        ASSERT_EQ(dunstctl({"close-all"}), 0);
        servizio_ = sistema::crea_servizio_toast("Lumora", VOCE_DESKTOP);
    }

    /// gdbus arguments of a call to dunst: its control interface, or the standard one.
    static std::vector<std::string> dunstctl_dbus(const std::string& metodo, bool di_dunst) {
        return {"call",
                "--session",
                "--dest",
                "org.freedesktop.Notifications",
                "--object-path",
                "/org/freedesktop/Notifications",
                "--method",
                (di_dunst ? "org.dunstproject.cmd0." : "org.freedesktop.Notifications.") + metodo};
    }

    /// dunst's own control program, on the test's bus.
    static int dunstctl(std::vector<std::string> argomenti) {
        argomenti.insert(argomenti.begin(), "dunstctl");
        return test::esegui_comando(argomenti, 10s).value_or(-1);
    }

    /// The notifications dunst keeps in its history (closed ones), newest first.
    static util::JsonOrdinato storia() {
        const auto file = cartella_->percorso() / "storia.json";
        test::Processo::Opzioni opzioni;
        opzioni.argv = {"dunstctl", "history"};
        opzioni.registro = file;
        auto processo = test::Processo::avvia(opzioni);
        if (!processo || !processo->attendi(10s)) return {};
        const auto testo = util::leggi_file(file).value_or("");
        auto json = util::JsonOrdinato::parse(testo, nullptr, false);
        if (json.is_discarded()) {
            ADD_FAILURE() << testo;
            return {};
        }
        return json["data"][0];
    }

    static std::string testo(const util::JsonOrdinato& voce, const char* chiave) {
        const auto it = voce.find(chiave);
        if (it == voce.end()) return "(none)";
        return (*it)["data"].is_string() ? (*it)["data"].get<std::string>() : (*it)["data"].dump();
    }

    /// How many notifications dunst shows now.
    static int mostrate() {
        const auto uscita = bus_->gdbus(
            {"call", "--session", "--dest", "org.freedesktop.Notifications", "--object-path",
             "/org/freedesktop/Notifications", "--method", "org.freedesktop.DBus.Properties.Get",
             "org.dunstproject.cmd0", "displayedLength"});
        const auto inizio = uscita.testo.find_last_of(' ');
        return uscita.codice == 0 ? std::atoi(uscita.testo.c_str() + inizio + 1) : -1;
    }

    /// A toast whose activations are recorded.
    sistema::Toast toast(const std::string& titolo, const std::string& corpo,
                         const std::string& categoria) {
        sistema::Toast t;
        t.titolo = titolo;
        t.corpo = corpo;
        t.categoria = categoria;
        t.pulsanti = {{"Apri", "apri"}, {"Segna come letta", "letta:42"}, {"Tra un'ora", "dopo"}};
        t.su_attivazione = [this, titolo](const std::string& argomento) {
            std::lock_guard lock(mutex_);
            attivazioni_.push_back(titolo + " → " + argomento);
        };
        return t;
    }

    std::vector<std::string> attivazioni() {
        std::lock_guard lock(mutex_);
        return attivazioni_;
    }

    static prova::CartellaTemporanea* cartella_;
    static test::ServerX* x_;
    static prova::BusPrivato* bus_;
    static std::optional<test::Processo>* dunst_;

    std::shared_ptr<sistema::ServizioToast> servizio_;
    std::mutex mutex_;
    std::vector<std::string> attivazioni_;
};

prova::CartellaTemporanea* Dunst::cartella_ = nullptr;
test::ServerX* Dunst::x_ = nullptr;
prova::BusPrivato* Dunst::bus_ = nullptr;
std::optional<test::Processo>* Dunst::dunst_ = nullptr;

TEST_F(Dunst, MostraTestoIconaVoceDesktopCategoriaEUrgenza) {
    ASSERT_TRUE(
        servizio_
            ->mostra(toast("Tom & <b>Jerry</b>",
                           "Vai <a href=\"https://altro.example/\">qui</a> & poi", "menzioni"))
            .ok());
    ASSERT_TRUE(servizio_->mostra(toast("Nuovo livello", "Sei al livello 3", "voti")).ok());
    ASSERT_TRUE(test::attendi_che([] { return mostrate() == 2; }, 10s, 50ms)) << mostrate();
    // A look at what the user sees.
    const auto schermata =
        std::filesystem::path(LUMORA_DIR_BUILD) / "tests" / "notifiche" / "schermata_dunst.png";
    ASSERT_TRUE(prova::attendi_ciclo([&] { return test::cattura_schermo(schermata); }, 10s));

    ASSERT_EQ(dunstctl({"close-all"}), 0);
    const auto elenco = storia();
    ASSERT_GE(elenco.size(), 2u) << elenco.dump();
    const auto& livello = elenco[0];
    const auto& menzione = elenco[1];
    // The summary as sent (plain text); the body escaped for dunst's markup, so the
    // site's text adds no link; the rules matched the desktop entry and the urgency.
    EXPECT_EQ(testo(menzione, "summary"), "Tom & <b>Jerry</b>");
    EXPECT_EQ(testo(menzione, "body"),
              "Vai &lt;a href=&quot;https://altro.example/&quot;&gt;qui&lt;/a&gt; &amp; poi");
    EXPECT_EQ(testo(menzione, "appname"), "Lumora");
    EXPECT_EQ(testo(menzione, "category"), "im.received");
    EXPECT_TRUE(testo(menzione, "message").ends_with("(normale · Lumora)"))
        << testo(menzione, "message");
    EXPECT_EQ(testo(menzione, "default_action_name"), "default");
    EXPECT_EQ(testo(menzione, "icon_path"),
              (cartella_->percorso() / VOCE_DESKTOP / "icona-notifiche.png").string());
    EXPECT_EQ(testo(livello, "category"), "x-lumora.voti");
    EXPECT_TRUE(testo(livello, "message").ends_with("(bassa · Lumora)"))
        << testo(livello, "message");
}

TEST_F(Dunst, IlClicEIPulsantiTornanoAlCliente) {
    // A left click on the notification: its default action, which the client reads as
    // a click on the toast.
    ASSERT_TRUE(servizio_->mostra(toast("Cliccata", "corpo", "ticket")).ok());
    ASSERT_TRUE(test::attendi_che([] { return mostrate() == 1; }, 10s, 50ms));
    std::string finestra;
    ASSERT_TRUE(test::attendi_che(
        [&] {
            const auto file = cartella_->percorso() / "finestra.txt";
            test::Processo::Opzioni opzioni;
            opzioni.argv = {"xdotool", "search", "--onlyvisible", "--class", "Dunst"};
            opzioni.registro = file;
            auto p = test::Processo::avvia(opzioni);
            if (!p || !p->attendi(5s)) return false;
            finestra = util::leggi_file(file).value_or("");
            return !finestra.empty();
        },
        10s, 100ms));
    finestra = finestra.substr(0, finestra.find('\n'));
    ASSERT_EQ(test::esegui_comando(
                  {"xdotool", "mousemove", "--window", finestra, "60", "20", "click", "1"}, 10s),
              0);
    ASSERT_TRUE(prova::attendi_ciclo([&] { return !attivazioni().empty(); }, 10s));
    EXPECT_EQ(attivazioni(), std::vector<std::string>{"Cliccata → apri"});

    // A button picked from dunst's context menu.
    ASSERT_TRUE(servizio_->mostra(toast("Dal menu", "corpo", "ticket")).ok());
    ASSERT_TRUE(test::attendi_che([] { return mostrate() == 1; }, 10s, 50ms));
    std::ofstream(cartella_->percorso() / "scelta") << ",letta:42]";
    ASSERT_EQ(dunstctl({"context"}), 0);
    ASSERT_TRUE(prova::attendi_ciclo([&] { return attivazioni().size() == 2; }, 10s));
    EXPECT_EQ(attivazioni().back(), "Dal menu → letta:42");
    const auto menu = util::leggi_file(cartella_->percorso() / "menu.txt").value_or("");
    EXPECT_NE(menu.find("#Segna come letta (Dal menu)"), std::string::npos) << menu;
    EXPECT_NE(menu.find("#Tra un'ora (Dal menu)"), std::string::npos) << menu;
}

TEST_F(Dunst, IlPluginMandaLaNotificaSempliceDalloStessoServizio) {
    // The notification plugin of an application whose desktop entry is the one the
    // rules match: it registers the service the client's toasts use, and its plain
    // notification goes through it, with the toasts' icon, desktop entry and markup
    // handling, under the one application name libnotify was started with.
    shell::Builder builder(std::make_unique<shell::memoria::BackendMemoria>());
    builder.cartella_dati(std::nullopt).plugin(shell::gtk::plugin_notifiche());
    shell::ContestoApp contesto;
    contesto.configurazione.identificatore = "prova.lumora";
    contesto.configurazione.nome_prodotto = "Lumora";
    contesto.configurazione.impostazioni_plugin["deep-link"]["desktop"]["schemes"] = {
        "lumoraprova"};
    auto fatta = builder.costruisci(std::move(contesto));
    ASSERT_TRUE(fatta.ok()) << fatta.testo_errore();
    const auto app = fatta.valore().handle();
    auto* servizio = app.stato<sistema::ServizioToast>();
    ASSERT_NE(servizio, nullptr);
    auto* notificatore = app.stato<shell::Notificatore>();
    ASSERT_NE(notificatore, nullptr);

    const shell::Esito esito = notificatore->mostra("Semplice <b>sì</b>", "Corpo <i>& altro</i>");
    ASSERT_TRUE(esito.ok()) << esito.testo();
    ASSERT_TRUE(servizio->mostra(toast("Toast", "corpo", "ticket")).ok());
    ASSERT_TRUE(test::attendi_che([] { return mostrate() == 2; }, 10s, 50ms)) << mostrate();
    ASSERT_EQ(dunstctl({"close-all"}), 0);
    const auto elenco = storia();
    ASSERT_GE(elenco.size(), 2u) << elenco.dump();
    const auto& semplice = elenco[1];
    const auto& dal_servizio = elenco[0];
    EXPECT_EQ(testo(semplice, "summary"), "Semplice <b>sì</b>");
    EXPECT_EQ(testo(semplice, "body"), "Corpo &lt;i&gt;&amp; altro&lt;/i&gt;");
    EXPECT_EQ(testo(semplice, "appname"), "Lumora");
    EXPECT_TRUE(testo(semplice, "message").ends_with("(normale · Lumora)"))
        << testo(semplice, "message");
    EXPECT_EQ(testo(semplice, "icon_path"), testo(dal_servizio, "icon_path"));
    EXPECT_EQ(testo(semplice, "icon_path"),
              (cartella_->percorso() / VOCE_DESKTOP / "icona-notifiche.png").string());
}

}  // namespace
