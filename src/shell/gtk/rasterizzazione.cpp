/*
 * Scans a directory for a render node and, finding none, turns on CPU rasterising through the
 * process environment.
 */
#include "shell/gtk/rasterizzazione.hpp"

#include <cstdlib>
#include <string>
#include <system_error>

namespace lumora::shell::gtk {

bool ha_nodo_rendering(const std::filesystem::path& cartella) {
    std::error_code errore;
    std::filesystem::directory_iterator voce(cartella, errore);
    // A missing or unreadable directory counts as holding no node, so the CPU is chosen.
    if (errore) return false;
    for (; voce != std::filesystem::directory_iterator(); voce.increment(errore)) {
        if (errore) return false;
        if (voce->path().filename().string().starts_with("renderD")) return true;
    }
    return false;
}

bool scegli_rasterizzazione(const std::filesystem::path& cartella) {
    // Presence alone decides: even an empty value or "0" stays and gives false.
    if (std::getenv(VARIABILE_RASTERIZZAZIONE_CPU) != nullptr) return false;
    if (ha_nodo_rendering(cartella)) return false;
    return ::setenv(VARIABILE_RASTERIZZAZIONE_CPU, "1", 0) == 0;
}

}  // namespace lumora::shell::gtk
