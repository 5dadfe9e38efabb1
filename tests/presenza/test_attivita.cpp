// The Discord activity as a pure function of the page, the track and the start of
// the presence, compared with the exact JSON text that goes to Discord. The
// configuration of this test folder: site https://www.sito.prova, invitation
// https://discord.prova/invito, icon https://www.sito.prova/icona.png.

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "presenza/attivita.hpp"
#include "util/json.hpp"

namespace lumora {
namespace {

// Feeds page titles, paths, track texts and track times to the activity functions and compares the
// results with tables of expected values. Some tests check one small rule alone: how a title and a
// path give a label, which paths are private, what a kept track holds, how its times are computed.
// The JSON tests run a page and an optional track through costruisci_attivita, attivita_json and
// json_compatto in that order, so one string comparison covers those rules together. This fixed
// start stands in for a clock, and no test leaves state for another.
constexpr std::int64_t INIZIO = 1700000000;
// The two ends of the range that track times saturate to. The JSON cases print them in full, which
// also shows that they stay integers: 9223372036854775807 passed through a double would come out
// as 9223372036854775808.
constexpr std::int64_t MINIMO = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t MASSIMO = std::numeric_limits<std::int64_t>::max();

// Counts repetitions, not bytes: 150 copies of a two-byte letter make 300 bytes, so the length
// tests can tell a limit in characters from a limit in bytes.
std::string ripeti(const std::string& pezzo, std::size_t volte) {
    std::string testo;
    for (std::size_t i = 0; i < volte; ++i) testo += pezzo;
    return testo;
}

// The start is fixed to INIZIO, so a page activity prints "start":1700000000; with a track, the
// track's own times, or an empty object, stand there instead.
std::string json_di(const MessaggioPresenza::Pagina& pagina,
                    const std::optional<BranoPresenza>& brano) {
    return util::json_compatto(attivita_json(costruisci_attivita(pagina, brano, INIZIO)));
}

// --- labels -------------------------------------------------------------------

struct CasoEtichetta {
    std::string titolo;
    std::string percorso;
    std::string etichetta;
};

// The label is the first piece of the title that does not begin with the product name, provided
// the title splits into at least two non-empty pieces. A single piece, as in "Profilo di Anna" or
// " | Quiz | ", gives Home, and so does a title whose pieces are all the product name. A private
// path gives "Sul sito" whatever the title says.
TEST(EtichettaPagina, DalTitoloEDalPercorso) {
    // In the Eventi row the no-break space, the ideographic space and the tab are trimmed, and the
    // two blank pieces between the separators vanish, leaving "Eventi" and "Lumora". In the long
    // row a cut at 100 bytes instead of 100 characters would leave 50 letters.
    const std::vector<CasoEtichetta> casi = {
        {"Classifiche | Lumora", "/classifiche", "Classifiche"},
        {"Lumora \xC2\xB7 Quiz del giorno", "/quiz", "Quiz del giorno"},
        {"Lumora", "/", "Home"},
        {"Profilo di Anna", "/profilo/anna", "Home"},
        {"Lumora | Lumora", "/", "Home"},
        {" | Quiz | ", "/quiz", "Home"},
        {"A \xC7\x80 B", "/a", "A"},
        // A piece that begins with the product name is passed over, byte for byte.
        {"LumoraTV | Palinsesto", "/tv", "Palinsesto"},
        {"lumora | Palinsesto", "/tv", "lumora"},
        // Shorter than the product name: always taken.
        {"Lumo | Lumora", "/", "Lumo"},
        // Every kind of Unicode white space is trimmed; empty pieces are skipped.
        {"\xC2\xA0\xE3\x80\x80 Eventi\t|| \xC2\xB7 Lumora", "/eventi", "Eventi"},
        {"Citt\xC3\xA0 | Lumora", "/citta", "Citt\xC3\xA0"},
        // 150 characters (two bytes each) become the first 100.
        {ripeti("\xC3\xA8", 150) + " | Lumora", "/lungo", ripeti("\xC3\xA8", 100)},
        // Private paths are never named.
        {"Pannello | Lumora", "/staff", "Sul sito"},
        {"Pannello | Lumora", "/staff/utenti", "Sul sito"},
        {"Profilo | Lumora", "/user/7", "Sul sito"},
        {"Vetrina | Lumora", "/vetrina/mod?x=1", "Sul sito"},
        {"Staffetta | Lumora", "/staffetta", "Staffetta"},
    };
    for (const auto& caso : casi) {
        // A failed expectation does not stop the loop, so one run reports each wrong row, named by
        // its title and path.
        EXPECT_EQ(etichetta_pagina(caso.titolo, caso.percorso), caso.etichetta)
            << "title '" << caso.titolo << "', path '" << caso.percorso << "'";
    }
}

// Pieces come back trimmed and in title order, with empty ones dropped; an empty or blank title
// therefore gives an empty list, not a list with one empty piece.
TEST(EtichettaPagina, DividiTitoloTagliaAiTreSeparatori) {
    struct Caso {
        std::string titolo;
        std::vector<std::string> pezzi;
    };
    // The literal with the middle dot and the click bar is broken before "c" and "d" because both
    // are hexadecimal digits: written together, \xB7c would be read as one escape and the string
    // would not hold the intended bytes.
    const std::vector<Caso> casi = {
        {"", {}},
        {"   ", {}},
        {"Uno", {"Uno"}},
        {"a|b\xC2\xB7"
         "c\xC7\x80"
         "d",
         {"a", "b", "c", "d"}},
        {"| a ||  b |", {"a", "b"}},
        // Other dots and bars are not separators.
        {"a \xE2\x80\xA2 b \xEF\xBD\x9C c", {"a \xE2\x80\xA2 b \xEF\xBD\x9C c"}},
    };
    for (const auto& caso : casi) {
        std::vector<std::string> pezzi;
        for (const auto pezzo : dividi_titolo(caso.titolo)) pezzi.emplace_back(pezzo);
        EXPECT_EQ(pezzi, caso.pezzi) << "title '" << caso.titolo << "'";
    }
}

TEST(EtichettaPagina, PercorsiPrivati) {
    // A private prefix matches from the start of the path, in exact case, and must be followed by
    // the end, a slash or a question mark. So "/staff?tab=1" is private while "/staffetta",
    // "/Staff", "/x/staff" and "/staff#a" are not. A prefix may have two segments: "/vetrina/mod"
    // is private although "/vetrina" is public.
    const std::vector<std::pair<std::string, bool>> casi = {
        {"/staff", true},
        {"/staff/utenti", true},
        {"/staff?tab=1", true},
        {"/staffetta", false},
        {"/Staff", false},
        {"staff", false},
        {"/users", false},
        {"/user", true},
        {"/user/7", true},
        {"/vetrina/mod", true},
        {"/vetrina/mod?x=1", true},
        {"/vetrina/moda", false},
        {"/vetrina", false},
        {"/dashboard/x", true},
        {"/tickets", true},
        {"/confessionale", true},
        {"/seratafilm/3", true},
        {"/appelli", true},
        {"/candidature", true},
        {"/dati", true},
        {"/personalizza", true},
        {"/notifications?n=1", true},
        {"/", false},
        {"", false},
        {"/x/staff", false},
        {"/staff#a", false},
    };
    for (const auto& [percorso, privato] : casi) {
        EXPECT_EQ(percorso_privato(percorso), privato) << "path '" << percorso << "'";
    }
}

// --- the kept track -------------------------------------------------------------

TEST(BranoPresenza, NonSuonaOTitoloVuotoNonSiTiene) {
    // A track that is not playing is dropped even with a good title, and a playing one is dropped
    // when its title is blank. Blank includes Unicode spaces, here U+00A0 and U+2003, not just the
    // ASCII ones.
    EXPECT_FALSE(brano_presenza("Notte", "Anna", "", false, std::nullopt));
    EXPECT_FALSE(brano_presenza("", "Anna", "", true, std::nullopt));
    EXPECT_FALSE(brano_presenza("  \t\n", "Anna", "", true, std::nullopt));
    EXPECT_FALSE(brano_presenza("\xC2\xA0\xE2\x80\x83", "Anna", "", true, std::nullopt));
    // Blankness is only a test: " x " passes it, and an empty artist does not prevent the track
    // from being kept.
    EXPECT_TRUE(brano_presenza(" x ", "", "", true, std::nullopt));
}

TEST(BranoPresenza, TestiTagliatiA120CaratteriSenzaRifilare) {
    // This makes 131 characters in 391 bytes, so a limit of 120 applied to bytes would cut far too
    // early and could split a euro sign.
    const std::string lungo = " " + ripeti("\xE2\x82\xAC", 130);  // a space, then 130 euro signs
    const auto brano = brano_presenza(lungo, lungo, "", true, TempiBrano{1, 2});
    ASSERT_TRUE(brano);
    // The leading space counts as one of the 120 characters and stays, which leaves room for 119
    // euro signs. Trimming before the cut would give 120 of them and no space.
    const std::string atteso = " " + ripeti("\xE2\x82\xAC", 119);
    EXPECT_EQ(brano->titolo, atteso);
    EXPECT_EQ(brano->artista, atteso);
    EXPECT_EQ(brano->tempi, (TempiBrano{1, 2}));
}

// A cover that breaks a rule is emptied, never shortened, since a cut address would point
// elsewhere; the track itself is still kept.
TEST(BranoPresenza, RegoleDellaCopertina) {
    const std::string base = "https://cdn.prova/";
    const std::vector<std::pair<std::string, bool>> casi = {
        {"https://", true},
        {base + "c.jpg", true},
        {base + std::string(249 - base.size(), 'a'), true},
        {base + std::string(250 - base.size(), 'a'), false},
        {base + std::string(5000, 'a'), false},
        {"http://cdn.prova/c.jpg", false},
        {"HTTPS://cdn.prova/c.jpg", false},
        {"data:image/png;base64,AAAA", false},
        {"https:/", false},
        {"", false},
    };
    for (const auto& [copertina, tenuta] : casi) {
        const auto brano = brano_presenza("Notte", "Anna", copertina, true, std::nullopt);
        ASSERT_TRUE(brano);
        // The message prints the size and the first 40 bytes, so a failure on the 5000-byte row
        // stays readable.
        EXPECT_EQ(brano->copertina, tenuta ? copertina : "")
            << copertina.size() << " bytes: " << copertina.substr(0, 40);
    }
}

// --- the exact activity --------------------------------------------------------

struct CasoAttivita {
    // Printed on failure to tell the rows apart, because the JSON texts differ in few places.
    const char* nome;
    MessaggioPresenza::Pagina pagina;
    std::optional<BranoPresenza> brano;
    std::string json;
};

TEST(CostruisciAttivita, TestoJsonEsatto) {
    // 18 bytes of base plus 232 make 250, the shortest length that is refused.
    const std::string copertina_250 = "https://cdn.prova/" + std::string(232, 'a');
    // Keys stand in alphabetical order, so the texts depend on the serializer's ordering as well
    // as on the values. A page activity has no "type"; a track adds "type":2 and moves the page
    // label to small_text. Without a cover the site icon is used as large_image too, and a blank
    // artist becomes "Lumora". An empty path, or one with no leading slash, is not appended to the
    // site address. Other public paths are appended without percent-encoding, so quotes in them
    // get just the JSON escape.
    const std::vector<CasoAttivita> casi = {
        {"page",
         {"Classifiche | Lumora", "/classifiche"},
         std::nullopt,
         R"({"assets":{"large_image":"https://www.sito.prova/icona.png","large_text":"Lumora"},)"
         R"("buttons":[{"label":"Apri la pagina","url":"https://www.sito.prova/classifiche"},)"
         R"({"label":"Entra nel server","url":"https://discord.prova/invito"}],)"
         R"("details":"Su Lumora","state":"Classifiche","timestamps":{"start":1700000000}})"},
        {"private page",
         {"Pannello | Lumora", "/staff"},
         std::nullopt,
         R"({"assets":{"large_image":"https://www.sito.prova/icona.png","large_text":"Lumora"},)"
         R"("buttons":[{"label":"Apri il sito","url":"https://www.sito.prova"},)"
         R"({"label":"Entra nel server","url":"https://discord.prova/invito"}],)"
         R"("details":"Su Lumora","state":"Sul sito","timestamps":{"start":1700000000}})"},
        {"trailing slash kept",
         {"Quiz | Lumora", "/quiz/"},
         std::nullopt,
         R"({"assets":{"large_image":"https://www.sito.prova/icona.png","large_text":"Lumora"},)"
         R"("buttons":[{"label":"Apri la pagina","url":"https://www.sito.prova/quiz/"},)"
         R"({"label":"Entra nel server","url":"https://discord.prova/invito"}],)"
         R"("details":"Su Lumora","state":"Quiz","timestamps":{"start":1700000000}})"},
        {"empty path",
         {"Lumora", ""},
         std::nullopt,
         R"({"assets":{"large_image":"https://www.sito.prova/icona.png","large_text":"Lumora"},)"
         R"("buttons":[{"label":"Apri la pagina","url":"https://www.sito.prova"},)"
         R"({"label":"Entra nel server","url":"https://discord.prova/invito"}],)"
         R"("details":"Su Lumora","state":"Home","timestamps":{"start":1700000000}})"},
        {"path without a leading slash",
         {"Lumora", "evil.example/x"},
         std::nullopt,
         R"({"assets":{"large_image":"https://www.sito.prova/icona.png","large_text":"Lumora"},)"
         R"("buttons":[{"label":"Apri la pagina","url":"https://www.sito.prova"},)"
         R"({"label":"Entra nel server","url":"https://discord.prova/invito"}],)"
         R"("details":"Su Lumora","state":"Home","timestamps":{"start":1700000000}})"},
        {"escapes and UTF-8; the path appended unchanged",
         {"Tab\tA \"B\" \\ | Citt\xC3\xA0", "/cerca?q=citt\xC3\xA0 bella&x=\"1\""},
         std::nullopt,
         "{\"assets\":{\"large_image\":\"https://www.sito.prova/"
         "icona.png\",\"large_text\":\"Lumora\"},"
         "\"buttons\":[{\"label\":\"Apri la "
         "pagina\",\"url\":\"https://www.sito.prova/cerca?q=citt\xC3\xA0 bella&x=\\\"1\\\"\"},"
         "{\"label\":\"Entra nel server\",\"url\":\"https://discord.prova/invito\"}],"
         "\"details\":\"Su Lumora\",\"state\":\"Tab\\tA \\\"B\\\" "
         "\\\\\",\"timestamps\":{\"start\":1700000000}}"},
        {"track with times and cover",
         {"Quiz | Lumora", "/quiz"},
         BranoPresenza{"Notte", "Anna", "https://cdn.prova/c.jpg", TempiBrano{950, 1150}},
         "{\"assets\":{\"large_image\":\"https://cdn.prova/c.jpg\",\"large_text\":\"Notte\","
         "\"small_image\":\"https://www.sito.prova/icona.png\",\"small_text\":\"Lumora \xC2\xB7 "
         "Quiz\"},"
         "\"buttons\":[{\"label\":\"Apri la pagina\",\"url\":\"https://www.sito.prova/quiz\"},"
         "{\"label\":\"Entra nel server\",\"url\":\"https://discord.prova/invito\"}],"
         "\"details\":\"Notte\",\"state\":\"Anna\",\"timestamps\":{\"end\":1150,\"start\":950},"
         "\"type\":2}"},
        {"track without times, artist blank, no cover",
         {"", "/"},
         BranoPresenza{"Notte", " \xC2\xA0 ", "", std::nullopt},
         "{\"assets\":{\"large_image\":\"https://www.sito.prova/"
         "icona.png\",\"large_text\":\"Notte\","
         "\"small_image\":\"https://www.sito.prova/icona.png\",\"small_text\":\"Lumora \xC2\xB7 "
         "Home\"},"
         "\"buttons\":[{\"label\":\"Apri la pagina\",\"url\":\"https://www.sito.prova/\"},"
         "{\"label\":\"Entra nel server\",\"url\":\"https://discord.prova/invito\"}],"
         "\"details\":\"Notte\",\"state\":\"Lumora\",\"timestamps\":{},\"type\":2}"},
        {"track on a private page",
         {"Ticket 12 | Lumora", "/tickets/12"},
         BranoPresenza{"Notte", "Anna", "", TempiBrano{10, 20}},
         "{\"assets\":{\"large_image\":\"https://www.sito.prova/"
         "icona.png\",\"large_text\":\"Notte\","
         "\"small_image\":\"https://www.sito.prova/icona.png\",\"small_text\":\"Lumora \xC2\xB7 "
         "Sul sito\"},"
         "\"buttons\":[{\"label\":\"Apri il sito\",\"url\":\"https://www.sito.prova\"},"
         "{\"label\":\"Entra nel server\",\"url\":\"https://discord.prova/invito\"}],"
         "\"details\":\"Notte\",\"state\":\"Anna\",\"timestamps\":{\"end\":20,\"start\":10},"
         "\"type\":2}"},
        {"track times at the 64-bit bounds",
         {"Quiz | Lumora", "/quiz"},
         BranoPresenza{"Notte", "Anna", "", TempiBrano{MINIMO, MASSIMO}},
         "{\"assets\":{\"large_image\":\"https://www.sito.prova/"
         "icona.png\",\"large_text\":\"Notte\","
         "\"small_image\":\"https://www.sito.prova/icona.png\",\"small_text\":\"Lumora \xC2\xB7 "
         "Quiz\"},"
         "\"buttons\":[{\"label\":\"Apri la pagina\",\"url\":\"https://www.sito.prova/quiz\"},"
         "{\"label\":\"Entra nel server\",\"url\":\"https://discord.prova/invito\"}],"
         "\"details\":\"Notte\",\"state\":\"Anna\","
         "\"timestamps\":{\"end\":9223372036854775807,\"start\":-9223372036854775808},\"type\":2}"},
    };
    for (const auto& caso : casi) {
        EXPECT_EQ(json_di(caso.pagina, caso.brano), caso.json) << caso.nome;
    }

    // A cover of 250 bytes never reaches the activity: the kept track has none.
    const auto brano = brano_presenza("Notte", "Anna", copertina_250, true, std::nullopt);
    ASSERT_TRUE(brano);
    // The refused cover behaves like a missing one, so the large image falls back to the site
    // icon.
    const auto attivita = costruisci_attivita({"Quiz | Lumora", "/quiz"}, brano, INIZIO);
    EXPECT_EQ(attivita.assets.large_image, "https://www.sito.prova/icona.png");
}

TEST(CostruisciAttivita, SempreDuePulsantiEIlSecondoEIlServer) {
    // Covers a public, a private, an empty and an unslashed path and one with a query, each with
    // and without a track, since these choose different first buttons but must not affect the
    // second.
    for (const char* percorso : {"/", "/staff", "", "x", "/quiz?x=1"}) {
        for (const bool con_brano : {false, true}) {
            // The track is wrapped in an optional explicitly because a bare BranoPresenza and
            // std::nullopt have no common type for the conditional expression.
            const auto brano =
                con_brano ? std::optional<BranoPresenza>(BranoPresenza{"T", "A", "", std::nullopt})
                          : std::nullopt;
            const auto attivita = costruisci_attivita({"Lumora", percorso}, brano, INIZIO);
            // Asserted rather than expected, because the next check indexes the second button.
            ASSERT_EQ(attivita.buttons.size(), 2u) << percorso;
            EXPECT_EQ(attivita.buttons[1],
                      (PulsanteAttivita{"Entra nel server", "https://discord.prova/invito"}));
            // A page activity always has the start of the presence and no type.
            EXPECT_EQ(attivita.type.has_value(), con_brano);
            // The track here carries no times, and such an activity gets empty timestamps, so the
            // start of the presence is checked for pages alone.
            if (!con_brano) {
                EXPECT_EQ(attivita.timestamps.start, INIZIO);
                EXPECT_FALSE(attivita.timestamps.end);
            }
        }
    }
}

// --- track times from length and progress ----------------------------------------

TEST(TempiBrano, DaDurataEAvanzamentoConSaturazione) {
    // The start is now minus length times progress, and the end is that start plus the length.
    // Both are truncated only at the end: with 10.5, 100 and 0.5 they are -39.5 and 60.5, giving
    // -39 and 60, whereas adding 100 to the truncated start would give 61.
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Times and length are in seconds; avanzamento is a fraction of the length, so 0.25 of 200
    // puts the start 50 seconds back.
    struct Caso {
        double adesso;
        double durata;
        double avanzamento;
        std::optional<TempiBrano> tempi;
    };
    // With 1e19 and progress 1 the start rounds to -1e19, because neighbouring doubles there are
    // 2048 apart; adding the length back gives 0, and only the start saturates. The endless rows
    // need special care: infinity times 0, and minus infinity plus infinity, are both NaN, yet the
    // expected times are definite. A NaN progress counts as 0.
    const std::vector<Caso> casi = {
        {1000.9, 200, 0.25, TempiBrano{950, 1150}},
        {1000.9, 200, 0, TempiBrano{1000, 1200}},
        {1000.0, 200, 1, TempiBrano{800, 1000}},
        // Truncated toward zero, also below 0.
        {10.5, 100, 0.5, TempiBrano{-39, 60}},
        // No length: no times.
        {1000, 0, 0.5, std::nullopt},
        {1000, -5, 0.5, std::nullopt},
        {1000, nan, 0.5, std::nullopt},
        {1000, -inf, 0.5, std::nullopt},
        // Huge and endless lengths saturate.
        {1000, 1e300, 0.5, TempiBrano{MINIMO, MASSIMO}},
        {1000, 1e300, 0, TempiBrano{1000, MASSIMO}},
        {1000, 1e19, 0, TempiBrano{1000, MASSIMO}},
        {1000, 1e19, 1, TempiBrano{MINIMO, 0}},  // 1000 is lost in the doubles' precision
        {1000, inf, 0, TempiBrano{1000, MASSIMO}},
        {1000, inf, 0.5, TempiBrano{MINIMO, MASSIMO}},
        {1000, inf, nan, TempiBrano{1000, MASSIMO}},
        {1000, 200, nan, TempiBrano{1000, 1200}},
    };
    for (const auto& caso : casi) {
        // Compares optionals, so a missing result differs from a pair of zeros.
        EXPECT_EQ(tempi_brano(caso.adesso, caso.durata, caso.avanzamento), caso.tempi)
            << "now " << caso.adesso << ", length " << caso.durata << ", progress "
            << caso.avanzamento;
    }
}

}  // namespace
}  // namespace lumora
