#pragma once
// GLib pieces shared by the tests that talk to real D-Bus peers: an error's text and
// a wait that iterates the global default main context. Header-only: the test areas
// that include it link GLib themselves.

#include <glib.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

namespace lumora::prova {

/// The error's message (or "?"), the error freed.
inline std::string testo_errore(GError* errore) {
    std::string testo = errore != nullptr ? errore->message : "?";
    g_clear_error(&errore);
    return testo;
}

/// Iterates the global default main context until `condizione` holds; false after
/// `limite` (a safety net for a test that would otherwise hang, not a speed check).
inline bool attendi_ciclo(const std::function<bool()>& condizione,
                          std::chrono::milliseconds limite = std::chrono::seconds(10)) {
    const auto fine = std::chrono::steady_clock::now() + limite;
    while (!condizione()) {
        if (std::chrono::steady_clock::now() > fine) return false;
        if (!g_main_context_iteration(nullptr, FALSE))
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

}  // namespace lumora::prova
