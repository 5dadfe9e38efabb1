// The crash record written by the process's own death: a fatal error, an exception
// nobody caught, a bad access, a stack run out; each test ends a child process
// (fork) and reads what it left. Also the platform words of the record, read from the
// running machine with uname.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <sys/mman.h>
#include <sys/utsname.h>
#include <unistd.h>

#include "banco_rapporto.hpp"
#include "shell/lavori.hpp"
#include "util/fatale.hpp"
#include "util/tempo.hpp"

using ::testing::KilledBySignal;
using namespace lumora::prova_rapporto;

namespace {

// The place that the death tests give their errore_fatale.
const std::source_location LUOGO_DI_PROVA = std::source_location::current();

// Never equal to a level reached: keeps the recursion below finite in the compiler's
// eyes, so it is neither refused nor turned into a loop.
volatile int g_livello_finale = -1;

// Recurses until the thread's stack runs out. Each level keeps a buffer live across
// the call, so no level can be folded away.
[[gnu::noinline]] int sprofonda(int livello) {
    volatile char blocco[1024];
    blocco[0] = static_cast<char>(livello);
    if (livello == g_livello_finale) return blocco[0];
    return sprofonda(livello + 1) + blocco[0];
}

/// A task runtime with the default thread maker, as the application's: its workers are
/// the client's background threads. Kept for the process (the child of EXPECT_EXIT
/// ends by the signal).
lumora::shell::Lavori& lavori_del_processo() {
    static auto* lavori = new lumora::shell::Lavori(lumora::util::orologio_di_sistema());
    return *lavori;
}

// A library that, like the script engine, installs its own fault handler over the
// hook's, once, without a signal stack, and uses faults for its own purposes: a touch of
// its reserved page is its own (it opens the page and the thread goes on); any other
// fault it gives up, by calling the handler it found or by putting the default action
// back.
enum class Resa { ChiamaIlPrecedente, RimetteIlPredefinito };

struct Libreria {
    static inline volatile char* pagina = nullptr;
    static inline Resa resa = Resa::ChiamaIlPrecedente;
    static inline struct sigaction precedenti[2]{};
    static inline volatile int gestiti = 0;

    static int indice(int numero) { return numero == SIGBUS ? 1 : 0; }

    static void gestore(int numero, siginfo_t* info, void* contesto) {
        const long dimensione = ::sysconf(_SC_PAGESIZE);
        auto* indirizzo = static_cast<char*>(info->si_addr);
        if (indirizzo >= pagina && indirizzo < pagina + dimensione) {
            ::mprotect(const_cast<char*>(pagina), static_cast<std::size_t>(dimensione),
                       PROT_READ | PROT_WRITE);
            gestiti = gestiti + 1;
            return;
        }
        const struct sigaction& precedente = precedenti[indice(numero)];
        if (resa == Resa::ChiamaIlPrecedente && precedente.sa_sigaction != nullptr) {
            precedente.sa_sigaction(numero, info, contesto);
            return;
        }
        struct sigaction predefinita {};
        predefinita.sa_handler = SIG_DFL;
        ::sigaction(numero, &predefinita, nullptr);
    }

