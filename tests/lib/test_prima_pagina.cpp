/*
 * Checks how a stored first-page path is read back: each table row passes raw file text to
 * prima_pagina_da_ricordo and compares the page returned, with "/" standing for every refusal. The
 * rows fix the trimming, the refused beginnings and the length limit. A second test takes
 * caratteri_ammessi alone and tries all 256 byte values, so the character set is checked
 * completely.
 */
#include "lib/prima_pagina.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Caso {
    // Holds raw bytes, so the NUL row states its length of 4; from a plain literal the string
    // would end at "/a".
    std::string testo_file;
    std::string atteso;
};

// A path of exactly `lunghezza` bytes made of allowed characters.
std::string percorso_lungo(std::size_t lunghezza) {
    // The slash counts towards lunghezza: 199 gives the longest accepted path, 200 the shortest
    // refused for its length.
    std::string p = "/";
    while (p.size() < lunghezza) p += 'a';
    return p;
}

}  // namespace

TEST(PrimaPagina, TabellaDeiRicordi) {
    const std::vector<Caso> casi = {
        // Accepted, trimmed
        {"/quiz/\n", "/quiz/"},
        {"/quiz/", "/quiz/"},
        {"/", "/"},
        {" \t\r\n/notifications/ \n", "/notifications/"},
        {"\xC2\xA0\xE3\x80\x80/eventi/\xE2\x80\xA8", "/eventi/"},  // Unicode white space
        {"/Login/", "/Login/"},                                    // case-sensitive
        {"/AUTH", "/AUTH"},
        {"/a//b", "/a//b"},
        {"/x/auth", "/x/auth"},
        {"/x/login", "/x/login"},
        {"/A-z_0.9/", "/A-z_0.9/"},
        {"/Callback", "/Callback"},
        {percorso_lungo(199), percorso_lungo(199)},
        // Refused
        {"", "/"},
        {" \n", "/"},
        {"quiz/", "/"},
        {"//x", "/"},
        {"//", "/"},
        {"/login/", "/"},
        {"/login", "/"},
        {"/loginx", "/"},
        {"/auth", "/"},
        {"/auth-x", "/"},
        {"/authors/", "/"},
        {"/callbacks", "/"},
        {"/x/callback/y", "/"},
        {"/quiz/?x=1", "/"},
        {"/quiz/#x", "/"},
        {"/a%2F", "/"},
        {"/a b", "/"},
        {"/a\tb", "/"},
        {"/caff\xC3\xA8", "/"},
        {"/a:b", "/"},
        {"/a\\b", "/"},
        {"/a~b", "/"},
        {"/a+b", "/"},
        {std::string("/a\0b", 4), "/"},
        {"/\xFF", "/"},      // not UTF-8
        {"/ok\n\xC3", "/"},  // not UTF-8, even after the path
        {percorso_lungo(200), "/"},
        {percorso_lungo(200) + "\n", "/"},
        {"https://example.invalid/", "/"},
    };
    for (const Caso& caso : casi) {
        EXPECT_EQ(lumora::prima_pagina_da_ricordo(caso.testo_file), caso.atteso)
            << "\"" << caso.testo_file << "\"";
    }
}

TEST(PrimaPagina, CaratteriAmmessi) {
    // Empty text passes here because it has no disallowed character; the table shows
    // prima_pagina_da_ricordo turning it into "/".
    EXPECT_TRUE(lumora::caratteri_ammessi(""));
    EXPECT_TRUE(lumora::caratteri_ammessi("abcxyzABCXYZ0189/-_."));
    for (int b = 0; b < 256; ++b) {
        const char c = static_cast<char>(b);
        // From 128 up, c may be negative where char is signed; either way it falls outside these
        // ranges.
        const bool atteso = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                            (c >= '0' && c <= '9') || c == '/' || c == '-' || c == '_' || c == '.';
        EXPECT_EQ(lumora::caratteri_ammessi(std::string("/a") + c), atteso) << b;
    }
}
