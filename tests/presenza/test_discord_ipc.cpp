// The Discord channel against a stand-in Discord server on a Unix socket in a
// temporary runtime folder: the handshake and its reply, SET_ACTIVITY on the wire,
// a server that goes away, replies that are late, too long or malformed, a peer
// that stops reading, where the sockets are looked for, and sockets that another
// user has placed in a shared folder.

#include <array>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "presenza/ciclo_presenza.hpp"
#include "sistema/discord_ipc.hpp"
#include "supporto/cartelle.hpp"
#include "util/json.hpp"

namespace lumora {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using std::chrono::seconds;

// The handshake test expects this id spelled out in its payload, so a change here must be made
// there too.
constexpr const char* ID_APP = "1234567890123456789";
constexpr std::uint32_t UID_ALTRO = 65534;

// Pins the version digit to 4 and the variant digit to 8, 9, a or b, and accepts lower case only,
// so an identifier with capitals fails.
const std::regex FORMA_UUID4(
    "^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");

// --- test scaffolding -------------------------------------------------------------

using lumora::test::CartellaTemporanea;

/// Points the folder variables that the channel reads at `cartella` (the first one),
/// the others unset; the old values come back at the end.
class Ambiente {
public:
    // `valori` is matched to `NOMI` by position, so the parameters and the names must stay in the
    // same order. The environment belongs to the whole process: build one of these before starting
    // anything that reads the variables from another thread.
    explicit Ambiente(const std::optional<std::string>& xdg,
                      const std::optional<std::string>& tmpdir = std::nullopt,
                      const std::optional<std::string>& tmp = std::nullopt,
                      const std::optional<std::string>& temp = std::nullopt) {
        const std::optional<std::string> valori[] = {xdg, tmpdir, tmp, temp};
        for (std::size_t i = 0; i < 4; ++i) {
            const char* vecchio = std::getenv(NOMI[i]);
            // The text is copied because the pointer from getenv may stop being valid once the
            // variable is set again. A missing variable is kept as nullopt, apart from one that
            // was set to an empty text.
            vecchi_[i] = vecchio ? std::optional<std::string>(vecchio) : std::nullopt;
            imposta(NOMI[i], valori[i]);
        }
    }
    ~Ambiente() {
        for (std::size_t i = 0; i < 4; ++i) imposta(NOMI[i], vecchi_[i]);
    }

private:
    static void imposta(const char* nome, const std::optional<std::string>& valore) {
        // An empty text still sets the variable. Unset and empty are two different inputs for the
        // folder lookup, and the tests below use both.
        if (valore) {
            ::setenv(nome, valore->c_str(), 1);
        } else {
            ::unsetenv(nome);
        }
    }
    static constexpr const char* NOMI[4] = {"XDG_RUNTIME_DIR", "TMPDIR", "TMP", "TEMP"};
    std::optional<std::string> vecchi_[4];
};

struct Frame {
    std::uint32_t opcode = 0;
    std::string payload;
};

// `lunghezza` goes into the header as given and is not checked against the payload, which is how
// the tests build frames that lie: (1, 10, "{}") announces ten bytes and carries two. The overload
// below fills in the true size.
std::string frame_grezzo(std::uint32_t opcode, std::uint32_t lunghezza,
                         const std::string& payload) {
    const auto intestazione = sistema::intestazione_frame(opcode, lunghezza);
    return std::string(intestazione.begin(), intestazione.end()) + payload;
}

std::string frame_grezzo(std::uint32_t opcode, const std::string& payload) {
    return frame_grezzo(opcode, static_cast<std::uint32_t>(payload.size()), payload);
}

const std::string RISPOSTA_PRONTO =
    frame_grezzo(1, R"({"cmd":"DISPATCH","data":{"v":1},"evt":"READY","nonce":null})");

// Returns a listening descriptor that the caller must close, or -1. Binding creates a file at
// `percorso` that closing the descriptor does not remove, and a second bind on an existing file
// fails, so a path has to be removed before it is used again.
int socket_in_ascolto(const fs::path& percorso) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un indirizzo{};
    indirizzo.sun_family = AF_UNIX;
    // The structure starts zeroed and the copy stops one byte short, so the path always ends with
    // a NUL. A path too long for `sun_path` would be cut without an error, so temporary folders
    // need short names.
    std::strncpy(indirizzo.sun_path, percorso.c_str(), sizeof(indirizzo.sun_path) - 1);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&indirizzo), sizeof(indirizzo)) != 0 ||
        ::listen(fd, 4) != 0) {
        if (fd >= 0) ::close(fd);
        return -1;
    }
    return fd;
}

