#pragma once
// Standard Base64 (alphabet "A-Za-z0-9+/", "=" padding), strict decoding.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "util/esito.hpp"

namespace lumora::util {

/// Padded standard Base64 of `dati`.
std::string codifica_base64(std::string_view dati);

/// Decodes `testo` strictly: length a multiple of 4, only alphabet characters, "=" only
/// as the last one or two characters, no white space, unused trailing bits zero.
/// The decoded bytes, or what is wrong: "Invalid input length", "Invalid symbol <byte>,
/// offset <i>.", "Invalid last symbol <byte>, offset <i>.", "Invalid padding".
Risultato<std::string> decodifica_base64(std::string_view testo);

/// The largest number of bytes a Base64 text of `lunghezza_testo` characters can decode
/// to (exact up to the 0-2 bytes that padding removes), so a size limit can be checked
/// before decoding or allocating anything.
std::size_t lunghezza_decodificata_base64(std::size_t lunghezza_testo);

}  // namespace lumora::util
