// The TCP probe on Winsock: a non-blocking connect waited for with select().

#include "sistema/rete.hpp"

#include <winsock2.h>
#include <ws2tcpip.h>

namespace lumora::sistema {

namespace {

/// Winsock for the life of the process, started on first use.
bool winsock_pronto() {
    static const bool pronto = [] {
        WSADATA dati{};
        return WSAStartup(MAKEWORD(2, 2), &dati) == 0;
    }();
    return pronto;
}

bool connetti_entro(const addrinfo& indirizzo, std::chrono::milliseconds limite) {
    const SOCKET s = ::socket(indirizzo.ai_family, indirizzo.ai_socktype, indirizzo.ai_protocol);
    if (s == INVALID_SOCKET) return false;
    u_long non_bloccante = 1;
    bool riuscita = false;
    if (::ioctlsocket(s, FIONBIO, &non_bloccante) == 0) {
        if (::connect(s, indirizzo.ai_addr, static_cast<int>(indirizzo.ai_addrlen)) == 0) {
            riuscita = true;
        } else if (::WSAGetLastError() == WSAEWOULDBLOCK) {
            // A refused connection is reported in the exception set, a made one in the
            // write set.
            fd_set scrittura;
            fd_set eccezioni;
            FD_ZERO(&scrittura);
            FD_ZERO(&eccezioni);
            FD_SET(s, &scrittura);
            FD_SET(s, &eccezioni);
            const auto ms = limite.count() < 0 ? 0 : limite.count();
            timeval attesa{static_cast<long>(ms / 1000), static_cast<long>((ms % 1000) * 1000)};
            if (::select(0, nullptr, &scrittura, &eccezioni, &attesa) > 0 &&
                FD_ISSET(s, &scrittura)) {
                int errore = 0;
                int lunghezza = sizeof(errore);
                riuscita = ::getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&errore),
                                        &lunghezza) == 0 &&
                           errore == 0;
            }
        }
    }
    ::closesocket(s);
    return riuscita;
}

}  // namespace

util::Esito connetti_tcp(const std::string& host, const std::string& porta,
                         std::chrono::milliseconds limite) {
    if (!winsock_pronto()) return util::Esito::errore("WSAStartup failed");
    addrinfo richiesta{};
    richiesta.ai_family = AF_UNSPEC;
    richiesta.ai_socktype = SOCK_STREAM;
    addrinfo* risposte = nullptr;
    if (::getaddrinfo(host.c_str(), porta.c_str(), &richiesta, &risposte) != 0 ||
        risposte == nullptr)
        return util::Esito::errore("cannot resolve " + host);
    // Only the first address is tried: an unreachable site costs at most the limit.
    const bool riuscita = connetti_entro(*risposte, limite);
    ::freeaddrinfo(risposte);
    if (!riuscita) return util::Esito::errore("no connection to " + host + " within the limit");
    return {};
}

}  // namespace lumora::sistema
