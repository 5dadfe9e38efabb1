#pragma once
// The check of debug builds that a method documented for the UI thread runs there.
// A call from another thread ends the program at once, naming the method, so the
// fault shows where it is made rather than as a rare race later. Release builds
// (NDEBUG) check nothing.

#include <cstdio>
#include <cstdlib>

namespace lumora::shell {

/// Ends the program when `su_thread_ui` is false (debug builds only).
inline void verifica_thread_ui([[maybe_unused]] bool su_thread_ui,
                               [[maybe_unused]] const char* metodo) {
#ifndef NDEBUG
    if (su_thread_ui) return;
    std::fprintf(stderr, "%s: called outside the UI thread\n", metodo);
    std::fflush(stderr);
    std::abort();
#endif
}

}  // namespace lumora::shell

/// Checks in debug builds that the enclosing function runs on the UI thread;
/// `su_thread_ui` is evaluated only there.
#ifdef NDEBUG
#define LUMORA_SOLO_THREAD_UI(su_thread_ui) ((void)0)
#else
#define LUMORA_SOLO_THREAD_UI(su_thread_ui) \
    ::lumora::shell::verifica_thread_ui((su_thread_ui), __func__)
#endif
