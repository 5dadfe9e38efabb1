// The portable signature primitives (libgcrypt built for Windows) on published
// vectors: Ed25519 from RFC 8032 and BLAKE2b-512 from RFC 7693 and its reference.

#include "sistema/firma.hpp"

#include <gtest/gtest.h>

#include <string>

namespace lumora::sistema {
namespace {

// Turns 2 * N hex digits into N bytes, two digits at a time: "d75a" gives 0xd7, 0x5a. Digits past
// 2 * N are ignored, while a text too short for N makes substr or stoi throw, which fails the
// test.
template <std::size_t N>
std::array<std::uint8_t, N> esadecimale(std::string_view testo) {
    std::array<std::uint8_t, N> byte{};
    for (std::size_t i = 0; i < N; ++i)
        byte[i] =
            static_cast<std::uint8_t>(std::stoi(std::string(testo.substr(2 * i, 2)), nullptr, 16));
    return byte;
}

// Each valid signature is paired with inputs that differ in one respect, the message, the
// signature or the key, so a rejection can be put down to that part.
TEST(FirmaWin, Ed25519VettoriRfc8032) {
    const auto chiave =
        esadecimale<32>("d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a");
    const auto firma = esadecimale<64>(
        "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701c"
        "f9b46bd25bf5f0595bbe24655141438e7a100b");
    EXPECT_TRUE(verifica_ed25519(chiave, "", firma));
    EXPECT_FALSE(verifica_ed25519(chiave, "x", firma));
    auto alterata = firma;
    // Flips the lowest bit of one byte; a single changed bit must be enough for rejection.
    alterata[10] ^= 1;
    EXPECT_FALSE(verifica_ed25519(chiave, "", alterata));

    const auto chiave2 =
        esadecimale<32>("3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c");
    const auto firma2 = esadecimale<64>(
        "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f3613d0"
        "f11d8c387b2eaeb4302aeeb00d291612bb0c00");
    // The message here is the single byte 0x72, where the first vector signs an empty one.
    EXPECT_TRUE(verifica_ed25519(chiave2, "\x72", firma2));
    EXPECT_FALSE(verifica_ed25519(chiave, "\x72", firma2));
    // One byte over the limit: the call must answer false, as for a bad signature.
    EXPECT_FALSE(
        verifica_ed25519(chiave2, std::string(MASSIMO_MESSAGGIO_ED25519 + 1, 'a'), firma2));
}

// A digest is 64 bytes, hence 128 hex digits, compared whole; the empty input is covered too.
TEST(FirmaWin, Blake2b512) {
    EXPECT_EQ(blake2b_512(""),
              esadecimale<64>("786a02f742015903c6c6fd852552d272912f4740e15847618a86e217f71f5419d25e"
                              "1031afee585313896444934eb04b903a685b1448b755d56f701afe9be2ce"));
    EXPECT_EQ(blake2b_512("abc"),
              esadecimale<64>("ba80a53f981c4d0d6a2797b69f12f6e94c212f14685ac4b74b12bb6fdbffa2d17d87"
                              "c5392aab792dc252d5de4533cc9518d38aa8dbf1925ab92386edd4009923"));
}

}  // namespace
}  // namespace lumora::sistema
