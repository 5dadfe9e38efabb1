/*
 * Supplies a clock backed by the process's real time and a second one whose time moves only on
 * request, both behind one interface. The controllable clock keeps wall time, elapsed time, the
 * sleeper count and the log of sleeps under one mutex, and a single condition variable announces
 * changes of time or count. Blocked sleepers wait on elapsed time, so setting the wall time alone
 * releases nobody.
 */
#include "util/tempo.hpp"

#include <thread>

namespace lumora::util {

namespace {

class OrologioDiSistema final : public Orologio {
public:
    Istante adesso() const override { return std::chrono::system_clock::now(); }
    IstanteMonotono monotono() const override { return std::chrono::steady_clock::now(); }
    void dormi(Millisecondi durata) override { std::this_thread::sleep_for(durata); }
};

}  // namespace

Orologio& orologio_di_sistema() {
    static OrologioDiSistema orologio;
    return orologio;
}

std::uint64_t millisecondi_unix(Istante t) {
    const auto ms = std::chrono::duration_cast<Millisecondi>(t.time_since_epoch()).count();
    return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

std::int64_t secondi_unix(Istante t) {
    return std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count();
}

OrologioFinto::OrologioFinto(Istante inizio) : parete_(inizio) {}

Istante OrologioFinto::adesso() const {
    std::lock_guard lock(mutex_);
    return parete_;
}

IstanteMonotono OrologioFinto::monotono() const {
    std::lock_guard lock(mutex_);
    return IstanteMonotono{} + trascorso_;
}

void OrologioFinto::dormi(Millisecondi durata) {
    std::unique_lock lock(mutex_);
    sonni_.push_back(durata);
    if (subito_) {
        trascorso_ += durata;
        parete_ += durata;
        cambiato_.notify_all();
        return;
    }
    // The deadline is in elapsed time: at 200 ms elapsed, a 450 ms sleep ends once 650 ms is
    // reached.
    const auto scadenza = trascorso_ + durata;
    ++dormienti_;
    // Wakes attendi_dormienti, which waits on the same condition variable for the count to rise.
    cambiato_.notify_all();
    cambiato_.wait(lock, [&] { return trascorso_ >= scadenza; });
    --dormienti_;
    cambiato_.notify_all();
}

void OrologioFinto::avanza(Millisecondi durata) {
    std::lock_guard lock(mutex_);
    trascorso_ += durata;
    parete_ += durata;
    cambiato_.notify_all();
}

void OrologioFinto::imposta(Istante t) {
    std::lock_guard lock(mutex_);
    parete_ = t;
    cambiato_.notify_all();
}

std::size_t OrologioFinto::dormienti() const {
    std::lock_guard lock(mutex_);
    return dormienti_;
}

bool OrologioFinto::attendi_dormienti(std::size_t n, Millisecondi limite_reale) const {
    std::unique_lock lock(mutex_);
    return cambiato_.wait_for(lock, limite_reale, [&] { return dormienti_ >= n; });
}

std::vector<Millisecondi> OrologioFinto::sonni() const {
    std::lock_guard lock(mutex_);
    return sonni_;
}

void OrologioFinto::sveglia_subito(bool si) {
    std::lock_guard lock(mutex_);
    // Read by dormi on entry; a thread already blocked keeps waiting for its deadline.
    subito_ = si;
}

}  // namespace lumora::util
