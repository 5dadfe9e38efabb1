/*
 * Checks how JSON is written and read by comparing exact texts. The writing tests hand
 * json_compatto values in both object kinds, insertion-ordered and key-sorted, and hand
 * stringa_json raw strings whose literals must parse back to the repaired text. The reading tests
 * send one table of texts through four entry points, which must all accept a text or all refuse
 * it. Nesting depths in that table are computed from LIMITE, so cases fall just under, at and just
 * over the limit.
 */
#include "util/json.hpp"

#include "util/utf8.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace {

using namespace lumora::util;
using namespace std::string_literals;

const std::string R = "\xEF\xBF\xBD";  // U+FFFD

TEST(JsonCompatto, OrdineDeiMembri) {
    JsonOrdinato ordinato;
    ordinato["zeta"] = 1;
    // Each inner pair starts with a string, so nlohmann reads the braces as an object with members
    // y and b; with any other first element the same braces would make an array.
    ordinato["alfa"] = {{"y", true}, {"b", nullptr}};
    ordinato["medio"] = JsonOrdinato::array({1, "due", 3.5});
    EXPECT_EQ(json_compatto(ordinato),
              R"({"zeta":1,"alfa":{"y":true,"b":null},"medio":[1,"due",3.5]})");

    Json ordinato_per_chiave;
    ordinato_per_chiave["zeta"] = 1;
    ordinato_per_chiave["alfa"] = {{"y", true}, {"b", nullptr}};
    EXPECT_EQ(json_compatto(ordinato_per_chiave), R"({"alfa":{"b":null,"y":true},"zeta":1})");
}

TEST(JsonCompatto, NumeriNonFinitiDiventanoNull) {
    const double casi[] = {std::numeric_limits<double>::quiet_NaN(),
                           std::numeric_limits<double>::infinity(),
                           -std::numeric_limits<double>::infinity()};
    for (double v : casi) {
        EXPECT_EQ(json_compatto(Json::array({v})), "[null]");
        EXPECT_EQ(json_compatto(JsonOrdinato{{"v", v}}), R"({"v":null})");
    }
}

TEST(JsonCompatto, TestoUtf8SenzaEscapeDeiCaratteriNonAscii) {
    const Json v = {{"t", "\xC3\xA8 \xE2\x82\xAC \xF0\x9F\x98\x80 \"q\" \\ \n"}};
    EXPECT_EQ(json_compatto(v),
              "{\"t\":\"\xC3\xA8 \xE2\x82\xAC \xF0\x9F\x98\x80 \\\"q\\\" \\\\ \\n\"}");
}

TEST(JsonCompatto, Utf8NonValidoDiventaSostitutoSenzaEccezioni) {
    const std::string casi[] = {
        "\xFF",
        "ok\xC3",
        "\xED\xA0\x80",
        "\xE0\x80\x80x",
        "\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64",
        "\xF0\x9F\x98\xE2\x82\xAC",
        "\"\xC3\\",
    };
    for (const auto& testo : casi) {
        // Replacement in string values, in keys, and in both kinds of object.
        const std::string atteso_valore = Json(rendi_valido_utf8(testo)).dump();
        std::string uscita;
        // The library's own dump() throws on invalid UTF-8 by default. The expected text is
        // therefore dumped from an already repaired string, while json_compatto gets the raw bytes
        // and must replace them itself.
        ASSERT_NO_THROW(uscita = json_compatto(Json::array({testo})));
        EXPECT_EQ(uscita, "[" + atteso_valore + "]") << testing::PrintToString(testo);

        JsonOrdinato oggetto;
        oggetto[testo] = testo;
        ASSERT_NO_THROW(uscita = json_compatto(oggetto));
        EXPECT_EQ(uscita, "{" + atteso_valore + ":" + atteso_valore + "}");

        EXPECT_TRUE(utf8_valido(uscita));
        EXPECT_TRUE(Json::accept(uscita));
    }
    // Each of the two bad bytes gets its own U+FFFD. The literal is split before b because a hex
    // escape swallows every hex digit after it, and b is one.
    EXPECT_EQ(json_compatto(Json("a\xC0\xAF"
                                 "b")),
              "\"a" + R + R + "b\"");
}

