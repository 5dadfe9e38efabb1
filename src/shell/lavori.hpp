#pragma once
// The shell's task runtime: a fixed pool of worker threads that take work from one
// FIFO queue, lanes that bound how many works of one kind run at once, long lanes
// whose work (which may take minutes) runs on threads of their own and so never
// holds a worker of the pool, and one timer queue that follows the application's
// clock. The application owns it and stops it when it ends: queued work and pending
// timers are dropped, running work is awaited, every thread is joined.

#include <cstddef>
#include <functional>
#include <memory>
#include <string_view>
#include <thread>

#include "shell/esito.hpp"
#include "util/tempo.hpp"

namespace lumora::shell {

class Lavori {
public:
    /// Makes one worker thread running `corpo`; throws std::system_error when the
    /// system refuses, as std::thread's constructor does.
    using CreaThread = std::function<std::thread(std::function<void()> corpo)>;

    /// Worker threads of the application's pool.
    static constexpr std::size_t LAVORATORI_PREDEFINITI = 4;

    /// At most `lavoratori` worker threads, each started when work arrives and no
    /// worker is free, then kept until `ferma`. With 0 no thread is ever made: work
    /// waits until the caller runs it with `esegui_in_attesa` (tests). Timers follow
    /// `orologio`'s monotonic time, so a test that advances a fake clock fires them.
    explicit Lavori(util::Orologio& orologio, std::size_t lavoratori = LAVORATORI_PREDEFINITI,
                    CreaThread crea_thread = {});
    /// Stops as `ferma` does.
    ~Lavori();
    Lavori(const Lavori&) = delete;
    Lavori& operator=(const Lavori&) = delete;

    /// Queues `lavoro` behind the work queued before it. An error (and `lavoro`
    /// dropped) once stopped, or when no worker runs and none could be started.
    Esito esegui(std::function<void()> lavoro);
    /// The same within the lane `corsia`: at most `massimo` works of that lane run at
    /// once (at least 1); the others wait in the lane, in order, and join the queue
    /// one by one as the running ones end, so a lane never takes the whole pool
    /// when `massimo` is below the pool's size.
    Esito esegui_in_corsia(std::string_view corsia, std::size_t massimo,
                           std::function<void()> lavoro);
    /// Work that may take minutes, in the long lane `corsia` (not empty): at most
    /// `massimo` of the lane's works run at once (at least 1), each on one of the
    /// lane's own threads (at most `massimo`, started when needed, joined by `ferma`),
    /// the others wait in the lane in order. The pool's workers never run it, so the
    /// prompt work queued with `esegui` and `esegui_in_corsia` never waits behind it.
    /// In a runtime without workers it waits for `esegui_in_attesa` like the rest.
    Esito esegui_lungo(std::string_view corsia, std::size_t massimo, std::function<void()> lavoro);
    /// Queues `lavoro` once `ritardo` has passed on the clock; timers that fall due
    /// together are queued in the order of their deadlines, then of their requests.
    Esito dopo(util::Millisecondi ritardo, std::function<void()> lavoro);
    /// The same for long work: once due, `lavoro` joins the long lane `corsia` as
    /// `esegui_lungo` would have put it there.
    Esito dopo_lungo(util::Millisecondi ritardo, std::string_view corsia, std::size_t massimo,
                     std::function<void()> lavoro);

    /// Stops the runtime: raises the stop flag, drops the queued work and the pending
    /// timers (destroyed on the calling thread), waits for the running work to end and
    /// joins the worker threads. Later requests fail. Running work that looks at
    /// `fermato` can end early; nothing interrupts it otherwise.
    void ferma();
    /// The stop flag.
    bool fermato() const;

    // --- what tests read and drive
    /// Work waiting: in the queue and in the lanes (long lanes included).
    std::size_t in_coda() const;
    /// Work running now.
    std::size_t in_corso() const;
    std::size_t timer_in_attesa() const;
    /// Threads started and not yet joined: the pool's workers and the long lanes'.
    std::size_t thread_avviati() const;
    /// Waits (really) until no work waits or runs (timers aside); false on timeout.
    bool attendi_inattivita(util::Millisecondi limite_reale = util::Millisecondi(20000)) const;
    /// Runs on the calling thread the queued work and the timers that are due, in
    /// order, including work they queue, until nothing is left to run now. Gives the
    /// number run. Meant for a runtime without workers.
    std::size_t esegui_in_attesa();
    /// Takes the oldest queued work out without running it (timers that are due join
    /// the queue first), or an empty function when none waits. Meant for a runtime
    /// without workers: the test runs it when and where it wants, or drops it.
    std::function<void()> prendi();

private:
    struct Condiviso;
    struct VoceTimer;
    Esito entra(std::string_view corsia, std::size_t massimo, bool lungo,
                std::function<void()> lavoro);
    Esito arma(util::Millisecondi ritardo, VoceTimer voce);
    std::shared_ptr<Condiviso> c_;
};

}  // namespace lumora::shell
