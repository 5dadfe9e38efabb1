// The fatal-error road: the hook, the first-only rule and how the process ends.
// Every fatal error runs in a child process (death tests); hooks append one line per
// call to a file in a temporary folder, which the parent reads afterwards.
#include "util/fatale.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <sys/wait.h>
#include <stdexcept>
#include <string>
#include <thread>

#include "supporto/cartelle.hpp"
#include "util/file.hpp"

namespace fs = std::filesystem;
using lumora::util::errore_fatale;
using lumora::util::LuogoErrore;
using ::testing::KilledBySignal;

namespace {

// The line of the errore_fatale call two lines below, which its default argument must
// capture.
constexpr std::uint_least32_t RIGA_FALLISCI = __LINE__ + 2;
[[noreturn]] void fallisci(std::string_view messaggio) {
    errore_fatale(messaggio);
}

using lumora::test::CartellaTemporanea;

// Opens, appends and closes on each call, so the line is in the file before the process is ended
// by its signal. If the file cannot be opened nothing is written, and the parent's check on the
// text fails.
void aggiungi_al_file(const fs::path& file, const std::string& riga) {
    std::FILE* f = std::fopen(file.c_str(), "ab");
    if (f == nullptr) return;
    std::fwrite(riga.data(), 1, riga.size(), f);
    std::fclose(f);
}

// Builds one line such as "G|test_errore_fatale.cpp|12|5|testo:boom". The folder part of the file
// is dropped, so the line does not depend on where the sources lie. A missing message reads
// "nessun testo", while an empty one reads "testo:" with nothing after it.
std::string descrivi(std::string_view etichetta, const LuogoErrore& luogo,
                     std::optional<std::string_view> messaggio) {
    std::string riga(etichetta);
    riga += '|';
    riga.append(fs::path(luogo.file).filename().string());
    riga += '|' + std::to_string(luogo.riga) + '|' + std::to_string(luogo.colonna) + '|';
    riga += messaggio ? "testo:" + std::string(*messaggio) : std::string("nessun testo");
    riga += '\n';
    return riga;
}

// A hook that appends "etichetta|file|riga|colonna|messaggio" for every call.
void installa_gancio_su_file(const fs::path& file, const std::string& etichetta) {
    // The hook is called long after this function has returned, so it holds its own copies of the
    // path and the label.
    lumora::util::installa_gancio_fatale(
        [file, etichetta](const LuogoErrore& luogo, std::optional<std::string_view> messaggio) {
            aggiungi_al_file(file, descrivi(etichetta, luogo, messaggio));
        });
}

// The child and the parent meet in `registro()`: the hook appends to it in the child, and the
// parent reads it once EXPECT_EXIT has seen the child end. A child killed by a signal runs no
// destructors, so it does not remove the folder.
class ErroreFatale : public ::testing::Test {
protected:
    CartellaTemporanea cartella;
    fs::path registro() const { return cartella.percorso() / "registro.txt"; }
    // The replacement text tells "the hook never wrote" from an empty file.
    std::string letto() const {
        return lumora::util::leggi_file(registro()).value_or("<nessun file>");
    }
};

}  // namespace

TEST_F(ErroreFatale, SenzaGancioRapportoSuStandardError) {
    // A regular expression: any folder may come before the file name and any number may be the
    // column, but the line must be that of the call inside `fallisci`, not of this test.
    const std::string atteso =
        "errore fatale in [^\n]*test_errore_fatale\\.cpp:" + std::to_string(RIGA_FALLISCI) +
        ":[0-9]+:\nqualcosa non va";
    EXPECT_EXIT(fallisci("qualcosa non va"), KilledBySignal(SIGABRT), atteso);
}

TEST_F(ErroreFatale, SenzaGancioISegnaliRestanoQuelliDelSistema) {
    // Whatever handled it before (the default action, or a sanitizer's report), the
    // process ends without passing through the fatal-error road.
    const auto fallito = [](int stato) { return !(WIFEXITED(stato) && WEXITSTATUS(stato) == 0); };
    // The text "segnale fatale" is what the fatal-error road reports for a signal, so its absence
    // shows that signals are not taken over until a hook is installed.
    EXPECT_EXIT(std::raise(SIGSEGV), fallito,
                ::testing::Not(::testing::HasSubstr("segnale fatale")));
}

