/*
 * Checks how the resource table stores pages by key and hands them back. The macro
 * LUMORA_PAGINE_NON_COMPRESSE picks one of two sets of tests: stored bytes come back as they are,
 * or they are brotli data that a lookup decodes. Both branches define memorizzata(), which gives
 * TESTO in the form the table expects, so the last test compiles and runs under either setting.
 */
#include <gtest/gtest.h>

#include <string>

#include "shell/contesto.hpp"

namespace {

using lumora::shell::TabellaRisorse;

const std::string TESTO = "Pagina di prova: ciao ciao ciao ciao ciao!";

#ifdef LUMORA_PAGINE_NON_COMPRESSE

// The Windows build stores the pages as they are.
std::string memorizzata() {
    return TESTO;
}

TEST(TabellaRisorse, OgniRicercaRestituisceUnaCopiaNuova) {
    TabellaRisorse tabella;
    tabella.aggiungi("/prova.html", TESTO);
    auto primo = tabella.cerca("/prova.html");
    auto secondo = tabella.cerca("/prova.html");
    ASSERT_TRUE(primo && secondo);
    EXPECT_EQ(*primo, TESTO);
    EXPECT_EQ(*secondo, TESTO);
    EXPECT_NE(primo->data(), secondo->data());
    (*primo)[0] = 'X';
    EXPECT_EQ(*tabella.cerca("/prova.html"), TESTO);
    EXPECT_EQ(*secondo, TESTO);
    EXPECT_EQ(*tabella.compressi("/prova.html"), TESTO);
}

TEST(TabellaRisorse, OgniByteArrivaComEra) {
    TabellaRisorse tabella;
    // The explicit length keeps all six bytes. Built from the literal alone, the string would end
    // at the embedded NUL and hold just "a".
    const std::string binario("a\0b\xff\r\n", 6);
    tabella.aggiungi("/binario", binario);
    tabella.aggiungi("/vuoto", "");
    EXPECT_EQ(tabella.cerca("/binario"), binario);
    // An empty page counts as found here, whereas the compressed form refuses empty data because
    // it is no brotli stream.
    EXPECT_EQ(tabella.cerca("/vuoto"), std::string());
}

#else

// "Pagina di prova: ciao ciao ciao ciao ciao!" compressed with brotli -q 11.
const unsigned char COMPRESSO[] = {0xa1, 0x48, 0x01, 0xc0, 0x2f, 0x3a, 0x39, 0xd2, 0x5f, 0x34, 0xb3,
                                   0xaf, 0xe4, 0xf4, 0x16, 0x94, 0x84, 0x28, 0xb2, 0x54, 0x15, 0xe0,
                                   0x90, 0xd1, 0xc6, 0x31, 0xf6, 0xf2, 0x2a, 0xb4, 0x15, 0x11};

std::string memorizzata() {
    // The array has no terminating NUL, so its size must be passed along.
    return std::string(reinterpret_cast<const char*>(COMPRESSO), sizeof COMPRESSO);
}

TEST(TabellaRisorse, OgniRicercaDecodificaInUnBufferNuovo) {
    TabellaRisorse tabella;
    tabella.aggiungi("/prova.html", memorizzata());
    auto primo = tabella.cerca("/prova.html");
    auto secondo = tabella.cerca("/prova.html");
    ASSERT_TRUE(primo && secondo);
    EXPECT_EQ(*primo, TESTO);
    EXPECT_EQ(*secondo, TESTO);
    EXPECT_NE(primo->data(), secondo->data());
    // Changing one copy leaves the table and the other copy as they were.
    (*primo)[0] = 'X';
    EXPECT_EQ(*tabella.cerca("/prova.html"), TESTO);
    EXPECT_EQ(*secondo, TESTO);
}

TEST(TabellaRisorse, DatiGuastiNonDannoUnaPagina) {
    TabellaRisorse tabella;
    const std::string buono = memorizzata();
    // Cuts the 33-byte stream to 29, so decoding runs out of input; the next entry is a whole
    // stream with three bytes left over.
    tabella.aggiungi("/troncato", buono.substr(0, buono.size() - 4));
    tabella.aggiungi("/coda", buono + "xyz");
    std::string alterato = buono;
    alterato[0] = static_cast<char>(0xff);
    tabella.aggiungi("/alterato", alterato);
    tabella.aggiungi("/vuoto", "");
    for (const char* chiave : {"/troncato", "/coda", "/alterato", "/vuoto"}) {
        SCOPED_TRACE(chiave);
        EXPECT_FALSE(tabella.cerca(chiave).has_value());
    }
}

#endif

// Only the exact key finds the page, in either form of storage.
TEST(TabellaRisorse, SoloChiaviEsatte) {
    TabellaRisorse tabella;
    tabella.aggiungi("/prova.html", memorizzata());
    for (const char* chiave :
         {"prova.html", "/prova.html/", "/PROVA.html", "/prova.htm", "", "/"}) {
        SCOPED_TRACE(chiave);
        EXPECT_FALSE(tabella.cerca(chiave).has_value());
    }
    // The failed lookups must not have added keys of their own.
    EXPECT_EQ(tabella.chiavi(), std::vector<std::string>{"/prova.html"});
}

}  // namespace
