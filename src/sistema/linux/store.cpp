// Linux has no Store: the client never runs with a package identity here.

#include "sistema/store.hpp"

namespace lumora::sistema {

std::optional<std::uint32_t> aggiornamenti_store_in_attesa() {
    return std::nullopt;
}

}  // namespace lumora::sistema
