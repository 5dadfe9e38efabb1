#pragma once
// Traits of a kernel object handle for util::Risorsa: given back by CloseHandle.
// Functions return null or INVALID_HANDLE_VALUE on failure, depending on the
// function, so both mean "none" and neither is ever closed.

#include <windows.h>

#include "util/risorsa.hpp"

namespace lumora::sistema::win32 {

struct TrattiManiglia {
    using Tipo = HANDLE;
    static Tipo nullo() noexcept { return INVALID_HANDLE_VALUE; }
    static bool valida(Tipo h) noexcept { return h != nullptr && h != INVALID_HANDLE_VALUE; }
    static void libera(Tipo h) noexcept { CloseHandle(h); }
};

using Maniglia = util::Risorsa<TrattiManiglia>;

}  // namespace lumora::sistema::win32
