/*
 * Tests the file helpers against a real file system: bounded reads that refuse special files,
 * writes that replace a file in one step, an emergency variant, the removal of abandoned temporary
 * files, and the choice of data and temporary folders. The fixture gives its tests a fresh folder,
 * which they fill partly with plain writes that bypass the tested code and then search for
 * leftovers. Reads that could hang and writers that must be killed run in forked children, so the
 * parent can judge the outcome. The last tests use no folder and change environment variables
 * instead, which a small guard puts back.
 */
#include "util/file.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "util/json.hpp"

namespace {

using namespace lumora::util;
namespace fs = std::filesystem;

// Gives each test its own empty folder and removes it afterwards. Tests that take rights away from
// a subfolder must give them back themselves, as only the top folder is repaired here.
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
    // An empty file is a present value, not nullopt, so callers can tell it from a missing one.
    EXPECT_EQ(leggi_file(cartella_ / "vuoto"), std::string());
    EXPECT_EQ(leggi_file(cartella_ / "manca"), std::nullopt);
    EXPECT_EQ(leggi_file(cartella_), std::nullopt);  // a folder
    EXPECT_EQ(leggi_file(cartella_ / "dati.bin" / "sotto"), std::nullopt);
}

// What leggi_file answered in a child process: "<nessuno>", the content, or "<bloccato>"
// when it hung or died. The child has a few seconds and, outside the sanitizer build, a
// bounded address space, so a read that waits for ever or takes memory without end
// fails the test instead of the machine.
std::string leggi_in_figlio(const fs::path& p, std::size_t limite, Collegamenti collegamenti) {
    int canale[2];
    if (::pipe(canale) != 0) return "<pipe>";
    const pid_t figlio = ::fork();
    if (figlio == 0) {
        ::close(canale[0]);
        ::alarm(5);
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
        // 1 GiB for the whole address space. Sanitizers reserve far more than that for their own
        // maps, so the limit is left out there.
        const rlimit memoria{1ull << 30, 1ull << 30};
        ::setrlimit(RLIMIT_AS, &memoria);
#endif
        const auto letto = leggi_file(p, limite, collegamenti);
        // The = marks a read that succeeded; the parent strips it, so an empty file travels as "="
        // and returns as an empty string.
        const std::string risposta = letto ? "=" + *letto : "<nessuno>";
        std::string_view resto = risposta;
        // A pipe may take only part of the data at a time, so the rest is sent again until nothing
        // is left; a failed write ends with status 2, which the parent reports as blocked.
        while (!resto.empty()) {
            const ssize_t scritti = ::write(canale[1], resto.data(), resto.size());
            if (scritti <= 0) ::_exit(2);
            resto.remove_prefix(static_cast<std::size_t>(scritti));
        }
        ::_exit(0);
    }
    ::close(canale[1]);
    std::string risposta;
    char buffer[65536];
    // Reads to the end before waiting for the child: with more to send than the pipe holds, the
    // child would otherwise block in write until its alarm. The end of the data is seen only
    // because the parent has closed its own writing end above.
    for (;;) {
        const ssize_t letti = ::read(canale[0], buffer, sizeof buffer);
        if (letti <= 0) break;
        risposta.append(buffer, static_cast<std::size_t>(letti));
    }
    ::close(canale[0]);
    int stato = 0;
    ::waitpid(figlio, &stato, 0);
    // The alarm kills by signal, so a hung read does not count as a normal exit; output already
    // received is dropped then.
    if (!WIFEXITED(stato) || WEXITSTATUS(stato) != 0) return "<bloccato>";
    return risposta.starts_with("=") ? risposta.substr(1) : risposta;
}

