// The tray-menu actions through "menu_azione": what each id does, and whether the
// menu stays open (refreshed) or closes first; "esci" with the film window open.

#include <cctype>
#include <cstdlib>
#include <functional>
#include <ostream>
#include <limits>
#include <string>
#include <vector>

#include "banco_azioni.hpp"

namespace lumora::prova {
namespace {

// A table of menu ids drives one parameterised test: each id is sent as the menu page would send
// it, the state of the menu is compared with the row, then the row's own check looks for the
// effect. The fixture tests after it cover what a single row cannot, such as repeated actions,
// failed writes and the order of queued work. Sending an action drains the UI queue but not the
// workers, so effects that belong to a worker appear only after lavori().esegui_in_attesa(). The
// last test calls the number parser directly, with no application.
struct CasoAzione {
    std::string id;
    bool resta_aperto;  // the menu is not closed first
    bool aggiornato;    // the menu page is refreshed after (the tray refresh does it too)
    // Called after the checks on the menu, so it may run queued work that refreshes the menu
    // without upsetting the row's flags.
    std::function<void(AzioniTest&)> verifica;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// CasoAzione. It makes a failing case show its id.
void PrintTo(const CasoAzione& caso, std::ostream* os) {
    *os << caso.id;
}

// Each row starts from a new fixture: menu open, two activity entries, default preferences. The
// text after a colon is the action's argument, and the colon matters: "pref:" with no name changes
// nothing and leaves the menu open, while a bare "sc" closes it like an unknown id. A number over
// the limit is not wrapped or clamped: "silenzio:256" ends at 0, where "silenzio:7" stores 7.
std::vector<CasoAzione> casi_azione() {
    return {
        {"apri", false, false, [](AzioniTest& t) { EXPECT_TRUE(t.main_->stato().a_fuoco); }},
        {"musica", true, true,
         [](AzioniTest& t) {
             // The fixture emptied the window's record after opening the menu, so the one script
             // counted here comes from the action.
             const auto e = t.main_->eval_eseguiti();
             ASSERT_EQ(e.size(), 1u);
             EXPECT_NE(e[0].find("kx-desktop-media"), std::string::npos);
         }},
        {"mute", false, false,
         [](AzioniTest& t) { EXPECT_FALSE(t.main_->eval_eseguiti().empty()); }},
        {"lettore", false, false, [](AzioniTest& t) { EXPECT_EQ(t.lavori().in_coda(), 1u); }},
        {"discord", false, false,
         [](AzioniTest& t) {
             EXPECT_EQ(t.apritore_->aperti(),
                       std::vector<std::string>{std::string(configurazione::URL_INVITO_DISCORD)});
         }},
        {"store_agg", false, false,
         [](AzioniTest& t) { EXPECT_EQ(t.apritore_->aperti().size(), 1u); }},
        {"kiosk", true, true,
         [](AzioniTest& t) {
             EXPECT_TRUE(stato_cliente(t.app_).kiosk.load());
             EXPECT_TRUE(t.main_->stato().schermo_intero);
         }},
        {"avvio", true, false,
         [](AzioniTest& t) {
             EXPECT_EQ(t.cambi_avvio_.load(), 0);  // runs on a worker
             t.lavori().esegui_in_attesa();
             EXPECT_EQ(t.cambi_avvio_.load(), 1);
         }},
        {"aggiorna", false, false,
         [](AzioniTest& t) { EXPECT_EQ(t.controlli_, std::vector<bool>{true}); }},
        {"ricarica", false, false,
         [](AzioniTest& t) {
             EXPECT_EQ(t.navigazioni(),
                       std::vector<std::string>{BancoMenu::url_sito("/?app=desktop")});
             // Reloading navigates the window where it is: it is neither shown nor focused.
             EXPECT_TRUE(t.main_->operazioni("mostra").empty());
             EXPECT_TRUE(t.main_->operazioni("metti_a_fuoco").empty());
         }},
        {"att_svuota", false, false,
         [](AzioniTest& t) {
             // Cleared on the notifications' lane of the task runtime, then the menu
             // page is refreshed.
             EXPECT_EQ(leggi_attivita(t.app_).size(), 2u);
             // The row says the menu is not refreshed, which holds until this call; the refresh
             // comes with the queued clearing.
             t.lavori().esegui_in_attesa();
             EXPECT_TRUE(leggi_attivita(t.app_).empty());
             EXPECT_TRUE(t.menu_aggiornato());
         }},
        {"pag:/quiz/", false, false,
         [](AzioniTest& t) {
             EXPECT_EQ(t.navigazioni(), std::vector<std::string>{BancoMenu::url_sito("/quiz/")});
         }},
        {"pag:", false, false,
         [](AzioniTest& t) {
             // An empty path falls back to the site's root.
             EXPECT_EQ(t.navigazioni(), std::vector<std::string>{BancoMenu::url_sito("/")});
         }},
        {"att:0", false, false,
         [](AzioniTest& t) {
             EXPECT_EQ(t.navigazioni(),
                       std::vector<std::string>{BancoMenu::url_sito("/ticket/2/")});
         }},
        {"att:+1", false, false,
         [](AzioniTest& t) {
             // The index counts from 0 in the stored order, and a leading plus is accepted: "+1"
             // is the second entry, /ticket/1/. With two entries, 2 is past the end and -1 is not
             // a valid number, so the next two rows navigate nowhere.
             EXPECT_EQ(t.navigazioni(),
                       std::vector<std::string>{BancoMenu::url_sito("/ticket/1/")});
         }},
        {"att:2", false, false, [](AzioniTest& t) { EXPECT_TRUE(t.navigazioni().empty()); }},
        {"att:-1", false, false, [](AzioniTest& t) { EXPECT_TRUE(t.navigazioni().empty()); }},
        {"sc:musica", true, true, [](AzioniTest& t) { EXPECT_FALSE(t.preferenze().sc_musica); }},
        {"silenzio:7", true, true, [](AzioniTest& t) { EXPECT_EQ(t.preferenze().silenzio, 7); }},
        {"silenzio:256", true, true, [](AzioniTest& t) { EXPECT_EQ(t.preferenze().silenzio, 0); }},
        {"pref:suoni", true, true, [](AzioniTest& t) { EXPECT_FALSE(t.preferenze().suoni); }},
        {"pref:discord", true, true,
         [](AzioniTest& t) {
             EXPECT_FALSE(t.preferenze().discord);
             // Reading the messages empties the channel, so they are taken once and kept.
             const auto m = t.messaggi_presenza();
             ASSERT_EQ(m.size(), 1u);
             EXPECT_TRUE(std::holds_alternative<MessaggioPresenza::Spegni>(m[0].valore));
         }},
        {"pref:", true, true,
         [](AzioniTest& t) { EXPECT_EQ(leggi_preferenze(t.app_), Preferenze{}); }},
        {"sc", false, false, [](AzioniTest& t) { EXPECT_TRUE(t.navigazioni().empty()); }},
        {"sconosciuto", false, false,
         [](AzioniTest& t) { EXPECT_TRUE(t.apritore_->aperti().empty()); }},
    };
}

// A separate class keeps the parameter out of AzioniTest, which the TEST_F tests below use;
// GoogleTest does not let TEST_F and TEST_P share one suite.
class OgniAzione : public AzioniTest, public ::testing::WithParamInterface<CasoAzione> {};

TEST_P(OgniAzione, HaIlSuoEffettoEChiudeOLasciaApertoIlMenu) {
    const CasoAzione& caso = GetParam();
    azione(caso.id);
    EXPECT_EQ(menu_aperto(), caso.resta_aperto);
    EXPECT_EQ(menu_aggiornato(), caso.aggiornato);
    if (!caso.resta_aperto) {
        const auto eval = menu_->eval_eseguiti();
        ASSERT_FALSE(eval.empty());
        EXPECT_EQ(eval.front(), JS_MENU_CHIUSO);  // closed before the action ran
    }
    caso.verifica(*this);
    // No row may end the application; "esci" has its own tests.
    EXPECT_FALSE(backend_->codice_uscita().has_value());
}

INSTANTIATE_TEST_SUITE_P(Azioni, OgniAzione, ::testing::ValuesIn(casi_azione()),
                         [](const ::testing::TestParamInfo<CasoAzione>& caso) {
                             // GoogleTest accepts only letters, digits and underscores here, and
                             // names must be unique. "att:+1" and "att:-1" both become "att__1";
                             // the index tells them apart as att__1_14 and att__1_16.
                             std::string nome;
                             for (char c : caso.param.id)
                                 nome += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             return nome + "_" + std::to_string(caso.index);
                         });

TEST_F(AzioniTest, LePreferenzeCambiateSonoScritteNelFile) {
    azione("sc:nessuna");  // names no shortcut: nothing changes, the file is written all the same
    const auto file = percorso_preferenze(app_);
    ASSERT_TRUE(file);
    // Written on a worker, not on the UI thread.
    EXPECT_FALSE(std::filesystem::exists(*file));
    lavori().esegui_in_attesa();
    EXPECT_TRUE(std::filesystem::exists(*file));
    azione("pref:discord");
    azione("pref:discord");  // back on: nothing sent
    // Two toggles leave one message, the one for switching off.
    EXPECT_EQ(messaggi_presenza().size(), 1u);
    lavori().esegui_in_attesa();
    // Read from the disk, not from the record in memory, so it shows what the worker wrote.
    const auto riletta = carica_preferenze_da(file);
    EXPECT_TRUE(riletta.discord);
}

// A change that cannot be written goes back to what the file holds, and the user
// hears of it; the shortcuts and the menu follow the record back. Once the file can
// be written again, the next change is kept.
TEST_F(AzioniTest, UnaPreferenzaNonScrittaTornaComeNelFileEDaUnAvviso) {
    struct Caso {
        std::string id;
        // Tells whether the action took effect; it must be false for default preferences, the
        // state each round starts from and returns to.
        std::function<bool(const Preferenze&)> cambiata;
    };
    const std::vector<Caso> casi{
        {"pref:ticket", [](const Preferenze& p) { return !p.ticket; }},
        {"sc:musica", [](const Preferenze& p) { return !p.sc_musica; }},
        {"silenzio:3", [](const Preferenze& p) { return p.silenzio == 3; }},
        {"pref:kiosk", [](const Preferenze& p) { return p.kiosk; }},
    };
    const auto file = percorso_preferenze(app_);
    ASSERT_TRUE(file);
    // A folder where the file should be: no write can replace it, not even root's.
    std::filesystem::create_directories(*file / "occupato");
    for (const auto& caso : casi) {
        SCOPED_TRACE(caso.id);
        // Empties the records of the previous round as well as showing the menu.
        apri_menu();
        azione(caso.id);
        EXPECT_TRUE(caso.cambiata(preferenze()));  // at once, as before
        // The failed write, the return to the old values and the notice all happen in this run.
        lavori().esegui_in_attesa();
        EXPECT_EQ(preferenze(), Preferenze{});  // back to what the file (not) holds
        const auto voci = leggi_attivita(app_);
        ASSERT_FALSE(voci.empty());
        EXPECT_EQ(voci[0].title, TITOLO_PREFERENZE_NON_SALVATE);
        EXPECT_EQ(voci[0].body, CORPO_PREFERENZE_NON_SALVATE);
        EXPECT_EQ(voci[0].kind, "sistema");
        // The action itself has already refreshed the menu. Emptying the record here leaves only
        // the refresh still waiting in the UI queue, the one that follows the values back.
        menu_->svuota_registro();
        backend_->esegui_coda();
        EXPECT_TRUE(menu_aggiornato());
    }
    EXPECT_TRUE(std::filesystem::is_directory(*file));

    std::filesystem::remove_all(*file);
    azione("pref:ticket");
    lavori().esegui_in_attesa();
    EXPECT_FALSE(preferenze().ticket);
    EXPECT_FALSE(carica_preferenze_da(file).ticket);
}

// Clearing and filing share one lane and run in the order they were queued, so the position of
// "att_svuota" decides which notifications survive.
TEST_F(AzioniTest, SvuotareLAttivitaSegueLOrdineDelleNotificheInCoda) {
    // Queued before the clearing: the notification is filed, then cleared with the rest.
    accoda_notifica(app_, "Prima", "", "/", "sistema", "");
    azione("att_svuota");
    lavori().esegui_in_attesa();
    EXPECT_TRUE(leggi_attivita(app_).empty());

    // Queued after it: the notification stays.
    apri_menu();
    azione("att_svuota");
    accoda_notifica(app_, "Dopo", "", "/", "sistema", "");
    lavori().esegui_in_attesa();
    const auto voci = leggi_attivita(app_);
    ASSERT_EQ(voci.size(), 1u);
    EXPECT_EQ(voci[0].title, "Dopo");
}

// With the film window open, the first request only hides the main window, closes the menu and
// queues a notice; the second closes the film and exits with code 0.
TEST_F(AzioniTest, EsciConIlFilmApertoAvvisaUnaVoltaPoiEsce) {
    auto film = finestra("film-pip");
    azione("esci");
    EXPECT_FALSE(backend_->codice_uscita().has_value());
    EXPECT_FALSE(main_->stato().visibile);
    EXPECT_FALSE(menu_aperto());
    EXPECT_FALSE(film->stato().distrutta);
    lavori().esegui_in_attesa();
    const auto voci = leggi_attivita(app_);
    ASSERT_FALSE(voci.empty());
    EXPECT_EQ(voci[0].title, TITOLO_AVVISO_FILM);
    EXPECT_EQ(voci[0].body, CORPO_AVVISO_FILM);
    EXPECT_EQ(voci[0].kind, "sistema");

    azione("esci");
    EXPECT_EQ(film->operazioni("chiudi").size(), 1u);
    EXPECT_EQ(backend_->codice_uscita(), 0);
}

TEST_F(AzioniTest, EsciSenzaFilmEsceSubitoEAzzeraLAvviso) {
    stato_cliente(app_).avviso_film_pip = true;  // a film window that the user closed meanwhile
    azione("esci");
    EXPECT_EQ(backend_->codice_uscita(), 0);
    EXPECT_FALSE(stato_cliente(app_).avviso_film_pip.load());
}

// The main window is hidden first, so finding it visible, full screen and focused proves that the
// request brought it back. The second request matters because with a film open it is the second
// that exits.
TEST_F(AzioniTest, EsciInModalitaKioskNonEsceMai) {
    stato_cliente(app_).kiosk = true;
    (void)main_->nascondi();
    azione("esci");
    azione("esci");
    EXPECT_FALSE(backend_->codice_uscita().has_value());
    EXPECT_TRUE(main_->stato().visibile);
    EXPECT_TRUE(main_->stato().schermo_intero);
    EXPECT_TRUE(main_->stato().a_fuoco);
}

TEST_F(AzioniTest, RicaricaInModalitaKioskChiedeLaPaginaKiosk) {
    stato_cliente(app_).kiosk = true;
    azione("ricarica");
    EXPECT_EQ(navigazioni(), std::vector<std::string>{BancoMenu::url_sito("/?app=kiosk")});
}

TEST_F(AzioniTest, MenuChiudiNascondeIlMenu) {
    auto risposta = backend_->invoca("menu", "menu_chiudi", "{}", PAGINA_MENU_URL);
    ASSERT_TRUE(risposta->attendi());
    EXPECT_EQ(risposta->json(), "null");
    EXPECT_FALSE(menu_aperto());
    // Exactly one script: closing does not also refresh the page.
    EXPECT_EQ(menu_->eval_eseguiti(), std::vector<std::string>{JS_MENU_CHIUSO});
}

TEST(NumeroAzione, CifreConUnPiuFacoltativoEntroIlLimite) {
    struct Caso {
        const char* testo;
        // Inclusive: with 255, "255" is read and "256" is refused.
        std::uint64_t massimo;
        std::optional<std::uint64_t> atteso;
    };
    // The largest 64-bit value must be read exactly, and the number one above it must give no
    // value instead of wrapping to 0.
    const std::uint64_t u64 = std::numeric_limits<std::uint64_t>::max();
    const Caso casi[] = {
        {"0", u64, 0},
        {"+1", u64, 1},
        {"007", 255, 7},
        {"255", 255, 255},
        {"256", 255, std::nullopt},
        {"18446744073709551615", u64, u64},
        {"18446744073709551616", u64, std::nullopt},
        {"", u64, std::nullopt},
        {"+", u64, std::nullopt},
        {"++1", u64, std::nullopt},
        {"-1", u64, std::nullopt},
        {"1x", u64, std::nullopt},
        {" 1", u64, std::nullopt},
    };
    for (const auto& c : casi)
        EXPECT_EQ(leggi_numero_azione(c.testo, c.massimo), c.atteso) << c.testo;
}

}  // namespace
}  // namespace lumora::prova
