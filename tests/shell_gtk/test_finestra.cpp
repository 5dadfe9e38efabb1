// Windows of the GTK backend without a window manager: building (also racing
// builds), settings and queries in physical pixels, operations from other threads,
// closing, and what the screen shows.

#include <barrier>
#include <cstdlib>
#include <filesystem>
#include <set>

#include "shell_gtk/banco.hpp"
#include "supporto/cartelle.hpp"
#include "supporto/schermata.hpp"

namespace lumora::test {
namespace {

// Runs real windows through Scenario: a page reports back by the riporta command, granted by
// window label, and a test compares what it saw with what it expected once the loop has ended.
// Handlers, worker tasks and test bodies share locals of the test by reference, so state touched
// from several threads sits behind a mutex or an atomic. The restart test uses a Builder directly
// and needs two processes: the variable it sets makes a static initialiser end the restarted child
// before its main. Sizes and positions are polled, since the X server applies them later than the
// call that asks for them.
static auto* const ambiente = registra_ambiente_grafico({});

using shell::ContenutoFinestra;
using shell::DimensioneFisica;
using shell::PosizioneFisica;

// Gathers the grants of the listed labels under the single key riporta, so {"w"} gives a table
// with one command and one grant. A test that adds a second reporting window must add its label
// here too.
shell::TabellaCapacita concessioni_locali(std::initializer_list<const char*> finestre) {
    shell::TabellaCapacita t;
    for (const char* f : finestre) t["riporta"].push_back(concessione_locale(f));
    return t;
}

/// Records the thread each new window is announced on.
class PluginAnnunci final : public shell::Plugin {
public:
    // Keeps a reference, not a copy: the caller's vector must stay alive for as long as windows
    // can still be announced.
    explicit PluginAnnunci(std::vector<std::thread::id>& annunci) : annunci_(annunci) {}
    std::string nome() const override { return "annunci"; }
    void finestra_creata(const shell::AppHandle&, const shell::FinestraPtr&) override {
        // Written without a lock, which holds only because announcements are expected on the UI
        // thread and the list is read after the run.
        annunci_.push_back(std::this_thread::get_id());
    }

private:
    std::vector<std::thread::id>& annunci_;
};

// Two threads build a window with the same label at the same time: one window,
// announced to the plugins on the UI thread (the test's).
TEST(FinestraGtk, DueCostruzioniInGaraDannoUnaFinestra) {
    Scenario scenario(Banco::contesto(concessioni_locali({"gara"}),
                                      {{"/index.html", pagina("riporta('caricata', true);")}}));
    std::vector<std::thread::id> annunci;
    scenario.plugin(std::make_unique<PluginAnnunci>(annunci));
    std::mutex mutex;
    std::vector<std::string> esiti;
    std::size_t finestre = 0;
    // Runs as the setup step and returns before the builders are done. The tasks therefore copy
    // app and the barrier's shared pointer, while the test's own locals, which outlive the run,
    // are taken by reference.
    scenario.preparazione([&](const shell::AppHandle& app) -> shell::Esito {
        // The builders wait on the UI thread, so the setup step must not wait for them.
        auto partenza = std::make_shared<std::barrier<>>(2);
        for (int i = 0; i < 2; ++i) {
            (void)app.esegui([&, app, partenza] {
                // Neither task passes before both have arrived, so the two builds start together.
                // This needs two worker threads: with a single one the first task would wait here
                // for ever.
                partenza->arrive_and_wait();
                auto f = app.costruisci_finestra(
                    finestra("gara", ContenutoFinestra::locale("index.html")));
                // Held across the push and the size check, so exactly one builder, the later one,
                // sees two results and posts the final step.
                std::lock_guard lock(mutex);
                esiti.push_back(f ? "ok" : f.testo_errore());
                if (esiti.size() == 2) {
                    // The window list is counted on the UI thread, after both builds have
                    // returned. No page report goes with this change, so controlla is called to
                    // have the end condition looked at again.
                    app.esegui_su_ui([&, app] {
                        finestre = app.finestre().size();
                        scenario.controlla();
                    });
                }
            });
        }
        return {};
    });
    // Both halves are needed: the builders may finish before the page has loaded, or after it. The
    // lock is taken because workers write esiti.
    ASSERT_EQ(scenario.esegui([&] {
        std::lock_guard lock(mutex);
        return esiti.size() == 2 && scenario.ha_rapporto("caricata");
    }),
              0);
    // Either thread may win the race. Sorting puts the message, which starts with "a", before "ok"
    // whichever came first.
    std::sort(esiti.begin(), esiti.end());
    EXPECT_EQ(esiti,
              (std::vector<std::string>{"a window with the label `gara` already exists", "ok"}));
    EXPECT_EQ(finestre, 1u);
    // Comparing whole vectors checks two things at once: there was one announcement, not two, and
    // it came on the thread that runs the loop.
    EXPECT_EQ(annunci, std::vector<std::thread::id>{std::this_thread::get_id()});
}

// The settings a window is built with, as the queries give them back (physical
// pixels, scale 1 on Xvfb), and operations and queries made from another thread.
TEST(FinestraGtk, ImpostazioniEInterrogazioniDaUnAltroThread) {
    Scenario scenario(
        Banco::contesto(concessioni_locali({"w"}),
                        {{"/index.html", pagina("riporta('caricata', document.title);", "", "")}}));
    auto impostazioni = finestra("w", ContenutoFinestra::locale("index.html"));
    impostazioni.titolo = "Finestra di prova";
    impostazioni.dimensione_interna = shell::DimensioneLogica{420, 300};
    // The minimum lies just under the initial 420x300, so the first size is reached unclamped and
    // the later 100x100 request is not.
    impostazioni.dimensione_minima = shell::DimensioneLogica{400, 280};
    impostazioni.posizione = shell::PosizioneLogica{33, 44};
    impostazioni.decorazioni = false;
    scenario.preparazione(costruisci(impostazioni));
    // Guards eventi between the event handler and other threads; the last check reads the set
    // without it because the run is over by then.
    std::mutex mutex_eventi;
    // A set, because the number of move and resize events depends on the X server's timing; what
    // is checked is that both kinds occurred.
    std::set<std::string> eventi;
    scenario.su_evento_finestra(
        [&](const shell::AppHandle&, const shell::FinestraPtr&, shell::EventoFinestra& e) {
            std::lock_guard lock(mutex_eventi);
            if (e.tipo == shell::EventoFinestra::Tipo::Spostata) eventi.insert("spostata");
            if (e.tipo == shell::EventoFinestra::Tipo::Ridimensionata)
                eventi.insert("ridimensionata");
        });

    std::map<std::string, std::string> visto;
    const int codice = scenario.esegui_dopo_il_caricamento([&](const shell::AppHandle& app) {
        auto f = app.finestra("w");
        // Turns a query result into comparable text, or into its error. Sizes, positions and
        // strings have their own branches and the rest goes to std::to_string, so a true
        // visibility becomes "1" and a scale of 1.0 becomes "1.000000". A failed query thus shows
        // up in the final map comparison instead of stopping the body.
        const auto testo = [](const auto& r) {
            if (!r) return "errore: " + r.testo_errore();
            if constexpr (std::is_same_v<std::decay_t<decltype(r.valore())>, DimensioneFisica>) {
                return std::to_string(r.valore().larghezza) + "x" +
                       std::to_string(r.valore().altezza);
            } else if constexpr (std::is_same_v<std::decay_t<decltype(r.valore())>,
                                                PosizioneFisica>) {
                return std::to_string(r.valore().x) + "," + std::to_string(r.valore().y);
            } else if constexpr (std::is_same_v<std::decay_t<decltype(r.valore())>, std::string>) {
                return r.valore();
            } else {
                return std::to_string(r.valore());
            }
        };
        // Polls until the text matches or 10 s have gone, then queries once more. On a timeout the
        // map therefore holds the value really read, which makes the failure message useful.
        const auto attendi = [&](auto query, const std::string& atteso) {
            attendi_che([&] { return testo(query()) == atteso; }, 10s);
            return testo(query());
        };
        visto["titolo"] = testo(f->titolo());
        visto["url"] = testo(f->url());
        visto["scala"] = testo(f->fattore_scala());
        visto["interna"] = attendi([&] { return f->dimensione_interna(); }, "420x300");
        visto["posizione"] = attendi([&] { return f->posizione_esterna(); }, "33,44");
        visto["esterna"] = testo(f->dimensione_esterna());
        visto["visibile"] = testo(f->visibile());
        const auto monitor = f->monitor_corrente();
        // Two conditions: the query succeeded, and it found a monitor. If either fails, the key is
        // never added and the map comparison fails on the missing entry.
        if (monitor && monitor.valore()) {
            const auto& m = *monitor.valore();
            visto["monitor"] = std::to_string(m.area.dimensione.larghezza) + "x" +
                               std::to_string(m.area.dimensione.altezza) + " lavoro " +
                               std::to_string(m.area_lavoro.dimensione.larghezza) + "x" +
                               std::to_string(m.area_lavoro.dimensione.altezza);
        }

        EXPECT_TRUE(f->imposta_dimensione({520, 410}));
        visto["ridimensionata"] = attendi([&] { return f->dimensione_interna(); }, "520x410");
        // Below the minimum size: held at the minimum.
        EXPECT_TRUE(f->imposta_dimensione({100, 100}));
        visto["minima"] = attendi([&] { return f->dimensione_interna(); }, "400x280");
        // The limit has to go first: with 400x280 still in force, the 150x120 request that follows
        // would be held at the minimum again.
        EXPECT_TRUE(f->imposta_dimensione_minima(std::nullopt));
        EXPECT_TRUE(f->imposta_dimensione({150, 120}));
        visto["senza minima"] = attendi([&] { return f->dimensione_interna(); }, "150x120");
        // Chosen above the current 150x120, so setting the limit needs no shrinking; the 640x480
        // request after it is what gets cut to 200x160.
        EXPECT_TRUE(f->imposta_dimensione_massima(shell::DimensioneLogica{200, 160}));
        EXPECT_TRUE(f->imposta_dimensione({640, 480}));
        visto["massima"] = attendi([&] { return f->dimensione_interna(); }, "200x160");
        EXPECT_TRUE(f->imposta_posizione({70, 90}));
        visto["spostata"] = attendi([&] { return f->posizione_esterna(); }, "70,90");
        EXPECT_TRUE(f->imposta_titolo("Nuovo titolo"));
        visto["nuovo titolo"] = testo(f->titolo());
        EXPECT_TRUE(f->nascondi());
        visto["nascosta"] = testo(f->visibile());
        EXPECT_TRUE(f->mostra());
        visto["mostrata"] = testo(f->visibile());
        // A zero width is refused with an error even though the height is valid, and nothing is
        // read back afterwards.
        EXPECT_FALSE(f->imposta_dimensione({0, 10}));
    });
    ASSERT_EQ(codice, 0);

    const std::map<std::string, std::string> atteso = {
        {"titolo", "Finestra di prova"},
        {"url", "lumora-app://localhost/index.html"},
        {"scala", "1.000000"},
        {"interna", "420x300"},
        {"posizione", "33,44"},
        {"esterna", "420x300"},  // no window manager: no frame
        {"visibile", "1"},
        {"monitor", "1280x1024 lavoro 1280x1024"},
        {"ridimensionata", "520x410"},
        {"minima", "400x280"},
        {"senza minima", "150x120"},
        {"massima", "200x160"},
        {"spostata", "70,90"},
        {"nuovo titolo", "Nuovo titolo"},
        {"nascosta", "0"},
        {"mostrata", "1"},
    };
    EXPECT_EQ(visto, atteso);
    EXPECT_EQ(eventi, (std::set<std::string>{"ridimensionata", "spostata"}));
}

// A close request that a handler prevents leaves the window; the next one destroys
// it, the core forgets it, and its operations fail from then on.
TEST(FinestraGtk, RichiestaDiChiusuraEDistruzione) {
    Scenario scenario(Banco::contesto(concessioni_locali({"w"}),
                                      {{"/index.html", pagina("riporta('caricata', true);")}}));
    std::vector<std::string> eventi;
    // Counts close requests so that only the first is prevented; the second goes through and leads
    // to the destruction.
    int richieste = 0;
    scenario.su_evento_finestra(
        [&](const shell::AppHandle&, const shell::FinestraPtr& f, shell::EventoFinestra& e) {
            if (e.tipo == shell::EventoFinestra::Tipo::RichiestaChiusura) {
                eventi.push_back("richiesta " + f->etichetta());
                if (++richieste == 1) e.impedisci_chiusura();
            } else if (e.tipo == shell::EventoFinestra::Tipo::Distrutta) {
                eventi.push_back("distrutta " + f->etichetta());
            }
        });
    scenario.preparazione(costruisci(finestra("w", ContenutoFinestra::locale("index.html"))));
    std::map<std::string, std::string> visto;
    // Holds the window pointer beyond the window's own destruction and beyond the run, so that
    // calls on a stale pointer can be tried in both states.
    shell::FinestraPtr tenuta;
    scenario.su_rapporto(
        [&](const shell::AppHandle& app, const std::string& nome, const util::Json&) {
            if (nome != "caricata") return;
            tenuta = app.finestra("w");
            // chiudi succeeds even when the handler prevents the closing: its result says the
            // request was made, not that the window is gone. The outcome is read from app.finestra
            // right after.
            EXPECT_TRUE(tenuta->chiudi());
            visto["dopo la prima"] = app.finestra("w") ? "c'è" : "non c'è";
            EXPECT_TRUE(tenuta->chiudi());
            visto["dopo la seconda"] = app.finestra("w") ? "c'è" : "non c'è";
            visto["operazione"] = tenuta->mostra().testo();
            visto["interrogazione"] = tenuta->titolo().testo_errore();
        });
    ASSERT_EQ(scenario.esegui([&] { return scenario.ha_rapporto("caricata"); }), 0);
    // The prevented request leaves no "distrutta" entry, so the order shows that destruction
    // followed the second request alone.
    EXPECT_EQ(eventi, (std::vector<std::string>{"richiesta w", "richiesta w", "distrutta w"}));
    EXPECT_EQ(visto["dopo la prima"], "c'è");
    EXPECT_EQ(visto["dopo la seconda"], "non c'è");
    EXPECT_EQ(visto["operazione"], "the window has been destroyed");
    EXPECT_EQ(visto["interrogazione"], "the window has been destroyed");
    // After the run the window's operations fail instead of reaching a dead backend,
    // and a caller on another thread is not left waiting for the loop.
    EXPECT_FALSE(tenuta->mostra());
    // Written by the worker and read after join, which orders the two accesses, so no lock is
    // needed.
    shell::Esito da_lavoratore;
    std::thread([&] { da_lavoratore = tenuta->mostra(); }).join();
    EXPECT_EQ(da_lavoratore.testo(), "the application has ended");
}

// What the screen shows: the page's colour inside the window, where it was placed.
// The screenshot stays in the build folder.
TEST(FinestraGtk, LaSchermataMostraLaPagina) {
    const std::filesystem::path png =
        std::filesystem::path(LUMORA_DIR_BUILD) / "tests" / "shell_gtk" / "schermata_finestra.png";
    std::filesystem::create_directories(png.parent_path());
    // A picture left by an earlier run would satisfy the existence check below without any capture
    // having worked.
    std::filesystem::remove(png);

    // The nested requestAnimationFrame calls put the report off to a second frame, by which time
    // the frame with the page's colours has had its turn to be drawn.
    const std::string indice =
        pagina(R"JS(
requestAnimationFrame(function () { requestAnimationFrame(function () { riporta("dipinta", true); }); });
)JS",
               "<div id=\"riquadro\"></div>",
               "html,body{margin:0;height:100%;background:rgb(32,192,64)}"
               "#riquadro{position:fixed;left:0;top:0;width:60px;height:40px;"
               "background:rgb(200,30,120)}");
    Scenario scenario(Banco::contesto(concessioni_locali({"w"}), {{"/index.html", indice}}));
    auto impostazioni = finestra("w", ContenutoFinestra::locale("index.html"));
    impostazioni.posizione = shell::PosizioneLogica{100, 80};
    impostazioni.dimensione_interna = shell::DimensioneLogica{320, 200};
    impostazioni.decorazioni = false;
    // Different from both page colours, so a window that shows only its background cannot pass for
    // a painted page.
    impostazioni.colore_sfondo = shell::Colore{14, 9, 6, 255};
    scenario.preparazione(costruisci(impostazioni));

