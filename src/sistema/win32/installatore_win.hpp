#pragma once
// The command line that starts the Windows installer on an update package.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace lumora::sistema::win32 {

/// One argument written so that the system's command-line parser
/// (CommandLineToArgvW, the C runtime) gives it back unchanged: quoted when empty or
/// when it holds a blank or a quotation mark, with backslashes doubled before a
/// quotation mark and before the closing one.
std::wstring quota_argomento(std::wstring_view argomento);

/// The arguments quoted and joined by single spaces.
std::wstring riga_di_comando(const std::vector<std::wstring>& argomenti);

/// The installer program (msiexec.exe in the system folder) and its arguments for an
/// unattended install with a progress bar only ("passive"), without a reboot.
std::vector<std::wstring> argomenti_installatore(const std::filesystem::path& programma,
                                                 const std::filesystem::path& pacchetto);

}  // namespace lumora::sistema::win32
