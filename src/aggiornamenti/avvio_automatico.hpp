#pragma once
// Start at login: the Run value with the start command (every install) and, with a
// package identity, the package's start-up task; the switch of the tray menu and the
// repair of the Run value at start.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "shell/app.hpp"
#include "sistema/avvio.hpp"

namespace lumora {

/// The id of the package's start-up task.
inline constexpr std::string_view ID_ATTIVITA_AVVIO = "AvvioLumoraOrzet";

/// The flag that starts the client with its main window hidden.
inline constexpr std::string_view ARGOMENTO_NASCOSTA = "--nascosta";

/// The system services that start at login uses: the real ones unless replaced.
struct SistemaAvvio {
    /// The process has a package identity.
    std::function<bool()> pacchetto;
    std::function<sistema::AperturaChiaveRun()> apri_chiave_run;
    std::function<sistema::ValoreRun(sistema::ChiaveRun&)> leggi_valore_run;
    std::function<void(sistema::AperturaChiaveRun)> chiudi_chiave_run;
    std::function<util::Esito(std::optional<std::string_view>)> scrivi_valore_run;
    std::function<std::optional<std::string>()> percorso_eseguibile;
    std::function<util::Esito()> apri_impostazioni_avvio;
    std::function<std::unique_ptr<sistema::AttivitaAvvio>(std::string_view)> attivita_avvio;

    /// The real services.
    SistemaAvvio();
};

/// The start command: the executable's path in double quotation marks, a space and
/// "--nascosta"; none when the path cannot be obtained.
std::optional<std::string> comando_avvio(const SistemaAvvio& sistema = {});

/// The Run value exists and reads as text (an empty text too).
bool avvio_run_presente(const SistemaAvvio& sistema = {});

/// Writes the Run value with the start command (nothing without one), or deletes
/// it; failures are ignored.
void scrivi_avvio_run(bool attivo, const SistemaAvvio& sistema = {});

/// Start at login is on: the package's start-up task is enabled (or enabled by
/// policy), else the Run value exists. Asked afresh each time.
bool avvio_attivo(const SistemaAvvio& sistema = {});

/// The tray menu's switch (run on a thread of its own): turns start at login over,
/// opens the system's start-up settings when switching on left it off, then has the
/// UI thread refresh the tray and the menu page.
void cambia_avvio(const shell::AppHandle& app, const SistemaAvvio& sistema = {});

/// The setup step's repair, only without a package identity: an existing Run value
/// that differs from the start command is written again; none is never created.
void ripara_avvio_run(const SistemaAvvio& sistema = {});

}  // namespace lumora
