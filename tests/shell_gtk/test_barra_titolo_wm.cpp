// The main window's title bar under a window manager (openbox), driven with real
// pointer events: the client's own title-bar script runs in a frameless window of
// the GTK backend, and its two commands do what the client's window commands do.
// A double click on the bar maximises the window and a second one restores it; a
// press that moves drags the window; a single click leaves it where it is.

#include <fstream>
#include <sstream>

#include "shell_gtk/banco.hpp"
#include "supporto/processo.hpp"

namespace lumora::test {
namespace {

static auto* const ambiente = registra_ambiente_grafico({.gestore_finestre = true});

using shell::ContenutoFinestra;

constexpr const char* TITOLO = "Prova barra del titolo";
constexpr int LARGHEZZA = 480;
constexpr int ALTEZZA = 360;

/// The client's title-bar script as it ships, with an empty logo address.
std::string script_barra() {
    std::ifstream file(std::string(LUMORA_DIR_SORGENTI) + "/src/lib/script/barra_titolo.js",
                       std::ios::binary);
    std::ostringstream testo;
    testo << file.rdbuf();
    std::string script = testo.str();
    const std::string segnaposto = "__LUMORA_LOGO__";
    if (const auto i = script.find(segnaposto); i != std::string::npos)
        script.replace(i, segnaposto.size(), "\"\"");
    return script;
}

/// What a command prints, none when it fails.
std::optional<std::string> uscita_di(const std::vector<std::string>& argv) {
    CartellaTemporanea cartella("lumora-barra");
    const auto file = cartella / "uscita.txt";
    const auto codice = esegui_comando(argv, 10s, file);
    if (!codice || *codice != 0) return std::nullopt;
    return leggi_testo(file);
}

bool xdotool(const std::vector<std::string>& argomenti) {
    std::vector<std::string> argv = {"xdotool"};
    argv.insert(argv.end(), argomenti.begin(), argomenti.end());
    return uscita_di(argv).has_value();
}

/// The top-left corner of the window on screen, from the X server.
std::optional<std::pair<int, int>> angolo(const std::string& id) {
    const auto testo = uscita_di({"xwininfo", "-id", id});
    if (!testo) return std::nullopt;
    const auto campo = [&](const std::string& nome) -> std::optional<int> {
        const auto i = testo->find(nome);
        if (i == std::string::npos) return std::nullopt;
        return std::stoi(testo->substr(i + nome.size()));
    };
    const auto x = campo("Absolute upper-left X:");
    const auto y = campo("Absolute upper-left Y:");
    if (!x || !y) return std::nullopt;
    return std::pair{*x, *y};
}

/// Whether the window manager holds the window maximised both ways.
bool massimizzata_x(const std::string& id) {
    const auto stato = uscita_di({"xprop", "-id", id, "_NET_WM_STATE"}).value_or("");
    return stato.find("_NET_WM_STATE_MAXIMIZED_VERT") != std::string::npos &&
           stato.find("_NET_WM_STATE_MAXIMIZED_HORZ") != std::string::npos;
}

std::string testo(const std::optional<std::pair<int, int>>& p) {
    return p ? std::to_string(p->first) + "," + std::to_string(p->second) : "unknown";
}

/// The title bar's two commands, on the calling window, as the client answers them.
bool comandi_barra(const shell::AppHandle& app, shell::ChiamataComando& c) {
    if (c.comando != "finestra" && c.comando != "finestra_stato") return false;
    auto f = app.finestra(c.etichetta_finestra);
    if (!f) {
        c.risposta->risolvi("null");
        return true;
    }
    if (c.comando == "finestra_stato") {
        const auto massimizzata = f->massimizzata();
        c.risposta->risolvi(std::string("{\"massimizzata\":") +
                            (massimizzata && massimizzata.valore() ? "true" : "false") +
                            ",\"schermo_intero\":false}");
        return true;
    }
    const auto& argomenti = std::get<util::JsonOrdinato>(c.payload);
    const std::string azione = argomenti.value("azione", std::string());
    if (azione == "trascina") {
        (void)f->inizia_trascinamento();
    } else if (azione == "ingrandisci") {
        const auto massimizzata = f->massimizzata();
        if (massimizzata && massimizzata.valore()) {
            (void)f->commuta_massimizzazione();
        } else {
            (void)f->massimizza();
        }
    }
    c.risposta->risolvi("null");
    return true;
}

TEST(BarraTitoloConGestore, DoppioClicIngrandisceERipristinaIlTrascinamentoSposta) {
    shell::TabellaCapacita tabella;
    for (const char* comando : {"riporta", "finestra", "finestra_stato"}) {
        tabella[comando].push_back(concessione_locale("main"));
    }
    const std::string pagina_principale = pagina(
        "window.addEventListener('load', function () { setTimeout(function () { "
        "riporta('caricata', true); }, 0); });",
        "<p style=\"margin-top:60px\">contenuto</p>");
    Scenario scenario(Banco::contesto(tabella, {{"/index.html", pagina_principale}}));
    scenario.gestore(comandi_barra);
    auto impostazioni = finestra("main", ContenutoFinestra::locale("index.html"));
    impostazioni.titolo = TITOLO;
    impostazioni.decorazioni = false;
    impostazioni.dimensione_interna = shell::DimensioneLogica{LARGHEZZA, ALTEZZA};
    impostazioni.posizione = shell::PosizioneLogica{100, 120};
    impostazioni.script_avvio.push_back(script_barra());
    scenario.preparazione(costruisci(impostazioni));

    std::map<std::string, std::string> visto;
    const int codice = scenario.esegui_dopo_il_caricamento(
        [&](const shell::AppHandle& app) {
            std::optional<std::string> id;
            attendi_che(
                [&] {
                    return (id = uscita_di(
                                {"xdotool", "search", "--name", std::string("^") + TITOLO + "$"}))
                        .has_value();
                },
                10s, 100ms);
            if (!id) {
                ADD_FAILURE() << "no X window titled " << TITOLO;
                return;
            }
            id = id->substr(0, id->find('\n'));
            auto prima = angolo(*id);
            attendi_che([&] { return (prima = angolo(*id)) && prima->second > 0; }, 10s, 100ms);
            visto["posizione iniziale"] = testo(prima);
            if (!prima) return;
            // A point of the bar away from the buttons at its left.
            const int bx = prima->first + LARGHEZZA / 2;
            const int by = prima->second + 14;

            // A single click: no drag, no maximising.
            EXPECT_TRUE(
                xdotool({"mousemove", std::to_string(bx), std::to_string(by), "click", "1"}));
            std::this_thread::sleep_for(600ms);
            visto["dopo un clic"] =
                testo(angolo(*id)) + (massimizzata_x(*id) ? " massimizzata" : "");

            // A double click maximises.
            EXPECT_TRUE(xdotool({"mousemove", std::to_string(bx), std::to_string(by), "click",
                                 "--repeat", "2", "--delay", "80", "1"}));
            attendi_che([&] { return massimizzata_x(*id); }, 10s, 100ms);
            visto["doppio clic"] = massimizzata_x(*id) ? "massimizzata" : "normale";
            auto f = app.finestra("main");
            const auto stato = f->massimizzata();
            visto["stato del backend"] = stato && stato.valore() ? "massimizzata" : "normale";

            // A second double click, on the bar at the top of the screen, restores it.
            std::this_thread::sleep_for(300ms);
            EXPECT_TRUE(xdotool(
                {"mousemove", "640", "14", "click", "--repeat", "2", "--delay", "80", "1"}));
            attendi_che([&] { return !massimizzata_x(*id); }, 10s, 100ms);
            visto["secondo doppio clic"] = massimizzata_x(*id) ? "massimizzata" : "normale";
            attendi_che([&] { return angolo(*id) == prima; }, 10s, 100ms);
            visto["ripristinata in"] = testo(angolo(*id));

            // A press that moves drags the window along with the pointer.
            std::this_thread::sleep_for(300ms);
            EXPECT_TRUE(
                xdotool({"mousemove", std::to_string(bx), std::to_string(by), "mousedown", "1"}));
            for (int passo = 1; passo <= 10; ++passo) {
                std::this_thread::sleep_for(40ms);
                EXPECT_TRUE(xdotool({"mousemove", "--sync", std::to_string(bx + 12 * passo),
                                     std::to_string(by + 7 * passo)}));
            }
            // The window manager moves the window with the pointer from the moment the
            // page's drag request reaches it, which a loaded machine may put after the
            // last step: the pointer keeps stepping between its last two points, so
            // that motion follows the takeover, until the window is where the pointer
            // took it. Only then is the button let go.
            const std::pair<int, int> attesa{prima->first + 120, prima->second + 70};
            const std::string ultimo_x = std::to_string(bx + 120);
            const std::string ultimo_y = std::to_string(by + 70);
            attendi_che(
                [&] {
                    if (angolo(*id) == attesa) return true;
                    xdotool(
                        {"mousemove", "--sync", std::to_string(bx + 108), std::to_string(by + 63)});
                    xdotool({"mousemove", "--sync", ultimo_x, ultimo_y});
                    return angolo(*id) == attesa;
                },
                10s, 100ms);
            EXPECT_TRUE(xdotool({"mouseup", "1"}));
            attendi_che([&] { return angolo(*id) == attesa; }, 10s, 100ms);
            visto["trascinata in"] = testo(angolo(*id));
            visto["dopo il trascinamento"] = massimizzata_x(*id) ? "massimizzata" : "normale";
        },
        90s);
    ASSERT_EQ(codice, 0);

    const std::string iniziale = visto["posizione iniziale"];
    ASSERT_NE(iniziale, "unknown");
    const auto virgola = iniziale.find(',');
    const int x0 = std::stoi(iniziale.substr(0, virgola));
    const int y0 = std::stoi(iniziale.substr(virgola + 1));
    const std::map<std::string, std::string> atteso = {
        {"posizione iniziale", iniziale},
        {"dopo un clic", iniziale},
        {"doppio clic", "massimizzata"},
        {"stato del backend", "massimizzata"},
        {"secondo doppio clic", "normale"},
        {"ripristinata in", iniziale},
        {"trascinata in", std::to_string(x0 + 120) + "," + std::to_string(y0 + 70)},
        {"dopo il trascinamento", "normale"},
    };
    EXPECT_EQ(visto, atteso);
}

}  // namespace
}  // namespace lumora::test
