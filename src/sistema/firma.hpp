#pragma once
// The two primitives that checking a signed update needs: Ed25519 verification and
// BLAKE2b-512, both from libgcrypt (portable, so one implementation for every platform).

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace lumora::sistema {

using ChiaveEd25519 = std::array<std::uint8_t, 32>;
using FirmaEd25519 = std::array<std::uint8_t, 64>;
using ImprontaBlake2b = std::array<std::uint8_t, 64>;

/// The longest message `verifica_ed25519` takes: libgcrypt carries the message inside
/// an S-expression, whose items are limited to 16-bit lengths (longer ones crash it).
inline constexpr std::size_t MASSIMO_MESSAGGIO_ED25519 = 32768;

/// True when `firma` is a valid Ed25519 signature of `messaggio` by `chiave`; false for
/// a bad signature, a message longer than MASSIMO_MESSAGGIO_ED25519, a key that is not a curve
/// point, or any library failure.
bool verifica_ed25519(const ChiaveEd25519& chiave, std::string_view messaggio,
                      const FirmaEd25519& firma);

/// The BLAKE2b-512 digest (no key) of `dati`.
ImprontaBlake2b blake2b_512(std::string_view dati);

}  // namespace lumora::sistema
