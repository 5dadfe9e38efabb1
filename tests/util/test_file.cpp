#include "util/file.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

namespace {

using namespace lumora::util;
namespace fs = std::filesystem;

class FileTest : public testing::Test {
protected:
    void SetUp() override {
        std::string modello = (fs::temp_directory_path() / "lumora-file-XXXXXX").string();
        ASSERT_NE(::mkdtemp(modello.data()), nullptr);
        cartella_ = modello;
    }
    void TearDown() override {
        std::error_code ec;
        fs::permissions(cartella_, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(cartella_, ec);
    }

    static void scrivi_semplice(const fs::path& p, const std::string& dati) {
        std::ofstream f(p, std::ios::binary);
        f << dati;
    }

    // Names in the folder other than the given ones: leftovers of temporary files.
    std::vector<std::string> altri_nomi(const std::set<std::string>& attesi) const {
        std::vector<std::string> altri;
        for (const auto& voce : fs::directory_iterator(cartella_)) {
            const std::string nome = voce.path().filename().string();
            if (!attesi.count(nome)) altri.push_back(nome);
        }
        return altri;
    }

    fs::path cartella_;
};

TEST_F(FileTest, LeggiFile) {
    std::string binario("a\0b\r\n\xFF", 6);
    binario += std::string(200000, 'x');  // more than one read buffer
    scrivi_semplice(cartella_ / "dati.bin", binario);
    scrivi_semplice(cartella_ / "vuoto", "");

    EXPECT_EQ(leggi_file(cartella_ / "dati.bin"), binario);
    EXPECT_EQ(leggi_file(cartella_ / "vuoto"), std::string());
    EXPECT_EQ(leggi_file(cartella_ / "manca"), std::nullopt);
    EXPECT_EQ(leggi_file(cartella_), std::nullopt);  // a folder
    EXPECT_EQ(leggi_file(cartella_ / "dati.bin" / "sotto"), std::nullopt);
}

TEST_F(FileTest, ScritturaAtomicaCreaESostituisce) {
    const fs::path p = cartella_ / "preferenze.json";
    ASSERT_TRUE(scrivi_file_atomico(p, "primo contenuto, piuttosto lungo"));
    EXPECT_EQ(leggi_file(p), "primo contenuto, piuttosto lungo");
    // A shorter content leaves no tail of the old one.
    ASSERT_TRUE(scrivi_file_atomico(p, "corto"));
    EXPECT_EQ(leggi_file(p), "corto");
    ASSERT_TRUE(scrivi_file_atomico(p, std::string("\0bin\xFF", 5)));
    EXPECT_EQ(leggi_file(p), std::string("\0bin\xFF", 5));
    ASSERT_TRUE(scrivi_file_atomico(p, ""));
    EXPECT_EQ(leggi_file(p), std::string());
    EXPECT_TRUE(altri_nomi({"preferenze.json"}).empty());
}

TEST_F(FileTest, ScritturaFallitaLasciaIlVecchioContenuto) {
    const fs::path p = cartella_ / "attivita.json";
    ASSERT_TRUE(scrivi_file_atomico(p, "vecchio"));
    scrivi_semplice(cartella_ / "normale", "x");
    fs::create_directory(cartella_ / "una-cartella");

    const fs::path falliti[] = {
        cartella_ / "manca" / "attivita.json",     // missing folder
        cartella_ / "normale" / "attivita.json",   // parent is a regular file
        cartella_ / "una-cartella",                // target is a folder
        cartella_ / "una-cartella" / "",           // no file name
    };
    for (const auto& f : falliti) {
        EXPECT_FALSE(scrivi_file_atomico(f, "nuovo")) << f;
    }
    EXPECT_EQ(leggi_file(p), "vecchio");
    EXPECT_EQ(leggi_file(cartella_ / "normale"), "x");
    EXPECT_TRUE(fs::is_directory(cartella_ / "una-cartella"));
    EXPECT_TRUE(fs::is_empty(cartella_ / "una-cartella"));
    EXPECT_TRUE(altri_nomi({"attivita.json", "normale", "una-cartella"}).empty());
}

TEST_F(FileTest, ScritturaInterrottaAMetaLasciaIlVecchioContenuto) {
    // A file size limit makes write() fail half way, even for root: the temporary file
    // must go and the target must keep its content.
    const fs::path p = cartella_ / "ultima-pagina.txt";
    ASSERT_TRUE(scrivi_file_atomico(p, "vecchio"));

    rlimit prima{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &prima), 0);
    const auto gestore_prima = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limitato = prima;
    limitato.rlim_cur = 4096;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limitato), 0);

    const bool esito = scrivi_file_atomico(p, std::string(100000, 'n'));

    ::setrlimit(RLIMIT_FSIZE, &prima);
    std::signal(SIGXFSZ, gestore_prima);

    EXPECT_FALSE(esito);
    EXPECT_EQ(leggi_file(p), "vecchio");
    EXPECT_TRUE(altri_nomi({"ultima-pagina.txt"}).empty());
}

