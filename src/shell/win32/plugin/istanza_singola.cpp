/*
 * Lets one process per user and session run, and passes the arguments of later launches to it.
 * During initialisation a launch tries to take a named mutex. The holder starts a thread that
 * serves a named pipe, checks each client's user, decodes its message and posts it to the UI
 * thread for the handler. A launch that finds the mutex held becomes a client of that pipe: it
 * sends one message, reads a one-byte answer and ends. Both sides build the pipe name and the
 * message with the same functions, so a change to either affects both.
 */
#include "shell/win32/plugin/istanza_singola.hpp"

#include <windows.h>

#include <sddl.h>

#include <cstdio>
#include <system_error>
#include <thread>

#include "shell/contesto.hpp"
#include "shell/nucleo.hpp"
#include "shell/win32/plugin/maniglie.hpp"
#include "sistema/win32/testo_win.hpp"

namespace lumora::shell::win32 {

namespace {

using sistema::win32::utf16_a_utf8;
using sistema::win32::utf8_a_utf16;

constexpr std::string_view ETICHETTA = "LMI1";
// Checked against the count in a message before the argument vector is sized, so a wrong count
// cannot cause a huge allocation.
constexpr std::size_t MASSIMO_ARGOMENTI = 4096;
/// How long a second launch keeps trying to reach the running instance, and how
/// long the running instance waits for a connected client's message.
constexpr DWORD ATTESA_CONSEGNA_MS = 10000;
constexpr DWORD ATTESA_LETTURA_MS = 5000;
// The answer is this single byte; the client takes anything other than ACCETTATA as a refusal.
constexpr char ACCETTATA = '1';
constexpr char RIFIUTATA = '0';

/// The identifier as it may stand in an object name.
std::wstring per_nome(std::string_view identificatore) {
    std::wstring nome;
    for (const char c : identificatore.substr(0, 100)) {
        const auto u = static_cast<unsigned char>(c);
        const bool ammesso = (u < 0x80 && std::isalnum(u)) || c == '.' || c == '-' || c == '_';
        nome.push_back(ammesso ? static_cast<wchar_t>(c) : L'_');
    }
    return nome.empty() ? L"_" : nome;
}

/// The user SID of a process's token, as bytes; empty when it cannot be read.
std::string sid_di_processo(HANDLE processo) {
    HANDLE grezzo = nullptr;
    if (!OpenProcessToken(processo, TOKEN_QUERY, &grezzo)) return {};
    Maniglia token(grezzo);
    DWORD dimensione = 0;
    // The first call is expected to fail and only reports the size needed; the second fills the
    // buffer.
    GetTokenInformation(token.get(), TokenUser, nullptr, 0, &dimensione);
    if (dimensione == 0) return {};
    std::string buffer(dimensione, '\0');
    if (!GetTokenInformation(token.get(), TokenUser, buffer.data(), dimensione, &dimensione))
        return {};
    const auto* utente = reinterpret_cast<const TOKEN_USER*>(buffer.data());
    if (!IsValidSid(utente->User.Sid)) return {};
    // The SID lies inside the local buffer, so its bytes are copied out. Two SIDs can then be
    // compared as plain strings.
    const DWORD lunghezza = GetLengthSid(utente->User.Sid);
    return std::string(static_cast<const char*>(utente->User.Sid), lunghezza);
}

std::optional<std::wstring> sid_testo(const std::string& sid) {
    if (sid.empty()) return std::nullopt;
    MemoriaLocale<wchar_t> testo;
    if (!ConvertSidToStringSidW(const_cast<char*>(sid.data()), testo.indirizzo()))
        return std::nullopt;
    return std::wstring(testo.get());
}

/// Whether the process with that id runs as the user `sid`.
bool processo_dell_utente(ULONG pid, const std::string& sid) {
    Maniglia processo(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
    if (!processo) return false;
    const std::string suo = sid_di_processo(processo.get());
    // Without the test for empty, two SIDs that could not be read would compare equal and pass as
    // the same user.
    return !suo.empty() && suo == sid;
}

/// Security attributes that admit the user alone; the descriptor is owned by `memoria`.
bool attributi_solo_utente(const std::wstring& sid, SECURITY_ATTRIBUTES& attributi,
                           MemoriaLocale<void>& memoria) {
    // "D:P" is a DACL protected from inherited entries, and the single entry allows generic all to
    // this SID. The attributes point into the descriptor, so memoria must live as long as
    // attributi is used.
    const std::wstring sddl = L"D:P(A;;GA;;;" + sid + L")";
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1,
                                                              memoria.indirizzo(), nullptr))
        return false;
    attributi = SECURITY_ATTRIBUTES{sizeof(SECURITY_ATTRIBUTES), memoria.get(), FALSE};
    return true;
}

void scrivi_u32(std::string& s, std::uint32_t v) {
    // Least significant byte first, whatever the processor's order: 258 (0x0102) is written as 02
    // 01 00 00.
    for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// Reads from the front of the view and moves it forward; with fewer than 4 bytes left the view
// stays as it was.
bool leggi_u32(std::string_view& s, std::uint32_t& v) {
    if (s.size() < 4) return false;
    v = 0;
    for (int i = 0; i < 4; ++i)
        v |= static_cast<std::uint32_t>(static_cast<unsigned char>(s[i])) << (8 * i);
    s.remove_prefix(4);
    return true;
}

bool leggi_testo(std::string_view& s, std::string& testo) {
    std::uint32_t n = 0;
    // The length is compared with what is left before anything is copied. On failure the view may
    // already be past the length field, so a caller must give up on the message.
    if (!leggi_u32(s, n) || n > s.size()) return false;
    testo.assign(s.substr(0, n));
    s.remove_prefix(n);
    return true;
}

/// Waits for an overlapped operation; false on a timeout or when `ferma` is set (the
/// operation is then cancelled and its end awaited).
bool attendi(HANDLE file, OVERLAPPED& o, HANDLE ferma, DWORD millisecondi, DWORD& trasferiti,
             DWORD& errore) {
    // When both events are set, WaitForMultipleObjects reports the lower index, so an operation
    // that has completed wins over the request to stop. A null ferma leaves only the operation to
    // wait for.
    HANDLE eventi[2] = {o.hEvent, ferma};
    const DWORD esito = WaitForMultipleObjects(ferma ? 2 : 1, eventi, FALSE, millisecondi);
    if (esito != WAIT_OBJECT_0) {
        CancelIoEx(file, &o);
        // Cancelling only asks for the end. The wait is needed because the OVERLAPPED structure
        // and the buffer belong to the caller and may vanish once this returns, while the system
        // could still write to them.
        GetOverlappedResult(file, &o, &trasferiti, TRUE);
        errore = ERROR_OPERATION_ABORTED;
        return false;
    }
    if (!GetOverlappedResult(file, &o, &trasferiti, FALSE)) {
        errore = GetLastError();
        // A message longer than the buffer counts as completed, with the code left in errore so
        // that the caller can tell it from a full read.
        return errore == ERROR_MORE_DATA;
    }
    errore = ERROR_SUCCESS;
    return true;
}

class PluginIstanzaSingola final : public Plugin {
public:
    PluginIstanzaSingola(GestoreSecondaIstanza gestore, FineProcesso fine)
        : gestore_(std::move(gestore)), fine_(std::move(fine)) {}

    ~PluginIstanzaSingola() override {
        // The serving thread uses ferma_, pipe_ and other members, so it must have ended before
        // they are destroyed. The event wakes it from its waits on a client.
        if (servitore_.joinable()) {
            SetEvent(ferma_.get());
            servitore_.join();
        }
        // Released by the thread that took it (the one that built the application).
        if (mutex_ && proprietario_ == GetCurrentThreadId()) ReleaseMutex(mutex_.get());
    }

    std::string nome() const override { return "single-instance"; }

    // Ends in one of three ways: success holding the mutex, success without single-instance
    // service when a basic step fails, or an error after a hand-over or a failed attempt at one.
    Esito inizializza(const AppHandle& app) override {
        nucleo_ = app.nucleo().weak_from_this();
        sid_ = sid_di_processo(GetCurrentProcess());
        const auto sid = sid_testo(sid_);
        DWORD sessione = 0;
        if (!sid || !ProcessIdToSessionId(GetCurrentProcessId(), &sessione)) {
            // Without the user's identity nothing can be shared safely: run on our own.
            return {};
        }
        const std::string& identificatore = app.contesto().configurazione.identificatore;
        nome_pipe_ = nome_pipe_istanza(identificatore, *sid, sessione);
        if (!attributi_solo_utente(*sid, attributi_, descrittore_)) return {};
        // Creating a mutex that already exists opens it, so a valid handle says nothing about who
        // holds it. Ownership is not requested here; the wait in the loop decides it.
        mutex_.reimposta(
            CreateMutexW(&attributi_, FALSE, nome_mutex_istanza(identificatore, *sid).c_str()));
        if (!mutex_) return {};

        const ULONGLONG limite = GetTickCount64() + ATTESA_CONSEGNA_MS;
        std::string errore = "the running instance did not answer";
        // The mutex is tried again on every round, so if the running instance ends in the meantime
        // this launch takes its place. Only Riprova leads to another round, until about 10 seconds
        // have passed.
        for (;;) {
            const DWORD presa = WaitForSingleObject(mutex_.get(), 0);
            if (presa == WAIT_OBJECT_0 || presa == WAIT_ABANDONED) {
                // No other instance (or it ended without letting go): this one runs.
                proprietario_ = GetCurrentThreadId();
                avvia_servitore();
                return {};
            }
            // The wait itself failed, so nothing is known about another instance and this one
            // starts without serving the pipe.
            if (presa != WAIT_TIMEOUT) return {};
            const auto esito = consegna(app, errore);
            if (esito == EsitoConsegna::Fatta) {
                termina(0);
                return Esito::errore("the arguments were handed over to the running instance");
            }
            if (esito == EsitoConsegna::Rifiutata || GetTickCount64() >= limite) break;
            Sleep(100);
        }
        std::fprintf(stderr, "The running instance could not be reached: %s\n", errore.c_str());
        termina(1);
        return Esito::errore("the running instance could not be reached: " + errore);
    }

private:
    enum class EsitoConsegna { Fatta, Riprova, Rifiutata };

    void avvia_servitore() {
        // Manual reset keeps the event set once signalled, so each later wait of the thread sees
        // it as well.
        ferma_.reimposta(CreateEventW(nullptr, TRUE, FALSE, nullptr));
        if (!ferma_) return;
        // One instance of the pipe, made once: FILE_FLAG_FIRST_PIPE_INSTANCE fails when
        // someone else made the name first, and then nobody is served.
        pipe_.reimposta(CreateNamedPipeW(
            nome_pipe_.c_str(),
            PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
            PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1,
            16, static_cast<DWORD>(MASSIMO_MESSAGGIO_ISTANZA), 0, &attributi_));
        if (!pipe_) {
            std::fprintf(stderr, "The single-instance pipe could not be made: %s\n",
                         testo_errore_win32(GetLastError()).c_str());
            return;
        }
        try {
            servitore_ = std::thread([this] { servi(); });
        } catch (const std::system_error&) {
            // Closes the pipe, so that clients do not connect to one that no thread serves.
            pipe_.reimposta();
        }
    }

    /// The serving thread: one client at a time, until `ferma_` is set.
    void servi() {
        Maniglia evento(CreateEventW(nullptr, TRUE, FALSE, nullptr));
        if (!evento) return;
        std::string buffer(MASSIMO_MESSAGGIO_ISTANZA, '\0');
        for (;;) {
            OVERLAPPED o{};
            // One event serves all operations in turn, since only one is pending at a time; it is
            // reset before each.
            o.hEvent = evento.get();
            ResetEvent(evento.get());
            bool connesso = ConnectNamedPipe(pipe_.get(), &o) != FALSE;
            if (!connesso) {
                const DWORD e = GetLastError();
                // The client connected before ConnectNamedPipe was called, so there is nothing to
                // wait for. With ERROR_NO_DATA the client has already gone, and the disconnect
                // below frees the pipe for the next one.
                if (e == ERROR_PIPE_CONNECTED) {
                    connesso = true;
                } else if (e == ERROR_IO_PENDING) {
                    DWORD n = 0, errore = 0;
                    connesso = attendi(pipe_.get(), o, ferma_.get(), INFINITE, n, errore);
                } else if (e != ERROR_NO_DATA) {
                    // An error that may come again at once: do not spin on it.
                    if (WaitForSingleObject(ferma_.get(), 200) == WAIT_OBJECT_0) return;
                }
            }
            if (WaitForSingleObject(ferma_.get(), 0) == WAIT_OBJECT_0) return;
            if (connesso) servi_cliente(evento.get(), buffer);
            // The same pipe instance is reused, and it must be disconnected before it can accept
            // another client.
            DisconnectNamedPipe(pipe_.get());
        }
    }

    void servi_cliente(HANDLE evento, std::string& buffer) {
        // Only a process of this user may hand anything over.
        ULONG pid = 0;
        // Returning without an answer makes the client's read fail once the pipe is disconnected,
        // which the client treats as a reason to retry.
        if (!GetNamedPipeClientProcessId(pipe_.get(), &pid) || !processo_dell_utente(pid, sid_))
            return;

        OVERLAPPED o{};
        o.hEvent = evento;
        ResetEvent(evento);
        DWORD letti = 0, errore = ERROR_SUCCESS;
        bool letto = ReadFile(pipe_.get(), buffer.data(), static_cast<DWORD>(buffer.size()), &letti,
                              &o) != FALSE;
        if (!letto) {
            errore = GetLastError();
            if (errore == ERROR_IO_PENDING) {
                letto = attendi(pipe_.get(), o, ferma_.get(), ATTESA_LETTURA_MS, letti, errore);
            } else if (errore == ERROR_MORE_DATA) {
                // Counted as read so that the client gets an explicit refusal: errore stays set,
                // decoding is skipped and consegna remains empty.
                letto = true;
            }
        }
        if (!letto) return;
        std::optional<Consegna> consegna;
        // ERROR_MORE_DATA: the message is larger than the limit.
        if (errore == ERROR_SUCCESS)
            consegna = decodifica_consegna(std::string_view(buffer.data(), letti));
        const bool accettata = consegna && consegna_alla_ui(std::move(*consegna));
        rispondi(evento, accettata ? ACCETTATA : RIFIUTATA);
    }

    bool consegna_alla_ui(Consegna consegna) {
        // The weak pointer is locked only for the length of this call. If the application is
        // already gone, the client is refused.
        const auto nucleo = nucleo_.lock();
        if (!nucleo) return false;
        const AppHandle app(nucleo);
        return app.esegui_su_ui(
            [app, gestore = gestore_, consegna = std::move(consegna)]() mutable {
                // Without a handler the message is still accepted, but nothing is done with it.
                if (gestore)
                    gestore(app, std::move(consegna.argomenti), std::move(consegna.cartella));
            });
    }

    void rispondi(HANDLE evento, char risposta) {
        OVERLAPPED o{};
        o.hEvent = evento;
        ResetEvent(evento);
        DWORD scritti = 0, errore = 0;
        if (!WriteFile(pipe_.get(), &risposta, 1, &scritti, &o) &&
            GetLastError() == ERROR_IO_PENDING)
            attendi(pipe_.get(), o, ferma_.get(), ATTESA_LETTURA_MS, scritti, errore);
        // Waits until the client has read the answer, because disconnecting discards unread data.
        FlushFileBuffers(pipe_.get());
    }

    /// Hands this launch's arguments and working folder to the running instance.
    EsitoConsegna consegna(const AppHandle& app, std::string& errore) {
        // The identification level lets the server learn who the client is but not act in its
        // name. A missing pipe is worth a retry, since the running instance may hold the mutex
        // before it has made the pipe.
        Maniglia pipe(CreateFileW(nome_pipe_.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                  OPEN_EXISTING, SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION,
                                  nullptr));
        if (!pipe) {
            const DWORD e = GetLastError();
            errore = testo_errore_win32(e);
            if (e == ERROR_PIPE_BUSY) WaitNamedPipeW(nome_pipe_.c_str(), 500);
            return EsitoConsegna::Riprova;
        }
        // The other end must be this user's own process too.
        ULONG pid = 0;
        if (!GetNamedPipeServerProcessId(pipe.get(), &pid) || !processo_dell_utente(pid, sid_)) {
            errore = "the pipe is served by a process of another user";
            return EsitoConsegna::Rifiutata;
        }
        DWORD modo = PIPE_READMODE_MESSAGE;
        SetNamedPipeHandleState(pipe.get(), &modo, nullptr, nullptr);

        // The first call counts the terminating null and the second does not: for C:\Dati they
        // return 8 and 7, and the resize drops the extra character. A failure gives an empty
        // folder.
        DWORD n = GetCurrentDirectoryW(0, nullptr);
        std::wstring cartella(n, L'\0');
        n = n ? GetCurrentDirectoryW(n, cartella.data()) : 0;
        cartella.resize(n);
        const std::string messaggio = codifica_consegna(app.argomenti(), utf16_a_utf8(cartella));
        if (messaggio.size() > MASSIMO_MESSAGGIO_ISTANZA) {
            errore = "the arguments are too long to be handed over";
            return EsitoConsegna::Rifiutata;
        }
        DWORD scritti = 0;
        // On a message pipe one write is one message, so the whole hand-over must go out in a
        // single call.
        if (!WriteFile(pipe.get(), messaggio.data(), static_cast<DWORD>(messaggio.size()), &scritti,
                       nullptr) ||
            scritti != messaggio.size()) {
            errore = testo_errore_win32(GetLastError());
            return EsitoConsegna::Riprova;
        }
        char risposta = 0;
        DWORD letti = 0;
        if (!ReadFile(pipe.get(), &risposta, 1, &letti, nullptr) || letti != 1) {
            errore = "no answer: " + testo_errore_win32(GetLastError());
            return EsitoConsegna::Riprova;
        }
        if (risposta != ACCETTATA) {
            errore = "the running instance refused the hand-over";
            return EsitoConsegna::Rifiutata;
        }
        return EsitoConsegna::Fatta;
    }

    void termina(int codice) {
        if (fine_) {
            fine_(codice);
            return;
        }
        std::fflush(nullptr);
        ExitProcess(static_cast<UINT>(codice));
    }

    const GestoreSecondaIstanza gestore_;
    const FineProcesso fine_;
    // Weak, so that the plugin does not keep the application's core alive.
    std::weak_ptr<Nucleo> nucleo_;
    std::string sid_;
    std::wstring nome_pipe_;
    // Holds the descriptor that attributi_ points into, for both the mutex and the pipe.
    MemoriaLocale<void> descrittore_;
    SECURITY_ATTRIBUTES attributi_{};
    Maniglia mutex_;
    // A mutex can be released only by the thread that owns it; 0 means it was never taken.
    DWORD proprietario_ = 0;
    Maniglia ferma_;
    Maniglia pipe_;
    std::thread servitore_;
};

}  // namespace

std::wstring nome_mutex_istanza(std::string_view identificatore, std::wstring_view sid) {
    return L"Local\\" + per_nome(identificatore) + L".IstanzaSingola." + std::wstring(sid);
}

// Pipe names are shared by the whole machine, unlike names under "Local\", so the session id has
// to be part of the name to keep two sessions of one user apart.
std::wstring nome_pipe_istanza(std::string_view identificatore, std::wstring_view sid,
                               std::uint32_t sessione) {
    return L"\\\\.\\pipe\\" + per_nome(identificatore) + L".IstanzaSingola." + std::wstring(sid) +
           L"." + std::to_wstring(sessione);
}

std::optional<std::wstring> nome_pipe_istanza_corrente(std::string_view identificatore) {
    const auto sid = sid_testo(sid_di_processo(GetCurrentProcess()));
    DWORD sessione = 0;
    if (!sid || !ProcessIdToSessionId(GetCurrentProcessId(), &sessione)) return std::nullopt;
    return nome_pipe_istanza(identificatore, *sid, sessione);
}

// One argument "a" with the folder "C:\" gives 4 (tag) + 4 (count) + 4 + 1 + 4 + 3 = 20 bytes. No
// size limit is applied here; the sender compares the result with MASSIMO_MESSAGGIO_ISTANZA.
std::string codifica_consegna(const std::vector<std::string>& argomenti,
                              std::string_view cartella) {
    std::string s(ETICHETTA);
    scrivi_u32(s, static_cast<std::uint32_t>(argomenti.size()));
    for (const auto& a : argomenti) {
        scrivi_u32(s, static_cast<std::uint32_t>(a.size()));
        s += a;
    }
    scrivi_u32(s, static_cast<std::uint32_t>(cartella.size()));
    s += cartella;
    return s;
}

std::optional<Consegna> decodifica_consegna(std::string_view messaggio) {
    if (messaggio.size() > MASSIMO_MESSAGGIO_ISTANZA || !messaggio.starts_with(ETICHETTA))
        return std::nullopt;
    messaggio.remove_prefix(ETICHETTA.size());
    std::uint32_t n = 0;
    if (!leggi_u32(messaggio, n) || n > MASSIMO_ARGOMENTI) return std::nullopt;
    Consegna c;
    c.argomenti.resize(n);
    for (auto& a : c.argomenti) {
        if (!leggi_testo(messaggio, a)) return std::nullopt;
    }
    // Bytes left over after the folder make the message invalid, just as missing ones do.
    if (!leggi_testo(messaggio, c.cartella) || !messaggio.empty()) return std::nullopt;
    return c;
}

std::unique_ptr<Plugin> plugin_istanza_singola(GestoreSecondaIstanza gestore, FineProcesso fine) {
    return std::make_unique<PluginIstanzaSingola>(std::move(gestore), std::move(fine));
}

}  // namespace lumora::shell::win32