    // Set on the capture thread and read by the end condition, hence atomic.
    std::atomic<bool> catturata{false};
    std::thread fotografo;
    scenario.su_rapporto(
        [&](const shell::AppHandle& app, const std::string& nome, const util::Json&) {
            if (nome != "dipinta") return;
            // The capture runs beside the loop, which keeps drawing meanwhile.
            // Captured again until the page shows (the X server may lag behind the page).
            fotografo = std::thread([&, app] {
                attendi_che(
                    [&] {
                        // A failed capture counts as "not yet" and is tried again at the next
                        // poll.
                        if (!cattura_schermo(png)) return false;
                        const auto immagine = leggi_immagine(png);
                        return immagine && immagine->simile(100 + 160, 80 + 100, {32, 192, 64});
                    },
                    15s, 200ms);
                // Set even when the 15 s run out without the colour, so the loop can end and the
                // pixel checks below report what is wrong.
                catturata = true;
                app.esegui_su_ui([&] { scenario.controlla(); });
            });
        });
    const int codice = scenario.esegui([&] { return catturata.load(); });
    // Destroying a joinable std::thread ends the program, so it is joined before the first
    // assertion that could leave the test. If the page never reported, no thread was started and
    // joinable is false.
    if (fotografo.joinable()) fotografo.join();
    ASSERT_EQ(codice, 0);
    ASSERT_TRUE(std::filesystem::exists(png));
    std::cout << "screenshot: " << png << "\n";

