#pragma once
// Work the runtime's handlers must not do on their own stack (a wait, a nested message
// loop, a new environment): posted to this thread's message loop, to run after the
// handler has returned.

#include <functional>

namespace lumora::shell::win32::webview2 {

/// Runs `lavoro` on the calling thread from its message loop, after what runs now has
/// returned, in the order posted. False when nothing could be posted (then `lavoro`
/// never runs).
bool dopo_il_gestore(std::function<void()> lavoro);

}  // namespace lumora::shell::win32::webview2
