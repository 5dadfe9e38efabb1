// A second launch with a deep link hands it to the running client, which opens the
// site path in its main window; the second process ends with 0.
#include <gtest/gtest.h>

#include <string>

#include "supporto/ambiente_grafico.hpp"
#include "supporto/cartelle.hpp"
#include "supporto/cliente_prova.hpp"
#include "supporto/processo.hpp"
#include "supporto/server_https.hpp"
#include "ambiente_cliente.hpp"
#include "sito_prova.hpp"

using namespace lumora::test;
using namespace std::chrono_literals;

TEST(SecondaIstanza, IlCollegamentoArrivaAllaPrimaCheNavigaSulSito) {
    const auto certificato = Certificato::crea("127.0.0.1");
    ASSERT_NE(certificato, nullptr);
    std::string errore;
    const auto server = ServerHttps::avvia(*certificato, &errore, CLIENTE_PORTA);
    ASSERT_NE(server, nullptr) << errore;
    const std::string pagina = leggi_sito("index.html");
    ASSERT_TRUE(server->pubblica("/index.html", pagina));
    ASSERT_TRUE(server->pubblica("/quiz/index.html", pagina));

    CartellaTemporanea cartella("lumora-seconda");
    auto opzioni = opzioni_cliente_prova(CLIENTE_ESEGUIBILE, *certificato, cartella / "prima.log");
    auto prima = Processo::avvia(opzioni, &errore);
    ASSERT_TRUE(prima.has_value()) << errore;
    ASSERT_TRUE(
        attendi_che([&] { return richiesta_vista(*server, "GET /?app=desktop"); }, 60s, 100ms));

    // The second launch hands "--nascosta lumoraeorzet://quiz/" over and ends with 0.
    const auto codice = esegui_comando({CLIENTE_ESEGUIBILE, "--nascosta", "lumoraeorzet://quiz/"},
                                       60s, cartella / "seconda.log");
    ASSERT_TRUE(codice.has_value());
    EXPECT_EQ(*codice, 0) << leggi_testo(cartella / "seconda.log").value_or("");

    // The first navigates its main window to the site path (the trailing slash dropped).
    EXPECT_TRUE(attendi_che([&] { return richiesta_vista(*server, "GET /quiz"); }, 30s, 100ms))
        << leggi_testo(cartella / "prima.log").value_or("");
    prima->termina();
}
