#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/permessi.hpp"

namespace {

using namespace lumora::shell;

TEST(Glob, CorrispondenzaDellEtichettaIntera) {
    struct Caso {
        const char* modello;
        const char* testo;
        bool atteso;
    };
    const std::vector<Caso> casi = {
        {"main", "main", true},
        {"main", "mainx", false},
        {"main", "mai", false},
        {"Main", "main", false},
        {"*", "", true},
        {"*", "film-pip", true},
        {"film-*", "film-pip", true},
        {"film-*", "film", false},
        {"*-pip", "film-pip", true},
        {"?", "a", true},
        {"?", "", false},
        {"?", "ab", false},
        {"?", "\xc3\xa9", true},
        {"??", "\xc3\xa9", false},
        {"a*b*c", "aXbYc", true},
        {"a*b*c", "aXbY", false},
        {"*a", "bbba", true},
        {"*a", "bbab", false},
        {"**", "x", true},
        {"", "", true},
        {"", "a", false},
        {"a?c", "abc", true},
        {"a?c", "ac", false},
        {"*?", "", false},
    };
    for (const auto& c : casi) {
        SCOPED_TRACE(std::string(c.modello) + " ~ " + c.testo);
        EXPECT_EQ(glob_corrisponde(c.modello, c.testo), c.atteso);
    }
}

TEST(ModelloUrl, RegoleDelloSchemaHttpsHostTuttiIPercorsi) {
    const ModelloUrl sito("https://www.lumora.example/*");
    ASSERT_TRUE(sito.valido());
    EXPECT_EQ(sito.hostname(), "www.lumora.example");
    EXPECT_EQ(sito.porta(), "");
    struct Caso {
        const char* url;
        bool atteso;
    };
    const std::vector<Caso> casi = {
        {"https://www.lumora.example/", true},
        {"https://www.lumora.example", true},
        {"https://www.lumora.example/a/b?x=1#frammento", true},
        {"https://www.lumora.example:443/quiz/", true},        // the default port is no port
        {"https://utente:segreto@www.lumora.example/", true},  // credentials are not constrained
        {"https://WWW.Lumora.EXAMPLE/x", true},                // hosts are compared canonical
        {"https://www.lumora.ex%61mple/", true},
        {"https://www.lumora.example:8443/", false},
        {"http://www.lumora.example/", false},
        {"wss://www.lumora.example/", false},
        {"https://www.lumora.example./", false},
        {"https://beta.www.lumora.example/", false},
        {"https://lumora.example/", false},
        {"https://www.lumora.example.evil.test/", false},
        {"https://www.lumora.example@evil.test/", false},
        {"https://evil.test/https://www.lumora.example/", false},
        {"https://evil.test/?u=https://www.lumora.example/", false},
        {"https://www.lumora.example:99999/", false},  // does not parse
        {"non un url", false},
        {"", false},
    };
    for (const auto& c : casi) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(sito.corrisponde(c.url), c.atteso);
    }
}

TEST(ModelloUrl, HostConPorta) {
    const ModelloUrl locale("https://127.0.0.1:8443/*");
    ASSERT_TRUE(locale.valido());
    EXPECT_EQ(locale.porta(), "8443");
    EXPECT_TRUE(locale.corrisponde("https://127.0.0.1:8443/pagina"));
    EXPECT_TRUE(locale.corrisponde("https://0x7f.0.0.1:8443/"));  // same address, canonical form
    EXPECT_FALSE(locale.corrisponde("https://127.0.0.1/pagina"));
    EXPECT_FALSE(locale.corrisponde("https://127.0.0.1:8444/"));
    EXPECT_FALSE(locale.corrisponde("http://127.0.0.1:8443/"));

    const ModelloUrl predefinita("https://lumora.example:443/*");
    ASSERT_TRUE(predefinita.valido());
    EXPECT_EQ(predefinita.porta(), "");
    EXPECT_TRUE(predefinita.corrisponde("https://lumora.example/"));
}

