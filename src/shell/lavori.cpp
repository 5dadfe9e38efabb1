#include "shell/lavori.hpp"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <exception>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace lumora::shell {

namespace {

constexpr std::string_view TESTO_FERMATO = "the task runtime has stopped";
constexpr std::string_view TESTO_SENZA_THREAD = "no worker thread could be started: ";

/// How often an idle worker looks at a clock that is not the system's: such a clock
/// moves only when its owner says so, and says nothing to anyone waiting on it.
constexpr util::Millisecondi PASSO_OROLOGIO_INIETTATO{2};

struct Voce {
    std::function<void()> lavoro;
    std::string corsia;  ///< empty: none
};

struct Corsia {
    std::size_t massimo = 1;
    std::size_t in_corso = 0;  ///< of this lane's works, queued or running
    std::deque<std::function<void()>> attesa;
};

/// Deadline, then order of request.
using ChiaveTimer = std::pair<util::IstanteMonotono, std::uint64_t>;

std::thread thread_di_sistema(std::function<void()> corpo) {
    return std::thread(std::move(corpo));
}

void esegui_protetto(const std::function<void()>& lavoro) {
    // A failing work ends alone: the worker goes on with the next one.
    try {
        lavoro();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "a background task ended with an exception: %s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "a background task ended with an exception\n");
    }
}

}  // namespace

struct Lavori::Condiviso {
    Condiviso(util::Orologio& o, std::size_t n, CreaThread c)
        : orologio(o),
          orologio_di_sistema(&o == &util::orologio_di_sistema()),
          massimo_thread(n),
          crea_thread(c ? std::move(c) : CreaThread(&thread_di_sistema)) {
        thread.reserve(massimo_thread);
    }

    util::Orologio& orologio;
    const bool orologio_di_sistema;
    const std::size_t massimo_thread;
    const CreaThread crea_thread;

    mutable std::mutex mutex;
    mutable std::condition_variable cambiato;
    std::atomic<bool> fermo{false};
    std::deque<Voce> coda;
    std::map<std::string, Corsia, std::less<>> corsie;
    std::map<ChiaveTimer, std::function<void()>> timer;
    std::uint64_t prossimo_timer = 0;
    std::size_t in_corso = 0;
    std::vector<std::thread> thread;
    std::string ultimo_errore_thread;

    // Everything below runs with `mutex` held.

    /// Moves the timers that are due into the queue; true when it moved any.
    bool sposta_timer_scaduti() {
        if (timer.empty()) return false;
        const auto adesso = orologio.monotono();
        bool spostati = false;
        while (!timer.empty() && timer.begin()->first.first <= adesso) {
            auto nodo = timer.extract(timer.begin());
            coda.push_back(Voce{std::move(nodo.mapped()), {}});
            spostati = true;
        }
        return spostati;
    }

    /// A work has ended; for a lane, its next works join the queue.
    void concludi(const std::string& nome_corsia) {
        --in_corso;
        if (!nome_corsia.empty()) {
            if (const auto it = corsie.find(nome_corsia); it != corsie.end()) {
                Corsia& k = it->second;
                --k.in_corso;
                while (k.in_corso < k.massimo && !k.attesa.empty()) {
                    coda.push_back(Voce{std::move(k.attesa.front()), nome_corsia});
                    k.attesa.pop_front();
                    ++k.in_corso;
                }
                if (k.in_corso == 0) corsie.erase(it);
            }
        }
        cambiato.notify_all();
    }

    /// Runs the first queued work with the lock released, then accounts for its end.
    void esegui_primo(std::unique_lock<std::mutex>& lock) {
        Voce voce = std::move(coda.front());
        coda.pop_front();
        ++in_corso;
        lock.unlock();
        esegui_protetto(voce.lavoro);
        // Its captures go before the work counts as ended.
        voce.lavoro = nullptr;
        lock.lock();
        concludi(voce.corsia);
    }

    void attendi_lavoro(std::unique_lock<std::mutex>& lock) {
        if (timer.empty()) {
            cambiato.wait(lock);
            return;
        }
        const auto resta = timer.begin()->first.first - orologio.monotono();
        if (resta <= util::IstanteMonotono::duration::zero()) return;
        if (orologio_di_sistema) {
            cambiato.wait_for(lock, resta);
        } else {
            cambiato.wait_for(
                lock, std::min<util::IstanteMonotono::duration>(resta, PASSO_OROLOGIO_INIETTATO));
        }
    }

    Esito errore_senza_thread() const {
        return Esito::errore(std::string(TESTO_SENZA_THREAD) + ultimo_errore_thread);
    }

    /// Starts one more worker; false when the system refused.
    static bool avvia_thread(const std::shared_ptr<Condiviso>& c) {
        try {
            // The worker shares the state, so it may outlive the runtime that made it.
            c->thread.push_back(c->crea_thread([c] { ciclo(c); }));
            return true;
        } catch (const std::exception& e) {
            c->ultimo_errore_thread = e.what();
            return false;
        }
    }

    /// Workers not running work: waiting, or started and not yet waiting.
    std::size_t liberi() const { return thread.size() > in_corso ? thread.size() - in_corso : 0; }

    /// Starts workers while queued work has no free worker to take it, up to the limit.
    static void avvia_se_serve(const std::shared_ptr<Condiviso>& c) {
        while (!c->fermo && c->coda.size() > c->liberi() && c->thread.size() < c->massimo_thread) {
            if (!avvia_thread(c)) return;
        }
    }

