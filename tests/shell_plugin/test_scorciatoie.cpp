// Global shortcuts over keybinder, on an X server of the test's own: key presses
// sent with xdotool, a combination held by another X client.
#include "shell/gtk/plugin/scorciatoie.hpp"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <thread>

#include "shell/contesto.hpp"
#include "shell/memoria/backend_memoria.hpp"
#include "supporto.hpp"
#include "supporto/app_plugin.hpp"

// Last: Xlib's macros (None, Bool, Status...) would clash with the headers above.
#include <X11/Xlib.h>

using namespace lumora::shell;
using namespace std::chrono_literals;

namespace {

TEST(AcceleratoreX11, DaiCodiciDeiTastiAiNomiX11) {
    struct Caso {
        std::string testo;
        std::optional<std::string> atteso;
    };
    const std::vector<Caso> casi = {
        {"ctrl+alt+KeyM", "<Ctrl><Alt>m"},  {"ctrl+alt+shift+KeyM", "<Ctrl><Alt><Shift>m"},
        {"super+Digit1", "<Super>1"},       {"alt+F5", "<Alt>F5"},
        {"ctrl+F24", "<Ctrl>F24"},          {"ctrl+F25", std::nullopt},
        {"ctrl+F0", std::nullopt},          {"ctrl+Numpad7", "<Ctrl>KP_7"},
        {"ctrl+ArrowUp", "<Ctrl>Up"},       {"ctrl+Space", "<Ctrl>space"},
        {"ctrl+Quote", "<Ctrl>apostrophe"}, {"MediaPlayPause", "XF86AudioPlay"},
        {"ctrl+Keym", std::nullopt},        {"ctrl+KeyMM", std::nullopt},
        {"ctrl+Digit10", std::nullopt},     {"ctrl+Sconosciuto", std::nullopt},
    };
    for (const auto& c : casi) {
        const auto scorciatoia = Scorciatoia::analizza(c.testo);
        ASSERT_TRUE(scorciatoia) << c.testo;
        EXPECT_EQ(gtk::acceleratore_x11(*scorciatoia), c.atteso) << c.testo;
    }
}

struct Pressione {
    Scorciatoia scorciatoia;
    StatoTasto stato;
};

class ScorciatoieX : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // One X server and one GTK start for the whole process: GTK opens its display once.
        server_ = prova::ServerX::avvia().release();
        ASSERT_NE(server_, nullptr) << "Xvfb did not start";
        setenv("DISPLAY", server_->display().c_str(), 1);
        ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
        // The first synthetic key makes the server switch its keyboard to xdotool's
        // device and announce a new keymap; keybinder answers that by releasing and
        // grabbing every binding again, and keys sent meanwhile would miss the grab.
        // A key sent now gets that over with before anything is bound.
        prova::Processo::Opzioni o;
        o.argv = {"/usr/bin/xdotool", "key", "shift"};
        o.uscita_nulla = true;
        auto xdotool = prova::Processo::avvia(o);
        ASSERT_TRUE(xdotool);
        ASSERT_EQ(xdotool->attendi(), 0);
        const auto fine = std::chrono::steady_clock::now() + 200ms;
        while (std::chrono::steady_clock::now() < fine) {
            gira_gtk();
            std::this_thread::sleep_for(5ms);
        }
    }

    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }

    void SetUp() override {
        ASSERT_NE(server_, nullptr);
        auto fatta = lumora::test::app_con_plugin(
            gtk::plugin_scorciatoie(
                [this](const AppHandle&, const Scorciatoia& s, StatoTasto stato) {
                    premute_.push_back({s, stato});
                }),
            lumora::test::contesto_prova(), {}, &backend_);
        ASSERT_TRUE(fatta.ok()) << fatta.testo_errore();
        applicazione_.emplace(std::move(fatta.valore()));
        scorciatoie_ = applicazione_->handle().stato<ScorciatoieGlobali>();
        ASSERT_NE(scorciatoie_, nullptr);
    }

    void TearDown() override {
        if (scorciatoie_) {
            EXPECT_TRUE(scorciatoie_->annulla_tutte());
        }
    }

    static Scorciatoia s(const std::string& testo) { return *Scorciatoia::analizza(testo); }

    static void gira_gtk() {
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
    }

    /// Presses the keys with xdotool, then a marker combination, running GTK until the
    /// marker's press arrives: X delivers the events in order, so every press before
    /// it has been handled by then. The marker's own presses are not kept.
    void premi(const std::string& tasti) {
        const Scorciatoia marcatore = s("ctrl+alt+KeyZ");
        ASSERT_TRUE(scorciatoie_->registra(marcatore).ok());
        prova::Processo::Opzioni o;
        o.argv = {"/usr/bin/xdotool", "key", tasti, "ctrl+alt+z"};
        o.uscita_nulla = true;
        auto xdotool = prova::Processo::avvia(o);
        ASSERT_TRUE(xdotool);
        const auto arrivato = [&] {
            return std::any_of(premute_.begin(), premute_.end(),
                               [&](const Pressione& p) { return p.scorciatoia == marcatore; });
        };
        EXPECT_TRUE(prova::attendi_che(arrivato, gira_gtk, 30s));
        EXPECT_EQ(xdotool->attendi(), 0);
        std::erase_if(premute_, [&](const Pressione& p) { return p.scorciatoia == marcatore; });
        ASSERT_TRUE(scorciatoie_->annulla(marcatore).ok());
    }

    static prova::ServerX* server_;
    memoria::BackendMemoria* backend_ = nullptr;
    std::optional<Applicazione> applicazione_;
    ScorciatoieGlobali* scorciatoie_ = nullptr;
    std::vector<Pressione> premute_;
};

