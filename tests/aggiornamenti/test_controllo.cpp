// One update check end to end on loopback HTTPS (manifest and minisign-signed
// package served by the test, a recording installer): what the user is told for
// each outcome, manual or automatic; what the installer receives; the restart; two
// overlapping checks; and the schedule on the fake clock.

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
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
const Avviso CONTROLLO_FALLITO{"Controllo non riuscito",
                               "Non riesco a controllare gli aggiornamenti: verifica la connessione."};
const Avviso AGGIORNATA{"Lumora è aggiornata", "Hai già l'ultima versione (" + VERSIONE + ")."};
const Avviso IN_AGGIORNAMENTO{"Lumora si sta aggiornando",
                              "Arriva la versione 9.1.0: l'app si riapre da sola tra poco."};
const Avviso INSTALLAZIONE_FALLITA{"Aggiornamento non riuscito",
                                   "Riprova più tardi dal menu dell'icona vicino all'orologio."};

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
        sistema::imposta_ca_http_di_prova(certificato_->pem());
        aggiornatore_.endpoint = server_->origine() + "/download/latest.json";
        aggiornatore_.chiave = *leggi_chiave_pubblica(minisign_->chiave_base64()).chiave;
        aggiornatore_.installa = [this](std::string_view pacchetto) {
            std::lock_guard lock(mutex_);
            installati_.emplace_back(pacchetto);
            return std::string();
        };
    }
    void TearDown() override {
        sistema::imposta_ca_http_di_prova(std::nullopt);
        BancoApp::TearDown();
    }

    /// Publishes the package `dati` as version 9.1.0 with the signature `firma`.
    void pubblica(const std::string& dati, const std::string& firma) {
        server_->pubblica("/p.bin", dati);
        server_->pubblica("/download/latest.json", R"({"version":"9.1.0","notes":"n","platforms":{")" +
                                                       std::string(sistema::chiave_piattaforma_aggiornamenti()) +
                                                       R"(":{"url":")" + server_->origine() +
                                                       R"(/p.bin","signature":")" + firma + "\"}}}");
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
        {"server error", [&] { aggiornatore_.endpoint = server_->origine() + "/__stato/500"; }, {CONTROLLO_FALLITO},
         {}, false},
        {"not a manifest",
         [&] { server_->pubblica("/download/latest.json", "<html>manutenzione</html>"); },
         {CONTROLLO_FALLITO}, {}, false},
        {"empty 200", [&] { server_->pubblica("/download/latest.json", ""); }, {CONTROLLO_FALLITO}, {}, false},
        {"204", [&] { aggiornatore_.endpoint = server_->origine() + "/__stato/204"; }, {AGGIORNATA}, {}, false},
        {"same version",
         [&] {
             server_->pubblica("/download/latest.json",
                               R"({"version":")" + VERSIONE + R"(","url":"https://x/p","signature":"s"})");
         },
         {AGGIORNATA}, {}, false},
        {"older version",
         [&] { server_->pubblica("/download/latest.json", R"({"version":"0.0.1","url":"https://x/p","signature":"s"})"); },
         {AGGIORNATA}, {}, false},
        {"update installed", [&] { pubblica(dati, firma_buona); }, {IN_AGGIORNAMENTO}, {IN_AGGIORNAMENTO}, true},
        {"package changed", [&] { pubblica(dati + "!", firma_buona); }, {IN_AGGIORNAMENTO, INSTALLAZIONE_FALLITA},
         {IN_AGGIORNAMENTO}, false},
        {"signed by another key", [&] { pubblica(dati, firma_altrui); }, {IN_AGGIORNAMENTO, INSTALLAZIONE_FALLITA},
         {IN_AGGIORNAMENTO}, false},
        {"package missing",
         [&] {
             pubblica(dati, firma_buona);
             server_->pubblica("/download/latest.json",
                               R"({"version":"9.1.0","url":")" + server_->origine() +
                                   R"(/manca.bin","signature":")" + firma_buona + "\"}");
         },
         {IN_AGGIORNAMENTO, INSTALLAZIONE_FALLITA}, {IN_AGGIORNAMENTO}, false},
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
            EXPECT_EQ(avvisi(), manuale ? c.manuale : c.automatico) << c.nome << (manuale ? " manual" : " auto");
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

TEST_F(Controllo, AFailingInstallerIsReportedOnlyToAManualCheck) {
    const std::string dati(1000, 'q');
    pubblica(dati, minisign_->firma_base64(dati));
    aggiornatore_.installa = [](std::string_view) { return std::string("il programma di installazione non parte"); };
    controlla_aggiornamenti(app_, true, aggiornatore_);
    EXPECT_EQ(avvisi(), (std::vector<Avviso>{IN_AGGIORNAMENTO, INSTALLAZIONE_FALLITA}));
    controlla_aggiornamenti(app_, false, aggiornatore_);
    EXPECT_EQ(avvisi(), (std::vector<Avviso>{IN_AGGIORNAMENTO}));
    EXPECT_EQ(backend_->riavvii(), 0);
}

TEST_F(Controllo, TwoOverlappingChecksStartOneInstaller) {
    const std::string dati(50000, 'w');
    pubblica(dati, minisign_->firma_base64(dati));
    // The first installer holds on until the second check has ended.
    std::mutex m;
    std::condition_variable cv;
    bool seconda_finita = false;
    std::atomic<int> chiamate{0};
    aggiornatore_.installa = [&](std::string_view) {
        ++chiamate;
        std::unique_lock lock(m);
        cv.wait_for(lock, std::chrono::seconds(30), [&] { return seconda_finita; });
        return std::string();
    };
    std::thread prima([&] { controlla_aggiornamenti(app_, false, aggiornatore_); });
    while (chiamate.load() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    controlla_aggiornamenti(app_, true, aggiornatore_);
    {
        std::lock_guard lock(m);
        seconda_finita = true;
    }
    cv.notify_all();
    prima.join();
    EXPECT_EQ(chiamate.load(), 1);
    EXPECT_EQ(backend_->riavvii(), 1);
    // Both announce the update; the manual one hears that its install did not happen.
    EXPECT_EQ(avvisi(), (std::vector<Avviso>{IN_AGGIORNAMENTO, IN_AGGIORNAMENTO, INSTALLAZIONE_FALLITA}));
}

class Pianificazione : public BancoApp {};

TEST_F(Pianificazione, ChecksAfter20sThenEvery6hWithoutWaitingForThem) {
    orologio_.sveglia_subito(true);
    int giri = 0;
    pianifica_aggiornamenti(app_, [&] { return ++giri <= 3; });
    const auto sonni = orologio_.sonni();
    EXPECT_EQ(sonni, (std::vector<util::Millisecondi>{util::Millisecondi(20000), util::Millisecondi(21600000),
                                                       util::Millisecondi(21600000), util::Millisecondi(21600000)}));
    // Each check is a task of its own, spawned and left to run.
    EXPECT_EQ(avviatore_.in_attesa(), 3u);
    // A check started from the menu does not move the schedule.
    avvia_controllo_aggiornamenti(app_, true);
    EXPECT_EQ(avviatore_.in_attesa(), 4u);
    EXPECT_EQ(orologio_.sonni().size(), 4u);
}

}  // namespace
}  // namespace lumora::prova
