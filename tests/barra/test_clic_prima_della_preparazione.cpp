// A toolbar click that reaches the procedure without the application's link (before
// the setup step prepared the toolbar) is dropped, answered with 0 and never passed on.

#include <gtest/gtest.h>

#include "banco_barra.hpp"
#include "barra/miniature.hpp"

namespace lumora {
namespace {

TEST(ClicPrimaDellaPreparazione, ScartatoERispostoConZero) {
    prova::BarraRegistrata barra;
    prova::AppProva prova(&barra);
    auto principale = prova.crea_principale();
    prova.backend->esegui_coda();
    principale->svuota_registro();

    const std::uintptr_t wparam = (std::uintptr_t{CLIC_PULSANTE_BARRA} << 16) | PULSANTE_NOTIFICHE;
    EXPECT_EQ(su_messaggio_finestra(principale->maniglia_nativa(), MESSAGGIO_COMANDO, wparam, 0,
                                    0x6B78, 0),
              0);
    EXPECT_TRUE(barra.seguenti.empty());
    EXPECT_EQ(prova.backend->in_coda(), 0u);
    prova.backend->esegui_coda();
    EXPECT_TRUE(principale->operazioni().empty());
}

TEST(ClicPrimaDellaPreparazione, SenzaStatoMediaStateNonToccaLaBarra) {
    // Before the setup step prepared the taskbar buttons no PulsanteSuonaBarra is
    // registered: nothing reaches the taskbar.
    prova::BarraRegistrata barra;
    prova::AppProva prova(&barra);
    imposta_suona_barra(true);
    aggiorna_pulsanti_barra();
    EXPECT_TRUE(barra.invii.empty());
}

}  // namespace
}  // namespace lumora