    static void installa(Resa come) {
        resa = come;
        const long dimensione = ::sysconf(_SC_PAGESIZE);
        pagina = static_cast<char*>(::mmap(nullptr, static_cast<std::size_t>(dimensione), PROT_NONE,
                                           MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
        struct sigaction azione {};
        azione.sa_sigaction = gestore;
        sigfillset(&azione.sa_mask);
        azione.sa_flags = SA_SIGINFO;  // no signal stack
        ::sigaction(SIGSEGV, &azione, &precedenti[0]);
        ::sigaction(SIGBUS, &azione, &precedenti[1]);
    }
};

/// The hook, then the library over it, then the hook's handlers back in front.
void hook_e_libreria(const fs::path& record, Resa come, bool riprendi = true) {
    lumora::installa_rapporto_errore("1.2.3", record);
    Libreria::installa(come);
    if (riprendi) lumora::util::riprendi_gestori_fatali();
}

const std::string RECORD_SIGSEGV = "panicked at <sconosciuto>:0:0:\nsegnale fatale SIGSEGV";

}  // namespace

TEST(RapportoErrore, ParoleDellaPiattaformaDellaMacchinaCheLoEsegue) {
    // The record names the system and processor the program runs on: the words of the
    // machine running this test (uname), in lower case.
    utsname macchina{};
    ASSERT_EQ(::uname(&macchina), 0);
    std::string sistema = macchina.sysname;
    std::transform(sistema.begin(), sistema.end(), sistema.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    std::string processore = macchina.machine;
    if (processore == "arm64") processore = "aarch64";
    if (processore.size() == 4 && processore[0] == 'i' && processore.substr(2) == "86")
        processore = "x86";
    if (processore.starts_with("armv")) processore = "arm";
    EXPECT_EQ(lumora::prefisso_rapporto_errore("0.6.5"),
              "versione 0.6.5 \xC2\xB7 " + sistema + " " + processore + " \xC2\xB7 ");
}

TEST_F(FileRapporto, ErroreFataleScriveIlRecord) {
    EXPECT_EXIT(
        {
            lumora::installa_rapporto_errore("1.2.3", record());
            lumora::util::errore_fatale("avvio di Lumora: \xC3\xA8", LUOGO_DI_PROVA);
        },
        KilledBySignal(SIGABRT), "");
    EXPECT_EQ(letto(), PREFISSO_1_2_3 + "panicked at " + LUOGO_DI_PROVA.file_name() + ":" +
                           std::to_string(LUOGO_DI_PROVA.line()) + ":" +
                           std::to_string(LUOGO_DI_PROVA.column()) +
                           ":\navvio di Lumora: \xC3\xA8");
    EXPECT_EQ(nomi(), (std::vector<std::string>{"dati", "dati/app", "dati/app/ultimo-errore.txt"}));
}

TEST_F(FileRapporto, MessaggioLungoTagliatoNelRecord) {
    const std::string messaggio = ripeti("\xE2\x82\xAC", 3000);
    EXPECT_EXIT(
        {
            lumora::installa_rapporto_errore("1.2.3", record());
            lumora::util::errore_fatale(messaggio);
        },
        KilledBySignal(SIGABRT), "");
    const std::string testo = letto();
    ASSERT_TRUE(testo.starts_with(PREFISSO_1_2_3)) << testo;
    EXPECT_EQ(caratteri(testo.substr(PREFISSO_1_2_3.size())).size(), 1200u);
    EXPECT_TRUE(testo.ends_with("\xE2\x82\xAC\xE2\x82\xAC"));
}

TEST_F(FileRapporto, EccezioneNonCatturataScriveIlRecord) {
    EXPECT_EXIT(
        {
            lumora::installa_rapporto_errore("1.2.3", record());
            std::thread([] { throw std::runtime_error("file troppo grande"); }).join();
        },
        KilledBySignal(SIGABRT), "");
    EXPECT_EQ(letto(), PREFISSO_1_2_3 + "panicked at <sconosciuto>:0:0:\nfile troppo grande");
}

TEST_F(FileRapporto, EccezioneSenzaTestoSoloIlLuogo) {
    EXPECT_EXIT(
        {
            lumora::installa_rapporto_errore("1.2.3", record());
            std::thread([] { throw 7; }).join();
        },
        KilledBySignal(SIGABRT), "");
    EXPECT_EQ(letto(), PREFISSO_1_2_3 + "panicked at <sconosciuto>:0:0");
}

TEST_F(FileRapporto, AccessoNonValidoScriveIlRecord) {
    EXPECT_EXIT(
        {
            lumora::installa_rapporto_errore("1.2.3", record());
            volatile std::uintptr_t indirizzo = 16;
            *reinterpret_cast<volatile char*>(indirizzo) = 1;
        },
        KilledBySignal(SIGSEGV), "");
    EXPECT_EQ(letto(), PREFISSO_1_2_3 + "panicked at <sconosciuto>:0:0:\nsegnale fatale SIGSEGV");
}

// A stack overflow leaves the thread no stack to run the signal handler on: the
// handler has a stack of its own, on the thread that installed the hook and on the
// threads that the system starter makes.
TEST_F(FileRapporto, PilaEsauritaScriveIlRecord) {
    EXPECT_EXIT(
        {
            lumora::installa_rapporto_errore("1.2.3", record());
            sprofonda(0);
        },
        KilledBySignal(SIGSEGV), "");
    EXPECT_EQ(letto(), PREFISSO_1_2_3 + "panicked at <sconosciuto>:0:0:\nsegnale fatale SIGSEGV");
}

TEST_F(FileRapporto, PilaEsauritaSuUnLavoratoreScriveIlRecord) {
    EXPECT_EXIT(
        {
            lumora::installa_rapporto_errore("1.2.3", record());
            (void)lavori_del_processo().esegui([] { sprofonda(0); });
            for (;;)
                std::this_thread::sleep_for(std::chrono::hours(1));  // the signal ends the process
        },
        KilledBySignal(SIGSEGV), "");
    EXPECT_EQ(letto(), PREFISSO_1_2_3 + "panicked at <sconosciuto>:0:0:\nsegnale fatale SIGSEGV");
}

TEST_F(FileRapporto, UnRunSuccessivoSostituisceIlRecordNonPreso) {
    fs::create_directories(record().parent_path());
    ASSERT_TRUE(lumora::util::scrivi_file_atomico(record(), std::string(4000, 'v')));
    for (const char* messaggio : {"primo run, un testo abbastanza lungo", "secondo"}) {
        EXPECT_EXIT(
            {
                lumora::installa_rapporto_errore("1.2.3", record());
                lumora::util::errore_fatale(messaggio, LUOGO_DI_PROVA);
            },
            KilledBySignal(SIGABRT), "");
        EXPECT_EQ(letto(), lumora::testo_rapporto_errore("1.2.3", LUOGO_DI_PROVA.file_name(),
                                                         LUOGO_DI_PROVA.line(),
                                                         LUOGO_DI_PROVA.column(), messaggio));
    }
}

TEST_F(FileRapporto, UnSecondoErroreNonRiscriveIlRecord) {
    // The hook writes the record, then lets another thread fail while it is still
    // running: that second error must not replace the record.
    EXPECT_EXIT(
        {
            static std::atomic<bool> scritto{false};
            const fs::path percorso = record();
            lumora::util::installa_gancio_fatale(
                [percorso](const lumora::util::LuogoErrore& luogo,
                           std::optional<std::string_view> messaggio) {
                    lumora::scrivi_rapporto_errore(lumora::prefisso_rapporto_errore("1.2.3"),
                                                   percorso, luogo, messaggio);
                    scritto = true;
                    std::this_thread::sleep_for(std::chrono::milliseconds(200));
                });
            std::thread([] {
                while (!scritto) std::this_thread::yield();
                lumora::util::errore_fatale("secondo");
            }).detach();
            lumora::util::errore_fatale("primo", LUOGO_DI_PROVA);
        },
        KilledBySignal(SIGABRT), "");
    EXPECT_TRUE(letto().ends_with(":\nprimo")) << letto();
}

TEST_F(FileRapporto, SenzaPercorsoNessunGancioENessunFile) {
    EXPECT_EXIT(
        {
            lumora::installa_rapporto_errore("1.2.3", std::nullopt);
            lumora::util::errore_fatale("boom");
        },
        KilledBySignal(SIGABRT), "errore fatale in [^\n]*:\nboom");
    EXPECT_TRUE(nomi().empty());
}

TEST_F(FileRapporto, CartellaImpossibileIlProcessoFinisceComunque) {
    ASSERT_TRUE(lumora::util::scrivi_file_atomico(cartella.percorso() / "dati", "occupato"));
    EXPECT_EXIT(
        {
            lumora::installa_rapporto_errore("1.2.3", record());
            lumora::util::errore_fatale("boom");
        },
        KilledBySignal(SIGABRT), ::testing::Not(::testing::HasSubstr("boom")));
    EXPECT_EQ(nomi(), std::vector<std::string>{"dati"});
}

TEST_F(FileRapporto, AlPostoDelRecordUnCollegamentoOUnSecondoNome) {
    // Something else stands at the record's name: a link to a file outside the data
    // folder, or a second name of such a file. The crash replaces it with a regular file
    // of its own; the outside file keeps its content. Both roads of the hook: a fatal
    // error, and a fault caught inside a signal handler.
    const fs::path fuori = cartella.percorso() / "fuori.txt";
    enum class Nome { collegamento, secondo_nome };
    for (const Nome nome : {Nome::collegamento, Nome::secondo_nome}) {
        for (const bool segnale : {false, true}) {
            SCOPED_TRACE(std::string(nome == Nome::collegamento ? "collegamento" : "secondo nome") +
                         (segnale ? ", SIGSEGV" : ", errore_fatale"));
            fs::remove_all(cartella.percorso() / "dati");
            fs::create_directories(record().parent_path());
            ASSERT_TRUE(lumora::util::scrivi_file_atomico(fuori, "configurazione importante"));
            if (nome == Nome::collegamento) {
                fs::create_symlink(fuori, record());
            } else {
                fs::create_hard_link(fuori, record());
            }
            if (segnale) {
                EXPECT_EXIT(
                    {
                        lumora::installa_rapporto_errore("1.2.3", record());
                        volatile std::uintptr_t indirizzo = 16;
                        *reinterpret_cast<volatile char*>(indirizzo) = 1;
                    },
                    KilledBySignal(SIGSEGV), "");
            } else {
                EXPECT_EXIT(
                    {
                        lumora::installa_rapporto_errore("1.2.3", record());
                        lumora::util::errore_fatale("boom");
                    },
                    KilledBySignal(SIGABRT), "");
            }
            EXPECT_EQ(lumora::util::leggi_file(fuori), "configurazione importante");
            EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(record())));
            EXPECT_EQ(fs::hard_link_count(record()), 1u);
            EXPECT_TRUE(letto().starts_with(PREFISSO_1_2_3 + "panicked at ")) << letto();
            EXPECT_TRUE(letto().ends_with(segnale ? ":\nsegnale fatale SIGSEGV" : ":\nboom"))
                << letto();
            auto presenti = nomi();
            std::sort(presenti.begin(), presenti.end());
            EXPECT_EQ(presenti,
                      (std::vector<std::string>{"dati", "dati/app", "dati/app/ultimo-errore.txt",
                                                "fuori.txt"}));
        }
    }
}

// ---------------------------------------------------------------- a library's handler in front

class LibreriaDavanti : public FileRapporto, public ::testing::WithParamInterface<Resa> {};

// Without the hook back in front, the library's handler has no stack to run on: the
// process ends by the fault with no record (what the client met with the script engine).
TEST_F(FileRapporto, LibreriaDavantiSenzaRipresaPilaEsauritaNessunRecord) {
    EXPECT_EXIT(
        {
            hook_e_libreria(record(), Resa::ChiamaIlPrecedente, false);
            sprofonda(0);
        },
        KilledBySignal(SIGSEGV), "");
    EXPECT_EQ(letto(), "<nessun file>");
}

TEST_P(LibreriaDavanti, PilaEsauritaScriveIlRecord) {
    EXPECT_EXIT(
        {
            hook_e_libreria(record(), GetParam());
            sprofonda(0);
        },
        KilledBySignal(SIGSEGV), "");
    EXPECT_EQ(letto(), PREFISSO_1_2_3 + RECORD_SIGSEGV);
}

TEST_P(LibreriaDavanti, SuUnLavoratorePilaEsauritaScriveIlRecord) {
    EXPECT_EXIT(
        {
            hook_e_libreria(record(), GetParam());
            (void)lavori_del_processo().esegui([] { sprofonda(0); });
            for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
        },
        KilledBySignal(SIGSEGV), "");
    EXPECT_EQ(letto(), PREFISSO_1_2_3 + RECORD_SIGSEGV);
}

TEST_P(LibreriaDavanti, AccessoNonValidoCheLaLibreriaNonVuoleScriveIlRecord) {
    EXPECT_EXIT(
        {
            hook_e_libreria(record(), GetParam());
            volatile std::uintptr_t indirizzo = 16;
            *reinterpret_cast<volatile char*>(indirizzo) = 1;
        },
        KilledBySignal(SIGSEGV), "");
    EXPECT_EQ(letto(), PREFISSO_1_2_3 + RECORD_SIGSEGV);
}

// The library's own faults stay its own: the thread goes on, nothing is recorded, and
// a later fault of another kind is still reported.
TEST_P(LibreriaDavanti, IGuastiDellaLibreriaRestanoSuoi) {
    EXPECT_EXIT(
        {
            hook_e_libreria(record(), GetParam());
            Libreria::pagina[0] = 7;
            Libreria::pagina[1] = static_cast<char>(Libreria::pagina[0] + 1);
            if (Libreria::gestiti != 1 || Libreria::pagina[1] != 8) std::_Exit(3);
            // Twice more, after putting the page back out of reach.
            for (int i = 0; i < 2; ++i) {
                ::mprotect(const_cast<char*>(Libreria::pagina),
                           static_cast<std::size_t>(::sysconf(_SC_PAGESIZE)), PROT_NONE);
                Libreria::pagina[0] = 1;
            }
            if (Libreria::gestiti != 3) std::_Exit(4);
            if (fs::exists(record())) std::_Exit(5);
            lumora::util::errore_fatale("dopo");
        },
        KilledBySignal(SIGABRT), "");
    EXPECT_TRUE(letto().ends_with(":\ndopo")) << letto();
}

// Putting the handlers back twice, or with nothing over them, changes nothing.
TEST_P(LibreriaDavanti, RipresaRipetutaNonCambiaNulla) {
    EXPECT_EXIT(
        {
            lumora::installa_rapporto_errore("1.2.3", record());
            lumora::util::riprendi_gestori_fatali();
            Libreria::installa(GetParam());
            lumora::util::riprendi_gestori_fatali();
            lumora::util::riprendi_gestori_fatali();
            Libreria::pagina[0] = 7;
            if (Libreria::gestiti != 1) std::_Exit(3);
            sprofonda(0);
        },
        KilledBySignal(SIGSEGV), "");
    EXPECT_EQ(letto(), PREFISSO_1_2_3 + RECORD_SIGSEGV);
}

INSTANTIATE_TEST_SUITE_P(ComeSiArrende, LibreriaDavanti,
                         ::testing::Values(Resa::ChiamaIlPrecedente, Resa::RimetteIlPredefinito),
                         [](const ::testing::TestParamInfo<Resa>& caso) {
                             return std::string(caso.param == Resa::ChiamaIlPrecedente
                                                    ? "ChiamaIlPrecedente"
                                                    : "RimetteIlPredefinito");
                         });