TEST_F(FileTest, CartellaDiSolaLetturaNonAccettaScritture) {
    if (::geteuid() == 0) GTEST_SKIP() << "permissions do not stop root";
    const fs::path sola = cartella_ / "sola-lettura";
    ASSERT_TRUE(crea_cartelle(sola));
    ASSERT_TRUE(scrivi_file_atomico(sola / "f", "vecchio"));
    fs::permissions(sola, fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_FALSE(scrivi_file_atomico(sola / "f", "nuovo"));
    fs::permissions(sola, fs::perms::owner_all);
    EXPECT_EQ(leggi_file(sola / "f"), "vecchio");
}

TEST_F(FileTest, ScrittoriConcorrentiNonLascianoMaiUnFileMisto) {
    const fs::path p = cartella_ / ".window-state.json";
    constexpr int kScrittori = 4;
    constexpr int kVolte = 150;

    // Whole contents of different lengths, so a mix or a torn file shows.
    std::set<std::string> contenuti;
    std::vector<std::string> per_scrittore;
    for (int s = 0; s < kScrittori; ++s) {
        per_scrittore.push_back(std::string(1000 + 7919 * s, static_cast<char>('A' + s)));
        contenuti.insert(per_scrittore.back());
    }
    ASSERT_TRUE(scrivi_file_atomico(p, per_scrittore[0]));

    std::atomic<bool> fine{false};
    std::atomic<int> fallimenti{0};
    std::atomic<int> letture_errate{0};
    std::thread lettore([&] {
        while (!fine.load()) {
            const auto letto = leggi_file(p);
            if (!letto || !contenuti.count(*letto)) ++letture_errate;
        }
    });
    std::vector<std::thread> scrittori;
    for (int s = 0; s < kScrittori; ++s) {
        scrittori.emplace_back([&, s] {
            for (int i = 0; i < kVolte; ++i) {
                if (!scrivi_file_atomico(p, per_scrittore[s])) ++fallimenti;
            }
        });
    }
    for (auto& t : scrittori) t.join();
    fine = true;
    lettore.join();

    EXPECT_EQ(fallimenti.load(), 0);
    EXPECT_EQ(letture_errate.load(), 0);
    const auto finale = leggi_file(p);
    ASSERT_TRUE(finale);
    EXPECT_TRUE(contenuti.count(*finale));
    EXPECT_TRUE(altri_nomi({".window-state.json"}).empty());
}

TEST_F(FileTest, CreaCartelle) {
    EXPECT_TRUE(crea_cartelle(cartella_ / "a" / "b" / "c"));
    EXPECT_TRUE(fs::is_directory(cartella_ / "a" / "b" / "c"));
    EXPECT_TRUE(crea_cartelle(cartella_ / "a" / "b"));  // already there
    scrivi_semplice(cartella_ / "file", "x");
    EXPECT_FALSE(crea_cartelle(cartella_ / "file"));
    EXPECT_FALSE(crea_cartelle(cartella_ / "file" / "sotto"));
    EXPECT_FALSE(crea_cartelle(fs::path()));
}

// Sets or clears environment variables for one test and puts them back afterwards.
class Ambiente {
public:
    void imposta(const char* nome, const char* valore) {
        if (!salvati_.count(nome)) {
            const char* v = std::getenv(nome);
            salvati_[nome] = v ? std::optional<std::string>(v) : std::nullopt;
        }
        if (valore) ::setenv(nome, valore, 1);
        else ::unsetenv(nome);
    }
    ~Ambiente() {
        for (const auto& [nome, valore] : salvati_) {
            if (valore) ::setenv(nome.c_str(), valore->c_str(), 1);
            else ::unsetenv(nome.c_str());
        }
    }

private:
    std::map<std::string, std::optional<std::string>> salvati_;
};

struct CasoDati {
    const char* xdg;
    const char* home;
    std::string identificatore;
    std::optional<fs::path> atteso;
};

TEST(CartellaDati, RisolveLaBaseEControllaLIdentificatore) {
    const CasoDati casi[] = {
        {"/x/dati", "/home/u", "app.lumora", fs::path("/x/dati/app.lumora")},
        {nullptr, "/home/u", "app.lumora", fs::path("/home/u/.local/share/app.lumora")},
        {"", "/home/u", "app", fs::path("/home/u/.local/share/app")},
        {"relativa/dati", "/home/u", "app", fs::path("/home/u/.local/share/app")},
        {"/x/dati", nullptr, "app", fs::path("/x/dati/app")},
        {nullptr, nullptr, "app", std::nullopt},
        {"relativa", "", "app", std::nullopt},
        {nullptr, "casa-relativa", "app", std::nullopt},
        {"/x/dati", "/home/u", "\xC3\xA8-app", fs::path("/x/dati/\xC3\xA8-app")},
        {"/x/dati", "/home/u", "", std::nullopt},
        {"/x/dati", "/home/u", ".", std::nullopt},
        {"/x/dati", "/home/u", "..", std::nullopt},
        {"/x/dati", "/home/u", "a/b", std::nullopt},
        {"/x/dati", "/home/u", "/etc", std::nullopt},
        {"/x/dati", "/home/u", "..\\up", std::nullopt},
        {"/x/dati", "/home/u", std::string("a\0b", 3), std::nullopt},
    };
    for (const auto& c : casi) {
        Ambiente ambiente;
        ambiente.imposta("XDG_DATA_HOME", c.xdg);
        ambiente.imposta("HOME", c.home);
        EXPECT_EQ(cartella_dati(c.identificatore), c.atteso)
            << (c.xdg ? c.xdg : "(unset)") << " " << (c.home ? c.home : "(unset)") << " "
            << testing::PrintToString(c.identificatore);
    }
}

TEST(CartellaTemporanea, TmpdirAltrimentiTmp) {
    Ambiente ambiente;
    ambiente.imposta("TMPDIR", "/var/tmp/mia");
    EXPECT_EQ(cartella_temporanea(), fs::path("/var/tmp/mia"));
    ambiente.imposta("TMPDIR", nullptr);
    EXPECT_EQ(cartella_temporanea(), fs::path("/tmp"));
    ambiente.imposta("TMPDIR", "");
    EXPECT_EQ(cartella_temporanea(), fs::path("/tmp"));
}

}  // namespace
