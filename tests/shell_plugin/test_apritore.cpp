// The opener through GIO, with stand-in handlers: a desktop entry in a temporary
// XDG_DATA_HOME, made the default for a test scheme and for folders, that writes
// its argument to a file.
#include "shell/gtk/plugin/apritore.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "shell/contesto.hpp"
#include "shell/memoria/backend_memoria.hpp"
#include "supporto.hpp"
#include "supporto/app_plugin.hpp"
#include "util/file.hpp"

using namespace lumora;
using namespace lumora::shell;

namespace {

class ApritoreTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // GIO reads the handlers once per process: the folders are set before it starts.
        temp_ = new prova::CartellaTemporanea();
        const auto& t = *temp_;
        for (const auto* nome : {"dati/applications", "config", "sistema", "casa", "runtime"}) {
            std::filesystem::create_directories(t / nome);
        }
        setenv("XDG_DATA_HOME", (t / "dati").c_str(), 1);
        setenv("XDG_DATA_DIRS", (t / "sistema").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (t / "config").c_str(), 1);
        setenv("XDG_CONFIG_DIRS", (t / "sistema").c_str(), 1);
        setenv("HOME", (t / "casa").c_str(), 1);
        setenv("XDG_RUNTIME_DIR", (t / "runtime").c_str(), 1);
        unsetenv("DISPLAY");
        unsetenv("DBUS_SESSION_BUS_ADDRESS");
        unsetenv("XDG_CURRENT_DESKTOP");

        const auto script = t / "gestore.sh";
        {
            std::ofstream s(script);
            s << "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" << (t / "aperti.txt").string() << "'\n";
        }
        std::filesystem::permissions(script, std::filesystem::perms::owner_all);
        {
            std::ofstream d(t / "dati/applications/lumora-prova-gestore.desktop");
            d << "[Desktop Entry]\nType=Application\nName=Gestore\nExec=" << script.string()
              << " %u\nMimeType=x-scheme-handler/lumoraprova;inode/directory;\n";
        }
        {
            std::ofstream m(t / "config/mimeapps.list");
            m << "[Default "
                 "Applications]\nx-scheme-handler/lumoraprova=lumora-prova-gestore.desktop\n"
                 "inode/directory=lumora-prova-gestore.desktop\n";
        }
    }

    static void TearDownTestSuite() {
        delete temp_;
        temp_ = nullptr;
    }

    void SetUp() override {
        std::filesystem::remove(*temp_ / "aperti.txt");
        auto fatta = test::app_con_plugin(gtk::plugin_apritore(), test::contesto_prova());
        ASSERT_TRUE(fatta.ok()) << fatta.testo_errore();
        applicazione_.emplace(std::move(fatta.valore()));
        apritore_ = applicazione_->handle().stato<Apritore>();
        ASSERT_NE(apritore_, nullptr);
    }

    /// What the handler received, once it has written a line.
    static std::optional<std::string> aperto() {
        std::optional<std::string> testo;
        prova::attendi_che(
            [&] {
                testo = util::leggi_file(*temp_ / "aperti.txt");
                return testo && testo->ends_with("\n");
            },
            [] {});
        return testo;
    }

    static prova::CartellaTemporanea* temp_;
    std::optional<Applicazione> applicazione_;
    Apritore* apritore_ = nullptr;
};

prova::CartellaTemporanea* ApritoreTest::temp_ = nullptr;

TEST_F(ApritoreTest, ApreUnUrlColGestoreDelSuoSchema) {
    const Esito esito = apritore_->apri_url("lumoraprova://percorso/a b?x=1&y=$(id)");
    ASSERT_TRUE(esito.ok()) << esito.testo();
    // The URL's serialised form, as one argument.
    EXPECT_EQ(aperto(), "lumoraprova://percorso/a%20b?x=1&y=$(id)\n");
}

TEST_F(ApritoreTest, ApreUnaCartellaComeUriFile) {
    const auto cartella = *temp_ / "con spazio";
    std::filesystem::create_directories(cartella);
    const Esito esito = apritore_->apri_percorso(cartella);
    ASSERT_TRUE(esito.ok()) << esito.testo();
    // Opened as a file:// URI; GIO hands a local file to the handler as its path.
    EXPECT_EQ(aperto(), cartella.string() + "\n");
}

TEST_F(ApritoreTest, RifiutaCioCheNonEAssoluto) {
    for (const std::string url :
         {"", "relativo/x", "/assoluto/senza/schema", "//host/percorso", "?q=1", "#a"}) {
        EXPECT_FALSE(apritore_->apri_url(url).ok()) << url;
    }
    EXPECT_FALSE(apritore_->apri_percorso("relativa/cartella").ok());
    EXPECT_FALSE(apritore_->apri_percorso("").ok());
    // Nothing was handed to any handler.
    EXPECT_FALSE(std::filesystem::exists(*temp_ / "aperti.txt"));
}

TEST_F(ApritoreTest, SchemaSenzaGestoreDaErrore) {
    const Esito esito = apritore_->apri_url("lumoranessuno://x");
    EXPECT_FALSE(esito.ok());
    EXPECT_NE(esito.testo().find("lumoranessuno://x"), std::string::npos) << esito.testo();
}

}  // namespace
