// The window-event handler: closing the main window, kiosk mode, the film window's
// destruction, the main window's focus and the menu window's focus loss.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "collegamenti/banco.hpp"
#include "lib/eventi_finestra.hpp"
#include "lib/kiosk.hpp"

using namespace lumora;
using namespace lumora::prova;

namespace {

using Notifiche = std::vector<std::pair<std::string, std::string>>;

// The tests compare these texts in full with what notifiche() returns, so a change of wording in
// the handler has to be repeated here.
const std::string TITOLO = "Lumora è ancora aperta";
const std::string CORPO =
    "La trovi vicino all'orologio: così ricevi le notifiche. Per chiuderla del tutto: tasto "
    "destro sull'icona → Esci.";
// Expected in place of CORPO when a "film-pip" window is visible at the moment the main window is
// closed.
const std::string CORPO_FILM =
    "La finestra principale è nascosta; il PiP del film resta per Discord. Icona vicino "
    "all'orologio → Esci per spegnere tutto.";

class EventiFinestra : public BancoCollegamenti {
protected:
    // Read from the bench's clock, the one the tests advance by hand, so an opening time and the
    // time elapsed since then share one scale and no test has to wait.
    std::uint64_t adesso_ms() const { return util::millisecondi_unix(orologio_.adesso()); }
};

}  // namespace

// ---------------------------------------------------------------- closing the main window

TEST_F(EventiFinestra, ChiudereLaPrincipaleLaNascondeEAvvisaUnaVolta) {
    preferenze();
    // The tray icon decides the outcome: with one, closing hides the window; without one, the
    // window is minimised instead.
    crea_tray();
    auto principale = crea_principale();

    principale->chiusura_utente();
    EXPECT_FALSE(principale->stato().distrutta);
    EXPECT_NE(app_.finestra("main"), nullptr);
    EXPECT_FALSE(principale->stato().visibile);
    // Hiding also puts the site to rest, through exactly one script run in the page.
    EXPECT_EQ(principale->eval_eseguiti(), std::vector<std::string>{RIPOSO_SI});
    // The raised flag marks the notice as given, which is why the second close below adds none.
    EXPECT_TRUE(avvisi_chiusura(app_).chiusura.load());
    EXPECT_EQ(notifiche(), (Notifiche{{TITOLO, CORPO}}));
    const auto attivita = leggi_attivita(app_);
    // ASSERT rather than EXPECT, because indexing an empty list on the next lines would be
    // undefined behaviour.
    ASSERT_EQ(attivita.size(), 1u);
    EXPECT_EQ(attivita[0].path, "/");
    EXPECT_EQ(attivita[0].kind, "sistema");

    // Shown again and closed again (here through the window's own close operation, as
    // the title bar's close button does): hidden, no second notice.
    EXPECT_TRUE(principale->mostra());
    // The true result speaks for the request, not for the window's end: the window is still alive
    // on the next line.
    ASSERT_TRUE(principale->chiudi());
    EXPECT_FALSE(principale->stato().distrutta);
    EXPECT_FALSE(principale->stato().visibile);
    EXPECT_EQ(notifiche().size(), 1u);
}

TEST_F(EventiFinestra, ConLaFinestraFilmApertaAvvisaDelPip) {
    preferenze();
    crea_tray();
    auto principale = crea_principale();
    crea_finestra("film-pip");
    principale->chiusura_utente();
    EXPECT_EQ(notifiche(), (Notifiche{{TITOLO, CORPO_FILM}}));
}

TEST_F(EventiFinestra, ConLaFinestraFilmNascostaAvvisaComeSempre) {
    preferenze();
    crea_tray();
    auto principale = crea_principale();
    // The window exists but is hidden. Its presence under the label is not enough to choose
    // CORPO_FILM; it has to be visible.
    crea_finestra("film-pip", false);
    principale->chiusura_utente();
    EXPECT_EQ(notifiche(), (Notifiche{{TITOLO, CORPO}}));
}

