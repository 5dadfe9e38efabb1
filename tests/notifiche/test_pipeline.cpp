// invia_notifica: category switches, the activity entry, busy user, attention, sound
// and the fallback to the plain notification.
#include "notifiche/notifiche.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "banco_notifiche.hpp"
#include "notifiche/attivita.hpp"
#include "util/file.hpp"

using lumora::Voce;
using lumora::prova::alle;
using lumora::sistema::SuonoToast;

namespace {

// Calls invia_notifica directly and checks what it leaves behind: the activity file, the attention
// requests on the main window, the toast attempts and the plain notification used when both toast
// attempts fail. A test first sets the clock, the preferences or the failures of the toast
// service, then sends, then reads the state back. The two records run in opposite directions: the
// activity list is newest first, while toasts are kept in sending order, so the first notification
// of two is voci()[1] but mostrati()[0].
std::string ripeti(const std::string& s, int n) {
    std::string r;
    for (int i = 0; i < n; ++i) r += s;
    return r;
}

class Pipeline : public lumora::prova::BancoNotifiche {
protected:
    // The defaults give a path that is kept as it is and an empty kind, which falls under "altro",
    // so a test spells out just the arguments it is about.
    void invia(const std::string& titolo, const std::string& corpo = "corpo",
               const std::string& percorso = "/", const std::string& tipo = "",
               const std::string& id = "") {
        lumora::invia_notifica(app_, titolo, corpo, percorso, tipo, id);
    }
    std::vector<Voce> voci() { return lumora::leggi_attivita(app_); }
    // Reads the clock at the moment of the call: after an advance of 10 seconds, the entry sent
    // before it is at adesso() - 10.
    std::int64_t adesso() const { return lumora::util::secondi_unix(orologio_.adesso()); }
};

TEST_F(Pipeline, NotificaAccettataRegistrataAttenzioneEToast) {
    auto principale = crea_principale();
    invia("Nuova menzione", "Mario ti ha citato", "/forum/1", "mention", "n-1");

    EXPECT_EQ(voci(), (std::vector<Voce>{{"Nuova menzione", "Mario ti ha citato", "/forum/1",
                                          "mention", adesso()}}));
    EXPECT_EQ(principale->stato().richieste_attenzione, 1);
    const auto mostrati = servizio_->mostrati();
    ASSERT_EQ(mostrati.size(), 1u);
    EXPECT_EQ(mostrati[0].titolo, "Nuova menzione");
    EXPECT_EQ(mostrati[0].corpo, "Mario ti ha citato");
    EXPECT_EQ(mostrati[0].suono, SuonoToast::Messaggio);
    EXPECT_EQ(mostrati[0].identita, std::string(lumora::configurazione::IDENTIFICATORE));
    EXPECT_TRUE(notificatore_->mostrate().empty());
}

TEST_F(Pipeline, CategoriaSpentaNonFaNulla) {
    auto principale = crea_principale();
    invia("Prima", "x", "/", "sistema");
    // Snapshots are taken after one accepted notification, so the later checks compare against a
    // file with content and would notice a rewrite as well as a first write.
    const auto file_prima = lumora::util::leggi_file(file_attivita());
    const auto toast_prima = servizio_->tentativi().size();
    const auto lavori_prima = lavori().in_coda();

    preferenze([](lumora::Preferenze& p) { p.altro = false; });
    invia("Seconda", "x", "/", "Sistema");
    invia("Terza", "x", "/", "");
    // "altro" goes back on so that "vote" can be stopped by its own switch alone.
    preferenze([](lumora::Preferenze& p) {
        p.altro = true;
        p.voti = false;
    });
    invia("Quarta", "x", "/", "vote");

    EXPECT_EQ(lumora::util::leggi_file(file_attivita()), file_prima);
    EXPECT_EQ(servizio_->tentativi().size(), toast_prima);
    // The one request comes from "Prima"; the three suppressed notifications add none.
    EXPECT_EQ(principale->stato().richieste_attenzione, 1);
    EXPECT_EQ(lavori().in_coda(), lavori_prima);
    EXPECT_TRUE(notificatore_->mostrate().empty());
}

TEST_F(Pipeline, TagliInCaratteri) {
    const std::string titolo130 = std::string(130, 't');
    // Exactly at the limit of 120 characters but twice that in bytes: a cut counted in bytes would
    // keep 60 letters.
    const std::string accentato120 = ripeti("\xC3\xA0", 120);  // 120 letters, 240 bytes
    // Three bytes each: the 300 that remain take 900 bytes, and a cut by bytes could split a sign
    // in the middle.
    const std::string corpo310 = ripeti("\xE2\x82\xAC", 310);  // euro signs
    // 44 + 4 + 2 = 50 characters, with "film" starting past the 40th, so the stored kind no longer
    // shows the word that chose the category.
    const std::string tipo50 = std::string(44, 'x') + "film" + "xx";
    invia(titolo130, corpo310, "/", tipo50);
    invia(accentato120, "b", "/", "K");

    const auto v = voci();
    ASSERT_EQ(v.size(), 2u);
    EXPECT_EQ(v[1].title, std::string(120, 't'));
    EXPECT_EQ(v[1].body, ripeti("\xE2\x82\xAC", 300));
    EXPECT_EQ(v[1].kind, std::string(40, 'x'));  // the record keeps 40 characters...
    const auto mostrati = servizio_->mostrati();
    ASSERT_EQ(mostrati.size(), 2u);
    EXPECT_EQ(mostrati[0].suono, SuonoToast::Promemoria);  // ...the category saw all 50
    EXPECT_EQ(mostrati[0].titolo, std::string(120, 't'));
    EXPECT_EQ(mostrati[0].corpo, ripeti("\xE2\x82\xAC", 300));
    EXPECT_EQ(v[0].title, accentato120);
    EXPECT_EQ(mostrati[1].titolo, accentato120);
}

// A path is kept when it starts with "/" or is exactly "store:". The match is case-sensitive and
// nothing is trimmed, so "Store:", "store:x" and " /x" all fall back to "/notifications/".
TEST_F(Pipeline, RegolaDeiPercorsi) {
    const std::pair<std::string, std::string> casi[] = {
        {"/", "/"},
        {"/forum/1", "/forum/1"},
        {"store:", "store:"},
        {"", "/notifications/"},
        {"forum/1", "/notifications/"},
        {"https://lumora.example/forum/1", "/notifications/"},
        {"Store:", "/notifications/"},
        {"store:x", "/notifications/"},
        {" /x", "/notifications/"},
    };
    int n = 0;
    for (const auto& [percorso, atteso] : casi) {
        invia("titolo " + std::to_string(n++), "", percorso);
        EXPECT_EQ(voci().front().path, atteso) << "'" << percorso << "'";
    }
}

TEST_F(Pipeline, IDuplicatiSparisconoEIlNuovoVaInTesta) {
    invia("A", "a", "/a", "uno");
    orologio_.avanza(std::chrono::seconds(10));
    invia("B", "b", "/b", "");
    // Two equal older entries, written by hand.
    auto v = voci();
    // Saved directly, past the duplicate check of invia_notifica, so the list is B, A, A and the
    // next "A" has two entries to remove, not just one.
    v.push_back(Voce{"A", "a", "/a", "vecchio", 1});
    lumora::salva_attivita(app_, v);

    orologio_.avanza(std::chrono::seconds(10));
    // Title, body and path decide equality; kind and time don't. Both old entries go, and the new
    // one brings its own kind and time.
    invia("A", "a", "/a", "due");  // only the kind differs
    EXPECT_EQ(voci(), (std::vector<Voce>{{"A", "a", "/a", "due", adesso()},
                                         {"B", "b", "/b", "", adesso() - 10}}));

    // An empty path and a full address both become "/notifications/": duplicates.
    invia("C", "c", "");
    // The comparison uses the path after the fallback, so this replaces the previous "C" and the
    // list is C, A, B.
    invia("C", "c", "https://altro.example/");
    const auto dopo = voci();
    ASSERT_EQ(dopo.size(), 3u);
    EXPECT_EQ(dopo[0].title, "C");
    EXPECT_EQ(dopo[1].title, "A");
    // Differing in body: not a duplicate.
    invia("C", "altro", "");
    EXPECT_EQ(voci().size(), 4u);
}

TEST_F(Pipeline, VentiVociAlPiu) {
    // 21 notifications for 20 places: "n0", the oldest, drops off the end.
    for (int i = 0; i < 21; ++i) invia("n" + std::to_string(i));
    auto v = voci();
    ASSERT_EQ(v.size(), 20u);
    EXPECT_EQ(v.front().title, "n20");
    EXPECT_EQ(v.back().title, "n1");

    // A file edited to hold 30 entries: all read, the next recording keeps 20.
    std::vector<Voce> trenta;
    // Distinct titles keep duplicate removal out of the count, so just the limit shortens the
    // list: the new entry plus "m0" to "m18" makes 20, and "m19" to "m29" are dropped.
    for (int i = 0; i < 30; ++i) trenta.push_back(Voce{"m" + std::to_string(i), "", "/", "", i});
    lumora::salva_attivita(app_, trenta);
    EXPECT_EQ(voci().size(), 30u);
    invia("nuova");
    v = voci();
    ASSERT_EQ(v.size(), 20u);
    EXPECT_EQ(v[0].title, "nuova");
    EXPECT_EQ(v[1].title, "m0");
    EXPECT_EQ(v[19].title, "m18");
}

TEST_F(Pipeline, FileGuastoVieneSostituito) {
    // Nothing has been recorded yet, so the folder may not exist and the stream would fail to open
    // the file.
    std::filesystem::create_directories(cartella_);
    // The first entry is complete but the array breaks off after it. The file is refused as a
    // whole, so one entry remains afterwards, not two. The temporary stream closes at the end of
    // the statement, before the file is read.
    std::ofstream(file_attivita())
        << R"([{"title":"x","body":"y","path":"/","kind":"k","at":1,"extra":true},{)";
    invia("nuova");
    EXPECT_EQ(voci().size(), 1u);
}

// Unlike a broken array, an unknown key doesn't cost the entry: it is read without "extra", and
// the next recording rewrites the file from the known fields.
TEST_F(Pipeline, ChiaveInPiuSparisceAllaScritturaSuccessiva) {
    std::filesystem::create_directories(cartella_);
    std::ofstream(file_attivita())
        << R"([{"title":"x","body":"y","path":"/","kind":"k","at":1,"extra":[1]}])";
    ASSERT_EQ(voci().size(), 1u);
    invia("nuova");
    const auto testo = lumora::util::leggi_file(file_attivita());
    ASSERT_TRUE(testo);
    EXPECT_EQ(testo->find("extra"), std::string::npos);
    EXPECT_EQ(voci().size(), 2u);
}

TEST_F(Pipeline, OraPrimaDel1970RegistrataComeZero) {
    // One hour before the epoch is -3600 seconds, which is stored as 0 instead of a negative time.
    orologio_.imposta(lumora::util::Istante{} - std::chrono::hours(1));
    invia("antica");
    EXPECT_EQ(voci().front().at, 0);
}

// The entry is filed even when the user is busy. The plain notification stays empty too: it stands
// in for a toast that failed, not for one that was never tried.
TEST_F(Pipeline, UtenteOccupatoSoloRegistrazione) {
    auto principale = crea_principale();
    servizio_->imposta_occupato(true);
    invia("Occupato", "x", "/a", "ticket");
    EXPECT_EQ(voci().size(), 1u);
    EXPECT_TRUE(servizio_->tentativi().empty());
    EXPECT_EQ(principale->stato().richieste_attenzione, 0);
    EXPECT_EQ(lavori().in_coda(), 0u);  // no tray blink either
    EXPECT_FALSE(lumora::lampeggio_in_corso(app_).load());
    EXPECT_TRUE(notificatore_->mostrate().empty());
}

TEST_F(Pipeline, SenzaFinestraPrincipaleIlToastArrivaComunque) {
    invia("Senza finestra");
    EXPECT_EQ(servizio_->mostrati().size(), 1u);
}

// With the same call on a window made by crea_principale() without arguments, one request is
// counted; being in front removes the request but not the toast.
TEST_F(Pipeline, FinestraVisibileEAFuocoNonChiedeAttenzione) {
    auto principale = crea_principale(true, true);
    invia("Davanti");
    EXPECT_EQ(principale->stato().richieste_attenzione, 0);
    EXPECT_EQ(servizio_->mostrati().size(), 1u);
}

struct CasoSuono {
    bool suoni;
    int silenzio;
    int ora;
    int minuto;
    std::string tipo;
    SuonoToast atteso;
};

// Takes the helpers from Pipeline and adds the parameter through the interface class, since
// Pipeline already brings the test fixture base.
class SuonoPipeline : public Pipeline, public ::testing::WithParamInterface<CasoSuono> {};

TEST_P(SuonoPipeline, Tabella) {
    const CasoSuono& c = GetParam();
    preferenze([&](lumora::Preferenze& p) {
        p.suoni = c.suoni;
        p.silenzio = static_cast<std::uint8_t>(c.silenzio);
    });
    // Set before sending, because the sound depends on the hour at which the notification goes
    // out.
    orologio_.imposta(alle(c.ora, c.minuto));
    invia("t", "b", "/", c.tipo);
    const auto mostrati = servizio_->mostrati();
    ASSERT_EQ(mostrati.size(), 1u);
    EXPECT_EQ(mostrati[0].suono, c.atteso);
}

// The end of the quiet hours is exclusive: with silenzio 1, 6:59 is silent and 7:00 sounds. With
// suoni off the toast is silent even at noon. Otherwise the category picks the sound, so "ticket"
// and "vote" differ at hours when both may sound.
INSTANTIATE_TEST_SUITE_P(
    Casi, SuonoPipeline,
    ::testing::Values(CasoSuono{true, 1, 6, 59, "ticket", SuonoToast::Silenzioso},
                      CasoSuono{true, 1, 7, 0, "ticket", SuonoToast::Promemoria},
                      CasoSuono{true, 3, 0, 0, "vote", SuonoToast::Silenzioso},
                      CasoSuono{true, 3, 9, 0, "vote", SuonoToast::Sms},
                      CasoSuono{true, 7, 3, 0, "menzione", SuonoToast::Messaggio},
                      CasoSuono{true, 0, 23, 0, "bacheca", SuonoToast::Predefinito},
                      CasoSuono{true, 2, 12, 0, "", SuonoToast::Predefinito},
                      CasoSuono{false, 0, 12, 0, "menzione", SuonoToast::Silenzioso},
                      CasoSuono{false, 7, 12, 0, "", SuonoToast::Silenzioso}));

// No preference is saved here, so a sound at 3:00 shows that the defaults have sounds on and no
// quiet hours at that time.
TEST_F(Pipeline, PreferenzeNonRegistratePredefinite) {
    orologio_.imposta(alle(3));
    invia("t", "b", "/", "evento");
    ASSERT_EQ(servizio_->mostrati().size(), 1u);
    EXPECT_EQ(servizio_->mostrati()[0].suono, SuonoToast::Promemoria);
}

TEST_F(Pipeline, ToastRifiutatoRiprovaConLIdentitaDiRiserva) {
    // One failure uses up the first identity; the second attempt succeeds, so one toast is active
    // out of two tried.
    servizio_->fallisci_prossimi(1);
    invia("t", "b");
    const auto tentativi = servizio_->tentativi();
    ASSERT_EQ(tentativi.size(), 2u);
    EXPECT_EQ(tentativi[0].identita, std::string(lumora::configurazione::IDENTIFICATORE));
    EXPECT_EQ(tentativi[1].identita, std::string(lumora::IDENTITA_RISERVA));
    EXPECT_EQ(toast_attivi().size(), 1u);
    EXPECT_TRUE(notificatore_->mostrate().empty());
}

TEST_F(Pipeline, SenzaToastLaNotificaSempliceConTestiTagliati) {
    auto principale = crea_principale();
    // Two failures cover both identities, which leaves the plain notification as the last resort.
    // It gets the texts already cut, from 130 to 120 and from 301 to 300 characters.
    servizio_->fallisci_prossimi(2);
    invia(std::string(130, 'T'), std::string(301, 'c'), "/x", "ticket", "id");
    EXPECT_EQ(servizio_->tentativi().size(), 2u);
    EXPECT_TRUE(toast_attivi().empty());
    EXPECT_EQ(notificatore_->mostrate(), (std::vector<std::pair<std::string, std::string>>{
                                             {std::string(120, 'T'), std::string(300, 'c')}}));
    EXPECT_EQ(principale->stato().richieste_attenzione, 1);  // asked before the toast
    EXPECT_EQ(voci().size(), 1u);
}

// The toast follows the same path rule as the record, so "forum/1" opens "/notifications/", and
// the id "a b" loses its space in the button argument.
TEST_F(Pipeline, IlToastRiceveIlPercorsoEIdCosiComeArrivano) {
    invia("t", "b", "forum/1", "", "a b");
    const auto attivi = toast_attivi();
    ASSERT_EQ(attivi.size(), 1u);
    EXPECT_EQ(attivi[0].gestore->lancio(), "/notifications/");
    const auto pulsanti = servizio_->mostrati()[0].pulsanti;
    ASSERT_EQ(pulsanti.size(), 3u);
    EXPECT_EQ(pulsanti[1].argomento, "letta:ab");
}

}  // namespace
