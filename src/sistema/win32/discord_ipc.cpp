// The Discord channel on Windows: the named pipe \\?\pipe\discord-ipc-N. The pipe is
// opened for overlapped I/O so that every read and write waits against a deadline: a
// peer that never answers, answers slowly or stops reading cannot hold the caller
// beyond the limits. A pipe is used only when the process serving it runs as the
// same user, so that a pipe another user created first cannot collect what is sent.

#include "sistema/discord_ipc.hpp"
#include "sistema/win32/maniglia_win.hpp"

#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

namespace lumora::sistema {

namespace {

using Orologio = std::chrono::steady_clock;

using win32::Maniglia;

DWORD millisecondi_rimasti(Orologio::time_point scadenza) {
    const auto resto =
        std::chrono::duration_cast<std::chrono::milliseconds>(scadenza - Orologio::now()).count();
    if (resto <= 0) return 0;
    return static_cast<DWORD>(std::min<long long>(resto + 1, 0x7FFFFFFF));
}

/// One overlapped read or write, waited for until the deadline; on timeout the
/// operation is cancelled and waited for, so the buffer is free when this returns.
/// The number of bytes moved, or none on failure or timeout.
std::optional<DWORD> operazione(HANDLE pipe, bool scrittura, void* dati, DWORD n,
                                Orologio::time_point scadenza) {
    OVERLAPPED ov{};
    Maniglia evento(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!evento) return std::nullopt;
    ov.hEvent = evento.get();
    DWORD fatti = 0;
    const BOOL subito =
        scrittura ? WriteFile(pipe, dati, n, nullptr, &ov) : ReadFile(pipe, dati, n, nullptr, &ov);
    if (!subito) {
        const DWORD errore = GetLastError();
        if (errore == ERROR_MORE_DATA) {
            // A message longer than the buffer: the part read is there.
        } else if (errore != ERROR_IO_PENDING) {
            return std::nullopt;
        } else if (WaitForSingleObject(evento.get(), millisecondi_rimasti(scadenza)) !=
                   WAIT_OBJECT_0) {
            CancelIoEx(pipe, &ov);
            GetOverlappedResult(pipe, &ov, &fatti, TRUE);
            return std::nullopt;
        }
    }
    if (!GetOverlappedResult(pipe, &ov, &fatti, TRUE) && GetLastError() != ERROR_MORE_DATA)
        return std::nullopt;
    return fatti;
}

bool scrivi_tutto(HANDLE pipe, const unsigned char* dati, std::size_t n,
                  Orologio::time_point scadenza) {
    while (n > 0) {
        const auto pezzo = static_cast<DWORD>(std::min<std::size_t>(n, 1u << 20));
        const auto scritti =
            operazione(pipe, true, const_cast<unsigned char*>(dati), pezzo, scadenza);
        if (!scritti || *scritti == 0) return false;
        dati += *scritti;
        n -= *scritti;
    }
    return true;
}

bool leggi_esatti(HANDLE pipe, unsigned char* dati, std::size_t n, Orologio::time_point scadenza) {
    while (n > 0) {
        const auto pezzo = static_cast<DWORD>(std::min<std::size_t>(n, 1u << 20));
        const auto letti = operazione(pipe, false, dati, pezzo, scadenza);
        if (!letti || *letti == 0) return false;
        dati += *letti;
        n -= *letti;
    }
    return true;
}

bool scrivi_frame(HANDLE pipe, std::uint32_t opcode, std::string_view payload,
                  std::chrono::milliseconds limite) {
    if (payload.size() > UINT32_MAX) return false;
    const auto scadenza = Orologio::now() + limite;
    const auto intestazione =
        intestazione_frame(opcode, static_cast<std::uint32_t>(payload.size()));
    if (!scrivi_tutto(pipe, intestazione.data(), intestazione.size(), scadenza)) return false;
    if (payload.empty()) return true;
    return scrivi_tutto(pipe, reinterpret_cast<const unsigned char*>(payload.data()),
                        payload.size(), scadenza);
}

bool leggi_risposta(HANDLE pipe, const LimitiDiscord& limiti) {
    const auto scadenza = Orologio::now() + limiti.attesa_risposta;
    std::array<unsigned char, DIMENSIONE_INTESTAZIONE> byte{};
    if (!leggi_esatti(pipe, byte.data(), byte.size(), scadenza)) return false;
    const auto intestazione = leggi_intestazione_frame(byte);
    // Checked before any allocation: the length field alone may claim 4 GiB.
    if (intestazione.lunghezza > limiti.massimo_risposta) return false;
    std::string payload(intestazione.lunghezza, '\0');
    if (!leggi_esatti(pipe, reinterpret_cast<unsigned char*>(payload.data()), payload.size(),
                      scadenza))
        return false;
    return risposta_handshake_valida(payload);
}

/// The user SID of a process's token, as bytes; none when it cannot be read.
std::optional<std::vector<unsigned char>> utente_del_processo(HANDLE processo) {
    HANDLE token = nullptr;
    if (!OpenProcessToken(processo, TOKEN_QUERY, &token)) return std::nullopt;
    Maniglia t(token);
    DWORD dimensione = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &dimensione);
    if (dimensione == 0) return std::nullopt;
    std::vector<unsigned char> buffer(dimensione);
    if (!GetTokenInformation(token, TokenUser, buffer.data(), dimensione, &dimensione))
        return std::nullopt;
    const auto* utente = reinterpret_cast<const TOKEN_USER*>(buffer.data());
    if (!IsValidSid(utente->User.Sid)) return std::nullopt;
    const DWORD lunghezza = GetLengthSid(utente->User.Sid);
    const auto* sid = static_cast<const unsigned char*>(utente->User.Sid);
    return std::vector<unsigned char>(sid, sid + lunghezza);
}

/// Whether the process serving `pipe` runs as the same user as this process.
bool server_dello_stesso_utente(HANDLE pipe) {
    ULONG pid = 0;
    if (!GetNamedPipeServerProcessId(pipe, &pid)) return false;
    if (pid == GetCurrentProcessId()) return true;
    Maniglia processo(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
    if (!processo) return false;
    const auto suo = utente_del_processo(processo.get());
    const auto mio = utente_del_processo(GetCurrentProcess());
    return suo && mio && *suo == *mio;
}

Maniglia apri_pipe(int n) {
    const std::wstring nome = L"\\\\?\\pipe\\discord-ipc-" + std::to_wstring(n);
    // Identification level only: the server can learn who connected, not act as us.
    return Maniglia(CreateFileW(
        nome.c_str(), GENERIC_READ | GENERIC_WRITE,
        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
        FILE_FLAG_OVERLAPPED | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr));
}

class ConnessionePipe final : public ConnessioneDiscord {
public:
    ConnessionePipe(Maniglia pipe, std::chrono::milliseconds attesa_scrittura)
        : pipe_(std::move(pipe)), attesa_scrittura_(attesa_scrittura) {}

    util::Esito invia_frame(std::uint32_t opcode, std::string_view payload) override {
        if (!pipe_) return util::Esito::errore("the connection is closed");
        if (!scrivi_frame(pipe_.get(), opcode, payload, attesa_scrittura_))
            return util::Esito::errore("the frame was not written whole within " +
                                       std::to_string(attesa_scrittura_.count()) + " ms");
        return {};
    }

private:
    Maniglia pipe_;
    std::chrono::milliseconds attesa_scrittura_;
};

}  // namespace

std::unique_ptr<ConnessioneDiscord> connetti_discord(std::string_view id_applicazione,
                                                     const LimitiDiscord& limiti) {
    for (int n = 0; n <= 9; ++n) {
        Maniglia pipe = apri_pipe(n);
        if (!pipe) continue;
        // A pipe served by another user is passed over, as if it were not there.
        if (!server_dello_stesso_utente(pipe.get())) continue;

        // The first pipe that opens decides the attempt.
        if (!scrivi_frame(pipe.get(), OPCODE_HANDSHAKE, payload_handshake(id_applicazione),
                          limiti.attesa_scrittura)) {
            return nullptr;
        }
        if (!leggi_risposta(pipe.get(), limiti)) return nullptr;
        return std::make_unique<ConnessionePipe>(std::move(pipe), limiti.attesa_scrittura);
    }
    return nullptr;
}

std::uint32_t id_processo() {
    return static_cast<std::uint32_t>(GetCurrentProcessId());
}

}  // namespace lumora::sistema
