#pragma once
// Text between the Win32 wide-character interfaces (UTF-16) and the rest of the
// program (UTF-8).

#include <windows.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace lumora::sistema::win32 {

/// UTF-16 units to UTF-8; every unpaired surrogate becomes U+FFFD. NUL units are kept.
std::string utf16_a_utf8(std::wstring_view testo);

/// UTF-8 to UTF-16; every byte sequence that is not UTF-8 becomes U+FFFD.
std::wstring utf8_a_utf16(std::string_view testo);

/// `testo` as UTF-16 of at most `massimo` units, cut before a surrogate pair it
/// would split.
std::wstring taglia_utf16(std::string_view testo, std::size_t massimo);

/// The text of a Win32 error code, with the code.
std::string testo_errore_win32(DWORD codice);

/// A COM result code's eight hexadecimal digits ("0x80070057").
std::string esadecimale_hresult(HRESULT codice);

/// A COM result code in hexadecimal ("HRESULT 0x80070057"), with the system's text for
/// it when there is one.
std::string testo_hresult(HRESULT codice);

}  // namespace lumora::sistema::win32
