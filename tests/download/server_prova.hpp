#pragma once
// Loopback HTTP/1.1 servers for the download tests. ServerProva: each path has a
// handler that writes the raw response (so a test can send any header, chunking, a
// redirect or cut the body), every connection is served on a thread of its own and
// closed after one response; requests are logged with their User-Agent. ServerMuto:
// accepts and never answers.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace lumora::test {

// Borrows the descriptor without owning it: there is no destructor, and the server's connection
// thread closes the socket after the handler returns. A handler must not keep the object beyond
// its own call.
class Connessione {
public:
    explicit Connessione(int fd) : fd_(fd) {}
    /// Sends all of `dati`; false when the peer has gone.
    bool invia(std::string_view dati) {
        while (!dati.empty()) {
            // MSG_NOSIGNAL turns a write to a closed peer into an error return; without it SIGPIPE
            // would end the whole test process. One send may take only part of the data, so the
            // loop drops what went out and goes on with the rest.
            const ssize_t n = ::send(fd_, dati.data(), dati.size(), MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            dati.remove_prefix(static_cast<std::size_t>(n));
        }
        return true;
    }

private:
    int fd_;
};

// One logged request. The path here is the whole request target, query included, and the agent is
// empty when the request has no such header.
struct RichiestaRicevuta {
    std::string percorso;
    std::string user_agent;
};

class ServerProva {
public:
    using Gestore = std::function<void(Connessione&)>;

    ServerProva() {
        ascolto_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (ascolto_ < 0) throw std::runtime_error("socket");
        sockaddr_in indirizzo{};
        indirizzo.sin_family = AF_INET;
        indirizzo.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Port 0 lets the kernel choose a free port, so servers alive at the same time do not
        // collide; getsockname below reads back the number chosen.
        indirizzo.sin_port = 0;
        if (::bind(ascolto_, reinterpret_cast<sockaddr*>(&indirizzo), sizeof indirizzo) != 0 ||
            ::listen(ascolto_, 16) != 0) {
            ::close(ascolto_);
            throw std::runtime_error("bind/listen");
        }
        socklen_t lunghezza = sizeof indirizzo;
        ::getsockname(ascolto_, reinterpret_cast<sockaddr*>(&indirizzo), &lunghezza);
        porta_ = ntohs(indirizzo.sin_port);
        // Started last, when the socket listens and the port is known, because the loop uses the
        // listening socket at once.
        accettazione_ = std::thread([this] { accetta(); });
    }

    ~ServerProva() {
        fermo_ = true;
        // With the accept thread gone nobody adds to the connection list any more, so the swap
        // below takes all of it.
        accettazione_.join();
        ::close(ascolto_);
        std::vector<std::thread> connessioni;
        {
            // The threads are moved out under the lock and joined without it: a connection thread
            // still takes this mutex to log its request, and joining while holding it would
            // deadlock. The joins wait for each handler to return, so a test that blocks one must
            // release it first.
            std::lock_guard lock(mutex_);
            connessioni.swap(connessioni_);
        }
        for (auto& t : connessioni) t.join();
    }

    std::uint16_t porta() const { return porta_; }
    /// "http://127.0.0.1:<port>" followed by `percorso`.
    std::string url(const std::string& percorso) const {
        return "http://127.0.0.1:" + std::to_string(porta_) + percorso;
    }

    /// Serves `percorso` (the request target without its query) with `gestore`.
    void gestisci(const std::string& percorso, Gestore gestore) {
        std::lock_guard lock(mutex_);
        gestori_[percorso] = std::move(gestore);
    }

    std::vector<RichiestaRicevuta> richieste() const {
        std::lock_guard lock(mutex_);
        return richieste_;
    }