struct CasoStringa {
    std::string testo;
    std::string atteso;
};

TEST(StringaJson, Letterali) {
    const CasoStringa casi[] = {
        {"", R"("")"},
        {"ciao", R"("ciao")"},
        {"a\"b\\c", R"("a\"b\\c")"},
        {"\b\f\n\r\t", R"("\b\f\n\r\t")"},
        {"\x01\x1F\0"s, R"("\u0001\u001f\u0000")"},
        {"\xC3\xA8\xF0\x9F\x98\x80", "\"\xC3\xA8\xF0\x9F\x98\x80\""},
        {"a\xE2\x80\xA8"
         "b\xE2\x80\xA9"
         "c",
         R"("a\u2028b\u2029c")"},
        {"\xE2\x80\xA7\xE2\x80\xAA", "\"\xE2\x80\xA7\xE2\x80\xAA\""},  // the neighbours stay
        {"</script><script>alert(1)</script>", R"("<\/script><script>alert(1)<\/script>")"},
        {"</SCRIPT", R"("<\/SCRIPT")"},
        {"<!--<script>", R"("\u003c!--<script>")"},
        {"a<b <!- <", R"("a<b <!- <")"},
        {"x\xFFy", "\"x" + R + "y\""},
        {"\xED\xA0\x80", "\"" + R + R + R + "\""},
    };
    for (const auto& c : casi) {
        EXPECT_EQ(stringa_json(c.testo), c.atteso) << testing::PrintToString(c.testo);
    }
}

TEST(StringaJson, SiRileggeComeIlTestoRiparato) {
    const std::string casi[] = {
        "",
        "semplice",
        "tutti i controlli \x01\x02\x03\x1b\x7f",
        "</a></b><!---->",
        "\xE2\x80\xA8\xE2\x80\xA9\xE2\x80\xA8",
        "\"\\/\\u0041",
        "\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64",
        "\xC3\xA8\xE2\x82\xAC\xF0\x9F\x98\x80",
    };
    for (const auto& testo : casi) {
        const std::string letterale = stringa_json(testo);
        // Escaping may change only the spelling: <\/ parses back to </, so the round trip differs
        // from the input only where invalid UTF-8 was repaired.
        EXPECT_EQ(Json::parse(letterale).get<std::string>(), rendi_valido_utf8(testo)) << letterale;
        EXPECT_EQ(letterale.find("</"), std::string::npos);
        EXPECT_EQ(letterale.find("<!--"), std::string::npos);
        EXPECT_EQ(letterale.find("\xE2\x80\xA8"), std::string::npos);
        EXPECT_EQ(letterale.find("\xE2\x80\xA9"), std::string::npos);
    }
}

// ---------------------------------------------------------------------------------------
// The bounded reader

