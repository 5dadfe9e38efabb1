// The Discord channel on Linux: a Unix stream socket "discord-ipc-N" in the runtime
// folder (or its Flatpak and Snap subfolders). The socket is non-blocking and every
// wait goes through poll() with a deadline, so a peer that never answers, answers
// slowly or stops reading cannot hold the caller beyond the limits.

#include "sistema/discord_ipc.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "util/risorsa.hpp"

namespace lumora::sistema {

namespace {

using Orologio = std::chrono::steady_clock;

/// Traits of a file descriptor: given back by close(); every negative value is "none".
struct TrattiDescrittore {
    using Tipo = int;
    static constexpr Tipo nullo() noexcept { return -1; }
    static bool valida(Tipo fd) noexcept { return fd >= 0; }
    static void libera(Tipo fd) noexcept { ::close(fd); }
};

/// Owns one file descriptor.
using Descrittore = util::Risorsa<TrattiDescrittore>;

/// Waits until `fd` is ready for `eventi` or the deadline passes; false on timeout or
/// error. A hang-up counts as ready: the read or write that follows reports it.
bool attendi(int fd, short eventi, Orologio::time_point scadenza) {
    for (;;) {
        const auto resto =
            std::chrono::duration_cast<std::chrono::milliseconds>(scadenza - Orologio::now());
        if (resto.count() <= 0) return false;
        pollfd p{fd, eventi, 0};
        // Round up so that a sub-millisecond rest still waits instead of spinning.
        const int esito =
            ::poll(&p, 1, static_cast<int>(std::min<long long>(resto.count() + 1, 60'000)));
        if (esito < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (esito == 0) continue;  // the loop re-checks the deadline
        if ((p.revents & POLLNVAL) != 0) return false;
        return true;
    }
}

/// Writes every byte before the deadline. MSG_NOSIGNAL: a peer that has gone makes the
/// write fail with EPIPE instead of raising SIGPIPE in the process.
bool scrivi_tutto(int fd, const unsigned char* dati, std::size_t n, Orologio::time_point scadenza) {
    while (n > 0) {
        const ssize_t scritti = ::send(fd, dati, n, MSG_NOSIGNAL);
        if (scritti > 0) {
            dati += scritti;
            n -= static_cast<std::size_t>(scritti);
            continue;
        }
        if (scritti < 0 && errno == EINTR) continue;
        if (scritti < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!attendi(fd, POLLOUT, scadenza)) return false;
            continue;
        }
        return false;
    }
    return true;
}

/// Reads exactly `n` bytes before the deadline; false on end of stream, error or timeout.
bool leggi_esatti(int fd, unsigned char* dati, std::size_t n, Orologio::time_point scadenza) {
    while (n > 0) {
        const ssize_t letti = ::recv(fd, dati, n, 0);
        if (letti > 0) {
            dati += letti;
            n -= static_cast<std::size_t>(letti);
            continue;
        }
        if (letti == 0) return false;
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            if (!attendi(fd, POLLIN, scadenza)) return false;
            continue;
        }
        return false;
    }
    return true;
}

bool scrivi_frame(int fd, std::uint32_t opcode, std::string_view payload,
                  std::chrono::milliseconds limite) {
    if (payload.size() > UINT32_MAX) return false;
    const auto scadenza = Orologio::now() + limite;
    const auto intestazione =
        intestazione_frame(opcode, static_cast<std::uint32_t>(payload.size()));
    if (!scrivi_tutto(fd, intestazione.data(), intestazione.size(), scadenza)) return false;
    if (payload.empty()) return true;
    return scrivi_tutto(fd, reinterpret_cast<const unsigned char*>(payload.data()), payload.size(),
                        scadenza);
}

/// Reads the handshake reply whole and checks it, within the limits.
bool leggi_risposta(int fd, const LimitiDiscord& limiti) {
    const auto scadenza = Orologio::now() + limiti.attesa_risposta;
    std::array<unsigned char, DIMENSIONE_INTESTAZIONE> byte{};
    if (!leggi_esatti(fd, byte.data(), byte.size(), scadenza)) return false;
    const auto intestazione = leggi_intestazione_frame(byte);
    // Checked before any allocation: the length field alone may claim 4 GiB.
    if (intestazione.lunghezza > limiti.massimo_risposta) return false;
    std::string payload(intestazione.lunghezza, '\0');
    if (!leggi_esatti(fd, reinterpret_cast<unsigned char*>(payload.data()), payload.size(),
                      scadenza))
        return false;
    return risposta_handshake_valida(payload);
}

class ConnessioneUnix final : public ConnessioneDiscord {
public:
    ConnessioneUnix(Descrittore fd, std::chrono::milliseconds attesa_scrittura)
        : fd_(std::move(fd)), attesa_scrittura_(attesa_scrittura) {}

    util::Esito invia_frame(std::uint32_t opcode, std::string_view payload) override {
        if (!fd_) return util::Esito::errore("the connection is closed");
        if (!scrivi_frame(fd_.get(), opcode, payload, attesa_scrittura_))
            return util::Esito::errore("the frame was not written whole within " +
                                       std::to_string(attesa_scrittura_.count()) + " ms");
        return {};
    }

private:
    Descrittore fd_;
    std::chrono::milliseconds attesa_scrittura_;
};

/// True when the socket's folder or any folder above it is reserved to us: no other
/// user can then reach the socket's folder, let alone place a socket there.
bool in_cartella_riservata(const std::filesystem::path& socket, uid_t uid) {
    std::filesystem::path cartella = socket.parent_path();
    while (!cartella.empty()) {
        struct stat info {};
        if (::stat(cartella.c_str(), &info) == 0 && S_ISDIR(info.st_mode) &&
            cartella_riservata(info.st_uid, info.st_mode, uid)) {
            return true;
        }
        const auto sopra = cartella.parent_path();
        if (sopra == cartella) break;
        cartella = sopra;
    }
    return false;
}

std::optional<std::uint32_t> uid_del_peer(int fd) {
    ucred credenziali{};
    socklen_t dimensione = sizeof(credenziali);
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credenziali, &dimensione) != 0 ||
        dimensione != sizeof(credenziali)) {
        return std::nullopt;
    }
    return credenziali.uid;
}

/// Connects to the socket at `percorso` without blocking (a listener whose queue is
/// full fails at once instead of holding the caller). None when nothing accepts there.
Descrittore apri_socket(const std::filesystem::path& percorso) {
    const std::string& testo = percorso.native();
    sockaddr_un indirizzo{};
    indirizzo.sun_family = AF_UNIX;
    if (testo.empty() || testo.size() >= sizeof(indirizzo.sun_path)) return Descrittore();
    std::memcpy(indirizzo.sun_path, testo.data(), testo.size());

    Descrittore fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!fd) return Descrittore();
    int esito;
    do {
        esito =
            ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&indirizzo), sizeof(indirizzo));
    } while (esito != 0 && errno == EINTR);
    if (esito != 0) return Descrittore();
    return fd;
}

}  // namespace

