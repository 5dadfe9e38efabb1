#pragma once
// Threads, fatal-signal plumbing and the local time through the system's own calls.
// Linux in linux/processo_nativo.cpp, Windows in win32/processo_nativo.cpp. Like
// file_nativi.hpp this part depends on nothing else of the project, so that the
// portable helpers (src/util) build on it.

#include <cstddef>
#include <ctime>
#include <functional>
#include <optional>

#include "util/esito.hpp"

namespace lumora::sistema {

/// Runs `lavoro` on a new thread whose stack holds `pila` bytes, and waits for it to
/// end. An error, with `lavoro` not run, when the thread cannot be made.
util::Esito esegui_con_pila(std::size_t pila, const std::function<void()>& lavoro);

/// A fatal-signal handler.
using GestoreSegnale = void (*)(int numero);

/// Routes the signal `numero` to `gestore`. On POSIX the handler runs on the thread's
/// own signal stack where it has one (`prepara_pila_segnali`).
void installa_gestore_segnale(int numero, GestoreSegnale gestore) noexcept;

/// Puts `gestore` back in front of the handler a library has installed over it for
/// `numero` since `installa_gestore_segnale` (the script engine sets up its own fault
/// handler once per process, without a signal stack, and uses faults for its own
/// purposes). The library's handler keeps the first say: the new front handler runs on
/// the thread's signal stack, hands it each fault first and returns when it has dealt
/// with it; a fault it gives up on (by calling the handler it found, or by putting the
/// default action back) reaches `gestore`. Nothing when `gestore` is still in front or no
/// library handler is there; nothing where signals are not handled so (Windows).
void riprendi_gestore_segnale(int numero, GestoreSegnale gestore) noexcept;

/// Gives the calling thread a stack of its own for signal handlers, with a guard page
/// below it. Once per thread: later calls do nothing. A thread that already has an
/// alternate stack at least as large keeps it; a smaller one (a sanitizer's) is put
/// back, and ours released, when the thread ends. Nothing where a stack overflow is not
/// a signal (Windows).
void prepara_pila_segnali() noexcept;

/// Lets the signal `numero` reach the calling thread again, for a handler that raises
/// it once more; nothing where signals are not masked per thread (Windows).
void sblocca_segnale(int numero) noexcept;

/// Ends the process by its alarm signal after `secondi`, unless the process ends first;
/// nothing where there is no such alarm (Windows). Async-signal-safe.
void allarme_tra(unsigned secondi) noexcept;

/// The broken-down local time of `istante`; none when the system cannot convert it.
std::optional<std::tm> tempo_locale(std::time_t istante) noexcept;

}  // namespace lumora::sistema
