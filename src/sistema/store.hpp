#pragma once
// The Store's answer on updates of the running package.

#include <cstdint>
#include <optional>

namespace lumora::sistema {

/// Asks the Store, for the current user, how many updates of the running package and
/// of its optional packages are waiting, and waits for the answer without a time
/// limit. None when the Store cannot be asked or the answer cannot be read (always
/// none without a package identity, and on Linux).
std::optional<std::uint32_t> aggiornamenti_store_in_attesa();

}  // namespace lumora::sistema
