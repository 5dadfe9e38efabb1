// The user's download folder in the profile.

#include "sistema/cartella_scaricati.hpp"

#include <cstdlib>

namespace lumora::sistema {

std::optional<std::filesystem::path> cartella_scaricati_utente() {
    const wchar_t* profilo = _wgetenv(L"USERPROFILE");
    if (profilo == nullptr) return std::nullopt;
    return std::filesystem::path(profilo) / "Downloads";
}

}  // namespace lumora::sistema
