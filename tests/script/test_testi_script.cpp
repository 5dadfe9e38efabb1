// The texts of the injected scripts: the values filled in from the native side are
// JavaScript literals that no quote, backslash, line break or "</script>" can leave.
#include "lib/pagina.hpp"

#include <gtest/gtest.h>

#include "util/json.hpp"

using namespace lumora;

namespace {

/// The text between `prima` and the next `dopo` in `testo`, or "<missing>".
std::string tra(const std::string& testo, std::string_view prima, std::string_view dopo) {
    // The search for `dopo` starts after the whole of `prima`, so an earlier or overlapping match
    // cannot end the cut. With `prima` "var X = " at 0 and the text "var X = 1;\n", `fine` is 9
    // and the length is 9 - 0 - 8 = 1.
    const auto inizio = testo.find(prima);
    // A visible marker makes a failed comparison say that the variable was not found; adding to
    // npos would wrap around and search from a wrong place.
    if (inizio == std::string::npos) return "<missing>";
    const auto fine = testo.find(dopo, inizio + prima.size());
    if (fine == std::string::npos) return "<missing>";
    return testo.substr(inizio + prima.size(), fine - inizio - prima.size());
}

}  // namespace

// Whole texts are compared, so a change in spacing or in the order of the assignments fails here
// too.
TEST(TestiScript, GlobaliDesktopEPaginaSeguonoIlModello) {
    EXPECT_EQ(
        script_globali_desktop(false, "0.6.5"),
        R"(window.__kxDesktopVersion="0.6.5";window.__kxDesktopOs="windows";window.__kxDesktopKiosk=false;)");
    EXPECT_EQ(
        script_globali_desktop(true, "0.6.5"),
        R"(window.__kxDesktopVersion="0.6.5";window.__kxDesktopOs="windows";window.__kxDesktopKiosk=true;)");
    // The desktop script assigns outright, while this one uses `||` and so keeps a version or
    // system name the page already has. It leaves the kiosk flag alone.
    EXPECT_EQ(script_globali_pagina("0.6.5"),
              R"(window.__kxDesktopVersion=window.__kxDesktopVersion||"0.6.5";)"
              R"(window.__kxDesktopOs=window.__kxDesktopOs||"windows";)");
    // This build's version by default.
    EXPECT_EQ(script_globali_desktop(false),
              script_globali_desktop(false, configurazione::VERSIONE));
    EXPECT_EQ(script_globali_pagina(), script_globali_pagina(configurazione::VERSIONE));
}

TEST(TestiScript, UnaVersioneOstileRestaDentroIlLetterale) {
    // Each entry tries another way out of the literal. The second has a backslash before its
    // quote: escaping only the quote would give two backslashes and a bare quote, which ends the
    // string. The placeholder-like names must come through as plain text, so a value once filled
    // in must not be searched for placeholders again.
    const std::vector<std::string> versioni = {
        R"(1";alert(1);")",
        "1\\\";alert(1);//",
        "1</script><script>alert(1)</script>",
        "1\n;alert(1)",
        "1\xE2\x80\xA8;alert(1)",
        "__LUMORA_OS__",
        "__LUMORA_KIOSK__",
        "",
    };
    for (const auto& versione : versioni) {
        SCOPED_TRACE(versione);
        // The expected scripts are built with the same escaping function, so they only prove that
        // the value passes through it; the checks on `letterale` below test the escaping itself.
        const std::string letterale = util::stringa_json(versione);
        EXPECT_EQ(script_globali_desktop(true, versione),
                  "window.__kxDesktopVersion=" + letterale +
                      R"(;window.__kxDesktopOs="windows";window.__kxDesktopKiosk=true;)");
        EXPECT_EQ(script_globali_pagina(versione),
                  "window.__kxDesktopVersion=window.__kxDesktopVersion||" + letterale +
                      R"(;window.__kxDesktopOs=window.__kxDesktopOs||"windows";)");
        // The literal itself never holds a raw line break, a raw U+2028 or "</".
        EXPECT_EQ(letterale.find('\n'), std::string::npos);
        EXPECT_EQ(letterale.find("\xE2\x80\xA8"), std::string::npos);
        // An HTML parser looks for the closing tag without regard to JavaScript strings; `<\/`
        // hides it and still reads as `</` in the script.
        EXPECT_EQ(letterale.find("</"), std::string::npos);
    }
}

