// The Discord channel over named pipes, against a pipe server running in the test:
// the handshake, the first pipe that opens, replies that are too long, late or not
// JSON, a peer that stops reading, and no server at all.

#include "sistema/discord_ipc.hpp"

#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace lumora::sistema {
namespace {

using namespace std::chrono_literals;
using Orologio = std::chrono::steady_clock;

// Loops because a byte-mode pipe can return less than was asked: a header may arrive as 3 bytes
// and then the rest. False means the pipe failed or closed before `n` bytes came, and the bytes
// read so far are lost to the caller.
bool leggi_esatti(HANDLE h, void* dati, DWORD n) {
    auto* p = static_cast<char*>(dati);
    while (n > 0) {
        DWORD letti = 0;
        if (!ReadFile(h, p, n, &letti, nullptr) || letti == 0) return false;
        p += letti;
        n -= letti;
    }
    return true;
}

// Drops the part already written from the front of the view and goes on until nothing is left;
// empty data succeeds without a write.
bool scrivi(HANDLE h, std::string_view dati) {
    while (!dati.empty()) {
        DWORD scritti = 0;
        if (!WriteFile(h, dati.data(), static_cast<DWORD>(dati.size()), &scritti, nullptr) ||
            scritti == 0)
            return false;
        dati.remove_prefix(scritti);
    }
    return true;
}

// The declared length is separate from the payload, so a test can make them disagree: frame(1, 10,
// "{}") announces 10 bytes and carries 2.
std::string frame(std::uint32_t opcode, std::uint32_t lunghezza, std::string_view payload) {
    const auto intestazione = intestazione_frame(opcode, lunghezza);
    return std::string(reinterpret_cast<const char*>(intestazione.data()), intestazione.size()) +
           std::string(payload);
}

struct FrameRicevuto {
    std::uint32_t opcode;
    std::string payload;
};

/// One pipe "discord-ipc-N" served by a thread: it takes one client, reads the
/// handshake and hands the pipe to `risposta`, which answers as the case needs; with
/// `leggi_dopo` it then collects every frame until the client goes.
class ServerPipe {
public:
    using Risposta = std::function<void(HANDLE)>;

    ServerPipe(int n, Risposta risposta, bool leggi_dopo = true, DWORD buffer = 4096)
        : nome_(L"\\\\.\\pipe\\discord-ipc-" + std::to_wstring(n)) {
        // One instance of the name is allowed, so a second server with the same number cannot
        // exist until this one closes its handle.
        pipe_ = CreateNamedPipeW(nome_.c_str(), PIPE_ACCESS_DUPLEX,
                                 PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT, 1, buffer, buffer,
                                 0, nullptr);
        // Thrown before the thread starts, so there is nothing to join.
        if (pipe_ == INVALID_HANDLE_VALUE) throw std::runtime_error("CreateNamedPipeW failed");
        filo_ = std::thread([this, risposta = std::move(risposta), leggi_dopo] {
            // A client may connect between the creation of the pipe and this call.
            // ConnectNamedPipe then returns zero with ERROR_PIPE_CONNECTED, which counts as a
            // connection.
            const bool connesso =
                ConnectNamedPipe(pipe_, nullptr) || GetLastError() == ERROR_PIPE_CONNECTED;
            // With `fermo_` set, the connection is the destructor's own wake-up and not a client.
            if (!connesso || fermo_) return;
            collegato_ = true;
            // The handshake is read and stored before any answer, so it is the first frame in the
            // list.
            if (!leggi_frame()) return;
            risposta(pipe_);
            // Without further reading the thread keeps the pipe open and idle until the
            // destructor: the client meets silence rather than a closed pipe, which is what the
            // timeout cases need.
            if (leggi_dopo) {
                while (leggi_frame()) {
                }
            } else {
                while (!fermo_) std::this_thread::sleep_for(10ms);
            }
        });
    }

    ~ServerPipe() {
        // Set before the wake-up below, so that the thread finds it when ConnectNamedPipe returns.
        fermo_ = true;
        if (!collegato_) {
            // Wakes a ConnectNamedPipe that no client reached.
            HANDLE h = CreateFileW(nome_.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                   OPEN_EXISTING, 0, nullptr);
            if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
        }
        DisconnectNamedPipe(pipe_);
        // The handle is closed after the join, because the thread uses `pipe_` until it ends.
        filo_.join();
        CloseHandle(pipe_);
    }

