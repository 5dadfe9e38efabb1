#pragma once
// The shell uses the program's one result type.

#include "util/esito.hpp"

namespace lumora::shell {

using Esito = util::Esito;
template <typename T>
using Risultato = util::Risultato<T>;

}  // namespace lumora::shell
