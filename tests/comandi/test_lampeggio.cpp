// Attention request, tray blink (on the fake clock), tray tooltip and menu refresh.
#include <gtest/gtest.h>

#include <chrono>
#include <system_error>
#include <thread>

#include "barra/barra.hpp"
#include "comandi/banco.hpp"
#include "base/pagina_menu.hpp"

using namespace lumora;
using namespace lumora::prova;
using namespace std::chrono_literals;

namespace {

// Checks the attention request, the tray blink it starts, and the refresh of tooltip and menu
// page. A request queues one job, which sets the first icon and arms a 450 ms timer; each expiry
// does the next step until the normal icon returns after 4.5 s. Time moves only by hand: a test
// advances orologio_ and then calls esegui_in_attesa, in that order, to run what has fallen due.
// lampeggio_in_corso is raised by the request and falls at the end or when the queue is stopped,
// and while it is up no second blink starts.
class Lampeggio : public Banco {
protected:
    /// Runs the blink to its end on the fake clock; gives how many 450 ms waits it took.
    int completa() {
        int attese = 0;
        lavori().esegui_in_attesa();
        // The run above starts the blink, and each round then lets one wait expire. The cap of 100
        // ends the loop if timers keep being armed.
        while (lavori().timer_in_attesa() > 0 && attese < 100) {
            orologio_.avanza(450ms);
            lavori().esegui_in_attesa();
            ++attese;
        }
        return attese;
    }
};

}  // namespace

TEST_F(Lampeggio, AttenzioneSecondoVisibilitaEFuoco) {
    struct Caso {
        bool visibile, a_fuoco, richiama;
    };
    // Only a window both visible and in focus is left alone; a hidden one counts as unattended.
    for (const Caso caso :
         {Caso{true, true, false}, Caso{true, false, true}, Caso{false, false, true}}) {
        SCOPED_TRACE(std::to_string(caso.visibile) + std::to_string(caso.a_fuoco));
        costruisci();
        auto principale = crea_principale(caso.visibile, caso.a_fuoco);
        richiama_attenzione(app_);
        EXPECT_EQ(principale->stato().richieste_attenzione, caso.richiama ? 1 : 0);
        // Nothing has run yet: the request itself queues the job and raises the flag.
        EXPECT_EQ(lavori().in_coda(), caso.richiama ? 1u : 0u);
        EXPECT_EQ(lampeggio_in_corso(app_).load(), caso.richiama);
        if (caso.richiama) {
            EXPECT_EQ(principale->operazioni("richiedi_attenzione"),
                      std::vector<std::string>{"informativa"});
        }
    }
}

TEST_F(Lampeggio, SenzaFinestraPrincipaleNulla) {
    crea_tray();
    richiama_attenzione(app_);
    EXPECT_EQ(lavori().in_coda(), 0u);
    EXPECT_FALSE(lampeggio_in_corso(app_).load());
}

TEST_F(Lampeggio, SequenzaDiDieciPassiEFineSullIconaNormale) {
    ASSERT_TRUE(app_.contesto().icona_predefinita.has_value());
    const auto normale = *app_.contesto().icona_predefinita;
    auto principale = crea_principale(false, false);
    auto tray = crea_tray();
    stato_cliente(app_).non_lette.store(7);
    richiama_attenzione(app_);
    const auto badge = crea_badge(7);
    EXPECT_EQ(lavori().esegui_in_attesa(), 1u);
    for (std::size_t passo = 0; passo < 10; ++passo) {
        SCOPED_TRACE(passo);
        const auto icone = tray->icone_impostate();
        ASSERT_EQ(icone.size(), passo + 1);
        // Even steps show the badge and odd ones the normal icon. Step 9 is therefore already
        // normal, and the closing step sets it once more, which makes the eleven icons counted
        // below.
        EXPECT_EQ(icone.back(), passo % 2 == 0 ? badge : normale);
        EXPECT_TRUE(lampeggio_in_corso(app_).load());
        // The wait is a timer of the runtime; the next step comes 450 ms later.
        EXPECT_EQ(lavori().timer_in_attesa(), 1u);
        // A change of the count during the blink does not change its badge.
        stato_cliente(app_).non_lette.store(2);
        orologio_.avanza(449ms);
        EXPECT_EQ(lavori().esegui_in_attesa(), 0u);
        orologio_.avanza(1ms);
        EXPECT_EQ(lavori().esegui_in_attesa(), 1u);
    }
    const auto icone = tray->icone_impostate();
    ASSERT_EQ(icone.size(), 11u);
    EXPECT_EQ(icone.back(), normale);
    EXPECT_EQ(tray->icona(), normale);
    EXPECT_EQ(lavori().timer_in_attesa(), 0u);
    EXPECT_TRUE(orologio_.sonni().empty());
    EXPECT_FALSE(lampeggio_in_corso(app_).load());
}

