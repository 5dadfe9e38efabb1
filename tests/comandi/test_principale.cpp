// The main-window helpers: show, hide, kiosk test, site navigation (hostile paths
// included), the outside pages, the product-domain test and percent-encoding.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "comandi/banco.hpp"
#include "base/principale.hpp"
#include "preferenze/preferenze_app.hpp"
#include "util/url.hpp"

using namespace lumora;
using namespace lumora::prova;

namespace {

// Checks the helpers that show and hide the main window, decide whether kiosk is on, and send the
// window to a page of the site or the user to a page outside it. Window steps are read from the
// in-memory window's log and outside pages from apritore_, so a test can show that one was used
// and the other was not. naviga_principale joins the two: it navigates and shows the window,
// except for the exact text store:, which goes to the opener and leaves the window as it was. The
// closing tests cover plain functions on strings and need no application.
const std::string RIPOSO_NO = "window.__kxAppRest && window.__kxAppRest(false)";
// The && guard makes the script do nothing on a page that does not define __kxAppRest. Hiding the
// window sends true, showing it sends false.
const std::string RIPOSO_SI = "window.__kxAppRest && window.__kxAppRest(true)";

class Principale : public Banco {};

std::string host_sito() {
    // Taken through the parser, so that it compares like with like against parsed navigation
    // addresses; URL_SITO has to parse.
    return util::Url::analizza(configurazione::URL_SITO)->host();
}

}  // namespace

// ---------------------------------------------------------------- show and hide

TEST_F(Principale, MostraEsceDalloSchermoInteroFuoriDalKiosk) {
    auto principale = crea_principale(false, false);
    EXPECT_TRUE(principale->imposta_schermo_intero(true));
    EXPECT_TRUE(principale->minimizza());
    principale->svuota_registro();
    mostra_principale(app_);
    // The full log is compared, so the order counts: full screen is left before the window is
    // restored and shown, and the page is woken last.
    EXPECT_EQ(principale->operazioni(),
              (std::vector<shell::memoria::Operazione>{{"imposta_schermo_intero", "false"},
                                                       {"ripristina", ""},
                                                       {"mostra", ""},
                                                       {"metti_a_fuoco", ""},
                                                       {"eval", RIPOSO_NO}}));
    EXPECT_TRUE(principale->stato().a_fuoco);
}

TEST_F(Principale, MostraInKioskTieneLoSchermoIntero) {
    stato_cliente(app_).kiosk.store(true);
    auto principale = crea_principale(false, false);
    EXPECT_TRUE(principale->imposta_schermo_intero(true));
    principale->svuota_registro();
    mostra_principale(app_);
    // Not called at all, rather than called again with true.
    EXPECT_TRUE(principale->operazioni("imposta_schermo_intero").empty());
    EXPECT_TRUE(principale->stato().schermo_intero);
    EXPECT_TRUE(principale->stato().visibile);
}

TEST_F(Principale, OgniPassoFallitoNonFermaIlSeguente) {
    auto principale = crea_principale(false, false);
    for (const char* op : {"imposta_schermo_intero", "ripristina", "mostra"})
        principale->fallisci(op, "no");
    // The three steps before the focus are set to fail; the focus and the wake-up script must
    // still be reached.
    mostra_principale(app_);
    EXPECT_EQ(principale->operazioni("metti_a_fuoco").size(), 1u);
    EXPECT_EQ(principale->eval_eseguiti(), std::vector<std::string>{RIPOSO_NO});
}

TEST_F(Principale, NascondiMetteARiposo) {
    auto principale = crea_principale();
    nascondi_principale(app_);
    EXPECT_FALSE(principale->stato().visibile);
    EXPECT_EQ(principale->eval_eseguiti(), std::vector<std::string>{RIPOSO_SI});
}

TEST_F(Principale, SenzaFinestraPrincipaleNonSuccedeNulla) {
    mostra_principale(app_);
    nascondi_principale(app_);
    naviga_principale(app_, "/quiz/");
    // With no window to act on, the path is not handed to the system opener instead.
    EXPECT_TRUE(apritore_->aperti().empty());
}

// ---------------------------------------------------------------- kiosk

TEST_F(Principale, KioskDaTreFonti) {
    EXPECT_FALSE(kiosk_attivo(app_));
    stato_cliente(app_).kiosk.store(true);
    EXPECT_TRUE(kiosk_attivo(app_));
    // Cleared so that the preferences alone can turn kiosk on in the next check.
    stato_cliente(app_).kiosk.store(false);

    Preferenze p = preferenze_predefinite();
    p.kiosk = true;
    ASSERT_TRUE(app_.gestisci<PreferenzeGestite>(p));
    EXPECT_TRUE(kiosk_attivo(app_));

    for (const auto& [argomenti, atteso] : std::vector<std::pair<std::vector<std::string>, bool>>{
             {{"lumora", "--kiosk"}, true},
             {{"--kiosk"}, true},  // the program path counts too
             {{"lumora", "--nascosta", "--kiosk"}, true},
             {{"lumora", "--KIOSK"}, false},
             {{"lumora", "--kiosk=1"}, false},
             {{"lumora", " --kiosk"}, false},
             {{"lumora", "-kiosk"}, false},
         }) {
        SCOPED_TRACE(argomenti.back());
        // Building anew also drops the preferences registered above; if they stayed, the rows that
        // expect false would come out true.
        costruisci(argomenti);
        EXPECT_EQ(kiosk_attivo(app_), atteso);
    }
}

