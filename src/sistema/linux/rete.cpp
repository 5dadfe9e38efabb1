// The TCP probe on POSIX sockets: a non-blocking connect waited for with poll().

#include "sistema/rete.hpp"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace lumora::sistema {

namespace {

/// Connects to one address within the limit; the socket is closed at once.
bool connetti_entro(const addrinfo& indirizzo, std::chrono::milliseconds limite) {
    const int s =
        ::socket(indirizzo.ai_family, indirizzo.ai_socktype | SOCK_CLOEXEC, indirizzo.ai_protocol);
    if (s < 0) return false;
    const int flag = ::fcntl(s, F_GETFL, 0);
    ::fcntl(s, F_SETFL, flag | O_NONBLOCK);
    bool riuscita = false;
    if (::connect(s, indirizzo.ai_addr, indirizzo.ai_addrlen) == 0) {
        riuscita = true;
    } else if (errno == EINPROGRESS) {
        pollfd attesa{s, POLLOUT, 0};
        if (::poll(&attesa, 1, static_cast<int>(limite.count())) == 1) {
            int errore = 0;
            socklen_t lunghezza = sizeof(errore);
            riuscita =
                ::getsockopt(s, SOL_SOCKET, SO_ERROR, &errore, &lunghezza) == 0 && errore == 0;
        }
    }
    ::close(s);
    return riuscita;
}

}  // namespace

bool connetti_tcp(const std::string& host, const std::string& porta,
                  std::chrono::milliseconds limite) {
    addrinfo richiesta{};
    richiesta.ai_family = AF_UNSPEC;
    richiesta.ai_socktype = SOCK_STREAM;
    addrinfo* risposte = nullptr;
    if (::getaddrinfo(host.c_str(), porta.c_str(), &richiesta, &risposte) != 0 ||
        risposte == nullptr)
        return false;
    // Only the first address is tried: an unreachable site costs at most the limit.
    const bool riuscita = connetti_entro(*risposte, limite);
    ::freeaddrinfo(risposte);
    return riuscita;
}

}  // namespace lumora::sistema