    // --- ready-made responses
    static Gestore corpo(std::string corpo, bool con_lunghezza = true) {
        // The handler owns its copy of the body, so it can answer any number of requests after the
        // caller's string has gone.
        return [corpo = std::move(corpo), con_lunghezza](Connessione& c) {
            std::string testa = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n";
            // Without the length header only the closing of the connection marks the end of the
            // body, and the client cannot know the size beforehand.
            if (con_lunghezza) testa += "Content-Length: " + std::to_string(corpo.size()) + "\r\n";
            testa += "Connection: close\r\n\r\n";
            c.invia(testa) && c.invia(corpo);
        };
    }
    /// The body in chunks of `pezzo` bytes with chunked transfer coding.
    static Gestore a_pezzi(std::string corpo, std::size_t pezzo) {
        return [corpo = std::move(corpo), pezzo](Connessione& c) {
            if (!c.invia(
                    "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n"))
                return;
            // Each chunk is its size in hexadecimal, the bytes and a line end. Ten bytes with
            // `pezzo` 4 go out as chunks of 4, 4 and 2, then the zero chunk that ends the body.
            // `pezzo` must be at least 1, since it is the loop's step.
            for (std::size_t i = 0; i < corpo.size(); i += pezzo) {
                const std::string_view parte = std::string_view(corpo).substr(i, pezzo);
                char dimensione[32];
                std::snprintf(dimensione, sizeof dimensione, "%zx\r\n", parte.size());
                if (!c.invia(dimensione) || !c.invia(parte) || !c.invia("\r\n")) return;
            }
            c.invia("0\r\n\r\n");
        };
    }
    static Gestore stato(int codice, const std::string& motivo,
                         const std::string& corpo = "errore") {
        return [=](Connessione& c) {
            c.invia("HTTP/1.1 " + std::to_string(codice) + " " + motivo + "\r\nContent-Length: " +
                    std::to_string(corpo.size()) + "\r\nConnection: close\r\n\r\n" + corpo);
        };
    }
    // The body "altro" has exactly the 5 bytes announced, so the redirect is a complete response
    // in itself.
    static Gestore redirezione(const std::string& destinazione) {
        return [=](Connessione& c) {
            c.invia("HTTP/1.1 302 Found\r\nLocation: " + destinazione +
                    "\r\nContent-Length: 5\r\nConnection: close\r\n\r\naltro");
        };
    }
    /// Announces `annunciati` bytes, sends `corpo` and hangs up.
    static Gestore troncato(std::string corpo, std::size_t annunciati) {
        // The body counts as cut only when `annunciati` exceeds its size: with 10 announced and 4
        // sent, the client sees the close with 6 bytes still due.
        return [=](Connessione& c) {
            c.invia("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(annunciati) +
                    "\r\nConnection: close\r\n\r\n") &&
                c.invia(corpo);
        };
    }
    /// Any head, then `corpo`, then the connection closes.
    static Gestore grezzo(std::string testa, std::string corpo) {
        // Nothing is added to `testa`, so it must bring its own status line and the blank line
        // that ends the headers.
        return [=](Connessione& c) { c.invia(testa) && c.invia(corpo); };
    }

private:
    void accetta() {
        while (!fermo_) {
            pollfd p{ascolto_, POLLIN, 0};
            // The 50 ms timeout bounds how long a raised stop flag goes unnoticed; a blocking
            // accept would leave the destructor waiting for a client.
            if (::poll(&p, 1, 50) <= 0) continue;
            const int fd = ::accept4(ascolto_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) continue;
            std::lock_guard lock(mutex_);
            connessioni_.emplace_back([this, fd] { servi(fd); });
        }
    }

    void servi(int fd) {
        std::string richiesta;
        char buffer[4096];
        // The head may arrive in several reads, so they pile up until the blank line. A peer that
        // closes earlier is dropped without being logged.
        while (richiesta.find("\r\n\r\n") == std::string::npos) {
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0) {
                ::close(fd);
                return;
            }
            richiesta.append(buffer, static_cast<std::size_t>(n));
        }
        const auto spazio = richiesta.find(' ');
        const auto spazio2 = richiesta.find(' ', spazio + 1);
        // The target lies between the first two spaces: in "GET /x.bin?v=2 HTTP/1.1" they are at 3
        // and 14, which gives the 10 characters "/x.bin?v=2", and the lookup path is "/x.bin".
        // Without a query, find gives npos and the whole target is kept.
        std::string bersaglio = richiesta.substr(spazio + 1, spazio2 - spazio - 1);
        std::string percorso = bersaglio.substr(0, bersaglio.find('?'));
        std::string agente;
        if (const auto ua = richiesta.find("\r\nUser-Agent: "); ua != std::string::npos) {
            // 14 is the length of the searched text, line end and trailing space included.
            const auto inizio = ua + 14;
            agente = richiesta.substr(inizio, richiesta.find("\r\n", inizio) - inizio);
        }
        Gestore gestore;
        {
            std::lock_guard lock(mutex_);
            richieste_.push_back({bersaglio, agente});
            // The handler is copied so that it runs without the lock; one that blocks then holds
            // up neither other connections nor the test's calls.
            if (auto it = gestori_.find(percorso); it != gestori_.end()) gestore = it->second;
        }
        Connessione c(fd);
        if (gestore) {
            gestore(c);
        } else {
            stato(404, "Not Found")(c);
        }
        ::shutdown(fd, SHUT_WR);
        ::close(fd);
    }

