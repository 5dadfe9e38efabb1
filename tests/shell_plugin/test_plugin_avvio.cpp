// The client's start-up registers its plugins in their order, with their settings,
// on a builder of the in-memory shell (nothing is built: the builder keeps them).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "avvia.hpp"
#include "shell/app.hpp"
#include "shell/gtk/plugin/registrati.hpp"
#include "shell/memoria/backend_memoria.hpp"
#include "shell/stato_finestre.hpp"

using namespace lumora;

namespace {

TEST(PluginAvvio, NovePluginInOrdineConLeLoroImpostazioni) {
    shell::Builder builder(std::make_unique<shell::memoria::BackendMemoria>());
    registra_plugin(builder);
    const auto& plugin = builder.plugin();
    std::vector<std::string> nomi;
    for (const auto& p : plugin) nomi.push_back(p->nome());
    EXPECT_EQ(nomi, (std::vector<std::string>{"single-instance", "deep-link", "notification",
                                              "opener", "window-state", "autostart", "updater",
                                              "process", "global-shortcut"}));
    ASSERT_EQ(plugin.size(), 9u);
    EXPECT_NE(dynamic_cast<shell::PluginStatoFinestre*>(plugin[4].get()), nullptr);
    const auto* avvio = dynamic_cast<shell::gtk::PluginAvvioAutomatico*>(plugin[5].get());
    ASSERT_NE(avvio, nullptr);
    EXPECT_EQ(avvio->impostazioni().argomenti, std::vector<std::string>{"--nascosta"});
    EXPECT_EQ(avvio->impostazioni().nome_applicazione, std::nullopt);
    EXPECT_NE(dynamic_cast<shell::gtk::PluginAggiornatore*>(plugin[6].get()), nullptr);
    EXPECT_NE(dynamic_cast<shell::gtk::PluginProcesso*>(plugin[7].get()), nullptr);
}

}  // namespace
