// The manifest, the package step over loopback HTTPS with minisign signatures, and
// the private saving of the package.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "aggiornamenti/aggiornamenti.hpp"
#include "minisign.hpp"
#include "sistema/http.hpp"
#include "sistema/installatore.hpp"
#include "supporto/server_https.hpp"

namespace lumora {
namespace {

/// The four outcomes of a manifest, a failure among them.
enum class Tipo { Fallito, Nessuno, SenzaPacchetto, Trovato };

// Folds the result and its announcement kind into one value that a table can list. The failure
// test has to come first, because the announcement behind e-> exists only on success. Trovato
// leaves the switch by break, so the function ends in a return on every path.
Tipo tipo(const EsitoManifesto& e) {
    if (!e) return Tipo::Fallito;
    switch (e->tipo) {
        case Annuncio::Tipo::Nessuno:
            return Tipo::Nessuno;
        case Annuncio::Tipo::SenzaPacchetto:
            return Tipo::SenzaPacchetto;
        case Annuncio::Tipo::Trovato:
            break;
    }
    return Tipo::Trovato;
}

// Runs each row through interpreta_manifesto as if version 0.6.5 were installed, so no server is
// needed. The expected values are worked out from the platform the test runs on, which keeps the
// one table valid on Windows and elsewhere.
TEST(Manifesto, OutcomesOfStatusBodyAndPlatforms) {
    const std::string piattaforma(sistema::chiave_piattaforma_aggiornamenti());
    // The top-level "url" and "signature" are the Windows x86-64 package.
    const bool radice = piattaforma == "windows-x86_64";
    // A platform key that is sure to differ from the running one: on windows-x86_64 it is
    // linux-x86_64, and on any other platform it is windows-x86_64. An entry under it must
    // therefore never be chosen.
    const std::string altra = radice ? "linux-x86_64" : "windows-x86_64";
    // What a newer manifest without "platforms" gives here: the package with its address on
    // Windows x86-64, and an announcement without a package, hence an empty address, elsewhere.
    const Tipo in_radice = radice ? Tipo::Trovato : Tipo::SenzaPacchetto;
    const std::string url_radice = radice ? "https://a/p" : "";
    const auto con_piattaforme = [](const std::string& versione, const std::string& voci) {
        return R"({"version":")" + versione +
               R"(","url":"https://top","signature":"s","platforms":{)" + voci + "}}";
    };
    const std::string voce_propria =
        "\"" + piattaforma + R"(":{"url":"https://plat","signature":"t"})";
    const std::string voce_altra = "\"" + altra + R"(":{"url":"https://x","signature":"t"})";
    struct Caso {
        long stato;
        std::string corpo;
        Tipo tipo;
        std::string url;
    };
    // The versions are picked around 0.6.5. 0.6.10 counts as newer because 10 is greater than 5,
    // although it sorts before 0.6.5 as text. 0.6.5-rc.1 is a pre-release of the installed version
    // and so counts as older.
    const std::vector<Caso> casi = {
        {204, "", Tipo::Nessuno, ""},
        {500, R"({"version":"9.0.0","url":"https://a/p","signature":"s"})", Tipo::Fallito, ""},
        {304, "", Tipo::Fallito, ""},
        {200, "", Tipo::Fallito, ""},
        {200, "{non json", Tipo::Fallito, ""},
        // Read as any outside JSON: nothing after the value, a NUL byte included, and no
        // nesting past the bound.
        {200,
         std::string(R"({"version":"9.0.0","url":"https://a/p","signature":"s"})") + '\0' + "x",
         Tipo::Fallito, ""},
        {200,
         R"({"version":"9.0.0","url":"https://a/p","signature":"s","x":)" +
             std::string(20000, '[') + std::string(20000, ']') + "}",
         Tipo::Fallito, ""},
        {200, "[]", Tipo::Fallito, ""},
        {200, R"({"url":"https://a/p","signature":"s"})", Tipo::Fallito, ""},
        {200, R"({"version":"sette","url":"https://a/p","signature":"s"})", Tipo::Fallito, ""},
        // Without "platforms": the top level, for the Windows package only.
        {200, R"({"version":"0.7.0","url":"https://a/p","signature":"s"})", in_radice, url_radice},
        {200, R"({"version":"0.6.10","url":"https://a/p","signature":"s"})", in_radice, url_radice},
        {200, R"({"version":"0.7.0","url":"https://a/p"})",
         radice ? Tipo::Fallito : Tipo::SenzaPacchetto, ""},
        {200, R"({"version":"0.7.0"})", radice ? Tipo::Fallito : Tipo::SenzaPacchetto, ""},
        // Not newer: no update, whatever else the manifest holds or lacks.
        {200, R"({"version":"0.6.5","url":"https://a/p","signature":"s"})", Tipo::Nessuno, ""},
        {200, R"({"version":"0.6.4","url":"https://a/p","signature":"s"})", Tipo::Nessuno, ""},
        {200, R"({"version":"0.6.5-rc.1","url":"https://a/p","signature":"s"})", Tipo::Nessuno, ""},
        {200, R"({"version":"0.6.5"})", Tipo::Nessuno, ""},
        {200, con_piattaforme("0.6.5", voce_altra), Tipo::Nessuno, ""},
        {200, con_piattaforme("0.6.5", R"("altro-x86":1)"), Tipo::Nessuno, ""},
        // With "platforms": this platform's entry, never the top level.
        {200, con_piattaforme("0.7.0", voce_propria), Tipo::Trovato, "https://plat"},
        {200, con_piattaforme("0.7.0", voce_altra + "," + voce_propria), Tipo::Trovato,
         "https://plat"},
        {200, con_piattaforme("0.7.0", voce_altra), Tipo::SenzaPacchetto, ""},
        {200, con_piattaforme("0.7.0", R"("altro-x86":{"url":"https://x","signature":"t"})"),
         Tipo::SenzaPacchetto, ""},
        {200, con_piattaforme("0.7.0", ""), Tipo::SenzaPacchetto, ""},
        {200, con_piattaforme("0.7.0", "\"" + piattaforma + R"(":{"url":"https://plat"})"),
         Tipo::Fallito, ""},
        {200, con_piattaforme("0.7.0", "\"" + piattaforma + R"(":"https://plat")"), Tipo::Fallito,
         ""},
        {200, R"({"version":"0.7.0","platforms":[]})", Tipo::Fallito, ""},
    };
    for (const auto& c : casi) {
        const auto e = interpreta_manifesto(c.stato, c.corpo, "0.6.5");
        EXPECT_EQ(tipo(e), c.tipo) << c.stato << " " << c.corpo;
        // The address can be read only from a successful result, so a failed one is compared as
        // the empty text that its row holds.
        EXPECT_EQ(e ? e->url : "", c.url) << c.corpo;
        // Ties the error text to the outcome in both directions: a success carries none, and a
        // failure must say something.
        EXPECT_EQ(e.testo_errore().empty(), e.ok()) << c.stato << " " << c.corpo;
    }
    EXPECT_EQ(interpreta_manifesto(200, con_piattaforme("1.0.0", voce_propria), "0.6.5")->versione,
              "1.0.0");
}

// Joins a key pair, a loopback HTTPS server and an installer that only records what it is given.
// The ASSERT checks in SetUp stop a test at the first piece that cannot be made, before later
// lines dereference it.
class Pacchetto : public ::testing::Test {
protected:
    void SetUp() override {
        m = test::Minisign::crea();
        ASSERT_NE(m, nullptr);
        certificato = test::Certificato::crea("127.0.0.1");
        ASSERT_NE(certificato, nullptr);
        std::string errore;
        server = test::ServerHttps::avvia(*certificato, &errore);
        ASSERT_NE(server, nullptr) << errore;
        // The address depends on the origin of the running server, so it can be set only after the
        // server has started.
        aggiornatore.endpoint = server->origine() + "/download/latest.json";
        // The server uses a certificate made for this test, so the client is given that
        // certificate as an authority. Without it the HTTPS connection would not be accepted.
        aggiornatore.rete.certificati_ca = certificato->pem();
        aggiornatore.chiave = leggi_chiave_pubblica(m->chiave_base64()).valore();
        // Copies the bytes, because the view need not outlive the call. It returns
        // esito_installatore, which is a success unless a test changes it.
        aggiornatore.installa = [this](std::string_view p) {
            installati.emplace_back(p);
            return esito_installatore;
        };
    }

    // Publishes the package first and then a manifest that points to it, and returns the manifest
    // as downloaded. The signature goes into the JSON unescaped, which works because base64 has no
    // quotation mark or backslash. Version 0.7.0 is newer than the 0.6.5 passed in, so the version
    // never hides the package.
    EsitoManifesto pubblica(const std::string& dati, const std::string& firma) {
        server->pubblica("/p.bin", dati);
        server->pubblica("/download/latest.json",
                         R"({"version":"0.7.0","platforms":{")" +
                             std::string(sistema::chiave_piattaforma_aggiornamenti()) +
                             R"(":{"url":")" + server->origine() + R"(/p.bin","signature":")" +
                             firma + "\"}}}");
        return scarica_manifesto(aggiornatore.endpoint, "0.6.5", aggiornatore.rete);
    }

    std::unique_ptr<test::Minisign> m;
    std::unique_ptr<test::Certificato> certificato;
    std::unique_ptr<test::ServerHttps> server;
    Aggiornatore aggiornatore;
    std::vector<std::string> installati;
    util::Esito esito_installatore;
};

TEST_F(Pacchetto, VerifiedBytesReachTheInstaller) {
    const std::string dati(200000, '\x42');
    const auto e = pubblica(dati, m->firma_base64(dati));
    ASSERT_EQ(tipo(e), Tipo::Trovato) << e.testo_errore();
    EXPECT_EQ(e->versione, "0.7.0");
    EXPECT_TRUE(scarica_e_installa(*e, aggiornatore).ok());
    ASSERT_EQ(installati.size(), 1u);
    EXPECT_EQ(installati[0], dati);
}

// The refusals share one recorder, so the single check at the end covers them all.
TEST_F(Pacchetto, BadSignatureOrHttpNeverReachTheInstaller) {
    const std::string dati(5000, 'a');
    // The signature covers 5000 bytes while 5001 are served. The manifest itself is in order, so
    // the download of it succeeds and the refusal has to come from the package step.
    auto e = pubblica(dati + "b", m->firma_base64(dati));
    ASSERT_TRUE(e.ok()) << e.testo_errore();
    EXPECT_FALSE(scarica_e_installa(*e, aggiornatore).ok());
    // Signed by another key.
    auto altra = test::Minisign::crea();
    e = pubblica(dati, altra->firma_base64(dati));
    ASSERT_TRUE(e.ok()) << e.testo_errore();
    EXPECT_FALSE(scarica_e_installa(*e, aggiornatore).ok());
    // Plain http is refused for the package.
    e->url = "http://127.0.0.1:1/p.bin";
    // Puts the valid signature back, so the address is the one thing left to object to. Comparing
    // the exact text then shows that the address was the reason.
    e->firma = m->firma_base64(dati);
    EXPECT_EQ(scarica_e_installa(*e, aggiornatore).testo(), "indirizzo del pacchetto non ammesso");
    EXPECT_TRUE(installati.empty());
}

// Of the answers tried here, 204 alone means that there is no update. A 200 or 202 without a
// manifest, a missing path and an oversized body are failures.
TEST_F(Pacchetto, NoContentMeansNoUpdateAndMissingManifestFails) {
    const auto& rete = aggiornatore.rete;
    EXPECT_EQ(tipo(scarica_manifesto(server->origine() + "/__stato/204", "0.6.5", rete)),
              Tipo::Nessuno);
    // A success without a body is not a manifest.
    server->pubblica("/download/latest.json", "");
    EXPECT_EQ(tipo(scarica_manifesto(aggiornatore.endpoint, "0.6.5", rete)), Tipo::Fallito);
    EXPECT_EQ(tipo(scarica_manifesto(server->origine() + "/__stato/202", "0.6.5", rete)),
              Tipo::Fallito);
    EXPECT_EQ(tipo(scarica_manifesto(server->origine() + "/manca.json", "0.6.5", rete)),
              Tipo::Fallito);
    server->pubblica("/grande.json", std::string(MASSIMO_MANIFESTO + 1, ' '));
    EXPECT_EQ(tipo(scarica_manifesto(server->origine() + "/grande.json", "0.6.5", rete)),
              Tipo::Fallito);
}

TEST_F(Pacchetto, AnInstallInProgressBlocksASecondOne) {
    const std::string dati(1000, 'z');
    const auto e = pubblica(dati, m->firma_base64(dati));
    ASSERT_TRUE(e.ok()) << e.testo_errore();
    std::string seconda;
    // Replaces the recorder with an installer that starts a second installation while the first is
    // still on the call stack. The second call has to return at once: if it waited, it would wait
    // for its own caller, and if it went ahead, it would enter this function again without end.
    aggiornatore.installa = [&](std::string_view) {
        seconda = scarica_e_installa(*e, aggiornatore).testo();  // overlapping check
        return util::Esito();
    };
    // The refused inner call must not disturb the outer one, which still succeeds.
    EXPECT_TRUE(scarica_e_installa(*e, aggiornatore).ok());
    EXPECT_EQ(seconda, "un'altra installazione è in corso");
}

TEST(Installatore, PackageIsSavedPrivatelyAndLinuxCannotInstall) {
    // The length is given because the data begin with a NUL byte, at which a plain C string would
    // end. Two escaped bytes and the nine letters make 11.
    const std::string dati("\x00\x01pacchetto", 11);
    const auto file =
        sistema::salva_pacchetto_privato(dati, sistema::nome_pacchetto_aggiornamento());
    ASSERT_TRUE(file);
    EXPECT_EQ(util::leggi_file(*file), dati);
    struct stat s {};
    ASSERT_EQ(::stat(file->parent_path().c_str(), &s), 0);
    // The mask drops the file-type bits of st_mode and leaves the permissions: the folder is open
    // to its owner alone, and the file below can be read and written by its owner alone.
    EXPECT_EQ(s.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat(file->c_str(), &s), 0);
    EXPECT_EQ(s.st_mode & 0777, 0600u);
    std::filesystem::remove_all(file->parent_path());
    // A name that climbs out of the folder is refused, so no package can be written outside it.
    EXPECT_FALSE(sistema::salva_pacchetto_privato(dati, "../fuga"));
    EXPECT_FALSE(installa_con_piattaforma(dati).ok());
}

}  // namespace
}  // namespace lumora
