#pragma once
// Callbacks that C code calls (GLib signals, window procedures) must never let an
// exception cross back into it.

#include <functional>

namespace lumora::shell {

/// Runs `f`, turning an escaped exception into a fatal error.
void protetto(const std::function<void()>& f);

}  // namespace lumora::shell
