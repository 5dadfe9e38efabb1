// Single instance on Windows with real processes on the real named pipe: the running
// instance is an application of the test process itself, the second launches are the
// stand-in program of this folder, and raw clients of the pipe send what a well-formed
// launch never would.
#include "shell/win32/plugin/istanza_singola.hpp"

#include <windows.h>

#include <aclapi.h>
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

#include "percorsi.hpp"
#include "shell/contesto.hpp"
#include "shell/memoria/backend_memoria.hpp"
#include "sistema/win32/installatore_win.hpp"
#include "sistema/win32/testo_win.hpp"
#include "supporto/cartelle.hpp"

using namespace lumora;
using namespace lumora::shell;
using sistema::win32::utf16_a_utf8;
using sistema::win32::utf8_a_utf16;

namespace {

// One hand-over as the plugin's callback received it, with the texts in UTF-8.
struct Ricevuta {
    std::vector<std::string> argomenti;
    std::string cartella;
};

// The application under test lives in this process, and the test thread plays its UI thread:
// hand-overs are looked at only after the backend's queue has been run by hand.
class IstanzaSingola : public ::testing::Test {
protected:
    void SetUp() override {
        // Counts over all tests of the process. Together with the process id it gives each test
        // its own id, such as `example.lumora.prova.1234.0` and then `.1`, and with it its own
        // pipe and mutex.
        static std::atomic<int> contatore{0};
        id_ = "example.lumora.prova." + std::to_string(GetCurrentProcessId()) + "." +
              std::to_string(contatore++);
        // `lancia` passes no environment of its own, so the launched programs inherit this
        // variable.
        ASSERT_TRUE(SetEnvironmentVariableW(L"LUMORA_PROVA_ID", utf8_a_utf16(id_).c_str()));
        auto backend = std::make_unique<memoria::BackendMemoria>();
        // The pointer is taken before the builder becomes the owner. It may be used only as long
        // as the application lives.
        backend_ = backend.get();
        Builder builder(std::move(backend));
        builder.argomenti({"lumora.exe"}).cartella_dati(std::nullopt);
        // The first callback takes what later launches hand over. The second is for a process that
        // finds another instance running; here that would mean the id was already in use, so a
        // call fails the test.
        builder.plugin(win32::plugin_istanza_singola(
            [this](const AppHandle&, std::vector<std::string> argomenti, std::string cartella) {
                ricevute_.push_back({std::move(argomenti), std::move(cartella)});
            },
            [](int codice) {
                ADD_FAILURE() << "the running instance was told to end with " << codice;
            }));
        ContestoApp contesto;
        contesto.configurazione.identificatore = id_;
        auto fatta = builder.costruisci(std::move(contesto));
        ASSERT_TRUE(fatta.ok()) << fatta.testo_errore();
        applicazione_.emplace(std::move(fatta.valore()));
        // The name depends on user and session as well as on the id, so the raw clients ask for it
        // instead of composing it.
        const auto nome = win32::nome_pipe_istanza_corrente(id_);
        ASSERT_TRUE(nome);
        pipe_ = *nome;
    }

    /// Runs the UI queue until `quante` hand-overs arrived (at most 30 s).
    bool attendi_ricevute(std::size_t quante) {
        const ULONGLONG limite = GetTickCount64() + 30000;
        while (ricevute_.size() < quante && GetTickCount64() < limite) {
            backend_->esegui_coda();
            Sleep(10);
        }
        // One last run picks up what arrived during the final sleep. More hand-overs than asked
        // for also count as success, so tests check the contents themselves.
        backend_->esegui_coda();
        return ricevute_.size() >= quante;
    }

