// The jump list's tasks: the deep links in order, and which icon each one shows.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include "barra/jump_list.hpp"
#include "banco_barra.hpp"

namespace lumora {
namespace {

namespace fs = std::filesystem;

// Builds the jump list's tasks from a program path and follows them into the taskbar object. Every
// test gets a temporary directory of its own with a small lumora.exe in it, and crea_icona adds
// files to the icone-barra folder beside it to steer which icon a task gets. Some tests call
// compiti_jump_list directly with a path. The others go through imposta_jump_list, which takes the
// path from the taskbar object and publishes back to it, so the recorder shows what arrived.
class JumpList : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test's name keep tests that run at the same time out of each
        // other's files.
        cartella_ = fs::temp_directory_path() /
                    ("lumora-jump-" + std::to_string(::getpid()) + "-" +
                     ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(cartella_);
        fs::create_directories(cartella_);
        programma_ = cartella_ / "lumora.exe";
        // The temporary stream is destroyed at the end of the statement, so the file is written
        // and closed before the test body looks at it.
        std::ofstream(programma_) << "programma";
    }
    void TearDown() override { fs::remove_all(cartella_); }

    void crea_icona(const std::string& nome) {
        fs::create_directories(cartella_ / "icone-barra");
        std::ofstream(cartella_ / "icone-barra" / nome) << "icona";
    }

    fs::path cartella_;
    fs::path programma_;
};

TEST_F(JumpList, QuattroCompitiConIlCollegamentoEIlTitolo) {
    const auto compiti = compiti_jump_list(programma_);
    ASSERT_EQ(compiti.size(), 4u);
    const std::pair<const char*, const char*> attesi[] = {
        {"Giochi del giorno", "lumoraeorzet://quiz/"},
        {"Classifiche", "lumoraeorzet://classifiche/"},
        {"Il mio profilo", "lumoraeorzet://profilo/"},
        {"Notifiche", "lumoraeorzet://notifications/"},
    };
    // Tasks are compared by position, so a change of order fails as surely as a changed link.
    for (std::size_t i = 0; i < compiti.size(); ++i) {
        EXPECT_EQ(compiti[i].titolo, attesi[i].first);
        EXPECT_EQ(compiti[i].argomenti, attesi[i].second);
        EXPECT_EQ(compiti[i].programma, programma_);
    }
}

TEST_F(JumpList, SenzaCartellaIconeTuttiConLIconaDelProgramma) {
    for (const auto& compito : compiti_jump_list(programma_))
        EXPECT_EQ(compito.icona, programma_) << compito.titolo;
}

TEST_F(JumpList, SoloIFilePresentiEComeFileRegolari) {
    crea_icona("classifiche.ico");
    crea_icona("notifiche.ico");
    // A directory named like an icon file is not an icon file.
    fs::create_directories(cartella_ / "icone-barra" / "profilo.ico");
    // Tasks 1 and 3 have a regular file and use it. Task 0 has no file and task 2 finds only a
    // directory, so both fall back to the program's own icon.
    const auto compiti = compiti_jump_list(programma_);
    ASSERT_EQ(compiti.size(), 4u);
    EXPECT_EQ(compiti[0].icona, programma_);
    EXPECT_EQ(compiti[1].icona, cartella_ / "icone-barra" / "classifiche.ico");
    EXPECT_EQ(compiti[2].icona, programma_);
    EXPECT_EQ(compiti[3].icona, cartella_ / "icone-barra" / "notifiche.ico");
}

TEST_F(JumpList, ProgrammaSenzaCartellaMadre) {
    // A bare file name has an empty parent path, so no folder beside the program can be named from
    // it.
    const auto compiti = compiti_jump_list("lumora.exe");
    ASSERT_EQ(compiti.size(), 4u);
    for (const auto& compito : compiti) EXPECT_EQ(compito.icona, fs::path("lumora.exe"));
}

TEST_F(JumpList, ImpostaPubblicaICompitiDelProgrammaInEsecuzione) {
    crea_icona("giochi.ico");
    prova::BarraRegistrata barra;
    barra.programma = programma_;
    prova::AppProva app(&barra);
    imposta_jump_list(app.app);
    ASSERT_EQ(barra.jump_list.size(), 1u);
    // The whole published list must equal one built directly from the same path: nothing is lost,
    // added or reordered on the way.
    EXPECT_EQ(barra.jump_list[0], compiti_jump_list(programma_));
    EXPECT_EQ(barra.jump_list[0][0].icona, cartella_ / "icone-barra" / "giochi.ico");
}

TEST_F(JumpList, SenzaPercorsoDelProgrammaNienteERifiutoSenzaDanni) {
    prova::BarraRegistrata barra;
    prova::AppProva app(&barra);
    barra.programma.reset();
    imposta_jump_list(app.app);
    EXPECT_TRUE(barra.jump_list.empty());

    barra.programma = programma_;
    barra.jump_list_accettata = false;
    imposta_jump_list(app.app);  // refused: dropped without harm
    EXPECT_TRUE(barra.jump_list.empty());
}

TEST_F(JumpList, SuLinuxIlSistemaNonHaJumpListELaPreparazioneProsegue) {
    // The system's stand-in refuses; the call returns normally.
    prova::AppProva app;
    imposta_jump_list(app.app);
    const util::Esito esito =
        sistema::barra_applicazioni().pubblica_jump_list(compiti_jump_list(programma_));
    EXPECT_FALSE(esito.ok());
    EXPECT_EQ(esito.testo(), "jump list: not supported on this platform");
    // The program's path is known here, so the refusal above comes from publishing itself.
    EXPECT_TRUE(sistema::barra_applicazioni().percorso_programma().has_value());
}

}  // namespace
}  // namespace lumora
