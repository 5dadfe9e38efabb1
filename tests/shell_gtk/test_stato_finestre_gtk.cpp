// The window-state plugin on real GTK windows under Xvfb (one monitor of 1280 x 1024): a
// stored size or place that no monitor holds is fitted to the work area before the
// window takes it, so that the page loads at a size it can draw.

#include "shell/stato_finestre.hpp"

#include "shell_gtk/banco.hpp"
#include "util/file.hpp"

namespace lumora::test {
namespace {

// Each row writes a state file for window "w", then runs a whole application with the window-state
// plugin and a page that reports its inner size. When the report comes, the handler measures the
// real window, and after the run both measures are compared with the expected size and place. The
// file has to be written before the scenario starts, because the window takes its stored state as
// it is built.
static auto* const ambiente = registra_ambiente_grafico({});

using shell::ContenutoFinestra;

// The folder carries the application's identifier under the data folder of the test's own home, so
// the state of a real user is not touched.
std::filesystem::path file_stato() {
    return AmbienteGrafico::attuale()->casa().dati() / "example.lumora.prova" /
           ".window-state.json";
}

TEST(StatoFinestreGtk, UnoStatoPiuGrandeDelloSchermoVieneAdattatoAllAreaDiLavoro) {
    struct Caso {
        const char* nome;
        const char* stato;
        shell::DimensioneFisica dimensione;
        shell::PosizioneFisica posizione;
    };
    // The size is cut to 1280 x 1024 first, then the place is moved until the window fits. In the
    // second row 5000 becomes 1024 and leaves only y = 0, while x = 300 stays because 300 + 700 is
    // within 1280. In the third, x becomes 1280 - 800 = 480 and y becomes 1024 - 600 = 424.
    const Caso casi[] = {
        {"100000 x 100000",
         R"({"w":{"larghezza":100000,"altezza":100000,"x":0,"y":0,"massimizzata":false,)"
         R"("visibile":true}})",
         {1280, 1024},
         {0, 0}},
        {"taller than the screen, lower down",
         R"({"w":{"larghezza":700,"altezza":5000,"x":300,"y":200,"massimizzata":false,)"
         R"("visibile":true}})",
         {700, 1024},
         {300, 0}},
        {"on a monitor that is gone",
         R"({"w":{"larghezza":800,"altezza":600,"x":5000,"y":3000,"massimizzata":false,)"
         R"("visibile":true}})",
         {800, 600},
         {480, 424}},
        {"on screen: as stored",
         R"({"w":{"larghezza":640,"altezza":480,"x":100,"y":90,"massimizzata":false,)"
         R"("visibile":true}})",
         {640, 480},
         {100, 90}},
    };
    for (const auto& caso : casi) {
        SCOPED_TRACE(caso.nome);
        ASSERT_TRUE(util::crea_cartelle(file_stato().parent_path()));
        ASSERT_TRUE(util::scrivi_file_atomico(file_stato(), caso.stato));

        shell::TabellaCapacita t;
        // The page may call "riporta" only if the command is granted to its window label.
        t["riporta"].push_back(concessione_locale("w"));
        Scenario scenario(Banco::contesto(
            t, {{"/index.html",
                 pagina("riporta('caricata', [window.innerWidth, window.innerHeight]);")}}));
        shell::ImpostazioniStatoFinestre impostazioni;
        impostazioni.attesa_scrittura = std::chrono::milliseconds(0);
        scenario.plugin(std::make_unique<shell::PluginStatoFinestre>(impostazioni));
        scenario.preparazione(costruisci(finestra("w", ContenutoFinestra::locale("index.html"))));

        std::optional<shell::DimensioneFisica> dimensione;
        std::optional<shell::PosizioneFisica> posizione;
        scenario.su_rapporto(
            [&](const shell::AppHandle& app, const std::string& nome, const util::Json&) {
                if (nome != "caricata") return;
                const auto f = app.finestra("w");
                // Measured inside the report, while the application is still running and the
                // window exists.
                if (auto d = f->dimensione_interna()) dimensione = d.valore();
                if (auto p = f->posizione_esterna()) posizione = p.valore();
            });
        EXPECT_EQ(scenario.esegui([&] { return scenario.ha_rapporto("caricata"); }), 0);
        // Stops here if either measure failed, since both are dereferenced below.
        ASSERT_TRUE(dimensione && posizione);
        EXPECT_EQ(*dimensione, caso.dimensione)
            << dimensione->larghezza << "x" << dimensione->altezza;
        EXPECT_EQ(*posizione, caso.posizione) << posizione->x << "," << posizione->y;
        // The page was laid out at that size.
        const auto vista = scenario.rapporto("caricata");
        ASSERT_TRUE(vista);
        // innerWidth counts CSS pixels, so it equals the physical width only at a scale factor of
        // 1.
        EXPECT_EQ((*vista)[0], caso.dimensione.larghezza);
        EXPECT_EQ((*vista)[1], caso.dimensione.altezza);
    }
    // Later tests in the same process would otherwise find a stored state for "w".
    std::filesystem::remove(file_stato());
}

}  // namespace
}  // namespace lumora::test
