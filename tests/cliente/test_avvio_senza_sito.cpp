// The real client started while its site does not answer (the network itself is up):
// the start page shows its offline view with the retry button, and once the site is
// started the client reaches it by itself, with no click.
#include <gtest/gtest.h>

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

namespace {

/// Pixels of the retry button's pink (its gradient runs from #d85eed to #c71be6). The
/// start page shows the button only in its offline view; the only other pink there
/// is the small centre of the disc and the label's letters, far fewer pixels.
int pixel_del_pulsante(const ImmagineRgb& immagine) {
    int n = 0;
    for (int y = 0; y < immagine.altezza; ++y) {
        for (int x = 0; x < immagine.larghezza; ++x) {
            const auto c = immagine.a(x, y);
            if (c.r >= 185 && c.r <= 230 && c.g >= 15 && c.g <= 110 && c.b >= 215) ++n;
        }
    }
    return n;
}

}  // namespace

TEST(AvvioSenzaSito, MostraLaVistaOfflineEPoiRaggiungeIlSitoDaSolo) {
    const auto certificato = Certificato::crea("127.0.0.1");
    ASSERT_NE(certificato, nullptr);

    CartellaTemporanea cartella("lumora-senza-sito");
    auto opzioni =
        opzioni_cliente_prova(CLIENTE_ESEGUIBILE, *certificato, cartella / "cliente.log", true);
    std::string errore;
    auto cliente = Processo::avvia(opzioni, &errore);
    ASSERT_TRUE(cliente.has_value()) << errore;
    const auto registro = [&] { return leggi_testo(cartella / "cliente.log").value_or(""); };

    // Nothing listens on the site's port: the setup step's probe fails, the start page
    // asks the site itself, gets no answer and shows its offline view.
    const std::filesystem::path schermata =
        std::filesystem::path(LUMORA_DIR_BUILD) / "tests" / "cliente" / "schermata_senza_sito.png";
    int rosa = 0;
    const bool offline = attendi_che(
        [&] {
            if (!cattura_schermo(schermata)) return false;
            const auto immagine = leggi_immagine(schermata);
            rosa = immagine ? pixel_del_pulsante(*immagine) : 0;
            return rosa > 2500;
        },
        60s, 500ms);
    ASSERT_TRUE(offline) << "pink pixels: " << rosa << ", screenshot: " << schermata << "\n"
                         << registro();
    EXPECT_TRUE(cliente->vivo());

    // The site comes up: the page's own retry finds it and the window goes there, in
    // desktop mode, and the site's bridge works (its unread count reaches the tray).
    const auto server = ServerHttps::avvia(*certificato, &errore, CLIENTE_PORTA);
    ASSERT_NE(server, nullptr) << errore;
    ASSERT_TRUE(server->pubblica("/index.html", leggi_sito("index.html")));
    const bool raggiunto =
        attendi_che([&] { return richiesta_vista(*server, "GET /?app=desktop"); }, 60s, 100ms);
    ASSERT_TRUE(raggiunto) << registro();
    EXPECT_TRUE(server->richiesto("/manifest.webmanifest"));

    std::string ultimo;
    EXPECT_TRUE(attendi_tooltip(cliente->pid(), cartella, "Lumora — 3 notifiche", ultimo))
        << ultimo << "\n"
        << registro();

    cliente->termina();
}
