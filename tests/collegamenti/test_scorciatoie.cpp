// The global shortcuts: what is registered, what each press does, its switch, and the
// show/hide combination's cases.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "collegamenti/banco.hpp"
#include "base/principale.hpp"
#include "lib/scorciatoie.hpp"

using namespace lumora;
using namespace lumora::prova;

namespace {

// Written in the form that testo() returns, since registrate() is compared with these strings as
// plain text.
const std::string MUSICA = "ctrl+alt+KeyM";
const std::string MOSTRA = "ctrl+alt+KeyV";
const std::string LETTORE = "ctrl+alt+KeyL";
// The same key as MUSICA with shift added, so the two are told apart by their modifiers alone.
const std::string MUTE = "ctrl+alt+shift+KeyM";
const std::string NOTIFICHE = "ctrl+alt+KeyN";

class Scorciatoie : public BancoCollegamenti {
protected:
    std::vector<std::string> registrate() const {
        std::vector<std::string> testi;
        for (const auto& s : scorciatoie_->registrate()) testi.push_back(s.testo());
        return testi;
    }

    /// Presses `combinazione` through the handler, registered or not.
    void premi(const std::string& combinazione,
               shell::StatoTasto stato = shell::StatoTasto::Premuto) {
        // A text that cannot be parsed yields no value. ASSERT then leaves only this helper; the
        // calling test goes on with the failure recorded.
        const auto s = shell::Scorciatoia::analizza(combinazione);
        ASSERT_TRUE(s) << combinazione;
        // Goes straight to the handler, whereas scorciatoie_->premi reaches it only for a
        // registered combination.
        su_scorciatoia(app_, *s, stato);
    }
};

/// One row: its combination, its switch, and what a press does.
struct Riga {
    std::string combinazione;
    // A pointer to member, so one loop can switch off each row in turn with p.*riga.interruttore.
    bool Preferenze::*interruttore;
};

const std::vector<Riga> RIGHE = {
    {MUSICA, &Preferenze::sc_musica},       {MOSTRA, &Preferenze::sc_mostra},
    {LETTORE, &Preferenze::sc_lettore},     {MUTE, &Preferenze::sc_mute},
    {NOTIFICHE, &Preferenze::sc_notifiche},
};

}  // namespace

// ---------------------------------------------------------------- registration

TEST_F(Scorciatoie, ConOgniInterruttoreAccesoLeCinqueSonoRegistrate) {
    preferenze();
    registra_scorciatoie(app_);
    // The order is checked too: it follows the SCORCIATOIE table, whose ids are compared just
    // below.
    EXPECT_EQ(registrate(), (std::vector<std::string>{MUSICA, MOSTRA, LETTORE, MUTE, NOTIFICHE}));
    std::vector<std::string> id;
    for (const auto& voce : SCORCIATOIE) id.push_back(std::string(voce.id));
    EXPECT_EQ(id, (std::vector<std::string>{"musica", "mostra", "lettore", "mute", "notifiche"}));
}

TEST_F(Scorciatoie, UnInterruttoreSpentoLasciaLaCombinazione) {
    for (const auto& riga : RIGHE) {
        SCOPED_TRACE(riga.combinazione);
        costruisci();
        preferenze();
        registra_scorciatoie(app_);
        preferenze([&](Preferenze& p) { p.*riga.interruttore = false; });
        // The second registration replaces the first. Five were registered, one switch is off, so
        // four remain; without dropping the old set the combination would still be there.
        registra_scorciatoie(app_);
        const auto testi = registrate();
        EXPECT_EQ(testi.size(), 4u);
        EXPECT_EQ(std::count(testi.begin(), testi.end(), riga.combinazione), 0);
        // False means that no such combination is registered, so the press never reaches the
        // handler.
        EXPECT_FALSE(scorciatoie_->premi(riga.combinazione));
    }
}

TEST_F(Scorciatoie, UnaCombinazioneTenutaDaAltriESaltata) {
    preferenze();
    crea_principale(false, false);
    // Must come before the registration, so that the attempt to take MOSTRA finds it held by
    // someone else.
    scorciatoie_->occupa(MOSTRA);
    registra_scorciatoie(app_);
    // The refused row is skipped and those after it are still registered, in table order.
    EXPECT_EQ(registrate(), (std::vector<std::string>{MUSICA, LETTORE, MUTE, NOTIFICHE}));
    // The others still work.
    EXPECT_TRUE(scorciatoie_->premi(MUSICA));
    EXPECT_EQ(azioni_media(), std::vector<std::string>{"riproduzione"});
}

