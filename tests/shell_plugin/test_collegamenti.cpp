// The deep-link plugin: its schemes, the desktop entry it writes in a temporary
// XDG_DATA_HOME (launched for real through GIO, so the Exec quoting is checked by
// the desktop's own parser), xdg-mime, and the link announced at start.
#include "shell/gtk/plugin/collegamenti.hpp"

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <fstream>

#include "shell/contesto.hpp"
#include "shell/memoria/backend_memoria.hpp"
#include "supporto.hpp"
#include "supporto/app_plugin.hpp"
#include "supporto/processo.hpp"
#include "util/file.hpp"
#include "util/json.hpp"

using namespace lumora;
using namespace lumora::shell;

namespace {

const std::string ID = test::ID_PROVA;

class Collegamenti : public ::testing::Test {
protected:
    void SetUp() override {
        for (const auto* nome : {"dati", "config", "casa", "runtime"})
            std::filesystem::create_directories(temp_ / nome);
        setenv("XDG_DATA_HOME", (temp_ / "dati").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (temp_ / "config").c_str(), 1);
        setenv("HOME", (temp_ / "casa").c_str(), 1);
        setenv("XDG_RUNTIME_DIR", (temp_ / "runtime").c_str(), 1);
        unsetenv("DISPLAY");
        unsetenv("DBUS_SESSION_BUS_ADDRESS");
        unsetenv("XDG_CURRENT_DESKTOP");
    }

    void costruisci(std::vector<std::string> argomenti = {"/percorso/client"},
                    std::optional<std::filesystem::path> eseguibile = std::nullopt,
                    bool con_impostazioni = true) {
        auto contesto = test::contesto_prova();
        contesto.configurazione.nome_prodotto = "Lumora Prova";
        if (con_impostazioni) {
            contesto.configurazione.impostazioni_plugin["deep-link"]["desktop"]["schemes"] =
                util::JsonOrdinato::array({"lumoraprova"});
        }
        auto fatta =
            test::app_con_collegamenti(gtk::plugin_collegamenti(std::move(eseguibile)),
                                       std::move(contesto), std::move(argomenti), annunciati_);
        ASSERT_TRUE(fatta.ok()) << fatta.testo_errore();
        applicazione_.emplace(std::move(fatta.valore()));
        servizio_ = applicazione_->handle().stato<CollegamentiProfondi>();
        ASSERT_NE(servizio_, nullptr);
    }

    std::filesystem::path voce() const {
        return temp_ / "dati" / "applications" / (ID + "-lumoraprova.desktop");
    }

