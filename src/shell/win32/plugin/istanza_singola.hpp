#pragma once
// Single instance per user and logon session on Windows. The first launch takes a
// named mutex (in the session's namespace, its name carrying the user's SID) and
// serves a named pipe whose name carries the user's SID and the session id. A later
// launch finds the mutex held, writes its arguments (program path first) and working
// folder to the pipe in one message, waits for the answer and ends with status 0
// without opening a window.
//
// The pipe admits local clients only (PIPE_REJECT_REMOTE_CLIENTS), its DACL grants
// access to the user alone, and the running instance checks that the process at the
// other end runs as the same user before it reads anything. A message that is not of
// the expected form, or larger than MASSIMO_MESSAGGIO_ISTANZA, is refused and the
// running instance goes on serving.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/app.hpp"
#include "shell/servizi.hpp"

namespace lumora::shell::win32 {

/// Ends a second launch once its arguments are handed over, with the exit code
/// (0 after a hand-over, 1 when the running instance could not be reached).
/// Default: flush the standard streams and ExitProcess.
using FineProcesso = std::function<void(int codice)>;

/// The plugin. Its initialisation (while the application is built) is where a second
/// launch hands over and ends; when `fine` returns instead of ending the process, the
/// initialisation fails so that the application is not built.
std::unique_ptr<Plugin> plugin_istanza_singola(GestoreSecondaIstanza gestore,
                                               FineProcesso fine = nullptr);

/// The largest hand-over message the running instance reads, in bytes.
inline constexpr std::size_t MASSIMO_MESSAGGIO_ISTANZA = 64 * 1024;

/// The names of the mutex and of the pipe for an application identifier, the user's
/// SID (as text) and the session id.
std::wstring nome_mutex_istanza(std::string_view identificatore, std::wstring_view sid);
std::wstring nome_pipe_istanza(std::string_view identificatore, std::wstring_view sid,
                               std::uint32_t sessione);
/// The same for the process's own user and session; none when they cannot be read.
std::optional<std::wstring> nome_pipe_istanza_corrente(std::string_view identificatore);

/// The hand-over message: the tag "LMI1", the number of arguments, each argument and
/// then the folder as a 32-bit little-endian length followed by its bytes.
std::string codifica_consegna(const std::vector<std::string>& argomenti, std::string_view cartella);
struct Consegna {
    std::vector<std::string> argomenti;
    std::string cartella;
};
/// None when the message is not exactly of that form.
std::optional<Consegna> decodifica_consegna(std::string_view messaggio);

}  // namespace lumora::shell::win32
