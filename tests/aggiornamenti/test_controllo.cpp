// One update check end to end on loopback HTTPS (manifest and minisign-signed
// package served by the test, a recording installer): what the user is told for
// each outcome, manual or automatic; what the installer receives; the restart; only
// this platform's package ever fetched; the requests' Accept headers (on a plain-HTTP
// loopback server that keeps them); two overlapping checks; and the schedule on the
// fake clock.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "aggiornamenti/aggiornamenti.hpp"
#include "banco_app.hpp"
#include "configurazione/impostazioni.hpp"
#include "minisign.hpp"
#include "notifiche/attivita.hpp"
#include "sistema/http.hpp"
#include "sistema/installatore.hpp"
#include "supporto/server_https.hpp"

namespace lumora::prova {
namespace {

using Avviso = std::pair<std::string, std::string>;  // title, body

const std::string VERSIONE(configurazione::VERSIONE);
const Avviso CONTROLLO_FALLITO{
    "Controllo non riuscito",
    "Non riesco a controllare gli aggiornamenti: verifica la connessione."};
const Avviso AGGIORNATA{"Lumora è aggiornata", "Hai già l'ultima versione (" + VERSIONE + ")."};
const Avviso IN_AGGIORNAMENTO{"Lumora si sta aggiornando",
                              "Arriva la versione 9.1.0: l'app si riapre da sola tra poco."};
const Avviso INSTALLAZIONE_FALLITA{"Aggiornamento non riuscito",
                                   "Riprova più tardi dal menu dell'icona vicino all'orologio."};

/// A plain-HTTP server on loopback that keeps the head of every request it gets and
/// answers each path it was given with 200 and that body, anything else with 404.
class ServerRegistratore {
public:
    ServerRegistratore() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t l = sizeof(a);
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0 ||
            ::listen(fd_, 8) != 0 || ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &l) != 0)
            return;
        porta_ = ntohs(a.sin_port);
        thread_ = std::thread([this] { servi(); });
    }
    ~ServerRegistratore() {
        fine_ = true;
        rilascia();
        ::shutdown(fd_, SHUT_RDWR);
        if (thread_.joinable()) thread_.join();
        ::close(fd_);
    }
    std::string origine() const { return "http://127.0.0.1:" + std::to_string(porta_); }
    void pubblica(const std::string& percorso, const std::string& corpo) {
        std::lock_guard lock(mutex_);
        file_[percorso] = corpo;
    }
    /// The heads received so far (request line and headers), in order.
    std::vector<std::string> teste() const {
        std::lock_guard lock(mutex_);
        return teste_;
    }
    /// From now on each answer waits, its request received, until `rilascia`.
    void trattieni() {
        std::lock_guard lock(mutex_);
        trattenuto_ = true;
    }
    void rilascia() {
        std::lock_guard lock(mutex_);
        trattenuto_ = false;
        cambiato_.notify_all();
    }
    /// Waits (really) until `n` requests have arrived.
    bool attendi_richieste(std::size_t n) {
        std::unique_lock lock(mutex_);
        return cambiato_.wait_for(lock, std::chrono::seconds(20),
                                  [&] { return teste_.size() >= n; });
    }

