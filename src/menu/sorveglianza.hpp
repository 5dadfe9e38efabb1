#pragma once
// The menu's auto-close watcher and the menu log "lumora-menu.log".
//
// While the menu is open a watcher polls every 50 ms and closes it on a press
// outside the window, on a taskbar that moved while the pointer is outside (an
// auto-hiding taskbar), or when the pointer stayed outside for 6 s or more.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "menu/finestra_menu.hpp"
#include "shell/app.hpp"
#include "shell/geometria.hpp"
#include "shell/sonda_menu.hpp"

namespace lumora {

using shell::SondaMenu;

inline constexpr std::uint32_t INTERVALLO_SORVEGLIANZA_MS = 50;
inline constexpr std::int32_t SOGLIA_BARRA_PX = 4;
/// Whole seconds outside that are still tolerated.
inline constexpr std::int64_t SECONDI_FUORI_TOLLERATI = 5;

inline constexpr const char* NOME_LOG_MENU = "lumora-menu.log";
inline constexpr std::uintmax_t LIMITE_LOG_MENU = 200000;

/// Starts the watcher of the opening numbered `generazione`: a poll every 50 ms on
/// the application's clock, each a timer of the task runtime (no thread waits between
/// them), until the menu closes, hides or opens again. An error when the first timer
/// could not be armed.
shell::Esito sorveglia_menu(const shell::AppHandle& app, std::uint64_t generazione);

/// The folder of the log: $XDG_RUNTIME_DIR when it is a folder of this user that no one
/// else can write, else the private folder "lumora-<uid>" (mode 0700) in the temporary
/// folder; none when neither is safe.
std::optional<std::filesystem::path> cartella_log_menu();

/// Appends "<ms> <messaggio>\n" to the file, deleting it first when it is larger than
/// the limit. Never follows a symbolic link, never blocks, never fails.
void scrivi_riga_log(const std::filesystem::path& file, std::uint64_t ms,
                     std::string_view messaggio);

/// The lane of the task runtime that writes the menu log, one line at a time.
inline constexpr std::string_view CORSIA_LOG_MENU = "log-menu";

/// Has one line appended to "lumora-menu.log", stamped with the application's time now,
/// by a task of the lane CORSIA_LOG_MENU, so the lines keep the order of the calls and
/// the caller (the UI thread) touches no file. Dropped when the runtime takes no more
/// work (the application is ending).
void scrivi_log_menu(const shell::AppHandle& app, std::string_view messaggio);

/// The opening line: "aperto in x,y barra=[(h, l, t), ...]".
std::string riga_apertura(double x, double y, const std::vector<PosizioneBarra>& barre);

}  // namespace lumora