    /// A worker's life: queued work first, else due timers, else wait; until stopped.
    static void ciclo(const std::shared_ptr<Condiviso>& c) {
        std::unique_lock lock(c->mutex);
        while (!c->fermo) {
            if (c->sposta_timer_scaduti()) {
                // Timers falling due together may want more hands than are free.
                avvia_se_serve(c);
                c->cambiato.notify_all();
            }
            if (!c->coda.empty()) {
                c->esegui_primo(lock);
                continue;
            }
            c->attendi_lavoro(lock);
        }
    }
};

Lavori::Lavori(util::Orologio& orologio, std::size_t lavoratori, CreaThread crea_thread)
    : c_(std::make_shared<Condiviso>(orologio, lavoratori, std::move(crea_thread))) {}

Lavori::~Lavori() {
    ferma();
}

Esito Lavori::esegui(std::function<void()> lavoro) {
    return esegui_in_corsia({}, 0, std::move(lavoro));
}

Esito Lavori::esegui_in_corsia(std::string_view corsia, std::size_t massimo,
                               std::function<void()> lavoro) {
    // Work refused here is destroyed by the caller's frame, after the lock is released:
    // its captures may reach back into the runtime.
    std::optional<Voce> rifiutata;
    std::unique_lock lock(c_->mutex);
    if (c_->fermo) return Esito::errore(std::string(TESTO_FERMATO));
    if (!corsia.empty()) {
        auto it = c_->corsie.find(corsia);
        if (it == c_->corsie.end()) it = c_->corsie.emplace(std::string(corsia), Corsia{}).first;
        Corsia& k = it->second;
        k.massimo = std::max<std::size_t>(massimo, 1);
        if (k.in_corso >= k.massimo) {
            // Its turn comes when one of the lane's works ends.
            k.attesa.push_back(std::move(lavoro));
            return {};
        }
        ++k.in_corso;
    }
    c_->coda.push_back(Voce{std::move(lavoro), std::string(corsia)});
    Condiviso::avvia_se_serve(c_);
    if (c_->massimo_thread > 0 && c_->thread.empty()) {
        rifiutata = std::move(c_->coda.back());
        c_->coda.pop_back();
        if (!corsia.empty()) {
            const auto it = c_->corsie.find(corsia);
            if (--it->second.in_corso == 0) c_->corsie.erase(it);
        }
        Esito errore = c_->errore_senza_thread();
        lock.unlock();
        return errore;
    }
    c_->cambiato.notify_all();
    return {};
}

Esito Lavori::dopo(util::Millisecondi ritardo, std::function<void()> lavoro) {
    std::unique_lock lock(c_->mutex);
    if (c_->fermo) return Esito::errore(std::string(TESTO_FERMATO));
    // A timer needs a free worker to watch it.
    if (c_->liberi() == 0 && c_->thread.size() < c_->massimo_thread) Condiviso::avvia_thread(c_);
    if (c_->massimo_thread > 0 && c_->thread.empty()) return c_->errore_senza_thread();
    const auto scadenza = c_->orologio.monotono() + std::max(ritardo, util::Millisecondi::zero());
    c_->timer.emplace(ChiaveTimer{scadenza, c_->prossimo_timer++}, std::move(lavoro));
    c_->cambiato.notify_all();
    return {};
}

void Lavori::ferma() {
    std::deque<Voce> scartati;
    std::map<ChiaveTimer, std::function<void()>> timer;
    std::map<std::string, Corsia, std::less<>> corsie;
    std::vector<std::thread> thread;
    {
        std::lock_guard lock(c_->mutex);
        c_->fermo = true;
        scartati.swap(c_->coda);
        timer.swap(c_->timer);
        corsie.swap(c_->corsie);
        thread.swap(c_->thread);
        c_->cambiato.notify_all();
    }
    const auto io = std::this_thread::get_id();
    for (auto& t : thread) {
        if (t.get_id() == io) {
            // Stopped from its own work: this worker leaves its loop when that work returns.
            t.detach();
        } else if (t.joinable()) {
            t.join();
        }
    }
    // The dropped work goes here, with no lock held.
}

bool Lavori::fermato() const {
    return c_->fermo;
}

std::size_t Lavori::in_coda() const {
    std::lock_guard lock(c_->mutex);
    std::size_t n = c_->coda.size();
    for (const auto& [nome, k] : c_->corsie) n += k.attesa.size();
    return n;
}

std::size_t Lavori::in_corso() const {
    std::lock_guard lock(c_->mutex);
    return c_->in_corso;
}

std::size_t Lavori::timer_in_attesa() const {
    std::lock_guard lock(c_->mutex);
    return c_->timer.size();
}

std::size_t Lavori::thread_avviati() const {
    std::lock_guard lock(c_->mutex);
    return c_->thread.size();
}

bool Lavori::attendi_inattivita(util::Millisecondi limite_reale) const {
    std::unique_lock lock(c_->mutex);
    return c_->cambiato.wait_for(lock, limite_reale, [this] {
        if (!c_->coda.empty() || c_->in_corso > 0) return false;
        return std::all_of(c_->corsie.begin(), c_->corsie.end(),
                           [](const auto& voce) { return voce.second.attesa.empty(); });
    });
}

std::size_t Lavori::esegui_in_attesa() {
    std::size_t eseguiti = 0;
    std::unique_lock lock(c_->mutex);
    while (!c_->fermo) {
        c_->sposta_timer_scaduti();
        if (c_->coda.empty()) break;
        c_->esegui_primo(lock);
        ++eseguiti;
    }
    return eseguiti;
}

}  // namespace lumora::shell