private:
    void servi() {
        while (!fine_) {
            const int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (c < 0) return;
            std::string testa;
            char blocco[4096];
            while (testa.find("\r\n\r\n") == std::string::npos) {
                const auto n = ::recv(c, blocco, sizeof(blocco), 0);
                if (n <= 0) break;
                testa.append(blocco, static_cast<std::size_t>(n));
            }
            testa = testa.substr(0, testa.find("\r\n\r\n"));
            const auto inizio = testa.find(' ') + 1;
            const std::string percorso = testa.substr(inizio, testa.find(' ', inizio) - inizio);
            std::string risposta =
                "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
            {
                std::unique_lock lock(mutex_);
                teste_.push_back(testa);
                cambiato_.notify_all();
                cambiato_.wait(lock, [&] { return !trattenuto_; });
                if (const auto it = file_.find(percorso); it != file_.end()) {
                    risposta =
                        "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(it->second.size()) +
                        "\r\nConnection: close\r\n\r\n" + it->second;
                }
            }
            for (std::size_t inviati = 0; inviati < risposta.size();) {
                const auto n =
                    ::send(c, risposta.data() + inviati, risposta.size() - inviati, MSG_NOSIGNAL);
                if (n <= 0) break;
                inviati += static_cast<std::size_t>(n);
            }
            ::close(c);
        }
    }

    int fd_ = -1;
    std::uint16_t porta_ = 0;
    std::atomic<bool> fine_{false};
    std::thread thread_;
    mutable std::mutex mutex_;
    std::condition_variable cambiato_;
    bool trattenuto_ = false;
    std::map<std::string, std::string> file_;
    std::vector<std::string> teste_;
};

/// The values of header `nome` (any case) in a request head.
std::vector<std::string> intestazioni(const std::string& testa, const std::string& nome) {
    std::vector<std::string> valori;
    std::size_t inizio = testa.find("\r\n");
    while (inizio != std::string::npos) {
        inizio += 2;
        const auto fine = testa.find("\r\n", inizio);
        const std::string riga =
            testa.substr(inizio, fine == std::string::npos ? std::string::npos : fine - inizio);
        const auto due_punti = riga.find(':');
        if (due_punti == nome.size() &&
            std::equal(nome.begin(), nome.end(), riga.begin(), [](char a, char b) {
                return std::tolower(static_cast<unsigned char>(a)) ==
                       std::tolower(static_cast<unsigned char>(b));
            })) {
            valori.push_back(riga.substr(riga.find_first_not_of(' ', due_punti + 1)));
        }
        inizio = fine;
    }
    return valori;
}

class Controllo : public BancoApp {
protected:
    void SetUp() override {
        BancoApp::SetUp();
        minisign_ = test::Minisign::crea();
        ASSERT_NE(minisign_, nullptr);
        certificato_ = test::Certificato::crea("127.0.0.1");
        ASSERT_NE(certificato_, nullptr);
        std::string errore;
        server_ = test::ServerHttps::avvia(*certificato_, &errore);
        ASSERT_NE(server_, nullptr) << errore;
        aggiornatore_.endpoint = server_->origine() + "/download/latest.json";
        aggiornatore_.rete.certificati_ca = certificato_->pem();
        aggiornatore_.chiave = leggi_chiave_pubblica(minisign_->chiave_base64()).valore();
        aggiornatore_.installa = [this](std::string_view pacchetto) {
            std::lock_guard lock(mutex_);
            installati_.emplace_back(pacchetto);
            return util::Esito();
        };
    }
    /// Publishes the package `dati` as version 9.1.0 with the signature `firma`.
    void pubblica(const std::string& dati, const std::string& firma) {
        server_->pubblica("/p.bin", dati);
        server_->pubblica("/download/latest.json",
                          R"({"version":"9.1.0","notes":"n","platforms":{")" +
                              std::string(sistema::chiave_piattaforma_aggiornamenti()) +
                              R"(":{"url":")" + server_->origine() + R"(/p.bin","signature":")" +
                              firma + "\"}}}");
    }

    std::vector<Avviso> avvisi() {
        std::vector<Avviso> a;
        for (const auto& t : toast_->prendi()) a.emplace_back(t.titolo, t.corpo);
        return a;
    }
    std::vector<std::string> installati() {
        std::lock_guard lock(mutex_);
        return installati_;
    }

    std::unique_ptr<test::Minisign> minisign_;
    std::unique_ptr<test::Certificato> certificato_;
    std::unique_ptr<test::ServerHttps> server_;
    Aggiornatore aggiornatore_;
    std::mutex mutex_;
    std::vector<std::string> installati_;
};

