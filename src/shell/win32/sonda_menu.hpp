#pragma once
// The readers of the tray menu's watcher on Win32: the pointer, the mouse buttons,
// the taskbar windows and their corners, and the forcing of the menu window to
// the foreground.

#include <memory>

#include "shell/sonda_menu.hpp"

namespace lumora::shell::win32 {

std::shared_ptr<SondaMenu> crea_sonda_menu();

}  // namespace lumora::shell::win32
