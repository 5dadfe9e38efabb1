#pragma once
// The client's own state of one application. It lives in the application's managed
// state, so two applications in one process (the tests build many) share none of it.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "shell/app.hpp"

namespace lumora {

/// The managed state of type `T` of `app`, made with its default constructor on first
/// use; callers that race to make it share the one registered first.
template <typename T>
T& stato_proprio(const shell::AppHandle& app) {
    if (T* stato = app.stato<T>()) return *stato;
    // False when another caller registered one first: that one is used.
    (void)app.gestisci<T>();
    return *app.stato<T>();
}

/// What the client remembers of the current run.
struct StatoCliente {
    /// Unread count last reported by the site, 0 to 99. Written only by "set_unread"
    /// with an atomic exchange; read with plain atomic loads.
    std::atomic<std::uint32_t> non_lette{0};
    /// A newer version waits in the Store (set by the Store update check).
    std::atomic<bool> aggiornamento_store{false};
    /// Kiosk mode was switched on in this run.
    std::atomic<bool> kiosk{false};
    /// The exit warning about the open film window was given.
    std::atomic<bool> avviso_film_pip{false};
    /// The last page path that "set_activity" received in this run.
    std::mutex mutex_ultima_pagina;
    std::string ultima_pagina;
};

inline StatoCliente& stato_cliente(const shell::AppHandle& app) {
    return stato_proprio<StatoCliente>(app);
}

}  // namespace lumora