TEST_F(Scorciatoie, SenzaIlPluginNonSuccedeNulla) {
    // An application without the global-shortcut service.
    auto backend = std::make_unique<BackendMemoria>();
    shell::Builder builder(std::move(backend));
    builder.orologio(orologio_);
    auto costruita = builder.costruisci(configurazione::crea_contesto());
    ASSERT_TRUE(costruita.ok());
    const shell::AppHandle senza = costruita.valore().handle();
    registra_scorciatoie(senza);
    // Nothing was registered anywhere (not with the other application's plugin) and
    // nothing was made in its place.
    EXPECT_EQ(senza.stato<shell::ScorciatoieGlobali>(), nullptr);
    EXPECT_TRUE(senza.finestre().empty());
    EXPECT_TRUE(registrate().empty());

    // Nothing was left half done either: once the plugin is there, the same call
    // registers the five rows.
    // (registered without ownership, as the bench does, so the two do not keep each
    // other alive)
    auto aggiunto = std::make_shared<shell::memoria::ScorciatoieMemoria>(senza, su_scorciatoia);
    ASSERT_TRUE(senza.registra_servizio<shell::ScorciatoieGlobali>(
        std::shared_ptr<shell::ScorciatoieGlobali>(aggiunto.get(),
                                                   [](shell::ScorciatoieGlobali*) {})));
    registra_scorciatoie(senza);
    std::vector<std::string> testi;
    for (const auto& s : aggiunto->registrate()) testi.push_back(s.testo());
    EXPECT_EQ(testi, (std::vector<std::string>{MUSICA, MOSTRA, LETTORE, MUTE, NOTIFICHE}));
    // The bench's own plugin stays empty: the call used the service of the handle it was given.
    EXPECT_TRUE(registrate().empty());
}

// ---------------------------------------------------------------- presses

TEST_F(Scorciatoie, OgniCombinazioneFaLaSuaAzione) {
    preferenze();
    registra_scorciatoie(app_);
    // Created hidden, so the last press below has to make it visible itself.
    auto principale = crea_principale(false, false);
    crea_lettore();

    // Pressed before MUSICA on purpose: they share a key, and a match that overlooked shift would
    // give "riproduzione" here instead of "muto".
    ASSERT_TRUE(scorciatoie_->premi(MUTE));
    EXPECT_EQ(azioni_media(), std::vector<std::string>{"muto"});
    ASSERT_TRUE(scorciatoie_->premi(MUSICA));
    EXPECT_EQ(azioni_media(), (std::vector<std::string>{"muto", "riproduzione"}));
    ASSERT_TRUE(scorciatoie_->premi(LETTORE));
    EXPECT_EQ(azioni_media(), (std::vector<std::string>{"muto", "riproduzione", "lettore"}));
    // Checked before NOTIFICHE is pressed, to show that the media actions do not move the main
    // window to another page.
    EXPECT_TRUE(principale->operazioni("naviga").empty());

    ASSERT_TRUE(scorciatoie_->premi(NOTIFICHE));
    EXPECT_EQ(principale->operazioni("naviga"),
              std::vector<std::string>{url_sito("/notifications/")});
    EXPECT_TRUE(principale->stato().visibile);
}

TEST_F(Scorciatoie, UnInterruttoreSpentoFermaLaPressione) {
    // Switched off after registration: the combination stays registered until the next
    // rebuild, and its presses do nothing.
    for (const auto& riga : RIGHE) {
        SCOPED_TRACE(riga.combinazione);
        costruisci();
        preferenze();
        registra_scorciatoie(app_);
        auto principale = crea_principale();
        crea_lettore();
        // Only the preference changes; registra_scorciatoie is not called again.
        preferenze([&](Preferenze& p) { p.*riga.interruttore = false; });
        principale->svuota_registro();
        // The press is delivered, since the combination is still registered. The handler reads the
        // switch at the time of the press and stops there.
        ASSERT_TRUE(scorciatoie_->premi(riga.combinazione));
        EXPECT_TRUE(principale->operazioni().empty());
        EXPECT_TRUE(azioni_media().empty());
    }
}

TEST_F(Scorciatoie, IlRilascioNonFaNulla) {
    preferenze();
    registra_scorciatoie(app_);
    auto principale = crea_principale();
    crea_lettore();
    for (const auto& riga : RIGHE) {
        SCOPED_TRACE(riga.combinazione);
        // One keystroke brings both a press and a release. Acting on both would run each action
        // twice, and MOSTRA would hide the window and show it again.
        ASSERT_TRUE(scorciatoie_->premi(riga.combinazione, shell::StatoTasto::Rilasciato));
    }
    EXPECT_TRUE(principale->operazioni().empty());
    EXPECT_TRUE(azioni_media().empty());
}

