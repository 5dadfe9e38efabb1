#pragma once
// Toasts: how one is built and shown (a second attempt under a fallback identity),
// the toasts shown recently, what a click or a button does, and the snooze.

#include <chrono>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "shell/app.hpp"
#include "sistema/notifiche.hpp"
#include "util/esito.hpp"

namespace lumora {

/// The identity of the second attempt, when the client's own is refused: the one
/// under which Windows registers its PowerShell.
inline constexpr std::string_view IDENTITA_RISERVA =
    "{1AC14E77-02E7-4E5D-B744-2EB1AE5198B7}\\WindowsPowerShell\\v1.0\\powershell.exe";

/// Activation arguments of the buttons.
inline constexpr std::string_view ARGOMENTO_APRI = "apri";
inline constexpr std::string_view PREFISSO_LETTA = "letta:";
inline constexpr std::string_view ARGOMENTO_DOPO = "dopo";

/// At most this many characters of the site's id go into "letta:".
inline constexpr std::size_t MASSIMO_ID_RIDOTTO = 80;
/// Toasts kept in ToastAttivi.
inline constexpr std::size_t MASSIMO_TOAST_ATTIVI = 25;

/// The snooze: one hour, then five minutes more while the user is busy, at most
/// MASSIMO_ATTESE_OCCUPATO times.
inline constexpr std::chrono::milliseconds ATTESA_RINVIO = std::chrono::seconds(3600);
inline constexpr std::chrono::milliseconds ATTESA_OCCUPATO = std::chrono::seconds(300);
inline constexpr int MASSIMO_ATTESE_OCCUPATO = 12;

/// The application's toast service: the one registered in managed state, else the
/// system's, registered on first use.
sistema::ServizioToast& servizio_toast(const shell::AppHandle& app);

/// Where a click leads: `path` when it begins with "/", "store:" when it is exactly
/// that, else "/notifications/".
std::string percorso_lancio(std::string_view path);

/// The characters of `id` that are ASCII letters, digits, "_" or "-", in order, at
/// most MASSIMO_ID_RIDOTTO of them.
std::string id_ridotto(std::string_view id);

/// The sound of a toast: silent unless `suono`; else by the category id (exact match):
/// "menzioni" a message, "ticket" and "eventi" a reminder, "voti" a text message, any
/// other the system's default.
sistema::SuonoToast suono_toast(std::string_view categoria, bool suono);

/// "Apri" always; "Segna come letta" when the reduced id is not empty; "Tra un'ora"
/// unless `path` is exactly "store:".
std::vector<sistema::PulsanteToast> pulsanti_toast(std::string_view path, std::string_view ridotto);

/// What a toast's activation acts on: the application, where a click leads, and the
/// notification exactly as mostra_toast received it (for the snooze). Never changes
/// after it is made, so any thread may use it.
class GestoreAttivazioneToast {
public:
    GestoreAttivazioneToast(shell::AppHandle app, std::string lancio, std::string titolo,
                            std::string corpo, std::string path, std::string categoria,
                            std::string id);

    /// Acts on the activation argument: exactly "dopo" starts a snooze thread;
    /// "letta:" followed by an id posts segna_letta with that id to the UI thread;
    /// anything else (none, "apri") posts the navigation to the launch path. Returns
    /// at once; callable from any thread.
    void su_attivazione_toast(const std::string& argomento) const;

    const std::string& lancio() const { return lancio_; }

private:
    // The application keeps its active toasts and so this handler: a weak handle.
    const shell::AppDebole app_;
    const std::string lancio_;
    const std::string titolo_;
    const std::string corpo_;
    const std::string path_;
    const std::string categoria_;
    const std::string id_;
};

/// A toast as built: what the service shows, and its activation handler.
struct DescrizioneToast {
    sistema::Toast toast;
    std::shared_ptr<const GestoreAttivazioneToast> gestore;
};

/// Builds a toast under `identita`: title and body, the sound, the buttons, and a new
/// activation handler holding the notification as received. No other effect.
DescrizioneToast costruisci_toast(std::string identita, const shell::AppHandle& app,
                                  std::string lancio, const std::string& titolo,
                                  const std::string& corpo, const std::string& path,
                                  const std::string& categoria, const std::string& id, bool suono,
                                  const std::string& ridotto);

/// Managed state: the last MASSIMO_TOAST_ATTIVI toasts shown, oldest first, with
/// their activation handlers.
struct ToastAttivi {
    std::mutex mutex;
    std::deque<DescrizioneToast> elenco;
};

/// Shows a toast under the client's identity (the package family name followed by
/// "!App", else the application identifier), or, when that fails, once more under
/// IDENTITA_RISERVA. An error when no toast could be shown. Runs on the caller's thread.
util::Esito mostra_toast(const shell::AppHandle& app, const std::string& titolo,
                         const std::string& corpo, const std::string& path,
                         const std::string& categoria, bool suono, const std::string& id);

/// The script that tells the main window's page that the notification `id` was read.
std::string js_segna_letta(std::string_view id);

/// Evaluates js_segna_letta in the main window; nothing without one. UI thread.
void segna_letta(const shell::AppHandle& app, const std::string& id);

/// What a snooze owns.
struct Rinvio {
    shell::AppHandle app;
    std::string titolo;
    std::string corpo;
    std::string path;
    std::string categoria;
    std::string id;
};

/// Arms a snooze on the task runtime's timers: waits ATTESA_RINVIO, then
/// ATTESA_OCCUPATO while the user is busy (asking at most MASSIMO_ATTESE_OCCUPATO
/// times), decides the sound afresh and posts the same toast to the UI thread. An
/// error when the first timer could not be armed.
shell::Esito rinvia_toast(Rinvio rinvio);

}  // namespace lumora