    const auto immagine = leggi_immagine(png);
    ASSERT_TRUE(immagine);
    EXPECT_EQ(immagine->larghezza, 1280);
    EXPECT_EQ(immagine->altezza, 1024);
    const ImmagineRgb::Colore verde{32, 192, 64};
    const ImmagineRgb::Colore magenta{200, 30, 120};
    // Placed at 100,80 with 320x200 pixels, the window covers columns 100 to 419 and rows 80 to
    // 279. The samples take the centre (260,180), the last pixel inside (419,279), and columns 420
    // and 99, the first ones outside on either side.
    EXPECT_TRUE(immagine->simile(100 + 160, 80 + 100, verde)) << "centre of the window";
    EXPECT_TRUE(immagine->simile(100 + 319, 80 + 199, verde)) << "bottom-right pixel of the window";
    EXPECT_TRUE(immagine->simile(100 + 10, 80 + 10, magenta)) << "the page's top-left box";
    EXPECT_FALSE(immagine->simile(100 + 320, 80 + 100, verde)) << "just right of the window";
    EXPECT_FALSE(immagine->simile(99, 80 + 100, verde)) << "just left of the window";
}

// A restart starts this same program again with the same arguments, without a
// shell, once the loop has ended. Started that way (the variable below is set only
// in the restarted child) the program writes down the arguments it got and ends
// before any test runs.
constexpr const char* VARIABILE_RIAVVIO = "LUMORA_PROVA_RIAVVIO";

// Evaluated while the program's statics are initialised, before main. A normal run finds no
// variable and gets false; in the restarted child the variable's value is the path to write the
// arguments to.
const bool figlio_del_riavvio = [] {
    const char* segno = std::getenv(VARIABILE_RIAVVIO);
    if (!segno) return false;
    // The arguments as the process got them, NUL-separated.
    std::string testo = leggi_testo("/proc/self/cmdline").value_or("");
    std::replace(testo.begin(), testo.end(), '\0', '\n');
    // Written under another name in the same folder, then renamed: the waiting parent takes the
    // file's existence as the signal, and must not find it half written.
    const std::string temporaneo = std::string(segno) + ".parziale";
    if (scrivi_testo(temporaneo, testo)) std::filesystem::rename(temporaneo, segno);
    // Ends at once, without static destructors or exit handlers, so main and the tests never start
    // in the child and it cannot restart itself in turn.
    std::_Exit(0);
    return true;
}();

TEST(FinestraGtk, RiavviaRilanciaIlProgrammaConGliStessiArgomenti) {
    CartellaTemporanea cartella("lumora-riavvio");
    const auto segno = cartella / "argomenti.txt";
    // Set in this process before the run, so that the restarted program inherits it.
    VariabileAmbiente variabile(VARIABILE_RIAVVIO, segno.string());
    // The first entry stands as the program name. Spaces, quotes and $( ) would be altered by a
    // shell, and the empty last argument would be lost by joining and splitting on spaces.
    const std::vector<std::string> argomenti = {"shell_gtk_test_finestra", "--gtest_list_tests",
                                                "un argomento; con $(spazi) e 'virgolette'", ""};

    shell::Builder builder(shell::crea_backend_gtk(Banco::istanza().opzioni()));
    builder.argomenti(argomenti);
    builder.preparazione([](const shell::AppHandle& app) -> shell::Esito {
        // Asked for during setup, before the loop has run; the run below must still end with 0.
        app.riavvia();
        return {};
    });
    auto costruita = builder.costruisci(Banco::contesto({}));
    ASSERT_TRUE(costruita) << costruita.testo_errore();
    EXPECT_EQ(costruita.valore().esegui(), 0);

    // The child is a process of its own and may write after esegui has returned, so the file is
    // waited for.
    ASSERT_TRUE(attendi_che([&] { return std::filesystem::exists(segno); }, 30s));
    std::string atteso;
    // Each argument in /proc/self/cmdline ends with a NUL, which the child turns into a newline.
    // The empty last argument therefore adds one more newline, and the expected text ends with
    // two.
    for (const auto& a : argomenti) atteso += a + "\n";
    EXPECT_EQ(leggi_testo(segno), atteso);
}

}  // namespace
}  // namespace lumora::test
