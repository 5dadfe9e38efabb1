// The real client beside a real tray host: xfce4-panel with only its status tray
// plugin, which is the StatusNotifierWatcher itself and shows an item's dbusmenu
// menu (through libdbusmenu-gtk3) on a right click. On the tests' private bus and
// Xvfb display, with openbox; the user's part is played with xdotool on the icon as
// the panel draws it. No site is served: the client shows its offline start page,
// and the tray is the same. Screenshots of the panel, its tooltip, the opened menu and the
// menu window are left in the build folder.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "sito_prova.hpp"
#include "supporto/ambiente_grafico.hpp"
#include "supporto/cartelle.hpp"
#include "supporto/cliente_prova.hpp"
#include "supporto/processo.hpp"
#include "supporto/schermata.hpp"

using namespace lumora::test;
using namespace std::chrono_literals;

namespace {

constexpr int LARGHEZZA_SCHERMO = 1280;
constexpr int ALTEZZA_SCHERMO = 1024;
/// The panel: along the bottom edge, this many pixels high.
constexpr int ALTEZZA_PANNELLO = 32;

auto* const ambiente = registra_ambiente_grafico(
    {.gestore_finestre = true, .larghezza = LARGHEZZA_SCHERMO, .altezza = ALTEZZA_SCHERMO});

/// One panel along the bottom holding the status tray plugin alone.
constexpr const char* CONFIGURAZIONE_PANNELLO = R"(<?xml version="1.0" encoding="UTF-8"?>
<channel name="xfce4-panel" version="1.0">
  <property name="configver" type="int" value="2"/>
  <property name="panels" type="array">
    <value type="int" value="1"/>
    <property name="panel-1" type="empty">
      <property name="position" type="string" value="p=8;x=0;y=0"/>
      <property name="length" type="uint" value="100"/>
      <property name="position-locked" type="bool" value="true"/>
      <property name="icon-size" type="uint" value="24"/>
      <property name="size" type="uint" value="32"/>
      <property name="plugin-ids" type="array">
        <value type="int" value="1"/>
      </property>
    </property>
  </property>
  <property name="plugins" type="empty">
    <property name="plugin-1" type="string" value="systray"/>
  </property>
</channel>
)";

std::filesystem::path schermata(const std::string& nome) {
    return std::filesystem::path(LUMORA_DIR_BUILD) / "tests" / "cliente" / nome;
}

std::string nome_item(pid_t pid) {
    return "org.kde.StatusNotifierItem-" + std::to_string(pid) + "-1";
}

/// The items that the panel's watcher holds; none when no watcher answers.
std::optional<std::string> item_registrati(const CartellaTemporanea& cartella) {
    return uscita_di(
        {"gdbus", "call", "--session", "--dest", "org.kde.StatusNotifierWatcher", "--object-path",
         "/StatusNotifierWatcher", "--method", "org.freedesktop.DBus.Properties.Get",
         "org.kde.StatusNotifierWatcher", "RegisteredStatusNotifierItems"},
        cartella);
}

bool registrato(pid_t pid, const CartellaTemporanea& cartella) {
    const auto elenco = item_registrati(cartella);
    return elenco && elenco->find(nome_item(pid)) != std::string::npos;
}

/// A pixel of the panel's light background (Adwaita's default theme).
bool sfondo_pannello(const ImmagineRgb::Colore& c) {
    return c.r > 200 && c.g > 200 && c.b > 200;
}

/// The centre of the only icon in the panel, found on a screenshot: the first run of
/// pixels along the panel's middle row that are not its background.
std::optional<std::pair<int, int>> centro_icona(const std::filesystem::path& png) {
    if (!cattura_schermo(png)) return std::nullopt;
    const auto immagine = leggi_immagine(png);
    if (!immagine) return std::nullopt;
    const int y = ALTEZZA_SCHERMO - ALTEZZA_PANNELLO / 2;
    int inizio = -1;
    for (int x = 0; x < LARGHEZZA_SCHERMO / 2; ++x) {
        const bool icona = !sfondo_pannello(immagine->a(x, y));
        if (icona && inizio < 0) inizio = x;
        if (!icona && inizio >= 0) {
            if (x - inizio >= 8) return std::make_pair((inizio + x) / 2, y);
            inizio = -1;
        }
    }
    return std::nullopt;
}

