// With no session bus at all the tray icon cannot be built, and says so.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <functional>
#include <string>

#include "shell/gtk/tray/tray_sni.hpp"

namespace lumora::shell::gtk {
namespace {

TEST(TraySniSenzaBus, LaCostruzioneFallisceConUnErrore) {
    // Nothing in the environment leads to a bus: no address, no runtime folder with a
    // "bus" socket, no display to start one for. This file holds only this test, so
    // no other thread of the process reads the environment meanwhile.
    const auto cartella = std::filesystem::temp_directory_path() / "lumora-tray-senza-bus";
    std::filesystem::create_directories(cartella);
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    ::unsetenv("DISPLAY");
    ::setenv("XDG_RUNTIME_DIR", cartella.c_str(), 1);

    ImpostazioniTray impostazioni;
    impostazioni.id = "kx-tray";
    impostazioni.tooltip = "Lumora";
    bool postato = false;
    auto fatta = crea_tray_sni(
        impostazioni, [](const EventoTray&) {}, [](const std::string&) {},
        [&](const std::function<void()>&) {
            postato = true;
            return true;
        },
        OpzioniTraySni{"Lumora"});
    ASSERT_FALSE(fatta.ok());
    EXPECT_NE(fatta.testo_errore().find("session bus"), std::string::npos) << fatta.testo_errore();
    EXPECT_FALSE(postato);
    std::filesystem::remove_all(cartella);
}

}  // namespace
}  // namespace lumora::shell::gtk
