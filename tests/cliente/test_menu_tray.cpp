// The tray menu of the real client under Xvfb and openbox, driven as a user would:
// right clicks and left clicks reach the client's StatusNotifierItem over the
// private session bus; the menu page is clicked with real pointer events and
// closed with a real Escape key. Window state is read back from the X server.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "supporto/ambiente_grafico.hpp"
#include "supporto/blocco_porta.hpp"
#include "supporto/cartelle.hpp"
#include "supporto/cliente_prova.hpp"
#include "supporto/processo.hpp"
#include "supporto/schermata.hpp"
#include "supporto/server_https.hpp"
#include "sito_prova.hpp"

using namespace lumora::test;
using namespace std::chrono_literals;

namespace {

// The test build's site port is fixed: this program holds it against other test runs.
[[maybe_unused]] const auto* const porta_sito = registra_tieni_porta(CLIENTE_PORTA);

constexpr int LARGHEZZA_SCHERMO = 1280;
constexpr int ALTEZZA_SCHERMO = 1024;

auto* const ambiente = registra_ambiente_grafico(
    {.gestore_finestre = true, .larghezza = LARGHEZZA_SCHERMO, .altezza = ALTEZZA_SCHERMO});

/// A window of the X server as xwininfo reports it.
struct FinestraX {
    bool visibile = false;
    int x = 0, y = 0, larghezza = 0, altezza = 0;
    int destra() const { return x + larghezza; }
    int basso() const { return y + altezza; }
};

std::optional<int> campo(const std::string& testo, const std::string& nome) {
    const auto i = testo.find(nome);
    if (i == std::string::npos) return std::nullopt;
    try {
        return std::stoi(testo.substr(i + nome.size()));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<FinestraX> leggi_finestra(const std::string& id, const CartellaTemporanea& cartella) {
    const auto testo = uscita_di({"xwininfo", "-id", id}, cartella);
    if (!testo) return std::nullopt;
    const auto x = campo(*testo, "Absolute upper-left X:");
    const auto y = campo(*testo, "Absolute upper-left Y:");
    const auto w = campo(*testo, "Width:");
    const auto h = campo(*testo, "Height:");
    if (!x || !y || !w || !h) return std::nullopt;
    return FinestraX{testo->find("Map State: IsViewable") != std::string::npos, *x, *y, *w, *h};
}

/// The X id of the client's top-level window with this exact title.
std::optional<std::string> cerca_finestra(const std::string& titolo,
                                          const CartellaTemporanea& cartella) {
    const auto testo = uscita_di({"xdotool", "search", "--name", "^" + titolo + "$"}, cartella);
    if (!testo || testo->empty()) return std::nullopt;
    return testo->substr(0, testo->find('\n'));
}

/// A method of the client's StatusNotifierItem, called over the session bus.
bool chiama_tray(pid_t pid, const std::string& metodo, int x, int y,
                 const CartellaTemporanea& cartella) {
    return uscita_di({"gdbus", "call", "--session", "--dest",
                      "org.kde.StatusNotifierItem-" + std::to_string(pid) + "-1", "--object-path",
                      "/StatusNotifierItem", "--method", "org.kde.StatusNotifierItem." + metodo,
                      std::to_string(x), std::to_string(y)},
                     cartella)
        .has_value();
}

bool tray_pronto(pid_t pid, const CartellaTemporanea& cartella) {
    return uscita_di({"gdbus", "call", "--session", "--dest",
                      "org.kde.StatusNotifierItem-" + std::to_string(pid) + "-1", "--object-path",
                      "/StatusNotifierItem", "--method", "org.freedesktop.DBus.Properties.Get",
                      "org.kde.StatusNotifierItem", "ToolTip"},
                     cartella)
        .has_value();
}

bool clic(int x, int y, const CartellaTemporanea& cartella) {
    return uscita_di({"xdotool", "mousemove", "--sync", std::to_string(x), std::to_string(y),
                      "click", "1"},
                     cartella)
        .has_value();
}

/// The accent colour of the page: the play button and the switches that are on.
bool accento(const ImmagineRgb::Colore& c) {
    return c.r > 170 && c.g < 120 && c.b > 190;
}

/// Runs of accent pixels down the column `x` between `da` and `a`: (first y, length).
std::vector<std::pair<int, int>> tratti_accento(const ImmagineRgb& immagine, int x, int da, int a) {
    std::vector<std::pair<int, int>> tratti;
    for (int y = std::max(da, 0); y < std::min(a, immagine.altezza); ++y) {
        if (!accento(immagine.a(x, y))) continue;
        if (!tratti.empty() && tratti.back().first + tratti.back().second == y) {
            ++tratti.back().second;
        } else {
            tratti.emplace_back(y, 1);
        }
    }
    return tratti;
}

/// Waits until the page in `finestra` has painted: its accent colour (the play
/// button) is in its top 80 pixels. `schermata` keeps the last screenshot.
bool attendi_dipinta(const FinestraX& finestra, const std::filesystem::path& schermata) {
    return attendi_che(
        [&] {
            if (!cattura_schermo(schermata)) return false;
            const auto immagine = leggi_immagine(schermata);
            if (!immagine) return false;
            for (int x = finestra.x; x < finestra.destra(); x += 2) {
                if (!tratti_accento(*immagine, x, finestra.y, finestra.y + 80).empty()) return true;
            }
            return false;
        },
        15s, 300ms);
}

std::optional<nlohmann::json> leggi_json(const std::filesystem::path& file) {
    const auto testo = leggi_testo(file);
    if (!testo) return std::nullopt;
    auto json = nlohmann::json::parse(*testo, nullptr, false);
    if (json.is_discarded()) return std::nullopt;
    return json;
}

class MenuTray : public ::testing::Test {
protected:
    void SetUp() override {
        certificato_ = Certificato::crea("127.0.0.1");
        ASSERT_NE(certificato_, nullptr);
        std::string errore;
        server_ = ServerHttps::avvia(*certificato_, &errore, CLIENTE_PORTA);
        ASSERT_NE(server_, nullptr) << errore;
        ASSERT_TRUE(server_->pubblica("/index.html", leggi_sito("index.html")));

        auto opzioni =
            opzioni_cliente_prova(CLIENTE_ESEGUIBILE, *certificato_, cartella_ / "cliente.log");
        cliente_ = Processo::avvia(opzioni, &errore);
        ASSERT_TRUE(cliente_.has_value()) << errore;
        ASSERT_TRUE(
            attendi_che([&] { return tray_pronto(cliente_->pid(), cartella_); }, 60s, 200ms))
            << registro();
    }

    void TearDown() override {
        if (cliente_) cliente_->termina();
    }

    std::string registro() const { return leggi_testo(cartella_ / "cliente.log").value_or(""); }

    /// Waits for the menu window to reach a state; its last reading.
    template <typename F>
    std::optional<FinestraX> attendi_menu(const std::string& id, F condizione) {
        std::optional<FinestraX> ultima;
        attendi_che(
            [&] {
                ultima = leggi_finestra(id, cartella_);
                return ultima && condizione(*ultima);
            },
            15s, 100ms);
        return ultima;
    }

    /// The menu window's X id, once it has been shown (a right click, possibly still
    /// building the window).
    std::optional<std::string> attendi_finestra_menu() {
        std::optional<std::string> id;
        attendi_che([&] { return (id = cerca_finestra("Lumora · menu", cartella_)).has_value(); },
                    30s, 200ms);
        return id;
    }

    std::filesystem::path cartella_dati() const {
        return AmbienteGrafico::attuale()->casa().dati() / "test.lumora.cliente";
    }

    CartellaTemporanea cartella_{"lumora-menu"};
    std::unique_ptr<Certificato> certificato_;
    std::unique_ptr<ServerHttps> server_;
    std::optional<Processo> cliente_;
};

std::string descrivi(const std::optional<FinestraX>& f) {
    if (!f) return "no window";
    return std::string(f->visibile ? "shown" : "hidden") + " at " + std::to_string(f->x) + "," +
           std::to_string(f->y) + " size " + std::to_string(f->larghezza) + "x" +
           std::to_string(f->altezza);
}

TEST_F(MenuTray, ClicDestroApreIlMenuSopraIlClicEScappaLoChiude) {
    // The window is built hidden 2 s after start (GTK makes its X window only when
    // it is first shown) and stays hidden until a click.
    std::this_thread::sleep_for(5s);
    const auto visibile =
        uscita_di({"xdotool", "search", "--onlyvisible", "--name", "^Lumora · menu$"}, cartella_);
    EXPECT_FALSE(visibile.has_value()) << "the menu showed itself without a click";

    // A right click near the bottom right: the right edge 24 px right of the click,
    // the bottom edge 10 px above it.
    ASSERT_TRUE(chiama_tray(cliente_->pid(), "ContextMenu", 1000, 1000, cartella_));
    const auto menu = attendi_finestra_menu();
    ASSERT_TRUE(menu) << registro();
    auto aperta = attendi_menu(*menu, [](const FinestraX& f) {
        return f.visibile && f.larghezza == 320 && f.destra() == 1000 + 24 &&
               f.basso() == 1000 - 10;
    });
    ASSERT_TRUE(aperta && aperta->visibile) << descrivi(aperta) << "\n" << registro();
    EXPECT_EQ(aperta->destra(), 1024) << descrivi(aperta);
    EXPECT_EQ(aperta->basso(), 990) << descrivi(aperta);
    EXPECT_GE(aperta->altezza, 120);
    EXPECT_LE(aperta->altezza, 900);

    // Frameless, above the other windows, without a taskbar entry.
    const auto proprieta =
        uscita_di({"xprop", "-id", *menu, "_NET_FRAME_EXTENTS", "_NET_WM_STATE"}, cartella_);
    ASSERT_TRUE(proprieta);
    EXPECT_NE(proprieta->find("_NET_FRAME_EXTENTS(CARDINAL) = 0, 0, 0, 0"), std::string::npos)
        << *proprieta;
    EXPECT_NE(proprieta->find("_NET_WM_STATE_ABOVE"), std::string::npos) << *proprieta;
    EXPECT_NE(proprieta->find("_NET_WM_STATE_SKIP_TASKBAR"), std::string::npos) << *proprieta;

    // The opening is logged with the click and the (empty) taskbar list.
    const auto log =
        leggi_testo(AmbienteGrafico::attuale()->casa().runtime() / "lumora-menu.log").value_or("");
    EXPECT_NE(log.find(" aperto in 1000,1000 barra=[]\n"), std::string::npos) << log;

    // The page has painted: its accent colour (the play button) is on screen.
    const std::filesystem::path schermata =
        std::filesystem::path(LUMORA_DIR_BUILD) / "tests" / "cliente" / "schermata_menu.png";
    EXPECT_TRUE(attendi_dipinta(*aperta, schermata)) << "screenshot: " << schermata;

    // Escape closes the menu: the key goes to the focused window, which the menu is.
    const auto attiva = uscita_di({"xdotool", "getactivewindow"}, cartella_);
    EXPECT_TRUE(attiva && std::stoul(*attiva) == std::stoul(*menu))
        << attiva.value_or("no active window");
    ASSERT_TRUE(uscita_di({"xdotool", "key", "Escape"}, cartella_));
    const auto chiusa = attendi_menu(*menu, [](const FinestraX& f) { return !f.visibile; });
    EXPECT_TRUE(chiusa && !chiusa->visibile) << descrivi(chiusa);

    // A click at the top right corner: the window stays 10 px inside the work area.
    std::this_thread::sleep_for(400ms);  // past the guard that follows a close
    ASSERT_TRUE(chiama_tray(cliente_->pid(), "ContextMenu", LARGHEZZA_SCHERMO - 3, 100, cartella_));
    aperta = attendi_menu(*menu, [](const FinestraX& f) {
        return f.visibile && f.destra() == LARGHEZZA_SCHERMO - 10 && f.y == 10;
    });
    ASSERT_TRUE(aperta && aperta->visibile) << descrivi(aperta);
    EXPECT_EQ(aperta->destra(), LARGHEZZA_SCHERMO - 10) << descrivi(aperta);
    EXPECT_EQ(aperta->y, 10) << descrivi(aperta);

    // A second right click while it is open closes it.
    ASSERT_TRUE(chiama_tray(cliente_->pid(), "ContextMenu", 1000, 1000, cartella_));
    const auto richiusa = attendi_menu(*menu, [](const FinestraX& f) { return !f.visibile; });
    EXPECT_TRUE(richiusa && !richiusa->visibile) << descrivi(richiusa);
}

TEST_F(MenuTray, UnGruppoSpentoNelMenuArrivaAlFileDellePreferenze) {
    ASSERT_TRUE(chiama_tray(cliente_->pid(), "ContextMenu", 1000, 1000, cartella_));
    const auto menu = attendi_finestra_menu();
    ASSERT_TRUE(menu) << registro();
    const auto aperta =
        attendi_menu(*menu, [](const FinestraX& f) { return f.visibile && f.basso() == 990; });
    ASSERT_TRUE(aperta && aperta->visibile) << descrivi(aperta);
    // The card's entry animation fades it in: once the play button's accent shows,
    // the rows are in place for the click below.
    ASSERT_TRUE(attendi_dipinta(*aperta, std::filesystem::path(LUMORA_DIR_BUILD) / "tests" /
                                             "cliente" / "schermata_menu_entrata.png"));
    const auto prima = leggi_finestra(*menu, cartella_);
    ASSERT_TRUE(prima);

    // The "Impostazioni" row stands right above the footer: unfolding it makes the
    // page taller, and the window grows upwards from the same bottom edge.
    ASSERT_TRUE(clic(prima->x + 160, prima->basso() - 84, cartella_));
    const auto aperte = attendi_menu(*menu, [&](const FinestraX& f) {
        return f.visibile && f.altezza > prima->altezza + 100 && f.basso() == 990;
    });
    ASSERT_TRUE(aperte && aperte->altezza > prima->altezza + 100)
        << "settings did not unfold: " << descrivi(prima) << " -> " << descrivi(aperte);

    // The first switch that is on below the row is the first group, "Ticket".
    const std::filesystem::path schermata = std::filesystem::path(LUMORA_DIR_BUILD) / "tests" /
                                            "cliente" / "schermata_menu_impostazioni.png";
    const int colonna = aperte->x + 270;
    // WebKit paints the taller page a moment after the resize: poll the screen.
    std::vector<std::pair<int, int>> interruttori;
    attendi_che(
        [&] {
            interruttori.clear();
            if (!cattura_schermo(schermata)) return false;
            const auto immagine = leggi_immagine(schermata);
            if (!immagine) return false;
            for (const auto& t : tratti_accento(*immagine, colonna, aperte->y + aperte->altezza / 4,
                                                aperte->basso())) {
                if (t.second >= 8 && t.second <= 24) interruttori.push_back(t);
            }
            return interruttori.size() >= 6;
        },
        10s, 300ms);
    ASSERT_GE(interruttori.size(), 6u) << "screenshot: " << schermata;

    const auto preferenze = cartella_dati() / "preferenze.json";
    const int y_ticket = interruttori.front().first + interruttori.front().second / 2;
    ASSERT_TRUE(clic(colonna, y_ticket, cartella_));
    std::optional<nlohmann::json> json;
    const bool scritta = attendi_che(
        [&] {
            json = leggi_json(preferenze);
            return json && json->contains("ticket") && (*json)["ticket"] == false;
        },
        10s, 100ms);
    ASSERT_TRUE(scritta) << (json ? json->dump() : "no preferenze.json")
                         << "\nscreenshot: " << schermata;
    // Only that switch changed.
    for (const char* altro : {"menzioni", "bacheca", "voti", "eventi", "altro", "suoni"}) {
        EXPECT_EQ((*json)[altro], true) << altro << " in " << json->dump();
    }

    // The menu stays open for a switch, and its page shows the new state: the
    // switch's accent is gone.
    EXPECT_TRUE(attendi_che(
        [&] {
            if (!cattura_schermo(schermata)) return false;
            const auto dopo = leggi_immagine(schermata);
            if (!dopo) return false;
            for (const auto& t : tratti_accento(*dopo, colonna, y_ticket - 2, y_ticket + 3)) {
                if (t.second > 0) return false;
            }
            return true;
        },
        10s, 300ms))
        << "screenshot: " << schermata;
    const auto ancora = leggi_finestra(*menu, cartella_);
    EXPECT_TRUE(ancora && ancora->visibile) << descrivi(ancora);
}

TEST_F(MenuTray, ClicSinistroChiudeIlMenuEMostraLaFinestraPrincipale) {
    std::optional<std::string> principale;
    ASSERT_TRUE(
        attendi_che([&] { return (principale = cerca_finestra("Lumora", cartella_)).has_value(); },
                    30s, 200ms));

    // The main window minimised, the menu open.
    ASSERT_TRUE(uscita_di({"xdotool", "windowminimize", "--sync", *principale}, cartella_));
    const auto ridotta = attendi_menu(*principale, [](const FinestraX& f) { return !f.visibile; });
    ASSERT_TRUE(ridotta && !ridotta->visibile) << descrivi(ridotta);
    ASSERT_TRUE(chiama_tray(cliente_->pid(), "ContextMenu", 1000, 1000, cartella_));
    const auto menu = attendi_finestra_menu();
    ASSERT_TRUE(menu) << registro();
    const auto aperta = attendi_menu(*menu, [](const FinestraX& f) { return f.visibile; });
    ASSERT_TRUE(aperta && aperta->visibile) << descrivi(aperta);

    // A left click: the menu closes and the main window comes back.
    ASSERT_TRUE(chiama_tray(cliente_->pid(), "Activate", 1000, 1000, cartella_));
    const auto chiusa = attendi_menu(*menu, [](const FinestraX& f) { return !f.visibile; });
    EXPECT_TRUE(chiusa && !chiusa->visibile) << descrivi(chiusa);
    const auto mostrata = attendi_menu(*principale, [](const FinestraX& f) { return f.visibile; });
    EXPECT_TRUE(mostrata && mostrata->visibile) << descrivi(mostrata);
}

}  // namespace
