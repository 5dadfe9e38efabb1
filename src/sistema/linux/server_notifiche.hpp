#pragma once
// The session's notification server (org.freedesktop.Notifications) as the client's
// notifications meet it: whether one is there and what it can do, learned within a
// bounded time and remembered, so that a missing, failing or silent server costs a
// notification a round trip to the bus instead of a D-Bus timeout or a failed start
// of the server for every notification.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumora::sistema {

/// The server that owns the name now.
struct ServerNotifiche {
    /// Its unique bus name: another name means another server (a restart).
    std::string proprietario;
    /// What GetCapabilities answered.
    std::vector<std::string> capacita;

    bool puo(std::string_view capacita) const;
};

/// How long the server may take to answer GetCapabilities.
inline constexpr std::chrono::milliseconds LIMITE_RISPOSTA_SERVER{2000};
/// How long the bus may take to start a server that is not running (activation).
inline constexpr std::chrono::milliseconds LIMITE_AVVIO_SERVER{5000};
/// After a start that failed, or a server that did not answer in time, no new start
/// and no new question to that server for this long: notifications fail at once
/// meanwhile. A server that takes the name by itself is found at the next one.
inline constexpr std::chrono::seconds PAUSA_SERVER_ASSENTE{60};

/// The server that can show a notification now, its capabilities asked once per
/// server; none when the session bus cannot be reached, no server runs and none can
/// be started (or a start failed less than PAUSA_SERVER_ASSENTE ago), or the server
/// did not answer in time. Callable from any thread; callers take turns.
std::optional<ServerNotifiche> server_notifiche();

/// A call to the server failed: it is asked again (its capabilities included) next
/// time; when it did not answer in time (`senza_risposta`), not before
/// PAUSA_SERVER_ASSENTE has passed.
void server_notifiche_guasto(bool senza_risposta);

/// Forgets what was learned, pauses included (a new session bus, tests).
void dimentica_server_notifiche();

}  // namespace lumora::sistema
