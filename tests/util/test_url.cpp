// URL parser: every input of the corpus against the results Node's URL class
// gave for it (tests/util/dati/url_atteso.json, made by url_riferimento.mjs),
// plus focused cases for what the client relies on.

#include "util/url.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

using lumora::util::Risultato;
using lumora::util::Url;

nlohmann::json leggi_attesi() {
    std::ifstream f(std::string(LUMORA_DIR_SORGENTI) + "/tests/util/dati/url_atteso.json",
                    std::ios::binary);
    if (!f) return nlohmann::json();
    std::stringstream testo;
    testo << f.rdbuf();
    return nlohmann::json::parse(testo.str());
}

// Parses the input the way `new URL(input, base)` does: a base that fails to
// parse makes the whole call fail.
Risultato<Url> analizza_come_node(const std::string& input, const std::string* base) {
    if (!base) return Url::analizza(input);
    auto b = Url::analizza(*base);
    if (!b) return b;
    return Url::analizza(input, &b.valore());
}

std::string descrivi(const nlohmann::json& voce) {
    std::string d = "input " + nlohmann::json(voce["input"]).dump();
    if (voce.contains("base")) d += " base " + voce["base"].dump();
    return d;
}

// Where Node 20 departs from the URL Standard the standard wins: these entries
// are checked against the standard's result (href and pathname, or a failure
// when `href` is null), every other field against Node.
struct Scostamento {
    const char* input;
    const char* base;  // null: no base
    const char* href;  // null: the input does not parse
    const char* pathname;
};
constexpr Scostamento kScostamentiNode[] = {
    // ".." on a non-special URL whose path is empty still ends the path with an
    // empty segment; Node drops it.
    {"..", "lumoraeorzet://kiosk", "lumoraeorzet://kiosk/", "/"},
    {"..", "lumoraeorzet://azione/mute", "lumoraeorzet://azione/", "/"},
    // Against a base with an opaque path only a lone fragment resolves; Node
    // resolves any input that holds a '#'.
    {"a#b", "mailto:x@y", nullptr, nullptr},
    {"/a#", "sc:x", nullptr, nullptr},
    // A domain with right-to-left text must pass the bidi rule in every label;
    // Node skips the last character of a left-to-right label, the first
    // character's class and labels without right-to-left text.
    {"http://a\u05d0/", nullptr, nullptr, nullptr},
    {"http://1\u05d0/", nullptr, nullptr, nullptr},
    {"http://a-.\u05d0/", nullptr, nullptr, nullptr},
    // Labels starting with an Arabic-Indic digit (AN) and left-to-right labels
    // holding one break the bidi rule too; Node checks neither.
    {"http://\u0661\u0662.example/", nullptr, nullptr, nullptr},
    {"http://a\u0661/", nullptr, nullptr, nullptr},
    // An "xn--" label whose Punycode decodes to ASCII only is refused; Node
    // takes it.
    {"http://xn--ss-.de/", nullptr, nullptr, nullptr},
    {"http://xn--abc-/", nullptr, nullptr, nullptr},
    // '^' belongs to the path percent-encode set; Node leaves it.
    {"http://h/a^b|c", nullptr, "http://h/a%5Eb|c", "/a%5Eb|c"},
    {"http://h/^", nullptr, "http://h/%5E", "/%5E"},
    {"sc://h/a^b", nullptr, "sc://h/a%5Eb", "/a%5Eb"},
    {"file:///a^b", nullptr, "file:///a%5Eb", "/a%5Eb"},
    {"?x", "http://h/^a", "http://h/%5Ea?x", "/%5Ea"},
    // In an opaque path a space right before '?' or '#' becomes "%20"; Node
    // keeps the space.
    {"mailto:a b ?x", nullptr, "mailto:a b%20?x", "a b%20"},
    {"mailto:a b #x", nullptr, "mailto:a b%20#x", "a b%20"},
    {"sc:a  ?q", nullptr, "sc:a %20?q", "a %20"},
    {"sc:a #f", nullptr, "sc:a%20#f", "a%20"},
    {"sc:a \t?q", nullptr, "sc:a%20?q", "a%20"},
    {"data:text/plain,x ?y", nullptr, "data:text/plain,x%20?y", "text/plain,x%20"},
    {"sc:  #", nullptr, "sc: %20#", " %20"},
};

const Scostamento* scostamento(const nlohmann::json& voce) {
    for (const auto& s : kScostamentiNode) {
        const bool stessa_base =
            s.base ? voce.value("base", std::string()) == s.base : !voce.contains("base");
        if (voce["input"] == s.input && stessa_base) return &s;
    }
    return nullptr;
}

