// Toast building, the recent toasts, the activation arguments and the snooze.
#include "notifiche/toast.hpp"

#include <gtest/gtest.h>

#include <system_error>

#include <thread>

#include "banco_notifiche.hpp"
#include "notifiche/attivita.hpp"
#include "notifiche/notifiche.hpp"

using lumora::prova::alle;
using lumora::prova::url_sito;
using lumora::sistema::PulsanteToast;
using lumora::sistema::SuonoToast;
using namespace std::chrono_literals;

namespace {

// ------------------------------------------------------------------ building

TEST(PercorsoLancio, Tabella) {
    // A path is kept when it starts with "/" or is exactly "store:"; whatever else is listed
    // becomes the notifications page. "store:/x" and "Store:" show that the store form is matched
    // whole and by case.
    const std::pair<std::string, std::string> casi[] = {
        {"/", "/"},
        {"/forum/1?x=2", "/forum/1?x=2"},
        {"store:", "store:"},
        {"", "/notifications/"},
        {"forum", "/notifications/"},
        {"https://lumora.example/", "/notifications/"},
        {"Store:", "/notifications/"},
        {"store:/x", "/notifications/"},
    };
    // Both functions must give the same answer for each path, so the path a toast opens agrees
    // with the normalised one.
    for (const auto& [path, atteso] : casi) {
        EXPECT_EQ(lumora::percorso_lancio(path), atteso) << path;
        EXPECT_EQ(lumora::normalizza_percorso(path), atteso) << path;
    }
}

TEST(IdRidotto, Tabella) {
    const std::string cento(100, 'a');
    // ASCII letters, digits, "_" and "-" survive, and the other bytes are dropped, both bytes of
    // the accented letter included. Dropping comes before the cut to 80: ninety dots and "abc"
    // give "abc", where cutting first would leave nothing.
    const std::pair<std::string, std::string> casi[] = {
        {"AZaz09_-", "AZaz09_-"},
        {"id 42.x/y", "id42xy"},
        {"caf\xC3\xA9-1", "caf-1"},
        {" ./\xC3\xA9", ""},
        {"", ""},
        {cento, std::string(80, 'a')},
        {std::string(90, '.') + "abc", "abc"},
    };
    for (const auto& [id, atteso] : casi) EXPECT_EQ(lumora::id_ridotto(id), atteso) << id;
}

TEST(SuonoToast, Tabella) {
    // With the sound flag off the category no longer matters and the toast is silent. With it on,
    // an unlisted or differently cased category such as "Menzioni" gets the default sound.
    const std::tuple<std::string, bool, SuonoToast> casi[] = {
        {"menzioni", true, SuonoToast::Messaggio},   {"ticket", true, SuonoToast::Promemoria},
        {"eventi", true, SuonoToast::Promemoria},    {"voti", true, SuonoToast::Sms},
        {"bacheca", true, SuonoToast::Predefinito},  {"altro", true, SuonoToast::Predefinito},
        {"Menzioni", true, SuonoToast::Predefinito}, {"menzioni", false, SuonoToast::Silenzioso},
        {"altro", false, SuonoToast::Silenzioso},
    };
    for (const auto& [categoria, suono, atteso] : casi) {
        EXPECT_EQ(lumora::suono_toast(categoria, suono), atteso) << categoria << " " << suono;
    }
}

TEST(PulsantiToast, OrdineEPresenza) {
    // The order is part of the check, because vectors compare element by element. The id travels
    // inside the button's argument after "letta:", which is what the activation handler later
    // splits off.
    EXPECT_EQ(lumora::pulsanti_toast("/x", "abc"),
              (std::vector<PulsanteToast>{
                  {"Apri", "apri"}, {"Segna come letta", "letta:abc"}, {"Tra un'ora", "dopo"}}));
    // Without an id there is nothing to mark as read, so that button is left out and the other two
    // keep their order.
    EXPECT_EQ(lumora::pulsanti_toast("/x", ""),
              (std::vector<PulsanteToast>{{"Apri", "apri"}, {"Tra un'ora", "dopo"}}));
    // A store toast can still be marked as read but offers no snooze.
    EXPECT_EQ(lumora::pulsanti_toast("store:", "abc"),
              (std::vector<PulsanteToast>{{"Apri", "apri"}, {"Segna come letta", "letta:abc"}}));
    // Only exactly "store:" drops the snooze (the path as received, not normalised).
    EXPECT_EQ(lumora::pulsanti_toast("Store:", "").size(), 2u);
}

TEST(JsSegnaLetta, IdComeStringaJson) {
    // The script tests for the page's function before calling it, so a page that does not define
    // it evaluates the expression without an error.
    EXPECT_EQ(lumora::js_segna_letta("abc"),
              R"(window.__kxDesktopMarkRead && window.__kxDesktopMarkRead("abc"))");
    EXPECT_EQ(lumora::js_segna_letta(""),
              R"(window.__kxDesktopMarkRead && window.__kxDesktopMarkRead(""))");
    // Whatever the id holds stays inside the string literal.
    const std::string js = lumora::js_segna_letta("\");alert(1);//</script>");
    // This id tries to close the string, run a call and end the script element. The expected text
    // is built with the same JSON helper, so the separate search below is what proves that the
    // closing tag does not appear literally.
    EXPECT_EQ(js, std::string("window.__kxDesktopMarkRead && window.__kxDesktopMarkRead(") +
                      lumora::util::stringa_json("\");alert(1);//</script>") + ")");
    EXPECT_EQ(js.find("</script>"), std::string::npos);
}

class Toast : public lumora::prova::BancoNotifiche {
protected:
    /// True when a toast was shown.
    bool mostra(const std::string& titolo, const std::string& path = "/x",
                const std::string& categoria = "altro", bool suono = true,
                const std::string& id = "") {
        // The result is ok when either of the two attempts to show the toast succeeds. The
        // defaults give a plain toast with sound and no id, so each test names just the values it
        // is about.
        return lumora::mostra_toast(app_, titolo, "corpo", path, categoria, suono, id).ok();
    }

