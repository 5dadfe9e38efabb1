/*
 * Calls the function under two handlers, std::exception first for its what() text; an empty
 * function lands there too, as std::bad_function_call.
 */
#include "shell/protetto.hpp"

#include <exception>
#include <string>

#include "util/fatale.hpp"

namespace lumora::shell {

void protetto(const std::function<void()>& f) {
    try {
        f();
    } catch (const std::exception& e) {
        util::errore_fatale(std::string("uncaught exception in a UI callback: ") + e.what());
    } catch (...) {
        util::errore_fatale("uncaught exception in a UI callback");
    }
}

}  // namespace lumora::shell