namespace lettura {

/// `n` arrays, one inside the other, around `centro`.
std::string array_annidati(std::size_t n, const std::string& centro = "") {
    // With an empty centro the innermost pair is an empty array and still counts as a level: n = 2
    // gives [[]].
    return std::string(n, '[') + centro + std::string(n, ']');
}

/// `n` objects {"a":...}, one inside the other, around `centro`.
std::string oggetti_annidati(std::size_t n, const std::string& centro = "1") {
    // n = 2 gives {"a":{"a":1}}. The default centro is not empty because a member needs a value.
    std::string testo;
    for (std::size_t i = 0; i < n; ++i) testo += R"({"a":)";
    testo += centro;
    testo.append(n, '}');
    return testo;
}

// The mixed cases split this in two, so it has to be even: 128 gives 64 + 64 at the limit and 64 +
// 65 over it, while an odd value would round down and leave the second case exactly at the limit.
constexpr std::size_t LIMITE = PROFONDITA_MASSIMA_JSON;

struct Caso {
    const char* nome;
    std::string testo;
    /// None: read; otherwise the refusal.
    std::optional<ErroreJson> rifiuto;
};

std::ostream& operator<<(std::ostream& os, const Caso& c) {
    return os << c.nome;
}

// The local static is built on the first call, so the table is ready whenever the suite asks for
// it. Depth is the deepest point, not the sum: two siblings of LIMITE - 1 inside one array reach
// LIMITE. One outer bracket plus LIMITE arrays is one too many, which proves that the string
// before them was seen to end. Text that is both unclosed and too deep is refused for depth. Cases
// holding a NUL pass an explicit length, since the pointer constructor would stop at it.
const std::vector<Caso>& casi() {
    static const std::vector<Caso> tabella = {
        {"ArrayVuoto", "[]", std::nullopt},
        {"Scalare", " 7 ", std::nullopt},
        {"ArraySottoIlLimite", array_annidati(LIMITE - 1), std::nullopt},
        {"ArrayAlLimite", array_annidati(LIMITE), std::nullopt},
        {"ArrayOltreIlLimite", array_annidati(LIMITE + 1), ErroreJson::TroppoProfondo},
        {"OggettiAlLimite", oggetti_annidati(LIMITE), std::nullopt},
        {"OggettiOltreIlLimite", oggetti_annidati(LIMITE + 1), ErroreJson::TroppoProfondo},
        {"MistiAlLimite", array_annidati(LIMITE / 2, oggetti_annidati(LIMITE / 2)), std::nullopt},
        {"MistiOltreIlLimite", array_annidati(LIMITE / 2, oggetti_annidati(LIMITE / 2 + 1)),
         ErroreJson::TroppoProfondo},
        {"VentimilaLivelli", oggetti_annidati(20000), ErroreJson::TroppoProfondo},
        {"OltreIlLimiteNonChiuso", std::string(LIMITE + 1, '['), ErroreJson::TroppoProfondo},
        {"NonChiuso", std::string(10, '['), ErroreJson::NonJson},
        // Levels that close before others open do not add up.
        {"FratelliNonSiSommano",
         "[" + array_annidati(LIMITE - 1) + "," + array_annidati(LIMITE - 1) + "]", std::nullopt},
        // Brackets inside strings are text.
        {"ParentesiNelleStringhe",
         R"({"a":")" + std::string(300, '[') + std::string(300, '{') + R"("})", std::nullopt},
        {"ChiusureNelleStringhe", array_annidati(LIMITE, R"("]]]]}}}}")"), std::nullopt},
        // An escaped quote does not end the string: the brackets after it are still text.
        {"VirgolettaConEscape", R"(["\")" + std::string(300, '[') + R"("])", std::nullopt},
        // An escaped backslash does not escape the quote after it: the string ends there.
        {"BarraConEscapeChiudeLaStringa", R"(["\\",)" + array_annidati(LIMITE) + "]",
         ErroreJson::TroppoProfondo},
        {"BarraConEscapeAlLimite", R"(["\\",)" + array_annidati(LIMITE - 1) + "]", std::nullopt},
        {"EscapeUnicode", R"(["\u005b\u0022[", {"k\"":"]"}])", std::nullopt},
        // Nothing after the value.
        {"TestoDopo", R"({"n":7}junk)", ErroreJson::NonJson},
        {"SecondoValore", "7 8", ErroreJson::NonJson},
        {"SpaziDopo", "{\"n\":7} \r\n\t", std::nullopt},
        {"NulDopoArray", std::string("[]\0x", 4), ErroreJson::NonJson},
        {"NulETestoDopoOggetto", std::string("{\"n\":7}\0junk", 12), ErroreJson::NonJson},
        {"NulInFondo", std::string("[]\0", 3), ErroreJson::NonJson},
        {"NulInUnaStringa", std::string("[\"a\0b\"]", 7), ErroreJson::NonJson},
        {"NulDopoBarra", std::string("[\"\\\0\"]", 6), ErroreJson::NonJson},
        {"Vuoto", "", ErroreJson::NonJson},
        {"SoloSpazi", "  \n", ErroreJson::NonJson},
        {"Rotto", R"({"a":)", ErroreJson::NonJson},
        {"Commento", "[1] // no", ErroreJson::NonJson},
    };
    return tabella;
}