/// The panel's visible windows above the panel itself (tooltips, menus): their ids.
std::vector<std::string> finestre_sopra_pannello(const CartellaTemporanea& cartella) {
    std::vector<std::string> trovate;
    const auto albero = uscita_di({"xwininfo", "-root", "-children"}, cartella);
    if (!albero) return trovate;
    std::size_t i = 0;
    while ((i = albero->find("\n", i)) != std::string::npos) {
        ++i;
        const auto fine = albero->find('\n', i);
        const std::string riga = albero->substr(i, fine - i);
        if (riga.find("\"wrapper-2.0\": (\"wrapper-2.0\"") == std::string::npos) continue;
        const auto id =
            riga.substr(riga.find("0x"), riga.find(' ', riga.find("0x")) - riga.find("0x"));
        const auto stato = uscita_di({"xwininfo", "-id", id}, cartella);
        if (!stato || stato->find("Map State: IsViewable") == std::string::npos) continue;
        const auto y = stato->find("Absolute upper-left Y:");
        const auto h = stato->find("Height:");
        if (y == std::string::npos || h == std::string::npos) continue;
        const int alto = std::stoi(stato->substr(y + 22));
        const int altezza = std::stoi(stato->substr(h + 7));
        if (alto + altezza <= ALTEZZA_SCHERMO - ALTEZZA_PANNELLO + 2 && altezza > 20)
            trovate.push_back(id);
    }
    return trovate;
}

bool visibile(const std::string& titolo, const CartellaTemporanea& cartella) {
    return uscita_di({"xdotool", "search", "--onlyvisible", "--name", "^" + titolo + "$"}, cartella)
        .has_value();
}

class PannelloXfce : public ::testing::Test {
protected:
    void SetUp() override {
        // xfconfd, started by the bus for the panel, reads the private home's settings.
        ASSERT_TRUE(scrivi_testo(AmbienteGrafico::attuale()->casa().config() /
                                     "xfce4/xfconf/xfce-perchannel-xml/xfce4-panel.xml",
                                 CONFIGURAZIONE_PANNELLO));
    }

    void TearDown() override {
        if (cliente_) cliente_->termina();
        if (pannello_) pannello_->termina();
    }

    void avvia_pannello() {
        Processo::Opzioni opzioni;
        opzioni.argv = {"xfce4-panel"};
        opzioni.registro = cartella_ / "pannello.log";
        std::string errore;
        pannello_ = Processo::avvia(opzioni, &errore);
        ASSERT_TRUE(pannello_.has_value()) << errore;
        ASSERT_TRUE(attendi_che([&] { return item_registrati(cartella_).has_value(); }, 30s, 200ms))
            << "the panel's watcher never answered: "
            << leggi_testo(cartella_ / "pannello.log").value_or("");
    }

    void avvia_cliente() {
        Processo::Opzioni opzioni;
        opzioni.argv = {CLIENTE_ESEGUIBILE};
        opzioni.registro = cartella_ / "cliente.log";
        std::string errore;
        cliente_ = Processo::avvia(opzioni, &errore);
        ASSERT_TRUE(cliente_.has_value()) << errore;
    }

    std::string registro() const { return leggi_testo(cartella_ / "cliente.log").value_or(""); }

    /// Waits for the client's icon in the panel: registered with its watcher and drawn.
    std::optional<std::pair<int, int>> attendi_icona(const std::string& nome_schermata) {
        if (!attendi_che([&] { return registrato(cliente_->pid(), cartella_); }, 60s, 200ms))
            return std::nullopt;
        std::optional<std::pair<int, int>> centro;
        attendi_che([&] { return (centro = centro_icona(schermata(nome_schermata))).has_value(); },
                    20s, 300ms);
        return centro;
    }

