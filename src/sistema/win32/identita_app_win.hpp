#pragma once
// The pieces of the application identity's registration, for the tests.

#include <windows.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace lumora::sistema::win32 {

/// The key, under HKEY_CURRENT_USER, that registers the identity `id` of a program
/// without package identity: Software\Classes\AppUserModelId\<id>.
std::wstring chiave_identita_app(std::string_view id);

/// Writes DisplayName (`nome`) and, when `icona` is given, IconUri (its path) under
/// that key of `radice`, both as expandable strings. True when both were written.
bool scrivi_identita_app(HKEY radice, std::string_view id, std::string_view nome,
                         const std::optional<std::filesystem::path>& icona);

/// The application identity a shortcut (.lnk) carries (System.AppUserModel.ID), or
/// none when the file cannot be read or carries none.
std::optional<std::string> id_collegamento(const std::filesystem::path& collegamento);

/// Gives the shortcut the identity `id`, when it starts `programma` (the same file,
/// compared without regard to case) and does not carry `id` already; saves it in
/// place. True when the shortcut carries `id` afterwards.
bool imposta_id_collegamento(const std::filesystem::path& collegamento,
                             const std::filesystem::path& programma, std::string_view id);

}  // namespace lumora::sistema::win32