    /// Starts the stand-in with `argomenti` in `cartella` and gives its exit status.
    static DWORD lancia(const std::vector<std::wstring>& argomenti,
                        const std::filesystem::path& cartella) {
        const std::wstring programma = prova::percorso_wine(PROGRAMMA_ISTANZA);
        // By convention the first argument is the program itself, which is why the receiver sees
        // one argument more than the test passed.
        std::vector<std::wstring> tutti{programma};
        tutti.insert(tutti.end(), argomenti.begin(), argomenti.end());
        // CreateProcessW may write into the command line, so it has to be a modifiable string.
        std::wstring riga = sistema::win32::riga_di_comando(tutti);
        STARTUPINFOW avvio{};
        avvio.cb = sizeof(avvio);
        PROCESS_INFORMATION processo{};
        if (!CreateProcessW(programma.c_str(), riga.data(), nullptr, nullptr, FALSE, 0, nullptr,
                            cartella.wstring().c_str(), &avvio, &processo)) {
            ADD_FAILURE() << "CreateProcessW: " << GetLastError();
            // 1000 means not started and 1001 not ended in time or status unread. Neither can be
            // mistaken for the 0 (handed over) or 3 (became the instance) that the tests expect.
            return 1000;
        }
        CloseHandle(processo.hThread);
        DWORD stato = 1001;
        // The queue is not run during this wait. A launch therefore has to get its answer without
        // the UI thread, or it would hang until the limit.
        if (WaitForSingleObject(processo.hProcess, 90000) == WAIT_OBJECT_0) {
            GetExitCodeProcess(processo.hProcess, &stato);
        } else {
            TerminateProcess(processo.hProcess, 1002);
            ADD_FAILURE() << "the second launch did not end";
        }
        CloseHandle(processo.hProcess);
        return stato;
    }

    /// Sends `messaggio` as a raw client of the pipe; the answer byte, or none when
    /// the pipe closed without one.
    std::optional<char> invia_grezzo(const std::string& messaggio) {
        // Opening fails while no instance of the pipe is free, for example when the server is
        // still busy with the previous client. The loop waits for a free one and tries again for
        // up to 20 s.
        HANDLE h = INVALID_HANDLE_VALUE;
        const ULONGLONG limite = GetTickCount64() + 20000;
        while ((h = CreateFileW(pipe_.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                OPEN_EXISTING, 0, nullptr)) == INVALID_HANDLE_VALUE &&
               GetTickCount64() < limite) {
            WaitNamedPipeW(pipe_.c_str(), 500);
        }
        if (h == INVALID_HANDLE_VALUE) {
            ADD_FAILURE() << "the pipe could not be opened: " << GetLastError();
            return std::nullopt;
        }
        // A client handle starts in byte mode, even on a message pipe.
        DWORD modo = PIPE_READMODE_MESSAGE;
        SetNamedPipeHandleState(h, &modo, nullptr, nullptr);
        DWORD scritti = 0;
        // With an empty message nothing is written, and the read below waits until the server
        // answers or gives up on the silent client.
        if (!messaggio.empty())
            WriteFile(h, messaggio.data(), static_cast<DWORD>(messaggio.size()), &scritti, nullptr);
        char risposta = 0;
        DWORD letti = 0;
        // The read fails when the server closes the pipe, and that counts as no answer.
        const bool letto = ReadFile(h, &risposta, 1, &letti, nullptr) && letti == 1;
        CloseHandle(h);
        if (!letto) return std::nullopt;
        return risposta;
    }

