#pragma once
// The remembered last page ("ultima-pagina.txt") as the first page of a run.

#include <string>
#include <string_view>

namespace lumora {

/// True when every byte of `testo` is an ASCII letter, a digit, '/', '-', '_' or '.'.
bool caratteri_ammessi(std::string_view testo);

/// The first page from the bytes of the last-page file (empty when the file is missing
/// or unreadable). The text, trimmed of Unicode white space, is used when it is valid
/// UTF-8, begins with "/" but not "//", is at most 199 bytes, holds no "callback", does
/// not begin with "/auth" or "/login" and passes `caratteri_ammessi`; otherwise "/".
/// Every test is on bytes and case-sensitive.
std::string prima_pagina_da_ricordo(std::string_view testo_file);

}  // namespace lumora
