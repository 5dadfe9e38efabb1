// Threads, signals and the local time through the POSIX calls.

#include "sistema/processo_nativo.hpp"

#include <atomic>
#include <csignal>
#include <cstring>
#include <string>

#include <pthread.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>

namespace lumora::sistema {

namespace {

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

/// A library's handler that ours stands in front of, for one signal.
struct Catena {
    struct sigaction libreria {};
    std::atomic<GestoreSegnale> gestore{nullptr};
};

// Signals 1..64 on Linux; written on the installing thread before the handler that
// reads them is installed, read-only afterwards.
constexpr int NUMERO_SEGNALI = 65;
Catena g_catene[NUMERO_SEGNALI];

bool gestisce(const struct sigaction& azione) {
    if ((azione.sa_flags & SA_SIGINFO) != 0) return azione.sa_sigaction != nullptr;
    return azione.sa_handler != SIG_DFL && azione.sa_handler != SIG_IGN;
}

void davanti_alla_libreria(int numero, siginfo_t* info, void* contesto);

bool nostro(const struct sigaction& azione, GestoreSegnale gestore) {
    if ((azione.sa_flags & SA_SIGINFO) != 0) return azione.sa_sigaction == davanti_alla_libreria;
    return azione.sa_handler == gestore;
}

// Runs on the thread's signal stack: the library's handler gets the fault first, with
// the same information and context, so that what it changes in the context (where the
// thread resumes) holds when this returns.
void davanti_alla_libreria(int numero, siginfo_t* info, void* contesto) {
    Catena& catena = g_catene[numero];
    const GestoreSegnale gestore = catena.gestore.load(std::memory_order_acquire);
    const struct sigaction& libreria = catena.libreria;
    if ((libreria.sa_flags & SA_SIGINFO) != 0) {
        libreria.sa_sigaction(numero, info, contesto);
    } else {
        libreria.sa_handler(numero);
    }
    // Still in front: the library dealt with the fault, and the thread goes on where
    // it left it. A library that gives a fault up either calls the handler it found
    // (ours, which never returns) or puts the default action back.
    struct sigaction ora {};
    if (sigaction(numero, nullptr, &ora) == 0 && (ora.sa_flags & SA_SIGINFO) != 0 &&
        ora.sa_sigaction == davanti_alla_libreria)
        return;
    gestore(numero);
}

}  // namespace

util::Esito esegui_con_pila(std::size_t pila, const std::function<void()>& lavoro) {
    pthread_attr_t attributi;
    if (const int errore = pthread_attr_init(&attributi); errore != 0)
        return util::Esito::errore(std::string("pthread_attr_init failed: ") +
                                   std::strerror(errore));
    pthread_attr_setstacksize(&attributi, pila);
    pthread_t thread;
    const int esito = pthread_create(
        &thread, &attributi,
        [](void* dati) -> void* {
            (*static_cast<const std::function<void()>*>(dati))();
            return nullptr;
        },
        const_cast<std::function<void()>*>(&lavoro));
    pthread_attr_destroy(&attributi);
    if (esito != 0)
        return util::Esito::errore(std::string("pthread_create failed: ") + std::strerror(esito));
    pthread_join(thread, nullptr);
    return {};
}

void installa_gestore_segnale(int numero, GestoreSegnale gestore) noexcept {
    struct sigaction azione {};
    azione.sa_handler = gestore;
    sigemptyset(&azione.sa_mask);
    // On the thread's own signal stack where it has one: a stack overflow leaves no
    // room on the thread's stack for the handler.
    azione.sa_flags = SA_ONSTACK;
    sigaction(numero, &azione, nullptr);
}

void riprendi_gestore_segnale(int numero, GestoreSegnale gestore) noexcept {
    if (numero <= 0 || numero >= NUMERO_SEGNALI || gestore == nullptr) return;
    struct sigaction attuale {};
    if (sigaction(numero, nullptr, &attuale) != 0) return;
    if (nostro(attuale, gestore) || !gestisce(attuale)) return;
    Catena& catena = g_catene[numero];
    catena.libreria = attuale;
    catena.gestore.store(gestore, std::memory_order_release);
    struct sigaction azione {};
    azione.sa_sigaction = davanti_alla_libreria;
    // The signals the library's handler blocks while it runs stay blocked around it.
    azione.sa_mask = attuale.sa_mask;
    azione.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigaction(numero, &azione, nullptr);
}

void prepara_pila_segnali() noexcept {
    thread_local PilaSegnali pila;
    (void)pila;  // naming it builds this thread's signal stack, once
}

void sblocca_segnale(int numero) noexcept {
    sigset_t insieme;
    sigemptyset(&insieme);
    sigaddset(&insieme, numero);
    pthread_sigmask(SIG_UNBLOCK, &insieme, nullptr);
}

void allarme_tra(unsigned secondi) noexcept {
    ::alarm(secondi);
}

std::optional<std::tm> tempo_locale(std::time_t istante) noexcept {
    std::tm locale{};
    if (localtime_r(&istante, &locale) == nullptr) return std::nullopt;
    return locale;
}

}  // namespace lumora::sistema