    prova::CartellaTemporanea temp_;
    std::optional<Applicazione> applicazione_;
    CollegamentiProfondi* servizio_ = nullptr;
    std::vector<std::string> annunciati_;
};

TEST_F(Collegamenti, SchemiDalleImpostazioni) {
    costruisci();
    EXPECT_EQ(servizio_->schemi(), (std::vector<std::string>{"lumoraprova"}));
    applicazione_.reset();
    costruisci({"/percorso/client"}, std::nullopt, false);
    EXPECT_EQ(servizio_->schemi(), std::nullopt);
}

TEST_F(Collegamenti, LaVoceLanciaLEseguibileConIlSoloCollegamento) {
    // A path that a careless quoting would split or expand. (A "%" is written "%%",
    // as the table below checks; GIO's own test that the program exists does not
    // undo that, so the path launched here has none.)
    const auto cartella = temp_ / "con spazio \"virgolette\" $HOME `id` \\ 'apice'";
    std::filesystem::create_directories(cartella);
    const auto eseguibile = cartella / "gestore prova";
    const auto uscita = temp_ / "uscita.txt";
    {
        std::ofstream script(eseguibile);
        script << "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > \"$LUMORA_PROVA_USCITA\"\n";
    }
    std::filesystem::permissions(eseguibile, std::filesystem::perms::owner_all);
    setenv("LUMORA_PROVA_USCITA", uscita.c_str(), 1);

    costruisci({"/percorso/client"}, eseguibile);
    const Esito esito = servizio_->registra("lumoraprova");
    ASSERT_TRUE(esito.ok()) << esito.testo();

    GKeyFile* file = g_key_file_new();
    ASSERT_TRUE(g_key_file_load_from_file(file, voce().c_str(), G_KEY_FILE_NONE, nullptr));
    const auto valore = [&](const char* chiave) {
        gchar* v = g_key_file_get_string(file, "Desktop Entry", chiave, nullptr);
        std::string s = v ? v : "";
        g_free(v);
        return s;
    };
    EXPECT_EQ(valore("Type"), "Application");
    EXPECT_EQ(valore("Name"), "Lumora Prova");
    EXPECT_EQ(valore("NoDisplay"), "true");
    EXPECT_EQ(valore("MimeType"), "x-scheme-handler/lumoraprova;");
    g_key_file_free(file);

    // xdg-mime made it the default handler of the scheme.
    const auto associazioni = util::leggi_file(temp_ / "config" / "mimeapps.list");
    ASSERT_TRUE(associazioni);
    EXPECT_NE(associazioni->find("x-scheme-handler/lumoraprova=" + ID + "-lumoraprova.desktop"),
              std::string::npos);

    // Launched by GIO: the executable runs with the link as its one argument.
    const std::string link = "lumoraprova://quiz/?a=1&b=$(id);x";
    GDesktopAppInfo* info = g_desktop_app_info_new_from_filename(voce().c_str());
    ASSERT_NE(info, nullptr);
    GList* uri = g_list_append(nullptr, const_cast<char*>(link.c_str()));
    GError* errore = nullptr;
    const gboolean lanciato = g_app_info_launch_uris(G_APP_INFO(info), uri, nullptr, &errore);
    g_list_free(uri);
    g_object_unref(info);
    ASSERT_TRUE(lanciato) << (errore ? errore->message : "");
    std::optional<std::string> scritto;
    ASSERT_TRUE(prova::attendi_che(
        [&] {
            scritto = util::leggi_file(uscita);
            return scritto && scritto->ends_with("\n") &&
                   scritto->find('\n') != scritto->size() - 1;
        },
        [] {}));
    EXPECT_EQ(*scritto, "1\n" + link + "\n");
}

/// Registers the scheme for a stand-in program at `eseguibile`, opens `link` with a
/// real launcher (`argv` followed by the link) and gives what the program received:
/// its argument count, then each argument, one a line; none when it did not run.
/// The launcher's own environment is the one of a session without a named desktop.
std::optional<std::string> apri_con(const std::filesystem::path& temp,
                                    const std::vector<std::string>& argv, const std::string& link,
                                    int* uscita_lanciatore) {
    const auto uscita = temp / "uscita.txt";
    std::filesystem::remove(uscita);
    lumora::test::Processo::Opzioni opzioni;
    opzioni.argv = argv;
    opzioni.argv.push_back(link);
    // The generic mode of xdg-open: no desktop named by any variable; a display
    // variable (it only checks that one is set) that names no server, so its probes
    // of the root window find no desktop either. A browser is never tried in its place.
    for (const char* nome :
         {"XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION", "KDE_SESSION_VERSION",
          "GNOME_DESKTOP_SESSION_ID", "MATE_DESKTOP_SESSION_ID", "LXQT_SESSION_CONFIG", "DESKTOP",
          "DBUS_SESSION_BUS_ADDRESS", "WAYLAND_DISPLAY"}) {
        opzioni.ambiente[nome] = std::nullopt;
    }
    opzioni.ambiente["DISPLAY"] = ":4242424";
    opzioni.ambiente["BROWSER"] = "false";
    opzioni.ambiente["LUMORA_PROVA_USCITA"] = uscita.string();
    opzioni.registro = temp / "lanciatore.log";
    auto processo = lumora::test::Processo::avvia(opzioni);
    if (!processo) return std::nullopt;
    const auto stato = processo->attendi(std::chrono::seconds(30));
    if (!stato) return std::nullopt;
    *uscita_lanciatore = WIFEXITED(*stato) ? WEXITSTATUS(*stato) : -1;
    std::optional<std::string> scritto;
    // The launcher may hand the start to a child and end first.
    lumora::test::attendi_che(
        [&] {
            scritto = util::leggi_file(uscita);
            return scritto && scritto->ends_with("\n") &&
                   scritto->find('\n') != scritto->size() - 1;
        },
        std::chrono::seconds(5));
    return scritto;
}

TEST_F(Collegamenti, XdgOpenEGioOpenAvvianoIlProgrammaRegistrato) {
    struct Caso {
        std::filesystem::path cartella;
        // The generic mode of xdg-open 1.1 takes the Exec line's first blank-separated
        // word as the program, with no quoting of its own: it can start a program only
        // from a path that needs no quotation marks.
        bool xdg_open_generico;
    };
    const std::vector<Caso> casi = {
        {temp_ / "programmi" / "lumora-2.0_x+y" / "m\xC3\xBCsica", true},
        {temp_ / "con spazio \"virgolette\" $HOME `id` \\ 'apice'", false},
    };
    const std::string link = "lumoraprova://quiz/?a=1&b=$(id);x y";
    for (const auto& c : casi) {
        SCOPED_TRACE(c.cartella.string());
        std::filesystem::create_directories(c.cartella);
        const auto eseguibile = c.cartella / "gestore";
        {
            std::ofstream script(eseguibile);
            script << "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > \"$LUMORA_PROVA_USCITA\"\n";
        }
        std::filesystem::permissions(eseguibile, std::filesystem::perms::owner_all);
        costruisci({"/percorso/client"}, eseguibile);
        const Esito esito = servizio_->registra("lumoraprova");
        ASSERT_TRUE(esito.ok()) << esito.testo();
        applicazione_.reset();

        int codice = -1;
        EXPECT_EQ(apri_con(temp_.percorso(), {"gio", "open"}, link, &codice), "1\n" + link + "\n");
        EXPECT_EQ(codice, 0);
        if (c.xdg_open_generico) {
            EXPECT_EQ(apri_con(temp_.percorso(), {"xdg-open"}, link, &codice), "1\n" + link + "\n")
                << util::leggi_file(temp_ / "lanciatore.log").value_or("");
            EXPECT_EQ(codice, 0);
        }
    }
}

TEST(ExecDesktop, QuotaturaDelleVociDesktop) {
    struct Caso {
        std::string percorso;
        std::string atteso;
    };
    const std::vector<Caso> casi = {
        {"/usr/bin/lumora", R"(/usr/bin/lumora %u)"},
        {"/opt/lumora-2.0_x/m\xC3\xBCsica/lumora", "/opt/lumora-2.0_x/m\xC3\xBCsica/lumora %u"},
        {"/opt/con spazio/lumora", R"("/opt/con spazio/lumora" %u)"},
        {"/a\"b", R"("/a\\"b" %u)"},
        {"/a$b`c", R"("/a\\$b\\`c" %u)"},
        {"/a\\b", R"("/a\\\\b" %u)"},
        {"/100%/x", R"(/100%%/x %u)"},
        {"/a'b", R"("/a'b" %u)"},
        {"/a\nb", R"("/a\nb" %u)"},
    };
    for (const auto& c : casi) EXPECT_EQ(gtk::exec_desktop(c.percorso), c.atteso) << c.percorso;
}

TEST_F(Collegamenti, SenzaXdgMimeUnErroreENessunCrash) {
    const auto vuota = temp_ / "percorso-vuoto";
    std::filesystem::create_directories(vuota);
    const std::string path = getenv("PATH") ? getenv("PATH") : "";
    setenv("PATH", vuota.c_str(), 1);
    costruisci();
    const Esito esito = servizio_->registra("lumoraprova");
    setenv("PATH", path.c_str(), 1);
    ASSERT_FALSE(esito.ok());
    EXPECT_NE(esito.testo().find("xdg-mime"), std::string::npos) << esito.testo();
    // The entry itself names the running executable.
    const auto testo = util::leggi_file(voce());
    ASSERT_TRUE(testo);
    const auto eseguibile = std::filesystem::read_symlink("/proc/self/exe").string();
    EXPECT_NE(testo->find("Exec=" + gtk::exec_desktop(eseguibile) + "\n"), std::string::npos)
        << *testo;
}

TEST_F(Collegamenti, UnaRegistrazioneGiaInPostoNonRiscriveNeRilanciaXdgMime) {
    costruisci();
    ASSERT_TRUE(servizio_->registra("lumoraprova").ok());
    const auto scritta = std::filesystem::last_write_time(voce());
    const auto associazioni = temp_ / "config" / "mimeapps.list";

    // With xdg-mime out of reach: an association already in place needs none, and
    // the unchanged entry is left as it is; one that another program took needs it.
    const std::string path = getenv("PATH") ? getenv("PATH") : "";
    const auto vuota = temp_ / "percorso-vuoto";
    std::filesystem::create_directories(vuota);
    setenv("PATH", vuota.c_str(), 1);
    const Esito di_nuovo = servizio_->registra("lumoraprova");
    const auto riscritta = std::filesystem::last_write_time(voce());
    const Esito sostituite = util::scrivi_file_atomico(
        associazioni, "[Default Applications]\nx-scheme-handler/lumoraprova=altro.desktop\n");
    const Esito dopo_altro = servizio_->registra("lumoraprova");
    setenv("PATH", path.c_str(), 1);

    EXPECT_TRUE(di_nuovo.ok()) << di_nuovo.testo();
    EXPECT_EQ(riscritta, scritta);
    ASSERT_TRUE(sostituite.ok()) << sostituite.testo();
    ASSERT_FALSE(dopo_altro.ok());
    EXPECT_NE(dopo_altro.testo().find("xdg-mime"), std::string::npos) << dopo_altro.testo();
}

TEST_F(Collegamenti, SchemiNonValidiRifiutatiSenzaScrivereNulla) {
    costruisci();
    for (const std::string schema :
         {"", "../../x", "1abc", "lumora prova", "a/b", "sch\xc3\xa9ma"}) {
        EXPECT_FALSE(servizio_->registra(schema).ok()) << schema;
    }
    EXPECT_FALSE(std::filesystem::exists(temp_ / "dati" / "applications") &&
                 !std::filesystem::is_empty(temp_ / "dati" / "applications"));
    EXPECT_FALSE(std::filesystem::exists(temp_ / "config" / "mimeapps.list"));
}

TEST_F(Collegamenti, AnnunciaSoloIlCollegamentoSoloDellaRigaDiComando) {
    struct Caso {
        std::vector<std::string> argomenti;
        std::vector<std::string> attesi;
    };
    const std::vector<Caso> casi = {
        {{"/p", "lumoraprova://quiz/"}, {R"(["lumoraprova://quiz/"])"}},
        {{"/p", "LUMORAPROVA://Quiz"}, {R"(["lumoraprova://Quiz"])"}},
        {{"/p", "--nascosta", "lumoraprova://quiz/"}, {}},
        {{"/p", "https://www.lumora.example/"}, {}},
        {{"/p", "lumoraprova"}, {}},
        {{"/p"}, {}},
    };
    for (const auto& c : casi) {
        SCOPED_TRACE(c.argomenti.back());
        annunciati_.clear();
        costruisci(c.argomenti);
        EXPECT_EQ(annunciati_, c.attesi);
        applicazione_.reset();
    }
}

}  // namespace
