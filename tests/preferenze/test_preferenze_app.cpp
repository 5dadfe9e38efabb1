// The managed preferences on the in-memory shell.
#include "preferenze/preferenze_app.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <unistd.h>

#include "shell/memoria/backend_memoria.hpp"
#include "util/file.hpp"

using namespace lumora;

namespace {

class PreferenzeAppTest : public ::testing::Test {
protected:
    void SetUp() override {
        cartella_ = std::filesystem::temp_directory_path() /
                    ("lumora-pref-app-" + std::to_string(::getpid()) + "-" +
                     ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(cartella_);
        shell::Builder builder(std::make_unique<shell::memoria::BackendMemoria>());
        builder.cartella_dati(cartella_);
        auto costruita = builder.costruisci(shell::ContestoApp{});
        ASSERT_TRUE(costruita.ok());
        applicazione_.emplace(std::move(costruita.valore()));
        app_ = applicazione_->handle();
    }
    void TearDown() override { std::filesystem::remove_all(cartella_); }

    std::filesystem::path cartella_;
    std::optional<shell::Applicazione> applicazione_;
    shell::AppHandle app_;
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
    ASSERT_TRUE(
        util::scrivi_file_atomico(cartella_ / "preferenze.json", R"({"voti":false,"silenzio":2})"));
    carica_preferenze(app_);
    Preferenze letta = leggi_preferenze(app_);
    EXPECT_FALSE(letta.voti);
    EXPECT_EQ(letta.silenzio, 2);

    auto* gestite = app_.stato<PreferenzeGestite>();
    ASSERT_NE(gestite, nullptr);
    {
        std::lock_guard lock(gestite->mutex);
        inverti_preferenza(gestite->valore, "discord");
        salva_preferenze(app_, gestite->valore);
    }
    // A copy taken earlier is independent of the managed record.
    EXPECT_TRUE(letta.discord);
    EXPECT_FALSE(leggi_preferenze(app_).discord);
    const auto testo = util::leggi_file(cartella_ / "preferenze.json");
    ASSERT_TRUE(testo.has_value());
    EXPECT_EQ(decodifica_preferenze(*testo), leggi_preferenze(app_));

    // A second load keeps the first registration.
    carica_preferenze(app_);
    EXPECT_FALSE(leggi_preferenze(app_).discord);
}
