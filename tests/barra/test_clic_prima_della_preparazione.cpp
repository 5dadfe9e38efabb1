// A toolbar click that arrives before the setup step stored the application handle
// is dropped, answered with 0 and never passed on. (Its own program: the handle is
// set at most once per process.)

#include <gtest/gtest.h>

#include "banco_barra.hpp"
#include "barra/miniature.hpp"
#include "base/globali.hpp"

namespace lumora {
namespace {

TEST(ClicPrimaDellaPreparazione, ScartatoERispostoConZero) {
    ASSERT_FALSE(APP_GLOBALE.leggi().has_value());
    prova::BarraRegistrata barra;
    prova::ConBarraRegistrata sostituta(barra);
    prova::AppProva prova;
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
    prova::ConBarraRegistrata sostituta(barra);
    imposta_suona_barra(true);
    aggiorna_pulsanti_barra();
    EXPECT_TRUE(barra.invii.empty());
}

}  // namespace
}  // namespace lumora