TEST_F(FileTest, FileSpecialiLettiComeMancanti) {
    const fs::path fuori = cartella_ / "fuori.txt";
    scrivi_semplice(fuori, "segreto");
    const fs::path dati = cartella_ / "dati";
    ASSERT_TRUE(crea_cartelle(dati));

    struct Caso {
        const char* nome;
        std::function<void(const fs::path&)> prepara;
        std::size_t limite;
        Collegamenti collegamenti;
        std::string atteso;
    };
    const auto fifo = [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); };
    const auto collegamento_a = [](const fs::path& bersaglio) {
        return [bersaglio](const fs::path& p) { fs::create_symlink(bersaglio, p); };
    };
    const auto di_byte = [](std::size_t n) {
        return [n](const fs::path& p) { scrivi_semplice(p, std::string(n, 'k')); };
    };
    // The limit is inclusive, and a longer file is refused whole rather than cut: with limit 4096,
    // 4096 bytes are read and 4097 give nothing. Following links changes only which file is looked
    // at, so /dev/zero and a FIFO are refused in both modes.
    const Caso casi[] = {
        {"una FIFO", fifo, LIMITE_LETTURA, Collegamenti::rifiuta, "<nessuno>"},
        {"un collegamento a /dev/zero", collegamento_a("/dev/zero"), LIMITE_LETTURA,
         Collegamenti::rifiuta, "<nessuno>"},
        {"un collegamento a un file fuori", collegamento_a(fuori), LIMITE_LETTURA,
         Collegamenti::rifiuta, "<nessuno>"},
        {"un collegamento rotto", collegamento_a(cartella_ / "manca"), LIMITE_LETTURA,
         Collegamenti::rifiuta, "<nessuno>"},
        {"una cartella", [](const fs::path& p) { fs::create_directory(p); }, LIMITE_LETTURA,
         Collegamenti::rifiuta, "<nessuno>"},
        {"un file oltre il limite", di_byte(4097), 4096, Collegamenti::rifiuta, "<nessuno>"},
        {"un file giusto al limite", di_byte(4096), 4096, Collegamenti::rifiuta,
         std::string(4096, 'k')},
        {"un file vuoto con limite zero", di_byte(0), 0, Collegamenti::rifiuta, ""},
        {"un byte con limite zero", di_byte(1), 0, Collegamenti::rifiuta, "<nessuno>"},
        {"oltre il limite predefinito", di_byte(LIMITE_LETTURA + 1), LIMITE_LETTURA,
         Collegamenti::rifiuta, "<nessuno>"},
        {"giusto al limite predefinito", di_byte(LIMITE_LETTURA), LIMITE_LETTURA,
         Collegamenti::rifiuta, std::string(LIMITE_LETTURA, 'k')},
        // A caller that follows links still reads regular files only.
        {"seguendo, un file fuori", collegamento_a(fuori), LIMITE_LETTURA, Collegamenti::segui,
         "segreto"},
        {"seguendo, /dev/zero", collegamento_a("/dev/zero"), LIMITE_LETTURA, Collegamenti::segui,
         "<nessuno>"},
        {"seguendo, una FIFO", fifo, LIMITE_LETTURA, Collegamenti::segui, "<nessuno>"},
    };
    int n = 0;
    for (const Caso& c : casi) {
        // The number is the row in the table, from 0; the checks after the loop rely on rows 9 and
        // 10, so a row added before them shifts those names.
        const fs::path p = dati / ("preferenze-" + std::to_string(n++) + ".json");
        c.prepara(p);
        const auto inizio = std::chrono::steady_clock::now();
        const std::string letto = leggi_in_figlio(p, c.limite, c.collegamenti);
        // Compares at most the first 40 characters, so a mismatch does not print the whole
        // content; the full size is compared below.
        EXPECT_EQ(letto.size() > 40 ? letto.substr(0, 40) + "..." : letto,
                  c.atteso.size() > 40 ? c.atteso.substr(0, 40) + "..." : c.atteso)
            << c.nome;
        EXPECT_EQ(letto.size(), c.atteso.size()) << c.nome;
        // Three seconds is below the child's alarm of five, so a read that only the alarm ended
        // fails here as well.
        EXPECT_LT(std::chrono::steady_clock::now() - inizio, std::chrono::seconds(3)) << c.nome;
    }
    // The default bound is the one the data files are read with.
    EXPECT_EQ(leggi_file(dati / "preferenze-9.json"), std::nullopt);
    EXPECT_EQ(leggi_file(dati / "preferenze-10.json")->size(), LIMITE_LETTURA);
    EXPECT_EQ(leggi_file(fuori), "segreto");
}

