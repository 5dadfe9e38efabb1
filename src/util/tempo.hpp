#pragma once
// Injectable time and sleep. Production code asks for them through the application
// handle; tests hand in the controllable clock below, so that an hour of snooze or a
// 450 ms blink runs without waiting.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

namespace lumora::util {

using Istante = std::chrono::system_clock::time_point;
using IstanteMonotono = std::chrono::steady_clock::time_point;
using Millisecondi = std::chrono::milliseconds;

class Orologio {
public:
    virtual ~Orologio() = default;
    /// Wall-clock time.
    virtual Istante adesso() const = 0;
    /// Monotonic time, for intervals.
    virtual IstanteMonotono monotono() const = 0;
    /// Blocks the calling thread for `durata`.
    virtual void dormi(Millisecondi durata) = 0;
};

/// The real clock of the process.
Orologio& orologio_di_sistema();

/// Milliseconds since 1970-01-01 UTC of `t`, 0 when `t` lies before it.
std::uint64_t millisecondi_unix(Istante t);
/// Seconds since 1970-01-01 UTC of `t` (negative before it).
std::int64_t secondi_unix(Istante t);

/// A clock that moves only when told to. `dormi` blocks until another thread has
/// advanced the time past the sleeper's deadline, so a test sees every sleeping
/// thread and decides when it wakes; with `sveglia_subito` set, `dormi` instead
/// advances the time itself and returns at once.
class OrologioFinto final : public Orologio {
public:
    explicit OrologioFinto(Istante inizio = Istante{} + std::chrono::hours(24 * 365 * 56));

    Istante adesso() const override;
    IstanteMonotono monotono() const override;
    void dormi(Millisecondi durata) override;

    /// Moves the time forward and wakes the sleepers whose deadline has come.
    void avanza(Millisecondi durata);
    /// Sets the wall-clock time (the monotonic time is not moved back).
    void imposta(Istante t);
    /// Number of threads sleeping right now.
    std::size_t dormienti() const;
    /// Blocks until at least `n` threads sleep (or the real timeout passes); true when they do.
    bool attendi_dormienti(std::size_t n, Millisecondi limite_reale = Millisecondi(5000)) const;
    /// Every sleep asked for, in order.
    std::vector<Millisecondi> sonni() const;
    void sveglia_subito(bool si);

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable cambiato_;
    Istante parete_;
    Millisecondi trascorso_{0};
    std::size_t dormienti_ = 0;
    bool subito_ = false;
    std::vector<Millisecondi> sonni_;
};

}  // namespace lumora::util
