// The managed preferences on the in-memory shell.
#include "preferenze/preferenze_app.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "supporto/app_con_dati.hpp"
#include "util/file.hpp"

using namespace lumora;

namespace {

// Checks in a data folder that preferences read as defaults until a file supplies others, that
// loading alone creates no file, and that a changed record survives saving and decoding.
class PreferenzeAppTest : public test::ProvaConCartellaDati {
protected:
    PreferenzeAppTest() : ProvaConCartellaDati("lumora-pref-app") {}
};

}  // namespace

TEST_F(PreferenzeAppTest, PrimaDelCaricamentoValgonoLePredefinite) {
    EXPECT_EQ(leggi_preferenze(app_), preferenze_predefinite());
    carica_preferenze(app_);
    EXPECT_EQ(leggi_preferenze(app_), preferenze_predefinite());
    EXPECT_FALSE(std::filesystem::exists(cartella_ / "preferenze.json"));
}

TEST_F(PreferenzeAppTest, CaricaDalFileESalvaIlRecordBloccato) {
    ASSERT_TRUE(util::crea_cartelle(cartella_));
    // The JSON leaves out discord, which is expected to read as true below, so an absent key must
    // neither fail the load nor come out false.
    ASSERT_TRUE(
        util::scrivi_file_atomico(cartella_ / "preferenze.json", R"({"voti":false,"silenzio":2})"));
    carica_preferenze(app_);
    Preferenze letta = leggi_preferenze(app_);
    EXPECT_FALSE(letta.voti);
    EXPECT_EQ(letta.silenzio, 2);

    auto* gestite = app_.stato<PreferenzeGestite>();
    ASSERT_NE(gestite, nullptr);
    {
        // Held across both the flip and the save, so no other holder of this mutex can alter the
        // record between them.
        std::lock_guard lock(gestite->mutex);
        inverti_preferenza(gestite->valore, "discord");
        salva_preferenze(app_, gestite->valore);
    }
    // A copy taken earlier is independent of the managed record.
    EXPECT_TRUE(letta.discord);
    EXPECT_FALSE(leggi_preferenze(app_).discord);
    const auto testo = util::leggi_file(cartella_ / "preferenze.json");
    ASSERT_TRUE(testo.has_value());
    // Compares decoded records, not text, so key order and spacing in the file don't matter.
    EXPECT_EQ(decodifica_preferenze(*testo), leggi_preferenze(app_));

    // A second load keeps the first registration.
    carica_preferenze(app_);
    EXPECT_FALSE(leggi_preferenze(app_).discord);
}
