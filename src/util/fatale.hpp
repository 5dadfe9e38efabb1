#pragma once
// Fatal errors: a report hook, then the end of the process without unwinding.
//
// `errore_fatale` is the one way the client gives up. Once a hook is installed, an
// uncaught exception (std::terminate) and the fatal signals SIGSEGV, SIGBUS, SIGFPE,
// SIGILL and SIGABRT take the same road. Only the first fatal error of the process is
// reported: one raised on another thread meanwhile waits for the process to end, and
// one raised inside the hook ends the process at once. A fatal signal ends the process
// by that same signal once the hook returns; inside a signal handler the hook gets ten
// seconds (an alarm), so a hook stuck on a lock the fault left held cannot hang it.
//
// A stack overflow raises SIGSEGV on a thread that has no stack left to run the
// handler on; on POSIX the handler therefore runs on a stack of its own, which each
// thread must be given (`prepara_pila_segnali`). Threads that have one: the thread
// that installs the hook (the client installs it on the UI thread, the main thread)
// and every thread the task runtime (shell/lavori.hpp) makes with its default thread
// maker, which runs all the client's background work. Threads of the libraries
// (GLib, GDBus, WebKit) and the shell's own D-Bus threads have none: an overflow there
// ends the process by SIGSEGV without a report. On Windows a stack overflow is not a
// signal, and is not reported.
//
// A library may install its own handlers over the hook's later: the script engine does
// so once per process for SIGSEGV and SIGBUS, which it uses for its own purposes, and
// without a signal stack, so that an overflow would end the process unreported.
// `riprendi_gestori_fatali`, called once the library has done so, puts the hook's
// handlers back in front on the signal stack; each fault goes to the library's handler
// first, and only one it gives up on is reported.

#include <cstdint>
#include <functional>
#include <optional>
#include <source_location>
#include <string_view>

namespace lumora::util {

/// Source place of a fatal error.
struct LuogoErrore {
    std::string_view file;
    std::uint_least32_t riga = 0;
    std::uint_least32_t colonna = 0;
};

/// The place given for a fatal signal or an uncaught exception, whose source place is
/// not known: file "<sconosciuto>", line 0, column 0.
inline constexpr LuogoErrore LUOGO_SCONOSCIUTO{"<sconosciuto>", 0, 0};

/// Reports a fatal error. `messaggio` is the failure's text; none when the failure
/// carries no text (an uncaught exception that is not a std::exception). Runs on the
/// failing thread, possibly inside a signal handler; the process ends when it returns.
using GancioFatale =
    std::function<void(const LuogoErrore& luogo, std::optional<std::string_view> messaggio)>;

/// Replaces the process-wide hook; the previous one is never called again. The first
/// installation also routes std::terminate and the fatal signals to the hook. Until a
/// hook is installed, `errore_fatale` writes its report to standard error.
void installa_gancio_fatale(GancioFatale gancio);

/// Puts the fatal-signal handlers back in front of those a library installed over them
/// since the hook's first installation (see above); the library's handlers keep the
/// first say over each fault. Nothing before a hook is installed.
void riprendi_gestori_fatali();

/// Gives the calling thread a stack of its own for the fatal-signal handler, with a
/// guard page below it, so that a stack overflow on this thread still reaches the hook.
/// Once per thread: later calls do nothing. A thread that already has an alternate
/// stack at least as large keeps it; a smaller one (a sanitizer's) is put back, and
/// ours released, when the thread ends. Does nothing on Windows.
void prepara_pila_segnali();

/// Reports the failure through the hook, then ends the process at once: no unwinding,
/// no destructors of static objects, no atexit handlers. The process ends by SIGABRT
/// (std::abort), so its status shows an abnormal end.
[[noreturn]] void errore_fatale(std::string_view messaggio,
                                std::source_location luogo = std::source_location::current());

}  // namespace lumora::util
