#include "sistema/win32/testo_win.hpp"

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

}  // namespace lumora::sistema::win32
