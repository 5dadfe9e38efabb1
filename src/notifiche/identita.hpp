#pragma once
// Whether the client runs as a package with an identity of its own (a Store install).

#include <optional>
#include <string>

namespace lumora {

/// The package family name of the process, or none. Asked of the system on the first
/// call, on whichever thread makes it (others wait for it), and kept for the whole run.
const std::optional<std::string>& famiglia_pacchetto();

}  // namespace lumora