    // Returns a copy made under the lock, since the thread may still be adding frames.
    std::vector<FrameRicevuto> frame_ricevuti() {
        std::lock_guard lock(mutex_);
        return frame_;
    }

    /// Waits until `n` frames have arrived (or a second has passed).
    std::vector<FrameRicevuto> attendi_frame(std::size_t n) {
        // Polls for at most 5 seconds and then returns what there is, which can be fewer than `n`
        // frames, so callers check the size before indexing.
        const auto fine = Orologio::now() + 5s;
        while (Orologio::now() < fine) {
            if (frame_ricevuti().size() >= n) break;
            std::this_thread::sleep_for(5ms);
        }
        return frame_ricevuti();
    }

private:
    bool leggi_frame() {
        std::array<unsigned char, DIMENSIONE_INTESTAZIONE> byte{};
        if (!leggi_esatti(pipe_, byte.data(), static_cast<DWORD>(byte.size()))) return false;
        const auto intestazione = leggi_intestazione_frame(byte);
        std::string payload(intestazione.lunghezza, '\0');
        if (!payload.empty() && !leggi_esatti(pipe_, payload.data(), intestazione.lunghezza))
            return false;
        // Taken after the blocking reads, so a silent client does not hold up frame_ricevuti.
        std::lock_guard lock(mutex_);
        frame_.push_back({intestazione.opcode, std::move(payload)});
        return true;
    }

