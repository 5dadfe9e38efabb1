#pragma once
// The user's download folder, where the system keeps it.

#include <filesystem>
#include <optional>
#include <string_view>

namespace lumora::sistema {

/// The user's download folder; none when it cannot be found. Nothing is created.
/// - Windows: %USERPROFILE%\Downloads (an empty USERPROFILE gives the relative folder
///   Downloads).
/// - Linux: the user's XDG download folder: $XDG_DOWNLOAD_DIR when absolute, else the
///   XDG_DOWNLOAD_DIR line of user-dirs.dirs in $XDG_CONFIG_HOME (or $HOME/.config),
///   else $HOME/Downloads; none without an absolute HOME for the last two.
std::optional<std::filesystem::path> cartella_scaricati_utente();

/// The download folder named by the XDG_DOWNLOAD_DIR line of a user-dirs.dirs text
/// (the last usable one). Read without a shell: "$HOME/..." or "${HOME}/..." is joined
/// to `casa`, "/..." is taken as it is, and a backslash before a quote, a backslash,
/// "$" or "`" is undone; a value with any other expansion, or a relative one, is
/// skipped.
std::optional<std::filesystem::path> cartella_download_da_user_dirs(
    std::string_view testo, const std::filesystem::path& casa);

}  // namespace lumora::sistema
