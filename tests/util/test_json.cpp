#include "util/json.hpp"

#include "util/utf8.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace {

using namespace lumora::util;
using namespace std::string_literals;

const std::string R = "\xEF\xBF\xBD";  // U+FFFD

TEST(JsonCompatto, OrdineDeiMembri) {
    JsonOrdinato ordinato;
    ordinato["zeta"] = 1;
    ordinato["alfa"] = {{"y", true}, {"b", nullptr}};
    ordinato["medio"] = JsonOrdinato::array({1, "due", 3.5});
    EXPECT_EQ(json_compatto(ordinato), R"({"zeta":1,"alfa":{"y":true,"b":null},"medio":[1,"due",3.5]})");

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
    EXPECT_EQ(json_compatto(v), "{\"t\":\"\xC3\xA8 \xE2\x82\xAC \xF0\x9F\x98\x80 \\\"q\\\" \\\\ \\n\"}");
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
        ASSERT_NO_THROW(uscita = json_compatto(Json::array({testo})));
        EXPECT_EQ(uscita, "[" + atteso_valore + "]") << testing::PrintToString(testo);

        JsonOrdinato oggetto;
        oggetto[testo] = testo;
        ASSERT_NO_THROW(uscita = json_compatto(oggetto));
        EXPECT_EQ(uscita, "{" + atteso_valore + ":" + atteso_valore + "}");

        EXPECT_TRUE(utf8_valido(uscita));
        EXPECT_TRUE(Json::accept(uscita));
    }
    EXPECT_EQ(json_compatto(Json("a\xC0\xAF" "b")), "\"a" + R + R + "b\"");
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
        {"a\xE2\x80\xA8" "b\xE2\x80\xA9" "c", R"("a\u2028b\u2029c")"},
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
        EXPECT_EQ(Json::parse(letterale).get<std::string>(), rendi_valido_utf8(testo))
            << letterale;
        EXPECT_EQ(letterale.find("</"), std::string::npos);
        EXPECT_EQ(letterale.find("<!--"), std::string::npos);
        EXPECT_EQ(letterale.find("\xE2\x80\xA8"), std::string::npos);
        EXPECT_EQ(letterale.find("\xE2\x80\xA9"), std::string::npos);
    }
}

}  // namespace