TEST_F(FileTest, FifoConUnoScrittoreNonSiLegge) {
    // A writer on the other end: still not a regular file, and nothing waits on it.
    const fs::path p = cartella_ / "attivita.json";
    ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0);
    // Opening a FIFO for writing waits for a reader, so the reading end is opened first, without
    // blocking; the other order would hang the test itself.
    const int lettore = ::open(p.c_str(), O_RDONLY | O_NONBLOCK);
    const int scrittore = ::open(p.c_str(), O_WRONLY);
    ASSERT_GE(scrittore, 0);
    // The two bytes stay in the pipe, so a reader that did open it would get valid-looking content
    // instead of nothing.
    ASSERT_EQ(::write(scrittore, "[]", 2), 2);
    EXPECT_EQ(leggi_in_figlio(p, LIMITE_LETTURA, Collegamenti::rifiuta), "<nessuno>");
    ::close(scrittore);
    ::close(lettore);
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
        cartella_ / "manca" / "attivita.json",    // missing folder
        cartella_ / "normale" / "attivita.json",  // parent is a regular file
        cartella_ / "una-cartella",               // target is a folder
        cartella_ / "una-cartella" / "",          // no file name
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
    // must go, the target must keep its content, and the error says what failed where.
    const fs::path p = cartella_ / "ultima-pagina.txt";
    ASSERT_TRUE(scrivi_file_atomico(p, "vecchio"));

    rlimit prima{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &prima), 0);
    // SIGXFSZ ends the process by default; ignored, it lets write fail with EFBIG, whose text is
    // the "File too large" expected below.
    const auto gestore_prima = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limitato = prima;
    // Only the soft limit drops. The hard one stays, so the process may raise it back without
    // privileges.
    limitato.rlim_cur = 4096;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limitato), 0);

    // 100000 bytes against a limit of 4096, so the write starts and then fails. Nothing is
    // asserted until limit and handler are restored, as an early return would leave them in force
    // for later tests.
    const Esito esito = scrivi_file_atomico(p, std::string(100000, 'n'));

    ::setrlimit(RLIMIT_FSIZE, &prima);
    std::signal(SIGXFSZ, gestore_prima);

    EXPECT_FALSE(esito.ok());
    EXPECT_NE(esito.testo().find(p.string()), std::string::npos) << esito.testo();
    EXPECT_NE(esito.testo().find("write failed: File too large"), std::string::npos)
        << esito.testo();
    EXPECT_EQ(leggi_file(p), "vecchio");
    EXPECT_TRUE(altri_nomi({"ultima-pagina.txt"}).empty());
}

TEST_F(FileTest, CartellaDiSolaLetturaNonAccettaScritture) {
    if (::geteuid() == 0) GTEST_SKIP() << "permissions do not stop root";
    const fs::path sola = cartella_ / "sola-lettura";
    ASSERT_TRUE(crea_cartelle(sola));
    ASSERT_TRUE(scrivi_file_atomico(sola / "f", "vecchio"));
    // Read and search rights allow lookups but no new or replaced names. The file's own rights are
    // left alone, so it is the folder that has to stop the write.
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
        // Writer s uses only its own letter and length: 1000, 8919, 16838 and 24757 bytes for A to
        // D. A truncated or spliced file equals none of these.
        per_scrittore.push_back(std::string(1000 + 7919 * s, static_cast<char>('A' + s)));
        contenuti.insert(per_scrittore.back());
    }
    // Written before the reader starts, since the reader counts a missing file as an error.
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
    // Set only after the writers have joined, so the reader keeps going until the last of the 600
    // writes is done.
    fine = true;
    lettore.join();

    EXPECT_EQ(fallimenti.load(), 0);
    EXPECT_EQ(letture_errate.load(), 0);
    const auto finale = leggi_file(p);
    ASSERT_TRUE(finale);
    // Any of the four may be last; the order is not fixed, only that the winner is whole.
    EXPECT_TRUE(contenuti.count(*finale));
    EXPECT_TRUE(altri_nomi({".window-state.json"}).empty());
}

// ---------------------------------------------------------------------------------------
// Writing from a crash hook

