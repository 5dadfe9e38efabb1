#include "util/utf8.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace {

using namespace lumora::util;
using namespace std::string_literals;

const std::string R = "\xEF\xBF\xBD";  // U+FFFD

struct CasoValidita {
    std::string testo;
    bool valido;
};

TEST(Utf8, ValiditaDelleSequenze) {
    const CasoValidita casi[] = {
        {"", true},
        {"ascii only", true},
        {"\0nul inside"s, true},
        {"\xC3\xA8", true},           // è
        {"\xE2\x82\xAC", true},       // €
        {"\xF0\x9F\x98\x80", true},   // U+1F600
        {"\xED\x9F\xBF", true},       // U+D7FF, just below the surrogates
        {"\xEE\x80\x80", true},       // U+E000, just above them
        {"\xF4\x8F\xBF\xBF", true},   // U+10FFFF
        {"\xC2\x80", true},           // smallest two-byte value
        {"\xE0\xA0\x80", true},       // smallest three-byte value
        {"\xF0\x90\x80\x80", true},   // smallest four-byte value
        {"\xC0\x80", false},          // overlong NUL
        {"\xC1\xBF", false},          // overlong
        {"\xE0\x9F\xBF", false},      // overlong three-byte
        {"\xF0\x8F\xBF\xBF", false},  // overlong four-byte
        {"\xED\xA0\x80", false},      // U+D800
        {"\xED\xBF\xBF", false},      // U+DFFF
        {"\xF4\x90\x80\x80", false},  // U+110000
        {"\xF5\x80\x80\x80", false},
        {"\xFF", false},
        {"\x80", false},       // lone continuation
        {"a\xE2\x82", false},  // truncated at the end
        {"\xF0\x9F\x98", false},
        {"\xE2\x82z", false},  // truncated before ASCII
    };
    for (const auto& c : casi) {
        EXPECT_EQ(utf8_valido(c.testo), c.valido) << testing::PrintToString(c.testo);
    }
}

struct CasoRiparazione {
    std::string ingresso;
    std::string atteso;
};

TEST(Utf8, RiparazioneSostituisceOgniSottoparteMassimale) {
    const CasoRiparazione casi[] = {
        {"", ""},
        {"plain \xC3\xA8 \xF0\x9F\x98\x80", "plain \xC3\xA8 \xF0\x9F\x98\x80"},
        {"a\0b"s, "a\0b"s},
        // The example of the Unicode standard (U+FFFD substitution of maximal subparts).
        {"\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64",
         "a" + R + R + R + "b" + R + "c" + R + R + "d"},
        // Overlongs: the lead byte cannot continue, so each byte is its own subpart.
        {"\xC0\xAF", R + R},
        {"\xE0\x80\x80", R + R + R},
        {"\xF0\x80\x80\x80", R + R + R + R},
        // Surrogates and values past U+10FFFF.
        {"\xED\xA0\x80", R + R + R},
        {"\xED\xBF\xBF", R + R + R},
        {"\xF4\x90\x80\x80", R + R + R + R},
        {"\xF5\x80", R + R},
        {"\xFE\xFF", R + R},
        // Truncated sequences: one replacement for the whole valid prefix.
        {"\xE2\x82", R},
        {"\xF0\x9F\x98", R},
        {"\xE2\x82"
         "A",
         R + "A"},
        {"\xF0\x9F\x98\xE2\x82\xAC", R + "\xE2\x82\xAC"},
        {"\xC3\xC3\xA8", R + "\xC3\xA8"},
        {"x\x80", "x" + R},
    };
    for (const auto& c : casi) {
        const std::string uscita = rendi_valido_utf8(c.ingresso);
        EXPECT_EQ(uscita, c.atteso) << testing::PrintToString(c.ingresso);
        EXPECT_TRUE(utf8_valido(uscita));
    }
}

TEST(Utf8, ContaCaratteri) {
    const struct {
        std::string testo;
        std::size_t atteso;
    } casi[] = {
        {"", 0},
        {"abc", 3},
        {"\xC3\xA8\xE2\x82\xAC\xF0\x9F\x98\x80", 3},
        {"a\0b"s, 3},
        // Each ill-formed subpart counts as the one U+FFFD it would become.
        {"\xF0\x9F\x98", 1},
        {"\xE0\x80\x80", 3},
        {"a\xE2\x82"
         "b",
         3},
    };
    for (const auto& c : casi) {
        EXPECT_EQ(conta_caratteri(c.testo), c.atteso) << testing::PrintToString(c.testo);
        EXPECT_EQ(conta_caratteri(c.testo), conta_caratteri(rendi_valido_utf8(c.testo)));
    }
}

TEST(Utf8, TagliaNonSpezzaMaiUnaSequenza) {
    const std::string testo =
        "a\xC3\xA8\xE2\x82\xAC\xF0\x9F\x98\x80"
        "b";
    const std::string attesi[] = {
        "",    "a",   "a\xC3\xA8", "a\xC3\xA8\xE2\x82\xAC", "a\xC3\xA8\xE2\x82\xAC\xF0\x9F\x98\x80",
        testo, testo,
    };
    for (std::size_t n = 0; n < std::size(attesi); ++n) {
        EXPECT_EQ(taglia_caratteri(testo, n), attesi[n]) << "n=" << n;
    }
    EXPECT_EQ(taglia_caratteri(testo, static_cast<std::size_t>(-1)), testo);
    EXPECT_EQ(taglia_caratteri("", 3), "");
}