class LeggiJson : public ::testing::TestWithParam<Caso> {};

TEST_P(LeggiJson, LeggeORifiuta) {
    const Caso& caso = GetParam();
    const auto ordinato = leggi_json<JsonOrdinato>(caso.testo);
    const auto per_chiave = leggi_json(caso.testo);
    // This handler answers true to each value event, so when well-formed text is refused for
    // depth, the refusal comes from the reader and not from the handler.
    nlohmann::detail::json_sax_acceptor<Json> accettatore;
    if (caso.rifiuto) {
        EXPECT_FALSE(ordinato);
        EXPECT_EQ(ordinato.testo_errore(), testo_errore_json(*caso.rifiuto));
        EXPECT_FALSE(per_chiave);
        EXPECT_EQ(per_chiave.testo_errore(), testo_errore_json(*caso.rifiuto));
        EXPECT_FALSE(json_valido(caso.testo));
        EXPECT_FALSE(leggi_json_sax(caso.testo, &accettatore));
    } else {
        ASSERT_TRUE(ordinato) << ordinato.testo_errore();
        ASSERT_TRUE(per_chiave) << per_chiave.testo_errore();
        // The value read is the one the text holds.
        EXPECT_EQ(*ordinato, JsonOrdinato::parse(caso.testo));
        // The library's parser has no depth limit and throws on bad text, so it serves as the
        // reference only for texts expected to be read.
        EXPECT_EQ(*per_chiave, Json::parse(caso.testo));
        EXPECT_TRUE(json_valido(caso.testo));
        EXPECT_TRUE(leggi_json_sax(caso.testo, &accettatore));
    }
}

// GoogleTest needs these names to be unique and made of letters and digits, which binds every nome
// in the table.
INSTANTIATE_TEST_SUITE_P(Tabella, LeggiJson, ::testing::ValuesIn(casi()),
                         [](const auto& caso) { return std::string(caso.param.nome); });

TEST(LeggiJson, ValoreAlLimiteSiCopiaESiScrive) {
    // LIMITE - 1 objects plus the array in the centre make exactly LIMITE levels. The text has no
    // spaces and one key per object, so writing the copy must give it back unchanged.
    const std::string testo = oggetti_annidati(LIMITE - 1, R"(["x"])");
    const auto letto = leggi_json<JsonOrdinato>(testo);
    ASSERT_TRUE(letto);
    // NOLINTNEXTLINE(performance-unnecessary-copy-initialization): the copy is under test
    const JsonOrdinato copia = *letto;
    EXPECT_EQ(json_compatto(copia), testo);
}

TEST(LeggiJson, OrdineDeiMembri) {
    const std::string testo = R"({"b":1,"a":{"d":2,"c":3}})";
    EXPECT_EQ(json_compatto(*leggi_json<JsonOrdinato>(testo)), testo);
    EXPECT_EQ(json_compatto(*leggi_json<Json>(testo)), R"({"a":{"c":3,"d":2},"b":1})");
}

TEST(LeggiJson, GrandeArrayPiattoAccettato) {
    std::string testo = "[";
    // The first element is a bare 0, and each later one brings its own comma. The 999999 empty
    // objects open and close at level 2, so a reader that counted openings instead of depth would
    // refuse this text.
    for (int i = 0; i < 1000000; ++i) testo += i == 0 ? "0" : ",{}";
    testo += "]";
    const auto letto = leggi_json(testo);
    ASSERT_TRUE(letto);
    EXPECT_EQ(letto->size(), 1000000u);
}

TEST(LeggiJson, TestiDegliErrori) {
    EXPECT_EQ(testo_errore_json(ErroreJson::NonJson), "not JSON");
    EXPECT_EQ(testo_errore_json(ErroreJson::TroppoProfondo), "nested deeper than 128 levels");
}

}  // namespace lettura

}  // namespace