    /// Moves the pointer there (without waiting for a motion: it may be there already)
    /// and clicks.
    bool clic(const std::pair<int, int>& punto, int pulsante) {
        if (!uscita_di(
                {"xdotool", "mousemove", std::to_string(punto.first), std::to_string(punto.second)},
                cartella_))
            return false;
        std::this_thread::sleep_for(150ms);
        return uscita_di({"xdotool", "click", std::to_string(pulsante)}, cartella_).has_value();
    }

    /// Opens the panel's menu of the icon and chooses an entry with the keyboard, as
    /// `tasti` (the menu grabs the keyboard while it is open).
    void scegli(const std::pair<int, int>& icona, const std::vector<std::string>& tasti,
                const std::string& nome_schermata) {
        ASSERT_TRUE(clic(icona, 3));
        ASSERT_TRUE(
            attendi_che([&] { return !finestre_sopra_pannello(cartella_).empty(); }, 10s, 100ms))
            << "no menu over the panel\n"
            << registro();
        std::this_thread::sleep_for(300ms);
        EXPECT_TRUE(cattura_schermo(schermata(nome_schermata)));
        for (const auto& tasto : tasti) {
            ASSERT_TRUE(uscita_di({"xdotool", "key", tasto}, cartella_));
            std::this_thread::sleep_for(100ms);
        }
    }

    CartellaTemporanea cartella_{"lumora-pannello"};
    std::optional<Processo> pannello_;
    std::optional<Processo> cliente_;
};

TEST_F(PannelloXfce, IconaTooltipClicEMenuDelPannello) {
    avvia_pannello();
    avvia_cliente();
    const auto icona = attendi_icona("schermata_pannello_xfce.png");
    ASSERT_TRUE(icona) << "the icon never showed in the panel\n" << registro();

    // Hovering shows the panel's tooltip above the icon.
    ASSERT_TRUE(uscita_di({"xdotool", "mousemove", "--sync", std::to_string(icona->first),
                           std::to_string(icona->second)},
                          cartella_));
    EXPECT_TRUE(
        attendi_che([&] { return !finestre_sopra_pannello(cartella_).empty(); }, 10s, 200ms))
        << "no tooltip";
    EXPECT_TRUE(cattura_schermo(schermata("schermata_tooltip_xfce.png")));
    ASSERT_TRUE(uscita_di({"xdotool", "mousemove", "--sync", "640", "400"}, cartella_));
    ASSERT_TRUE(
        attendi_che([&] { return finestre_sopra_pannello(cartella_).empty(); }, 10s, 200ms));

    // A left click brings back the main window.
    std::optional<std::string> principale;
    ASSERT_TRUE(attendi_che(
        [&] {
            principale = uscita_di({"xdotool", "search", "--name", "^Lumora$"}, cartella_);
            return principale.has_value();
        },
        30s, 200ms));
    const std::string id_principale = principale->substr(0, principale->find('\n'));
    ASSERT_TRUE(uscita_di({"xdotool", "windowminimize", "--sync", id_principale}, cartella_));
    ASSERT_FALSE(visibile("Lumora", cartella_));
    ASSERT_TRUE(clic(*icona, 1));
    EXPECT_TRUE(attendi_che([&] { return visibile("Lumora", cartella_); }, 10s, 200ms))
        << "a left click did not show the main window\n"
        << registro();

    // A right click opens the panel's menu of the icon; its second entry, "Apri il
    // menu", opens the menu window.
    scegli(*icona, {"Down", "Down", "Return"}, "schermata_menu_pannello_xfce.png");
    EXPECT_TRUE(attendi_che([&] { return visibile("Lumora · menu", cartella_); }, 30s, 200ms))
        << "the menu window did not open\n"
        << registro();
    std::this_thread::sleep_for(1500ms);
    EXPECT_TRUE(cattura_schermo(schermata("schermata_finestra_menu_xfce.png")));

    // Its last entry, "Esci", ends the client.
    ASSERT_TRUE(uscita_di({"xdotool", "key", "Escape"}, cartella_));
    std::this_thread::sleep_for(700ms);
    scegli(*icona, {"Up", "Return"}, "schermata_menu_esci_xfce.png");
    const auto stato = cliente_->attendi(20s);
    ASSERT_TRUE(stato.has_value()) << "the client still runs after Esci\n" << registro();
    EXPECT_TRUE(WIFEXITED(*stato) && WEXITSTATUS(*stato) == 0) << *stato;
    cliente_.reset();
}