TEST(UrlCorpus, OgniVoceComeNode) {
    const auto attesi = leggi_attesi();
    ASSERT_TRUE(attesi.is_array()) << "tests/util/dati/url_atteso.json missing or unreadable";
    ASSERT_FALSE(attesi.empty());
    std::size_t scostamenti_visti = 0;
    for (const auto& voce : attesi) {
        const std::string input = voce["input"];
        const std::string base = voce.value("base", std::string());
        const auto r = analizza_come_node(input, voce.contains("base") ? &base : nullptr);
        SCOPED_TRACE(descrivi(voce));
        bool fallisce = voce.value("fallisce", false);
        std::string href = voce.value("href", std::string());
        std::string pathname = voce.value("pathname", std::string());
        if (const Scostamento* s = scostamento(voce)) {
            ++scostamenti_visti;
            EXPECT_NE(fallisce ? std::string() : href, s->href ? s->href : "")
                << "Node now follows the standard here: drop the entry";
            fallisce = s->href == nullptr;
            href = s->href ? s->href : "";
            pathname = s->pathname ? s->pathname : "";
        }
        if (fallisce) {
            EXPECT_FALSE(r) << "parsed as " << (r ? r->href() : "");
            if (!r) {
                EXPECT_FALSE(r.testo_errore().empty());
            }
            continue;
        }
        if (!r) {
            ADD_FAILURE() << "failed: " << r.testo_errore();
            continue;
        }
        const Url& u = r.valore();
        EXPECT_EQ(u.href(), href);
        EXPECT_EQ(u.protocol(), voce["protocol"].get<std::string>());
        EXPECT_EQ(u.username(), voce["username"].get<std::string>());
        EXPECT_EQ(u.password(), voce["password"].get<std::string>());
        EXPECT_EQ(u.host(), voce["host"].get<std::string>());
        EXPECT_EQ(u.hostname(), voce["hostname"].get<std::string>());
        EXPECT_EQ(u.port(), voce["port"].get<std::string>());
        EXPECT_EQ(u.pathname(), pathname);
        EXPECT_EQ(u.search(), voce["search"].get<std::string>());
        EXPECT_EQ(u.hash(), voce["hash"].get<std::string>());
        EXPECT_EQ(u.origin(), voce["origin"].get<std::string>());
        EXPECT_TRUE(r.testo_errore().empty());
    }
    EXPECT_EQ(scostamenti_visti, std::size(kScostamentiNode))
        << "an entry of kScostamentiNode is not in the corpus";
}

// Serializing and parsing again gives the same URL (idempotence of href).
TEST(UrlCorpus, HrefSiRianalizzaUguale) {
    const auto attesi = leggi_attesi();
    ASSERT_TRUE(attesi.is_array());
    for (const auto& voce : attesi) {
        if (voce.value("fallisce", false) || scostamento(voce)) continue;
        SCOPED_TRACE(descrivi(voce));
        const std::string href = voce["href"];
        const auto r = Url::analizza(href);
        if (!r) {
            ADD_FAILURE() << r.testo_errore();
            continue;
        }
        EXPECT_EQ(r->href(), href);
    }
}

struct CasoErrore {
    const char* input;
    const char* errore;
};

TEST(UrlErrori, IlTestoDiceIlMotivo) {
    const std::vector<CasoErrore> casi = {
        {"", "missing scheme"},
        {"/quiz/", "missing scheme"},
        {"1http://h/", "missing scheme"},
        {"https://h:65536/", "invalid port"},
        {"https://h:8a/", "invalid port"},
        {"https://a b/", "invalid host"},
        {"https://xn--/", "invalid host"},
        {"https://", "missing host"},
        {"https://user:pass@/", "missing host"},
        {"http://[::1/", "invalid IPv6 address"},
        {"http://[1::2::3]/", "invalid IPv6 address"},
        {"http://1.2.3.256/", "invalid IPv4 address"},
        {"http://0x100000000/", "invalid IPv4 address"},
        {"lumoraeorzet://te st/", "invalid host"},
    };
    for (const auto& caso : casi) {
        SCOPED_TRACE(caso.input);
        const auto r = Url::analizza(caso.input);
        EXPECT_FALSE(r);
        EXPECT_FALSE(r.ok());
        EXPECT_EQ(r.testo_errore(), caso.errore);
    }
    const auto opaca = Url::analizza("mailto:x@y");
    ASSERT_TRUE(opaca);
    const auto r = Url::analizza("relative", &opaca.valore());
    EXPECT_FALSE(r);
    EXPECT_EQ(r.testo_errore(), "missing scheme");
}

