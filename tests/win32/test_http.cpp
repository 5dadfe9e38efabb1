// HTTP over WinHTTP against a loopback server thread in the test: the body in pieces,
// the length header, error statuses, redirects and their limit, a body cut short, a
// receiver that stops the transfer, and no server at all.

#include "sistema/http.hpp"

#include <gtest/gtest.h>

#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace lumora::sistema {
namespace {

/// A one-thread HTTP/1.1 server on 127.0.0.1 that answers each connection with the
/// raw bytes its table gives for the request's path, then closes it.
class ServerProva {
public:
    using Risposta = std::function<std::string(const std::string& percorso)>;

    // Once the constructor returns, the socket is bound and listening, so a test can connect at
    // once: a connection made before the thread reaches accept waits in the backlog.
    explicit ServerProva(Risposta risposta) : risposta_(std::move(risposta)) {
        WSADATA dati;
        WSAStartup(MAKEWORD(2, 2), &dati);
        ascolto_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in indirizzo{};
        indirizzo.sin_family = AF_INET;
        indirizzo.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Port 0 lets the system pick a free port, which getsockname reads back below for url();
        // no fixed port can clash with another process.
        indirizzo.sin_port = 0;
        if (bind(ascolto_, reinterpret_cast<sockaddr*>(&indirizzo), sizeof(indirizzo)) != 0 ||
            listen(ascolto_, 16) != 0) {
            throw std::runtime_error("loopback server");
        }
        int n = sizeof(indirizzo);
        getsockname(ascolto_, reinterpret_cast<sockaddr*>(&indirizzo), &n);
        porta_ = ntohs(indirizzo.sin_port);
        // Started last, because servi() uses the listening socket at once. Being assigned in the
        // body, the thread also finds the members declared after filo_ already constructed.
        filo_ = std::thread([this] { servi(); });
    }

    // The order matters: the flag is raised first, closing the socket then makes a waiting accept
    // fail, and only after the join, when no thread uses a socket, is Winsock released. Without
    // the close, join would wait forever on an idle server.
    ~ServerProva() {
        fermo_ = true;
        closesocket(ascolto_);
        filo_.join();
        WSACleanup();
    }

    std::string url(const std::string& percorso) const {
        return "http://127.0.0.1:" + std::to_string(porta_) + percorso;
    }
    int richieste() const { return richieste_; }
    std::string ultimo_agente() const {
        std::lock_guard lock(mutex_);
        return agente_;
    }

private:
    // Serves one connection at a time, start to finish. The request count and the agent are stored
    // before the answer goes out, so a test that has received the answer can read both.
    void servi() {
        while (!fermo_) {
            SOCKET c = accept(ascolto_, nullptr, nullptr);
            if (c == INVALID_SOCKET) return;
            std::string richiesta;
            char buffer[4096];
            // A request may arrive in several pieces, so reading goes on until the blank line that
            // ends the headers. Nothing after it is awaited, which is enough for GET.
            while (richiesta.find("\r\n\r\n") == std::string::npos) {
                const int n = recv(c, buffer, sizeof(buffer), 0);
                if (n <= 0) break;
                richiesta.append(buffer, static_cast<std::size_t>(n));
            }
            ++richieste_;
            const auto primo = richiesta.find(' ');
            const auto secondo = richiesta.find(' ', primo + 1);
            const std::string percorso =
                primo == std::string::npos ? "" : richiesta.substr(primo + 1, secondo - primo - 1);
            {
                // The tests read agente_ from their own thread through ultimo_agente(), so both
                // sides take the mutex.
                std::lock_guard lock(mutex_);
                const auto inizio = richiesta.find("User-Agent: ");
                // The 12 skipped characters are the length of "User-Agent: "; the value runs to
                // the end of that line.
                agente_ = inizio == std::string::npos
                              ? ""
                              : richiesta.substr(inizio + 12,
                                                 richiesta.find("\r\n", inizio) - inizio - 12);
            }
            const std::string risposta = risposta_(percorso);
            std::size_t inviati = 0;
            while (inviati < risposta.size()) {
                const int n = send(c, risposta.data() + inviati,
                                   static_cast<int>(risposta.size() - inviati), 0);
                // A client that drops the transfer makes send fail; the loop ends and the server
                // goes on to the next connection.
                if (n <= 0) break;
                inviati += static_cast<std::size_t>(n);
            }
            // Ends the sending side after the queued bytes. For an answer without a length, this
            // end of stream is what marks the end of the body.
            shutdown(c, SD_SEND);
            closesocket(c);
        }
    }