TEST_F(FileTest, ScritturaDiEmergenzaSostituisceSenzaScrivereAttraverso) {
    // Whatever stands at the name is replaced by a new regular file; the file another
    // name leads to keeps its content.
    const fs::path fuori = cartella_ / "fuori.txt";
    struct Caso {
        const char* nome;
        std::function<void(const fs::path&)> prepara;
    };
    const Caso casi[] = {
        {"nessun file", [](const fs::path&) {}},
        {"un file", [](const fs::path& p) { scrivi_semplice(p, std::string(5000, 'v')); }},
        {"un collegamento a un file fuori",
         [&](const fs::path& p) { fs::create_symlink(fuori, p); }},
        {"un collegamento rotto",
         [&](const fs::path& p) { fs::create_symlink(cartella_ / "manca", p); }},
        {"un secondo nome di un file fuori",
         [&](const fs::path& p) { fs::create_hard_link(fuori, p); }},
        {"una FIFO", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
    };
    for (const Caso& c : casi) {
        const fs::path dati = cartella_ / "dati";
        // A new folder for each row, so that nothing from the previous row is counted below;
        // fuori.txt lies outside it and gets its content again.
        fs::remove_all(dati);
        ASSERT_TRUE(crea_cartelle(dati));
        scrivi_semplice(fuori, "da non toccare");
        const fs::path record = dati / "ultimo-errore.txt";
        c.prepara(record);

        EXPECT_TRUE(scrivi_file_atomico_in_emergenza(record, "versione 1 \xC2\xB7 record"))
            << c.nome;
        // symlink_status does not follow links, so a link left in place would fail here even if
        // its target is a regular file.
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(record))) << c.nome;
        EXPECT_EQ(leggi_file(record), "versione 1 \xC2\xB7 record") << c.nome;
        EXPECT_EQ(leggi_file(fuori), "da non toccare") << c.nome;
        // A write through the second name would leave the count at 2; 1 shows that the record is a
        // new file of its own.
        EXPECT_EQ(fs::hard_link_count(record), 1u) << c.nome;
        EXPECT_EQ(std::distance(fs::directory_iterator(dati), fs::directory_iterator()), 1)
            << c.nome;
    }
}

TEST_F(FileTest, ScritturaDiEmergenzaCreaLeCartelleOFallisce) {
    const fs::path profondo = cartella_ / "a" / "b" / "c" / "ultimo-errore.txt";
    ASSERT_TRUE(scrivi_file_atomico_in_emergenza(profondo, "r"));
    EXPECT_EQ(leggi_file(profondo), "r");

    scrivi_semplice(cartella_ / "file", "x");
    // C calls would see the last path as /tmp/a, cut at the NUL, and write a file nobody asked
    // for, so it must be refused up front.
    const fs::path falliti[] = {
        cartella_ / "file" / "ultimo-errore.txt",  // a file where a folder should be
        cartella_ / "a" / "",                      // no file name
        cartella_ / std::string(4000, 'n'),        // too long for the hook's buffers
        fs::path(std::string("/tmp/a\0b", 8)),     // a NUL inside
    };
    for (const auto& f : falliti) EXPECT_FALSE(scrivi_file_atomico_in_emergenza(f, "r")) << f;
    EXPECT_EQ(leggi_file(cartella_ / "file"), "x");
    EXPECT_TRUE(altri_nomi({"a", "file"}).empty());
}

// ---------------------------------------------------------------------------------------
// Temporary files left by writes cut short

