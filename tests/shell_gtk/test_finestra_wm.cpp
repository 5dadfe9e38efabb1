// Windows of the GTK backend under a window manager (openbox): the states the
// manager grants (maximised, full screen, minimised, focused), the frame of a
// decorated window, and the hints a window gives the manager.

#include <fstream>

#include "shell_gtk/banco.hpp"
#include "supporto/processo.hpp"

namespace lumora::test {
namespace {

// Asks a real window manager for window states and reads them back, by the window's own queries or
// by xprop for hints the manager receives. Requests are answered asynchronously, so a test issues
// one, polls up to 10 s for the expected text, and records the last reading in a map that is
// compared after the run. The steps within a test build on each other: each starts from the state
// the previous one left, so reordering them changes what is being checked.
static auto* const ambiente = registra_ambiente_grafico({.gestore_finestre = true});

using shell::ContenutoFinestra;

// Minimal context: one page that reports once its script runs, with riporta granted to the given
// label alone. The label must match the one the window is built with.
shell::ContestoApp contesto_semplice(const std::string& etichetta) {
    shell::TabellaCapacita t;
    t["riporta"].push_back(concessione_locale(etichetta));
    return Banco::contesto(t, {{"/index.html", pagina("riporta('caricata', true);")}});
}

// A result converts to true when the query succeeded, whatever the answer was. Testing it directly
// would take a successful "no" for a yes, so the value is unpacked here into "si", "no" or the
// error text.
std::string testo(const shell::Risultato<bool>& r) {
    return r ? (r.valore() ? "si" : "no") : r.testo_errore();
}
// The overloads share one name so that aspetta can format any of these results: the type its query
// returns picks the right one.
std::string testo(const shell::Risultato<shell::DimensioneFisica>& r) {
    return r ? std::to_string(r.valore().larghezza) + "x" + std::to_string(r.valore().altezza)
             : r.testo_errore();
}
std::string testo(const shell::Risultato<shell::PosizioneFisica>& r) {
    return r ? std::to_string(r.valore().x) + "," + std::to_string(r.valore().y) : r.testo_errore();
}

/// What `query` reads once it reads `atteso`, or after 10 s.
std::string aspetta(const auto& query, const std::string& atteso) {
    // The outcome of the wait is dropped on purpose: the fresh query below returns the real last
    // value, and the caller's comparison shows it if the time ran out.
    attendi_che([&] { return testo(query()) == atteso; }, 10s);
    return testo(query());
}

/// The named properties of the top-level window with that title, as xprop prints them.
std::string proprieta_x(const std::string& titolo, const std::vector<std::string>& nomi) {
    // The folder is new for each call, so output of an earlier xprop call cannot be mistaken for
    // this one's.
    CartellaTemporanea cartella("lumora-xprop");
    std::vector<std::string> argv = {"xprop", "-name", titolo};
    argv.insert(argv.end(), nomi.begin(), nomi.end());
    // The exit code is not looked at. When nothing could be read the function gives an empty
    // string, so a check that a text is absent would also pass if xprop had failed.
    esegui_comando(argv, 10s, cartella / "uscita.txt");
    return leggi_testo(cartella / "uscita.txt").value_or("");
}

TEST(FinestraGtkConGestore, StatiConcessiDalGestore) {
    Scenario scenario(contesto_semplice("w"));
    auto impostazioni = finestra("w", ContenutoFinestra::locale("index.html"));
    impostazioni.dimensione_interna = shell::DimensioneLogica{400, 300};
    // Focus changes in order of arrival. The handler fills it during the run and the test reads it
    // after the loop has ended.
    std::vector<std::string> fuoco;
    scenario.su_evento_finestra(
        [&](const shell::AppHandle&, const shell::FinestraPtr&, shell::EventoFinestra& e) {
            if (e.tipo == shell::EventoFinestra::Tipo::Fuoco)
                fuoco.push_back(e.fuoco ? "dentro" : "fuori");
        });
    scenario.preparazione(costruisci(impostazioni));

    std::map<std::string, std::string> visto;
    const int codice = scenario.esegui_dopo_il_caricamento([&](const shell::AppHandle& app) {
        auto f = app.finestra("w");
        // Focus is asked for explicitly, as a manager need not give it to a new window.
        EXPECT_TRUE(f->metti_a_fuoco());
        visto["a fuoco"] = aspetta([&] { return f->a_fuoco(); }, "si");
        EXPECT_TRUE(f->massimizza());
        visto["massimizzata"] = aspetta([&] { return f->massimizzata(); }, "si");
        // Toggles from the maximised state confirmed just above; without that wait the toggle
        // could act on the old state and maximise instead.
        EXPECT_TRUE(f->commuta_massimizzazione());
        visto["commutata"] = aspetta([&] { return f->massimizzata(); }, "no");
        EXPECT_TRUE(f->imposta_schermo_intero(true));
        visto["schermo intero"] = aspetta([&] { return f->schermo_intero(); }, "si");
        // The state flag can change before the geometry does, so size and position are waited for
        // separately.
        visto["schermo intero: esterna"] =
            aspetta([&] { return f->dimensione_esterna(); }, "1280x1024");
        visto["schermo intero: posizione"] = aspetta([&] { return f->posizione_esterna(); }, "0,0");
        EXPECT_TRUE(f->imposta_schermo_intero(false));
        visto["finestra"] = aspetta([&] { return f->schermo_intero(); }, "no");
        // Leaving full screen must bring back the size from before it, 400x300, and not the
        // screen's.
        visto["di nuovo interna"] = aspetta([&] { return f->dimensione_interna(); }, "400x300");
        EXPECT_TRUE(f->minimizza());
        visto["minimizzata"] = aspetta([&] { return f->minimizzata(); }, "si");
        EXPECT_TRUE(f->ripristina());
        visto["ripristinata"] = aspetta([&] { return f->minimizzata(); }, "no");
    });
    ASSERT_EQ(codice, 0);
    const std::map<std::string, std::string> atteso = {
        {"a fuoco", "si"},
        {"massimizzata", "si"},
        {"commutata", "no"},
        {"schermo intero", "si"},
        {"schermo intero: esterna", "1280x1024"},
        {"schermo intero: posizione", "0,0"},
        {"finestra", "no"},
        {"di nuovo interna", "400x300"},
        {"minimizzata", "si"},
        {"ripristinata", "no"},
    };
    EXPECT_EQ(visto, atteso);
    ASSERT_FALSE(fuoco.empty());
    // Only the first entry is fixed. Later ones depend on how the manager moves the focus while
    // the window is minimised and restored.
    EXPECT_EQ(fuoco.front(), "dentro");
}

TEST(FinestraGtkConGestore, CorniceESuggerimentiAlGestore) {
    // xprop finds the window by this title, so it must differ from the titles of other windows on
    // the screen.
    const std::string titolo = "Lumora prova suggerimenti";
    auto contesto = contesto_semplice("w");
    // The application's icon, 16 x 16 pixels of one colour.
    util::ImmagineRgba icona{16, 16, {}};
    // Appends 256 pixels of four bytes, 1024 in all, in the order R, G, B, A. As one ARGB number a
    // pixel is 0xff123456, or 4279383126, the figure looked for in the icon property below.
    for (int i = 0; i < 16 * 16; ++i)
        icona.pixel.insert(icona.pixel.end(), {0x12, 0x34, 0x56, 0xff});
    contesto.icona_predefinita = icona;
    Scenario scenario(std::move(contesto));
    auto impostazioni = finestra("w", ContenutoFinestra::locale("index.html"));
    impostazioni.titolo = titolo;
    impostazioni.dimensione_interna = shell::DimensioneLogica{300, 200};
    impostazioni.decorazioni = true;
    impostazioni.sempre_in_primo_piano = true;
    impostazioni.nella_barra = false;
    // Fixes the size for the user; the resize at the end of the test shows that the program can
    // still change it.
    impostazioni.ridimensionabile = false;
    scenario.preparazione(costruisci(impostazioni));

    std::map<std::string, std::string> visto;
    const int codice = scenario.esegui_dopo_il_caricamento([&](const shell::AppHandle& app) {
        auto f = app.finestra("w");
        visto["interna"] = testo(f->dimensione_interna());
        // The manager's frame makes the outer size larger.
        attendi_che([&] { return testo(f->dimensione_esterna()) != "300x200"; }, 10s);
        // Read once and kept, so the two comparisons and the fallback text refer to the same
        // measurement.
        const auto esterna = f->dimensione_esterna();
        // Height must grow, because of the title bar, while width may stay the same: a frame can
        // have no side borders. If the check fails, the measured size is stored instead of "no",
        // so the failure shows it.
        visto["cornice"] =
            esterna && esterna.valore().larghezza >= 300 && esterna.valore().altezza > 200
                ? "si"
                : testo(esterna);
        visto["stato"] = proprieta_x(titolo, {"_NET_WM_STATE"});
        // The 32c format prints the property as plain decimal numbers, and -notype leaves out the
        // type after the name, which gives the exact "_NET_WM_ICON = 16, 16, ..." text searched
        // for below.
        visto["icona"] = proprieta_x(titolo, {"-notype", "32c", "_NET_WM_ICON"});
        EXPECT_TRUE(f->richiedi_attenzione(shell::TipoAttenzione::Critica));
        // The hint is set by the backend and read by a separate program, so it may take a few
        // polls to appear.
        attendi_che(
            [&] {
                return proprieta_x(titolo, {"WM_HINTS"}).find("urgency hint") != std::string::npos;
            },
            10s);
        visto["attenzione"] = proprieta_x(titolo, {"WM_HINTS"});
        // No attention type means withdrawing the request; the hint must then vanish from the same
        // property.
        EXPECT_TRUE(f->richiedi_attenzione(std::nullopt));
        attendi_che(
            [&] {
                return proprieta_x(titolo, {"WM_HINTS"}).find("urgency hint") == std::string::npos;
            },
            10s);
        visto["senza attenzione"] = proprieta_x(titolo, {"WM_HINTS"});
        EXPECT_TRUE(f->imposta_decorazioni(false));
        // With the frame gone, outer and inner size coincide, so the outer size comes down to
        // 300x200. The wait is needed because the manager removes the frame in its own time.
        visto["senza cornice"] = [&] {
            attendi_che([&] { return testo(f->dimensione_esterna()) == "300x200"; }, 10s);
            return testo(f->dimensione_esterna());
        }();
        // Both sides shrink, which a window whose fixed size was also imposed on the program would
        // not follow.
        EXPECT_TRUE(f->imposta_dimensione({260, 180}));
        attendi_che([&] { return testo(f->dimensione_interna()) == "260x180"; }, 10s);
        visto["fissa ridimensionata"] = testo(f->dimensione_interna());
    });
    ASSERT_EQ(codice, 0);

    EXPECT_EQ(visto["interna"], "300x200");
    EXPECT_EQ(visto["cornice"], "si");
    EXPECT_NE(visto["stato"].find("_NET_WM_STATE_ABOVE"), std::string::npos) << visto["stato"];
    EXPECT_NE(visto["stato"].find("_NET_WM_STATE_SKIP_TASKBAR"), std::string::npos)
        << visto["stato"];
    // Width, height, then the first pixel as ARGB.
    EXPECT_NE(visto["icona"].find("_NET_WM_ICON = 16, 16, 4279383126"), std::string::npos)
        << visto["icona"];
    EXPECT_NE(visto["attenzione"].find("urgency hint"), std::string::npos) << visto["attenzione"];
    EXPECT_EQ(visto["senza attenzione"].find("urgency hint"), std::string::npos)
        << visto["senza attenzione"];
    EXPECT_EQ(visto["senza cornice"], "300x200");
    EXPECT_EQ(visto["fissa ridimensionata"], "260x180");
}

// The screen's monitors as the X server has them (Xvfb: one output, so one monitor,
// whose work area the window manager sets): the list, the monitor at a point, on it
// or off the screen (the nearest), and the primary one, in physical pixels.
TEST(FinestraGtkConGestore, MonitorDelloSchermo) {
    Scenario scenario(contesto_semplice("w"));
    auto impostazioni = finestra("w", ContenutoFinestra::locale("index.html"));
    // The monitor queries have to work for a window that is not on screen and so has no visible
    // place of its own.
    impostazioni.visibile = false;
    scenario.preparazione(costruisci(impostazioni));

    std::map<std::string, std::string> visto;
    // Writes area and work area as "x,y WxH lavoro x,y WxH", so one string comparison covers eight
    // numbers. An empty optional becomes "nessuno", distinct from a query error.
    const auto descrivi = [](const std::optional<shell::Monitor>& m) -> std::string {
        if (!m) return "nessuno";
        const auto r = [](const shell::RettangoloFisico& q) {
            return std::to_string(q.posizione.x) + "," + std::to_string(q.posizione.y) + " " +
                   std::to_string(q.dimensione.larghezza) + "x" +
                   std::to_string(q.dimensione.altezza);
        };
        return r(m->area) + " lavoro " + r(m->area_lavoro);
    };
    const int codice = scenario.esegui_dopo_il_caricamento([&](const shell::AppHandle& app) {
        auto f = app.finestra("w");
        const auto elenco = f->elenco_monitor();
        // Inside the lambda a failed ASSERT leaves only the lambda. The run still ends, and the
        // entries not yet stored make the map comparison fail as well.
        ASSERT_TRUE(elenco.ok()) << elenco.testo_errore();
        visto["elenco"] = std::to_string(elenco.valore().size());
        // front() on an empty list is undefined; the missing key then shows up in the comparison.
        if (!elenco.valore().empty()) visto["primo"] = descrivi(elenco.valore().front());
        // A fractional point in the last pixel row, 1023: it still lies within the 1024 rows,
        // though rounding it up would give 1024, just outside.
        const auto sopra = f->monitor_al_punto(640.5, 1023.9);
        visto["al punto"] = sopra ? descrivi(sopra.valore()) : sopra.testo_errore();
        // Off to the left and far below. 1e12 is also beyond a 32-bit integer, whose largest value
        // is 2147483647, so the lookup has to cope with such a coordinate and still name the
        // nearest monitor.
        const auto fuori = f->monitor_al_punto(-5000, 1e12);
        visto["fuori dallo schermo"] = fuori ? descrivi(fuori.valore()) : fuori.testo_errore();
        const auto primario = f->monitor_primario();
        visto["primario"] = primario ? descrivi(primario.valore()) : primario.testo_errore();
    });
    ASSERT_EQ(codice, 0);
    // The work area equals the full area because no panel reserves space on this screen.
    const std::string schermo = "0,0 1280x1024 lavoro 0,0 1280x1024";
    const std::map<std::string, std::string> atteso = {
        {"elenco", "1"},       {"primo", schermo},
        {"al punto", schermo}, {"fuori dallo schermo", schermo},
        {"primario", schermo},
    };
    EXPECT_EQ(visto, atteso);
}

// Built full screen and hidden: the page loads and calls in a window nobody sees;
// shown, the window covers the screen.
TEST(FinestraGtkConGestore, CostruitaNascostaASchermoIntero) {
    Scenario scenario(contesto_semplice("w"));
    auto impostazioni = finestra("w", ContenutoFinestra::locale("index.html"));
    impostazioni.visibile = false;
    impostazioni.schermo_intero = true;
    impostazioni.trasparente = true;
    scenario.preparazione(costruisci(impostazioni));

    std::map<std::string, std::string> visto;
    const int codice = scenario.esegui_dopo_il_caricamento([&](const shell::AppHandle& app) {
        auto f = app.finestra("w");
        // Read before mostra: being built in full screen must not make the window visible by
        // itself.
        visto["visibile"] = testo(f->visibile());
        EXPECT_TRUE(f->mostra());
        // The state and the size are waited for one after the other, as the manager deals with the
        // window only once it is shown.
        attendi_che([&] { return testo(f->schermo_intero()) == "si"; }, 10s);
        visto["schermo intero"] = testo(f->schermo_intero());
        attendi_che([&] { return testo(f->dimensione_esterna()) == "1280x1024"; }, 10s);
        visto["esterna"] = testo(f->dimensione_esterna());
    });
    ASSERT_EQ(codice, 0);
    EXPECT_EQ(visto["visibile"], "no");
    EXPECT_EQ(visto["schermo intero"], "si");
    EXPECT_EQ(visto["esterna"], "1280x1024");
}

// A page's HTML full screen (a video's requestFullscreen and exitFullscreen) fills the
// webview and leaves the window alone: a window in full screen (kiosk mode) stays in it
// when the video leaves full screen, and a windowed one (the film window) is not taken
// into full screen with the video.
TEST(FinestraGtkConGestore, LoSchermoInteroDellaPaginaNonCambiaLaFinestra) {
    // The page needs a listener of its own, so the simple context does not do. It numbers its
    // reports pagina1, pagina2 and so on, one for each fullscreenchange event, and the value says
    // whether an element is in full screen.
    shell::TabellaCapacita t;
    t["riporta"].push_back(concessione_locale("w"));
    Scenario scenario(Banco::contesto(
        t, {{"/index.html", pagina("var n = 0;"
                                   "document.addEventListener('fullscreenchange', function () {"
                                   "  n++; riporta('pagina' + n, !!document.fullscreenElement); });"
                                   "riporta('caricata', true);",
                                   "<div id=\"v\" style=\"background:#123456\">video</div>")}}));
    auto impostazioni = finestra("w", ContenutoFinestra::locale("index.html"));
    impostazioni.dimensione_interna = shell::DimensioneLogica{400, 300};
    scenario.preparazione(costruisci(impostazioni));

    std::map<std::string, std::string> visto;
    const int codice = scenario.esegui_dopo_il_caricamento(
        [&](const shell::AppHandle& app) {
            auto f = app.finestra("w");
            // Each change of the page's full screen, and the window some time after it.
            int cambi = 0;
            // Runs the script in the page, waits for the report with the next number and stores
            // what the page and the window say. The counter must keep pace with the page's n: the
            // six calls expect pagina1 to pagina6, so a lost or extra event puts the later names
            // out of step and shows up in the map.
            const auto pagina_cambia = [&](const char* script, const std::string& chiave) {
                ++cambi;
                const std::string nome = "pagina" + std::to_string(cambi);
                (void)app.esegui_su_ui([f, script] { (void)f->eval(script); });
                attendi_che([&] { return scenario.ha_rapporto(nome); }, 10s);
                const auto r = scenario.rapporto(nome);
                // No report within 10 s gives "nessun evento", so a page that never changed is
                // told apart from one that reported false.
                visto[chiave + ": pagina"] = r ? (r->get<bool>() ? "si" : "no") : "nessun evento";
                // A fixed pause, since the check is that the window does not change: polling for
                // the unchanged state would succeed at once and miss a change that comes a little
                // later.
                std::this_thread::sleep_for(500ms);
                visto[chiave + ": finestra"] = testo(f->schermo_intero());
            };
            const char* entra = "document.getElementById('v').requestFullscreen()";
            const char* esce = "document.exitFullscreen()";

            // Kiosk mode: the window is in full screen before the video.
            EXPECT_TRUE(f->imposta_schermo_intero(true));
            // Full screen must be in force before the video enters it, otherwise the first case
            // would test a windowed page.
            visto["chiosco"] = aspetta([&] { return f->schermo_intero(); }, "si");
            pagina_cambia(entra, "chiosco, video dentro");
            pagina_cambia(esce, "chiosco, video fuori");

            // A window that is not in full screen stays so.
            EXPECT_TRUE(f->imposta_schermo_intero(false));
            // Waits until the window has really left full screen, so the next readings of "no" are
            // not taken during the change.
            visto["finestra"] = aspetta([&] { return f->schermo_intero(); }, "no");
            pagina_cambia(entra, "finestra, video dentro");
            // The state alone would not reveal a window resized to fit the video, so its size is
            // checked too: still 400x300.
            visto["finestra, video dentro: interna"] = testo(f->dimensione_interna());
            pagina_cambia(esce, "finestra, video fuori");

            // Kiosk mode switched on while a video is in full screen: the video leaving full
            // screen does not end it.
            pagina_cambia(entra, "poi chiosco, video dentro");
            // The video is still in full screen here. This changes the window alone, so the page's
            // next event must be its own exit, numbered pagina6.
            EXPECT_TRUE(f->imposta_schermo_intero(true));
            visto["poi chiosco"] = aspetta([&] { return f->schermo_intero(); }, "si");
            // The window must stay in full screen even though it entered after the video did:
            // going back to the state it had when the video started would give "no".
            pagina_cambia(esce, "poi chiosco, video fuori");
        },
        90s);
    ASSERT_EQ(codice, 0);
    const std::map<std::string, std::string> atteso = {
        {"chiosco", "si"},
        {"chiosco, video dentro: pagina", "si"},
        {"chiosco, video dentro: finestra", "si"},
        {"chiosco, video fuori: pagina", "no"},
        {"chiosco, video fuori: finestra", "si"},
        {"finestra", "no"},
        {"finestra, video dentro: pagina", "si"},
        {"finestra, video dentro: finestra", "no"},
        {"finestra, video dentro: interna", "400x300"},
        {"finestra, video fuori: pagina", "no"},
        {"finestra, video fuori: finestra", "no"},
        {"poi chiosco, video dentro: pagina", "si"},
        {"poi chiosco, video dentro: finestra", "no"},
        {"poi chiosco", "si"},
        {"poi chiosco, video fuori: pagina", "no"},
        {"poi chiosco, video fuori: finestra", "si"},
    };
    // One comparison for the whole sequence: a failure prints every stage, which shows where the
    // states first went apart.
    EXPECT_EQ(visto, atteso);
}

}  // namespace
}  // namespace lumora::test