TEST_F(ErroreFatale, IlGancioRiceveLuogoDelChiamanteEMessaggio) {
    EXPECT_EXIT(
        {
            installa_gancio_su_file(registro(), "G");
            fallisci("boom");
        },
        KilledBySignal(SIGABRT), ::testing::Not(::testing::HasSubstr("boom")));
    // The line number is the one inside `fallisci`, the direct caller, so the location is captured
    // where `errore_fatale` is called.
    const std::string prefisso = "G|test_errore_fatale.cpp|" + std::to_string(RIGA_FALLISCI) + "|";
    const std::string riga = letto();
    ASSERT_TRUE(riga.starts_with(prefisso)) << riga;
    EXPECT_TRUE(riga.ends_with("|testo:boom\n")) << riga;
    // The column follows the prefix directly. An unknown one would read "0|"; a column such as 10
    // gives "10" and passes.
    EXPECT_NE(riga.substr(prefisso.size(), 2), "0|") << "the column is known";
}

TEST_F(ErroreFatale, UnNuovoGancioSostituisceIlPrecedenteSenzaCatena) {
    EXPECT_EXIT(
        {
            installa_gancio_su_file(registro(), "A");
            installa_gancio_su_file(registro(), "B");
            errore_fatale("x", std::source_location::current());
        },
        KilledBySignal(SIGABRT), "");
    // The hook's first field is its label, so the line shows which of the two hooks ran.
    const std::string riga = letto();
    EXPECT_TRUE(riga.starts_with("B|")) << riga;
    EXPECT_EQ(riga.find("A|"), std::string::npos) << riga;
}

TEST_F(ErroreFatale, EccezioneNonCatturataConWhat) {
    EXPECT_EXIT(
        {
            installa_gancio_su_file(registro(), "G");
            std::thread([] { throw std::runtime_error("perso \xC3\xA8"); }).join();
        },
        KilledBySignal(SIGABRT), "");
    // An exception that leaves a thread's function ends in std::terminate, which knows no source
    // position: hence the placeholder file and two zeros. The text is that of `what()`, with its
    // UTF-8 bytes unchanged.
    EXPECT_EQ(letto(), "G|<sconosciuto>|0|0|testo:perso \xC3\xA8\n");
}

TEST_F(ErroreFatale, EccezioneNonStdSenzaTesto) {
    EXPECT_EXIT(
        {
            installa_gancio_su_file(registro(), "G");
            std::thread([] { throw 42; }).join();
        },
        KilledBySignal(SIGABRT), "");
    // An int has no `what()`, so the hook receives an empty optional rather than an empty text.
    EXPECT_EQ(letto(), "G|<sconosciuto>|0|0|nessun testo\n");
}

namespace {

// A real invalid memory access, hidden from the optimiser.
void accesso_non_valido() {
    // Not null, but inside the first page of memory, which is normally left unmapped, so the write
    // below raises SIGSEGV.
    volatile std::uintptr_t indirizzo = 16;
    *reinterpret_cast<volatile char*>(indirizzo) = 1;
}

// `nome` is the signal's name as the hook's message must spell it, `numero` the signal the child
// must die by. `provoca` is a plain function pointer, so the lambdas in the table cannot capture
// anything.
struct CasoSegnale {
    const char* nome;
    int numero;
    void (*provoca)();
};

}  // namespace

TEST_F(ErroreFatale, SegnaliFataliPassanoDalGancioEChiudonoColSegnale) {
    // SIGSEGV comes twice, once from a real fault and once from `raise`, because the two reach the
    // handler in different ways.
    const CasoSegnale casi[] = {
        {"SIGSEGV", SIGSEGV, accesso_non_valido},
        {"SIGSEGV", SIGSEGV, [] { std::raise(SIGSEGV); }},
        {"SIGBUS", SIGBUS, [] { std::raise(SIGBUS); }},
        {"SIGFPE", SIGFPE, [] { std::raise(SIGFPE); }},
        {"SIGILL", SIGILL, [] { std::raise(SIGILL); }},
        {"SIGABRT", SIGABRT, [] { std::abort(); }},
    };
    for (const CasoSegnale& caso : casi) {
        std::error_code ec;
        // The hook appends, so a line left by the previous case would make the exact comparison
        // below fail.
        fs::remove(registro(), ec);
        EXPECT_EXIT(
            {
                installa_gancio_su_file(registro(), "G");
                caso.provoca();
            },
            KilledBySignal(caso.numero), "")
            << caso.nome;
        // Compared whole: the hook ran exactly once, even for `std::abort`, whose signal is also
        // the one that ends ordinary fatal errors.
        EXPECT_EQ(letto(),
                  std::string("G|<sconosciuto>|0|0|testo:segnale fatale ") + caso.nome + "\n")
            << caso.nome;
    }
}

TEST_F(ErroreFatale, SegnaleSuUnAltroThread) {
    EXPECT_EXIT(
        {
            installa_gancio_su_file(registro(), "G");
            std::thread(accesso_non_valido).join();
        },
        KilledBySignal(SIGSEGV), "");
    // The hook was installed on the main thread, which is waiting in `join`; the fault on the
    // other thread reaches it all the same.
    EXPECT_EQ(letto(), "G|<sconosciuto>|0|0|testo:segnale fatale SIGSEGV\n");
}

