#pragma once
// What the client's end-to-end tests share: the fixture site's files and the tray
// icon's tooltip as the session bus shows it.

#include <sys/types.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "supporto/cartelle.hpp"
#include "supporto/processo.hpp"

namespace lumora::test {

/// A file of the fixture site (CLIENTE_SITO), empty when it cannot be read.
inline std::string leggi_sito(const std::string& nome) {
    std::ifstream file(std::string(CLIENTE_SITO) + "/" + nome, std::ios::binary);
    std::ostringstream testo;
    testo << file.rdbuf();
    return testo.str();
}

/// The tooltip title of the client's tray icon, read over the session bus.
inline std::optional<std::string> tooltip_tray(pid_t pid, const CartellaTemporanea& cartella) {
    const auto uscita = cartella / "tooltip.txt";
    const auto codice =
        esegui_comando({"gdbus", "call", "--session", "--dest",
                        "org.kde.StatusNotifierItem-" + std::to_string(pid) + "-1", "--object-path",
                        "/StatusNotifierItem", "--method", "org.freedesktop.DBus.Properties.Get",
                        "org.kde.StatusNotifierItem", "ToolTip"},
                       std::chrono::milliseconds(5000), uscita);
    if (!codice || *codice != 0) return std::nullopt;
    return leggi_testo(uscita);
}

/// Waits up to a minute for the tray icon's tooltip to hold `atteso`; `ultimo` keeps
/// the last tooltip read, for the failure's message.
inline bool attendi_tooltip(pid_t pid, const CartellaTemporanea& cartella,
                            const std::string& atteso, std::string& ultimo) {
    return attendi_che(
        [&] {
            ultimo = tooltip_tray(pid, cartella).value_or("");
            return ultimo.find(atteso) != std::string::npos;
        },
        std::chrono::seconds(60), std::chrono::milliseconds(250));
}

}  // namespace lumora::test
