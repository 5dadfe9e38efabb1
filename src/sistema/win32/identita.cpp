// Package identity on Windows: the family name of the package the process runs from.

#include "sistema/identita.hpp"

#include <windows.h>

#include <algorithm>
#include <vector>

#include "sistema/win32/identita_win.hpp"
#include "sistema/win32/testo_win.hpp"

namespace lumora::sistema {

namespace win32 {

// Takes the system function as a parameter, and a null one gives none. It is called twice: first
// without a buffer to learn the length, then to fill one of that size.
std::optional<std::string> famiglia_pacchetto_con(FunzioneFamigliaPacchetto funzione) {
    if (funzione == nullptr) return std::nullopt;
    std::uint32_t lunghezza = 0;
    if (funzione(&lunghezza, nullptr) != FAMIGLIA_BUFFER_PICCOLO || lunghezza == 0)
        return std::nullopt;
    // The length counts the terminating NUL.
    std::vector<wchar_t> nome(lunghezza, L'\0');
    std::uint32_t capacita = lunghezza;
    if (funzione(&capacita, nome.data()) != FAMIGLIA_OK) return std::nullopt;
    // The name is cut at the first NUL, so the terminator counted in the length does not end up in
    // the result.
    const auto fine = std::find(nome.begin(), nome.end(), L'\0');
    return utf16_a_utf8(
        std::wstring_view(nome.data(), static_cast<std::size_t>(fine - nome.begin())));
}

// Looked up at run time, so the program still starts on a system whose kernel32 lacks the
// function; the lookup then gives null.
FunzioneFamigliaPacchetto funzione_famiglia_pacchetto() {
    HMODULE kernel32 = GetModuleHandleW(L"kernel32.dll");
    if (kernel32 == nullptr) return nullptr;
    return reinterpret_cast<FunzioneFamigliaPacchetto>(
        reinterpret_cast<void*>(GetProcAddress(kernel32, "GetCurrentPackageFamilyName")));
}

}  // namespace win32

std::optional<std::string> leggi_famiglia_pacchetto() {
    return win32::famiglia_pacchetto_con(win32::funzione_famiglia_pacchetto());
}

}  // namespace lumora::sistema
