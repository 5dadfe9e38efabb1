#pragma once
// Whole-file reading, atomic writing and the application's folders.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace lumora::util {

/// The whole file as bytes; none on any error (missing, unreadable, a folder).
std::optional<std::string> leggi_file(const std::filesystem::path& percorso);

/// Writes `contenuto` to `percorso` so that the file holds either the old or the new
/// content, never a mix: a uniquely named temporary file in the same folder is created
/// exclusively, written whole, flushed to disk and renamed over the target. On any
/// failure the temporary file is removed, the target is left as it was and the result
/// is false.
bool scrivi_file_atomico(const std::filesystem::path& percorso, std::string_view contenuto);

/// Creates `cartella` and its missing ancestors; true when it exists as a folder afterwards.
bool crea_cartelle(const std::filesystem::path& cartella);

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
