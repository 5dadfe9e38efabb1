#pragma once
// The web content of the client's test build on Windows: no engine, as on a machine
// without one, but the page's calls of the shell come from outside the process. A
// test sends a window a WM_COPYDATA message whose data is the UTF-8 text
// "<command>\n<JSON arguments>" (SCRITTO_PAGINA as dwData), and the content hands it
// to its window as its page would, from the page's current URL.

#include <windows.h>

#include "shell/win32/contenuto_web.hpp"

namespace lumora::prova {

/// The WM_COPYDATA tag of a page call.
inline constexpr ULONG_PTR SCRITTO_PAGINA = 0x4B58;

shell::win32::FabbricaContenuto fabbrica_pagina_prova();

}  // namespace lumora::prova
