// The web processes' rasteriser on a machine without a GPU: the decision on the render
// nodes a folder holds, and the user's own choice kept.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "shell/gtk/rasterizzazione.hpp"
#include "supporto/cartelle.hpp"
#include "supporto/processo.hpp"

using namespace lumora::shell::gtk;
using lumora::test::CartellaTemporanea;
using lumora::test::VariabileAmbiente;

// Each row makes a fresh temporary directory, puts the variable named by
// VARIABILE_RASTERIZZAZIONE_CPU in its starting state, calls scegli_rasterizzazione on the "dri"
// path and reads the variable back from the process environment. An unset variable becomes "1"
// when the folder is missing or holds no renderD entry, and stays unset when there is one. A value
// set beforehand is kept as it was.
TEST(Rasterizzazione, DecideSuiNodiDiRenderingEMantieneLaSceltaDellUtente) {
    struct Caso {
        const char* nome;
        std::vector<const char*> voci;  // files made in the folder; none: no folder at all
        bool cartella;
        std::optional<std::string> prima;
        std::optional<std::string> dopo;
    };
    const std::vector<Caso> casi = {
        {"no folder: software GL", {}, false, std::nullopt, "1"},
        {"empty folder", {}, true, std::nullopt, "1"},
        {"a card node only (no render node)", {"card0"}, true, std::nullopt, "1"},
        {"a render node", {"card0", "renderD128"}, true, std::nullopt, std::nullopt},
        {"the user asked for the GPU rasteriser", {}, true, "0", "0"},
        {"the user asked for the CPU one on a GPU", {"renderD129"}, true, "1", "1"},
    };
    for (const Caso& caso : casi) {
        SCOPED_TRACE(caso.nome);
        CartellaTemporanea radice("lumora-dri");
        const auto cartella = radice / "dri";
        if (caso.cartella) {
            std::filesystem::create_directory(cartella);
            for (const char* voce : caso.voci) std::ofstream(cartella / voce) << "";
        }
        VariabileAmbiente variabile(VARIABILE_RASTERIZZAZIONE_CPU, caso.prima);
        const bool impostata = scegli_rasterizzazione(cartella);
        const char* valore = std::getenv(VARIABILE_RASTERIZZAZIONE_CPU);
        // A null from getenv means unset, which the comparison keeps apart from a variable set to
        // an empty text.
        EXPECT_EQ(valore ? std::optional<std::string>(valore) : std::nullopt, caso.dopo);
        // The result tells whether the call itself set the variable: true in the first three rows,
        // false with a render node or a user's value.
        EXPECT_EQ(impostata, !caso.prima && caso.dopo.has_value());
    }
}
