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

#ifndef _WIN32
#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>
#endif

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

#ifndef _WIN32
// The handler's own stack. What runs on it: the handler, the hook (the crash record:
// a few strings, a folder made, a file written) and the C library calls they make.
// 256 KiB leave room for that many times over, sanitizer builds included; pages never
// touched cost no memory.
constexpr std::size_t DIMENSIONE_PILA_SEGNALI = 256 * 1024;

class PilaSegnali {
public:
    PilaSegnali() {
        stack_t attuale{};
        if (sigaltstack(nullptr, &attuale) != 0) return;
        if ((attuale.ss_flags & SS_DISABLE) == 0 && attuale.ss_size >= DIMENSIONE_PILA_SEGNALI)
            return;
        const long pagina = sysconf(_SC_PAGESIZE);
        guardia_ = pagina > 0 ? static_cast<std::size_t>(pagina) : 4096;
        totale_ = guardia_ + DIMENSIONE_PILA_SEGNALI;
        void* memoria =
            mmap(nullptr, totale_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (memoria == MAP_FAILED) return;
        // Stacks grow down: an overflow of this one meets the guard page instead of
        // whatever lies below.
        if (mprotect(memoria, guardia_, PROT_NONE) != 0) {
            munmap(memoria, totale_);
            return;
        }
        stack_t pila{};
        pila.ss_sp = static_cast<char*>(memoria) + guardia_;
        pila.ss_size = DIMENSIONE_PILA_SEGNALI;
        pila.ss_flags = 0;
        if (sigaltstack(&pila, &precedente_) != 0) {
            munmap(memoria, totale_);
            return;
        }
        memoria_ = memoria;
    }

    ~PilaSegnali() {
        if (memoria_ == nullptr) return;
        // Whoever set the previous stack (a sanitizer) releases it; ours goes now.
        if ((precedente_.ss_flags & SS_DISABLE) != 0) {
            stack_t spenta{};
            spenta.ss_flags = SS_DISABLE;
            sigaltstack(&spenta, nullptr);
        } else {
            precedente_.ss_flags = 0;
            sigaltstack(&precedente_, nullptr);
        }
        munmap(memoria_, totale_);
    }

    PilaSegnali(const PilaSegnali&) = delete;
    PilaSegnali& operator=(const PilaSegnali&) = delete;

private:
    void* memoria_ = nullptr;
    std::size_t guardia_ = 0;
    std::size_t totale_ = 0;
    stack_t precedente_{};
};
#endif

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
#ifndef _WIN32
    sigset_t insieme;
    sigemptyset(&insieme);
    sigaddset(&insieme, numero);
    pthread_sigmask(SIG_UNBLOCK, &insieme, nullptr);
#endif
    std::raise(numero);
    std::_Exit(128 + numero);
}

void su_segnale(int numero) {
    if (entra()) {
        const char* messaggio = "segnale fatale";
        for (const Segnale& s : SEGNALI) {
            if (s.numero == numero) messaggio = s.messaggio;
        }
#ifndef _WIN32
        ::alarm(LIMITE_GANCIO_SEGNALE);
#endif
        segnala(LUOGO_SCONOSCIUTO, std::string_view(messaggio));
    }
    rilancia(numero);
}

void installa_gestori() {
    std::set_terminate(su_terminate);
    for (const Segnale& s : SEGNALI) {
#ifdef _WIN32
        std::signal(s.numero, su_segnale);
#else
        struct sigaction azione {};
        azione.sa_handler = su_segnale;
        sigemptyset(&azione.sa_mask);
        // On the thread's own signal stack where it has one: a stack overflow leaves
        // no room on the thread's stack for the handler.
        azione.sa_flags = SA_ONSTACK;
        sigaction(s.numero, &azione, nullptr);
#endif
    }
}

}  // namespace

void prepara_pila_segnali() {
#ifndef _WIN32
    thread_local PilaSegnali pila;
    (void)pila;
#endif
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

void errore_fatale(std::string_view messaggio, std::source_location luogo) {
    if (entra()) segnala(LuogoErrore{luogo.file_name(), luogo.line(), luogo.column()}, messaggio);
    termina();
}

}  // namespace lumora::util
