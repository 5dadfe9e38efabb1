// Linux desktops name a program's notifications by the application's own name:
// nothing to register.

#include "sistema/identita_app.hpp"

namespace lumora::sistema {

void registra_identita_app(std::string_view, std::string_view) {}

}  // namespace lumora::sistema
