// The client's download folder.
#include "download/download.hpp"
#include "sistema/cartella_scaricati.hpp"

namespace lumora {

std::optional<std::filesystem::path> cartella_download() {
    auto base = sistema::cartella_scaricati_utente();
    if (!base) return std::nullopt;
    return *base / "Lumora";
}

}  // namespace lumora
