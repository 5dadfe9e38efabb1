/*
 * Exercises a strict base64 codec from both sides: known vectors and round trips fix the encoding,
 * and tables of bad texts fix the exact error messages. The check without decoding is held to the
 * decoder's verdict, message and size, so the two cannot drift apart. Decoding in pieces is
 * compared with the whole data, and the length bound with real encodings. The tests share no state
 * and may run in any order.
 */
#include "util/base64.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace {

using namespace lumora::util;

struct Vettore {
    std::string dati;
    std::string testo;
};

// The NUL vector is built with an explicit length, since a plain literal would end at its first
// zero byte. The last two reach the symbols past the digits: FB FF BF splits into the six-bit
// groups 62, 63, 62, 63, which are +/+/.
const Vettore kVettori[] = {
    {"", ""},
    {"f", "Zg=="},
    {"fo", "Zm8="},
    {"foo", "Zm9v"},
    {"foob", "Zm9vYg=="},
    {"fooba", "Zm9vYmE="},
    {"foobar", "Zm9vYmFy"},
    {std::string("\0\0\0", 3), "AAAA"},
    {"\xFB\xFF\xBF", "+/+/"},
    {"\xFF\xFF\xFE", "///+"},
};

TEST(Base64, VettoriNoti) {
    for (const auto& v : kVettori) {
        EXPECT_EQ(codifica_base64(v.dati), v.testo);
        const auto r = decodifica_base64(v.testo);
        ASSERT_TRUE(r) << v.testo << ": " << r.testo_errore();
        EXPECT_EQ(r.valore(), v.dati);
        EXPECT_TRUE(r.testo_errore().empty());
    }
}

TEST(Base64, TuttiIByteAndataERitorno) {
    std::string dati;
    for (int i = 0; i < 256; ++i) dati += static_cast<char>(i);
    for (std::size_t n = 0; n <= dati.size(); n += 1) {
        // Takes the last n bytes, so the start moves back through the byte values: n = 1 gives FF
        // alone, n = 256 everything. The lengths cover each remainder modulo 3 and so each form of
        // padding.
        const std::string parte = dati.substr(dati.size() - n);
        const std::string testo = codifica_base64(parte);
        EXPECT_EQ(testo.size() % 4, 0u);
        const auto r = decodifica_base64(testo);
        ASSERT_TRUE(r) << testo << ": " << r.testo_errore();
        EXPECT_EQ(r.valore(), parte);
    }
}

struct CasoErrore {
    std::string testo;
    std::string errore;
};

TEST(Base64, DecodificaRigorosaConErroreChiaro) {
    // The rows also fix which error wins. A foreign symbol beats a bad length: "Zm9v Yg==" has 9
    // characters yet reports the space. A bad length beats bad padding, as with "Zm9vYg===". For
    // unused bits, h is 33, or 100001, and before == only its top two bits count, so the low 0001
    // makes "Zh==" invalid. Symbols are reported as unsigned byte values, 195 and not a negative
    // number.
    const CasoErrore casi[] = {
        // White space anywhere is a foreign symbol.
        {"Zm9v Yg==", "Invalid symbol 32, offset 4."},
        {" Zm9v", "Invalid symbol 32, offset 0."},
        {"Zm9vYg==\n", "Invalid symbol 10, offset 8."},
        {"Zm9\r", "Invalid symbol 13, offset 3."},
        {"Zm9v\tYmFy", "Invalid symbol 9, offset 4."},
        // The URL-safe alphabet is a different encoding.
        {"-_AA", "Invalid symbol 45, offset 0."},
        {"AA_A", "Invalid symbol 95, offset 2."},
        {std::string("AA\0A", 4), "Invalid symbol 0, offset 2."},
        {"AA\xC3\xA8", "Invalid symbol 195, offset 2."},
        {"Zm9vY", "Invalid input length"},
        {"Zg=", "Invalid input length"},
        {"Zg", "Invalid input length"},
        {"Zm9vYg===", "Invalid input length"},
        {"Z===", "Invalid padding"},
        {"====", "Invalid padding"},
        {"Zm=v", "Invalid padding"},
        {"Zg==Zg==", "Invalid padding"},
        {"=Zm9", "Invalid padding"},
        {"Zm9vY=Fy", "Invalid padding"},
        // Unused bits after the last byte must be zero.
        {"Zh==", "Invalid last symbol 104, offset 1."},
        {"Zm9vYh==", "Invalid last symbol 104, offset 5."},
        {"Zm9=", "Invalid last symbol 57, offset 2."},
        {"Zm/=", "Invalid last symbol 47, offset 2."},
    };
    for (const auto& c : casi) {
        const auto r = decodifica_base64(c.testo);
        EXPECT_FALSE(r) << testing::PrintToString(c.testo);
        EXPECT_EQ(r.testo_errore(), c.errore) << testing::PrintToString(c.testo);
    }
}