TEST_F(Controllo, WhatTheUserIsToldForEachOutcome) {
    const std::string dati(300000, '\x5A');
    const std::string firma_buona = minisign_->firma_base64(dati);
    const std::string firma_altrui = test::Minisign::crea()->firma_base64(dati);
    struct Caso {
        const char* nome;
        std::function<void()> prepara;
        std::vector<Avviso> manuale;
        std::vector<Avviso> automatico;
        bool installa;
    };
    const std::string chiuso = "https://127.0.0.1:1/download/latest.json";
    const std::vector<Caso> casi = {
        {"network down", [&] { aggiornatore_.endpoint = chiuso; }, {CONTROLLO_FALLITO}, {}, false},
        {"server error",
         [&] { aggiornatore_.endpoint = server_->origine() + "/__stato/500"; },
         {CONTROLLO_FALLITO},
         {},
         false},
        {"not a manifest",
         [&] { server_->pubblica("/download/latest.json", "<html>manutenzione</html>"); },
         {CONTROLLO_FALLITO},
         {},
         false},
        {"empty 200",
         [&] { server_->pubblica("/download/latest.json", ""); },
         {CONTROLLO_FALLITO},
         {},
         false},
        {"204",
         [&] { aggiornatore_.endpoint = server_->origine() + "/__stato/204"; },
         {AGGIORNATA},
         {},
         false},
        {"same version",
         [&] {
             server_->pubblica(
                 "/download/latest.json",
                 R"({"version":")" + VERSIONE + R"(","url":"https://x/p","signature":"s"})");
         },
         {AGGIORNATA},
         {},
         false},
        {"older version",
         [&] {
             server_->pubblica("/download/latest.json",
                               R"({"version":"0.0.1","url":"https://x/p","signature":"s"})");
         },
         {AGGIORNATA},
         {},
         false},
        {"update installed",
         [&] { pubblica(dati, firma_buona); },
         {IN_AGGIORNAMENTO},
         {IN_AGGIORNAMENTO},
         true},
        {"package changed",
         [&] { pubblica(dati + "!", firma_buona); },
         {IN_AGGIORNAMENTO, INSTALLAZIONE_FALLITA},
         {IN_AGGIORNAMENTO},
         false},
        {"signed by another key",
         [&] { pubblica(dati, firma_altrui); },
         {IN_AGGIORNAMENTO, INSTALLAZIONE_FALLITA},
         {IN_AGGIORNAMENTO},
         false},
        {"package missing",
         [&] {
             pubblica(dati, firma_buona);
             server_->pubblica("/download/latest.json",
                               R"({"version":"9.1.0","platforms":{")" +
                                   std::string(sistema::chiave_piattaforma_aggiornamenti()) +
                                   R"(":{"url":")" + server_->origine() +
                                   R"(/manca.bin","signature":")" + firma_buona + "\"}}}");
         },
         {IN_AGGIORNAMENTO, INSTALLAZIONE_FALLITA},
         {IN_AGGIORNAMENTO},
         false},
    };
    const std::string endpoint = aggiornatore_.endpoint;
    for (const auto& c : casi) {
        for (const bool manuale : {true, false}) {
            aggiornatore_.endpoint = endpoint;
            c.prepara();
            const int riavvii = backend_->riavvii();
            {
                std::lock_guard lock(mutex_);
                installati_.clear();
            }
            controlla_aggiornamenti(app_, manuale, aggiornatore_);
            EXPECT_EQ(avvisi(), manuale ? c.manuale : c.automatico)
                << c.nome << (manuale ? " manual" : " auto");
            const auto fatti = installati();
            if (c.installa) {
                // Exactly the verified bytes, then the restart.
                ASSERT_EQ(fatti.size(), 1u) << c.nome;
                EXPECT_EQ(fatti[0], dati) << c.nome;
                EXPECT_EQ(backend_->riavvii(), riavvii + 1) << c.nome;
            } else {
                // Nothing installed, and the client keeps running.
                EXPECT_TRUE(fatti.empty()) << c.nome;
                EXPECT_EQ(backend_->riavvii(), riavvii) << c.nome;
            }
        }
    }
    // Every notice leads to the home page, under the kind of the update messages.
    const auto voci = leggi_attivita(app_);
    ASSERT_FALSE(voci.empty());
    for (const auto& v : voci) {
        EXPECT_EQ(v.path, "/") << v.title;
        EXPECT_EQ(v.kind, "aggiornamento") << v.title;
    }
}

TEST_F(Controllo, OnlyAPackageForThisPlatformCountsAsAnUpdate) {
    const std::string piattaforma(sistema::chiave_piattaforma_aggiornamenti());
    // The top level of a manifest without "platforms" is the Windows x86-64 package.
    const bool radice = piattaforma == "windows-x86_64";
    const std::string altra = radice ? "linux-x86_64" : "windows-x86_64";
    const std::string dati(20000, 'k');
    const std::string firma = minisign_->firma_base64(dati);
    // Both packages are there and verify: only what the client chooses to fetch differs.
    server_->pubblica("/p.bin", dati);
    server_->pubblica("/altro.bin", dati);
    const auto voce = [&](const std::string& chiave, const std::string& file) {
        return "\"" + chiave + R"(":{"url":")" + server_->origine() + file + R"(","signature":")" +
               firma + "\"}";
    };
    const std::string radice_altrui =
        R"("url":")" + server_->origine() + R"(/altro.bin","signature":")" + firma + "\"";
    struct Caso {
        const char* nome;
        std::string manifesto;
        std::vector<Avviso> manuale;
        std::vector<Avviso> automatico;
        bool installa;  // this platform's package fetched, verified and installed
    };
    const std::vector<Caso> casi = {
        {"up to date, only another platform listed",
         R"({"version":")" + VERSIONE + R"(","platforms":{)" + voce(altra, "/altro.bin") + "}}",
         {AGGIORNATA},
         {},
         false},
        {"up to date, no platforms and no package",
         R"({"version":")" + VERSIONE + R"("})",
         {AGGIORNATA},
         {},
         false},
        {"newer, only another platform listed",
         R"({"version":"9.1.0","platforms":{)" + voce(altra, "/altro.bin") + "}}",
         {AGGIORNATA},
         {},
         false},
        {"newer, empty platforms",
         R"({"version":"9.1.0",)" + radice_altrui + R"(,"platforms":{}})",
         {AGGIORNATA},
         {},
         false},
        {"newer, this platform beside another",
         R"({"version":"9.1.0","platforms":{)" + voce(altra, "/altro.bin") + "," +
             voce(piattaforma, "/p.bin") + "}}",
         {IN_AGGIORNAMENTO},
         {IN_AGGIORNAMENTO},
         true},
        {"newer, top-level package only",
         R"({"version":"9.1.0","url":")" + server_->origine() + R"(/p.bin","signature":")" + firma +
             "\"}",
         radice ? std::vector<Avviso>{IN_AGGIORNAMENTO} : std::vector<Avviso>{AGGIORNATA},
         radice ? std::vector<Avviso>{IN_AGGIORNAMENTO} : std::vector<Avviso>{}, radice},
    };
    const auto scaricati = [&](const std::string& file) {
        const auto richieste = server_->richieste();
        return std::count(richieste.begin(), richieste.end(), "GET " + file);
    };
    for (const auto& c : casi) {
        for (const bool manuale : {true, false}) {
            SCOPED_TRACE(std::string(c.nome) + (manuale ? ", manual" : ", automatic"));
            server_->pubblica("/download/latest.json", c.manifesto);
            const auto p_prima = scaricati("/p.bin");
            const int riavvii = backend_->riavvii();
            {
                std::lock_guard lock(mutex_);
                installati_.clear();
            }
            controlla_aggiornamenti(app_, manuale, aggiornatore_);
            EXPECT_EQ(avvisi(), manuale ? c.manuale : c.automatico);
            EXPECT_EQ(installati().size(), c.installa ? 1u : 0u);
            EXPECT_EQ(scaricati("/p.bin") - p_prima, c.installa ? 1 : 0);
            EXPECT_EQ(backend_->riavvii(), riavvii + (c.installa ? 1 : 0));
        }
    }
    // Another platform's package is never fetched.
    EXPECT_EQ(scaricati("/altro.bin"), 0);
}

TEST_F(Controllo, TheManifestIsAskedForAsJsonAndThePackageAsBytes) {
    ServerRegistratore server;
    const std::string dati(4000, 'h');
    server.pubblica("/p.bin", dati);
    server.pubblica("/download/latest.json",
                    R"({"version":"9.1.0","platforms":{")" +
                        std::string(sistema::chiave_piattaforma_aggiornamenti()) + R"(":{"url":")" +
                        server.origine() + R"(/p.bin","signature":")" +
                        minisign_->firma_base64(dati) + "\"}}}");
    aggiornatore_.endpoint = server.origine() + "/download/latest.json";
    aggiornatore_.rete.http_ammesso = true;
    controlla_aggiornamenti(app_, true, aggiornatore_);
    EXPECT_EQ(installati(), std::vector<std::string>{dati});
    const auto teste = server.teste();
    ASSERT_EQ(teste.size(), 2u);
    EXPECT_EQ(teste[0].substr(0, teste[0].find("\r\n")), "GET /download/latest.json HTTP/1.1");
    EXPECT_EQ(intestazioni(teste[0], "Accept"), std::vector<std::string>{"application/json"})
        << teste[0];
    EXPECT_EQ(teste[1].substr(0, teste[1].find("\r\n")), "GET /p.bin HTTP/1.1");
    EXPECT_EQ(intestazioni(teste[1], "Accept"),
              std::vector<std::string>{"application/octet-stream"})
        << teste[1];
}

TEST_F(Controllo, AFailingInstallerIsReportedOnlyToAManualCheck) {
    const std::string dati(1000, 'q');
    pubblica(dati, minisign_->firma_base64(dati));
    aggiornatore_.installa = [](std::string_view) {
        return util::Esito::errore("il programma di installazione non parte");
    };
    controlla_aggiornamenti(app_, true, aggiornatore_);
    EXPECT_EQ(avvisi(), (std::vector<Avviso>{IN_AGGIORNAMENTO, INSTALLAZIONE_FALLITA}));
    controlla_aggiornamenti(app_, false, aggiornatore_);
    EXPECT_EQ(avvisi(), (std::vector<Avviso>{IN_AGGIORNAMENTO}));
    EXPECT_EQ(backend_->riavvii(), 0);
}

// A request from the menu while an automatic check installs: no second check, the
// user hears at once of the update under way, and then of how the install ended.
TEST_F(Controllo, AManualCheckDuringARunningOneJoinsIt) {
    const std::string dati(50000, 'w');
    pubblica(dati, minisign_->firma_base64(dati));
    struct Caso {
        const char* nome;
        bool installato;
        std::vector<Avviso> avvisi;
        int riavvii;
    };
    const std::vector<Caso> casi{
        {"install succeeds", true, {IN_AGGIORNAMENTO, IN_AGGIORNAMENTO}, 1},
        // Silent for the automatic check alone; the one who asked is told.
        {"install fails", false, {IN_AGGIORNAMENTO, IN_AGGIORNAMENTO, INSTALLAZIONE_FALLITA}, 0},
    };
    for (const auto& caso : casi) {
        SCOPED_TRACE(caso.nome);
        const int riavvii_prima = backend_->riavvii();
        const std::size_t richieste_prima = server_->richieste().size();
        // The first installer holds on until the manual request has returned.
        std::mutex m;
        std::condition_variable cv;
        bool seconda_finita = false;
        std::atomic<int> chiamate{0};
        aggiornatore_.installa = [&](std::string_view) {
            ++chiamate;
            std::unique_lock lock(m);
            cv.wait_for(lock, std::chrono::seconds(30), [&] { return seconda_finita; });
            return caso.installato ? util::Esito() : util::Esito::errore("non parte");
        };
        std::thread prima([&] { controlla_aggiornamenti(app_, false, aggiornatore_); });
        while (chiamate.load() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        controlla_aggiornamenti(app_, true, aggiornatore_);
        // Told at once, while the first still installs.
        EXPECT_EQ(avvisi(), (std::vector<Avviso>{IN_AGGIORNAMENTO, IN_AGGIORNAMENTO}));
        {
            std::lock_guard lock(m);
            seconda_finita = true;
        }
        cv.notify_all();
        prima.join();
        EXPECT_EQ(chiamate.load(), 1);
        EXPECT_EQ(backend_->riavvii(), riavvii_prima + caso.riavvii);
        std::vector<Avviso> dopo = caso.avvisi;
        dopo.erase(dopo.begin(), dopo.begin() + 2);
        EXPECT_EQ(avvisi(), dopo);
        // One manifest and one package fetched: the request started no check of its own.
        EXPECT_EQ(server_->richieste().size(), richieste_prima + 2);
    }
    // Once the check has ended, a new request runs a check of its own.
    aggiornatore_.installa = [](std::string_view) { return util::Esito::errore("non parte"); };
    controlla_aggiornamenti(app_, true, aggiornatore_);
    EXPECT_EQ(avvisi(), (std::vector<Avviso>{IN_AGGIORNAMENTO, INSTALLAZIONE_FALLITA}));
}

// An automatic check while a manual one runs adds nothing; a manual request while an
// automatic check is still asking the server makes that check tell its outcome.
TEST_F(Controllo, ARequestDuringTheManifestMakesTheRunningCheckTellItsOutcome) {
    // A server that answers the manifest only when the test says so.
    ServerRegistratore lento;
    lento.trattieni();
    aggiornatore_.endpoint = lento.origine() + "/download/latest.json";
    aggiornatore_.rete.http_ammesso = true;
    std::thread prima([&] { controlla_aggiornamenti(app_, false, aggiornatore_); });
    ASSERT_TRUE(lento.attendi_richieste(1));
    controlla_aggiornamenti(app_, false, aggiornatore_);
    controlla_aggiornamenti(app_, true, aggiornatore_);
    EXPECT_TRUE(avvisi().empty());
    lento.rilascia();
    prima.join();
    EXPECT_EQ(avvisi(), (std::vector<Avviso>{CONTROLLO_FALLITO}));
    EXPECT_EQ(lento.teste().size(), 1u);
}

// With an installer that starts the client again itself (the MSI on Windows), the
// client only ends, with exit code 0, and does not start a second copy of itself.
TEST_F(Controllo, AnInstallerThatRestartsTheClientEndsItWithCodeZero) {
    const std::string dati(5000, 'm');
    pubblica(dati, minisign_->firma_base64(dati));
    for (const bool riavvia_da_se : {true, false}) {
        SCOPED_TRACE(riavvia_da_se ? "installer restarts the client" : "client restarts itself");
        aggiornatore_.installatore_riavvia = riavvia_da_se;
        const int riavvii = backend_->riavvii();
        controlla_aggiornamenti(app_, false, aggiornatore_);
        EXPECT_EQ(backend_->riavvii(), riavvii + (riavvia_da_se ? 0 : 1));
        if (riavvia_da_se) {
            EXPECT_EQ(backend_->codice_uscita(), std::optional<int>(0));
        }
    }
    // A failed install ends nothing.
    aggiornatore_.installatore_riavvia = true;
    aggiornatore_.installa = [](std::string_view) {
        return util::Esito::errore("installer missing");
    };
    const int riavvii = backend_->riavvii();
    controlla_aggiornamenti(app_, true, aggiornatore_);
    EXPECT_EQ(backend_->riavvii(), riavvii);
}

// A check on a worker tells the user through the UI thread, one notice after the
// other, and installs only once the notice of the update is out.
TEST_F(Controllo, NoticesGoThroughTheUiThreadInOrderBeforeTheInstall) {
    backend_->thread_ui_rigoroso();
    const std::string dati(2000, 'u');
    pubblica(dati, minisign_->firma_base64(dati));
    std::vector<std::size_t> avvisi_all_installazione;
    aggiornatore_.installa = [&](std::string_view) {
        avvisi_all_installazione.push_back(toast_->mostrati().size());
        return util::Esito::errore("il programma di installazione non parte");
    };
    std::atomic<bool> finito{false};
    std::thread controllo([&] {
        controlla_aggiornamenti(app_, true, aggiornatore_);
        finito = true;
    });
    // This thread is the UI thread: it runs what the check posts until the check ends.
    while (!finito.load()) backend_->esegui_coda();
    controllo.join();
    EXPECT_EQ(avvisi_all_installazione, std::vector<std::size_t>{1});
    EXPECT_EQ(avvisi(), (std::vector<Avviso>{IN_AGGIORNAMENTO, INSTALLAZIONE_FALLITA}));
    EXPECT_EQ(backend_->riavvii(), 0);
}

class Pianificazione : public BancoApp {
protected:
    Pianificazione() { lavoratori_ = 0; }
};

TEST_F(Pianificazione, ChecksAfter20sThenEvery6hWithoutWaitingForThem) {
    using std::chrono::hours;
    using std::chrono::seconds;
    const auto inizio = orologio_.monotono();
    std::vector<util::Millisecondi> istanti;
    pianifica_aggiornamenti(app_, [&] {
        istanti.push_back(
            std::chrono::duration_cast<util::Millisecondi>(orologio_.monotono() - inizio));
        // A check that takes an hour does not move the schedule.
        orologio_.avanza(hours(1));
    });
    // The wait is a timer: no worker, no thread, nothing queued.
    EXPECT_EQ(lavori().timer_in_attesa(), 1u);
    EXPECT_EQ(lavori().in_coda(), 0u);
    EXPECT_EQ(lavori().thread_avviati(), 0u);

    // Each due time fires exactly one check, never a moment early.
    const std::vector<util::Millisecondi> attese{seconds(20), seconds(21600) - hours(1),
                                                 seconds(21600) - hours(1)};
    for (const auto attesa : attese) {
        orologio_.avanza(attesa - util::Millisecondi(1));
        EXPECT_EQ(lavori().esegui_in_attesa(), 0u);
        orologio_.avanza(util::Millisecondi(1));
        EXPECT_EQ(lavori().esegui_in_attesa(), 1u);
        EXPECT_EQ(lavori().timer_in_attesa(), 1u);
    }
    EXPECT_EQ(istanti, (std::vector<util::Millisecondi>{seconds(20), seconds(20 + 21600),
                                                        seconds(20 + 2 * 21600)}));

    // A check started from the menu does not move the schedule.
    avvia_controllo_aggiornamenti(app_, true);
    EXPECT_EQ(lavori().in_coda(), 1u);
    EXPECT_TRUE(lavori().prendi());  // the check itself is not run here
    EXPECT_EQ(lavori().timer_in_attesa(), 1u);
    orologio_.avanza(seconds(21600) - hours(1));
    EXPECT_EQ(lavori().esegui_in_attesa(), 1u);
    EXPECT_EQ(istanti.size(), 4u);

    // Once the application ends no check runs and none is armed.
    lavori().ferma();
    EXPECT_EQ(lavori().timer_in_attesa(), 0u);
    pianifica_aggiornamenti(app_, [&] { istanti.clear(); });
    EXPECT_EQ(lavori().timer_in_attesa(), 0u);
    orologio_.avanza(seconds(20));
    EXPECT_EQ(lavori().esegui_in_attesa(), 0u);
    EXPECT_EQ(istanti.size(), 4u);
}

}  // namespace
}  // namespace lumora::prova
