/*
 * Converts text between UTF-16 and UTF-8 and turns system error codes into readable messages.
 * Decoding is left to util, with wchar_t and char16_t bridged here. Both error texts go through
 * one helper that appends the system's message, and the length limit is applied after conversion,
 * in UTF-16 units.
 */
#include "sistema/win32/testo_win.hpp"

#include <cstdint>
#include <cstdio>

#include "sistema/win32/maniglia_win.hpp"
#include "util/utf8.hpp"

namespace lumora::sistema::win32 {

// wchar_t holds one UTF-16 unit on Windows.
static_assert(sizeof(wchar_t) == sizeof(char16_t));

std::string utf16_a_utf8(std::wstring_view testo) {
    return util::utf16_a_utf8(
        std::u16string_view(reinterpret_cast<const char16_t*>(testo.data()), testo.size()));
}

std::wstring utf8_a_utf16(std::string_view testo) {
    const std::u16string unita = util::utf8_a_utf16(testo);
    return std::wstring(unita.begin(), unita.end());
}

namespace {

/// `intestazione`, then the system's message for `codice` after a colon when it has one.
std::string con_messaggio(std::string intestazione, DWORD codice) {
    MemoriaLocale<wchar_t> testo;
    // The system allocates the buffer and stores its address through the pointer argument, hence
    // the cast. Inserts such as %1 stay as they are, since no arguments are passed.
    const DWORD n = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, codice, 0, reinterpret_cast<wchar_t*>(testo.indirizzo()), 0, nullptr);
    if (n > 0 && testo) {
        std::wstring_view v(testo.get(), n);
        // System messages usually end in a line break, which would split the caller's text.
        while (!v.empty() && (v.back() == L'\n' || v.back() == L'\r' || v.back() == L' '))
            v.remove_suffix(1);
        if (!v.empty()) intestazione += ": " + utf16_a_utf8(v);
    }
    return intestazione;
}

}  // namespace

std::string testo_errore_win32(DWORD codice) {
    return con_messaggio("error " + std::to_string(codice), codice);
}

std::string esadecimale_hresult(HRESULT codice) {
    char testo[16];
    std::snprintf(testo, sizeof testo, "0x%08lX",
                  static_cast<unsigned long>(static_cast<std::uint32_t>(codice)));
    return testo;
}

std::string testo_hresult(HRESULT codice) {
    return con_messaggio("HRESULT " + esadecimale_hresult(codice), static_cast<DWORD>(codice));
}

std::wstring taglia_utf16(std::string_view testo, std::size_t massimo) {
    std::wstring w = utf8_a_utf16(testo);
    if (w.size() <= massimo) return w;
    // With a limit of 3, "ab" plus an emoji (4 units) would end on a high surrogate, so n drops to
    // 2 and "ab" remains.
    std::size_t n = massimo;
    // Never keep the first half of a pair without its second.
    if (n > 0 && w[n - 1] >= 0xD800 && w[n - 1] <= 0xDBFF) --n;
    w.resize(n);
    return w;
}

}  // namespace lumora::sistema::win32