    /// Activates the last toast shown with `argomento`, as the system would.
    void attiva(const std::string& argomento) {
        // The handler called is that of the newest toast, so a test with several toasts must press
        // the button right after showing the one it means. The assertion returns from this helper
        // alone: the calling test goes on after a failure here.
        const auto mostrati = servizio_->mostrati();
        ASSERT_FALSE(mostrati.empty());
        mostrati.back().su_attivazione(argomento);
    }
};

TEST_F(Toast, DescrizioneCompleta) {
    // The id "n 7" has a space on purpose: the button below must carry the reduced form "n7".
    EXPECT_TRUE(mostra("Titolo", "/forum/2", "voti", true, "n 7"));
    const auto mostrati = servizio_->mostrati();
    ASSERT_EQ(mostrati.size(), 1u);
    EXPECT_EQ(mostrati[0].identita, std::string(lumora::configurazione::IDENTIFICATORE));
    EXPECT_EQ(mostrati[0].titolo, "Titolo");
    EXPECT_EQ(mostrati[0].corpo, "corpo");
    EXPECT_EQ(mostrati[0].suono, SuonoToast::Sms);
    EXPECT_EQ(mostrati[0].pulsanti,
              (std::vector<PulsanteToast>{
                  {"Apri", "apri"}, {"Segna come letta", "letta:n7"}, {"Tra un'ora", "dopo"}}));
    // The list of recent toasts holds its own entry for the toast, and the entry's handler knows
    // the path to open.
    const auto attivi = toast_attivi();
    ASSERT_EQ(attivi.size(), 1u);
    EXPECT_EQ(attivi[0].gestore->lancio(), "/forum/2");
}

TEST_F(Toast, EntrambiITentativiFallitiNonTengonoNulla) {
    // Two failures are needed to make the whole call fail, since a refusal under the first
    // identity is followed by a second attempt under the fallback one.
    servizio_->fallisci_prossimi(2);
    const lumora::util::Esito esito =
        lumora::mostra_toast(app_, "t", "corpo", "/x", "altro", true, "");
    ASSERT_FALSE(esito.ok());
    // The failure carries why each attempt was refused.
    EXPECT_NE(esito.testo().find("refused under " +
                                 std::string(lumora::configurazione::IDENTIFICATORE) + ";"),
              std::string::npos)
        << esito.testo();
    EXPECT_NE(esito.testo().find("refused under " + std::string(lumora::IDENTITA_RISERVA)),
              std::string::npos)
        << esito.testo();
    // The second attempt must differ in identity alone as far as the user can tell, so its buttons
    // are compared with those of the first. A toast that was refused twice must not take a place
    // among the recent ones.
    const auto tentativi = servizio_->tentativi();
    ASSERT_EQ(tentativi.size(), 2u);
    EXPECT_EQ(tentativi[1].identita, std::string(lumora::IDENTITA_RISERVA));
    EXPECT_EQ(tentativi[1].pulsanti, tentativi[0].pulsanti);
    EXPECT_TRUE(toast_attivi().empty());
}

TEST_F(Toast, GliUltimiVenticinque) {
    // The first toast is shown by itself so that its handler can be watched before it is pushed
    // out.
    ASSERT_TRUE(mostra("t0"));
    // A weak pointer observes the handler without keeping it alive. A shared one would make the
    // final check fail whatever the list did.
    std::weak_ptr<const lumora::GestoreAttivazioneToast> primo = toast_attivi().front().gestore;
    // Toasts t1 to t25 follow t0, which makes 26 in all. With room for 25, the oldest drops out
    // and t1 becomes the front.
    for (int i = 1; i < 26; ++i) ASSERT_TRUE(mostra("t" + std::to_string(i)));
    const auto attivi = toast_attivi();
    ASSERT_EQ(attivi.size(), 25u);
    EXPECT_EQ(attivi.front().toast.titolo, "t1");
    EXPECT_EQ(attivi.back().toast.titolo, "t25");
    // Once the system lets go of the first toast too, nothing holds its handler.
    servizio_->svuota();
    EXPECT_TRUE(primo.expired());
}

// ------------------------------------------------------------------ activation

struct CasoAttivazione {
    std::string argomento;
    enum Effetto { Naviga, Letta, Rinvio } effetto;
    std::string id_letto;  // for Letta
};

// WithParamInterface adds the parameter to a fixture that is already a test. TestWithParam would
// bring in a second ::testing::Test base.
class Attivazione : public Toast, public ::testing::WithParamInterface<CasoAttivazione> {};

TEST_P(Attivazione, Tabella) {
    const CasoAttivazione& c = GetParam();
    auto principale = crea_principale(false, false);
    // The path, the id and the sound are the same for each row, so a different outcome can come
    // from the argument alone.
    ASSERT_TRUE(mostra("t", "/forum/3", "altro", true, "abc"));
    attiva(c.argomento);

    // Nothing runs on the activating thread: the work is handed to the UI thread.
    EXPECT_TRUE(principale->operazioni().empty());
    // Runs what the activation posted. The check above must stay before this line, or it could no
    // longer tell posted work from work done at once.
    backend_->esegui_coda();

    // Each case also checks that the other effects did not happen: navigation starts no snooze
    // timer, marking as read neither navigates nor shows the window, and a snooze leaves the
    // window alone.
    switch (c.effetto) {
        case CasoAttivazione::Naviga:
            EXPECT_EQ(principale->operazioni("naviga"),
                      std::vector<std::string>{url_sito("/forum/3")});
            EXPECT_TRUE(principale->stato().visibile);
            EXPECT_TRUE(principale->stato().a_fuoco);
            EXPECT_EQ(lavori().timer_in_attesa(), 0u);
            break;
        case CasoAttivazione::Letta:
            // The id goes into the script just as it stands after "letta:", with no reduction
            // here. Quoting it is the job of js_segna_letta.
            EXPECT_EQ(principale->eval_eseguiti(),
                      std::vector<std::string>{lumora::js_segna_letta(c.id_letto)});
            EXPECT_TRUE(principale->operazioni("naviga").empty());
            EXPECT_FALSE(principale->stato().visibile);
            break;
        case CasoAttivazione::Rinvio:
            EXPECT_TRUE(principale->operazioni().empty());
            EXPECT_EQ(lavori().timer_in_attesa(), 1u);
            break;
    }
}

// Two forms are special: exactly "dopo", and whatever begins with "letta:", even with an empty id.
// The rest opens the toast's path, including near misses such as "dopo " with a trailing space and
// "letta" without the colon, so an unknown argument still brings the user to the notification.
INSTANTIATE_TEST_SUITE_P(
    Argomenti, Attivazione,
    ::testing::Values(CasoAttivazione{"apri", CasoAttivazione::Naviga, ""},
                      CasoAttivazione{"", CasoAttivazione::Naviga, ""},
                      CasoAttivazione{"Dopo", CasoAttivazione::Naviga, ""},
                      CasoAttivazione{"dopo ", CasoAttivazione::Naviga, ""},
                      CasoAttivazione{"dopox", CasoAttivazione::Naviga, ""},
                      CasoAttivazione{"letta", CasoAttivazione::Naviga, ""},
                      CasoAttivazione{"qualcosa", CasoAttivazione::Naviga, ""},
                      CasoAttivazione{"dopo", CasoAttivazione::Rinvio, ""},
                      CasoAttivazione{"letta:abc", CasoAttivazione::Letta, "abc"},
                      CasoAttivazione{"letta:", CasoAttivazione::Letta, ""},
                      CasoAttivazione{"letta:a\"b</script>", CasoAttivazione::Letta,
                                      "a\"b</script>"}));

// The store path is handed to the system opener and not to the window, so the window must record
// no operation at all. The check on position 0 pins the scheme and leaves the rest of the address
// free.
TEST_F(Toast, ApriSuStoreApreLoStoreSenzaMostrareLaFinestra) {
    auto principale = crea_principale(false, false);
    ASSERT_TRUE(mostra("t", "store:"));
    attiva("apri");
    backend_->esegui_coda();
    ASSERT_EQ(apritore_->aperti().size(), 1u);
    EXPECT_EQ(apritore_->aperti()[0].rfind("ms-windows-store:", 0), 0u) << apritore_->aperti()[0];
    EXPECT_TRUE(principale->operazioni().empty());
}

// The task is still posted and runs, as the count of 1 shows, but it must not create a main window
// just to mark something as read.
TEST_F(Toast, SegnaLettaSenzaFinestraNonFaNulla) {
    ASSERT_TRUE(mostra("t", "/x", "altro", true, "abc"));
    attiva("letta:abc");
    EXPECT_EQ(backend_->esegui_coda(), 1u);
    EXPECT_EQ(backend_->finestra("main"), nullptr);
}

// Failing to start the snooze thread ends the process instead of losing the snooze silently. The
// bench is taken down and rebuilt after both settings are changed, so that the rebuilt one works
// with them.
TEST_F(Toast, ThreadDelRinvioNonAvviabileEErroreFatale) {
    lavoratori_ = 1;
    // Throws the same kind of error that std::thread gives when the system has no resources for
    // another thread.
    crea_thread_ = [](const std::function<void()>&) -> std::thread {
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    };
    smaltisci();
    costruisci(cartella_);
    ASSERT_TRUE(mostra("t"));
    const auto mostrati = servizio_->mostrati();
    // The activation runs in a child process that is expected to die with this message, so this
    // process goes on unharmed.
    EXPECT_DEATH(mostrati.back().su_attivazione("dopo"), "failed to spawn thread");
}

// The counterpart of the fatal case: once the jobs have been stopped, a snooze that cannot start
// is simply dropped, and the count of waiting timers stays at 0.
TEST_F(Toast, RinvioAllaChiusuraNonEErroreFatale) {
    ASSERT_TRUE(mostra("t"));
    const auto mostrati = servizio_->mostrati();
    lavori().ferma();
    mostrati.back().su_attivazione("dopo");
    EXPECT_EQ(lavori().timer_in_attesa(), 0u);
}

// ------------------------------------------------------------------ snooze

class Rinvio : public Toast {
protected:
    /// Presses "Tra un'ora" on the last toast: the snooze waits as a timer.
    bool premi_dopo() {
        // The count is compared with its earlier value and not with 1, because other timers, such
        // as the tray blink's, may already be waiting.
        const auto prima = lavori().timer_in_attesa();
        attiva("dopo");
        return lavori().timer_in_attesa() == prima + 1;
    }