TEST_F(FileTest, TemporaneiAbbandonatiRimossiGliAltriRestano) {
    const fs::path fuori = cartella_ / "fuori";
    ASSERT_TRUE(crea_cartelle(fuori));
    scrivi_semplice(fuori / "bersaglio", "da non toccare");
    const fs::path dati = cartella_ / "dati";
    ASSERT_TRUE(crea_cartelle(dati / "sotto"));

    enum Tipo { file, cartella, collegamento, fifo };
    struct Caso {
        std::string nome;
        Tipo tipo;
        bool vecchio;
        bool rimosso;
    };
    // A name counts when it is a dot, at least one character, .tmp- and then exactly 12 lower-case
    // letters or digits. "..tmp-0123456789az" has nothing between the dot and the suffix; other
    // rows have 11 or 13 characters, capitals or a hyphen at the end.
    const Caso casi[] = {
        {".preferenze.json.tmp-0123456789az", file, true, true},
        {".attivita.json.tmp-zzzzzzzzzzzz", file, true, true},
        {"..window-state.json.tmp-a1b2c3d4e5f6", file, true, true},
        {".x.tmp-000000000000", file, true, true},
        // Still being written by a live instance, as far as anyone can tell.
        {".preferenze.json.tmp-aaaaaaaaaaaa", file, false, false},
        // Near misses: not a name of ours.
        {"preferenze.json.tmp-0123456789az", file, true, false},
        {"..tmp-0123456789az", file, true, false},
        {".preferenze.json.tmp-0123456789a", file, true, false},
        {".preferenze.json.tmp-0123456789abc", file, true, false},
        {".preferenze.json.tmp-0123456789AZ", file, true, false},
        {".preferenze.json.tmp-01234567-9az", file, true, false},
        {".preferenze.json.tmp_0123456789az", file, true, false},
        {".preferenze.json.tmp-0123456789az~", file, true, false},
        {"preferenze.json", file, true, false},
        {".preferenze.json.bak", file, true, false},
        // Our names, but not regular files.
        {".cartella.tmp-0123456789az", cartella, true, false},
        {".collegamento.tmp-0123456789az", collegamento, true, false},
        {".fifo.tmp-0123456789az", fifo, true, false},
    };
    const auto un_ora_fa = fs::file_time_type::clock::now() - std::chrono::hours(1);
    for (const Caso& c : casi) {
        const fs::path p = dati / c.nome;
        switch (c.tipo) {
            case file:
                scrivi_semplice(p, "x");
                break;
            case cartella:
                fs::create_directory(p);
                break;
            case collegamento:
                fs::create_symlink(fuori / "bersaglio", p);
                break;
            case fifo:
                ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0);
                break;
        }
        // last_write_time follows links and would set the target's time, so the link keeps its own
        // recent one.
        if (c.vecchio && c.tipo != collegamento) fs::last_write_time(p, un_ora_fa);
    }
    // Aged through its real name: a check that followed the link would see an old regular file and
    // want to remove it.
    fs::last_write_time(fuori / "bersaglio", un_ora_fa);
    scrivi_semplice(dati / "sotto" / ".preferenze.json.tmp-0123456789az", "x");
    fs::last_write_time(dati / "sotto" / ".preferenze.json.tmp-0123456789az", un_ora_fa);

    // The four rows marked as removed, and nothing from the subfolder: the search does not
    // descend.
    EXPECT_EQ(rimuovi_temporanei_abbandonati(dati), 4u);
    for (const Caso& c : casi) {
        EXPECT_EQ(fs::exists(fs::symlink_status(dati / c.nome)), !c.rimosso) << c.nome;
    }
    EXPECT_TRUE(fs::exists(dati / "sotto" / ".preferenze.json.tmp-0123456789az"));
    EXPECT_EQ(leggi_file(fuori / "bersaglio"), "da non toccare");

    // Once old enough, the fresh one goes too; a missing folder is no error.
    EXPECT_EQ(rimuovi_temporanei_abbandonati(dati, std::chrono::seconds(0)), 1u);
    EXPECT_EQ(rimuovi_temporanei_abbandonati(cartella_ / "manca"), 0u);
}

// Contents of one writer: valid JSON of different lengths, each telling its own length,
// so a cut or mixed file shows.
std::string contenuto_numero(int i) {
    // The length depends on i modulo 7, from 20000 to 79838 filler characters, so neighbouring
    // numbers differ in length and a mix of two shows.
    return "{\"n\": " + std::to_string(i) + ", \"riempitivo\": \"" +
           std::string(20000 + (i % 7) * 9973, 'r') + "\"}";
}

bool contenuto_valido(const std::string& testo) {
    const auto json = Json::parse(testo, nullptr, false);
    if (json.is_discarded() || !json.is_object() || !json.contains("n")) return false;
    // Rebuilds the whole text from the number it carries and compares byte for byte, so a file may
    // hold any past write but no partial one.
    return testo == contenuto_numero(json["n"].get<int>());
}