// Domains go through the UTS #46 mapping, NFC and the label checks: hosts a
// browser maps come out mapped, hosts it refuses fail (null: fails).
TEST(UrlDominio, MappaturaENormalizzazione) {
    struct Caso {
        const char* input;
        const char* hostname;
    };
    for (const Caso& caso : {
             Caso{"http://\uFB01.example/", "fi.example"},        // ligature
             Caso{"http://\u2460\u2461.example/", "12.example"},  // circled digits
             Caso{"http://\U0001D41A\U0001D41B\U0001D41C.example/",
                  "abc.example"},                            // mathematical bold
             Caso{"http://\u216B.example/", "xii.example"},  // roman numeral
             Caso{"http://A\u030Angstrom.example/", "xn--ngstrom-dxa.example"},  // A + ring -> NFC
             Caso{"http://\u1100\u1161\u11A8.kr/", "xn--p39a.kr"},  // conjoining jamo -> syllable
             Caso{"http://%E2%84%AA.example/", "k.example"},        // Kelvin sign, percent-encoded
             Caso{"http://\u0915\u094D\u200D\u0937.example/",
                  "xn--11b2ezcw70k.example"},  // ZWJ after virama
             Caso{"http://\u0628\u200C\u0627.example/",
                  "xn--mgbb899q.example"},  // ZWNJ between joining letters
             Caso{"http://1.\u064A/", "1.xn--mhb"},
             Caso{"http://\u2260/", "xn--1ch"},          // not refused without the STD3 rules
             Caso{"http://a\u200Cb.example/", nullptr},  // ZWNJ between non-joining letters
             Caso{"http://\u200D.example/", nullptr},
             Caso{"http://\u2488.com/", nullptr},    // disallowed
             Caso{"http://\u00AD/", nullptr},        // ignored: nothing is left
             Caso{"http://\u0300x.com/", nullptr},   // leading combining mark
             Caso{"http://xn--zn7c.com/", nullptr},  // U+FFFD hidden in Punycode
             Caso{"http://a\uFF1Ab/", nullptr},      // full-width colon maps to ':'
             Caso{"http://\u064Aa/", nullptr},       // bidi rule
         }) {
        SCOPED_TRACE(caso.input);
        const auto r = Url::analizza(caso.input);
        if (!caso.hostname) {
            EXPECT_FALSE(r) << r->href();
            if (!r) {
                EXPECT_EQ(r.testo_errore(), "invalid host");
            }
            continue;
        }
        ASSERT_TRUE(r) << r.testo_errore();
        EXPECT_EQ(r->hostname(), caso.hostname);
    }
}

TEST(UrlCliente, HostDelSito) {
    const auto r = Url::analizza("https://www.lumora.example/x");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->hostname(), "www.lumora.example");
    EXPECT_EQ(r->host(), "www.lumora.example");
    EXPECT_EQ(r->scheme(), "https");
    EXPECT_TRUE(r->special());
    EXPECT_FALSE(r->port_numero().has_value());
    EXPECT_EQ(r->origin(), "https://www.lumora.example");
}

TEST(UrlCliente, PercorsoDelQuizSulSito) {
    const auto sito = Url::analizza("https://www.lumora.example");
    ASSERT_TRUE(sito);
    EXPECT_EQ(sito->href(), "https://www.lumora.example/");
    const auto quiz = Url::analizza("/quiz/?app=desktop", &sito.valore());
    ASSERT_TRUE(quiz) << quiz.testo_errore();
    EXPECT_EQ(quiz->href(), "https://www.lumora.example/quiz/?app=desktop");
    EXPECT_EQ(quiz->pathname(), "/quiz/");
    EXPECT_EQ(quiz->search(), "?app=desktop");
    EXPECT_EQ(quiz->origin(), sito->origin());
}

TEST(UrlCliente, PaginaLocaleASchemaProprio) {
    struct Caso {
        const char* input;
        const char* host;
        const char* pathname;
    };
    for (const Caso& caso :
         {Caso{"lumoraeorzet://kiosk", "kiosk", ""},
          Caso{"lumoraeorzet://azione/mute", "azione", "/mute"},
          Caso{"lumoraeorzet://localhost/menu.html", "localhost", "/menu.html"}}) {
        SCOPED_TRACE(caso.input);
        const auto r = Url::analizza(caso.input);
        ASSERT_TRUE(r) << r.testo_errore();
        EXPECT_EQ(r->scheme(), "lumoraeorzet");
        EXPECT_FALSE(r->special());
        EXPECT_EQ(r->hostname(), caso.host);
        EXPECT_EQ(r->pathname(), caso.pathname);
        // A custom scheme has an opaque origin: it never equals a site's origin.
        EXPECT_EQ(r->origin(), "null");
    }
}