    /// Moves the fake clock a second at a time, running what falls due, until no timer
    /// is left (the tray blink's included); gives the waits between the snooze's
    /// steps: each step asks whether the user is busy or posts the toast.
    std::vector<lumora::util::Millisecondi> completa_rinvio() {
        // The UI queue is not drained here, so a toast that fell due stays posted until the caller
        // runs the queue.
        std::vector<lumora::util::Millisecondi> attese;
        lumora::util::Millisecondi da_ultimo(0);
        // Adds two counts that can only grow while this loop runs: busy queries and posted UI
        // work. A rise in either marks a step. Draining the queue in between could cancel a rise
        // and hide a step.
        auto passi = [&] {
            return servizio_->domande_occupato() + static_cast<int>(backend_->in_coda());
        };
        int visti = passi();
        // The limit keeps a timer that never ends from hanging the test. The longest snooze used
        // here takes 3600 + 12 * 300 = 7200 seconds, well below 20000.
        for (int secondi = 0; lavori().timer_in_attesa() > 0 && secondi < 20000; ++secondi) {
            orologio_.avanza(1s);
            da_ultimo += 1s;
            lavori().esegui_in_attesa();
            // Steps that fall within the same simulated second are recorded as one wait, so the
            // list is meaningful for a single snooze at a time.
            if (passi() != visti) {
                visti = passi();
                attese.push_back(da_ultimo);
                da_ultimo = lumora::util::Millisecondi(0);
            }
        }
        return attese;
    }
};

// Starts from the full pipeline instead of mostra, so that the activity entry and the attention
// request exist and can be shown not to be repeated when the toast comes back.
TEST_F(Rinvio, UnOraPoiLoStessoToastSulThreadUi) {
    auto principale = crea_principale();
    lumora::invia_notifica(app_, "Titolo", "Corpo", "/forum/9", "ticket", "q1");
    const auto voci_prima = lumora::leggi_attivita(app_);
    // The tray blink is run out, not looked at here.
    lavori().esegui_in_attesa();
    // With the blink's timers gone, the exact timer counts below belong to the snooze alone.
    while (lavori().timer_in_attesa() > 0) {
        orologio_.avanza(450ms);
        lavori().esegui_in_attesa();
    }
    // Taken after the pipeline has finished, so that a later rise could only come from the snooze.
    const int attenzione_prima = principale->stato().richieste_attenzione;

    ASSERT_TRUE(premi_dopo());
    // One second short of the hour nothing may run; the next second completes 3600 and exactly one
    // timer fires.
    orologio_.avanza(3599s);
    EXPECT_EQ(lavori().esegui_in_attesa(), 0u);
    EXPECT_EQ(backend_->in_coda(), 0u);
    orologio_.avanza(1s);
    EXPECT_EQ(lavori().esegui_in_attesa(), 1u);
    EXPECT_EQ(lavori().timer_in_attesa(), 0u);

    ASSERT_EQ(servizio_->mostrati().size(), 1u);  // posted, not shown yet
    // The timer only posts the toast. Showing it is the work of the UI thread, played here by
    // running the queue.
    EXPECT_EQ(backend_->esegui_coda(), 1u);
    const auto mostrati = servizio_->mostrati();
    ASSERT_EQ(mostrati.size(), 2u);
    EXPECT_EQ(mostrati[1].titolo, "Titolo");
    EXPECT_EQ(mostrati[1].corpo, "Corpo");
    // The same buttons mean that the id and the snooze button survived the wait. The sound is
    // worked out again from the category "ticket".
    EXPECT_EQ(mostrati[1].pulsanti, mostrati[0].pulsanti);
    EXPECT_EQ(mostrati[1].suono, SuonoToast::Promemoria);
    EXPECT_EQ(toast_attivi().back().gestore->lancio(), "/forum/9");
    // A toast only: no entry, no attention, one busy query.
    EXPECT_EQ(lumora::leggi_attivita(app_), voci_prima);
    EXPECT_EQ(principale->stato().richieste_attenzione, attenzione_prima);
    EXPECT_EQ(servizio_->domande_occupato(), 2);  // one by the pipeline, one by the snooze

    // The toast that came back can be snoozed again.
    EXPECT_TRUE(premi_dopo());
}

// Three busy answers cost three extra waits. The first query comes at 3600 seconds, the next three
// at intervals of 300, and the fourth finds the user free and posts the toast, 4500 seconds after
// the press.
TEST_F(Rinvio, AttendeCinqueMinutiInPiuFinchEOccupato) {
    ASSERT_TRUE(mostra("t"));
    servizio_->occupato_per(3);
    ASSERT_TRUE(premi_dopo());
    EXPECT_EQ(completa_rinvio(),
              (std::vector<lumora::util::Millisecondi>{3600s, 300s, 300s, 300s}));
    EXPECT_EQ(servizio_->domande_occupato(), 4);
    backend_->esegui_coda();
    EXPECT_EQ(servizio_->mostrati().size(), 2u);
}

// The twelve queries come at 3600 seconds and after each of the first eleven extra waits. After
// the twelfth the toast is posted without asking, 7200 seconds after the press, so a user who is
// always busy cannot postpone it for ever.
TEST_F(Rinvio, OccupatoPerSempreTornaDopoDodiciAttese) {
    ASSERT_TRUE(mostra("t"));
    servizio_->imposta_occupato(true);
    ASSERT_TRUE(premi_dopo());
    std::vector<lumora::util::Millisecondi> attesi{3600s};
    attesi.insert(attesi.end(), 12, 300s);
    EXPECT_EQ(completa_rinvio(), attesi);
    EXPECT_EQ(servizio_->domande_occupato(), 12);  // not asked after the twelfth wait
    backend_->esegui_coda();
    EXPECT_EQ(servizio_->mostrati().size(), 2u);  // shown although still busy
}

// The sound of a toast that returns depends on the hour and the preferences at that moment, not on
// the sound it had when first shown.
TEST_F(Rinvio, SuonoDecisoDaCapo) {
    // Choice 1 is the range from 22 to 7, which the first two cases below enter and leave during
    // the snooze.
    preferenze([](lumora::Preferenze& p) { p.silenzio = 1; });
    orologio_.sveglia_subito(true);

    // Sound at 21:30; back at 22:30, inside the quiet hours: silent.
    orologio_.imposta(alle(21, 30));
    ASSERT_TRUE(mostra("sera", "/x", "eventi", true));
    ASSERT_TRUE(premi_dopo());
    completa_rinvio();
    backend_->esegui_coda();
    EXPECT_EQ(servizio_->mostrati().back().suono, SuonoToast::Silenzioso);

    // Silent at 06:30; back at 07:30: with sound.
    orologio_.imposta(alle(6, 30));
    // Shown without sound, yet it must come back with the one for "eventi": the snooze therefore
    // has to remember the category and not just the old sound.
    ASSERT_TRUE(mostra("mattina", "/x", "eventi", false));
    ASSERT_TRUE(premi_dopo());
    completa_rinvio();
    backend_->esegui_coda();
    EXPECT_EQ(servizio_->mostrati().back().titolo, "mattina");
    EXPECT_EQ(servizio_->mostrati().back().suono, SuonoToast::Promemoria);

    // Sounds switched off meanwhile.
    ASSERT_TRUE(mostra("spento", "/x", "eventi", true));
    // The clock has reached about 07:30, so this toast comes back near 08:30, outside the quiet
    // hours. Its silence can come only from the switch.
    preferenze([](lumora::Preferenze& p) { p.suoni = false; });
    ASSERT_TRUE(premi_dopo());
    completa_rinvio();
    backend_->esegui_coda();
    EXPECT_EQ(servizio_->mostrati().back().suono, SuonoToast::Silenzioso);
}

// The category switch is not consulted again on return: the toast was already let through once and
// the user asked to see it later.
TEST_F(Rinvio, CategoriaSpentaNelFrattempoTornaComunque) {
    ASSERT_TRUE(mostra("t", "/x", "ticket"));
    preferenze([](lumora::Preferenze& p) { p.ticket = false; });
    orologio_.sveglia_subito(true);
    ASSERT_TRUE(premi_dopo());
    completa_rinvio();
    backend_->esegui_coda();
    EXPECT_EQ(servizio_->mostrati().size(), 2u);
}

TEST_F(Rinvio, ToastCheNonSiMostraVaPerso) {
    ASSERT_TRUE(mostra("t"));
    orologio_.sveglia_subito(true);
    ASSERT_TRUE(premi_dopo());
    completa_rinvio();
    // Set after the wait and before the queue runs, because the toast is shown from the queue.
    // Both identities are refused, so the toast is lost: it is not tried again and no other kind
    // of notification replaces it.
    servizio_->fallisci_prossimi(2);
    backend_->esegui_coda();
    EXPECT_EQ(servizio_->mostrati().size(), 1u);
    EXPECT_TRUE(notificatore_->mostrate().empty());
}

TEST_F(Rinvio, TrePressioniTreThreadIndipendenti) {
    // Each toast is snoozed before the next one is shown, since the helper presses the button on
    // the newest. Three timers must then wait together, none replacing another.
    for (const char* t : {"a", "b", "c"}) {
        ASSERT_TRUE(mostra(t));
        attiva("dopo");
    }
    ASSERT_EQ(lavori().timer_in_attesa(), 3u);
    completa_rinvio();
    backend_->esegui_coda();
    // The first three entries are the originals. The returned ones follow in the order in which
    // their buttons were pressed.
    const auto mostrati = servizio_->mostrati();
    ASSERT_EQ(mostrati.size(), 6u);
    EXPECT_EQ(mostrati[3].titolo, "a");
    EXPECT_EQ(mostrati[4].titolo, "b");
    EXPECT_EQ(mostrati[5].titolo, "c");
}

}  // namespace