/// How the stand-in server answers each connection.
struct Comportamento {
    /// Bytes written once the handshake frame has been read (empty: never answers).
    std::string risposta = RISPOSTA_PRONTO;
    /// Pause between two bytes of the answer (0: all at once).
    milliseconds pausa{0};
    /// Reads the frames that follow the answer; false: stops reading.
    bool legge_dopo = true;
};

/// A Discord stand-in listening on `percorso`, serving one connection at a time on a
/// thread of its own. It records every frame it reads (handshakes included).
class ServerDiscord {
public:
    // The socket is already listening before the thread starts, so a client may connect as soon as
    // the constructor returns; the kernel holds the connection until the thread accepts it.
    ServerDiscord(const fs::path& percorso, Comportamento comportamento)
        : comportamento_(std::move(comportamento)), ascolto_(socket_in_ascolto(percorso)) {
        if (ascolto_ < 0 || ::pipe2(sveglia_, O_CLOEXEC) != 0) throw std::runtime_error("server");
        filo_ = std::thread([this] { esegui(); });
    }
    // The byte is never read back, so the pipe stays readable and every later wait in the thread
    // also sees the stop. The descriptors are closed only after the join, since the thread uses
    // them until then.
    ~ServerDiscord() {
        (void)!::write(sveglia_[1], "x", 1);
        filo_.join();
        ::close(ascolto_);
        ::close(sveglia_[0]);
        ::close(sveglia_[1]);
    }

