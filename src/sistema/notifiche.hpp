#pragma once
// Desktop notifications with buttons ("toasts"), the plain notification the client
// falls back on, and the user's do-not-disturb state: one service per system, the
// only way the program reaches the system's notifications.
//
// The client builds what a toast shows and what its buttons hand back; the service
// shows it with the system's notification facility and calls the activation callback
// when the user clicks the toast or one of its buttons.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "util/esito.hpp"
#include "util/immagine.hpp"

namespace lumora::sistema {

/// The sound a toast plays.
enum class SuonoToast {
    Silenzioso,   ///< no sound at all
    Predefinito,  ///< the system's default notification sound
    Messaggio,    ///< an instant message arrived
    Promemoria,   ///< a reminder
    Sms,          ///< a short text message arrived
};

/// One button: its label and the activation argument it hands back.
struct PulsanteToast {
    std::string etichetta;
    std::string argomento;
    bool operator==(const PulsanteToast&) const = default;
};

/// Called with the activation argument: a button's argument, or "apri" for a click on
/// the toast itself. Runs on a thread of the system's choosing (on Linux, the thread
/// running the GLib main loop): the callee hands its work on and returns.
using AttivazioneToast = std::function<void(const std::string& argomento)>;

struct Toast {
    /// The application identity the toast is shown under.
    std::string identita;
    /// Plain texts, shown as they are (never read as markup).
    std::string titolo;
    std::string corpo;
    SuonoToast suono = SuonoToast::Predefinito;
    /// The client's category of the notification (its id: "ticket", "menzioni",
    /// "bacheca", "voti", "eventi", "altro"); where the system classes notifications,
    /// the class and the urgency follow from it.
    std::string categoria;
    /// In display order.
    std::vector<PulsanteToast> pulsanti;
    AttivazioneToast su_attivazione;
};

/// The activation argument of a click on the toast itself.
inline constexpr const char* ARGOMENTO_CLIC_TOAST = "apri";

class ServizioToast {
public:
    virtual ~ServizioToast() = default;
    /// Shows the toast; the error says why it could not be shown. The service keeps
    /// what the activation needs for as long as the system may still activate the
    /// toast. Callable from any thread.
    virtual util::Esito mostra(const Toast& toast) = 0;
    /// The plain notification, for when a toast cannot be shown: a title and a body
    /// (plain texts), no buttons, nothing handed back. On Linux a notification of the
    /// same server and hints as the toasts, without actions; on Windows a balloon of
    /// a notification-area icon of the service's own. The error says why it could
    /// not be shown. Callable from any thread.
    virtual util::Esito mostra_semplice(const std::string& titolo, const std::string& corpo) = 0;
    /// The user asked not to be disturbed. A failed query counts as not busy.
    /// Callable from any thread.
    virtual bool utente_occupato() = 0;
};

/// The system's toast service; `nome_app` names the sender where the system asks for
/// one, and `voce_desktop` is the id of the client's desktop entry (its file name
/// without ".desktop"; empty: none) where the system links a notification to one, and
/// `icona` the plain notification's icon where the system draws one of the program's
/// (Windows' balloon; without it, the system's application icon). Nothing is
/// contacted before the first notification or query.
std::shared_ptr<ServizioToast> crea_servizio_toast(
    const std::string& nome_app, const std::string& voce_desktop = {},
    const std::optional<util::ImmagineRgba>& icona = std::nullopt);

}  // namespace lumora::sistema
