#pragma once
// What the plugins take from the Win32 layer: the owners of Win32 handles, the text
// of an error code, and a thread of their own with a message-only window.

#include "sistema/win32/fila_messaggi.hpp"
#include "sistema/win32/maniglia_win.hpp"
#include "sistema/win32/testo_win.hpp"

namespace lumora::shell::win32 {

using sistema::win32::ChiaveRegistro;
using sistema::win32::FilaMessaggi;
using sistema::win32::Maniglia;
using sistema::win32::MemoriaLocale;
using sistema::win32::testo_errore_win32;

}  // namespace lumora::shell::win32
