// Global shortcuts without an X11 display: the plugin starts, every registration
// fails with an error.
#include <gtest/gtest.h>

#include "shell/contesto.hpp"
#include "shell/gtk/plugin/scorciatoie.hpp"
#include "shell/memoria/backend_memoria.hpp"

using namespace lumora::shell;

namespace {

TEST(ScorciatoieSenzaX, IlPluginSiAvviaMaRegistrareFallisce) {
    unsetenv("DISPLAY");
    int chiamate = 0;
    Builder builder(std::make_unique<memoria::BackendMemoria>());
    builder.cartella_dati(std::nullopt);
    builder.plugin(gtk::plugin_scorciatoie(
        [&](const AppHandle&, const Scorciatoia&, StatoTasto) { ++chiamate; }));
    ContestoApp contesto;
    contesto.configurazione.identificatore = "example.lumora.prova";
    auto fatta = builder.costruisci(std::move(contesto));
    ASSERT_TRUE(fatta.ok()) << fatta.testo_errore();
    auto* scorciatoie = fatta.valore().handle().stato<ScorciatoieGlobali>();
    ASSERT_NE(scorciatoie, nullptr);
    for (const std::string testo : {"ctrl+alt+KeyM", "ctrl+alt+KeyV", "F5"}) {
        const Esito esito = scorciatoie->registra(*Scorciatoia::analizza(testo));
        EXPECT_FALSE(esito.ok()) << testo;
        EXPECT_NE(esito.testo().find("X11"), std::string::npos) << esito.testo();
    }
    EXPECT_TRUE(scorciatoie->registrate().empty());
    EXPECT_TRUE(scorciatoie->annulla_tutte().ok());
    EXPECT_EQ(chiamate, 0);
}

}  // namespace
