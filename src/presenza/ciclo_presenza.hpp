#pragma once
// The presence: it keeps the last page and track, holds at most one connection to
// Discord and sends the activity after every page or track message and after every
// 30 s without one. It runs as tasks of the application's task runtime.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "presenza/attivita.hpp"
#include "presenza/messaggio.hpp"
#include "shell/app.hpp"
#include "sistema/discord_ipc.hpp"
#include "util/canale.hpp"
#include "util/json.hpp"
#include "util/tempo.hpp"

namespace lumora {

/// Longest wait for a message, and the shortest spacing of two connection attempts.
inline constexpr std::chrono::seconds INTERVALLO_PRESENZA{30};

/// Makes one connection to Discord (handshake done), or none when that fails.
using FabbricaConnessioneDiscord = std::function<std::unique_ptr<sistema::ConnessioneDiscord>()>;

/// The real connection, with the client's Discord application id.
FabbricaConnessioneDiscord fabbrica_discord_predefinita();

/// A new random version-4 UUID in its 36-character lower-case form.
std::string nonce_uuid4();

/// The SET_ACTIVITY command payload: {"args":{"activity":<attivita>,"pid":<pid>},
/// "cmd":"SET_ACTIVITY","nonce":<nonce>}; `attivita` null clears the activity.
std::string comando_attivita(const util::Json& attivita, std::uint32_t pid, std::string_view nonce);

/// The presence loop's state and one step of it, apart from the waiting, so that it
/// runs without threads or real time.
class MotorePresenza {
public:
    /// `inizio`: the start of the presence, Unix seconds.
    MotorePresenza(std::int64_t inizio, FabbricaConnessioneDiscord fabbrica);

    /// Handles what the wait gave (a message, a timeout or the end of the channel)
    /// at the monotonic time `adesso`. False once the channel has closed: the loop ends.
    bool passo(const util::Ricevuto<MessaggioPresenza>& evento, util::IstanteMonotono adesso);

    bool connesso() const { return connessione_ != nullptr; }
    const std::optional<MessaggioPresenza::Pagina>& pagina() const { return pagina_; }
    const std::optional<BranoPresenza>& brano() const { return brano_; }

private:
    void spegni();
    void invia_attivita(util::IstanteMonotono adesso);

    std::int64_t inizio_;
    FabbricaConnessioneDiscord fabbrica_;
    std::optional<MessaggioPresenza::Pagina> pagina_;
    std::optional<BranoPresenza> brano_;
    std::unique_ptr<sistema::ConnessioneDiscord> connessione_;
    std::optional<util::IstanteMonotono> ultimo_tentativo_;
};

/// The lane of the task runtime whose tasks run the presence's steps, one at a time.
inline constexpr std::string_view CORSIA_PRESENZA = "presenza";

/// Starts the presence of `app`: registers `Presenza` (kept when one is registered
/// already, and then nothing starts) with a new channel whose messages, as they are
/// sent, are handed one after the other to MotorePresenza by tasks of the lane
/// CORSIA_PRESENZA; 30 s after the last step, while a page is known, a timer of the
/// runtime gives it a timeout. The start of the presence is read from the application's
/// clock now. When the application ends its queued steps and timers are dropped and
/// the connection is closed without any frame, as when the channel closes.
void avvia_presenza(const shell::AppHandle& app,
                    FabbricaConnessioneDiscord fabbrica = fabbrica_discord_predefinita());

}  // namespace lumora