    std::wstring nome_;
    HANDLE pipe_ = INVALID_HANDLE_VALUE;
    std::thread filo_;
    // Written by one thread and read by the other without the mutex, hence atomic.
    std::atomic<bool> fermo_{false};
    std::atomic<bool> collegato_{false};
    std::mutex mutex_;
    std::vector<FrameRicevuto> frame_;
};

// The closure owns its payload, because it runs on the server's thread after the caller's string
// may be gone. The declared length is the true one here.
ServerPipe::Risposta risponde(std::string payload) {
    return [payload = std::move(payload)](HANDLE h) {
        scrivi(h, frame(1, static_cast<std::uint32_t>(payload.size()), payload));
    };
}

constexpr std::string_view RISPOSTA_PRONTO = R"({"cmd":"DISPATCH","evt":"READY","data":{"v":1}})";

TEST(PipeDiscord, HandshakeRispostaEFrameSuccessivi) {
    ServerPipe server(0, risponde(std::string(RISPOSTA_PRONTO)));
    auto connessione = connetti_discord("1234567890123456789");
    ASSERT_NE(connessione, nullptr);
    EXPECT_TRUE(connessione->invia_frame(OPCODE_COMANDO, R"({"cmd":"SET_ACTIVITY"})"));
    EXPECT_TRUE(connessione->invia_frame(OPCODE_CHIUSURA, "{}"));

    // Three frames: the handshake sent by connetti_discord and the two sent above, in that order.
    const auto frame = server.attendi_frame(3);
    ASSERT_EQ(frame.size(), 3u);
    EXPECT_EQ(frame[0].opcode, OPCODE_HANDSHAKE);
    EXPECT_EQ(frame[0].payload, R"({"client_id":"1234567890123456789","v":1})");
    EXPECT_EQ(frame[1].opcode, OPCODE_COMANDO);
    EXPECT_EQ(frame[1].payload, R"({"cmd":"SET_ACTIVITY"})");
    EXPECT_EQ(frame[2].opcode, OPCODE_CHIUSURA);
    EXPECT_EQ(frame[2].payload, "{}");
}

// Only number 7 is served, so the client has to go past the names that do not open instead of
// stopping at the first.
TEST(PipeDiscord, PrimaPipeCheSiApreTraLeDieci) {
    ServerPipe server(7, risponde("{}"));
    auto connessione = connetti_discord("1");
    ASSERT_NE(connessione, nullptr);
    EXPECT_EQ(server.attendi_frame(1).size(), 1u);
}

TEST(PipeDiscord, NessunServerNessunaConnessione) {
    const auto inizio = Orologio::now();
    EXPECT_EQ(connetti_discord("1"), nullptr);
    EXPECT_LT(Orologio::now() - inizio, 2s);
}

TEST(PipeDiscord, RisposteRifiutate) {
    struct Caso {
        const char* nome;
        std::string byte;  // what the server writes after the handshake
        bool accettata;
    };
    LimitiDiscord limiti;
    limiti.attesa_risposta = 500ms;
    // The limit is inclusive: {"a":"12345678"} is exactly 16 bytes and passes, while one more
    // digit makes 17 and is refused although it is valid JSON.
    limiti.massimo_risposta = 16;
    // In "non UTF-8" the byte C3 needs a continuation byte from 80 to BF and gets 28. "corta" and
    // the half header promise more than they send and leave the pipe open, so the client has to
    // give up by its time limit.
    const std::vector<Caso> casi = {
        {"al limite", frame(1, 16, R"({"a":"12345678"})"), true},
        {"oltre il limite", frame(1, 17, R"({"a":"123456789"})"), false},
        {"lunghezza enorme", frame(1, 0xFFFFFFFFu, "{}"), false},
        {"non JSON", frame(1, 5, "ciao!"), false},
        {"non UTF-8", frame(1, 6, "\"\xC3\x28\"  "), false},
        {"corta", frame(1, 10, "{}"), false},
        {"solo mezza intestazione", std::string("\x01\x00\x00", 3), false},
    };
    for (const auto& c : casi) {
        SCOPED_TRACE(c.nome);
        // A new server on the same number for each case. It is declared before the connection, so
        // the connection is destroyed first, and `c` outlives the thread that refers to it.
        ServerPipe server(
            0, [&](HANDLE h) { scrivi(h, c.byte); }, false);
        const auto inizio = Orologio::now();
        auto connessione = connetti_discord("1", limiti);
        EXPECT_EQ(connessione != nullptr, c.accettata);
        EXPECT_LT(Orologio::now() - inizio, 3s);
    }
}

TEST(PipeDiscord, RispostaInRitardoScade) {
    LimitiDiscord limiti;
    limiti.attesa_risposta = 300ms;
    // The answer comes only once the client has given up waiting for it.
    std::promise<void> arreso;
    // A shared_future can be copied, as std::function requires of what it stores; a plain future
    // cannot.
    std::shared_future<void> atteso = arreso.get_future().share();
    ServerPipe server(0, [atteso](HANDLE h) {
        atteso.wait_for(5s);
        scrivi(h, frame(1, 2, "{}"));
    });
    const auto inizio = Orologio::now();
    EXPECT_EQ(connetti_discord("1", limiti), nullptr);
    const auto durata = Orologio::now() - inizio;
    // Releases the server's thread after the time has been taken; otherwise the destructor's join
    // would wait for the rest of its 5 seconds.
    arreso.set_value();
    // 50 ms below the 300 ms limit, to allow for timer granularity; the lower bound shows that the
    // client really waited and did not fail at once.
    EXPECT_GE(durata, 250ms);
    EXPECT_LT(durata, 1200ms);
}

TEST(PipeDiscord, PeerCheNonLeggeFermaLaScritturaAlLimite) {
    LimitiDiscord limiti;
    limiti.attesa_scrittura = 300ms;
    // After its answer this server reads nothing more, and its buffers are 4096 bytes.
    ServerPipe server(0, risponde("{}"), false, 4096);
    auto connessione = connetti_discord("1", limiti);
    ASSERT_NE(connessione, nullptr);
    const auto inizio = Orologio::now();
    // 8 MiB cannot fit in the pipe's buffers, so the write can end only by the time limit and has
    // to report failure.
    EXPECT_FALSE(connessione->invia_frame(OPCODE_COMANDO, std::string(8 << 20, 'x')));
    const auto durata = Orologio::now() - inizio;
    EXPECT_LT(durata, 3s);
}

TEST(PipeDiscord, IdDelProcesso) {
    EXPECT_EQ(id_processo(), GetCurrentProcessId());
}

}  // namespace
}  // namespace lumora::sistema