TEST(UrlCliente, PorteEsplicitePredefiniteENo) {
    struct Caso {
        const char* input;
        std::optional<std::uint16_t> porta;
        const char* host;
    };
    for (const Caso& caso : {Caso{"https://lumora.example:443/", std::nullopt, "lumora.example"},
                             Caso{"https://lumora.example:8443/", 8443, "lumora.example:8443"},
                             Caso{"http://127.0.0.1:0/", 0, "127.0.0.1:0"},
                             Caso{"http://[::1]:65535/", 65535, "[::1]:65535"},
                             Caso{"lumoraeorzet://k:443/", 443, "k:443"}}) {
        SCOPED_TRACE(caso.input);
        const auto r = Url::analizza(caso.input);
        ASSERT_TRUE(r) << r.testo_errore();
        EXPECT_EQ(r->port_numero(), caso.porta);
        EXPECT_EQ(r->host(), caso.host);
    }
}

TEST(UrlCliente, RisoluzioneRelativa) {
    const auto base = Url::analizza("https://www.lumora.example/quiz/pagina?x=1#f");
    ASSERT_TRUE(base);
    struct Caso {
        const char* input;
        const char* href;
    };
    for (const Caso& caso : {
             Caso{"altra", "https://www.lumora.example/quiz/altra"},
             Caso{"../a/./b/../c", "https://www.lumora.example/a/c"},
             Caso{"%2e%2E/%2E%2e/x", "https://www.lumora.example/x"},
             Caso{"?y=2", "https://www.lumora.example/quiz/pagina?y=2"},
             Caso{"#g", "https://www.lumora.example/quiz/pagina?x=1#g"},
             Caso{"", "https://www.lumora.example/quiz/pagina?x=1"},
             // Both of these leave the site: a check on the host must see that.
             Caso{"//evil.example/p", "https://evil.example/p"},
             Caso{"/\\evil.example/p", "https://evil.example/p"},
             Caso{"\\\\evil.example", "https://evil.example/"},
             Caso{"https:x", "https://www.lumora.example/quiz/x"},
             Caso{"http:x", "http://x/"},
             Caso{"\thttps://www.lumora.\nexample/ok ", "https://www.lumora.example/ok"},
         }) {
        SCOPED_TRACE(caso.input);
        const auto r = Url::analizza(caso.input, &base.valore());
        ASSERT_TRUE(r) << r.testo_errore();
        EXPECT_EQ(r->href(), caso.href);
    }
    const auto custom = Url::analizza("lumoraeorzet://azione/mute");
    ASSERT_TRUE(custom);
    const auto r = Url::analizza("../volume?v=3", &custom.valore());
    ASSERT_TRUE(r);
    EXPECT_EQ(r->href(), "lumoraeorzet://azione/volume?v=3");
}

TEST(UrlCliente, CredenzialiNonSiConfondonoColHost) {
    const auto r = Url::analizza("https://www.lumora.example:pw@evil.example/");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->hostname(), "evil.example");
    EXPECT_EQ(r->username(), "www.lumora.example");
    EXPECT_EQ(r->password(), "pw");
    const auto s = Url::analizza("https://evil.example\\@www.lumora.example/");
    ASSERT_TRUE(s);
    EXPECT_EQ(s->hostname(), "evil.example");
}

// Random bytes and random mixes of URL syntax must never crash or loop; whatever
// parses must serialize to something that parses to itself.
TEST(UrlRobustezza, IngressiCasualiNonRompono) {
    std::mt19937 gen(12345);
    const std::string pezzi[] = {"/",
                                 "\\",
                                 ":",
                                 "@",
                                 "[",
                                 "]",
                                 "?",
                                 "#",
                                 "%",
                                 "%2e",
                                 ".",
                                 "..",
                                 "//",
                                 "0x",
                                 "::",
                                 "1",
                                 "255",
                                 "ff",
                                 "xn--",
                                 "\xC3\xA9",
                                 "\xFF",
                                 "\xE2\x82",
                                 "\t",
                                 " ",
                                 "http:",
                                 "file:",
                                 "lumoraeorzet:",
                                 "a",
                                 "C:",
                                 "|",
                                 std::string(1, '\0')};
    const auto base = Url::analizza("https://www.lumora.example/a/b?q#f");
    const auto base_file = Url::analizza("file:///C:/a/b");
    ASSERT_TRUE(base && base_file);
    for (int i = 0; i < 3000; ++i) {
        std::string s;
        const int lunghezza = static_cast<int>(gen() % 24);
        for (int k = 0; k < lunghezza; ++k) {
            if (i % 2 == 0)
                s += static_cast<char>(gen() & 0xFF);
            else
                s += pezzi[gen() % std::size(pezzi)];
        }
        for (const Url* b :
             {static_cast<const Url*>(nullptr), &base.valore(), &base_file.valore()}) {
            const auto r = Url::analizza(s, b);
            if (!r) {
                EXPECT_FALSE(r.testo_errore().empty());
                continue;
            }
            const auto di_nuovo = Url::analizza(r->href());
            ASSERT_TRUE(di_nuovo) << r->href() << ": " << di_nuovo.testo_errore();
            EXPECT_EQ(di_nuovo->href(), r->href());
        }
    }
}

}  // namespace
