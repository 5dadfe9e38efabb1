// Kiosk mode's switch, the site's rest mode and the film window helpers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "collegamenti/banco.hpp"
#include "lib/kiosk.hpp"
#include "base/principale.hpp"

using namespace lumora;
using namespace lumora::prova;

namespace {

// Preferences are not registered by the fixture: a test calls preferenze() when it needs them, and
// one test relies on their absence.
class Kiosk : public BancoCollegamenti {
protected:
    /// The file once the writes queued on the task runtime have run.
    Preferenze preferenze_su_file() const {
        // Saving happens in the background, so reading at once could find the old file. EXPECT is
        // used because ASSERT cannot appear in a function that returns a value.
        EXPECT_TRUE(app_.nucleo().lavori().attendi_inattivita());
        return carica_preferenze_da(cartella_ / "preferenze.json");
    }
};

}  // namespace

TEST_F(Kiosk, AccesoTieneLaFinestraASchermoInteroFuoriDallaBarra) {
    preferenze();
    auto tray = crea_tray();
    auto principale = crea_principale(false, false);
    // A count other than zero, so that the tooltip at the end shows the tray was set from the
    // current state.
    stato_cliente(app_).non_lette.store(3);

    imposta_kiosk(app_, true);

    EXPECT_TRUE(stato_cliente(app_).kiosk.load());
    EXPECT_TRUE(kiosk_attivo(app_));
    EXPECT_TRUE(leggi_preferenze(app_).kiosk);
    EXPECT_TRUE(preferenze_su_file().kiosk);
    // The order matters to the user: full screen, taskbar entry and page are settled before the
    // window is shown, and focus comes last.
    EXPECT_EQ(principale->operazioni(),
              (std::vector<Operazione>{{"imposta_schermo_intero", "true"},
                                       {"imposta_nella_barra", "false"},
                                       {"naviga", url_sito("/?app=kiosk")},
                                       {"mostra", ""},
                                       {"metti_a_fuoco", ""}}));
    const auto stato = principale->stato();
    EXPECT_TRUE(stato.schermo_intero);
    EXPECT_FALSE(stato.nella_barra);
    EXPECT_TRUE(stato.visibile);
    EXPECT_TRUE(stato.a_fuoco);
    EXPECT_EQ(stato.url, url_sito("/?app=kiosk"));
    // The tray is set again, so the menu shows the new state.
    EXPECT_EQ(tray->tooltip_impostati(), std::vector<std::string>{"Lumora \u2014 3 notifiche"});
}

TEST_F(Kiosk, SpentoLasciaLaPaginaDovE) {
    preferenze();
    auto tray = crea_tray();
    auto principale = crea_principale();
    imposta_kiosk(app_, true);
    // Drops the operations of switching on, so the list below holds only those of switching off.
    principale->svuota_registro();

    imposta_kiosk(app_, false);

    EXPECT_FALSE(stato_cliente(app_).kiosk.load());
    EXPECT_FALSE(kiosk_attivo(app_));
    EXPECT_FALSE(leggi_preferenze(app_).kiosk);
    EXPECT_FALSE(preferenze_su_file().kiosk);
    // Only full screen and the taskbar entry change: no navigation, no show, no hide.
    EXPECT_EQ(principale->operazioni(),
              (std::vector<Operazione>{{"imposta_schermo_intero", "false"},
                                       {"imposta_nella_barra", "true"}}));
    EXPECT_EQ(principale->stato().url, url_sito("/?app=kiosk"));
    // One tooltip from switching on and one from switching off.
    EXPECT_EQ(tray->tooltip_impostati().size(), 2u);
}

TEST_F(Kiosk, LaPaginaDelKioskDaKioskPath) {
    // Each row pairs the stored path with the expected one. The parameter is joined with "?" when
    // the path has no query and with "&" when it has one: "/serata" gives "/serata?app=kiosk",
    // "/serata?x=1" gives "/serata?x=1&app=kiosk". A value that does not begin with a slash, the
    // empty one included, falls back to "/".
    const std::vector<std::pair<std::string, std::string>> casi = {
        {"/", "/?app=kiosk"},
        {"/serata", "/serata?app=kiosk"},
        {"/serata?x=1", "/serata?x=1&app=kiosk"},
        {"/a?", "/a?&app=kiosk"},
        {"", "/?app=kiosk"},
        {"serata", "/?app=kiosk"},
        {"https://evil.example/", "/?app=kiosk"},
        // A path cannot take the page off the site.
        {"//evil.example", "//evil.example?app=kiosk"},
        {"/\\evil.example", "//evil.example?app=kiosk"},
        {"/@evil.example", "/@evil.example?app=kiosk"},
        {"/../..//evil.example/", "//evil.example/?app=kiosk"},
    };
    for (const auto& [kiosk_path, percorso] : casi) {
        SCOPED_TRACE(kiosk_path);
        costruisci();
        preferenze([&](Preferenze& p) { p.kiosk_path = kiosk_path; });
        auto principale = crea_principale();
        imposta_kiosk(app_, true);
        const auto navigazioni = principale->operazioni("naviga");
        // Exactly one navigation, checked with ASSERT because the next lines index the list.
        ASSERT_EQ(navigazioni.size(), 1u);
        EXPECT_EQ(navigazioni[0], url_sito(percorso));
        // Checks the property itself besides the exact text: whatever the path holds, the address
        // still belongs to the site.
        EXPECT_TRUE(sul_sito(navigazioni[0]));
    }
}