TEST(TestiScript, IlPonteRiceveIDominiComeLetteraliJson) {
    const std::vector<std::string> domini = {"lumora.example", R"(x"];alert(1);//)", "a</script>b",
                                             "__LUMORA_HOST_DISCORD__"};
    const std::string ponte = script_ponte_sito(domini);
    // The cut ends at a semicolon followed by a line break, so the semicolons inside the second
    // domain do not shorten it.
    EXPECT_EQ(tra(ponte, "var DOMINI = ", ";\n"),
              R"(["lumora.example","x\"];alert(1);//","a<\/script>b","__LUMORA_HOST_DISCORD__"])");
    EXPECT_EQ(tra(ponte, "var HOST_DISCORD = ", ";\n"), R"("discord.com")");
    EXPECT_EQ(tra(ponte, "var PROTOCOLLO_SHELL = ", ";\n"), R"("lumora-app:")");
    // Only this placeholder can be searched for in the whole text: the Discord one is also a
    // domain in the list and rightly remains.
    EXPECT_EQ(ponte.find("__LUMORA_DOMINI__"), std::string::npos);

    // An empty list stays empty and does not fall back to the build's domains.
    EXPECT_EQ(tra(script_ponte_sito(std::vector<std::string>{}), "var DOMINI = ", ";\n"), "[]");
}

TEST(TestiScript, LaBarraRiceveIlLogoComeLetterale) {
    const std::string barra = script_barra_titolo(R"(https://cdn.example/l.png";alert(1);")");
    // The slashes of the address stay bare: only one that follows `<` is escaped.
    EXPECT_EQ(tra(barra, "var LOGO = ", ";\n"), R"("https://cdn.example/l.png\";alert(1);\"")");
    EXPECT_EQ(tra(script_barra_titolo(), "var LOGO = ", ";\n"),
              util::stringa_json(std::string(configurazione::URL_SITO) + "/images/logo-disco.png"));
}

TEST(TestiScript, NessunSegnapostoRestaNegliScriptDellaBuild) {
    const std::vector<std::string> testi = {script_ponte_sito(), script_globali_desktop(false),
                                            script_globali_desktop(true), script_globali_pagina(),
                                            script_barra_titolo()};
    for (const auto& testo : testi) {
        // Placeholders are caught by their common prefix; the message shows just the start of the
        // script.
        EXPECT_EQ(testo.find("__LUMORA_"), std::string::npos) << testo.substr(0, 120);
        EXPECT_FALSE(testo.empty());
        EXPECT_NE(testo.back(), '\n');
    }
    EXPECT_EQ(tra(script_ponte_sito(), "var DOMINI = ", ";\n"),
              R"(["lumora.example","lumoraeorzet.test","lumora.test","lumoraeorzet.example"])");
    // The bridge and the bar are whole programs: one function expression called at once.
    EXPECT_NE(script_ponte_sito().find("(function () {"), std::string::npos);
    EXPECT_TRUE(script_ponte_sito().ends_with("})();"));
    EXPECT_TRUE(script_barra_titolo().ends_with("})();"));
}

// The fourth name appears when the first and third domains share a name and the second and third
// share an ending: it joins the second's name to the first's ending. From sito.co.uk,
// altro.example and sito.example comes altro.co.uk. Repeated domains are listed once, in order of
// first appearance.
TEST(TestiScript, IDominiDelPonteAggiungonoIlQuarto) {
    using V = std::vector<std::string>;
    struct Caso {
        std::vector<std::string_view> configurati;
        V attesi;
    };
    const std::vector<Caso> casi = {
        {{"lumora.example", "lumoraeorzet.test", "lumora.test"},
         V{"lumora.example", "lumoraeorzet.test", "lumora.test", "lumoraeorzet.example"}},
        // a top-level domain of two labels
        {{"sito.co.uk", "altro.example", "sito.example"},
         V{"sito.co.uk", "altro.example", "sito.example", "altro.co.uk"}},
        {{"a.b.example", "c.test", "a.b.test"},
         V{"a.b.example", "c.test", "a.b.test", "c.example"}},
        // ports are dropped: the bridge compares host names
        {{"127.0.0.1:8443", "prova.test:8443", "127.0.0.1"}, V{"127.0.0.1", "prova.test"}},
        {{"sito.example:8443", "altro.test:9443", "sito.test:1"},
         V{"sito.example", "altro.test", "sito.test", "altro.example"}},
        // no shape of two names under two top-level domains: the three only
        {{"uno.example", "due.test", "tre.test"}, V{"uno.example", "due.test", "tre.test"}},
        {{"uno.example", "due.test", "uno.org"}, V{"uno.example", "due.test", "uno.org"}},
        // the fourth would repeat one of them
        {{"uno.example", "uno.example", "uno.example"}, V{"uno.example"}},
        {{"uno.example", "uno.test", "uno.test"}, V{"uno.example", "uno.test"}},
    };
    for (const auto& caso : casi) {
        SCOPED_TRACE(caso.configurati[0]);
        EXPECT_EQ(domini_ponte(caso.configurati), caso.attesi);
    }
    EXPECT_EQ(domini_ponte(),
              (V{"lumora.example", "lumoraeorzet.test", "lumora.test", "lumoraeorzet.example"}));
}
