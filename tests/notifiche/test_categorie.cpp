// Choosing the category from the kind, and the category switches.
#include "notifiche/categorie.hpp"

#include <gtest/gtest.h>

#include <string>

using lumora::CategoriaNotifica;

namespace {

struct CasoTipo {
    std::string tipo;
    CategoriaNotifica attesa;
};

class DaTipo : public ::testing::TestWithParam<CasoTipo> {};

TEST_P(DaTipo, Tabella) {
    EXPECT_EQ(lumora::categoria_da_tipo(GetParam().tipo), GetParam().attesa) << GetParam().tipo;
}

INSTANTIATE_TEST_SUITE_P(
    Parole, DaTipo,
    ::testing::Values(
        // No word: altro, the client's own kinds included.
        CasoTipo{"", CategoriaNotifica::Altro}, CasoTipo{"sistema", CategoriaNotifica::Altro},
        CasoTipo{"Sistema", CategoriaNotifica::Altro},
        CasoTipo{"aggiornamento", CategoriaNotifica::Altro},
        CasoTipo{"aggiornamento-store", CategoriaNotifica::Altro},
        // "voti" holds none of the words ("vote", "voto").
        CasoTipo{"voti", CategoriaNotifica::Altro}, CasoTipo{"vote", CategoriaNotifica::Voti},
        CasoTipo{"voto", CategoriaNotifica::Voti}, CasoTipo{"premio", CategoriaNotifica::Voti},
        CasoTipo{"livello", CategoriaNotifica::Voti}, CasoTipo{"LEVEL_UP", CategoriaNotifica::Voti},
        CasoTipo{"appello", CategoriaNotifica::Ticket},
        CasoTipo{"candidatura", CategoriaNotifica::Ticket},
        CasoTipo{"board_post", CategoriaNotifica::Bacheca},
        CasoTipo{"Scheda", CategoriaNotifica::Bacheca},
        CasoTipo{"revisione", CategoriaNotifica::Bacheca},
        CasoTipo{"vetrina", CategoriaNotifica::Bacheca},
        CasoTipo{"MENTION", CategoriaNotifica::Menzioni},
        CasoTipo{"risposta", CategoriaNotifica::Menzioni},
        CasoTipo{"commento", CategoriaNotifica::Menzioni},
        CasoTipo{"Evento", CategoriaNotifica::Eventi},
        CasoTipo{"serata-film", CategoriaNotifica::Eventi},
        CasoTipo{"GiveAway", CategoriaNotifica::Eventi},
        CasoTipo{"starwars", CategoriaNotifica::Eventi},
        // The first word of the table that is found decides, wherever it is in the kind.
        CasoTipo{"TICKET_REPLY", CategoriaNotifica::Ticket},
        CasoTipo{"reply_ticket", CategoriaNotifica::Ticket},
        CasoTipo{"filmboard", CategoriaNotifica::Bacheca},
        CasoTipo{"event_vote", CategoriaNotifica::Voti},
        // Plain substrings: "shipping" holds "ping", "prevention" holds "event".
        CasoTipo{"shipping", CategoriaNotifica::Menzioni},
        CasoTipo{"prevention", CategoriaNotifica::Eventi},
        // The whole kind counts, not only its first 40 characters.
        CasoTipo{std::string(44, 'x') + "film" + "xx", CategoriaNotifica::Eventi},
        // Unicode lower case: the Kelvin sign is a "k"; capital I with dot becomes "i"
        // and a combining dot, so it starts "premi"; an accented capital stays non-ASCII.
        CasoTipo{"TIC\u212AET", CategoriaNotifica::Ticket},
        CasoTipo{"PREM\u0130O", CategoriaNotifica::Voti},
        CasoTipo{"\u00C9VENT", CategoriaNotifica::Altro},
        CasoTipo{"\u00E9vent", CategoriaNotifica::Altro}));

TEST(CategoriaAttiva, OgniInterruttoreLeggeIlSuo) {
    using lumora::Preferenze;
    const std::pair<const char*, bool Preferenze::*> interruttori[] = {
        {"ticket", &Preferenze::ticket},   {"menzioni", &Preferenze::menzioni},
        {"bacheca", &Preferenze::bacheca}, {"voti", &Preferenze::voti},
        {"eventi", &Preferenze::eventi},   {"altro", &Preferenze::altro},
    };
    for (const auto& [spento, campo] : interruttori) {
        Preferenze p = lumora::preferenze_predefinite();
        p.*campo = false;
        for (const auto& [id, altro_campo] : interruttori) {
            (void)altro_campo;
            EXPECT_EQ(lumora::categoria_attiva(p, id), std::string(id) != spento)
                << spento << " off, asking " << id;
        }
    }
}

TEST(CategoriaAttiva, GliIdSconosciutiLegganoAltro) {
    lumora::Preferenze p = lumora::preferenze_predefinite();
    p.altro = false;
    for (const char* id : {"altro", "", "Ticket", "sistema", "qualsiasi"}) {
        EXPECT_FALSE(lumora::categoria_attiva(p, id)) << id;
    }
    EXPECT_TRUE(lumora::categoria_attiva(p, "ticket"));
}

TEST(CategoriaAttiva, GliIdSonoINomiDegliInterruttori) {
    const std::pair<CategoriaNotifica, const char*> attesi[] = {
        {CategoriaNotifica::Ticket, "ticket"},   {CategoriaNotifica::Menzioni, "menzioni"},
        {CategoriaNotifica::Bacheca, "bacheca"}, {CategoriaNotifica::Voti, "voti"},
        {CategoriaNotifica::Eventi, "eventi"},   {CategoriaNotifica::Altro, "altro"},
    };
    for (const auto& [categoria, id] : attesi) EXPECT_EQ(lumora::id_categoria(categoria), id);
}

}  // namespace