// ---------------------------------------------------------------- navigation

TEST_F(Principale, NavigaUnPercorsoDelSito) {
    struct Caso {
        std::string percorso, url;
    };
    // A path with no leading slash gets one, and the empty path becomes the root. Only the exact
    // text store: is special, so store:x is an ordinary path. A raw space becomes %20 while the
    // %20 of hello%20world stays as it is: encoded text is not encoded twice.
    const std::vector<Caso> casi = {
        {"/quiz/", url_sito("/quiz/")},
        {"notifications/", url_sito("/notifications/")},
        {"", url_sito("/")},
        {"/", url_sito("/")},
        {"store:x", url_sito("/store:x")},
        {"/post/7?x=1#commenti", url_sito("/post/7?x=1#commenti")},
        {"/vetrina/?condividi=hello%20world", url_sito("/vetrina/?condividi=hello%20world")},
        {"/a b", url_sito("/a%20b")},
    };
    auto principale = crea_principale(false, false);
    for (const auto& caso : casi) {
        SCOPED_TRACE(caso.percorso);
        principale->svuota_registro();
        naviga_principale(app_, caso.percorso);
        EXPECT_EQ(principale->operazioni("naviga"), std::vector<std::string>{caso.url});
        EXPECT_EQ(principale->stato().url, caso.url);
        EXPECT_TRUE(principale->stato().visibile);
        EXPECT_EQ(principale->eval_eseguiti().back(), RIPOSO_NO);
    }
    EXPECT_TRUE(apritore_->aperti().empty());
}

TEST_F(Principale, NavigaStoreApreLaPaginaDelloStore) {
    auto principale = crea_principale(false, false);
    principale->svuota_registro();
    naviga_principale(app_, "store:");
    EXPECT_EQ(apritore_->aperti(),
              std::vector<std::string>{"ms-windows-store://pdp/?productid=" +
                                       std::string(configurazione::ID_PRODOTTO_STORE)});
    // Neither navigated nor shown.
    EXPECT_TRUE(principale->operazioni().empty());
    EXPECT_FALSE(principale->stato().visibile);
}

TEST_F(Principale, UnPercorsoOstileNonLasciaMaiIlSito) {
    // The texts aim at different ways of joining and parsing. Put straight after the site's
    // address, @evil.example would turn the site's host into a user name and .evil.example would
    // make it a subdomain of another host. For https, URL parsers read a backslash as a slash, and
    // they drop tabs and newlines, so /, tab, / can become //. The text with a zero byte needs its
    // length, 16, or it would end after the first character.
    const std::vector<std::string> ostili = {
        "//evil.example",
        "//evil.example/x",
        "\\\\evil.example",
        "\\evil.example",
        "/\\evil.example",
        "@evil.example",
        "/@evil.example",
        ":@evil.example",
        ".evil.example",
        ":443@evil.example/",
        "evil.example",
        "https://evil.example/",
        "//evil.example:443",
        "\t//evil.example",
        "/\t/evil.example",
        "\n\\\\evil.example",
        "%2F%2Fevil.example",
        "/..//evil.example",
        "/../../evil.example",
        "#@evil.example",
        "?@evil.example",
        "/%0a//evil.example",
        "//user:pass@evil.example",
        std::string("/\0//evil.example", 16),
        // Full-width solidi, in two pieces so that the escape ends before "e".
        // NOLINTNEXTLINE(bugprone-suspicious-missing-comma)
        "\xEF\xBC\x8F\xEF\xBC\x8F"
        "evil.example",
    };
    auto principale = crea_principale();
    for (const auto& percorso : ostili) {
        SCOPED_TRACE(percorso);
        principale->svuota_registro();
        naviga_principale(app_, percorso);
        // A path that is not navigated to at all would pass this loop; what it forbids is a
        // navigation elsewhere.
        for (const auto& url : principale->operazioni("naviga")) {
            const auto analizzato = util::Url::analizza(url);
            ASSERT_TRUE(analizzato) << url;
            EXPECT_EQ(analizzato->host(), host_sito()) << url;
            EXPECT_EQ(analizzato->scheme(), "https") << url;
            EXPECT_TRUE(analizzato->username().empty()) << url;
            // rfind from position 0 tests for a prefix. The slash at its end matters: without it,
            // the site's address followed by .evil.example would pass.
            EXPECT_EQ(url.rfind(std::string(configurazione::URL_SITO) + "/", 0), 0u) << url;
        }
        EXPECT_EQ(principale->stato().url.rfind(std::string(configurazione::URL_SITO) + "/", 0),
                  0u);
    }
    // Nor may such a text reach the system opener, which is outside the window's checks above.
    EXPECT_TRUE(apritore_->aperti().empty());
}

