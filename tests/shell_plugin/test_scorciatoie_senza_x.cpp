// Global shortcuts without an X11 display: the plugin starts, every registration
// fails with an error.
#include <gtest/gtest.h>

#include "shell/contesto.hpp"
#include "shell/gtk/plugin/scorciatoie.hpp"
#include "shell/memoria/backend_memoria.hpp"
#include "supporto/app_plugin.hpp"

using namespace lumora::shell;

namespace {

TEST(ScorciatoieSenzaX, IlPluginSiAvviaMaRegistrareFallisce) {
    unsetenv("DISPLAY");
    int chiamate = 0;
    auto fatta = lumora::test::app_con_plugin(
        gtk::plugin_scorciatoie(
            [&](const AppHandle&, const Scorciatoia&, StatoTasto) { ++chiamate; }),
        lumora::test::contesto_prova());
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