TEST(ModelloUrl, UnTestoDiAltraFormaNonCorrispondeANulla) {
    for (const char* testo :
         {"http://lumora.example/*", "https://lumora.example/", "https://lumora.example/a/*",
          "https://*.lumora.example/*", "https://utente@lumora.example/*", "https:///*",
          "https://lumora.example:99999/*", "https://lumora.example", "lumora.example",
          "https://lumora.example/*?", "https://[::1]/*", ""}) {
        SCOPED_TRACE(testo);
        const ModelloUrl m(testo);
        EXPECT_FALSE(m.valido());
        EXPECT_FALSE(m.corrisponde("https://lumora.example/"));
        EXPECT_EQ(m.testo(), testo);
    }
}

class VerificaPermesso : public ::testing::Test {
protected:
    static Concessione voce(std::vector<std::string> finestre, std::vector<std::string> webview,
                            OrigineConcessione origine) {
        return {std::move(finestre), std::move(webview), std::move(origine)};
    }
    const OrigineConcessione sito_ = ModelloUrl("https://a.test/*");
    TabellaCapacita consentiti_ = {
        {"comando",
         {
             voce({"main"}, {}, OrigineLocale{}),
             voce({"main"}, {}, sito_),
             voce({"w-*"}, {}, OrigineLocale{}),
             voce({}, {"wv?"}, sito_),
         }},
    };
    TabellaCapacita negati_;

    std::vector<Concessione> verifica(std::string_view finestra, std::string_view webview,
                                      std::string_view url, bool locale,
                                      std::string_view comando = "comando") const {
        return verifica_permesso(consentiti_, negati_, {comando, finestra, webview, url, locale});
    }
};

TEST_F(VerificaPermesso, RestituisceLeVociCheCorrispondonoInOrdine) {
    const auto& tutte = consentiti_.at("comando");
    EXPECT_EQ(verifica("main", "main", "lumora://localhost/index.html", true),
              std::vector{tutte[0]});
    EXPECT_EQ(verifica("main", "main", "https://a.test/x", false), std::vector{tutte[1]});
    EXPECT_EQ(verifica("w-1", "w-1", "lumora://localhost/menu.html", true), std::vector{tutte[2]});
    // A webview-label pattern is enough on its own.
    EXPECT_EQ(verifica("altra", "wv1", "https://a.test/", false), std::vector{tutte[3]});
    EXPECT_EQ(verifica("main", "wv1", "https://a.test/", false), (std::vector{tutte[1], tutte[3]}));
}

TEST_F(VerificaPermesso, RifiutaQuandoNullaCorrisponde) {
    EXPECT_TRUE(verifica("main", "main", "https://b.test/", false).empty());
    EXPECT_TRUE(verifica("altra", "altra", "lumora://localhost/index.html", true).empty());
    EXPECT_TRUE(verifica("main", "main", "https://a.test/", false, "sconosciuto").empty());
    // A local page is never matched by a remote pattern, whatever its URL says.
    EXPECT_TRUE(verifica("altra", "wv1", "https://a.test/", true).empty());
}

TEST_F(VerificaPermesso, UnaRegolaDiDiniegoDecideDallOrigine) {
    negati_["comando"] = {voce({"nessuna"}, {}, sito_)};
    EXPECT_TRUE(verifica("main", "main", "https://a.test/", false).empty());
    EXPECT_TRUE(verifica("altra", "wv1", "https://a.test/", false).empty());
    // The local origin is not denied.
    EXPECT_EQ(verifica("main", "main", "lumora://localhost/index.html", true).size(), 1u);
}

TEST(TestoRifiuto, NominaIlComando) {
    EXPECT_EQ(testo_rifiuto_acl("notify"), "Command notify not allowed by ACL");
    EXPECT_EQ(testo_rifiuto_acl("shell:finestra|chiudi"),
              "Command shell:finestra|chiudi not allowed by ACL");
}

}  // namespace
