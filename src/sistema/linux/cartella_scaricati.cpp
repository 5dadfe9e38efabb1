// The user's XDG download folder.

#include "sistema/cartella_scaricati.hpp"

#include "sistema/file_nativi.hpp"
#include "util/file.hpp"

namespace lumora::sistema {
namespace fs = std::filesystem;

// Tries three sources in turn: the environment, the user-dirs.dirs file, then HOME. A file that
// cannot be read or yields no folder only moves the search on, so the result is none only when
// HOME is missing too.
std::optional<fs::path> cartella_scaricati_utente() {
    if (auto diretta = variabile_percorso_assoluto("XDG_DOWNLOAD_DIR")) return diretta;
    const auto casa = variabile_percorso_assoluto("HOME");
    std::optional<fs::path> config = variabile_percorso_assoluto("XDG_CONFIG_HOME");
    // With HOME=/home/u and no XDG_CONFIG_HOME, /home/u/.config/user-dirs.dirs is read.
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
