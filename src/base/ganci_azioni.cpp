/*
 * Checks the managed state, then its hook, before calling: an empty std::function throws.
 */
#include "base/ganci_azioni.hpp"

namespace lumora {

bool avvio_attivo_per_menu(const shell::AppHandle& app) {
    auto* ganci = app.stato<GanciAzioni>();
    return ganci != nullptr && ganci->avvio_attivo && ganci->avvio_attivo(app);
}

}  // namespace lumora
