// Start at login on Linux: the autostart entry as the Run value (written, read back,
// removed, absent), the real executable's start command, and the setup step's repair
// of an entry that names another program. Real files in a temporary home.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "aggiornamenti/avvio_automatico.hpp"
#include "sistema/avvio.hpp"
#include "sistema/store.hpp"
#include "supporto/cartelle.hpp"

namespace lumora {
namespace {

namespace fs = std::filesystem;

class Autostart : public ::testing::Test {
protected:
    fs::path cartella() const { return casa.config() / "autostart"; }
    fs::path voce() const { return cartella() / "LumoraEOrzet.desktop"; }

    /// The value as the Run key gives it; none when the key or the value is missing.
    static std::optional<std::string> leggi() {
        auto apertura = sistema::apri_chiave_run();
        if (!apertura.chiave) return std::nullopt;
        auto valore = sistema::leggi_valore_run(*apertura.chiave);
        sistema::chiudi_chiave_run(std::move(apertura));
        return valore.testo;
    }

    static ino_t inode(const fs::path& p) {
        struct stat s {};
        return ::stat(p.c_str(), &s) == 0 ? s.st_ino : 0;
    }

    test::CasaTemporanea casa;
};

TEST_F(Autostart, EntryWrittenAndReadBackWhateverThePathHolds) {
    const std::vector<std::string> percorsi = {
        "/usr/bin/lumora",
        "/opt/con spazio/lumora",
        "/a\"virgolette\"/lumora",
        "/a\\rovescia\\/lumora",
        "/m\xC3\xBCsica/\xE6\x97\xA5\xE6\x9C\xAC/lumora",
        "/costo$HOME`id`/100%/lumora",
        "/riga\nnuova\t/lumora",
    };
    for (const auto& p : percorsi) {
        const std::string comando = "\"" + p + "\" --nascosta";
        ASSERT_TRUE(sistema::scrivi_valore_run(comando)) << p;
        EXPECT_EQ(leggi(), comando) << p;
    }
    // The file a session reads at login.
    ASSERT_TRUE(sistema::scrivi_valore_run(R"("/opt/con spazio/lumora" --nascosta)"));
    EXPECT_EQ(test::leggi_testo(voce()),
              "[Desktop Entry]\nType=Application\nName=Lumora\nExec=\"/opt/con spazio/lumora\" --nascosta\n");
    ASSERT_TRUE(sistema::scrivi_valore_run(R"("/a\b$c/lumora" --nascosta)"));
    EXPECT_EQ(test::leggi_testo(voce()),
              "[Desktop Entry]\nType=Application\nName=Lumora\nExec=\"/a\\\\\\\\b\\\\$c/lumora\" --nascosta\n");
    // An empty value still exists.
    ASSERT_TRUE(sistema::scrivi_valore_run(""));
    EXPECT_EQ(leggi(), "");
}

TEST_F(Autostart, RemovedEntryReadsAbsentAndRemovingTwiceIsNoError) {
    ASSERT_TRUE(sistema::scrivi_valore_run(R"("/usr/bin/lumora" --nascosta)"));
    ASSERT_TRUE(fs::exists(voce()));
    EXPECT_TRUE(sistema::scrivi_valore_run(std::nullopt));
    EXPECT_FALSE(fs::exists(voce()));
    EXPECT_EQ(leggi(), std::nullopt);
    EXPECT_FALSE(avvio_run_presente());
    EXPECT_TRUE(sistema::scrivi_valore_run(std::nullopt));
}

TEST_F(Autostart, MissingFolderOrEntryReadsAbsentAndWritingCreatesTheFolder) {
    EXPECT_EQ(leggi(), std::nullopt);
    EXPECT_FALSE(avvio_run_presente());
    EXPECT_FALSE(sistema::apri_chiave_run().chiave);
    EXPECT_FALSE(sistema::apri_chiave_run().errore.empty());

    fs::create_directories(cartella());
    auto apertura = sistema::apri_chiave_run();
    ASSERT_TRUE(apertura.chiave) << apertura.errore;
    const auto valore = sistema::leggi_valore_run(*apertura.chiave);
    EXPECT_FALSE(valore.testo);
    EXPECT_FALSE(valore.errore.empty());
    sistema::chiudi_chiave_run(std::move(apertura));

    fs::remove(cartella());
    ASSERT_TRUE(sistema::scrivi_valore_run(R"("/x" --nascosta)"));
    EXPECT_TRUE(avvio_run_presente());
}

TEST_F(Autostart, OnlyTheExecKeyOfTheDesktopEntryGroupCounts) {
    struct Caso {
        std::string contenuto;
        std::optional<std::string> letto;
    };
    const std::vector<Caso> casi = {
        {"[Desktop Entry]\r\nName=Lumora\r\nExec  =   \"/bin/x\" --nascosta\r\n", R"("/bin/x" --nascosta)"},
        {"# commento\n\n[Desktop Entry]\nExec=/bin/x\n[Desktop Action a]\nExec=/bin/y\n", "/bin/x"},
        {"[Desktop Action a]\nExec=/bin/y\n[Desktop Entry]\nName=x\n", std::nullopt},
        {"[Desktop Entry]\nTryExec=/bin/x\nExec[it]=/bin/x\n", std::nullopt},
        {"[Desktop Entry]\nExec=\n", ""},
        {"[Desktop Entry]\nExec=\"/bin/\xFF\"\n", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : casi) {
        ASSERT_TRUE(test::scrivi_testo(voce(), c.contenuto));
        EXPECT_EQ(leggi(), c.letto) << c.contenuto;
    }
}

TEST_F(Autostart, ConfigFolderFallsBackToHomeAndWriteFailuresReport) {
    {
        // A relative XDG_CONFIG_HOME is ignored, as an unset one.
        test::VariabileAmbiente relativa("XDG_CONFIG_HOME", "relativa/config");
        ASSERT_TRUE(sistema::scrivi_valore_run(R"("/bin/x" --nascosta)"));
        EXPECT_TRUE(fs::exists(casa.casa() / ".config" / "autostart" / "LumoraEOrzet.desktop"));
        EXPECT_FALSE(fs::exists("relativa"));
    }
    {
        test::VariabileAmbiente altra("XDG_CONFIG_HOME", (casa.casa() / "altra").string());
        ASSERT_TRUE(sistema::scrivi_valore_run(R"("/bin/y" --nascosta)"));
        EXPECT_EQ(leggi(), R"("/bin/y" --nascosta)");
        EXPECT_TRUE(fs::exists(casa.casa() / "altra" / "autostart" / "LumoraEOrzet.desktop"));
    }
    {
        test::VariabileAmbiente senza_xdg("XDG_CONFIG_HOME", std::nullopt);
        test::VariabileAmbiente senza_casa("HOME", std::nullopt);
        EXPECT_FALSE(sistema::scrivi_valore_run(R"("/bin/x" --nascosta)"));
        EXPECT_FALSE(sistema::apri_chiave_run().chiave);
    }
    // The autostart folder is a file: nothing can be written, and nothing is lost.
    fs::remove_all(cartella());
    ASSERT_TRUE(test::scrivi_testo(cartella(), "non una cartella"));
    EXPECT_FALSE(sistema::scrivi_valore_run(R"("/bin/x" --nascosta)"));
    EXPECT_EQ(test::leggi_testo(cartella()), "non una cartella");
    // Text that no key file can hold.
    fs::remove(cartella());
    EXPECT_FALSE(sistema::scrivi_valore_run(std::string_view("\"/a\0b\"", 6)));
    EXPECT_FALSE(sistema::scrivi_valore_run("\"/a\xFF\""));
    EXPECT_FALSE(fs::exists(voce()));
}

TEST_F(Autostart, StartCommandNamesTheRunningExecutable) {
    const auto eseguibile = fs::read_symlink("/proc/self/exe").string();
    EXPECT_EQ(sistema::percorso_eseguibile(), eseguibile);
    EXPECT_EQ(comando_avvio(), "\"" + eseguibile + "\" --nascosta");
    // Neither a start-up task nor a settings page nor a Store exists here.
    EXPECT_EQ(sistema::attivita_avvio(ID_ATTIVITA_AVVIO), nullptr);
    EXPECT_FALSE(sistema::apri_impostazioni_avvio());
    EXPECT_EQ(sistema::aggiornamenti_store_in_attesa(), std::nullopt);
}

TEST_F(Autostart, RepairRewritesOnlyAnEntryNamingAnotherProgram) {
    const std::string atteso = *comando_avvio();

    // No entry: none is made.
    ripara_avvio_run();
    EXPECT_FALSE(fs::exists(voce()));

    // An old path is replaced by the running executable.
    ASSERT_TRUE(sistema::scrivi_valore_run(R"("/vecchia/versione/lumora" --nascosta)"));
    ripara_avvio_run();
    EXPECT_EQ(leggi(), atteso);

    // Without the flag it differs too.
    ASSERT_TRUE(sistema::scrivi_valore_run(atteso.substr(0, atteso.size() - std::string(" --nascosta").size())));
    ripara_avvio_run();
    EXPECT_EQ(leggi(), atteso);

    // The same command: the file is left alone (not even replaced by an equal one).
    const auto prima = inode(voce());
    ASSERT_NE(prima, 0u);
    const auto contenuto = test::leggi_testo(voce());
    ripara_avvio_run();
    EXPECT_EQ(inode(voce()), prima);
    EXPECT_EQ(test::leggi_testo(voce()), contenuto);

    // An entry without an Exec line does not read as a value: it is not touched.
    const std::string estranea = "[Desktop Entry]\nName=altro\n";
    ASSERT_TRUE(test::scrivi_testo(voce(), estranea));
    ripara_avvio_run();
    EXPECT_EQ(test::leggi_testo(voce()), estranea);
}

}  // namespace
}  // namespace lumora
