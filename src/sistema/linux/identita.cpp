// Package identity on Linux: the program is never installed as a package with an
// identity of its own, so there is no family name.

#include "sistema/identita.hpp"

namespace lumora::sistema {

std::optional<std::string> leggi_famiglia_pacchetto() {
    return std::nullopt;
}

}  // namespace lumora::sistema
