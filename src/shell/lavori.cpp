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

#include "util/fatale.hpp"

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
    std::size_t in_corso = 0;  ///< of this lane's works, ready or running
    std::deque<std::function<void()>> attesa;
    /// Long work: runs on the lane's own threads, never on the pool's workers.
    bool lunga = false;
    /// Of a long lane: works whose turn has come, for the lane's threads.
    std::deque<Voce> pronte;
    std::vector<std::thread> thread;
    std::size_t in_esecuzione = 0;  ///< of a long lane: works its threads run now
};

/// Deadline, then order of request.
using ChiaveTimer = std::pair<util::IstanteMonotono, std::uint64_t>;

std::thread thread_di_sistema(std::function<void()> corpo) {
    return std::thread([corpo = std::move(corpo)] {
        // A stack overflow on a worker is reported like one on the UI thread.
        util::prepara_pila_segnali();
        corpo();
    });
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

/// A timer's work and where it goes when due: the queue, or a lane.
struct Lavori::VoceTimer {
    std::function<void()> lavoro;
    std::string corsia;
    std::size_t massimo = 0;
    bool lunga = false;
};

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
    std::map<ChiaveTimer, VoceTimer> timer;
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
            VoceTimer& v = nodo.mapped();
            if (v.corsia.empty()) {
                coda.push_back(Voce{std::move(v.lavoro), {}});
            } else {
                // A lane's thread that cannot be made leaves the work waiting in the
                // lane for the next request or the next end of one of its works.
                (void)entra_in_corsia(v.corsia, v.massimo, v.lunga, std::move(v.lavoro));
            }
            spostati = true;
        }
        return spostati;
    }

    /// The lane `nome`, made when missing, with its bound set to `massimo` (at least 1).
    std::map<std::string, Corsia, std::less<>>::iterator corsia(std::string_view nome,
                                                                std::size_t massimo, bool lunga) {
        auto it = corsie.find(nome);
        if (it == corsie.end()) it = corsie.emplace(std::string(nome), Corsia{}).first;
        Corsia& k = it->second;
        k.massimo = std::max<std::size_t>(massimo, 1);
        // Once long, always: its record and threads stay until the runtime stops.
        k.lunga = k.lunga || lunga;
        return it;
    }

    /// A long lane runs on threads of its own, except in a runtime without workers,
    /// where the test runs everything from the one queue.
    bool thread_propri(const Corsia& k) const { return k.lunga && massimo_thread > 0; }

    /// A lane's work whose turn has come: to the lane's own threads or to the queue.
    void rendi_pronta(const std::string& nome, Corsia& k, std::function<void()> lavoro) {
        if (thread_propri(k)) {
            k.pronte.push_back(Voce{std::move(lavoro), nome});
        } else {
            coda.push_back(Voce{std::move(lavoro), nome});
        }
    }

    /// Puts `lavoro` in the lane `nome`: ready when the lane has room, else waiting.
    /// Gives the lane, and whether the work became ready. Starts no thread.
    std::pair<Corsia*, bool> entra_in_corsia(std::string_view nome, std::size_t massimo, bool lunga,
                                             std::function<void()> lavoro) {
        const auto it = corsia(nome, massimo, lunga);
        Corsia& k = it->second;
        if (k.in_corso >= k.massimo) {
            // Its turn comes when one of the lane's works ends.
            k.attesa.push_back(std::move(lavoro));
            return {&k, false};
        }
        ++k.in_corso;
        rendi_pronta(it->first, k, std::move(lavoro));
        return {&k, true};
    }

    /// A work has ended; for a lane, its next works join the queue.
    void concludi(const std::string& nome_corsia) {
        --in_corso;
        if (!nome_corsia.empty()) {
            if (const auto it = corsie.find(nome_corsia); it != corsie.end()) {
                Corsia& k = it->second;
                --k.in_corso;
                while (k.in_corso < k.massimo && !k.attesa.empty()) {
                    auto lavoro = std::move(k.attesa.front());
                    k.attesa.pop_front();
                    ++k.in_corso;
                    rendi_pronta(it->first, k, std::move(lavoro));
                }
                // A long lane keeps its threads, and so its record, until the stop.
                if (k.in_corso == 0 && !k.lunga) corsie.erase(it);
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

    /// Starts threads of the long lane `k` while its ready works have no free thread,
    /// up to the lane's bound; false when the system refused one.
    static bool avvia_thread_corsia(const std::shared_ptr<Condiviso>& c, Corsia& k) {
        while (!c->fermo && k.pronte.size() + k.in_esecuzione > k.thread.size() &&
               k.thread.size() < k.massimo) {
            try {
                Corsia* corsia = &k;
                k.thread.push_back(c->crea_thread([c, corsia] { ciclo_corsia(c, *corsia); }));
            } catch (const std::exception& e) {
                c->ultimo_errore_thread = e.what();
                return false;
            }
        }
        return true;
    }

    /// A long lane's thread: the lane's ready works, one after the other, until stopped.
    /// The lane's record outlives its threads: the stop joins them before it goes.
    static void ciclo_corsia(const std::shared_ptr<Condiviso>& c, Corsia& k) {
        std::unique_lock lock(c->mutex);
        while (!c->fermo) {
            if (k.pronte.empty()) {
                c->cambiato.wait(lock);
                continue;
            }
            Voce voce = std::move(k.pronte.front());
            k.pronte.pop_front();
            ++c->in_corso;
            ++k.in_esecuzione;
            lock.unlock();
            esegui_protetto(voce.lavoro);
            voce.lavoro = nullptr;
            lock.lock();
            --k.in_esecuzione;
            c->concludi(voce.corsia);
            // Works that became ready meanwhile may want more of the lane's threads.
            avvia_thread_corsia(c, k);
        }
    }

    /// After works became ready: threads for them, on the pool or in their lanes.
    static void avvia_per_le_corsie(const std::shared_ptr<Condiviso>& c) {
        for (auto& [nome, k] : c->corsie) {
            if (!k.pronte.empty()) avvia_thread_corsia(c, k);
        }
    }

    /// A worker's life: queued work first, else due timers, else wait; until stopped.
    static void ciclo(const std::shared_ptr<Condiviso>& c) {
        std::unique_lock lock(c->mutex);
        while (!c->fermo) {
            if (c->sposta_timer_scaduti()) {
                // Timers falling due together may want more hands than are free.
                avvia_se_serve(c);
                avvia_per_le_corsie(c);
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
    return entra(corsia, massimo, false, std::move(lavoro));
}

Esito Lavori::esegui_lungo(std::string_view corsia, std::size_t massimo,
                           std::function<void()> lavoro) {
    if (corsia.empty()) return Esito::errore("long work needs a lane");
    return entra(corsia, massimo, true, std::move(lavoro));
}

Esito Lavori::entra(std::string_view corsia, std::size_t massimo, bool lungo,
                    std::function<void()> lavoro) {
    // Work refused here is destroyed by the caller's frame, after the lock is released:
    // its captures may reach back into the runtime.
    std::optional<Voce> rifiutata;
    std::unique_lock lock(c_->mutex);
    if (c_->fermo) return Esito::errore(std::string(TESTO_FERMATO));
    if (corsia.empty()) {
        c_->coda.push_back(Voce{std::move(lavoro), {}});
    } else {
        const auto [k, pronta] = c_->entra_in_corsia(corsia, massimo, lungo, std::move(lavoro));
        if (!pronta) return {};
        if (c_->thread_propri(*k)) {
            if (!Condiviso::avvia_thread_corsia(c_, *k) && k->thread.empty()) {
                rifiutata = std::move(k->pronte.back());
                k->pronte.pop_back();
                --k->in_corso;
                Esito errore = c_->errore_senza_thread();
                lock.unlock();
                return errore;
            }
            c_->cambiato.notify_all();
            return {};
        }
    }
    Condiviso::avvia_se_serve(c_);
    if (c_->massimo_thread > 0 && c_->thread.empty()) {
        rifiutata = std::move(c_->coda.back());
        c_->coda.pop_back();
        if (!corsia.empty()) {
            const auto it = c_->corsie.find(corsia);
            if (--it->second.in_corso == 0 && !it->second.lunga) c_->corsie.erase(it);
        }
        Esito errore = c_->errore_senza_thread();
        lock.unlock();
        return errore;
    }
    c_->cambiato.notify_all();
    return {};
}

Esito Lavori::dopo(util::Millisecondi ritardo, std::function<void()> lavoro) {
    return arma(ritardo, VoceTimer{std::move(lavoro), {}, 0, false});
}

Esito Lavori::dopo_lungo(util::Millisecondi ritardo, std::string_view corsia, std::size_t massimo,
                         std::function<void()> lavoro) {
    if (corsia.empty()) return Esito::errore("long work needs a lane");
    return arma(ritardo, VoceTimer{std::move(lavoro), std::string(corsia), massimo, true});
}

Esito Lavori::arma(util::Millisecondi ritardo, VoceTimer voce) {
    std::unique_lock lock(c_->mutex);
    if (c_->fermo) return Esito::errore(std::string(TESTO_FERMATO));
    // A timer needs a free worker to watch it.
    if (c_->liberi() == 0 && c_->thread.size() < c_->massimo_thread) Condiviso::avvia_thread(c_);
    if (c_->massimo_thread > 0 && c_->thread.empty()) return c_->errore_senza_thread();
    const auto scadenza = c_->orologio.monotono() + std::max(ritardo, util::Millisecondi::zero());
    c_->timer.emplace(ChiaveTimer{scadenza, c_->prossimo_timer++}, std::move(voce));
    c_->cambiato.notify_all();
    return {};
}

void Lavori::ferma() {
    std::deque<Voce> scartati;
    std::map<ChiaveTimer, VoceTimer> timer;
    std::vector<std::function<void()>> in_corsia;
    std::vector<std::thread> thread;
    {
        std::lock_guard lock(c_->mutex);
        c_->fermo = true;
        scartati.swap(c_->coda);
        timer.swap(c_->timer);
        thread.swap(c_->thread);
        // The lanes' records stay with the shared state: their threads refer to them.
        for (auto& [nome, k] : c_->corsie) {
            for (auto& lavoro : k.attesa) in_corsia.push_back(std::move(lavoro));
            for (auto& voce : k.pronte) in_corsia.push_back(std::move(voce.lavoro));
            k.attesa.clear();
            k.pronte.clear();
            for (auto& t : k.thread) thread.push_back(std::move(t));
            k.thread.clear();
        }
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
    for (const auto& [nome, k] : c_->corsie) n += k.attesa.size() + k.pronte.size();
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
    std::size_t n = c_->thread.size();
    for (const auto& [nome, k] : c_->corsie) n += k.thread.size();
    return n;
}

bool Lavori::attendi_inattivita(util::Millisecondi limite_reale) const {
    std::unique_lock lock(c_->mutex);
    return c_->cambiato.wait_for(lock, limite_reale, [this] {
        if (!c_->coda.empty() || c_->in_corso > 0) return false;
        return std::all_of(c_->corsie.begin(), c_->corsie.end(), [](const auto& voce) {
            return voce.second.attesa.empty() && voce.second.pronte.empty();
        });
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

std::function<void()> Lavori::prendi() {
    std::unique_lock lock(c_->mutex);
    if (c_->fermo) return {};
    c_->sposta_timer_scaduti();
    if (c_->coda.empty()) return {};
    Voce voce = std::move(c_->coda.front());
    c_->coda.pop_front();
    // Out of the runtime: for its lane it has ended, and the lane's next may go.
    ++c_->in_corso;
    c_->concludi(voce.corsia);
    return std::move(voce.lavoro);
}

}  // namespace lumora::shell