TEST_F(ErroreFatale, ErroreFataleDentroIlGancioNonRiscriveENonRicorre) {
    EXPECT_EXIT(
        {
            const fs::path file = registro();
            lumora::util::installa_gancio_fatale(
                [file](const LuogoErrore& luogo, std::optional<std::string_view> messaggio) {
                    // Written before the second error, so the parent can tell that the hook did
                    // run.
                    aggiungi_al_file(file, descrivi("G", luogo, messaggio));
                    // If this entered the hook again, a second line with "dal gancio" would
                    // follow, and the hook would call itself without end.
                    errore_fatale("dal gancio");
                });
            errore_fatale("primo");
        },
        KilledBySignal(SIGABRT), "");
    const std::string riga = letto();
    EXPECT_TRUE(riga.ends_with("|testo:primo\n")) << riga;
    EXPECT_EQ(riga.find("dal gancio"), std::string::npos) << riga;
}

TEST_F(ErroreFatale, SegnaleDentroIlGancioChiudeSubito) {
    EXPECT_EXIT(
        {
            const fs::path file = registro();
            lumora::util::installa_gancio_fatale(
                [file](const LuogoErrore& luogo, std::optional<std::string_view> messaggio) {
                    aggiungi_al_file(file, descrivi("G", luogo, messaggio));
                    // The child must die by this SIGSEGV and not by the SIGABRT of "primo": a
                    // fault inside the hook ends the process at once, without a second report.
                    accesso_non_valido();
                });
            errore_fatale("primo");
        },
        KilledBySignal(SIGSEGV), "");
    const std::string riga = letto();
    EXPECT_TRUE(riga.ends_with("|testo:primo\n")) << riga;
    EXPECT_EQ(riga.find("SIGSEGV"), std::string::npos) << riga;
}

TEST_F(ErroreFatale, UnSecondoErroreSuUnAltroThreadAttendeEnonScrive) {
    // While the first error's hook runs, another thread fails (with errore_fatale, then
    // with a signal). It must neither write nor end the process before the first hook
    // returns: the process then ends by the first error's SIGABRT.
    for (const bool con_segnale : {false, true}) {
        std::error_code ec;
        fs::remove(registro(), ec);
        EXPECT_EXIT(
            {
                static std::atomic<bool> nel_gancio{false};
                static std::atomic<bool> secondo_partito{false};
                const fs::path file = registro();
                lumora::util::installa_gancio_fatale(
                    [file](const LuogoErrore& luogo, std::optional<std::string_view> messaggio) {
                        // First half of the handshake: the second thread waits for this flag, so
                        // its error certainly falls while the first hook is running.
                        nel_gancio = true;
                        while (!secondo_partito) std::this_thread::yield();
                        // Time for the second error to reach its hook if it wrongly could.
                        std::this_thread::sleep_for(std::chrono::milliseconds(200));
                        aggiungi_al_file(file, descrivi("G", luogo, messaggio));
                    });
                std::thread([con_segnale] {
                    while (!nel_gancio) std::this_thread::yield();
                    // Set just before failing, as nothing after the failure would run; the pause
                    // in the hook covers the gap between this flag and the error itself.
                    secondo_partito = true;
                    // With a signal the line after this is not reached, so each round tries one
                    // kind of second error.
                    if (con_segnale) accesso_non_valido();
                    errore_fatale("secondo");
                }).detach();
                errore_fatale("primo");
            },
            KilledBySignal(SIGABRT), "");
        const std::string righe = letto();
        EXPECT_TRUE(righe.ends_with("|testo:primo\n")) << righe;
        // The first newline is also the last character, so there is a single line, and the check
        // above says it belongs to "primo".
        EXPECT_EQ(righe.find('\n'), righe.size() - 1) << "one line only: " << righe;
    }
}

TEST_F(ErroreFatale, UnGancioBloccatoDentroUnSegnaleNonLasciaIlProcessoAppeso) {
    // A fault can leave a lock held by the failing thread itself; a hook that waits on it
    // would hang the process. The alarm set before the hook ends it instead.
    EXPECT_EXIT(
        {
            lumora::util::installa_gancio_fatale(
                [](const LuogoErrore&, std::optional<std::string_view>) {
                    // Never returns, like a wait on a lock that nobody will release. The child
                    // must therefore die by SIGALRM, not by the SIGSEGV that started the hook.
                    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
                });
            accesso_non_valido();
        },
        KilledBySignal(SIGALRM), "");
}