TEST_F(EventiFinestra, UnAvvisoSoppressoContaComeInviato) {
    // With `altro` off the close notice is suppressed, yet the flag must still go up.
    preferenze([](Preferenze& p) { p.altro = false; });
    crea_tray();
    auto principale = crea_principale();
    principale->chiusura_utente();
    EXPECT_TRUE(notifiche().empty());
    EXPECT_TRUE(avvisi_chiusura(app_).chiusura.load());

    // Switching the preference on later must not release a late notice: the flag is already up, so
    // the second close hides the window silently.
    preferenze([](Preferenze& p) { p.altro = true; });
    EXPECT_TRUE(principale->mostra());
    principale->chiusura_utente();
    EXPECT_TRUE(notifiche().empty());
    EXPECT_FALSE(principale->stato().visibile);
}

const std::string CORPO_SENZA_TRAY =
    "Non c'è un'area di notifica dove mettere la sua icona: la finestra è ridotta a icona e "
    "continui a ricevere le notifiche. Chiudila di nuovo per uscire.";

TEST_F(EventiFinestra, SenzaHostDellaBarraLaPrincipaleSiRiduceEUnaSecondaChiusuraEsce) {
    // No tray icon at all, and an icon that no host shows: a hidden window could not
    // be found again.
    for (const bool con_icona : {false, true}) {
        SCOPED_TRACE(con_icona);
        // Each pass starts from a freshly built application, so the flag, the notices and the exit
        // code of the first pass do not leak into the second.
        costruisci();
        preferenze();
        // An icon without a host must count the same as no icon, so both passes share every
        // expectation below.
        if (con_icona) crea_tray()->imposta_host_presente(false);
        auto principale = crea_principale();

        principale->chiusura_utente();
        auto stato = principale->stato();
        EXPECT_FALSE(stato.distrutta);
        EXPECT_TRUE(stato.minimizzata);
        EXPECT_EQ(principale->operazioni("nascondi").size(), 0u);
        // The flag belongs to the notice for hiding. It stays down here, so a later close that
        // really hides the window can still announce it.
        EXPECT_FALSE(avvisi_chiusura(app_).chiusura.load());
        EXPECT_EQ(notifiche(), (Notifiche{{TITOLO, CORPO_SENZA_TRAY}}));
        EXPECT_FALSE(backend_->codice_uscita().has_value());

        // Closed again: the client ends, as with "Esci".
        EXPECT_TRUE(principale->mostra());
        principale->chiusura_utente();
        EXPECT_EQ(backend_->codice_uscita(), std::optional<int>(0));
        // Still the single notice from the first close; leaving adds none.
        EXPECT_EQ(notifiche().size(), 1u);
    }
}

TEST_F(EventiFinestra, UnHostCheArrivaDopoRendeDiNuovoLaChiusuraUnNascondere) {
    preferenze();
    auto tray = crea_tray();
    tray->imposta_host_presente(false);
    auto principale = crea_principale();
    principale->chiusura_utente();
    EXPECT_TRUE(principale->stato().minimizzata);

    // The host arrives between the two closes. The second close is judged by the tray as it is at
    // that moment, so it hides the window instead of ending the client, although the first close
    // had already warned of an exit.
    tray->imposta_host_presente(true);
    EXPECT_TRUE(principale->mostra());
    principale->chiusura_utente();
    EXPECT_FALSE(principale->stato().visibile);
    EXPECT_FALSE(backend_->codice_uscita().has_value());
    // Both bodies appear, in order: the notice for minimising does not use up the one for hiding.
    EXPECT_EQ(notifiche(), (Notifiche{{TITOLO, CORPO_SENZA_TRAY}, {TITOLO, CORPO}}));
}

