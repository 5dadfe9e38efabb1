#pragma once
// An unbounded first-in first-out channel: many senders, one receiver. Receiving
// tells apart a message, a timeout and "every sender is gone".

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <variant>

#include "util/tempo.hpp"

namespace lumora::util {

template <typename T>
class Mittente;
template <typename T>
class Ricevente;

namespace dettaglio {

template <typename T>
struct StatoCanale {
    std::mutex mutex;
    std::condition_variable arrivo;
    std::deque<T> coda;
    std::size_t mittenti = 0;
    bool ricevente_vivo = true;
};

}  // namespace dettaglio

template <typename T>
class Mittente {
public:
    Mittente(const Mittente& altro) : stato_(altro.stato_) { aggancia(); }
    Mittente(Mittente&& altro) noexcept : stato_(std::move(altro.stato_)) {}
    Mittente& operator=(Mittente altro) noexcept {
        std::swap(stato_, altro.stato_);
        return *this;
    }
    ~Mittente() { sgancia(); }

    /// False when the receiver is gone (the message is dropped).
    bool invia(T valore) const {
        {
            std::lock_guard lock(stato_->mutex);
            if (!stato_->ricevente_vivo) return false;
            stato_->coda.push_back(std::move(valore));
        }
        stato_->arrivo.notify_one();
        return true;
    }

private:
    template <typename U>
    friend std::pair<Mittente<U>, Ricevente<U>> crea_canale();
    explicit Mittente(std::shared_ptr<dettaglio::StatoCanale<T>> stato) : stato_(std::move(stato)) {
        aggancia();
    }
    void aggancia() {
        if (!stato_) return;
        std::lock_guard lock(stato_->mutex);
        ++stato_->mittenti;
    }
    void sgancia() {
        if (!stato_) return;
        {
            std::lock_guard lock(stato_->mutex);
            --stato_->mittenti;
        }
        stato_->arrivo.notify_all();
    }
    std::shared_ptr<dettaglio::StatoCanale<T>> stato_;
};

/// What a receive gives: a message, a timeout, or the end of the channel.
struct Scaduto {};
struct Chiuso {};
template <typename T>
using Ricevuto = std::variant<T, Scaduto, Chiuso>;

template <typename T>
class Ricevente {
public:
    Ricevente(Ricevente&&) noexcept = default;
    Ricevente& operator=(Ricevente&&) noexcept = default;
    Ricevente(const Ricevente&) = delete;
    Ricevente& operator=(const Ricevente&) = delete;
    ~Ricevente() {
        if (!stato_) return;
        std::lock_guard lock(stato_->mutex);
        stato_->ricevente_vivo = false;
        stato_->coda.clear();
    }

    /// Waits at most `limite` (real time) for a message. Messages still queued are
    /// delivered before the end of the channel is reported.
    Ricevuto<T> ricevi_entro(std::chrono::milliseconds limite) {
        std::unique_lock lock(stato_->mutex);
        stato_->arrivo.wait_for(lock, limite,
                                [&] { return !stato_->coda.empty() || stato_->mittenti == 0; });
        if (!stato_->coda.empty()) {
            T valore = std::move(stato_->coda.front());
            stato_->coda.pop_front();
            return valore;
        }
        if (stato_->mittenti == 0) return Chiuso{};
        return Scaduto{};
    }

    /// A message already queued, without waiting.
    std::optional<T> prova() {
        std::lock_guard lock(stato_->mutex);
        if (stato_->coda.empty()) return std::nullopt;
        T valore = std::move(stato_->coda.front());
        stato_->coda.pop_front();
        return valore;
    }

private:
    template <typename U>
    friend std::pair<Mittente<U>, Ricevente<U>> crea_canale();
    explicit Ricevente(std::shared_ptr<dettaglio::StatoCanale<T>> stato)
        : stato_(std::move(stato)) {}
    std::shared_ptr<dettaglio::StatoCanale<T>> stato_;
};

template <typename T>
std::pair<Mittente<T>, Ricevente<T>> crea_canale() {
    auto stato = std::make_shared<dettaglio::StatoCanale<T>>();
    return {Mittente<T>(stato), Ricevente<T>(stato)};
}

}  // namespace lumora::util
