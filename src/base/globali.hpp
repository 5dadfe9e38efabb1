#pragma once
// Process-wide values shared across the client.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "shell/app.hpp"

namespace lumora {

/// Unread count last reported by the site, 0 to 99. Written only by "set_unread"
/// with an atomic exchange; read with plain atomic loads.
inline std::atomic<std::uint32_t> NON_LETTE{0};

/// A newer version waits in the Store (set by the Store update check).
inline std::atomic<bool> AGGIORNAMENTO_STORE{false};

/// Kiosk mode was switched on in this run.
inline std::atomic<bool> KIOSK{false};

/// The exit warning about the open film window was given.
inline std::atomic<bool> AVVISO_FILM_PIP{false};

/// The last page path that "set_activity" received in this run.
struct UltimaPagina {
    std::mutex mutex;
    std::string percorso;
};
inline UltimaPagina ULTIMA_PAGINA;

/// The application handle, set once by the setup step, for code that has no other
/// way to reach the application (window procedures, system callbacks).
class CellaApp {
public:
    /// Stores `app` when the cell is empty; a later value is dropped.
    void imposta(const shell::AppHandle& app) {
        std::lock_guard lock(mutex_);
        if (!app_) app_ = app;
    }
    std::optional<shell::AppHandle> leggi() const {
        std::lock_guard lock(mutex_);
        return app_;
    }

private:
    mutable std::mutex mutex_;
    std::optional<shell::AppHandle> app_;
};
inline CellaApp APP_GLOBALE;

}  // namespace lumora