std::filesystem::path cartella_socket_discord() {
    for (const char* nome : {"XDG_RUNTIME_DIR", "TMPDIR", "TMP", "TEMP"}) {
        const char* valore = std::getenv(nome);
        if (valore != nullptr && *valore != '\0') return std::filesystem::path(valore);
    }
    return std::filesystem::path("/tmp");
}

std::vector<std::filesystem::path> percorsi_socket_discord(const std::filesystem::path& base) {
    const std::filesystem::path cartelle[] = {base, base / "app" / "com.discordapp.Discord",
                                              base / "snap.discord"};
    std::vector<std::filesystem::path> percorsi;
    for (int n = 0; n <= 9; ++n) {
        const std::string nome = "discord-ipc-" + std::to_string(n);
        for (const auto& cartella : cartelle) percorsi.push_back(cartella / nome);
    }
    return percorsi;
}

bool cartella_riservata(std::uint32_t proprietario, std::uint32_t modo, std::uint32_t uid) {
    return proprietario == uid && (modo & 077u) == 0;
}

bool peer_ammesso(bool riservata, std::optional<std::uint32_t> uid_peer, std::uint32_t uid) {
    if (riservata) return true;
    return uid_peer.has_value() && *uid_peer == uid;
}

std::unique_ptr<ConnessioneDiscord> connetti_discord(std::string_view id_applicazione,
                                                     const LimitiDiscord& limiti) {
    const auto base = cartella_socket_discord();
    const uid_t uid = ::geteuid();
    for (const auto& percorso : percorsi_socket_discord(base)) {
        Descrittore fd = apri_socket(percorso);
        if (!fd) continue;
        // A socket that someone else may have put there is used only when its
        // listener is ourselves; otherwise look further, as if it were not there.
        if (!peer_ammesso(in_cartella_riservata(percorso, uid), uid_del_peer(fd.get()), uid))
            continue;

        // The first channel that opens decides the attempt.
        if (!scrivi_frame(fd.get(), OPCODE_HANDSHAKE, payload_handshake(id_applicazione),
                          limiti.attesa_scrittura)) {
            return nullptr;
        }
        if (!leggi_risposta(fd.get(), limiti)) return nullptr;
        return std::make_unique<ConnessioneUnix>(std::move(fd), limiti.attesa_scrittura);
    }
    return nullptr;
}

std::uint32_t id_processo() {
    return static_cast<std::uint32_t>(::getpid());
}

}  // namespace lumora::sistema
