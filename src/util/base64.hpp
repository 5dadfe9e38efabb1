#pragma once
// Standard Base64 (alphabet "A-Za-z0-9+/", "=" padding), strict decoding, whole or in
// pieces.

#include <cstddef>
#include <functional>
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

/// The verdict of `decodifica_base64` on `testo` (same checks, same order, same texts)
/// without decoding anything: success when it is valid Base64.
Esito verifica_base64(std::string_view testo);

/// The number of bytes a text that `verifica_base64` accepts decodes to.
std::size_t dimensione_decodificata_base64(std::string_view testo_valido);

/// Decodes a text that `verifica_base64` accepts, handing the bytes in order to
/// `ricevi` in pieces of at most `pezzo` bytes (at least 3), through one buffer of that
/// size. Stops at the first failure of `ricevi` and gives it.
Esito decodifica_base64_a_pezzi(std::string_view testo_valido, std::size_t pezzo,
                                const std::function<Esito(std::string_view)>& ricevi);

/// The largest number of bytes a Base64 text of `lunghezza_testo` characters can decode
/// to (exact up to the 0-2 bytes that padding removes), so a size limit can be checked
/// before decoding or allocating anything.
std::size_t lunghezza_decodificata_base64(std::size_t lunghezza_testo);

}  // namespace lumora::util
