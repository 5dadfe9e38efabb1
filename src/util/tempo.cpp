#include "util/tempo.hpp"

#include <thread>

#include "util/fatale.hpp"

namespace lumora::util {

namespace {

class OrologioDiSistema final : public Orologio {
public:
    Istante adesso() const override { return std::chrono::system_clock::now(); }
    IstanteMonotono monotono() const override { return std::chrono::steady_clock::now(); }
    void dormi(Millisecondi durata) override { std::this_thread::sleep_for(durata); }
};

class AvviatoreDiSistema final : public Avviatore {
public:
    bool avvia(std::function<void()> lavoro) override {
        try {
            std::thread([lavoro = std::move(lavoro)] {
                prepara_pila_segnali();
                lavoro();
            }).detach();
            return true;
        } catch (const std::system_error&) {
            return false;
        }
    }
};

}  // namespace

Orologio& orologio_di_sistema() {
    static OrologioDiSistema orologio;
    return orologio;
}

Avviatore& avviatore_di_sistema() {
    static AvviatoreDiSistema avviatore;
    return avviatore;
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
    const auto scadenza = trascorso_ + durata;
    ++dormienti_;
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
    subito_ = si;
}

bool AvviatoreFinto::avvia(std::function<void()> lavoro) {
    std::lock_guard lock(mutex_);
    if (fallisci_) return false;
    lavori_.push_back(std::move(lavoro));
    return true;
}

std::function<void()> AvviatoreFinto::prendi() {
    std::lock_guard lock(mutex_);
    if (lavori_.empty()) return {};
    auto lavoro = std::move(lavori_.front());
    lavori_.pop_front();
    return lavoro;
}

std::size_t AvviatoreFinto::esegui_tutto() {
    std::size_t eseguiti = 0;
    while (auto lavoro = prendi()) {
        lavoro();
        ++eseguiti;
    }
    return eseguiti;
}

std::size_t AvviatoreFinto::in_attesa() const {
    std::lock_guard lock(mutex_);
    return lavori_.size();
}

void AvviatoreFinto::fallisci(bool si) {
    std::lock_guard lock(mutex_);
    fallisci_ = si;
}

}  // namespace lumora::util
