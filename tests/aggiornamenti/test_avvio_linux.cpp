// Start at login on Linux: the autostart entry as the Run value (written, read back,
// removed, absent), the entry read by GLib's own key-file, command-line and
// desktop-entry code (the launcher starts a real program at each awkward install
// path), the real executable's start command, and the setup step's repair of an
// entry that names another program or that the launcher cannot read. Real files in a
// temporary home.

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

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

using Argomenti = std::optional<std::vector<std::string>>;

/// The Exec key of `file` as GLib's key-file reader gives it (none on any error or
/// warning of the reader), with its field codes expanded as the launcher does for a
/// start without files (the entries here hold only %%), split by g_shell_parse_argv.
Argomenti argomenti_glib(const fs::path& file) {
    GKeyFile* chiavi = g_key_file_new();
    GError* errore = nullptr;
    Argomenti risultato;
    if (g_key_file_load_from_file(chiavi, file.c_str(), G_KEY_FILE_NONE, &errore)) {
        gchar* exec = g_key_file_get_string(chiavi, G_KEY_FILE_DESKTOP_GROUP,
                                            G_KEY_FILE_DESKTOP_KEY_EXEC, &errore);
        if (exec != nullptr && errore == nullptr) {
            std::string riga;
            for (const char* c = exec; *c != '\0'; ++c) {
                riga += *c;
                if (c[0] == '%' && c[1] == '%') ++c;
            }
            gint quanti = 0;
            gchar** argv = nullptr;
            if (g_shell_parse_argv(riga.c_str(), &quanti, &argv, nullptr)) {
                risultato.emplace(argv, argv + quanti);
                g_strfreev(argv);
            }
        }
        g_free(exec);
    }
    g_clear_error(&errore);
    g_key_file_free(chiavi);
    return risultato;
}

/// Starts the entry `file` the way a session starts its autostart entries (a
/// GDesktopAppInfo) and gives the arguments the started program received, which it
/// writes NUL-separated to `uscita`; none when GLib finds the entry unusable or
/// cannot start it.
Argomenti avviati_dal_desktop(const fs::path& file, const fs::path& uscita) {
    fs::remove(uscita);
    GDesktopAppInfo* voce = g_desktop_app_info_new_from_filename(file.c_str());
    if (voce == nullptr) return std::nullopt;
    GPid pid = 0;
    GError* errore = nullptr;
    const bool avviato = g_desktop_app_info_launch_uris_as_manager(
        voce, nullptr, nullptr, G_SPAWN_DO_NOT_REAP_CHILD, nullptr, nullptr,
        [](GDesktopAppInfo*, GPid figlio, gpointer dati) { *static_cast<GPid*>(dati) = figlio; },
        &pid, &errore);
    g_object_unref(voce);
    g_clear_error(&errore);
    if (!avviato || pid <= 0) return std::nullopt;
    int stato = 0;
    if (::waitpid(pid, &stato, 0) != pid || !WIFEXITED(stato) || WEXITSTATUS(stato) != 0)
        return std::nullopt;
    const auto testo = test::leggi_testo(uscita);
    if (!testo) return std::nullopt;
    std::vector<std::string> argomenti;
    for (std::size_t inizio = 0; inizio < testo->size();) {
        const auto fine = testo->find('\0', inizio);
        argomenti.push_back(testo->substr(inizio, fine - inizio));
        inizio = fine + 1;
    }
    return argomenti;
}

class Autostart : public ::testing::Test {
protected:
    fs::path cartella() const { return casa.config() / "autostart"; }
    fs::path voce() const { return cartella() / "LumoraEOrzet.desktop"; }

    /// The value as the Run key gives it; none when the key or the value is missing.
    static std::optional<std::string> leggi() {
        auto apertura = sistema::apri_chiave_run();
        if (!apertura) return std::nullopt;
        auto valore = sistema::leggi_valore_run(*apertura.valore());
        sistema::chiudi_chiave_run(std::move(apertura));
        if (!valore) return std::nullopt;
        return valore.valore();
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
              "[Desktop Entry]\nType=Application\nName=Lumora\nExec=\"/opt/con spazio/lumora\" "
              "--nascosta\n");
    ASSERT_TRUE(sistema::scrivi_valore_run(R"("/a\b$c/lumora" --nascosta)"));
    EXPECT_EQ(test::leggi_testo(voce()),
              "[Desktop Entry]\nType=Application\nName=Lumora\nExec=\"/a\\\\\\\\b\\\\$c/lumora\" "
              "--nascosta\n");
    // An empty value still exists.
    ASSERT_TRUE(sistema::scrivi_valore_run(""));
    EXPECT_EQ(leggi(), "");
}

