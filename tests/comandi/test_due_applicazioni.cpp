// Two applications in one process share none of the client's state: what one of them
// is told (unread count, last page, kiosk mode, the menu's openings, the player's
// state) stays with it, and the other starts from nothing.

#include <gtest/gtest.h>

#include <mutex>
#include <optional>

#include "banco.hpp"
#include "base/principale.hpp"
#include "download/download.hpp"
#include "lib/kiosk.hpp"
#include "media/stato_media.hpp"
#include "menu/finestra_menu.hpp"
#include "menu/stato_menu.hpp"

namespace lumora::prova {
namespace {

/// A second application beside the fixture's, on an in-memory backend of its own.
class DueApplicazioni : public Banco {
protected:
    void SetUp() override {
        Banco::SetUp();
        ASSERT_TRUE(altra_.costruisci([&](shell::Builder& builder) {
            builder.gestore_comandi(gestore_comandi)
                .cartella_dati(cartella_ / "altra")
                .lavoratori(0);
        }));
    }

    test::AppMemoria altra_;
};

TEST_F(DueApplicazioni, LoStatoDelClienteNonECondiviso) {
    crea_principale();
    crea_tray();
    ASSERT_TRUE(invoca("main", "set_unread", R"({"n":5})")->ok());
    ASSERT_TRUE(invoca("main", "set_activity", R"({"title":"Quiz","path":"/quiz/"})")->ok());
    imposta_kiosk(app_, true);
    chiudi_menu(app_);
    media_state(app_, RapportoMedia{"Brano", "Lei", true, "", 0.5, std::nullopt, std::nullopt});

    const shell::AppHandle& altra = altra_.app;
    EXPECT_EQ(stato_cliente(app_).non_lette.load(), 5u);
    EXPECT_EQ(stato_cliente(altra).non_lette.load(), 0u);
    {
        std::lock_guard lock(stato_cliente(app_).mutex_ultima_pagina);
        EXPECT_EQ(stato_cliente(app_).ultima_pagina, "/quiz/");
    }
    {
        std::lock_guard lock(stato_cliente(altra).mutex_ultima_pagina);
        EXPECT_TRUE(stato_cliente(altra).ultima_pagina.empty());
    }
    EXPECT_TRUE(kiosk_attivo(app_));
    EXPECT_FALSE(kiosk_attivo(altra));
    EXPECT_EQ(stato_finestra_menu(app_).generazione.load(), 1u);
    EXPECT_EQ(stato_finestra_menu(altra).generazione.load(), 0u);
    EXPECT_EQ(leggi_stato_media(app_).titolo, "Brano");
    EXPECT_EQ(leggi_stato_media(altra), StatoMedia{});

    // What the other's menu page is shown comes from its own state.
    const util::Json menu = stato_menu(altra);
    EXPECT_EQ(menu["nonLette"], 0);
    EXPECT_EQ(menu["kiosk"], false);
    EXPECT_EQ(menu["musica"]["titolo"], "");
    EXPECT_EQ(stato_menu(app_)["nonLette"], 5);
}

TEST_F(DueApplicazioni, LaCorsiaDeiSalvataggiEDiCiascuna) {
    crea_principale();
    (void)shell::CostruttoreFinestra("main", shell::ContenutoFinestra::remoto(url_sito()))
        .costruisci(altra_.app);
    const std::string argomenti = R"({"nome":"a.bin","base64":"AAAA"})";
    // Nothing runs here: the saves wait in the lane until it is full.
    for (std::size_t i = 0; i < SALVATAGGI_IN_CODA; ++i)
        EXPECT_FALSE(backend_->invoca("main", "salva_bytes", argomenti)->arrivata()) << i;
    auto rifiutato = backend_->invoca("main", "salva_bytes", argomenti);
    ASSERT_TRUE(rifiutato->arrivata());
    EXPECT_EQ(rifiutato->errore(), TESTO_CODA_SALVATAGGI_PIENA);
    // The other application's lane is its own, and empty.
    EXPECT_FALSE(altra_.backend->invoca("main", "salva_bytes", argomenti)->arrivata());
    EXPECT_EQ(altra_.app.nucleo().lavori().in_coda(), 1u);
}

}  // namespace
}  // namespace lumora::prova