TEST_F(Kiosk, SenzaFinestraPrincipaleCambiaFlagPreferenzaETray) {
    preferenze();
    auto tray = crea_tray();
    imposta_kiosk(app_, true);
    EXPECT_TRUE(stato_cliente(app_).kiosk.load());
    EXPECT_TRUE(preferenze_su_file().kiosk);
    // No unread count was set, so the tooltip is the bare name.
    EXPECT_EQ(tray->tooltip_impostati(), std::vector<std::string>{"Lumora"});
}

TEST_F(Kiosk, SenzaPreferenzeRegistrateNonSalvaNulla) {
    auto principale = crea_principale();
    // Preferences were never registered. The switch still acts on the flag and on the window, and
    // no file is created with default values.
    imposta_kiosk(app_, true);
    EXPECT_TRUE(stato_cliente(app_).kiosk.load());
    EXPECT_TRUE(principale->stato().schermo_intero);
    EXPECT_FALSE(std::filesystem::exists(cartella_ / "preferenze.json"));
}

TEST_F(Kiosk, LaPreferenzaSalvataTieneGliAltriCampi) {
    // Values set away from the defaults, so a save that rebuilt the file from defaults would fail
    // the comparison of the whole structure below.
    preferenze([](Preferenze& p) {
        p.suoni = false;
        p.silenzio = 2;
        p.kiosk_path = "/serata";
    });
    imposta_kiosk(app_, true);
    Preferenze attese = preferenze_predefinite();
    attese.suoni = false;
    attese.silenzio = 2;
    attese.kiosk_path = "/serata";
    attese.kiosk = true;
    EXPECT_EQ(preferenze_su_file(), attese);
}

TEST_F(Kiosk, OgniOperazioneFallitaNonFermaLaSeguente) {
    preferenze();
    auto tray = crea_tray();
    auto principale = crea_principale(false, false);
    // Every operation before the last one fails, so the focus call proves that no step depends on
    // the one before it. Flag, file and tray must be updated as well.
    for (const char* op : {"imposta_schermo_intero", "imposta_nella_barra", "naviga", "mostra"}) {
        principale->fallisci(op, "no");
    }
    imposta_kiosk(app_, true);
    EXPECT_EQ(principale->operazioni("metti_a_fuoco").size(), 1u);
    EXPECT_TRUE(stato_cliente(app_).kiosk.load());
    EXPECT_TRUE(preferenze_su_file().kiosk);
    EXPECT_EQ(tray->tooltip_impostati().size(), 1u);
}

TEST_F(Kiosk, LaRigaDiComandoTieneIlKioskPerTuttaLaSessione) {
    costruisci({"lumora", "--kiosk"});
    preferenze();
    auto principale = crea_principale();
    EXPECT_TRUE(principale->imposta_schermo_intero(true));
    imposta_kiosk(app_, false);
    // The flag goes down but kiosk_attivo stays true: the command line counts on its own and the
    // switch cannot undo it.
    EXPECT_FALSE(stato_cliente(app_).kiosk.load());
    EXPECT_TRUE(kiosk_attivo(app_));
    // Switching off took the window out of full screen, so it is put back by hand. Showing the
    // window must then leave full screen alone.
    EXPECT_TRUE(principale->imposta_schermo_intero(true));
    principale->svuota_registro();
    mostra_principale(app_);
    EXPECT_TRUE(principale->operazioni("imposta_schermo_intero").empty());
}

// ---------------------------------------------------------------- rest mode

TEST_F(Kiosk, IlRiposoDelSito) {
    segnala_riposo(app_, true);  // no main window: nothing
    auto principale = crea_principale();
    segnala_riposo(app_, true);
    segnala_riposo(app_, false);
    // Two scripts for three calls: the one made before the window existed is dropped, not kept for
    // later.
    EXPECT_EQ(principale->eval_eseguiti(), (std::vector<std::string>{RIPOSO_SI, RIPOSO_NO}));
    EXPECT_EQ(js_riposo(true), RIPOSO_SI);
}

// ---------------------------------------------------------------- film window

TEST_F(Kiosk, FinestraFilmAperta) {
    EXPECT_FALSE(film_pip_aperto(app_));
    auto film = crea_finestra("film-pip");
    EXPECT_TRUE(film_pip_aperto(app_));
    EXPECT_TRUE(film->nascondi());
    EXPECT_FALSE(film_pip_aperto(app_));
    EXPECT_TRUE(film->mostra());
    // Minimised still counts as open; only hiding the window, or its absence, makes the helper
    // answer false.
    EXPECT_TRUE(film->minimizza());
    EXPECT_TRUE(film_pip_aperto(app_));
}

TEST_F(Kiosk, ChiudereLaFinestraFilm) {
    chiudi_finestra_film_pip(app_);  // none: nothing
    auto film = crea_finestra("film-pip");
    // A bystander, to show that the helper closes by label and leaves other windows alone.
    auto lettore = crea_finestra("lettore");
    chiudi_finestra_film_pip(app_);
    EXPECT_TRUE(film->stato().distrutta);
    EXPECT_EQ(app_.finestra("film-pip"), nullptr);
    EXPECT_FALSE(film_pip_aperto(app_));
    EXPECT_FALSE(lettore->stato().distrutta);
}