TEST_F(Lampeggio, UnSoloLampeggioAllaVoltaPoiUnoNuovo) {
    auto principale = crea_principale(false, false);
    auto tray = crea_tray();
    richiama_attenzione(app_);
    EXPECT_EQ(lavori().esegui_in_attesa(), 1u);
    orologio_.avanza(450ms);
    EXPECT_EQ(lavori().esegui_in_attesa(), 1u);
    orologio_.avanza(450ms);
    EXPECT_EQ(lavori().esegui_in_attesa(), 1u);
    // About a second in: the button flashes again, but no second blink starts.
    richiama_attenzione(app_);
    EXPECT_EQ(principale->stato().richieste_attenzione, 2);
    EXPECT_EQ(lavori().in_coda(), 0u);
    EXPECT_EQ(lavori().timer_in_attesa(), 1u);
    // Steps 0 to 2 are done and 900 ms have passed; the seven waits here bring that to 4050 ms,
    // and the last one below to 4500 ms.
    for (std::size_t passo = 3; passo < 10; ++passo) {
        orologio_.avanza(450ms);
        EXPECT_EQ(lavori().esegui_in_attesa(), 1u);
    }
    orologio_.avanza(449ms);
    EXPECT_EQ(lavori().esegui_in_attesa(), 0u);
    orologio_.avanza(1ms);
    EXPECT_EQ(lavori().esegui_in_attesa(), 1u);
    // The blink ended at 4.5 s from its own start, not lengthened.
    EXPECT_EQ(lavori().timer_in_attesa(), 0u);
    EXPECT_EQ(tray->icone_impostate().size(), 11u);
    EXPECT_FALSE(lampeggio_in_corso(app_).load());

    richiama_attenzione(app_);
    EXPECT_EQ(principale->stato().richieste_attenzione, 3);
    EXPECT_EQ(lavori().in_coda(), 1u);
    EXPECT_TRUE(lampeggio_in_corso(app_).load());
}

TEST_F(Lampeggio, ConZeroNonLetteMostraIlBadgeDiUno) {
    crea_principale(false, false);
    auto tray = crea_tray();
    richiama_attenzione(app_);
    EXPECT_EQ(completa(), 10);
    const auto icone = tray->icone_impostate();
    ASSERT_EQ(icone.size(), 11u);
    EXPECT_EQ(icone.front(), crea_badge(1));
}

TEST_F(Lampeggio, SenzaIconaTrayAspettaComunqueEPoiLiberaIlFlag) {
    crea_principale(false, false);
    richiama_attenzione(app_);
    // The ten waits pass even with no icon to change, and the flag falls at their end; left
    // raised, it would block later blinks.
    EXPECT_EQ(completa(), 10);
    EXPECT_FALSE(lampeggio_in_corso(app_).load());
}

