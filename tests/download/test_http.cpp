// The HTTP client of the system layer on its own: schemes, certificate checks, the
// test CA knob, the read limit and the stop request, and a download over https end
// to end.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>

#include "banco_download.hpp"
#include "server_prova.hpp"
#include "sistema/http.hpp"
#include "supporto/server_https.hpp"

using namespace lumora;
using lumora::test::BancoDownload;
using lumora::test::StatoLetto;

namespace {

// What one transfer gave. `iniziato` tells a transfer refused before its body from one that broke
// later.
struct Scaricato {
    sistema::EsitoHttp esito;
    std::optional<std::uint64_t> lunghezza;
    bool iniziato = false;
    std::string corpo;
};

// Fetches `url` through the HTTP client and gathers everything its receiver is told. Without
// `certificati_ca` the request names no CA file of its own.
Scaricato scarica(const std::string& url,
                  std::optional<std::filesystem::path> certificati_ca = std::nullopt) {
    Scaricato s;
    sistema::RichiestaHttp richiesta;
    richiesta.url = url;
    richiesta.certificati_ca = std::move(certificati_ca);
    richiesta.user_agent = "prova";
    sistema::RicevitoreHttp ricevitore;
    ricevitore.inizio = [&s](std::optional<std::uint64_t> l) -> util::Esito {
        s.iniziato = true;
        s.lunghezza = l;
        return {};
    };
    ricevitore.pezzo = [&s](std::string_view p) -> util::Esito {
        // Checked here so that every transfer made through this helper also verifies the client's
        // bound on the size of a piece.
        EXPECT_LE(p.size(), sistema::DIMENSIONE_BLOCCO_HTTP);
        s.corpo.append(p);
        return {};
    };
    s.esito = sistema::http_get(richiesta, ricevitore);
    return s;
}

// Adds an https server with a certificate made for the test to the download bench. The base set-up
// builds the application first; the bench has no workers, so queued transfers run when the test
// says so.
class HttpsDownload : public BancoDownload {
protected:
    void SetUp() override {
        BancoDownload::SetUp();
        certificato_ = test::Certificato::crea("127.0.0.1");
        ASSERT_TRUE(certificato_);
        std::string errore;
        server_ = test::ServerHttps::avvia(*certificato_, &errore);
        ASSERT_TRUE(server_) << errore;
        ASSERT_TRUE(server_->pubblica("/brano.ogg", std::string(100'000, 'x')));
    }

    std::unique_ptr<test::Certificato> certificato_;
    // Declared after the certificate and therefore destroyed before it.
    std::unique_ptr<test::ServerHttps> server_;
};

}  // namespace

TEST(HttpDownload, SoloHttpEHttps) {
    for (const std::string url :
         {"ftp://127.0.0.1/x", "file:///etc/hostname", "gopher://127.0.0.1/x", "scp://127.0.0.1/x",
          "dict://127.0.0.1/x"}) {
        SCOPED_TRACE(url);
        const auto s = scarica(url);
        EXPECT_FALSE(s.esito.ok());
        EXPECT_NE(s.esito.errore.find("not supported"), std::string::npos) << s.esito.errore;
        // The start callback never ran, so the scheme was refused before any response was
        // accepted.
        EXPECT_FALSE(s.iniziato);
    }
}

TEST(HttpDownload, ErroreDelRicevitoreFermaIlTrasferimento) {
    test::ServerProva server;
    // A megabyte, so that the body comes in more than one piece, as the second half of the test
    // needs.
    server.gestisci("/grande", test::ServerProva::corpo(std::string(1'000'000, 'g')));
    sistema::RichiestaHttp richiesta;
    richiesta.url = server.url("/grande");

    // Refused at the start: no piece arrives, the receiver's text is the result.
    int pezzi = 0;
    sistema::RicevitoreHttp ricevitore;
    ricevitore.inizio = [](std::optional<std::uint64_t>) -> util::Esito {
        return util::Esito::errore("niente file");
    };
    ricevitore.pezzo = [&pezzi](std::string_view) -> util::Esito {
        ++pezzi;
        return {};
    };
    auto esito = sistema::http_get(richiesta, ricevitore);
    // Compared whole: the receiver's text must come back as it is, with no prefix from the client.
    EXPECT_EQ(esito.errore, "niente file");
    EXPECT_EQ(pezzi, 0);

    // Refused on the second piece: no third one.
    ricevitore.inizio = nullptr;
    ricevitore.pezzo = [&pezzi](std::string_view) -> util::Esito {
        if (++pezzi == 2) return util::Esito::errore("disco pieno");
        return {};
    };
    // The lambda counts through a reference, so the second transfer starts again from zero
    // whatever the first one left.
    pezzi = 0;
    esito = sistema::http_get(richiesta, ricevitore);
    EXPECT_EQ(esito.errore, "disco pieno");
    EXPECT_EQ(pezzi, 2);
}

TEST(HttpDownload, LimiteDiLetturaSuUnServerFermo) {
    // The server stalls before the response, or after part of the body.
    std::promise<void> rilascia;
    // A shared future, since both handlers wait for the same release and each keeps its own copy.
    // Their 30 second cap keeps the server's destructor from waiting forever if the test leaves
    // early.
    auto rilasciato = rilascia.get_future().share();
    test::ServerProva server;
    server.gestisci("/testa", [rilasciato](test::Connessione&) {
        rilasciato.wait_for(std::chrono::seconds(30));
    });
    server.gestisci("/corpo", [rilasciato](test::Connessione& c) {
        c.invia("HTTP/1.1 200 OK\r\nContent-Length: 10000\r\nConnection: close\r\n\r\n");
        c.invia(std::string(1000, 'a'));
        rilasciato.wait_for(std::chrono::seconds(30));
    });
    for (const std::string percorso : {"/testa", "/corpo"}) {
        SCOPED_TRACE(percorso);
        sistema::RichiestaHttp richiesta;
        richiesta.url = server.url(percorso);
        richiesta.limite_lettura = std::chrono::seconds(1);
        std::string corpo;
        sistema::RicevitoreHttp ricevitore;
        ricevitore.pezzo = [&corpo](std::string_view p) -> util::Esito {
            corpo.append(p);
            return {};
        };
        const auto inizio = std::chrono::steady_clock::now();
        const auto esito = sistema::http_get(richiesta, ricevitore);
        const auto durata = std::chrono::steady_clock::now() - inizio;
        EXPECT_NE(esito.errore.find("too slow"), std::string::npos) << esito.errore;
        // A little under the one second limit, to leave room for timer granularity while still
        // showing that the client did wait.
        EXPECT_GE(durata, std::chrono::milliseconds(900));
        // libcurl averages the speed over its last few seconds, so after a burst the
        // stall is noticed a few seconds late.
        EXPECT_LT(durata, std::chrono::seconds(15));
        // The 1000 bytes sent before the stall reach the receiver although the transfer fails: an
        // error does not mean that nothing was delivered.
        EXPECT_EQ(corpo.size(), percorso == "/corpo" ? 1000u : 0u);
    }
    // Lets the handlers return before the server is destroyed. The server goes before the promise,
    // and its destructor joins the connection threads, so without this it could wait for the rest
    // of their 30 seconds.
    rilascia.set_value();
}

TEST(HttpDownload, InterrompiFermaUnTrasferimentoBloccato) {
    test::ServerMuto server;
    sistema::RichiestaHttp richiesta;
    richiesta.url = server.url("/x");
    // The usual read limit: only the stop request, made once the server holds the
    // connection, ends this one soon.
    richiesta.interrompi = [&server] { return server.accettate() >= 1; };
    const auto inizio = std::chrono::steady_clock::now();
    const auto esito = sistema::http_get(richiesta, sistema::RicevitoreHttp{});
    EXPECT_LT(std::chrono::steady_clock::now() - inizio, std::chrono::seconds(10));
    EXPECT_EQ(esito.errore, sistema::TESTO_HTTP_INTERROTTO);
    // No status line ever came, so the status stays 0.
    EXPECT_EQ(esito.stato, 0);
    // A single connection also shows that the client did not try again after the stop.
    EXPECT_EQ(server.accettate(), 1u);
}

TEST_F(HttpsDownload, CertificatoVerificato) {
    // Not trusted by the system's store.
    auto s = scarica(server_->origine() + "/brano.ogg");
    EXPECT_FALSE(s.esito.ok());
    EXPECT_NE(s.esito.errore.find("certificate"), std::string::npos) << s.esito.errore;
    EXPECT_FALSE(s.iniziato);

    // Trusted through the request's own CA file.
    s = scarica(server_->origine() + "/brano.ogg", certificato_->pem());
    ASSERT_TRUE(s.esito.ok()) << s.esito.errore;
    EXPECT_EQ(s.lunghezza, 100'000u);
    // A plain comparison inside EXPECT_TRUE, so that a failure does not print two strings of
    // 100,000 characters.
    EXPECT_TRUE(s.corpo == std::string(100'000, 'x'));

    // A different CA is not enough.
    auto altro = test::Certificato::crea("127.0.0.1");
    ASSERT_TRUE(altro);
    s = scarica(server_->origine() + "/brano.ogg", altro->pem());
    EXPECT_FALSE(s.esito.ok());
    EXPECT_FALSE(s.iniziato);
}

TEST_F(HttpsDownload, SalvaMediaSuHttps) {
    // Hands the test's CA to the download command through the application's state, with the usual
    // read limit; it has to be there before the transfer runs.
    app_.gestisci<ImpostazioniDownload>(
        ImpostazioniDownload{LIMITE_LETTURA_DOWNLOAD, certificato_->pem()});
    // The query is there on purpose: the file must be saved as "brano.ogg", without "?v=2".
    const auto r = salva_media(R"({"url":")" + server_->origine() + R"(/brano.ogg?v=2"})");
    ASSERT_TRUE(r.ok) << r.json;
    // The call above ran only the search for the folder; the transfer itself is still queued and
    // runs here, on the test's own thread, so the record is final on the next line.
    lavori().esegui_in_attesa();
    EXPECT_EQ(stato(),
              (StatoLetto{100, "Download completato", (cartella() / "brano.ogg").string()}));
    EXPECT_TRUE(leggi(cartella() / "brano.ogg") == std::string(100'000, 'x'));
    EXPECT_TRUE(server_->richiesto("/brano.ogg"));
}
