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
/// way to reach the application (window procedures, system callbacks). The cell holds
/// it weakly: the application ends with its owner, not with the process's statics.
class CellaApp {
public:
    /// Stores `app` when the cell is empty; a later value is dropped.
    void imposta(const shell::AppHandle& app) {
        std::lock_guard lock(mutex_);
        if (!impostata_) app_ = app.debole();
        impostata_ = true;
    }
    /// The application while it lives; none before imposta or once it has gone.
    std::optional<shell::AppHandle> leggi() const {
        std::lock_guard lock(mutex_);
        shell::AppHandle app = app_.forte();
        if (!app.valido()) return std::nullopt;
        return app;
    }

private:
    mutable std::mutex mutex_;
    bool impostata_ = false;
    shell::AppDebole app_;
};
inline CellaApp APP_GLOBALE;

}  // namespace lumora