    // Takes the oldest frame not yet taken, in order of arrival and across connections. A frame
    // that came before the call is returned at once; with a limit of zero this only looks at the
    // queue. Gives nullopt when the time runs out.
    std::optional<Frame> prossimo_frame(milliseconds limite = milliseconds(10'000)) {
        std::unique_lock lock(mutex_);
        if (!cambiato_.wait_for(lock, limite, [&] { return !frame_.empty(); })) return std::nullopt;
        Frame f = std::move(frame_.front());
        frame_.pop_front();
        return f;
    }
    // Counts connections when they are accepted, before their handshake is read.
    int connessioni() {
        std::lock_guard lock(mutex_);
        return connessioni_;
    }
    /// Waits until `n` connections have ended on the server's side.
    bool attendi_chiuse(int n, milliseconds limite = milliseconds(10'000)) {
        // `chiuse_` counts from the start of the server and is never reset, so `n` is a running
        // total and not a number of further connections.
        std::unique_lock lock(mutex_);
        return cambiato_.wait_for(lock, limite, [&] { return chiuse_ >= n; });
    }
    /// The server drops the connection it is serving.
    void chiudi_connessione() {
        // Shuts the socket down without closing it: the descriptor belongs to the serving thread,
        // which wakes from its wait, reads the end of the stream and closes it itself. The lock
        // keeps the descriptor from being retired in between.
        std::lock_guard lock(mutex_);
        if (connessione_ >= 0) ::shutdown(connessione_, SHUT_RDWR);
    }

private:
    /// Waits for `fd` (with `eventi`) or the stop; false on stop.
    bool attendi(int fd, short eventi, int limite_ms = -1) {
        // A timeout counts as success, because only the stop has to end the work; the slow answer
        // relies on this to use the wait as its pause. With `eventi` at 0, poll still reports a
        // hang-up or an error on `fd`. A limit of -1 waits without end.
        for (;;) {
            pollfd p[2] = {{fd, eventi, 0}, {sveglia_[0], POLLIN, 0}};
            const int esito = ::poll(p, 2, limite_ms);
            if (esito < 0 && errno == EINTR) continue;
            // The stop wins even when `fd` is ready too, so a busy client cannot delay the
            // destructor.
            return esito >= 0 && (p[1].revents & POLLIN) == 0;
        }
    }
    // A stream may hand over fewer bytes than asked, so this goes on until all `n` have come. With
    // `n` at 0 it succeeds without touching the socket, which is what an empty payload needs.
    // False means the stop, an error or a peer that has closed.
    bool leggi(int fd, char* dati, std::size_t n) {
        while (n > 0) {
            if (!attendi(fd, POLLIN)) return false;
            const ssize_t letti = ::recv(fd, dati, n, 0);
            if (letti <= 0) return false;
            dati += letti;
            n -= static_cast<std::size_t>(letti);
        }
        return true;
    }
    bool leggi_frame(int fd, Frame& frame) {
        std::array<unsigned char, 8> byte{};
        if (!leggi(fd, reinterpret_cast<char*>(byte.data()), byte.size())) return false;
        const auto intestazione = sistema::leggi_intestazione_frame(byte);
        // Checked before the payload is allocated, so a wrong header cannot ask for up to 4 GiB of
        // memory.
        if (intestazione.lunghezza > 16u * 1024 * 1024) return false;
        frame.opcode = intestazione.opcode;
        frame.payload.assign(intestazione.lunghezza, '\0');
        return leggi(fd, frame.payload.data(), frame.payload.size());
    }
    // The frame is stored under the lock and the waiters are woken after it is released, so they
    // do not wake only to wait for the mutex.
    void registra(Frame frame) {
        {
            std::lock_guard lock(mutex_);
            frame_.push_back(std::move(frame));
        }
        cambiato_.notify_all();
    }
    // Serves one connection from the handshake to its end; returning is what lets `esegui` close
    // it. With an empty answer the sending loop does not run and the server goes on to read, so a
    // client that waits for a reply gets none until it gives up.
    void servi(int fd) {
        Frame handshake;
        if (!leggi_frame(fd, handshake)) return;
        registra(std::move(handshake));
        const std::string& risposta = comportamento_.risposta;
        const bool goccia = comportamento_.pausa.count() > 0;
        for (std::size_t i = 0; i < risposta.size();) {
            const std::size_t n = goccia ? 1 : risposta.size() - i;
            // The server shares the process with the client, and the fixture leaves SIGPIPE at its
            // default action. Without MSG_NOSIGNAL, a client that leaves in the middle of an
            // answer would end the whole test run.
            const ssize_t scritti = ::send(fd, risposta.data() + i, n, MSG_NOSIGNAL);
            if (scritti <= 0) return;
            i += static_cast<std::size_t>(scritti);
            // If the client hangs up during the pause, the wait ends early but still returns true;
            // it is the next send that fails and ends the connection.
            if (goccia && !attendi(fd, 0, static_cast<int>(comportamento_.pausa.count()))) return;
        }
        if (!comportamento_.legge_dopo) {
            // Reads nothing more: waits for a hang-up on either side, or the stop.
            attendi(fd, 0);
            return;
        }
        // The same `Frame` is reused after being moved from, which works because `leggi_frame`
        // assigns both fields before it returns true.
        for (Frame frame; leggi_frame(fd, frame);) registra(std::move(frame));
    }
    void esegui() {
        // Connections are served one after another: a second client stays in the listen queue
        // until `servi` returns for the first.
        while (attendi(ascolto_, POLLIN)) {
            const int fd = ::accept4(ascolto_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) continue;
            {
                std::lock_guard lock(mutex_);
                connessione_ = fd;
                ++connessioni_;
            }
            servi(fd);
            {
                // The descriptor is forgotten before it is closed. Otherwise `chiudi_connessione`
                // could shut down an unrelated file that had been given the same number.
                std::lock_guard lock(mutex_);
                connessione_ = -1;
                ++chiuse_;
            }
            ::close(fd);
            cambiato_.notify_all();
        }
    }

    Comportamento comportamento_;
    int ascolto_;
    int sveglia_[2] = {-1, -1};
    std::mutex mutex_;
    std::condition_variable cambiato_;
    std::deque<Frame> frame_;
    int connessione_ = -1;
    int connessioni_ = 0;
    int chiuse_ = 0;
    std::thread filo_;
};

// Shortens the two waits and leaves the other limits at their defaults, so tests that run into a
// timeout finish quickly.
sistema::LimitiDiscord limiti_brevi() {
    sistema::LimitiDiscord limiti;
    limiti.attesa_risposta = milliseconds(300);
    limiti.attesa_scrittura = milliseconds(300);
    return limiti;
}

class CanaleDiscord : public ::testing::Test {
protected:
    void SetUp() override {
        // A write to a peer that has gone must not raise SIGPIPE: keep its default
        // action (ending the process) so that any such write fails the run.
        std::signal(SIGPIPE, SIG_DFL);
    }
    // Declared before `ambiente`, which is built from its path; the reverse order of destruction
    // then restores the variables before the folder goes.
    CartellaTemporanea runtime{"lumora-discord"};  // mode 0700
    Ambiente ambiente{runtime.percorso().string()};
};

// --- the wire, end to end ------------------------------------------------------------

TEST_F(CanaleDiscord, HandshakeRispostaSetActivityPoiIlServerChiudeEPoiSiRiconnette) {
    ServerDiscord server(runtime.percorso() / "discord-ipc-0", Comportamento{});
    MotorePresenza motore(1700000000,
                          [] { return sistema::connetti_discord(ID_APP, limiti_brevi()); });
    // The instants given to `passo` are made up and moved by hand, so the 30-second wait between
    // attempts is tested without sleeping.
    const auto t0 = util::IstanteMonotono{} + std::chrono::hours(1);

    ASSERT_TRUE(
        motore.passo(MessaggioPresenza{MessaggioPresenza::Pagina{"Quiz | Lumora", "/quiz"}}, t0));
    ASSERT_TRUE(motore.connesso());
    auto handshake = server.prossimo_frame();
    ASSERT_TRUE(handshake);
    EXPECT_EQ(handshake->opcode, 0u);
    // Compared byte for byte, so the order of the keys and the lack of spaces are part of what is
    // checked.
    EXPECT_EQ(handshake->payload, R"({"client_id":"1234567890123456789","v":1})");

    auto comando = server.prossimo_frame();
    ASSERT_TRUE(comando);
    EXPECT_EQ(comando->opcode, 1u);
    const auto json = util::Json::parse(comando->payload);
    EXPECT_EQ(json.at("cmd"), "SET_ACTIVITY");
    EXPECT_EQ(json.at("args").at("pid"), static_cast<std::uint32_t>(::getpid()));
    const std::string nonce = json.at("nonce").get<std::string>();
    EXPECT_TRUE(std::regex_match(nonce, FORMA_UUID4)) << nonce;
    // The nonce and the process id change from run to run, so they are put into the expected text;
    // the rest is fixed. The title "Quiz | Lumora" gives the state "Quiz", the path "/quiz" ends
    // the first button's address, and the start is the number given to the constructor of
    // `motore`.
    EXPECT_EQ(
        comando->payload,
        R"({"args":{"activity":{"assets":{"large_image":"https://www.sito.prova/icona.png","large_text":"Lumora"},)"
        R"("buttons":[{"label":"Apri la pagina","url":"https://www.sito.prova/quiz"},)"
        R"({"label":"Entra nel server","url":"https://discord.prova/invito"}],)"
        R"("details":"Su Lumora","state":"Quiz","timestamps":{"start":1700000000}},"pid":)" +
            std::to_string(::getpid()) + R"(},"cmd":"SET_ACTIVITY","nonce":")" + nonce + R"("})");

    // Discord goes away: the next send fails quietly and the connection is dropped.
    server.chiudi_connessione();
    // Waiting here makes sure that the server has finished with the first connection, so the next
    // send meets a closed peer and the thread is free to accept the later one.
    ASSERT_TRUE(server.attendi_chiuse(1));
    EXPECT_TRUE(motore.passo(
        MessaggioPresenza{MessaggioPresenza::Pagina{"Classifiche | Lumora", "/classifiche"}},
        t0 + seconds(10)));
    EXPECT_FALSE(motore.connesso());

    // 20 s after the last attempt: no new one (a connection would have shown its
    // handshake before the step returned).
    EXPECT_TRUE(motore.passo(util::Scaduto{}, t0 + seconds(20)));
    // Both frames of the first connection have been taken, so anything left in the queue could
    // only come from a new one.
    EXPECT_FALSE(server.prossimo_frame(milliseconds(0)));
    EXPECT_EQ(server.connessioni(), 1);

    // 30 s after it: connected again, and the current page is sent.
    EXPECT_TRUE(motore.passo(util::Scaduto{}, t0 + seconds(30)));
    EXPECT_TRUE(motore.connesso());
    EXPECT_EQ(server.connessioni(), 2);
    handshake = server.prossimo_frame();
    ASSERT_TRUE(handshake);
    EXPECT_EQ(handshake->opcode, 0u);
    comando = server.prossimo_frame();
    ASSERT_TRUE(comando);
    // The step at 30 seconds carries no page, so this state must come from the page whose send
    // failed at 10 seconds: a failed send must not lose it.
    EXPECT_EQ(util::Json::parse(comando->payload).at("args").at("activity").at("state"),
              "Classifiche");
}

TEST_F(CanaleDiscord, SpegniScriveCancellaEChiusuraSulFilo) {
    ServerDiscord server(runtime.percorso() / "discord-ipc-0", Comportamento{});
    MotorePresenza motore(1, [] { return sistema::connetti_discord(ID_APP, limiti_brevi()); });
    const auto t0 = util::IstanteMonotono{} + std::chrono::hours(1);
    motore.passo(MessaggioPresenza{MessaggioPresenza::Pagina{"Quiz | Lumora", "/quiz"}}, t0);
    motore.passo(MessaggioPresenza{MessaggioPresenza::Spegni{}}, t0 + seconds(1));

    // The order expected is handshake, page, cleared activity, close. The first two are only
    // counted, and the checks look at the last two.
    std::vector<Frame> visti;
    for (int i = 0; i < 4; ++i) {
        auto frame = server.prossimo_frame();
        ASSERT_TRUE(frame) << i;
        visti.push_back(*frame);
    }
    EXPECT_EQ(visti[2].opcode, 1u);
    EXPECT_TRUE(util::Json::parse(visti[2].payload).at("args").at("activity").is_null());
    EXPECT_EQ(visti[3].opcode, 2u);
    EXPECT_EQ(visti[3].payload, "{}");
    // Then the channel is closed.
    EXPECT_TRUE(server.attendi_chiuse(1));
}

// --- the handshake reply, bounded ------------------------------------------------------

TEST_F(CanaleDiscord, RisposteAccettateERifiutate) {
    // The two quotes count: 65,534 letters plus 2 make exactly 65,536 bytes, and the next text is
    // one byte longer. Both are valid JSON, so only the size can tell them apart.
    const std::string json_64k = "\"" + std::string(64 * 1024 - 2, 'a') + "\"";
    const std::string json_64k_piu_uno = "\"" + std::string(64 * 1024 - 1, 'a') + "\"";
    struct Caso {
        const char* nome;
        std::string risposta;
        bool accettata;
    };
    // The texts that hold a NUL are built with an explicit length, or they would end at the first
    // one. The short and silent answers leave the connection open, so the client can refuse them
    // only by running out of time; the others arrive whole or with a length to refuse.
    const std::vector<Caso> casi = {
        {"empty object", frame_grezzo(1, "{}"), true},
        {"opcode and content are not looked at", frame_grezzo(7, "[1,2]"), true},
        {"exactly 64 KiB", frame_grezzo(1, json_64k), true},
        {"64 KiB and one byte", frame_grezzo(1, json_64k_piu_uno), false},
        {"4 GiB announced", frame_grezzo(1, 0xFFFFFFFFu, "{}"), false},
        {"not JSON", frame_grezzo(1, "nope"), false},
        {"NUL and text after the value", frame_grezzo(1, std::string("{}\0x", 4)), false},
        {"nested 20,000 deep", frame_grezzo(1, std::string(20000, '[') + std::string(20000, ']')),
         false},
        {"empty payload", frame_grezzo(1, ""), false},
        {"invalid UTF-8", frame_grezzo(1, "\"\xFF\""), false},
        {"short payload", frame_grezzo(1, 10, "{}"), false},
        {"short header", std::string("\x01\x00\x00", 3), false},
        {"never answers", "", false},
    };
    const fs::path percorso = runtime.percorso() / "discord-ipc-0";
    for (const auto& caso : casi) {
        // A fresh server for each case.
        std::error_code errore;
        fs::remove(percorso, errore);
        Comportamento comportamento;
        comportamento.risposta = caso.risposta;
        ServerDiscord server(percorso, comportamento);
        sistema::LimitiDiscord limiti = limiti_brevi();
        // An accepted answer gets ten seconds, so that a slow machine does not turn it into a
        // refusal. For a refused one the limit may be what ends the wait, so it stays short.
        limiti.attesa_risposta = milliseconds(caso.accettata ? 10'000 : 300);
        auto connessione = sistema::connetti_discord(ID_APP, limiti);
        EXPECT_EQ(connessione != nullptr, caso.accettata) << caso.nome;
        if (!caso.accettata) {
            // The client has let go of the channel.
            EXPECT_TRUE(server.attendi_chiuse(1)) << caso.nome;
        }
    }
}

TEST_F(CanaleDiscord, RispostaAGocceAbbandonataEntroIlLimiteTotale) {
    // 60 valid bytes, one every 50 ms: each byte comes well within 300 ms, the whole
    // reply does not. A limit per read would wait for it all and accept it.
    Comportamento comportamento;
    // At this pace only six or seven bytes have gone after 300 ms, fewer than the eight of the
    // header, so the client must give up while still reading the header. The whole answer would
    // take about three seconds.
    comportamento.risposta = frame_grezzo(1, "{\"dati\":\"" + std::string(42, 'x') + "\"}");
    comportamento.pausa = milliseconds(50);
    ServerDiscord server(runtime.percorso() / "discord-ipc-0", comportamento);
    EXPECT_EQ(sistema::connetti_discord(ID_APP, limiti_brevi()), nullptr);
    EXPECT_TRUE(server.attendi_chiuse(1));
}

TEST_F(CanaleDiscord, UnPeerCheNonLeggePiuFaFallireLInvioSenzaBloccare) {
    Comportamento comportamento;
    comportamento.legge_dopo = false;
    ServerDiscord server(runtime.percorso() / "discord-ipc-0", comportamento);
    auto connessione = sistema::connetti_discord(ID_APP, limiti_brevi());
    ASSERT_TRUE(connessione);
    // Far more than the socket buffers normally hold, so the write cannot finish while the server
    // is not reading.
    const std::string grande(8 * 1024 * 1024, 'x');
    // The write runs on its own thread so that one that hangs can be reported. The future waits
    // for that thread when it is destroyed, so after a failure the connection has to be dropped or
    // the test would never end.
    auto invio =
        std::async(std::launch::async, [&] { return connessione->invia_frame(1, grande); });
    if (invio.wait_for(seconds(20)) != std::future_status::ready) {
        server.chiudi_connessione();  // unblocks the writer so the test can end
        ADD_FAILURE() << "the write did not give up";
    }
    EXPECT_FALSE(invio.get());
}

// --- where the sockets are ------------------------------------------------------------

TEST(CartellaSocketDiscord, PrimaVariabileImpostataPoiTmp) {
    struct Caso {
        std::optional<std::string> xdg, tmpdir, tmp, temp;
        std::string attesa;
    };
    // An empty variable counts as unset: in the third row the first two are empty and "/b" is
    // chosen. The value is taken as it stands, and "/tmp" is used when none of the four has a
    // text.
    const std::vector<Caso> casi = {
        {"/run/user/1000", "/a", "/b", "/c", "/run/user/1000"},
        {std::nullopt, "/a", "/b", "/c", "/a"},
        {"", "", "/b", "/c", "/b"},
        {std::nullopt, std::nullopt, std::nullopt, "/c", "/c"},
        {std::nullopt, std::nullopt, std::nullopt, std::nullopt, "/tmp"},
        {"", "", "", "", "/tmp"},
    };
    for (const auto& caso : casi) {
        Ambiente ambiente(caso.xdg, caso.tmpdir, caso.tmp, caso.temp);
        EXPECT_EQ(sistema::cartella_socket_discord(), fs::path(caso.attesa));
    }
}

TEST(CartellaSocketDiscord, OrdineDeiPercorsi) {
    // Ten numbers by three places. The number changes slowest, so an entry is at 3 * number +
    // place: snap.discord with number 9 is at 3 * 9 + 2 = 29.
    const auto percorsi = sistema::percorsi_socket_discord("/run/user/7");
    ASSERT_EQ(percorsi.size(), 30u);
    EXPECT_EQ(percorsi[0], fs::path("/run/user/7/discord-ipc-0"));
    EXPECT_EQ(percorsi[1], fs::path("/run/user/7/app/com.discordapp.Discord/discord-ipc-0"));
    EXPECT_EQ(percorsi[2], fs::path("/run/user/7/snap.discord/discord-ipc-0"));
    EXPECT_EQ(percorsi[3], fs::path("/run/user/7/discord-ipc-1"));
    EXPECT_EQ(percorsi[29], fs::path("/run/user/7/snap.discord/discord-ipc-9"));
}

TEST_F(CanaleDiscord, TrovaFlatpakSnapEUnNumeroPiuAlto) {
    for (const auto& sotto :
         {fs::path("app/com.discordapp.Discord"), fs::path("snap.discord"), fs::path()}) {
        // Joining the empty path gives the runtime folder itself, so the last round tries number 7
        // with no subfolder.
        const fs::path cartella = runtime.percorso() / sotto;
        fs::create_directories(cartella);
        const fs::path percorso = cartella / "discord-ipc-7";
        ServerDiscord server(percorso, Comportamento{});
        // The returned connection is a temporary and is gone at the end of this statement; the
        // server has already received its handshake, which is checked next.
        EXPECT_TRUE(sistema::connetti_discord(ID_APP, limiti_brevi())) << percorso;
        auto handshake = server.prossimo_frame();
        EXPECT_TRUE(handshake) << percorso;
        fs::remove(percorso);
    }
}

TEST_F(CanaleDiscord, UnSocketMortoVienePassatoOltre) {
    // A socket file left behind by a Discord that has ended (nobody listens).
    const int morto = socket_in_ascolto(runtime.percorso() / "discord-ipc-0");
    ASSERT_GE(morto, 0);
    ::close(morto);
    ServerDiscord server(runtime.percorso() / "discord-ipc-1", Comportamento{});
    EXPECT_TRUE(sistema::connetti_discord(ID_APP, limiti_brevi()));
}

TEST(CanaleDiscordAssente, NessunSocketNessunaConnessione) {
    CartellaTemporanea vuota("lumora-discord");
    Ambiente ambiente(vuota.percorso().string());
    EXPECT_EQ(sistema::connetti_discord(ID_APP, limiti_brevi()), nullptr);
}

// --- who may serve the socket ------------------------------------------------------------

TEST(PeerDiscord, DecisioneDaCartellaEUid) {
    // The two functions are given our uid as an argument, so the tables use invented users and the
    // test runs under any account.
    constexpr std::uint32_t NOI = 1000;
    struct CasoCartella {
        std::uint32_t proprietario;
        std::uint32_t modo;
        bool riservata;
    };
    // A folder is private only if we own it and neither group nor others have any permission bit:
    // 0500 passes, while 0701 fails for a single execute bit. One owned by root is not private for
    // us, even with mode 0700.
    const std::vector<CasoCartella> cartelle = {
        {NOI, S_IFDIR | 0700, true},  {NOI, S_IFDIR | 0500, true},  {NOI, S_IFDIR | 0750, false},
        {NOI, S_IFDIR | 0701, false}, {NOI, S_IFDIR | 0755, false}, {NOI, S_IFDIR | 01777, false},
        {0, S_IFDIR | 01777, false},  {0, S_IFDIR | 0700, false},   {2000, S_IFDIR | 0700, false},
    };
    for (const auto& caso : cartelle) {
        EXPECT_EQ(sistema::cartella_riservata(caso.proprietario, caso.modo, NOI), caso.riservata)
            << caso.proprietario << " " << std::oct << caso.modo;
    }

    struct CasoPeer {
        bool riservata;
        std::optional<std::uint32_t> uid_peer;
        bool ammesso;
    };
    // In a private folder the peer's uid does not matter, even when it is unknown. Elsewhere it
    // must equal ours: root is refused, and so is a peer whose uid could not be read.
    const std::vector<CasoPeer> peer = {
        {true, NOI, true},    {true, 2000, true}, {true, std::nullopt, true},   {false, NOI, true},
        {false, 2000, false}, {false, 0, false},  {false, std::nullopt, false},
    };
    for (const auto& caso : peer) {
        EXPECT_EQ(sistema::peer_ammesso(caso.riservata, caso.uid_peer, NOI), caso.ammesso)
            << caso.riservata << " " << caso.uid_peer.value_or(99999);
    }
}

TEST(PeerDiscord, CartellaCondivisaConLoStessoUidAccettata) {
    CartellaTemporanea condivisa("lumora-discord");
    // The mode makes the folder shared, so acceptance now rests on the peer's uid, which matches
    // because the server runs in this same process.
    ASSERT_EQ(::chmod(condivisa.percorso().c_str(), 01777), 0);
    Ambiente ambiente(condivisa.percorso().string());
    ServerDiscord server(condivisa.percorso() / "discord-ipc-0", Comportamento{});
    EXPECT_TRUE(sistema::connetti_discord(ID_APP, limiti_brevi()));
}

/// What the server run by another user saw: whether it got a connection and how many
/// bytes came on it.
struct Visto {
    // -1 means that no report came back, while 0 means that the child listened and saw nothing.
    // The tests can so tell a failed setup from a client that stayed away.
    int connessioni = -1;
    long byte = -1;
};

/// Forks a child that becomes UID_ALTRO, listens on `percorso`, answers a handshake if
/// one comes, and reports what it saw once the client lets go.
Visto con_server_di_altro_utente(const fs::path& percorso, const std::function<void()>& cliente) {
    // Both pipes run from child to parent: `pronto` says that the socket is listening, `esito`
    // carries the final `Visto`.
    int pronto[2];
    int esito[2];
    if (::pipe(pronto) != 0 || ::pipe(esito) != 0) return {};
    const std::string testo = percorso.string();
    const pid_t figlio = ::fork();
    if (figlio == 0) {
        ::close(pronto[0]);
        ::close(esito[0]);
        // The group has to change first: once the process has given up uid 0 it may no longer
        // change its group.
        if (::setgid(UID_ALTRO) != 0 || ::setuid(UID_ALTRO) != 0) ::_exit(2);
        const int ascolto = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un indirizzo{};
        indirizzo.sun_family = AF_UNIX;
        std::strncpy(indirizzo.sun_path, testo.c_str(), sizeof(indirizzo.sun_path) - 1);
        if (::bind(ascolto, reinterpret_cast<sockaddr*>(&indirizzo), sizeof(indirizzo)) != 0 ||
            ::listen(ascolto, 4) != 0) {
            ::_exit(3);
        }
        (void)!::write(pronto[1], "k", 1);
        Visto visto{0, 0};
        pollfd p{ascolto, POLLIN, 0};
        // Both waits in the child end after 20 seconds, so a client that never connects or never
        // lets go cannot keep it alive for good.
        if (::poll(&p, 1, 20'000) == 1) {
            const int c = ::accept(ascolto, nullptr, nullptr);
            visto.connessioni = 1;
            char buf[4096];
            bool risposto = false;
            for (;;) {
                pollfd q{c, POLLIN, 0};
                if (::poll(&q, 1, 20'000) != 1) break;
                const ssize_t n = ::read(c, buf, sizeof(buf));
                if (n <= 0) break;
                visto.byte += n;
                // Eight bytes are a full frame header. Answering with opcode 1 and "{}" means that
                // a client which did send its handshake would connect, and the test would see it
                // instead of a timeout that looks like a refusal.
                if (!risposto && visto.byte >= 8) {
                    // Enough to look like a handshake: answer, as Discord would.
                    static const char risposta[] = {1, 0, 0, 0, 2, 0, 0, 0, '{', '}'};
                    (void)!::send(c, risposta, sizeof(risposta), MSG_NOSIGNAL);
                    risposto = true;
                }
            }
        }
        (void)!::write(esito[1], &visto, sizeof(visto));
        ::_exit(0);
    }
    ::close(pronto[1]);
    ::close(esito[1]);
    char c = 0;
    Visto visto;
    // The client runs only once the child is listening. The parent has closed its own write ends,
    // so if the child exits early this read returns 0 instead of blocking, and `visto` keeps its
    // -1 values.
    if (::read(pronto[0], &c, 1) == 1) {
        cliente();
        // The raw structure can cross the pipe because both ends are the same program. A short
        // read is treated as no report.
        if (::read(esito[0], &visto, sizeof(visto)) != sizeof(visto)) visto = {};
    }
    int stato = 0;
    ::waitpid(figlio, &stato, 0);
    ::close(pronto[0]);
    ::close(esito[0]);
    return visto;
}

TEST(PeerDiscord, SocketDiUnAltroUtenteInCartellaCondivisaRifiutato) {
    // Root is needed to give the folder to another owner and to let the child change its user.
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a server as another user";
    // A shared folder like /tmp, and another user's own folder.
    struct Caso {
        const char* nome;
        uid_t proprietario;
        mode_t modo;
    };
    // Neither folder is private to root: the first is open to everyone, the second has another
    // owner. Both therefore come down to the peer's uid, which differs from ours.
    const std::vector<Caso> casi = {
        {"shared folder", 0, 01777},
        {"another user's folder", UID_ALTRO, 0700},
    };
    for (const auto& caso : casi) {
        CartellaTemporanea cartella("lumora-discord");
        ASSERT_EQ(::chown(cartella.percorso().c_str(), caso.proprietario, caso.proprietario), 0);
        ASSERT_EQ(::chmod(cartella.percorso().c_str(), caso.modo), 0);
        Ambiente ambiente(cartella.percorso().string());
        // Starts as true so that the check below fails if the client never ran.
        bool connesso = true;
        const Visto visto = con_server_di_altro_utente(cartella.percorso() / "discord-ipc-0", [&] {
            connesso = sistema::connetti_discord(ID_APP, limiti_brevi()) != nullptr;
        });
        EXPECT_FALSE(connesso) << caso.nome;
        // The socket was reached, and let go of without a byte: no handshake, no page.
        EXPECT_EQ(visto.connessioni, 1) << caso.nome;
        EXPECT_EQ(visto.byte, 0) << caso.nome;
    }
}

}  // namespace
}  // namespace lumora