TEST_F(Autostart, TheDesktopStartsTheProgramWhateverItsInstallPathHolds) {
    // A real program at each install path: it writes the arguments it was started
    // with, so the entry is read by GLib as a session reads it, then run.
    const fs::path uscita = casa.casa() / "argomenti";
    test::VariabileAmbiente variabile("LUMORA_PROVA_USCITA", uscita.string());
    const std::vector<std::string> cartelle = {
        "semplice",
        "con spazio",
        " spazio iniziale",
        "virgo\"lette",
        "a\" b",
        "a\" --nascosta",
        "\"",
        "rovescia\\",
        "\\\\doppia\\\"",
        "costo$HOME",
        "`id`$(id)",
        "100%",
        "%u %f %%",
        "m\xC3\xBCsica/\xE6\x97\xA5\xE6\x9C\xAC",
        "riga\nnuova\tcon\rritorni",
        "'singolo'",
        "#cancelletto ~tilde",
        "*?[a]; b & c | d < e > (f)",
        "=uguale,virgola:due",
    };
    const std::string programma =
        "#!/bin/sh\nprintf '%s\\0' \"$0\" \"$@\" > \"$LUMORA_PROVA_USCITA\"\n";
    for (std::size_t i = 0; i < cartelle.size(); ++i) {
        for (const std::string nome : {"lumora", "lumora\""}) {
            const fs::path eseguibile =
                casa.casa() / "installazioni" / std::to_string(i) / cartelle[i] / nome;
            SCOPED_TRACE(eseguibile.string());
            ASSERT_TRUE(test::scrivi_testo(eseguibile, programma));
            fs::permissions(eseguibile, fs::perms::owner_all);
            const std::string comando = "\"" + eseguibile.string() + "\" --nascosta";
            const std::vector<std::string> attesi = {eseguibile.string(), "--nascosta"};

            ASSERT_TRUE(sistema::scrivi_valore_run(comando));
            EXPECT_EQ(argomenti_glib(voce()), Argomenti(attesi))
                << test::leggi_testo(voce()).value_or("");
            // GLib's launcher looks the program up before it turns %% into %, so it finds
            // no program at a path holding a % however the entry is written: the split
            // above is all that can be checked there.
            if (eseguibile.string().find('%') == std::string::npos) {
                EXPECT_EQ(avviati_dal_desktop(voce(), uscita), Argomenti(attesi));
            }
            // Our reader agrees with GLib's, so the repair sees the entry as it is.
            EXPECT_EQ(leggi(), comando);
        }
    }
}

TEST_F(Autostart, AnEntryTheDesktopCannotReadIsRepaired) {
    // An entry written with the quotation mark of its path left bare: the launcher
    // cannot split it, so it starts nothing. It reads as an empty command, which the
    // repair writes again with the running program.
    const std::string guasto =
        "[Desktop Entry]\nType=Application\nName=Lumora\nExec=\"/opt/a\"b/lumora\" --nascosta\n";
    ASSERT_TRUE(test::scrivi_testo(voce(), guasto));
    EXPECT_EQ(argomenti_glib(voce()), std::nullopt);
    EXPECT_EQ(leggi(), "");
    EXPECT_TRUE(avvio_run_presente());
    ripara_avvio_run();
    const std::string atteso = *comando_avvio();
    EXPECT_EQ(leggi(), atteso);
    const auto eseguibile = fs::read_symlink("/proc/self/exe").string();
    EXPECT_EQ(argomenti_glib(voce()), Argomenti({eseguibile, "--nascosta"}));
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
    EXPECT_FALSE(sistema::apri_chiave_run());
    EXPECT_FALSE(sistema::apri_chiave_run().testo_errore().empty());

    fs::create_directories(cartella());
    auto apertura = sistema::apri_chiave_run();
    ASSERT_TRUE(apertura) << apertura.testo_errore();
    const auto valore = sistema::leggi_valore_run(*apertura.valore());
    EXPECT_FALSE(valore);
    EXPECT_FALSE(valore.testo_errore().empty());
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
        {"[Desktop Entry]\r\nName=Lumora\r\nExec  =   \"/bin/x\" --nascosta\r\n",
         R"("/bin/x" --nascosta)"},
        {"# commento\n\n[Desktop Entry]\nExec=/bin/x\n[Desktop Action a]\nExec=/bin/y\n",
         R"("/bin/x")"},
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
        EXPECT_FALSE(sistema::apri_chiave_run());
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
    ASSERT_TRUE(sistema::scrivi_valore_run(
        atteso.substr(0, atteso.size() - std::string(" --nascosta").size())));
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
