#pragma once
// The session's notification server (org.freedesktop.Notifications) as the client's
// notifications meet it: whether one is there and what it can do, learned within a
// bounded time and remembered, so that a missing, failing or silent server costs a
// notification a round trip to the bus instead of a D-Bus timeout or a failed start
// of the server for every notification.

#include <chrono>
#include <cstddef>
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

/// Notifications whose actions can still arrive. libnotify delivers an action only
/// while its notification object lives, so each notification shown with actions is
/// kept until its server reports it closed, or is gone (another server owns the name:
/// nothing of the old one can come back). Servers that keep notifications in a list
/// of their own (a message tray) report them closed only when the user clears them,
/// so hundreds can be open; past this many, which no user reads through, the oldest
/// is closed on the server, so that nothing on screen is left without its action.
/// One costs about 2 KB (the object, its texts and its actions): at most about 2 MB.
inline constexpr std::size_t MASSIMO_NOTIFICHE_VIVE = 1000;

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
