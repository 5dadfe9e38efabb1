#pragma once
// The package identity of the running process.

#include <optional>
#include <string>

namespace lumora::sistema {

/// The package family name of the process (UTF-8), or none when it runs without a
/// package identity or the name cannot be read. Asks the system every time it is
/// called: the client asks once and keeps the answer.
std::optional<std::string> leggi_famiglia_pacchetto();

}  // namespace lumora::sistema
