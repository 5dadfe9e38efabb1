// Attention request, tray blink (on the fake clock), tray tooltip and menu refresh.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "barra/barra.hpp"
#include "comandi/banco.hpp"
#include "menu/pagina_menu.hpp"

using namespace lumora;
using namespace lumora::prova;
using namespace std::chrono_literals;

namespace {

class Lampeggio : public Banco {
protected:
    /// Runs the pending blink on a thread of its own; the test drives its clock.
    void avvia_lampeggio() {
        auto lavoro = avviatore_.prendi();
        ASSERT_TRUE(lavoro);
        thread_ = std::thread(std::move(lavoro));
    }
    /// Waits until the blink sleeps for the `n`-th time (counting from 1).
    void attendi_sonno(std::size_t n) {
        ASSERT_TRUE(attendi([&] { return orologio_.sonni().size() >= n && orologio_.dormienti() == 1; }))
            << "sonno " << n;
        ASSERT_EQ(orologio_.sonni().size(), n);
    }
    void TearDown() override {
        if (thread_.joinable()) {
            orologio_.sveglia_subito(true);
            orologio_.avanza(10s);
            thread_.join();
        }
        Banco::TearDown();
    }

    std::thread thread_;
};

}  // namespace

TEST_F(Lampeggio, AttenzioneSecondoVisibilitaEFuoco) {
    struct Caso {
        bool visibile, a_fuoco, richiama;
    };
    for (const Caso caso : {Caso{true, true, false}, Caso{true, false, true}, Caso{false, false, true}}) {
        SCOPED_TRACE(std::to_string(caso.visibile) + std::to_string(caso.a_fuoco));
        costruisci();
        LAMPEGGIO_IN_CORSO.store(false);
        while (avviatore_.prendi()) {
        }
        auto principale = crea_principale(caso.visibile, caso.a_fuoco);
        richiama_attenzione(app_);
        EXPECT_EQ(principale->stato().richieste_attenzione, caso.richiama ? 1 : 0);
        EXPECT_EQ(avviatore_.in_attesa(), caso.richiama ? 1u : 0u);
        EXPECT_EQ(LAMPEGGIO_IN_CORSO.load(), caso.richiama);
        if (caso.richiama) {
            EXPECT_EQ(principale->operazioni("richiedi_attenzione"), std::vector<std::string>{"informativa"});
        }
    }
}

TEST_F(Lampeggio, SenzaFinestraPrincipaleNulla) {
    crea_tray();
    richiama_attenzione(app_);
    EXPECT_EQ(avviatore_.in_attesa(), 0u);
    EXPECT_FALSE(LAMPEGGIO_IN_CORSO.load());
}

TEST_F(Lampeggio, SequenzaDiDieciPassiEFineSullIconaNormale) {
    ASSERT_TRUE(app_.contesto().icona_predefinita.has_value());
    const auto normale = *app_.contesto().icona_predefinita;
    auto principale = crea_principale(false, false);
    auto tray = crea_tray();
    NON_LETTE.store(7);
    richiama_attenzione(app_);
    avvia_lampeggio();
    const auto badge = crea_badge(7);
    for (std::size_t passo = 0; passo < 10; ++passo) {
        SCOPED_TRACE(passo);
        attendi_sonno(passo + 1);
        const auto icone = tray->icone_impostate();
        ASSERT_EQ(icone.size(), passo + 1);
        EXPECT_EQ(icone.back(), passo % 2 == 0 ? badge : normale);
        EXPECT_TRUE(LAMPEGGIO_IN_CORSO.load());
        // A change of the count during the blink does not change its badge.
        NON_LETTE.store(2);
        orologio_.avanza(450ms);
    }
    thread_.join();
    const auto icone = tray->icone_impostate();
    ASSERT_EQ(icone.size(), 11u);
    EXPECT_EQ(icone.back(), normale);
    EXPECT_EQ(tray->icona(), normale);
    EXPECT_EQ(orologio_.sonni(), std::vector<util::Millisecondi>(10, 450ms));
    EXPECT_FALSE(LAMPEGGIO_IN_CORSO.load());
}