    int ascolto_ = -1;
    std::uint16_t porta_ = 0;
    std::atomic<bool> fermo_{false};
    std::thread accettazione_;
    // Guards the three containers below, which the test, the accept loop and the connection
    // threads share.
    mutable std::mutex mutex_;
    std::map<std::string, Gestore> gestori_;
    std::vector<RichiestaRicevuta> richieste_;
    // Finished threads stay here too, until the destructor joins them.
    std::vector<std::thread> connessioni_;
};

/// A loopback server that accepts every connection and never answers: it reads and
/// forgets what arrives and keeps each connection open until the peer closes it. It
/// counts the connections accepted, open now, and open at once at most.
class ServerMuto {
public:
    ServerMuto() {
        // Non-blocking, because the loop accepts until no connection is pending; on a blocking
        // socket the last accept4 would hang the only thread.
        ascolto_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (ascolto_ < 0) throw std::runtime_error("socket");
        sockaddr_in indirizzo{};
        indirizzo.sin_family = AF_INET;
        indirizzo.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(ascolto_, reinterpret_cast<sockaddr*>(&indirizzo), sizeof indirizzo) != 0 ||
            ::listen(ascolto_, 1024) != 0) {
            ::close(ascolto_);
            throw std::runtime_error("bind/listen");
        }
        socklen_t lunghezza = sizeof indirizzo;
        ::getsockname(ascolto_, reinterpret_cast<sockaddr*>(&indirizzo), &lunghezza);
        porta_ = ntohs(indirizzo.sin_port);
        ciclo_ = std::thread([this] { servi(); });
    }
    ~ServerMuto() {
        fermo_ = true;
        ciclo_.join();
        // The descriptor list belongs to the serving thread and may be read here only because that
        // thread has been joined.
        for (const int fd : aperte_fd_) ::close(fd);
        ::close(ascolto_);
    }
    ServerMuto(const ServerMuto&) = delete;
    ServerMuto& operator=(const ServerMuto&) = delete;

    std::string url(const std::string& percorso) const {
        return "http://127.0.0.1:" + std::to_string(porta_) + percorso;
    }
    std::size_t accettate() const { return accettate_; }
    std::size_t aperte() const { return aperte_; }
    std::size_t massimo_aperte() const { return massimo_aperte_; }

private:
    void servi() {
        while (!fermo_) {
            // Rebuilt on each round: entry 0 is the listening socket, the connections follow from
            // 1.
            std::vector<pollfd> attese{{ascolto_, POLLIN, 0}};
            for (const int fd : aperte_fd_) attese.push_back({fd, POLLIN, 0});
            if (::poll(attese.data(), attese.size(), 20) <= 0) continue;
            // Closed connections first: a peer that closes one and opens the next is
            // never seen holding both.
            for (std::size_t i = 1; i < attese.size(); ++i) {
                if (attese[i].revents == 0) continue;
                char buffer[4096];
                const ssize_t n = ::recv(attese[i].fd, buffer, sizeof buffer, MSG_DONTWAIT);
                // Data is thrown away and a read with nothing to give keeps the connection; a
                // result of 0, or any other error, means that the peer has gone.
                if (n > 0 || (n < 0 && (errno == EAGAIN || errno == EINTR))) continue;
                ::close(attese[i].fd);
                // The loop walks `attese`, so erasing from the list is harmless to it. It also
                // comes before the accepts below, which may get the same descriptor number again.
                std::erase(aperte_fd_, attese[i].fd);
            }
            if (attese[0].revents != 0) {
                for (;;) {
                    const int fd = ::accept4(ascolto_, nullptr, nullptr, SOCK_CLOEXEC);
                    if (fd < 0) break;
                    aperte_fd_.push_back(fd);
                    ++accettate_;
                }
            }
            // Published once per round, after closing and accepting, while `accettate_` grows at
            // each accept: a reader may briefly see a connection accepted but not yet counted as
            // open.
            aperte_ = aperte_fd_.size();
            massimo_aperte_ = std::max<std::size_t>(massimo_aperte_, aperte_fd_.size());
        }
    }

    int ascolto_ = -1;
    std::uint16_t porta_ = 0;
    std::atomic<bool> fermo_{false};
    std::thread ciclo_;
    std::vector<int> aperte_fd_;  ///< the serving thread's own
    std::atomic<std::size_t> accettate_{0};
    std::atomic<std::size_t> aperte_{0};
    std::atomic<std::size_t> massimo_aperte_{0};
};

}  // namespace lumora::test
