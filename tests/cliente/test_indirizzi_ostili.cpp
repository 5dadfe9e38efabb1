// The real client under Xvfb against a hostile page of its own site: addresses that
// WebKit keeps as they are but a strict RFC 3986 reader refuses ("…/x#%", "…?%ff",
// "…/%zz", escapes of NUL or of bytes that are not UTF-8), sent to an outside server
// by a link, a form POST with its body, a redirect of the site and a frame's move of
// the top window, and by the top document's own script. None of them reaches the
// outside server: not even a connection is made.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "supporto/ambiente_grafico.hpp"
#include "supporto/cartelle.hpp"
#include "supporto/cliente_prova.hpp"
#include "supporto/processo.hpp"
#include "supporto/server_https.hpp"
#include "ambiente_cliente.hpp"
#include "sito_prova.hpp"

using namespace lumora::test;
using namespace std::chrono_literals;

namespace {

/// An outside server on loopback, another host than the site's (127.0.0.2): it
/// accepts every connection and keeps what the first read of each brings.
class ServerEsterno {
public:
    ServerEsterno() {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in indirizzo{};
        indirizzo.sin_family = AF_INET;
        indirizzo.sin_port = 0;
        inet_pton(AF_INET, "127.0.0.2", &indirizzo.sin_addr);
        socklen_t lunghezza = sizeof indirizzo;
        if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&indirizzo), sizeof indirizzo) != 0 ||
            listen(fd_, 16) != 0 ||
            getsockname(fd_, reinterpret_cast<sockaddr*>(&indirizzo), &lunghezza) != 0) {
            return;
        }
        porta_ = ntohs(indirizzo.sin_port);
        filo_ = std::thread([this] { ascolta(); });
    }
    ~ServerEsterno() {
        fine_ = true;
        if (filo_.joinable()) filo_.join();
        if (fd_ >= 0) close(fd_);
    }

    int porta() const { return porta_; }
    std::string origine() const { return "http://127.0.0.2:" + std::to_string(porta_); }
    std::vector<std::string> visti() const {
        std::lock_guard lock(mutex_);
        return visti_;
    }

private:
    void ascolta() {
        while (!fine_) {
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, 100) <= 0) continue;
            const int c = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (c < 0) continue;
            std::string letto = "(connection)";
            pollfd q{c, POLLIN, 0};
            if (poll(&q, 1, 1000) > 0) {
                char buffer[512];
                const ssize_t n = read(c, buffer, sizeof buffer);
                if (n > 0) letto.assign(buffer, static_cast<std::size_t>(n));
            }
            close(c);
            std::lock_guard lock(mutex_);
            visti_.push_back(letto.substr(0, letto.find('\n')));
        }
    }

    int fd_ = -1;
    int porta_ = 0;
    std::atomic<bool> fine_{false};
    std::thread filo_;
    mutable std::mutex mutex_;
    std::vector<std::string> visti_;
};

/// The site's page: a frame of the site itself, outside the reach of the site
/// bridge's link handling (its scripts run in the top document only), that tries one
/// odd outside address after the other, each half a second apart, by a link with
/// target _top, a form POST to the top, a redirect of the site, the top window's
/// address, and then has the top document try one by script; then it says it is done.
std::string pagina_ostile(const std::string& fuori) {
    return R"HTML(<!doctype html><html><body style="background:#1d6b3a">
<iframe src="/cornice-ostile.html" style="width:600px;height:200px"></iframe>
<script>
window.tentaDalDocumento = function () { location.href = ")HTML" +
           fuori + R"HTML(/documento/%zz?%C0%80#%"; };
</script></body></html>)HTML";
}

std::string cornice_ostile(const std::string& fuori) {
    return R"HTML(<!doctype html><html><body>
<a id="link" target="_top" href=")HTML" +
           fuori + R"HTML(/link/x#%">link</a>
<form id="modulo" target="_top" method="post" action=")HTML" +
           fuori + R"HTML(/modulo?%ff"><input name="segreto" value="dati-del-sito"></form>
<script>
var passi = [
  function () { document.getElementById("link").click(); },
  function () { document.getElementById("modulo").submit(); },
  function () { top.location.href = "/__rinvia?)HTML" +
           fuori + R"HTML(/rinvio/%zz%00"; },
  function () { top.location.href = ")HTML" +
           fuori + R"HTML(/cima/%ED%A0%80?a=%"; },
  function () { top.tentaDalDocumento(); },
  function () { fetch("/fine"); }
];
var i = 0;
var giro = setInterval(function () {
  passi[i++]();
  if (i === passi.length) clearInterval(giro);
}, 500);
</script></body></html>)HTML";
}

}  // namespace

TEST(IndirizziOstili, NessunIndirizzoStranoRaggiungeIlServerEsterno) {
    ServerEsterno esterno;
    ASSERT_GT(esterno.porta(), 0) << "the outside server could not listen on 127.0.0.2";

    const auto certificato = Certificato::crea("127.0.0.1");
    ASSERT_NE(certificato, nullptr);
    std::string errore;
    const auto server = ServerHttps::avvia(*certificato, &errore, CLIENTE_PORTA);
    ASSERT_NE(server, nullptr) << errore;
    ASSERT_TRUE(server->pubblica("/index.html", pagina_ostile(esterno.origine())));
    ASSERT_TRUE(server->pubblica("/cornice-ostile.html", cornice_ostile(esterno.origine())));
    ASSERT_TRUE(server->pubblica("/fine", "fine"));

    CartellaTemporanea cartella("lumora-indirizzi-ostili");
    auto opzioni =
        opzioni_cliente_prova(CLIENTE_ESEGUIBILE, *certificato, cartella / "cliente.log", true);
    auto cliente = Processo::avvia(opzioni, &errore);
    ASSERT_TRUE(cliente.has_value()) << errore;

    // The frame's last step fetches "/fine" from the site: every attempt was made by then.
    EXPECT_TRUE(attendi_che([&] { return server->richiesto("/fine"); }, 60s, 100ms))
        << leggi_testo(cartella / "cliente.log").value_or("");
    std::this_thread::sleep_for(1s);
    // The redirect's first leg went to the site, as it may; the window never left it.
    EXPECT_TRUE(server->richiesto("/__rinvia"));
    EXPECT_EQ(esterno.visti(), std::vector<std::string>{});
    cliente->termina();
}