TEST(Utf8, TagliaSuTestoNonValidoDaSempreUtf8Valido) {
    // A truncated four-byte sequence is one value: cutting at 2 keeps "x" and U+FFFD.
    EXPECT_EQ(taglia_caratteri("x\xF0\x9F\x98y", 2), "x" + R);
    EXPECT_EQ(taglia_caratteri("\xED\xA0\x80", 2), R + R);
}

struct CasoRifila {
    std::string ingresso;
    std::string atteso;
};

TEST(Utf8, RifilaTogliGliSpaziUnicodeAiDueCapi) {
    const CasoRifila casi[] = {
        {"", ""},
        {"   ", ""},
        {"abc", "abc"},
        {" \t\n\v\f\rabc \r\n", "abc"},
        {"  a b  ", "a b"},                  // inner space kept
        {"\xC2\xA0x\xC2\xA0", "x"},          // U+00A0
        {"\xC2\x85x\xC2\x85", "x"},          // U+0085
        {"\xE1\x9A\x80x", "x"},              // U+1680
        {"\xE2\x80\x80x\xE2\x80\x8A", "x"},  // U+2000, U+200A
        {"\xE2\x80\xA8x\xE2\x80\xA9", "x"},  // U+2028, U+2029
        {"\xE2\x80\xAFx\xE2\x81\x9F", "x"},  // U+202F, U+205F
        {"\xE3\x80\x80x\xE3\x80\x80", "x"},  // U+3000
        {"\xE3\x80\x80 \xC2\xA0", ""},       // only white space
        {"a\xE3\x80\x80"
         "b",
         "a\xE3\x80\x80"
         "b"},
        // Not White_Space: zero width space, BOM, Mongolian vowel separator.
        {"\xE2\x80\x8Bx\xE2\x80\x8B", "\xE2\x80\x8Bx\xE2\x80\x8B"},
        {"\xEF\xBB\xBFx", "\xEF\xBB\xBFx"},
        {"\xE1\xA0\x8Ex", "\xE1\xA0\x8Ex"},
        // A lone 0x85 or 0xA0 byte is ill-formed, not NEL or NBSP.
        {"\x85x\xA0", "\x85x\xA0"},
        {" \xE2\x82 ", "\xE2\x82"},
        {" \0 "s, "\0"s},
        // Read from the end: white space after an ill-formed part still goes, and bytes
        // that only look like the end of a white space character stay.
        {"x\xC3\xE2\x80\xA8", "x\xC3"},
        {"x\xE2\x80\xE2\x80\xA8 ", "x\xE2\x80"},
        {"x\x80\xA8", "x\x80\xA8"},
        {"x\x80\x80\x80\xA8", "x\x80\x80\x80\xA8"},
        {"\xF0\x90\x80\x80\xA8", "\xF0\x90\x80\x80\xA8"},
        {"\xE2\x80\xA8\xA8", "\xA8"},
        {"\xE2\x80\xA8\xE2\x80", "\xE2\x80"},
    };
    for (const auto& c : casi) {
        const std::string_view uscita = rifila(c.ingresso);
        EXPECT_EQ(uscita, c.atteso) << testing::PrintToString(c.ingresso);
        // The result is a view into the input.
        EXPECT_GE(uscita.data(), c.ingresso.data());
        EXPECT_LE(uscita.data() + uscita.size(), c.ingresso.data() + c.ingresso.size());
    }
}

TEST(Utf16, DaUtf8ConCoppieSurrogateESostituti) {
    struct Caso {
        std::string testo;
        std::u16string atteso;
    };
    const Caso casi[] = {
        {"", u""},
        {"Caff\xC3\xA8 \xE2\x82\xAC", u"Caff\u00E8 \u20AC"},
        {"nota \xF0\x9F\x8E\xB5", u"nota \xD83C\xDFB5"},  // outside the BMP: a surrogate pair
        {"prima\0dopo"s, u"prima\0dopo"s},                // an embedded NUL is kept
        // One U+FFFD per maximal ill-formed subpart, as rendi_valido_utf8 does.
        {"a\xC3(b", u"a\uFFFD(b"},
        {"a\xF0\x9F\x8E", u"a\uFFFD"},
        {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},  // an encoded surrogate is not UTF-8
        {"\xC0\xAF", u"\uFFFD\uFFFD"},
    };
    for (const Caso& caso : casi) {
        EXPECT_EQ(utf8_a_utf16(caso.testo), caso.atteso) << testing::PrintToString(caso.testo);
        // Back to UTF-8: the repaired text.
        EXPECT_EQ(utf16_a_utf8(caso.atteso), rendi_valido_utf8(caso.testo))
            << testing::PrintToString(caso.testo);
    }
}

TEST(Utf16, SurrogatiSpaiatiDiventanoSostituti) {
    struct Caso {
        std::u16string unita;
        std::string atteso;
    };
    const Caso casi[] = {
        {u"a\xD800", "a" + R},                            // high surrogate at the end
        {u"\xDC00x", R + "x"},                            // low surrogate alone
        {u"\xDC00\xD800", R + R},                         // a pair in the wrong order
        {u"\xD800\xD83C\xDFB5", R + "\xF0\x9F\x8E\xB5"},  // lone high before a pair
        {u"\xFFFF\x0080", "\xEF\xBF\xBF\xC2\x80"},
    };
    for (const Caso& caso : casi) EXPECT_EQ(utf16_a_utf8(caso.unita), caso.atteso);
}

}  // namespace