prova::ServerX* ScorciatoieX::server_ = nullptr;

TEST_F(ScorciatoieX, UnaPressioneChiamaIlGestoreUnaVolta) {
    ASSERT_TRUE(scorciatoie_->registra(s("ctrl+alt+KeyM")).ok());
    ASSERT_TRUE(scorciatoie_->registra(s("ctrl+alt+shift+KeyM")).ok());
    EXPECT_EQ(scorciatoie_->registrate(),
              (std::vector<Scorciatoia>{s("ctrl+alt+KeyM"), s("ctrl+alt+shift+KeyM")}));

    premi("ctrl+alt+m");
    ASSERT_EQ(premute_.size(), 1u);
    EXPECT_EQ(premute_[0].scorciatoia, (Scorciatoia{Scorciatoia::Ctrl | Scorciatoia::Alt, "KeyM"}));
    EXPECT_EQ(premute_[0].stato, StatoTasto::Premuto);

    // The modifiers must match exactly: with Shift it is the other combination.
    premi("ctrl+alt+shift+m");
    ASSERT_EQ(premute_.size(), 2u);
    EXPECT_EQ(premute_[1].scorciatoia, s("ctrl+alt+shift+KeyM"));

    // A combination not registered does nothing.
    premi("ctrl+alt+v");
    EXPECT_EQ(premute_.size(), 2u);
}

TEST_F(ScorciatoieX, DopoAnnullaNonScattaPiu) {
    ASSERT_TRUE(scorciatoie_->registra(s("ctrl+alt+KeyM")).ok());
    ASSERT_TRUE(scorciatoie_->registra(s("ctrl+alt+KeyN")).ok());
    ASSERT_TRUE(scorciatoie_->annulla(s("ctrl+alt+KeyM")).ok());
    EXPECT_FALSE(scorciatoie_->annulla(s("ctrl+alt+KeyM")).ok());
    premi("ctrl+alt+m");
    EXPECT_TRUE(premute_.empty());
    premi("ctrl+alt+n");
    EXPECT_EQ(premute_.size(), 1u);

    ASSERT_TRUE(scorciatoie_->annulla_tutte().ok());
    EXPECT_TRUE(scorciatoie_->registrate().empty());
    premi("ctrl+alt+n");
    EXPECT_EQ(premute_.size(), 1u);
    // Released for good: it can be registered again.
    EXPECT_TRUE(scorciatoie_->registra(s("ctrl+alt+KeyN")).ok());
    EXPECT_FALSE(scorciatoie_->registra(s("ctrl+alt+KeyN")).ok()) << "already registered";
}

TEST_F(ScorciatoieX, UnaCombinazioneTenutaDaUnAltroClientNonSiRegistra) {
    // Another X client (a connection of its own) grabs Ctrl+Alt+M first.
    Display* altro = XOpenDisplay(server_->display().c_str());
    ASSERT_NE(altro, nullptr);
    const KeyCode m = XKeysymToKeycode(altro, XStringToKeysym("m"));
    XGrabKey(altro, m, ControlMask | Mod1Mask, DefaultRootWindow(altro), True, GrabModeAsync,
             GrabModeAsync);
    XSync(altro, False);

    const Esito esito = scorciatoie_->registra(s("ctrl+alt+KeyM"));
    EXPECT_FALSE(esito.ok());
    EXPECT_FALSE(esito.testo().empty());
    EXPECT_TRUE(scorciatoie_->registrate().empty());
    // The others still register and work.
    ASSERT_TRUE(scorciatoie_->registra(s("ctrl+alt+KeyL")).ok());
    premi("ctrl+alt+l");
    EXPECT_EQ(premute_.size(), 1u);
    XCloseDisplay(altro);
}

TEST_F(ScorciatoieX, DaUnAltroThreadPassaPerIlThreadUi) {
    Esito esito = Esito::errore("not run");
    std::atomic<bool> fatto{false};
    std::thread altro([&] {
        esito = scorciatoie_->registra(s("ctrl+alt+KeyV"));
        fatto = true;
    });
    ASSERT_TRUE(prova::attendi_che([&] { return fatto.load(); }, [&] { backend_->esegui_coda(); }));
    altro.join();
    EXPECT_TRUE(esito.ok()) << esito.testo();
    premi("ctrl+alt+v");
    EXPECT_EQ(premute_.size(), 1u);
}

}  // namespace
