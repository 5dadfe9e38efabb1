// The TCP probe on POSIX sockets: a non-blocking connect waited for with poll().

#include "sistema/rete.hpp"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>

namespace lumora::sistema {

namespace {

// Checks that a TCP server accepts connections, then drops the connection without sending
// anything. connetti_tcp resolves the host and hands the first answer to connetti_entro, which
// opens a socket, starts the connect and waits for its outcome. Failures of the lookup, the socket
// or the wait come back as a util::Esito with a text, while a default-made one stands for success.
// The limit bounds the wait for the connection, not the name lookup before it.
util::Esito errore_di_sistema(std::string_view chiamata, int numero) {
    return util::Esito::errore(std::string(chiamata) + " failed: " + std::strerror(numero));
}

/// Connects to one address within the limit; the socket is closed at once.
util::Esito connetti_entro(const addrinfo& indirizzo, std::chrono::milliseconds limite) {
    const int s =
        ::socket(indirizzo.ai_family, indirizzo.ai_socktype | SOCK_CLOEXEC, indirizzo.ai_protocol);
    if (s < 0) return errore_di_sistema("socket", errno);
    // Without O_NONBLOCK, connect would block for the system's own timeout and the limit would
    // have no hold on it.
    const int flag = ::fcntl(s, F_GETFL, 0);
    ::fcntl(s, F_SETFL, flag | O_NONBLOCK);
    util::Esito esito;
    if (::connect(s, indirizzo.ai_addr, indirizzo.ai_addrlen) == 0) {
        // Made at once (loopback).
    } else if (errno != EINPROGRESS) {
        esito = errore_di_sistema("connect", errno);
    } else {
        pollfd attesa{s, POLLOUT, 0};
        // poll takes an int, so the limit must fit in one; a negative limit would wait without
        // end.
        const int pronti = ::poll(&attesa, 1, static_cast<int>(limite.count()));
        if (pronti < 0) {
            esito = errore_di_sistema("poll", errno);
        } else if (pronti == 0) {
            esito = util::Esito::errore("no connection within " + std::to_string(limite.count()) +
                                        " ms");
        } else {
            // Writable means only that the attempt is over. A refused connection wakes poll too,
            // so SO_ERROR tells them apart: 0 when connected, ECONNREFUSED when refused.
            int errore = 0;
            socklen_t lunghezza = sizeof(errore);
            if (::getsockopt(s, SOL_SOCKET, SO_ERROR, &errore, &lunghezza) != 0)
                esito = errore_di_sistema("getsockopt", errno);
            else if (errore != 0)
                esito = errore_di_sistema("connect", errore);
        }
    }
    ::close(s);
    return esito;
}

}  // namespace

util::Esito connetti_tcp(const std::string& host, const std::string& porta,
                         std::chrono::milliseconds limite) {
    addrinfo richiesta{};
    richiesta.ai_family = AF_UNSPEC;
    richiesta.ai_socktype = SOCK_STREAM;
    addrinfo* risposte = nullptr;
    if (const int risolto = ::getaddrinfo(host.c_str(), porta.c_str(), &richiesta, &risposte);
        risolto != 0 || risposte == nullptr) {
        if (risposte != nullptr) ::freeaddrinfo(risposte);
        return util::Esito::errore("cannot resolve " + host + ": " +
                                   (risolto != 0 ? ::gai_strerror(risolto) : "no address"));
    }
    // Only the first address is tried: an unreachable site costs at most the limit.
    util::Esito esito = connetti_entro(*risposte, limite);
    ::freeaddrinfo(risposte);
    return esito;
}

}  // namespace lumora::sistema
