// The user's XDG download folder.

#include "sistema/cartella_scaricati.hpp"

#include <cstdlib>

#include "util/file.hpp"

namespace lumora::sistema {
namespace fs = std::filesystem;

namespace {

std::optional<fs::path> variabile_assoluta(const char* nome) {
    const char* v = std::getenv(nome);
    if (v == nullptr || *v == '\0') return std::nullopt;
    fs::path p(v);
    if (!p.is_absolute()) return std::nullopt;
    return p;
}

}  // namespace

std::optional<fs::path> cartella_scaricati_utente() {
    if (auto diretta = variabile_assoluta("XDG_DOWNLOAD_DIR")) return diretta;
    const auto casa = variabile_assoluta("HOME");
    std::optional<fs::path> config = variabile_assoluta("XDG_CONFIG_HOME");
    if (!config && casa) config = *casa / ".config";
    if (config) {
        // Often a link kept by a dotfile manager: followed.
        if (const auto testo = util::leggi_file(*config / "user-dirs.dirs", util::LIMITE_LETTURA,
                                                util::Collegamenti::segui)) {
            if (auto base = cartella_download_da_user_dirs(*testo, casa.value_or(fs::path())))
                return base;
        }
    }
    if (!casa) return std::nullopt;
    return *casa / "Downloads";
}

}  // namespace lumora::sistema