TEST_F(Principale, PercorsiOstiliSonoPercorsiDelSito) {
    // What the hostile texts become: ordinary paths on the site.
    auto principale = crea_principale();
    // A text that already starts with a slash is joined as it is, so its two slashes stay in the
    // path. The others get a slash in front, which ends the host part: @, a dot or :443 after it
    // are plain path characters. The backslash comes out as a slash, so \evil.example ends up like
    // the first row.
    const std::vector<std::pair<std::string, std::string>> casi = {
        {"//evil.example", url_sito("//evil.example")},
        {"\\evil.example", url_sito("//evil.example")},
        {"@evil.example", url_sito("/@evil.example")},
        {".evil.example", url_sito("/.evil.example")},
        {":443@evil.example/", url_sito("/:443@evil.example/")},
    };
    for (const auto& [percorso, atteso] : casi) {
        SCOPED_TRACE(percorso);
        principale->svuota_registro();
        naviga_principale(app_, percorso);
        EXPECT_EQ(principale->operazioni("naviga"), std::vector<std::string>{atteso});
    }
}

// ---------------------------------------------------------------- outside pages

TEST_F(Principale, PagineEsterneConLApritoreDiSistema) {
    EXPECT_TRUE(apri_invito_discord(app_).ok());
    EXPECT_TRUE(apri_pagina_store(app_).ok());
    EXPECT_EQ(apritore_->aperti(),
              (std::vector<std::string>{std::string(configurazione::URL_INVITO_DISCORD),
                                        "ms-windows-store://pdp/?productid=" +
                                            std::string(configurazione::ID_PRODOTTO_STORE)}));
    // The Store page is named by a product id of twelve letters and digits.
    EXPECT_TRUE(std::regex_match(apritore_->aperti().at(1),
                                 std::regex("ms-windows-store://pdp/\\?productid=[A-Za-z0-9]{12}")))
        << apritore_->aperti().at(1);
    // The opener's refusal reaches the caller.
    apritore_->fallisci(true);
    EXPECT_FALSE(apri_invito_discord(app_).ok());
    EXPECT_FALSE(apri_pagina_store(app_).ok());
}

TEST(PrincipaleSenzaApritore, NienteDaAprire) {
    util::OrologioFinto orologio;
    // No opener is given to this builder. Having nothing to open with counts as success, and
    // store: has only to return.
    shell::Builder builder(std::make_unique<BackendMemoria>());
    builder.orologio(orologio).cartella_dati(std::nullopt);
    auto costruita = builder.costruisci(configurazione::crea_contesto());
    ASSERT_TRUE(costruita.ok());
    const auto app = costruita.valore().handle();
    EXPECT_TRUE(apri_invito_discord(app).ok());
    EXPECT_TRUE(apri_pagina_store(app).ok());
    naviga_principale(app, "store:");
}

// ---------------------------------------------------------------- pure helpers

TEST(DominioProprio, DominiESottodomini) {
    const auto& domini = configurazione::DOMINI_PRODOTTO;
    for (const std::string_view d : domini) {
        const std::string dominio(d);
        SCOPED_TRACE(dominio);
        EXPECT_TRUE(dominio_proprio(dominio));
        EXPECT_TRUE(dominio_proprio("www." + dominio));
        EXPECT_TRUE(dominio_proprio("a.b." + dominio));
        EXPECT_FALSE(dominio_proprio("evil" + dominio));
        EXPECT_FALSE(dominio_proprio("evil-" + dominio));
        EXPECT_FALSE(dominio_proprio(dominio + ".evil.example"));
        EXPECT_FALSE(dominio_proprio(dominio.substr(1)));
        EXPECT_FALSE(dominio_proprio(dominio + "."));
    }
    EXPECT_FALSE(dominio_proprio(""));
    EXPECT_FALSE(dominio_proprio("."));
    EXPECT_FALSE(dominio_proprio("example"));
    // Byte for byte: the URL parser gives https hosts in lower case.
    std::string maiuscolo(domini[0]);
    // toupper takes values in the range of unsigned char; passing another negative char would be
    // undefined behaviour, hence the inner cast.
    for (auto& c : maiuscolo) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_FALSE(dominio_proprio(maiuscolo));
}

TEST(CodificaPercento, ByteFuoriDaiNonRiservati) {
    // Letters, digits and - . _ ~ pass; other bytes become % and two capital hex digits, so the
    // UTF-8 bytes C3 A9 give %C3%A9. Existing escapes are not recognised: % itself becomes %25.
    // The length 3 is given because that string starts with a zero byte.
    const std::vector<std::pair<std::string, std::string>> casi = {
        {"hello world", "hello%20world"},
        {"AZaz09-._~", "AZaz09-._~"},
        {"\xC3\xA9", "%C3%A9"},
        {"https://x.example/a?b=c&d", "https%3A%2F%2Fx.example%2Fa%3Fb%3Dc%26d"},
        {"%+/", "%25%2B%2F"},
        {std::string("\0\x7F\xFF", 3), "%00%7F%FF"},
        {"\xF0\x9F\x98\x80", "%F0%9F%98%80"},
    };
    for (const auto& [testo, atteso] : casi) EXPECT_EQ(codifica_percento(testo), atteso) << testo;
}