    std::string id_;
    std::wstring pipe_;
    memoria::BackendMemoria* backend_ = nullptr;
    std::optional<Applicazione> applicazione_;
    std::vector<Ricevuta> ricevute_;
};

TEST_F(IstanzaSingola, UnSecondoAvvioConsegnaArgomentiECartellaEFinisceConZero) {
    test::CartellaTemporanea temp;
    const auto cartella = temp / L"cartella con spazio \u00e8";
    std::filesystem::create_directory(cartella);
    // Each argument strains the quoting or the conversion: inner quotes with spaces, a character
    // outside the basic plane (two UTF-16 units, four UTF-8 bytes), an empty one that must not
    // vanish, and one that looks like an option.
    const std::vector<std::wstring> argomenti = {L"lumoraeorzet://quiz/",
                                                 L"con \"virgolette\" e spazi",
                                                 L"\u00e8\u20ac\U0001F600", L"", L"--nascosta"};
    EXPECT_EQ(lancia(argomenti, cartella), 0u);
    // Has to stop the test on failure, because `front()` on an empty list is undefined.
    ASSERT_TRUE(attendi_ricevute(1));
    const Ricevuta& r = ricevute_.front();
    ASSERT_EQ(r.argomenti.size(), argomenti.size() + 1);
    EXPECT_TRUE(r.argomenti[0].ends_with("programma_istanza.exe")) << r.argomenti[0];
    for (std::size_t i = 0; i < argomenti.size(); ++i)
        EXPECT_EQ(r.argomenti[i + 1], utf16_a_utf8(argomenti[i]));
    // Compared as paths after conversion back to UTF-16.
    EXPECT_EQ(std::filesystem::path(utf8_a_utf16(r.cartella)), cartella);

    // The running instance goes on serving: a later launch is handed over too.
    EXPECT_EQ(lancia({L"lumoraeorzet://profilo/"}, temp.percorso()), 0u);
    ASSERT_TRUE(attendi_ricevute(2));
    EXPECT_EQ(ricevute_[1].argomenti.back(), "lumoraeorzet://profilo/");
}

TEST_F(IstanzaSingola, MessaggiMalformatiOTroppoGrandiSonoRifiutatiELIstanzaVive) {
    // The broken messages are made from this one. The first four bytes are the label, bytes 4 and
    // 5 belong to the argument count, and the length of the first argument begins at byte 8.
    const std::string buono = win32::codifica_consegna({"a.exe", "x"}, "C:\\");
    std::string conteggio_enorme = buono;
    conteggio_enorme[4] = '\xFF';
    conteggio_enorme[5] = '\xFF';
    std::string lunghezza_oltre = win32::codifica_consegna({"a.exe"}, "");
    lunghezza_oltre[8] = '\x7F';  // the first argument claims 127 bytes that are not there
    // Apart from the empty message, each case breaks one rule of the format. In the last one a
    // single argument already fills the whole limit, so label, lengths and folder push the message
    // over it.
    const struct {
        const char* nome;
        std::string messaggio;
    } casi[] = {
        {"vuoto", ""},
        {"altra etichetta", "XXXX" + buono.substr(4)},
        {"troncato", buono.substr(0, buono.size() - 1)},
        {"byte in piu", buono + "!"},
        {"troppi argomenti", conteggio_enorme},
        {"lunghezza oltre la fine", lunghezza_oltre},
        {"oltre il limite",
         win32::codifica_consegna({std::string(win32::MASSIMO_MESSAGGIO_ISTANZA, 'a')}, "C:\\")},
    };
    for (const auto& caso : casi) {
        SCOPED_TRACE(caso.nome);
        const auto risposta = invia_grezzo(caso.messaggio);
        // Refused: either the refusal byte or the pipe closed without an answer.
        if (risposta) {
            EXPECT_EQ(*risposta, '0');
        }
    }
    // A wrongly accepted message would still be waiting in the queue, so the queue is run before
    // the list is checked.
    backend_->esegui_coda();
    EXPECT_TRUE(ricevute_.empty());

    // The well-formed message is accepted, and so is a real launch after all of them.
    EXPECT_EQ(invia_grezzo(buono), std::optional<char>('1'));
    ASSERT_TRUE(attendi_ricevute(1));
    EXPECT_EQ(ricevute_[0].argomenti, (std::vector<std::string>{"a.exe", "x"}));
    test::CartellaTemporanea temp;
    // A real launch after all the refused clients shows that none of them keeps the pipe occupied.
    EXPECT_EQ(lancia({L"dopo"}, temp.percorso()), 0u);
    ASSERT_TRUE(attendi_ricevute(2));
    EXPECT_EQ(ricevute_[1].argomenti.back(), "dopo");
}

TEST_F(IstanzaSingola, QuandoLIstanzaFinisceIlProssimoAvvioPrendeIlSuoPosto) {
    test::CartellaTemporanea temp;
    // Ends the running instance, so that pipe and mutex are free before the first launch. From
    // here on `backend_` is not used.
    applicazione_.reset();
    // Status 3: the stand-in found no running instance and became it. Its main thread
    // ends holding the mutex (abandoned), and the launch after it takes over again.
    EXPECT_EQ(lancia({L"primo"}, temp.percorso()), 3u);
    EXPECT_EQ(lancia({L"secondo"}, temp.percorso()), 3u);
    EXPECT_TRUE(ricevute_.empty());
}

TEST_F(IstanzaSingola, LaPipeAmmetteSoloLUtente) {
    // READ_CONTROL is the right needed to read the security descriptor through this handle.
    HANDLE h = INVALID_HANDLE_VALUE;
    const ULONGLONG limite = GetTickCount64() + 20000;
    while ((h = CreateFileW(pipe_.c_str(), GENERIC_READ | READ_CONTROL, 0, nullptr, OPEN_EXISTING,
                            0, nullptr)) == INVALID_HANDLE_VALUE &&
           GetTickCount64() < limite) {
        WaitNamedPipeW(pipe_.c_str(), 500);
    }
    ASSERT_NE(h, INVALID_HANDLE_VALUE) << GetLastError();
    // `dacl` points into the memory of `descrittore`. Only the descriptor is freed, and not before
    // the last look at the entry.
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descrittore = nullptr;
    const DWORD esito = GetSecurityInfo(h, SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                                        nullptr, &dacl, nullptr, &descrittore);
    CloseHandle(h);
    ASSERT_EQ(esito, static_cast<DWORD>(ERROR_SUCCESS));
    // A null list would mean no restriction at all: everyone would have full access.
    ASSERT_NE(dacl, nullptr);
    // One entry: access allowed to the user this process runs as.
    ASSERT_EQ(dacl->AceCount, 1);
    void* voce = nullptr;
    ASSERT_TRUE(GetAce(dacl, 0, &voce));
    // The SID lies inside the entry itself, beginning at `SidStart`, so the address of that field
    // is the address of the SID.
    auto* ammessa = static_cast<ACCESS_ALLOWED_ACE*>(voce);
    EXPECT_EQ(ammessa->Header.AceType, ACCESS_ALLOWED_ACE_TYPE);
    HANDLE token = nullptr;
    ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
    // Receives the TOKEN_USER and, behind it, the SID its pointer leads to. The buffer has to stay
    // until the comparison, while the token can be closed earlier.
    char buffer[512];
    DWORD n = 0;
    ASSERT_TRUE(GetTokenInformation(token, TokenUser, buffer, sizeof(buffer), &n));
    CloseHandle(token);
    EXPECT_TRUE(EqualSid(&ammessa->SidStart, reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid));
    LocalFree(descrittore);
}

TEST(ConsegnaIstanza, CodificaEDecodificaSonoInverse) {
    // The explicit length 10 (3 + 1 + 6) keeps the zero byte inside the text; built from the
    // literal alone, the string would end at `nul`.
    const std::vector<std::string> argomenti = {"C:\\Programmi\\lumora.exe", "",
                                                std::string("nul\0dentro", 10), "\xC3\xA8"};
    const auto c = win32::decodifica_consegna(win32::codifica_consegna(argomenti, "D:\\cartella"));
    ASSERT_TRUE(c);
    EXPECT_EQ(c->argomenti, argomenti);
    EXPECT_EQ(c->cartella, "D:\\cartella");
}

TEST(ConsegnaIstanza, IlNomeDipendeDaUtenteESessione) {
    // Changing only the user or only the session must give another pipe name. The mutex name
    // carries no session number, because the `Local\` prefix already confines it to the session.
    const auto a = win32::nome_pipe_istanza("example.app", L"S-1-5-21-1", 1);
    EXPECT_NE(a, win32::nome_pipe_istanza("example.app", L"S-1-5-21-2", 1));
    EXPECT_NE(a, win32::nome_pipe_istanza("example.app", L"S-1-5-21-1", 2));
    EXPECT_EQ(a, L"\\\\.\\pipe\\example.app.IstanzaSingola.S-1-5-21-1.1");
    // Characters that may not stand in an object name are replaced.
    EXPECT_EQ(win32::nome_mutex_istanza("a\\b/c", L"S-1"), L"Local\\a_b_c.IstanzaSingola.S-1");
}

}  // namespace