TEST_F(Lampeggio, UnSoloLampeggioAllaVoltaPoiUnoNuovo) {
    auto principale = crea_principale(false, false);
    auto tray = crea_tray();
    richiama_attenzione(app_);
    avvia_lampeggio();
    attendi_sonno(1);
    orologio_.avanza(450ms);
    attendi_sonno(2);
    orologio_.avanza(450ms);
    attendi_sonno(3);
    // About a second in: the button flashes again, but no second blink starts.
    richiama_attenzione(app_);
    EXPECT_EQ(principale->stato().richieste_attenzione, 2);
    EXPECT_EQ(avviatore_.in_attesa(), 0u);
    for (std::size_t sonno = 3; sonno < 10; ++sonno) {
        orologio_.avanza(450ms);
        attendi_sonno(sonno + 1);
    }
    orologio_.avanza(450ms);
    thread_.join();
    // The blink ended at 4.5 s from its own start, not lengthened.
    EXPECT_EQ(orologio_.sonni().size(), 10u);
    EXPECT_EQ(tray->icone_impostate().size(), 11u);
    EXPECT_FALSE(LAMPEGGIO_IN_CORSO.load());

    richiama_attenzione(app_);
    EXPECT_EQ(principale->stato().richieste_attenzione, 3);
    EXPECT_EQ(avviatore_.in_attesa(), 1u);
    EXPECT_TRUE(LAMPEGGIO_IN_CORSO.load());
}

TEST_F(Lampeggio, ConZeroNonLetteMostraIlBadgeDiUno) {
    crea_principale(false, false);
    auto tray = crea_tray();
    orologio_.sveglia_subito(true);
    richiama_attenzione(app_);
    avviatore_.esegui_tutto();
    const auto icone = tray->icone_impostate();
    ASSERT_EQ(icone.size(), 11u);
    EXPECT_EQ(icone.front(), crea_badge(1));
}

TEST_F(Lampeggio, SenzaIconaTrayAspettaComunqueEPoiLiberaIlFlag) {
    crea_principale(false, false);
    orologio_.sveglia_subito(true);
    richiama_attenzione(app_);
    avviatore_.esegui_tutto();
    EXPECT_EQ(orologio_.sonni(), std::vector<util::Millisecondi>(10, 450ms));
    EXPECT_FALSE(LAMPEGGIO_IN_CORSO.load());
}

TEST_F(Lampeggio, SenzaIconaPredefinitaIPassiDispariTolgonoLImmagine) {
    costruisci({"lumora"}, [](shell::ContestoApp& contesto) { contesto.icona_predefinita.reset(); });
    crea_principale(false, false);
    auto tray = crea_tray();
    orologio_.sveglia_subito(true);
    richiama_attenzione(app_);
    avviatore_.esegui_tutto();
    const auto icone = tray->icone_impostate();
    ASSERT_EQ(icone.size(), 11u);
    for (std::size_t i = 0; i < icone.size(); ++i) {
        EXPECT_EQ(icone[i].has_value(), i % 2 == 0 && i < 10) << i;
    }
}

TEST_F(Lampeggio, UnThreadCheNonPartEEFatale) {
    crea_principale(false, false);
    avviatore_.fallisci(true);
    EXPECT_DEATH(richiama_attenzione(app_), "failed to spawn thread");
}

// ---------------------------------------------------------------- tooltip and menu

TEST_F(Lampeggio, TooltipDelTray) {
    auto tray = crea_tray();
    const std::vector<std::pair<std::uint32_t, std::string>> casi = {
        {0, "Lumora"},
        {1, "Lumora \u2014 1 notifiche"},
        {7, "Lumora \u2014 7 notifiche"},
        {99, "Lumora \u2014 99 notifiche"},
    };
    for (const auto& [n, atteso] : casi) {
        NON_LETTE.store(n);
        aggiorna_tray(app_);
        EXPECT_EQ(tray->tooltip(), atteso);
    }
    EXPECT_EQ(std::string("Lumora \u2014 7 notifiche"), "Lumora \xE2\x80\x94 7 notifiche");
}

TEST_F(Lampeggio, IlMenuSiAggiornaAncheSenzaTray) {
    const std::string aggiorna = "window.__kxMenu && window.__kxMenu.aggiorna()";
    ASSERT_EQ(aggiorna.size(), 45u);
    aggiorna_tray(app_);  // neither tray nor menu: nothing to do, nothing breaks
    auto menu = crea_locale("menu", "menu.html");
    aggiorna_tray(app_);
    EXPECT_EQ(menu->eval_eseguiti(), std::vector<std::string>{aggiorna});
    aggiorna_pagina_menu(app_);
    EXPECT_EQ(menu->eval_eseguiti().size(), 2u);
    menu->fallisci("eval", "pagina non pronta");
    aggiorna_tray(app_);
    EXPECT_EQ(menu->eval_eseguiti().size(), 3u);
}