TEST_F(FileTest, ScrittoriUccisiLascianoTemporaneiCheLAvvioToglie) {
    // A child writes two files in a loop and is killed at random points many times: the
    // targets always hold a whole content, and what the kills leave behind goes.
    const fs::path file[] = {cartella_ / "preferenze.json", cartella_ / "attivita.json"};
    // The fixed seed repeats the same delays in each run; where in a write the kill lands still
    // varies.
    std::mt19937 caso(12345);
    for (int giro = 0; giro < 50; ++giro) {
        int pronto[2];
        ASSERT_EQ(::pipe(pronto), 0);
        const pid_t figlio = ::fork();
        if (figlio == 0) {
            ::close(pronto[0]);
            // Each round starts at an even number of its own, so the first pass writes file 0 and
            // the second file 1. The loop has no exit, so the child runs until it is killed and
            // never reaches the rest of the test.
            for (int i = giro * 100000;; ++i) {
                // Killed at any point: only what the files hold afterwards counts.
                (void)scrivi_file_atomico(file[i % 2], contenuto_numero(i));
                // Sent once, after the second write, so both files have had their turn before the
                // parent may kill.
                if (i == giro * 100000 + 1) (void)!::write(pronto[1], "k", 1);
            }
        }
        ::close(pronto[1]);
        char c;
        ASSERT_EQ(::read(pronto[0], &c, 1), 1);  // both files written once
        ::close(pronto[0]);
        std::this_thread::sleep_for(std::chrono::microseconds(caso() % 3000));
        ::kill(figlio, SIGKILL);
        int stato = 0;
        // Waits until the child is gone, so rounds never overlap and no writer is alive when the
        // leftovers are counted.
        ASSERT_EQ(::waitpid(figlio, &stato, 0), figlio);
    }
    std::size_t rimasti = 0;
    for (const auto& voce : fs::directory_iterator(cartella_)) {
        rimasti += nome_temporaneo(voce.path().filename().string());
    }
    EXPECT_GT(rimasti, 0u) << "no kill landed during a write";

    for (const auto& f : file) EXPECT_TRUE(contenuto_valido(leggi_file(f).value_or(""))) << f;
    // Age 0, because the leftovers are only moments old; the count must match the names found
    // above.
    EXPECT_EQ(rimuovi_temporanei_abbandonati(cartella_, std::chrono::seconds(0)), rimasti);
    EXPECT_TRUE(altri_nomi({"preferenze.json", "attivita.json"}).empty());
    for (const auto& f : file) EXPECT_TRUE(contenuto_valido(leggi_file(f).value_or(""))) << f;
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
    // Saves a variable only the first time it is touched, so after several changes the destructor
    // still restores the value from before the test. A null valore unsets the variable, which
    // differs from setting it to an empty string.
    void imposta(const char* nome, const char* valore) {
        if (!salvati_.count(nome)) {
            const char* v = std::getenv(nome);
            // Copied into a string, since the pointer from getenv may not survive the setenv
            // below.
            salvati_[nome] = v ? std::optional<std::string>(v) : std::nullopt;
        }
        if (valore)
            ::setenv(nome, valore, 1);
        else
            ::unsetenv(nome);
    }
    // Runs also when a failed ASSERT leaves the test early. A saved nullopt means that the
    // variable was not set.
    ~Ambiente() {
        for (const auto& [nome, valore] : salvati_) {
            if (valore)
                ::setenv(nome.c_str(), valore->c_str(), 1);
            else
                ::unsetenv(nome.c_str());
        }
    }

private:
    std::map<std::string, std::optional<std::string>> salvati_;
};

// A null xdg or home means unset; atteso is nullopt where no folder can be given.
struct CasoDati {
    const char* xdg;
    const char* home;
    std::string identificatore;
    std::optional<fs::path> atteso;
};

TEST(CartellaDati, RisolveLaBaseEControllaLIdentificatore) {
    // An absolute XDG_DATA_HOME wins; unset, empty or relative, it gives way to HOME plus
    // .local/share, and HOME must be absolute too. So "relativa/dati" with /home/u gives
    // /home/u/.local/share/app, while "relativa" with an empty HOME gives no folder. The
    // identifier must be a single plain name: an empty one, . and .., either kind of slash or a
    // NUL are refused, while UTF-8 letters pass.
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
        // Built inside the loop, so that each row starts from the original environment.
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
    // Empty counts as unset, so the result is not an empty path.
    ambiente.imposta("TMPDIR", "");
    EXPECT_EQ(cartella_temporanea(), fs::path("/tmp"));
}

}  // namespace
