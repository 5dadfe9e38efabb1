// The crash record's text (prefix, place, message, the cut at 1200 characters, UTF-8
// repair) and its writing into the data folder, on every system the client runs on.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "banco_rapporto.hpp"
#include "util/utf8.hpp"

using namespace lumora::prova_rapporto;

TEST(RapportoErrore, Percorsi) {
    // Without a data folder there is no path at all, rather than a bare file name that would land
    // in the working directory.
    EXPECT_EQ(lumora::percorso_ultimo_errore(std::nullopt), std::nullopt);
    EXPECT_EQ(lumora::percorso_ultima_pagina(std::nullopt), std::nullopt);
    const fs::path dati = "/casa/u/.local/share/example.lumora.desktop";
    EXPECT_EQ(lumora::percorso_ultimo_errore(dati), dati / "ultimo-errore.txt");
    EXPECT_EQ(lumora::percorso_ultima_pagina(dati), dati / "ultima-pagina.txt");
}

TEST(RapportoErrore, TestoConESenzaMessaggio) {
    EXPECT_EQ(lumora::testo_rapporto_errore("1.2.3", "src/lib/avvio.cpp", 42, 7, "url sito"),
              PREFISSO_1_2_3 + "panicked at src/lib/avvio.cpp:42:7:\nurl sito");
    EXPECT_EQ(lumora::testo_rapporto_errore("1.2.3", "src/lib/avvio.cpp", 42, 7, std::nullopt),
              PREFISSO_1_2_3 + "panicked at src/lib/avvio.cpp:42:7");
    // An empty message is not a missing one: it still adds the colon and line break that nullopt
    // leaves out.
    EXPECT_EQ(lumora::testo_rapporto_errore("1.2.3", "a.cpp", 1, 2, ""),
              PREFISSO_1_2_3 + "panicked at a.cpp:1:2:\n");
    // The largest 32-bit line number must print unsigned, not as -1; column 0 and the line break
    // inside the message pass through unchanged.
    EXPECT_EQ(lumora::testo_rapporto_errore("1.2.3", "a.cpp", 4294967295u, 0, "x\ny"),
              PREFISSO_1_2_3 + "panicked at a.cpp:4294967295:0:\nx\ny");
}

TEST(RapportoErrore, TaglioA1200CaratteriNonByte) {
    // Characters of one to four bytes, each counting one.
    const std::string testa = "panicked at f.cpp:1:2:\n";
    // One below the limit, the limit itself, one above, and far above.
    for (const std::size_t lunghezza : {1199u, 1200u, 1201u, 5000u}) {
        std::string messaggio;
        const std::string pezzi[] = {"a", "\xC3\xA8", "\xE2\x82\xAC", "\xF0\x9F\x98\x80"};
        // Adds one character per turn, counting the head. The head has 23, so a length of 1200
        // needs 1177 more; at 10 bytes per four characters that makes 2941 bytes, and a cut
        // counted in bytes would fall much too early.
        for (std::size_t i = 0; caratteri(testa + messaggio).size() < lunghezza; ++i)
            messaggio += pezzi[i % 4];
        const std::string guasto = testa + messaggio;
        const std::string testo = lumora::testo_rapporto_errore("1.2.3", "f.cpp", 1, 2, messaggio);
        ASSERT_TRUE(testo.starts_with(PREFISSO_1_2_3));
        const std::string parte = testo.substr(PREFISSO_1_2_3.size());
        // Comparing with the whole uncut text shows that 1199 and 1200 lose nothing, while 1201
        // loses just its last character.
        EXPECT_EQ(parte, primi(caratteri(guasto), 1200)) << lunghezza;
        EXPECT_EQ(caratteri(parte).size(), std::min<std::size_t>(lunghezza, 1200)) << lunghezza;
    }
}

TEST(RapportoErrore, IlPrefissoNonSiTaglia) {
    // The version alone exceeds 1200 characters, so a limit that included the prefix would leave
    // no room for the place and message.
    const std::string versione = ripeti("\xC3\xA8", 2000);
    const std::string testo =
        lumora::testo_rapporto_errore(versione, "f.cpp", 1, 2, std::string(3000, 'x'));
    const std::string prefisso = lumora::prefisso_rapporto_errore(versione);
    ASSERT_TRUE(testo.starts_with(prefisso));
    EXPECT_EQ(caratteri(testo.substr(prefisso.size())).size(), 1200u);
}

TEST(RapportoErrore, Utf8NonValidoRiparatoPrimaDelTaglio) {
    // The byte C3 opens a two-byte sequence, but "(" cannot continue it: just C3 is replaced and
    // "(" survives.
    EXPECT_EQ(lumora::testo_rapporto_errore("1.2.3", "f\xFF.cpp", 1, 2, "ok\xC3(fine"),
              PREFISSO_1_2_3 + "panicked at f\xEF\xBF\xBD.cpp:1:2:\nok\xEF\xBF\xBD(fine");

    // Each stray byte becomes one U+FFFD of three bytes and counts as one character.
    const std::string testa = "panicked at f.cpp:1:2:\n";
    const std::string testo =
        lumora::testo_rapporto_errore("1.2.3", "f.cpp", 1, 2, std::string(3000, '\xFF'));
    const std::string parte = testo.substr(PREFISSO_1_2_3.size());
    EXPECT_TRUE(lumora::util::utf8_valido(parte));
    // The head is plain ASCII, so its byte size equals its character count: 1200 - 23 leaves 1177
    // replacement characters.
    EXPECT_EQ(parte, testa + ripeti("\xEF\xBF\xBD", 1200 - testa.size()));
}

// ---------------------------------------------------------------------------------------
// Writing the record

TEST_F(FileRapporto, ScriveCreandoLeCartelleESostituisce) {
    const std::string prefisso = lumora::prefisso_rapporto_errore("1.2.3");
    lumora::scrivi_rapporto_errore(prefisso, record(), {"f.cpp", 3, 4}, std::string(500, 'x'));
    EXPECT_EQ(letto(),
              lumora::testo_rapporto_errore("1.2.3", "f.cpp", 3, 4, std::string(500, 'x')));
    // This record is much shorter than the first, so any leftover "x" would show that the old
    // content was not fully replaced.
    lumora::scrivi_rapporto_errore(prefisso, record(), {"g.cpp", 5, 6}, std::nullopt);
    EXPECT_EQ(letto(), PREFISSO_1_2_3 + "panicked at g.cpp:5:6");
}

TEST_F(FileRapporto, CartellaImpossibileIgnorata) {
    // A regular file takes the name the record's path needs for a folder, so the folders cannot be
    // created.
    ASSERT_TRUE(lumora::util::scrivi_file_atomico(cartella.percorso() / "dati", "occupato"));
    // The failure must stay inside the call: an exception escaping here would fail the test.
    lumora::scrivi_rapporto_errore("p", record(), {"f.cpp", 1, 1}, "m");
    // Nothing else may remain, not even a temporary file, and the blocking file keeps its content.
    EXPECT_EQ(nomi(), std::vector<std::string>{"dati"});
    EXPECT_EQ(lumora::util::leggi_file(cartella.percorso() / "dati"), "occupato");
}
