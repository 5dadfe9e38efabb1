#include "util/fatale.hpp"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <string>
#include <thread>

#include "sistema/processo_nativo.hpp"

namespace lumora::util {
namespace {

// Installed hooks form a list that is never freed: a fatal error on another thread may
// be calling the previous hook at the very moment it is replaced. Replacement happens
// once or twice per run, so the old entries cost nothing worth reclaiming.
struct Nodo {
    GancioFatale gancio;
    Nodo* precedente;
};

std::atomic<Nodo*> g_gancio{nullptr};
std::mutex g_installazione;
bool g_gestori_installati = false;  // under g_installazione

// Set by the first fatal error of the process.
std::atomic_flag g_in_corso;  // starts clear
// Set on the thread that is handling a fatal error.
thread_local bool t_in_corso = false;

struct Segnale {
    int numero;
    const char* messaggio;
};

constexpr Segnale SEGNALI[] = {
    {SIGSEGV, "segnale fatale SIGSEGV"},
#ifdef SIGBUS
    {SIGBUS, "segnale fatale SIGBUS"},
#endif
    {SIGFPE, "segnale fatale SIGFPE"},   {SIGILL, "segnale fatale SIGILL"},
    {SIGABRT, "segnale fatale SIGABRT"},
};

// Seconds the hook may take inside a signal handler. A fault inside the allocator can
// leave its lock held by this very thread, and a hook that allocates would then wait
// forever; the alarm's default action ends the process instead of leaving it hung.
constexpr unsigned LIMITE_GANCIO_SEGNALE = 10;

[[noreturn]] void attendi_per_sempre() {
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}

// Decides whether this fatal error is reported. False when this thread is already
// handling one (the caller then ends the process at once). When another thread is
// handling one, this never returns: that thread ends the process once its report is
// written, and ending it from here could cut the report short.
bool entra() {
    if (t_in_corso) return false;
    t_in_corso = true;
    if (g_in_corso.test_and_set()) attendi_per_sempre();
    return true;
}

void rapporto_predefinito(const LuogoErrore& luogo, std::optional<std::string_view> messaggio) {
    std::string testo = "errore fatale in ";
    testo.append(luogo.file);
    testo += ':' + std::to_string(luogo.riga) + ':' + std::to_string(luogo.colonna);
    if (messaggio) {
        testo += ":\n";
        testo.append(*messaggio);
    }
    testo += '\n';
    std::fwrite(testo.data(), 1, testo.size(), stderr);
    std::fflush(stderr);
}

void segnala(const LuogoErrore& luogo, std::optional<std::string_view> messaggio) {
    Nodo* nodo = g_gancio.load(std::memory_order_acquire);
    try {
        if (nodo != nullptr) {
            nodo->gancio(luogo, messaggio);
        } else {
            rapporto_predefinito(luogo, messaggio);
        }
    } catch (...) {
        // The process ends either way.
    }
}

// std::abort, with SIGABRT back to its default action so that the abort itself is
// not taken for a second fatal error.
[[noreturn]] void termina() {
    std::signal(SIGABRT, SIG_DFL);
    std::abort();
}

[[noreturn]] void su_terminate() noexcept {
    if (entra()) {
        std::optional<std::string> testo;
        if (const std::exception_ptr eccezione = std::current_exception()) {
            try {
                std::rethrow_exception(eccezione);
            } catch (const std::exception& e) {
                testo = e.what();
            } catch (...) {
                // Not a std::exception: no text.
            }
        }
        segnala(LUOGO_SCONOSCIUTO, testo);
    }
    termina();
}

// Ends the process by `numero` with its default action, so that the exit status still
// names the fault.
[[noreturn]] void rilancia(int numero) {
    std::signal(numero, SIG_DFL);
    sistema::sblocca_segnale(numero);
    std::raise(numero);
    std::_Exit(128 + numero);
}

void su_segnale(int numero) {
    if (entra()) {
        const char* messaggio = "segnale fatale";
        for (const Segnale& s : SEGNALI) {
            if (s.numero == numero) messaggio = s.messaggio;
        }
        sistema::allarme_tra(LIMITE_GANCIO_SEGNALE);
        segnala(LUOGO_SCONOSCIUTO, std::string_view(messaggio));
    }
    rilancia(numero);
}

void installa_gestori() {
    std::set_terminate(su_terminate);
    for (const Segnale& s : SEGNALI) sistema::installa_gestore_segnale(s.numero, su_segnale);
}

}  // namespace

void prepara_pila_segnali() {
    sistema::prepara_pila_segnali();
}

void installa_gancio_fatale(GancioFatale gancio) {
    prepara_pila_segnali();
    std::lock_guard blocco(g_installazione);
    Nodo* nodo = new Nodo{std::move(gancio), g_gancio.load(std::memory_order_relaxed)};
    g_gancio.store(nodo, std::memory_order_release);
    if (!g_gestori_installati) {
        installa_gestori();
        g_gestori_installati = true;
    }
}

void riprendi_gestori_fatali() {
    std::lock_guard blocco(g_installazione);
    if (!g_gestori_installati) return;
    for (const Segnale& s : SEGNALI) sistema::riprendi_gestore_segnale(s.numero, su_segnale);
}

void errore_fatale(std::string_view messaggio, std::source_location luogo) {
    if (entra()) segnala(LuogoErrore{luogo.file_name(), luogo.line(), luogo.column()}, messaggio);
    termina();
}

}  // namespace lumora::util
