#pragma once
// What travels on the presence channel, and the managed sending end.

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "shell/app.hpp"
#include "util/canale.hpp"

namespace lumora {

struct MessaggioPresenza {
    /// The page shown (sent by "set_activity").
    struct Pagina {
        std::string titolo;
        std::string percorso;
        bool operator==(const Pagina&) const = default;
    };
    /// The track playing (sent by media_state).
    struct Brano {
        std::string titolo;
        std::string artista;
        std::string copertina;
        bool suona = false;
        /// Start and end as Unix seconds, when the track's times are known.
        std::optional<std::pair<std::int64_t, std::int64_t>> tempi;
        bool operator==(const Brano&) const = default;
    };
    /// Clear the activity and close the connection (discord switched off).
    struct Spegni {
        bool operator==(const Spegni&) const = default;
    };

    std::variant<Pagina, Brano, Spegni> valore;
    bool operator==(const MessaggioPresenza&) const = default;
};

/// Managed state: the sending end of the presence channel behind a lock, and what
/// hands a message sent to its receiving end (none: the receiver reads the channel
/// on its own).
struct Presenza {
    using Consegna = std::function<void(const shell::AppHandle&)>;
    explicit Presenza(util::Mittente<MessaggioPresenza> m, Consegna c = {})
        : mittente(std::move(m)), consegna(std::move(c)) {}
    std::mutex mutex;
    util::Mittente<MessaggioPresenza> mittente;
    Consegna consegna;
};

/// Sends one message when `Presenza` is registered: takes its lock, sends, ignores a
/// failed send, then has the message handed over.
inline void invia_presenza(const shell::AppHandle& app, MessaggioPresenza messaggio) {
    auto* presenza = app.stato<Presenza>();
    if (presenza == nullptr) return;
    std::lock_guard lock(presenza->mutex);
    if (presenza->mittente.invia(std::move(messaggio)) && presenza->consegna)
        presenza->consegna(app);
}

}  // namespace lumora
