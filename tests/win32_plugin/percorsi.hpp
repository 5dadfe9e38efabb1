#pragma once
// Paths of the build machine as a Windows program under Wine sees them.

#include <string>

namespace lumora::prova {

/// "/a/b" becomes "Z:\a\b" (Wine's drive Z: is the root of the build machine).
inline std::wstring percorso_wine(const std::string& unix) {
    std::wstring w = unix.starts_with("/") ? L"Z:" : L"";
    for (const char c : unix)
        w.push_back(c == '/' ? L'\\' : static_cast<wchar_t>(static_cast<unsigned char>(c)));
    return w;
}

}  // namespace lumora::prova
