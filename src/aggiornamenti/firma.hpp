#pragma once
// Checking a package against the updater's public key. The key and the signature are
// minisign files, each given as Base64 of the whole file: the key a two-line file
// ("untrusted comment: ..." then Base64 of "Ed" + 8-byte key id + 32-byte Ed25519
// key); the signature a four-line file (untrusted comment, Base64 of the algorithm
// tag + key id + 64-byte signature, "trusted comment: ...", Base64 of the 64-byte
// global signature over the signature and the trusted comment). The tag "Ed" signs
// the bytes themselves, "ED" their BLAKE2b-512 digest.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "util/esito.hpp"

namespace lumora {

struct ChiavePubblica {
    std::array<std::uint8_t, 8> id{};
    std::array<std::uint8_t, 32> chiave{};
};

/// Reads a public key given as Base64 of its file; the error says what is wrong.
util::Risultato<ChiavePubblica> leggi_chiave_pubblica(std::string_view base64_file);

/// Success when `firma_base64` (Base64 of a signature file) is a valid signature of
/// `dati` by `chiave`, with a matching key id and a valid global signature over its
/// trusted comment; otherwise what failed.
util::Esito verifica_firma(const ChiavePubblica& chiave, std::string_view firma_base64,
                           std::string_view dati);

}  // namespace lumora
