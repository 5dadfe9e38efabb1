#pragma once
// Text between the Win32 wide-character interfaces (UTF-16) and the rest of the
// program (UTF-8).

#include <string>
#include <string_view>

namespace lumora::sistema::win32 {

/// UTF-16 units to UTF-8; every unpaired surrogate becomes U+FFFD. NUL units are kept.
std::string utf16_a_utf8(std::wstring_view testo);

/// UTF-8 to UTF-16; every byte sequence that is not UTF-8 becomes U+FFFD.
std::wstring utf8_a_utf16(std::string_view testo);

}  // namespace lumora::sistema::win32
