// The real client, built against the loopback fixture site, under Xvfb with a
// private session bus: it opens the site with its scripts, and the site's unread
// count reaches the tray icon over D-Bus.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "supporto/ambiente_grafico.hpp"
#include "supporto/cartelle.hpp"
#include "supporto/cliente_prova.hpp"
#include "supporto/processo.hpp"
#include "supporto/schermata.hpp"
#include "supporto/server_https.hpp"
#include "ambiente_cliente.hpp"
#include "sito_prova.hpp"

using namespace lumora::test;
using namespace std::chrono_literals;

TEST(Cliente, ApreIlSitoEIlConteggioArrivaAlTray) {
    const auto certificato = Certificato::crea("127.0.0.1");
    ASSERT_NE(certificato, nullptr);
    std::string errore;
    const auto server = ServerHttps::avvia(*certificato, &errore, CLIENTE_PORTA);
    ASSERT_NE(server, nullptr) << errore;
    ASSERT_TRUE(server->pubblica("/index.html", leggi_sito("index.html")));
    ASSERT_TRUE(server->pubblica("/images/logo-disco.png", leggi_sito("images/logo-disco.png")));

    CartellaTemporanea cartella("lumora-cliente");
    auto opzioni =
        opzioni_cliente_prova(CLIENTE_ESEGUIBILE, *certificato, cartella / "cliente.log", true);
    auto cliente = Processo::avvia(opzioni, &errore);
    ASSERT_TRUE(cliente.has_value()) << errore;

    // The probe found the site, so the main window opens it in desktop mode.
    EXPECT_TRUE(attendi_che([&] { return server->richiesto("/"); }, 60s, 100ms))
        << leggi_testo(cartella / "cliente.log").value_or("");
    EXPECT_TRUE(richiesta_vista(*server, "GET /?app=desktop"));

    // The site's kxDesktop.setUnread(3) goes set_unread -> the unread count -> tray tooltip.
    std::string ultimo;
    EXPECT_TRUE(attendi_tooltip(cliente->pid(), cartella, "Lumora — 3 notifiche", ultimo))
        << ultimo << "\n"
        << leggi_testo(cartella / "cliente.log").value_or("");

    // A look at the window: the site's green page under the client's own title bar.
    const std::filesystem::path schermata =
        std::filesystem::path(LUMORA_DIR_BUILD) / "tests" / "cliente" / "schermata_cliente.png";
    // WebKit paints a moment after the page has run: poll the screen.
    bool dipinta = false;
    attendi_che(
        [&] {
            if (!cattura_schermo(schermata)) return false;
            const auto immagine = leggi_immagine(schermata);
            dipinta = immagine && immagine->simile(640, 600, {0x1d, 0x6b, 0x3a}, 8);
            return dipinta;
        },
        30s, 500ms);
    EXPECT_TRUE(dipinta) << "screenshot: " << schermata;
    // The title bar's logo loads once the page has loaded: it still comes.
    EXPECT_TRUE(attendi_che([&] { return richiesta_vista(*server, "GET /images/logo-disco.png"); },
                            30s, 100ms));

    // Without a GPU's render node, the site's web process draws with the engine's CPU
    // rasteriser, not through software GL; with one, the engine's own choice stands.
    bool nodo = false;
    std::error_code senza;
    for (const auto& voce : std::filesystem::directory_iterator("/dev/dri", senza))
        nodo = nodo || voce.path().filename().string().starts_with("renderD");
    if (std::getenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING") == nullptr) {
        int processi_web = 0;
        for (const pid_t pid : albero_processi(cliente->pid())) {
            if (nome_processo(pid) != "WebKitWebProces") continue;
            ++processi_web;
            const auto ambiente = ambiente_processo(pid);
            const bool cpu = std::find(ambiente.begin(), ambiente.end(),
                                       "WEBKIT_SKIA_ENABLE_CPU_RENDERING=1") != ambiente.end();
            EXPECT_EQ(cpu, !nodo) << "web process " << pid;
        }
        EXPECT_GE(processi_web, 1);
    }

    cliente->termina();
}
