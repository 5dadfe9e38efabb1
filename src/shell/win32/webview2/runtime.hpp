#pragma once
// Finding the installed WebView2 runtime without the SDK's loader: the version its
// updater records in the registry (per machine, then per user), the folder it lives
// in, and the comparison against the oldest version the host works with.

#include <array>
#include <compare>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace lumora::shell::win32::webview2 {

/// The runtime's client key of its updater, under HKLM (32-bit view) and HKCU.
inline constexpr const wchar_t* CHIAVE_CLIENT =
    L"SOFTWARE\\Microsoft\\EdgeUpdate\\Clients\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
/// The same runtime's state key: its value "EBWebView" names the version's folder.
inline constexpr const wchar_t* CHIAVE_STATO =
    L"SOFTWARE\\Microsoft\\EdgeUpdate\\ClientState\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";

/// A four-part version "a.b.c.d".
struct Versione {
    std::array<std::uint32_t, 4> parti{};

    /// Exactly four decimal parts separated by dots; anything else is none.
    static std::optional<Versione> da_testo(std::wstring_view testo);
    std::wstring testo() const;
    auto operator<=>(const Versione&) const = default;
};

/// The oldest runtime the host works with: custom scheme registration (the local
/// pages' secure scheme) is there from this version on.
inline constexpr Versione VERSIONE_MINIMA{{112, 0, 1722, 39}};

struct RuntimeInstallato {
    Versione versione;
    /// The version's folder (holds EBWebView\x64\EmbeddedBrowserWebView.dll).
    std::filesystem::path cartella;
    /// The DLL with the runtime's own environment export.
    std::filesystem::path dll_client() const;
};

/// The installed runtime: the first source, in order, whose runtime is at least
/// `minima`, else the newest one found (which the caller reports as too old). A source
/// records its version in "pv" (an empty value or 0.0.0.0 means uninstalled) and its
/// folder in the state key's "EBWebView", else in the client key's "location" joined
/// with the version. None when no source records a runtime whose folder exists.
std::optional<RuntimeInstallato> trova_runtime(const Versione& minima = VERSIONE_MINIMA);

}  // namespace lumora::shell::win32::webview2
