// The setup step's choices: the first page, the main window's content and the probe.
#include "lib/avvio.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <thread>
#include <vector>

#include "configurazione/impostazioni.hpp"
#include "base/stato_cliente.hpp"
#include "preferenze/preferenze_app.hpp"
#include "shell/memoria/backend_memoria.hpp"
#include "supporto/app_con_dati.hpp"
#include "util/file.hpp"

using namespace lumora;
using namespace std::chrono_literals;

namespace {

const std::string SITO(configurazione::URL_SITO);

TEST(PercorsoConModo, TabellaDeiPercorsi) {
    struct Caso {
        std::string pagina;
        std::string modo;
        std::string atteso;
    };
    const std::vector<Caso> casi = {
        {"/", "desktop", "/?app=desktop"},
        {"/", "kiosk", "/?app=kiosk"},
        {"/quiz/", "desktop", "/quiz/?app=desktop"},
        {"/serata?sala=2", "kiosk", "/serata?sala=2&app=kiosk"},
    };
    for (const auto& c : casi) EXPECT_EQ(percorso_con_modo(c.pagina, c.modo), c.atteso) << c.pagina;
}

TEST(ContenutoPrincipale, SitoOPaginaDiAvvio) {
    EXPECT_EQ(contenuto_principale(true, "/", "desktop"),
              shell::ContenutoFinestra::remoto(SITO + "/?app=desktop"));
    EXPECT_EQ(contenuto_principale(true, "/quiz/", "kiosk"),
              shell::ContenutoFinestra::remoto(SITO + "/quiz/?app=kiosk"));
    EXPECT_EQ(contenuto_principale(false, "/", "kiosk"),
              shell::ContenutoFinestra::locale("index.html"));
    // Offline: the page goes to the start page unchanged, without the mode.
    EXPECT_EQ(contenuto_principale(false, "/quiz/", "desktop"),
              shell::ContenutoFinestra::locale("index.html?p=/quiz/"));
}

class PrimaPagina : public test::ProvaConCartellaDati {
protected:
    PrimaPagina() : ProvaConCartellaDati("lumora-avvio") {}

    void ricordo(const std::string& testo) {
        ASSERT_TRUE(util::crea_cartelle(cartella_));
        ASSERT_TRUE(util::scrivi_file_atomico(cartella_ / "ultima-pagina.txt", testo));
    }
};

TEST_F(PrimaPagina, FuoriDalKioskLaPaginaRicordataSeSuperaIControlli) {
    EXPECT_EQ(scegli_prima_pagina(app_, false), "/");  // no file
    const std::vector<std::pair<std::string, std::string>> casi = {
        {"/quiz/\n", "/quiz/"},
        {"/login/", "/"},
        {"/quiz/?x=1", "/"},
        {"/Login/", "/Login/"},
        {"//evil.example", "/"},
        {"/" + std::string(198, 'a'), "/" + std::string(198, 'a')},
        {"/" + std::string(199, 'a'), "/"},
    };
    for (const auto& [testo, atteso] : casi) {
        ricordo(testo);
        EXPECT_EQ(scegli_prima_pagina(app_, false), atteso) << testo;
    }
}

TEST_F(PrimaPagina, InKioskContaSoloKioskPath) {
    ricordo("/quiz/");
    Preferenze p = preferenze_predefinite();
    p.kiosk = true;
    p.kiosk_path = "serata";
    app_.gestisci<PreferenzeGestite>(p);
    EXPECT_EQ(scegli_prima_pagina(app_, true), "/");
    app_.stato<PreferenzeGestite>()->valore.kiosk_path = "/serata?sala=2";
    EXPECT_EQ(scegli_prima_pagina(app_, true), "/serata?sala=2");
    app_.stato<PreferenzeGestite>()->valore.kiosk_path = "";
    EXPECT_EQ(scegli_prima_pagina(app_, true), "/");
}

/// A loopback listener: accepting, or with its backlog full so connections hang.
class Ascoltatore {
public:
    explicit Ascoltatore(int coda) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0 ||
            ::listen(fd_, coda) != 0)
            throw std::runtime_error("the loopback listener could not be made");
        socklen_t l = sizeof(a);
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &l);
        porta_ = ntohs(a.sin_port);
    }
    ~Ascoltatore() { ::close(fd_); }
    int porta() const { return porta_; }

private:
    int fd_ = -1;
    int porta_ = 0;
};

TEST(Sonda, AccettaRifiutaEUnIndirizzoMutoEntroIlLimite) {
    Ascoltatore aperto(8);
    EXPECT_TRUE(sonda_sito("https://127.0.0.1:" + std::to_string(aperto.porta())));

    int chiusa = 0;
    {
        Ascoltatore temporaneo(1);
        chiusa = temporaneo.porta();
    }
    EXPECT_FALSE(sonda_sito("https://127.0.0.1:" + std::to_string(chiusa)));

    // A listener whose queue is full stays silent (the kernel drops further SYNs):
    // the probe gives up at its limit instead of waiting for the system's timeout.
    Ascoltatore muto(0);
    std::vector<int> riempitivi;
    for (int i = 0; i < 4; ++i) {
        const int c = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(static_cast<std::uint16_t>(muto.porta()));
        (void)::connect(c, reinterpret_cast<sockaddr*>(&a),
                        sizeof(a));  // non-blocking: in progress
        riempitivi.push_back(c);
    }
    // The queue is full once the kernel has completed the first of these connections.
    std::vector<pollfd> attese;
    for (const int c : riempitivi) attese.push_back({c, POLLOUT, 0});
    ASSERT_GT(::poll(attese.data(), attese.size(), 5000), 0);
    const auto inizio = std::chrono::steady_clock::now();
    EXPECT_FALSE(sonda_sito("https://127.0.0.1:" + std::to_string(muto.porta()), 450ms));
    const auto durata = std::chrono::steady_clock::now() - inizio;
    EXPECT_GE(durata, 400ms);
    EXPECT_LT(durata, 3s);
    for (const int c : riempitivi) ::close(c);

    EXPECT_FALSE(sonda_sito("non un url"));
}

}  // namespace