TEST_F(EventiFinestra, InKioskLaPrincipaleTornaASchermoIntero) {
    // Kiosk mode can come from the command line or from the flag in the client state. Each must be
    // enough alone, so the two are never set together here.
    for (const bool da_riga_di_comando : {false, true}) {
        SCOPED_TRACE(da_riga_di_comando);
        if (da_riga_di_comando) {
            costruisci({"lumora", "--kiosk"});
        } else {
            costruisci();
            stato_cliente(app_).kiosk.store(true);
        }
        preferenze();
        auto principale = crea_principale(true, false);
        // Full screen is left first so that the handler has something to restore. The log is then
        // cleared, otherwise this call would show up among the handler's own operations.
        EXPECT_TRUE(principale->imposta_schermo_intero(false));
        principale->svuota_registro();

        principale->chiusura_utente();

        // The comparison covers the order too: the window is full screen again before it is shown
        // and focused.
        EXPECT_EQ(principale->operazioni(),
                  (std::vector<Operazione>{
                      {"imposta_schermo_intero", "true"}, {"mostra", ""}, {"metti_a_fuoco", ""}}));
        const auto stato = principale->stato();
        EXPECT_FALSE(stato.distrutta);
        EXPECT_TRUE(stato.visibile);
        EXPECT_TRUE(stato.schermo_intero);
        EXPECT_TRUE(stato.a_fuoco);
        EXPECT_TRUE(notifiche().empty());
        // Nothing was hidden, so the notice is not spent: the flag stays down for a later close
        // outside kiosk mode.
        EXPECT_FALSE(avvisi_chiusura(app_).chiusura.load());
    }
}

TEST_F(EventiFinestra, InKioskUnaFinestraCheFallisceRestaComunqueAperta) {
    preferenze();
    stato_cliente(app_).kiosk.store(true);
    auto principale = crea_principale(false, false);
    // The first two of the three restoring steps fail. The focus call must still follow, and the
    // close must still be prevented, since neither depends on the earlier results.
    principale->fallisci("imposta_schermo_intero", "no");
    principale->fallisci("mostra", "no");
    principale->chiusura_utente();
    EXPECT_FALSE(principale->stato().distrutta);
    EXPECT_EQ(principale->operazioni("metti_a_fuoco").size(), 1u);
}

TEST_F(EventiFinestra, LeAltreFinestreSiChiudonoDavvero) {
    preferenze();
    crea_principale();
    // Only the label "main" has its close prevented. These three are really destroyed, even though
    // the main window exists at the same time.
    for (const char* etichetta : {"lettore", "film-pip", "menu"}) {
        SCOPED_TRACE(etichetta);
        auto finestra = crea_finestra(etichetta);
        finestra->chiusura_utente();
        EXPECT_TRUE(finestra->stato().distrutta);
        EXPECT_EQ(app_.finestra(etichetta), nullptr);
    }
    EXPECT_TRUE(notifiche().empty());
    EXPECT_FALSE(avvisi_chiusura(app_).chiusura.load());
}

// ---------------------------------------------------------------- the film window goes

TEST_F(EventiFinestra, LaFinestraFilmDistruttaRiarmaLAvvisoDiUscita) {
    // The control case: destroying a window with another label leaves the flag as it was.
    auto lettore = crea_finestra("lettore");
    stato_cliente(app_).avviso_film_pip.store(true);
    EXPECT_TRUE(lettore->distruggi());
    EXPECT_TRUE(stato_cliente(app_).avviso_film_pip.load());

    auto film = crea_finestra("film-pip");
    EXPECT_TRUE(film->distruggi());
    EXPECT_FALSE(stato_cliente(app_).avviso_film_pip.load());

    // The same result by the other route, where the helper closes the window instead of a direct
    // distruggi().
    stato_cliente(app_).avviso_film_pip.store(true);
    crea_finestra("film-pip");
    chiudi_finestra_film_pip(app_);
    EXPECT_FALSE(stato_cliente(app_).avviso_film_pip.load());
}

// ---------------------------------------------------------------- focus

TEST_F(EventiFinestra, IlFuocoSullaPrincipaleTerminaIlRiposo) {
    auto principale = crea_principale(true, false);
    principale->cambia_fuoco(true);
    principale->cambia_fuoco(false);
    principale->cambia_fuoco(true);
    // Two gains of focus give two scripts; the loss between them runs none.
    EXPECT_EQ(principale->eval_eseguiti(), (std::vector<std::string>{RIPOSO_NO, RIPOSO_NO}));

    // The focus of another window does not touch the main window.
    principale->svuota_registro();
    auto lettore = crea_finestra("lettore");
    lettore->cambia_fuoco(true);
    lettore->cambia_fuoco(false);
    EXPECT_TRUE(principale->operazioni().empty());
}