    Risposta risposta_;
    SOCKET ascolto_ = INVALID_SOCKET;
    std::uint16_t porta_ = 0;
    std::thread filo_;
    std::atomic<bool> fermo_{false};
    std::atomic<int> richieste_{0};
    mutable std::mutex mutex_;
    std::string agente_;
};

// Since 7 is odd, the pattern runs through all 256 byte values before repeating, zero included:
// byte 37 is 259 % 256 = 3. Text handling that stops at a NUL, or most lost or swapped pieces,
// would show in the comparison.
std::string corpo_di_prova(std::size_t n) {
    std::string corpo(n, '\0');
    for (std::size_t i = 0; i < n; ++i) corpo[i] = static_cast<char>(i * 7 % 256);
    return corpo;
}

// Each header in altre must bring its own CRLF, because the blank line is added right after. With
// lunghezza false the Content-Length header is left out.
std::string risposta(int stato, const std::string& corpo, const std::string& altre = "",
                     bool lunghezza = true) {
    std::string r = "HTTP/1.1 " + std::to_string(stato) + " X\r\nConnection: close\r\n" + altre;
    if (lunghezza) r += "Content-Length: " + std::to_string(corpo.size()) + "\r\n";
    return r + "\r\n" + corpo;
}

const std::string GRANDE = corpo_di_prova(300000);

std::string sito(const std::string& percorso) {
    if (percorso == "/grande") return risposta(200, GRANDE);
    if (percorso == "/vuoto") return risposta(200, "");
    if (percorso == "/senza-lunghezza") return risposta(200, "abc", "", false);
    if (percorso == "/troncato")
        return "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: 1000\r\n\r\n0123456789";
    if (percorso == "/404") return risposta(404, "non c'e'");
    if (percorso == "/500") return risposta(500, "guasto");
    if (percorso == "/ftp") return risposta(302, "", "Location: ftp://127.0.0.1/x\r\n");
    if (percorso == "/relativa") return risposta(301, "", "Location: grande\r\n");
    if (percorso.starts_with("/giro/")) {
        // A countdown of redirects: /giro/n takes n of them to reach /giro/0, so /giro/5 costs six
        // requests. Odd numbers answer 302 and even ones 307, so both statuses are followed.
        const int n = std::stoi(percorso.substr(6));
        if (n == 0) return risposta(200, "arrivato");
        return risposta(n % 2 ? 302 : 307, "", "Location: /giro/" + std::to_string(n - 1) + "\r\n");
    }
    return risposta(404, "");
}

// Records what the receiver was told. An empty lunghezza can mean either that no length was given
// or that inizio never ran; inizi tells the two apart.
struct Raccolta {
    int inizi = 0;
    std::optional<std::uint64_t> lunghezza;
    std::vector<std::size_t> pezzi;
    std::string corpo;
};

// Runs one download, recording into r. With errore_pezzo set, pezzo returns that error, but only
// after storing the piece, so r shows how many pieces arrived before the stop.
EsitoHttp scarica(const std::string& url, Raccolta& r, long redirezioni = 5,
                  std::optional<std::string> errore_pezzo = std::nullopt) {
    RichiestaHttp richiesta;
    richiesta.url = url;
    richiesta.user_agent = "LumoraProva/1.0";
    richiesta.redirezioni_massime = redirezioni;
    RicevitoreHttp ricevitore;
    ricevitore.inizio = [&](std::optional<std::uint64_t> l) -> util::Esito {
        ++r.inizi;
        r.lunghezza = l;
        return {};
    };
    ricevitore.pezzo = [&](std::string_view p) -> util::Esito {
        r.pezzi.push_back(p.size());
        r.corpo.append(p);
        if (errore_pezzo) return util::Esito::errore(*errore_pezzo);
        return {};
    };
    return http_get(richiesta, ricevitore);
}

TEST(HttpWin, CorpoInPezziConLaSuaLunghezza) {
    ServerProva server(sito);
    Raccolta r;
    const auto esito = scarica(server.url("/grande"), r);
    ASSERT_TRUE(esito.ok()) << esito.errore;
    EXPECT_EQ(esito.stato, 200);
    EXPECT_EQ(r.inizi, 1);
    EXPECT_EQ(r.lunghezza, GRANDE.size());
    // Compared inside EXPECT_TRUE so that a mismatch doesn't print 300000 bytes twice.
    EXPECT_TRUE(r.corpo == GRANDE);
    EXPECT_GT(r.pezzi.size(), 1u);
    for (const auto n : r.pezzi) EXPECT_LE(n, DIMENSIONE_BLOCCO_HTTP);
    EXPECT_EQ(server.ultimo_agente(), "LumoraProva/1.0");
}

TEST(HttpWin, CorpiSenzaLunghezzaEVuoti) {
    ServerProva server(sito);
    Raccolta vuoto;
    auto esito = scarica(server.url("/vuoto"), vuoto);
    ASSERT_TRUE(esito.ok()) << esito.errore;
    EXPECT_EQ(vuoto.inizi, 1);
    // A declared length of zero must arrive as 0, distinct from the nullopt of an answer without
    // the header.
    EXPECT_EQ(vuoto.lunghezza, 0u);
    EXPECT_TRUE(vuoto.corpo.empty());

    Raccolta senza;
    esito = scarica(server.url("/senza-lunghezza"), senza);
    ASSERT_TRUE(esito.ok()) << esito.errore;
    EXPECT_EQ(senza.lunghezza, std::nullopt);
    EXPECT_EQ(senza.corpo, "abc");
}

TEST(HttpWin, FallimentiConLoStatoFinale) {
    struct Caso {
        std::string percorso;
        long redirezioni;
        long stato;
    };
    const std::vector<Caso> casi = {
        {"/404", 5, 404},    {"/500", 5, 500},    {"/troncato", 5, 200},
        {"/ftp", 5, 302},    {"/giro/6", 5, 302},  // six redirects, one more than allowed
        {"/giro/1", 0, 302},                       // no redirect allowed
    };
    ServerProva server(sito);
    for (const auto& c : casi) {
        SCOPED_TRACE(c.percorso);
        Raccolta r;
        const auto esito = scarica(server.url(c.percorso), r, c.redirezioni);
        EXPECT_FALSE(esito.ok());
        EXPECT_FALSE(esito.errore.empty());
        // The status is that of the last answer received. For /giro/6 five redirects lead to
        // /giro/1, whose 302 would be the sixth; for /troncato it stays 200 although only 10 of
        // 1000 bytes came.
        EXPECT_EQ(esito.stato, c.stato);
        // The receiver must not see the body of an error or redirect page. /troncato is left out
        // because its 200 may already have started the receiver.
        if (c.stato >= 300) {
            EXPECT_EQ(r.inizi, 0);
        }
    }
}

TEST(HttpWin, RedirezioniFinoAlLimite) {
    ServerProva server(sito);
    Raccolta r;
    auto esito = scarica(server.url("/giro/5"), r, 5);
    ASSERT_TRUE(esito.ok()) << esito.errore;
    EXPECT_EQ(esito.stato, 200);
    EXPECT_EQ(r.corpo, "arrivato");
    EXPECT_EQ(server.richieste(), 6);

    Raccolta relativa;
    esito = scarica(server.url("/relativa"), relativa);
    ASSERT_TRUE(esito.ok()) << esito.errore;
    // "Location: grande" has no leading slash and must be resolved against /relativa, giving
    // /grande.
    EXPECT_TRUE(relativa.corpo == GRANDE);
}

TEST(HttpWin, IlRicevitoreFermaIlTrasferimento) {
    ServerProva server(sito);
    Raccolta r;
    const auto esito = scarica(server.url("/grande"), r, 5, "basta");
    EXPECT_EQ(esito.errore, "basta");
    // The error from the first piece must end the transfer: no second call, and its text comes
    // back unchanged as the result's error.
    EXPECT_EQ(r.pezzi.size(), 1u);

    RichiestaHttp richiesta;
    richiesta.url = server.url("/grande");
    RicevitoreHttp rifiuta;
    // Refusing in inizio comes before any body byte, so pezzo must never run.
    rifiuta.inizio = [](std::optional<std::uint64_t>) -> util::Esito {
        return util::Esito::errore("troppo grande");
    };
    bool pezzo_chiamato = false;
    rifiuta.pezzo = [&](std::string_view) -> util::Esito {
        pezzo_chiamato = true;
        return {};
    };
    EXPECT_EQ(http_get(richiesta, rifiuta).errore, "troppo grande");
    EXPECT_FALSE(pezzo_chiamato);
}

TEST(HttpWin, IndirizziInutilizzabiliENessunServer) {
    for (const std::string url : {"ftp://127.0.0.1/x", "file:///C:/x", "non un url", "http://"}) {
        SCOPED_TRACE(url);
        Raccolta r;
        const auto esito = scarica(url, r);
        EXPECT_FALSE(esito.ok());
        // Status 0 means that no HTTP answer was received.
        EXPECT_EQ(esito.stato, 0);
    }

    // A port that nothing listens on: bound and closed again.
    std::string chiuso;
    {
        // Leaving this block runs the destructor, which closes the listening socket; the URL then
        // points to a port that was just released.
        ServerProva server(sito);
        chiuso = server.url("/grande");
    }
    Raccolta r;
    const auto esito = scarica(chiuso, r);
    EXPECT_FALSE(esito.ok());
    EXPECT_EQ(esito.stato, 0);
    EXPECT_EQ(r.inizi, 0);
}

}  // namespace
}  // namespace lumora::sistema
