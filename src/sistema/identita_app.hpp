#pragma once
// The application identity of an install without package identity: what Windows asks
// of a desktop program before it shows toasts under that program's own identity.

#include <string_view>

namespace lumora::sistema {

/// Makes `id` the application identity of this install and of the running process:
/// registers it for the current user (its display name `nome` and, when the program's
/// folder holds one, its icon), gives it to the process, and puts it on the
/// Start-menu shortcut named `nome` that starts this program when that shortcut does
/// not carry it yet. Runs on a thread with COM initialised, before the first window.
/// Every failure is ignored: toasts then fall back as without an identity. Nothing
/// happens where the system has no such identities.
void registra_identita_app(std::string_view id, std::string_view nome);

}  // namespace lumora::sistema