TEST(Base64, VerificaSenzaDecodificaComeIlDecodificatore) {
    const std::vector<std::string> testi = {
        "",
        "QQ==",
        "QR==",
        "QUI=",
        "QUJ=",
        "QUJD",
        "Q===",
        "=QUJ",
        "QU=J",
        "QUJD\n",
        "QUJD====",
        "QUJDQ",
        "QUJDQU",
        "QUJDQUI",
        "Q\x80==",
        std::string("QU\0=", 4),
        "////",
        "++++",
        "QUJD=",
        std::string(130, 'A') + "*",
        std::string(64, 'A') + "=" + std::string(63, 'A'),
    };
    for (const auto& t : testi) {
        SCOPED_TRACE(testing::PrintToString(t));
        const auto d = decodifica_base64(t);
        const auto v = verifica_base64(t);
        EXPECT_EQ(v.ok(), d.ok());
        if (!v) {
            EXPECT_EQ(v.testo(), d.testo_errore());
        } else {
            // This size is exact, unlike lunghezza_decodificata_base64: for "QQ==" it must be 1,
            // where the bound from the length alone is 3.
            EXPECT_EQ(dimensione_decodificata_base64(t), d.valore().size());
        }
    }
}

TEST(Base64, OgniByteEstraneoTrovatoAlSuoPosto) {
    // Long texts are scanned many characters at a time: every byte value, at places
    // inside and across those blocks, is judged as the alphabet says.
    const std::string alfabeto = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    // 256 characters with no padding, so the length stays a multiple of 4 and one replaced
    // character is the only possible fault.
    const std::string valido = std::string(alfabeto) + alfabeto + alfabeto + alfabeto;
    for (int c = 0; c < 256; ++c) {
        const bool del_testo = alfabeto.find(static_cast<char>(c)) != std::string::npos;
        for (const std::size_t posto : {0u, 15u, 16u, 63u, 64u, 100u, 191u, 255u}) {
            std::string testo = valido;
            testo[posto] = static_cast<char>(c);
            const Esito v = verifica_base64(testo);
            if (del_testo) {
                EXPECT_TRUE(v) << c << " at " << posto;
            } else if (c == '=') {
                // An = inside the text is misplaced padding. At offset 255 it is well placed, but
                // then the + at 254 becomes the last symbol; its value 62 is 111110, and the two
                // low bits 10 would have to be zero.
                EXPECT_EQ(v.testo(),
                          posto == 255 ? "Invalid last symbol 43, offset 254." : "Invalid padding");
            } else {
                EXPECT_EQ(v.testo(), "Invalid symbol " + std::to_string(c) + ", offset " +
                                         std::to_string(posto) + ".");
            }
        }
    }
}

TEST(Base64, APezziComeIntero) {
    std::string dati;
    for (int i = 0; i < 40; ++i) dati += static_cast<char>(i * 37 + 11);
    for (std::size_t n = 0; n <= dati.size(); ++n) {
        const std::string testo = codifica_base64(dati.substr(0, n));
        for (const std::size_t pezzo : {3u, 4u, 5u, 6u, 7u, 9u, 300u}) {
            SCOPED_TRACE(testo + " in pieces of " + std::to_string(pezzo));
            std::string uniti;
            std::size_t chiamate = 0;
            const Esito fatto = decodifica_base64_a_pezzi(testo, pezzo, [&](std::string_view p) {
                EXPECT_LE(p.size(), pezzo);
                EXPECT_FALSE(p.empty());
                uniti.append(p);
                ++chiamate;
                return Esito();
            });
            EXPECT_TRUE(fatto);
            EXPECT_EQ(uniti, dati.substr(0, n));
            // A piece holds whole groups of 3 bytes, so the limit is rounded down to a multiple of
            // 3 and the count is n divided by that, rounded up. With pezzo 5 and n 40 that is (40
            // + 2) / 3 = 14 calls; with n 0 there are none.
            EXPECT_EQ(chiamate, (n + pezzo / 3 * 3 - 1) / (pezzo / 3 * 3));
        }
    }
    // The receiver's failure stops the decoding and is the result.
    std::size_t chiamate = 0;
    const Esito fermato = decodifica_base64_a_pezzi(
        codifica_base64(dati), 6,
        [&](std::string_view) { return ++chiamate == 2 ? Esito::errore("disco pieno") : Esito(); });
    EXPECT_EQ(fermato.testo(), "disco pieno");
    EXPECT_EQ(chiamate, 2u);
}

TEST(Base64, LunghezzaDecodificataDallaSolaLunghezza) {
    EXPECT_EQ(lunghezza_decodificata_base64(0), 0u);
    EXPECT_EQ(lunghezza_decodificata_base64(4), 3u);
    EXPECT_EQ(lunghezza_decodificata_base64(8), 6u);
    EXPECT_EQ(lunghezza_decodificata_base64(4000), 3000u);
    // Never less than what a text of that length can decode to, at most 2 more.
    std::string dati;
    for (int n = 0; n < 64; ++n) {
        const std::string testo = codifica_base64(dati);
        const std::size_t limite = lunghezza_decodificata_base64(testo.size());
        EXPECT_GE(limite, dati.size());
        EXPECT_LE(limite, dati.size() + 2);
        dati += static_cast<char>(n);
    }
    // Any length, even one that cannot decode, gives an upper bound without overflow.
    EXPECT_EQ(lunghezza_decodificata_base64(5), 6u);
    const std::size_t massimo = std::numeric_limits<std::size_t>::max();
    // The length is rounded up to whole groups of 4, each worth 3 bytes: 5 gives 2 groups and 6
    // bytes. The largest size_t leaves remainder 3, hence the extra 3, and adding before dividing
    // would wrap round.
    EXPECT_EQ(lunghezza_decodificata_base64(massimo), massimo / 4 * 3 + 3);
}

}  // namespace