TEST_F(Lampeggio, SenzaIconaPredefinitaIPassiDispariTolgonoLImmagine) {
    costruisci({"lumora"},
               [](shell::ContestoApp& contesto) { contesto.icona_predefinita.reset(); });
    crea_principale(false, false);
    auto tray = crea_tray();
    richiama_attenzione(app_);
    EXPECT_EQ(completa(), 10);
    const auto icone = tray->icone_impostate();
    ASSERT_EQ(icone.size(), 11u);
    for (std::size_t i = 0; i < icone.size(); ++i) {
        // Index 10 is even but is the closing icon, hence the second condition: with no default
        // icon it clears the image as the odd steps do.
        EXPECT_EQ(icone[i].has_value(), i % 2 == 0 && i < 10) << i;
    }
}

TEST_F(Lampeggio, UnThreadCheNonPartEEFatale) {
    // The fixture has already built an application, so the worker count and the failing thread
    // factory take effect only through the costruisci below.
    lavoratori_ = 1;
    crea_thread_ = [](const std::function<void()>&) -> std::thread {
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    };
    costruisci();
    crea_principale(false, false);
    // The thread is started at the request, not by costruisci. EXPECT_DEATH runs the statement in
    // a child process and matches the text against what it wrote to stderr.
    EXPECT_DEATH(richiama_attenzione(app_), "failed to spawn thread");
}

TEST_F(Lampeggio, AllaChiusuraIlLampeggioFiniscePulito) {
    crea_principale(false, false);
    auto tray = crea_tray();
    richiama_attenzione(app_);
    EXPECT_EQ(lavori().esegui_in_attesa(), 1u);
    // The application ends with a step armed: it is dropped and the flag falls.
    lavori().ferma();
    EXPECT_FALSE(lampeggio_in_corso(app_).load());
    // Just the badge of step 0: stopping does not put the normal icon back.
    EXPECT_EQ(tray->icone_impostate().size(), 1u);
    // An attention request while ending starts nothing and is not fatal.
    richiama_attenzione(app_);
    EXPECT_FALSE(lampeggio_in_corso(app_).load());
}

// ---------------------------------------------------------------- tooltip and menu

TEST_F(Lampeggio, TooltipDelTray) {
    auto tray = crea_tray();
    // Zero gives the bare name; one keeps the same plural wording as the other counts.
    const std::vector<std::pair<std::uint32_t, std::string>> casi = {
        {0, "Lumora"},
        {1, "Lumora \u2014 1 notifiche"},
        {7, "Lumora \u2014 7 notifiche"},
        {99, "Lumora \u2014 99 notifiche"},
    };
    for (const auto& [n, atteso] : casi) {
        stato_cliente(app_).non_lette.store(n);
        aggiorna_tray(app_);
        EXPECT_EQ(tray->tooltip(), atteso);
    }
    // Checks that the escape was compiled to the UTF-8 bytes of the dash, so the expected texts
    // above hold the intended bytes.
    EXPECT_EQ(std::string("Lumora \u2014 7 notifiche"), "Lumora \xE2\x80\x94 7 notifiche");
}

TEST_F(Lampeggio, IlMenuSiAggiornaAncheSenzaTray) {
    const std::string aggiorna = "window.__kxMenu && window.__kxMenu.aggiorna()";
    ASSERT_EQ(aggiorna.size(), 45u);
    aggiorna_tray(app_);  // neither tray nor menu: nothing to do, nothing breaks
    auto menu = crea_locale("menu", "menu.html");
    aggiorna_tray(app_);
    EXPECT_EQ(menu->eval_eseguiti(), std::vector<std::string>{aggiorna});
    // Refreshes the menu page directly, without going through aggiorna_tray, so one more script is
    // logged.
    aggiorna_pagina_menu(app_);
    EXPECT_EQ(menu->eval_eseguiti().size(), 2u);
    menu->fallisci("eval", "pagina non pronta");
    aggiorna_tray(app_);
    // The failed script is still logged, and its error does not come out of aggiorna_tray.
    EXPECT_EQ(menu->eval_eseguiti().size(), 3u);
}
