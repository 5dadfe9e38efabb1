/*
 * Copies the shared arguments into a string for the builder, returned for chaining.
 */
#include "base/argomenti_browser.hpp"

#include <string>

namespace lumora {

shell::CostruttoreFinestra& imposta_argomenti_browser(shell::CostruttoreFinestra& costruttore) {
    return costruttore.argomenti_browser(std::string(ARGOMENTI_BROWSER));
}

}  // namespace lumora
