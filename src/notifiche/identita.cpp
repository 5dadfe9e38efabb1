/*
 * Reads the package family name through the system layer once and keeps it, absence included.
 */
#include "notifiche/identita.hpp"

#include "sistema/identita.hpp"

namespace lumora {

const std::optional<std::string>& famiglia_pacchetto() {
    static const std::optional<std::string> famiglia = sistema::leggi_famiglia_pacchetto();
    return famiglia;
}

}  // namespace lumora