/// The ICCCM state of a window as xprop reads it ("Normal", "Iconic", "Withdrawn").
std::string stato_wm(const std::string& id, const CartellaTemporanea& cartella) {
    const auto testo = uscita_di({"xprop", "-id", id, "WM_STATE"}, cartella);
    if (!testo) return "?";
    const auto i = testo->find("window state: ");
    if (i == std::string::npos) return "Withdrawn";  // no WM_STATE: never managed, or withdrawn
    return testo->substr(i + 14, testo->find('\n', i) - i - 14);
}

TEST_F(PannelloXfce, UnPannelloCheArrivaDopoIlClienteMostraLIcona) {
    avvia_cliente();
    ASSERT_TRUE(attendi_che([&] { return tooltip_tray(cliente_->pid(), cartella_).has_value(); },
                            60s, 200ms))
        << registro();
    std::optional<std::string> principale;
    ASSERT_TRUE(attendi_che(
        [&] {
            principale =
                uscita_di({"xdotool", "search", "--onlyvisible", "--name", "^Lumora$"}, cartella_);
            return principale.has_value();
        },
        30s, 200ms));
    const std::string id = principale->substr(0, principale->find('\n'));

    // No tray host yet: closing the main window (openbox's Alt+F4) minimises it, where
    // the user finds it again, and the client keeps running.
    ASSERT_TRUE(uscita_di({"xdotool", "windowactivate", "--sync", id}, cartella_));
    ASSERT_TRUE(uscita_di({"xdotool", "key", "alt+F4"}, cartella_));
    EXPECT_TRUE(attendi_che([&] { return stato_wm(id, cartella_) == "Iconic"; }, 10s, 200ms))
        << stato_wm(id, cartella_) << "\n"
        << registro();
    EXPECT_TRUE(cliente_->vivo());

    avvia_pannello();
    const auto icona = attendi_icona("schermata_pannello_dopo_xfce.png");
    EXPECT_TRUE(icona) << "the icon never showed in the later panel\n" << registro();

    // Now the icon is a way back: closing hides the window.
    ASSERT_TRUE(uscita_di({"xdotool", "windowactivate", "--sync", id}, cartella_));
    ASSERT_TRUE(attendi_che([&] { return stato_wm(id, cartella_) == "Normal"; }, 10s, 200ms));
    ASSERT_TRUE(uscita_di({"xdotool", "key", "alt+F4"}, cartella_));
    EXPECT_TRUE(attendi_che([&] { return stato_wm(id, cartella_) == "Withdrawn"; }, 10s, 200ms))
        << stato_wm(id, cartella_);
    EXPECT_TRUE(cliente_->vivo());
}

TEST_F(PannelloXfce, UnPannelloRiavviatoMostraDiNuovoLIcona) {
    avvia_pannello();
    avvia_cliente();
    ASSERT_TRUE(attendi_icona("schermata_pannello_prima_xfce.png")) << registro();
    pannello_->termina();
    pannello_.reset();
    ASSERT_TRUE(attendi_che([&] { return !item_registrati(cartella_).has_value(); }, 20s, 200ms));
    avvia_pannello();
    const auto icona = attendi_icona("schermata_pannello_riavviato_xfce.png");
    EXPECT_TRUE(icona) << "the icon never came back after the panel's restart\n" << registro();
    // And its menu works with the new panel: "Esci" ends the client.
    ASSERT_TRUE(icona);
    scegli(*icona, {"Up", "Return"}, "schermata_menu_riavviato_xfce.png");
    const auto stato = cliente_->attendi(20s);
    ASSERT_TRUE(stato.has_value()) << "the client still runs after Esci\n" << registro();
    cliente_.reset();
}

}  // namespace
