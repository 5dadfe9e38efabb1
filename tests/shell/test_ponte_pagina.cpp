// The bridge's shared texts as the native side reads them, and the local scheme's
// answers.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "shell/ponte_pagina.hpp"

namespace {

namespace ponte = lumora::shell::ponte;
using lumora::shell::ArgomentiPagina;
using lumora::shell::ponte::MessaggioPonte;

using namespace std::string_literals;

struct Atteso {
    std::uint64_t id;
    std::string url;
    std::string comando;
    std::optional<std::string> json;
    std::optional<std::string> base64;
    std::optional<std::string> chiave;
    std::optional<std::string> testo;
};

TEST(PontePagina, MessaggiBuoni) {
    const std::string lungo(70000, 'Q');
    const struct {
        std::string testo;
        Atteso atteso;
    } casi[] = {
        {"https://a.test/p?q=1#f\n7\n\"eco\"\na{\"b\":1,\"a\":[1,2]}",
         {7, "https://a.test/p?q=1#f", "eco", R"({"b":1,"a":[1,2]})", {}, {}, {}}},
        // No arguments; no URL (WebView2); the largest id a page can count to.
        {"\n9007199254740991\n\"fine\"\n", {9007199254740991u, "", "fine", {}, {}, {}, {}}},
        // The command is a JSON string: escapes, a line feed and NUL inside it.
        {"u\n1\n\"a\\nb\\u0000c\\\"\xc3\xa8\"\n", {1, "u", "a\nb\0c\"\xc3\xa8"s, {}, {}, {}, {}}},
        // The argument JSON is taken as it is, line feeds and all (the core reads it).
        {"u\n2\n\"x\"\na{\n}\n", {2, "u", "x", "{\n}\n", {}, {}, {}}},
        {"u\n3\n\"x\"\nbaGkh", {3, "u", "x", {}, "aGkh", {}, {}}},
        {"u\n3\n\"x\"\nb", {3, "u", "x", {}, "", {}, {}}},
        // A member apart: its text runs to the end, line feeds and NUL included.
        {"u\n4\n\"salva\"\nt\"base64\"\n{\"nome\":\"f\",\"base64\":null}\n" + lungo + "\n\0z"s,
         {4, "u", "salva", R"({"nome":"f","base64":null})", {}, "base64", lungo + "\n\0z"s}},
        {"u\n5\n\"x\"\nt\"k\\n\"\n{}\n", {5, "u", "x", "{}", {}, "k\n", ""}},
        // Plain names are taken as they are; DEL and UTF-8 are plain JSON too.
        {"u\n6\n\"\"\n", {6, "u", "", {}, {}, {}, {}}},
        {"u\n6\n\"shell:finestra|trascina ~\"\n",
         {6, "u", "shell:finestra|trascina ~", {}, {}, {}, {}}},
        {"u\n6\n\"a\x7f\xc3\xa8\"\n", {6, "u", "a\x7f\xc3\xa8", {}, {}, {}, {}}},
    };
    for (const auto& caso : casi) {
        SCOPED_TRACE(caso.testo.substr(0, 80));
        const auto m = ponte::leggi_messaggio(caso.testo);
        ASSERT_TRUE(m.has_value());
        EXPECT_EQ(m->id, caso.atteso.id);
        EXPECT_EQ(m->url_pagina, caso.atteso.url);
        EXPECT_EQ(m->comando, caso.atteso.comando);
        EXPECT_EQ(m->argomenti_json, caso.atteso.json);
        EXPECT_EQ(m->byte_base64, caso.atteso.base64);
        EXPECT_EQ(m->chiave_a_parte, caso.atteso.chiave);
        EXPECT_EQ(m->testo_a_parte, caso.atteso.testo);
    }
}

TEST(PontePagina, MessaggiGuasti) {
    const std::vector<std::string> casi = {
        "",
        "https://a.test/",
        "https://a.test/\n1",
        "https://a.test/\n1\n\"eco\"",  // the command line has no end
        "u\n\n\"eco\"\n",               // no id
        "u\n-1\n\"eco\"\n",
        "u\n1x\n\"eco\"\n",
        "u\n 1\n\"eco\"\n",
        "u\n12345678901234567\n\"eco\"\n",  // more digits than a page's number has
        "u\n1\neco\n",                      // the command is not a JSON string
        "u\n1\n\"eco\" \n",
        "u\n1\n1\n",
        "u\n1\n\"eco\n\"\n",
        // Inside the command's string: a raw control character, a bare quote, bad UTF-8.
        "u\n1\n\"e\tco\"\n",
        "u\n1\n\"e\x01\"\n",
        "u\n1\n\"\n",
        "u\n1\n\"e\"co\"\n",
        "u\n1\n\"e\xff\"\n",
        "u\n1\n\"e\\\"\n",
        "u\n1\n\"eco\"\nx{}",  // unknown body
        "u\n1\n\"eco\"\n{}",
        "u\n1\n\"eco\"\nt\"k\"",  // apart: no end to the key, or to the JSON
        "u\n1\n\"eco\"\nt\"k\"\n{}",
        "u\n1\n\"eco\"\ntk\n{}\n",  // the key is not a JSON string
        "u\n1\n\"eco\"\nt1\n{}\n",
    };
    for (const auto& caso : casi) {
        SCOPED_TRACE(caso);
        EXPECT_FALSE(ponte::leggi_messaggio(caso).has_value());
    }
}

// What a host hands to the core for each body.
TEST(PontePagina, ArgomentiDellaChiamata) {
    auto leggi = [](const std::string& testo) {
        auto m = ponte::leggi_messaggio(testo);
        EXPECT_TRUE(m.has_value());
        return ponte::argomenti_pagina(*m);
    };
    auto nessuno = leggi("u\n1\n\"x\"\n");
    EXPECT_EQ(nessuno.forma, ArgomentiPagina::Forma::Json);
    EXPECT_EQ(nessuno.testo, "{}");
    EXPECT_FALSE(nessuno.a_parte);

    auto json = leggi("u\n1\n\"x\"\na[1]");
    EXPECT_EQ(json.forma, ArgomentiPagina::Forma::Json);
    EXPECT_EQ(json.testo, "[1]");
    EXPECT_FALSE(json.a_parte);

    auto byte = leggi("u\n1\n\"x\"\nbAAA=");
    EXPECT_EQ(byte.forma, ArgomentiPagina::Forma::ByteBase64);
    EXPECT_EQ(byte.testo, "AAA=");

    auto parte = leggi("u\n1\n\"x\"\nt\"b\"\n{\"a\":1,\"b\":null}\nQUJD");
    EXPECT_EQ(parte.forma, ArgomentiPagina::Forma::Json);
    EXPECT_EQ(parte.testo, R"({"a":1,"b":null})");
    ASSERT_TRUE(parte.a_parte);
    EXPECT_EQ(parte.a_parte->chiave, "b");
    EXPECT_EQ(parte.a_parte->valore, "QUJD");
}

// A call read in two steps, as a host reads one it checks before taking the rest:
// the header lines alone, then the body, whose long part keeps the body's buffer.
TEST(PontePagina, IntestazionePoiCorpoSenzaCopiarloDiNuovo) {
    std::size_t fine = 0;
    const auto testa = ponte::leggi_intestazione("https://p/\n7\n\"salva_bytes\"\n", fine);
    ASSERT_TRUE(testa);
    EXPECT_EQ(testa->id, 7u);
    EXPECT_EQ(testa->comando, "salva_bytes");
    EXPECT_EQ(testa->url_pagina, "https://p/");
    EXPECT_EQ(fine, 27u);
    EXPECT_FALSE(ponte::leggi_intestazione("https://p/\n7\n\"salva_bytes\"", fine));

    const std::string lungo(100000, 'Q');
    struct Caso {
        std::string corpo;
        std::optional<std::string> MessaggioPonte::*parte;
    };
    const std::vector<Caso> casi = {
        {"a" + lungo, &MessaggioPonte::argomenti_json},
        {"b" + lungo, &MessaggioPonte::byte_base64},
        {"t\"base64\"\n{\"nome\":\"x\",\"base64\":null}\n" + lungo, &MessaggioPonte::testo_a_parte},
    };
    for (const auto& caso : casi) {
        SCOPED_TRACE(caso.corpo.substr(0, 12));
        MessaggioPonte m = *testa;
        std::string corpo = caso.corpo;
        const char* const buffer = corpo.data();
        ASSERT_TRUE(ponte::leggi_corpo(m, std::move(corpo)));
        ASSERT_TRUE(m.*caso.parte);
        EXPECT_EQ(*(m.*caso.parte), lungo);
        EXPECT_EQ((m.*caso.parte)->data(), buffer);
    }
    MessaggioPonte m = *testa;
    EXPECT_FALSE(ponte::leggi_corpo(m, "x" + lungo));
    EXPECT_FALSE(ponte::leggi_corpo(m, "t\"base64\"\n{}"));
    EXPECT_TRUE(ponte::leggi_corpo(m, ""));
}

TEST(PontePagina, TestiVersoLaPagina) {
    EXPECT_EQ(ponte::messaggio_risposta(12, true, R"({"a":1})"), "r12\n1{\"a\":1}");
    EXPECT_EQ(ponte::messaggio_risposta(3, false, R"("no")"), "r3\n0\"no\"");
    EXPECT_EQ(ponte::messaggio_evento("a\nb", "[1]"), "e\"a\\nb\"\n[1]");
    // The relays can find what they look for before any JSON.
    for (const auto& script : {ponte::script_api_pagina(), ponte::script_relay_webview2()}) {
        EXPECT_EQ(script.find('@'), std::string::npos) << "a name left unfilled";
    }
}

#ifdef LUMORA_PAGINE_NON_COMPRESSE
std::string in_tabella(std::string pagina) {
    return pagina;
}
const std::string PAGINA = "<p>ciao</p>";
#else
// "Pagina di prova: ciao ciao ciao ciao ciao!" compressed with brotli -q 11.
const unsigned char COMPRESSO[] = {0xa1, 0x48, 0x01, 0xc0, 0x2f, 0x3a, 0x39, 0xd2, 0x5f, 0x34, 0xb3,
                                   0xaf, 0xe4, 0xf4, 0x16, 0x94, 0x84, 0x28, 0xb2, 0x54, 0x15, 0xe0,
                                   0x90, 0xd1, 0xc6, 0x31, 0xf6, 0xf2, 0x2a, 0xb4, 0x15, 0x11};
std::string in_tabella(const std::string&) {
    return std::string(reinterpret_cast<const char*>(COMPRESSO), sizeof COMPRESSO);
}
const std::string PAGINA = "Pagina di prova: ciao ciao ciao ciao ciao!";
#endif

TEST(PontePagina, PagineLocali) {
    lumora::shell::ContestoApp contesto;
    contesto.tabella_risorse.aggiungi("/index.html", in_tabella(PAGINA));
    contesto.tabella_risorse.aggiungi("/menu.html", in_tabella(PAGINA));
    contesto.connessioni_pagine.emplace("/index.html", "https://sito.test");
    // Not a bare origin: the page gets no outside origin.
    contesto.connessioni_pagine.emplace("/menu.html", "https://sito.test/x");
    const std::string comune = ponte::POLITICA_SICUREZZA_LOCALE;

    const struct {
        std::string url;
        int stato;
        std::string politica;
    } casi[] = {
        {"lumora-app://localhost/index.html", 200,
         comune + "; connect-src 'self' https://sito.test"},
        {"lumora-app://localhost/index.html?p=/quiz/#x", 200,
         comune + "; connect-src 'self' https://sito.test"},
        {"lumora-app://localhost/menu.html", 200, comune},
        {"lumora-app://localhost/manca.html", 404, comune},
        {"lumora-app://localhost/", 404, comune},
        {"lumora-app://localhost:8080/index.html", 404, comune},
        {"lumora-app://altro/index.html", 404, comune},
        {"https://localhost/index.html", 404, comune},
        {"lumora-app://localhost/INDEX.html", 404, comune},
        {"non un url", 404, comune},
    };
    for (const auto& caso : casi) {
        SCOPED_TRACE(caso.url);
        const auto r = ponte::risposta_locale(contesto, caso.url);
        EXPECT_EQ(r.stato, caso.stato);
        EXPECT_EQ(r.politica, caso.politica);
        if (caso.stato == 200) {
            EXPECT_EQ(r.tipo, "text/html; charset=utf-8");
            EXPECT_EQ(r.corpo, PAGINA);
        } else {
            EXPECT_EQ(r.tipo, "text/plain; charset=utf-8");
            EXPECT_EQ(r.corpo, "Not Found");
        }
    }
}

}  // namespace