TEST_F(EventiFinestra, IlMenuSiChiudeSePerdeIlFuocoDopo600Ms) {
    auto menu = crea_finestra("menu");
    // The handler compares this opening time with the clock when the menu loses focus, so the test
    // sets it to now.
    menu_aperto_ms_ = adesso_ms();

    // 599 ms after opening, a loss of focus is still ignored.
    orologio_.avanza(std::chrono::milliseconds(599));
    menu->cambia_fuoco(false);
    EXPECT_EQ(chiusure_menu_, 0);

    // Exactly 600 ms now: the limit is inclusive. Gaining focus closes nothing, the loss that
    // follows does.
    orologio_.avanza(std::chrono::milliseconds(1));
    menu->cambia_fuoco(true);
    EXPECT_EQ(chiusure_menu_, 0);
    menu->cambia_fuoco(false);
    EXPECT_EQ(chiusure_menu_, 1);

    orologio_.avanza(std::chrono::hours(5));
    menu->cambia_fuoco(false);
    // The bench's hook only counts its calls and the window stays, so a second loss of focus is
    // counted again.
    EXPECT_EQ(chiusure_menu_, 2);
}

TEST_F(EventiFinestra, UnOrologioIndietroTieneApertoIlMenu) {
    auto menu = crea_finestra("menu");
    // The opening time lies 10,000 ms ahead of the clock. Both values are unsigned, so a plain
    // now-minus-opened would wrap to a huge number, far beyond 600, and close the menu at once.
    menu_aperto_ms_ = adesso_ms() + 10'000;
    menu->cambia_fuoco(false);
    EXPECT_EQ(chiusure_menu_, 0);
}

TEST_F(EventiFinestra, SoloIlMenuSiChiudePerIlFuoco) {
    // An opening time of zero puts the elapsed time far past the limit, so what keeps the count at
    // 0 is the window's label and not the delay.
    menu_aperto_ms_ = 0;
    auto principale = crea_principale();
    principale->cambia_fuoco(false);
    crea_finestra("lettore")->cambia_fuoco(false);
    EXPECT_EQ(chiusure_menu_, 0);
}

TEST_F(EventiFinestra, SenzaGanciDelMenuLaPerditaDelFuocoNonFaNulla) {
    auto backend = std::make_unique<BackendMemoria>();
    // Taken before the move below hands the backend over; it does not own the object and is valid
    // only while the built application lives.
    auto* memoria = backend.get();
    shell::Builder builder(std::move(backend));
    // Only the event handler and the clock are set, no menu hooks, which is why the bench's own
    // application cannot be used here.
    builder.su_evento_finestra(su_evento_finestra).orologio(orologio_);
    auto costruita = builder.costruisci(configurazione::crea_contesto());
    ASSERT_TRUE(costruita.ok());
    const shell::AppHandle app = costruita.valore().handle();
    ASSERT_TRUE(shell::CostruttoreFinestra("menu", shell::ContenutoFinestra::locale("menu.html"))
                    .costruisci(app));
    // Well past 600 ms, so the delay is not what keeps the menu open.
    orologio_.avanza(std::chrono::hours(1));
    memoria->finestra("menu")->cambia_fuoco(false);
    EXPECT_TRUE(memoria->finestra("menu")->stato().visibile);
}

// ---------------------------------------------------------------- other events

TEST_F(EventiFinestra, GliAltriEventiNonFannoNulla) {
    preferenze();
    auto principale = crea_principale();
    for (const auto tipo :
         {shell::EventoFinestra::Tipo::Ridimensionata, shell::EventoFinestra::Tipo::Spostata,
          shell::EventoFinestra::Tipo::Distrutta}) {
        shell::EventoFinestra evento{tipo};
        // Calls the handler directly with a made-up event. The window is not really resized, moved
        // or destroyed, so it can serve all three passes.
        su_evento_finestra(app_, app_.finestra("main"), evento);
        EXPECT_FALSE(evento.chiusura_impedita());
    }
    EXPECT_TRUE(principale->operazioni().empty());
    EXPECT_TRUE(notifiche().empty());
}