TEST_F(Scorciatoie, AltreCombinazioniNonFannoNulla) {
    preferenze();
    auto principale = crea_principale();
    crea_lettore();
    // Near misses of the real rows: a modifier missing, one too many, a letter without a row, and
    // a key name in the wrong case. Modifiers and key must both match exactly. They go through the
    // fixture's premi because none of them is registered.
    for (const char* combinazione :
         {"ctrl+KeyM", "alt+KeyM", "ctrl+alt+super+KeyM", "ctrl+shift+KeyM", "ctrl+alt+shift+KeyV",
          "ctrl+alt+KeyX", "ctrl+alt+Keym", "shift+alt+KeyN"}) {
        SCOPED_TRACE(combinazione);
        premi(combinazione);
    }
    EXPECT_TRUE(principale->operazioni().empty());
    EXPECT_TRUE(azioni_media().empty());
}

// ---------------------------------------------------------------- show / hide

TEST_F(Scorciatoie, MostraNascondiAlterna) {
    preferenze();
    registra_scorciatoie(app_);
    auto principale = crea_principale();

    // The window starts visible, so the first press hides it and puts the site to rest; the second
    // shows it, gives it focus and ends the rest.
    ASSERT_TRUE(scorciatoie_->premi(MOSTRA));
    EXPECT_FALSE(principale->stato().visibile);
    EXPECT_EQ(principale->eval_eseguiti(), std::vector<std::string>{RIPOSO_SI});

    ASSERT_TRUE(scorciatoie_->premi(MOSTRA));
    EXPECT_TRUE(principale->stato().visibile);
    EXPECT_TRUE(principale->stato().a_fuoco);
    EXPECT_EQ(principale->eval_eseguiti(), (std::vector<std::string>{RIPOSO_SI, RIPOSO_NO}));
}

TEST_F(Scorciatoie, UnaFinestraRidottaAIconaContaComeVisibile) {
    preferenze();
    registra_scorciatoie(app_);
    auto principale = crea_principale();
    // A minimised window still reports itself as visible, so the press hides it rather than
    // restoring it.
    EXPECT_TRUE(principale->minimizza());
    ASSERT_TRUE(scorciatoie_->premi(MOSTRA));
    EXPECT_FALSE(principale->stato().visibile);
}

TEST_F(Scorciatoie, InKioskNonNasconde) {
    preferenze();
    registra_scorciatoie(app_);
    // Raised after the registration: kiosk mode is looked up when the key is pressed, not when the
    // combination is registered.
    stato_cliente(app_).kiosk.store(true);
    auto principale = crea_principale();
    EXPECT_TRUE(principale->imposta_schermo_intero(true));
    principale->svuota_registro();
    ASSERT_TRUE(scorciatoie_->premi(MOSTRA));
    // Not a single operation: the window is neither hidden nor shown again or focused.
    EXPECT_TRUE(principale->operazioni().empty());
    EXPECT_TRUE(principale->stato().visibile);

    // Hidden, it is shown again, still full screen.
    EXPECT_TRUE(principale->nascondi());
    principale->svuota_registro();
    ASSERT_TRUE(scorciatoie_->premi(MOSTRA));
    EXPECT_TRUE(principale->stato().visibile);
    EXPECT_TRUE(principale->stato().schermo_intero);
    // The window never left full screen while hidden, so showing it makes no call to set it.
    EXPECT_TRUE(principale->operazioni("imposta_schermo_intero").empty());
}

TEST_F(Scorciatoie, InKioskDaPreferenzaNonNasconde) {
    // Here kiosk mode comes from the saved preference alone; the test leaves the flag in the
    // client state untouched, and hiding must be refused all the same.
    preferenze([](Preferenze& p) { p.kiosk = true; });
    registra_scorciatoie(app_);
    auto principale = crea_principale();
    ASSERT_TRUE(scorciatoie_->premi(MOSTRA));
    EXPECT_TRUE(principale->stato().visibile);
}

TEST_F(Scorciatoie, SenzaFinestraPrincipaleMostraSenzaEffetto) {
    preferenze();
    registra_scorciatoie(app_);
    // The press is accepted although there is no window to act on, and the handler does not create
    // one.
    ASSERT_TRUE(scorciatoie_->premi(MOSTRA));
    EXPECT_EQ(app_.finestra("main"), nullptr);
}
