// The tray icon built through the GTK backend: on the test's own session bus, its
// clicks reach the application's handler on the UI thread.

#include <unistd.h>

#include "shell_gtk/banco.hpp"
#include "supporto/cartelle.hpp"
#include "supporto/processo.hpp"

namespace lumora::test {
namespace {

// The setup step builds a tray icon with a handler, then starts a thread that calls the icon's
// Activate method over D-Bus through gdbus. The UI loop run by the scenario takes the call and
// passes it to the handler, which writes the event down as text. The run ends when an event is
// there or when 30 seconds are over.
static auto* const ambiente = registra_ambiente_grafico({});

TEST(TrayGtk, IClicDellaBarraArrivanoSulThreadDellInterfaccia) {
    // The bus name holds the process id and a counter, here 1 for the first icon of this process.
    const std::string nome_bus = "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-1";
    CartellaTemporanea cartella("lumora-tray");

    Scenario scenario(Banco::contesto({}));
    std::vector<std::string> eventi;
    // Declared outside the setup step so that it can be joined once the run is over.
    std::thread chiamante;
    scenario.preparazione([&](const shell::AppHandle& app) -> shell::Esito {
        shell::ImpostazioniTray impostazioni;
        impostazioni.id = "kx-tray";
        impostazioni.tooltip = "Lumora";
        impostazioni.icona = util::ImmagineRgba{1, 1, {1, 2, 3, 255}};
        impostazioni.su_evento = [&](const shell::AppHandle& a, const shell::EventoTray& e) {
            EXPECT_TRUE(a.valido());
            eventi.push_back(std::to_string(static_cast<int>(e.tipo)) + " " +
                             std::to_string(static_cast<int>(e.pulsante)) + " " +
                             std::to_string(e.x) + "," + std::to_string(e.y));
            scenario.controlla();
        };
        auto tray = app.costruisci_tray(impostazioni);
        EXPECT_TRUE(tray) << tray.testo_errore();
        if (!tray) {
            // A distinct exit code ends the run at once, instead of waiting out the 30 seconds for
            // a click that cannot come.
            app.esci(98);
            return {};
        }
        EXPECT_EQ(app.tray("kx-tray"), tray.valore());
        // A host's left click, as a tray host sends it.
        chiamante = std::thread([&] {
            // The call is answered by the UI loop, so waiting for gdbus on the UI thread would
            // hold up the very loop that must reply.
            esegui_comando({"gdbus", "call", "--session", "--dest", nome_bus, "--object-path",
                            "/StatusNotifierItem", "--method",
                            "org.kde.StatusNotifierItem.Activate", "40", "17"},
                           20s, cartella / "gdbus.log");
        });
        return {};
    });
    const int codice = scenario.esegui([&] { return !eventi.empty(); }, 30s);
    // Joined before the log is read, so gdbus has finished writing it.
    if (chiamante.joinable()) chiamante.join();
    ASSERT_EQ(codice, 0) << leggi_testo(cartella / "gdbus.log").value_or("");
    // The coordinates are floating point, and to_string prints six decimals: 40 becomes 40.000000.
    EXPECT_EQ(eventi, (std::vector<std::string>{"0 0 40.000000,17.000000"}));
}

}  // namespace
}  // namespace lumora::test
