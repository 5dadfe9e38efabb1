#pragma once
// Start at login: the current user's Run value (on Linux, an XDG autostart entry whose
// Exec line is the value's text), the path of the running program, the package's
// start-up task and the system's page of start-up apps.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "util/esito.hpp"

namespace lumora::sistema {

/// The name of the client's Run value (on Linux, of its autostart entry's file).
inline constexpr std::string_view NOME_VALORE_RUN = "LumoraEOrzet";

/// An open handle of the Run key, opened for reading; destroying it closes it.
class ChiaveRun {
public:
    virtual ~ChiaveRun() = default;
};

/// The Run key opened, or why not.
using AperturaChiaveRun = util::Risultato<std::unique_ptr<ChiaveRun>>;

/// Opens the current user's Run key for reading.
AperturaChiaveRun apri_chiave_run();

/// The value NOME_VALORE_RUN as UTF-8 text, or why it cannot be read (missing, not a
/// text type). Windows: REG_SZ, REG_EXPAND_SZ (not expanded) and REG_MULTI_SZ (inner
/// NULs become line feeds) are text; trailing NULs are removed; unpaired surrogates
/// become U+FFFD; a value longer than the first buffer is read whole. Linux: the
/// command the entry's Exec line starts, as a quoted program and its arguments
/// (empty when the line does not parse).
using ValoreRun = util::Risultato<std::string>;
ValoreRun leggi_valore_run(ChiaveRun& chiave);

/// Closes the handle the opening gave, or discards its error.
void chiudi_chiave_run(AperturaChiaveRun apertura);

/// Writes the value with `testo` (REG_SZ, NUL-terminated) or, with none, deletes it;
/// the key is created when missing. A value that does not exist deletes without
/// error. On failure, what failed.
util::Esito scrivi_valore_run(std::optional<std::string_view> testo);

/// The full path of the running executable as the system reports it (UTF-8; on
/// Windows unpaired surrogates become U+FFFD); none when it cannot be obtained.
std::optional<std::string> percorso_eseguibile();

/// Opens the system's settings page of start-up apps through the system's opener
/// (never a command interpreter). An error when there is none or it cannot be opened
/// (Linux has no such page).
util::Esito apri_impostazioni_avvio();

/// The states of the package's start-up task, with the system's numbering.
enum class StartupTaskState : std::int32_t {
    Disabled = 0,
    DisabledByUser = 1,
    Enabled = 2,
    DisabledByPolicy = 3,
    EnabledByPolicy = 4,
};

/// The package's start-up task, obtained and awaited to its end.
class AttivitaAvvio {
public:
    virtual ~AttivitaAvvio() = default;
    /// Its state now; none when it cannot be read.
    virtual std::optional<StartupTaskState> stato() = 0;
    /// Disables it.
    virtual util::Esito disabilita() = 0;
    /// Asks the system to enable it and waits for the answer; the new state, or none
    /// on failure.
    virtual std::optional<StartupTaskState> richiedi_abilitazione() = 0;
};

/// The start-up task `id` of the running package; none without a package identity,
/// when the system has no such task, or on any failure (always none on Linux).
std::unique_ptr<AttivitaAvvio> attivita_avvio(std::string_view id);

}  // namespace lumora::sistema
