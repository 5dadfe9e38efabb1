#pragma once
// Whole-file reading, atomic writing and the application's folders.

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "util/esito.hpp"

namespace lumora::util {

/// The most bytes `leggi_file` takes unless told otherwise: far more than any file the
/// client keeps, far less than what would strain memory.
inline constexpr std::size_t LIMITE_LETTURA = 1024 * 1024;

/// Whether `leggi_file` follows a symbolic link that is the path's last component.
enum class Collegamenti { rifiuta, segui };

/// The whole file as bytes. None on any error (missing, unreadable), for anything but a
/// regular file (a folder, a FIFO, a device, a socket), for a file of more than `limite`
/// bytes and, unless `collegamenti` says otherwise, for a symbolic link as the last
/// component. Never waits on a special file: a FIFO without a writer answers at once.
std::optional<std::string> leggi_file(const std::filesystem::path& percorso,
                                      std::size_t limite = LIMITE_LETTURA,
                                      Collegamenti collegamenti = Collegamenti::rifiuta);

/// Writes `contenuto` to `percorso` so that the file holds either the old or the new
/// content, never a mix: a uniquely named temporary file in the same folder is created
/// exclusively, written whole, flushed to disk and renamed over the target. On any
/// failure the temporary file is removed, the target is left as it was and the error
/// names the target and what failed.
Esito scrivi_file_atomico(const std::filesystem::path& percorso, std::string_view contenuto);

/// `scrivi_file_atomico` for a crash hook, which may run inside a signal handler: it also
/// creates the missing folders above `percorso`, and on POSIX it makes only
/// async-signal-safe calls (no allocation, no lock). The temporary file is named as
/// `scrivi_file_atomico` names it. False on any failure, also for a path of 4000 bytes
/// or more: a bare answer, because an error text would allocate inside the handler.
bool scrivi_file_atomico_in_emergenza(const std::filesystem::path& percorso,
                                      std::string_view contenuto) noexcept;

/// Age from which a temporary file of `scrivi_file_atomico` counts as abandoned: a write
/// takes milliseconds, so a file this old belongs to no write still under way.
inline constexpr std::chrono::seconds ETA_TEMPORANEO_ABBANDONATO{60};

/// True for the names that `scrivi_file_atomico` gives its temporary files:
/// "." + the target's name + ".tmp-" + 12 characters of [0-9a-z].
bool nome_temporaneo(std::string_view nome);

/// Removes from `cartella` (not its subfolders) the temporary files left by writes that
/// were cut short: regular files with a name of `nome_temporaneo`, last changed at least
/// `eta_minima` ago. Links, folders and every other name stay. Errors are ignored; the
/// result is how many files went.
std::size_t rimuovi_temporanei_abbandonati(
    const std::filesystem::path& cartella,
    std::chrono::seconds eta_minima = ETA_TEMPORANEO_ABBANDONATO);

/// Creates `cartella` and its missing ancestors; success when it exists as a folder
/// afterwards.
Esito crea_cartelle(const std::filesystem::path& cartella);

/// The application's data folder: on Linux $XDG_DATA_HOME when set and absolute, else
/// $HOME/.local/share, joined with `identificatore`; on Windows %APPDATA% joined with
/// it. None when no base resolves or the identifier is empty, ".", "..", or holds a
/// path separator. The folder is not created.
std::optional<std::filesystem::path> cartella_dati(std::string_view identificatore);

/// The folder for temporary files: $TMPDIR else /tmp on Linux; %TEMP% else %TMP% on Windows.
std::filesystem::path cartella_temporanea();

/// A short random tag (12 characters of [0-9a-z]) for temporary file names. Unique
/// names come from exclusive creation; the tag only makes a clash unlikely.
std::string etichetta_casuale();

}  // namespace lumora::util
