// The media state: cleaning of the site's report, the JSON form, change detection and
// where a change goes (mini player event, presence, taskbar hook), and "media_stato".
#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <string>
#include <vector>

#include "media/banco_media.hpp"

using namespace lumora;
using namespace lumora::prova;

namespace {

const double INF = std::numeric_limits<double>::infinity();

// The count is of repetitions, not bytes: a two-byte piece repeated 200 times gives 400 bytes.
std::string ripeti(std::string_view pezzo, std::size_t volte) {
    std::string testo;
    for (std::size_t i = 0; i < volte; ++i) testo += pezzo;
    return testo;
}

// The artist and artwork are fixed and the other members have defaults, so two calls that differ
// in one argument give reports that differ in one member. Passing std::nullopt stands for a number
// the site did not send.
RapportoMedia rapporto(std::string titolo, bool suona = true, std::optional<double> volume = 0.5,
                       std::optional<double> seek = 0.25, std::optional<double> durata = 200) {
    return RapportoMedia{
        std::move(titolo), "Artista", suona, "https://cdn.example/c.jpg", volume, seek, durata};
}

// The result is null when the message holds another alternative. The pointer refers into the
// message, so it is valid only while that message lives.
const MessaggioPresenza::Brano* brano(const MessaggioPresenza& m) {
    return std::get_if<MessaggioPresenza::Brano>(&m.valore);
}

}  // namespace

// ---------------------------------------------------------------- cleaning

TEST(PuliziaRapporto, Testi) {
    const std::string lungo = ripeti("è", 200);  // 200 characters, 400 bytes
    // The limit is 200 characters, not bytes, and the cut falls between whole characters: after
    // 199 letters the first emoji is the 200th and stays, the second goes. Surrounding spaces are
    // kept.
    struct Caso {
        std::string nome;
        std::string dato;
        std::string atteso;
    } casi[] = {
        {"vuoto", "", ""},
        {"corto", "Canzone", "Canzone"},
        {"non rifilato", "  spazi  ", "  spazi  "},
        {"200 caratteri a due byte", lungo, lungo},
        {"201 caratteri", lungo + "x", lungo},
        {"emoji oltre il limite", ripeti("a", 199) + "🎵🎵", ripeti("a", 199) + "🎵"},
    };
    for (const auto& caso : casi) {
        SCOPED_TRACE(caso.nome);
        RapportoMedia r;
        r.title = caso.dato;
        r.artist = caso.dato;
        const StatoMedia s = pulisci_rapporto(r);
        EXPECT_EQ(s.titolo, caso.atteso);
        EXPECT_EQ(s.artista, caso.atteso);
    }
}

TEST(PuliziaRapporto, Copertina) {
    const std::string base = "https://";
    struct Caso {
        std::string nome;
        std::string dato;
        bool tenuta;
    } casi[] = {
        {"599 byte", base + ripeti("a", 591), true},
        {"600 byte", base + ripeti("a", 592), false},
        {"solo lo schema", "https://", true},
        {"sette byte", "https:/", false},
        {"http", "http://cdn.example/c.jpg", false},
        {"maiuscole", "HTTPS://cdn.example/c.jpg", false},
        {"spazio davanti", " https://cdn.example/c.jpg", false},
        {"data", "data:image/png;base64,AAAA", false},
        {"vuota", "", false},
    };
    for (const auto& caso : casi) {
        SCOPED_TRACE(caso.nome);
        RapportoMedia r;
        r.artwork = caso.dato;
        EXPECT_EQ(pulisci_rapporto(r).copertina, caso.tenuta ? caso.dato : "");
    }
}

TEST(PuliziaRapporto, Numeri) {
    // Volume and seek are held between 0 and 1, while the duration has only the lower limit. So
    // 1.7 gives 1 and 1.7, and infinity gives 1 and infinity. A missing number counts as 0.
    struct Caso {
        std::optional<double> dato;
        double unita;   // volume and seek
        double durata;  // duration
    } casi[] = {
        {std::nullopt, 0, 0}, {0.0, 0, 0},  {0.37, 0.37, 0.37}, {1.0, 1, 1},  {1.7, 1, 1.7},
        {-0.2, 0, 0},         {-5.0, 0, 0}, {INF, 1, INF},      {-INF, 0, 0}, {1e300, 1, 1e300},
    };
    for (const auto& caso : casi) {
        SCOPED_TRACE(caso.dato ? std::to_string(*caso.dato) : "assente");
        RapportoMedia r;
        r.volume = r.seek = r.duration = caso.dato;
        const StatoMedia s = pulisci_rapporto(r);
        EXPECT_EQ(s.volume, caso.unita);
        EXPECT_EQ(s.avanzamento, caso.unita);
        EXPECT_EQ(s.durata, caso.durata);
    }
    RapportoMedia suona;
    suona.playing = true;
    EXPECT_TRUE(pulisci_rapporto(suona).suona);
}

// ---------------------------------------------------------------- JSON form

TEST(FormaJson, MembriInOrdineCompattiENonFinitiANull) {
    // The text is compared as a whole, which fixes the member order, the absence of spaces and the
    // decimal part that even whole numbers carry, such as 0.0.
    EXPECT_EQ(
        serializza_stato_media(StatoMedia{}),
        R"({"titolo":"","artista":"","suona":false,"copertina":"","volume":0.0,"avanzamento":0.0,"durata":0.0})");

    StatoMedia s{"Ti \"amo\" </script>", "Zoë\n", true, "https://c.example/a.jpg", 0.37, 1, 245};
    EXPECT_EQ(
        serializza_stato_media(s),
        R"({"titolo":"Ti \"amo\" </script>","artista":"Zoë\n","suona":true,)"
        R"("copertina":"https://c.example/a.jpg","volume":0.37,"avanzamento":1.0,"durata":245.0})");

    // Infinity can really get this far, since cleaning leaves the duration without an upper limit.
    // JSON has no form for it or for NaN, so both are written as null.
    s.durata = INF;
    s.volume = std::numeric_limits<double>::quiet_NaN();
    const std::string testo = serializza_stato_media(s);
    EXPECT_NE(testo.find(R"("volume":null,"avanzamento":1.0,"durata":null})"), std::string::npos)
        << testo;
    // The null members are still present, so a reader finds all seven.
    EXPECT_EQ(util::Json::parse(testo).size(), 7u);

    // The event payload is the same text that serializza_stato_media gives, so the event and the
    // stored state share one JSON form.
    EXPECT_EQ(prepara_evento_musica("kx-musica", StatoMedia{}),
              (EventoPagina{"kx-musica", serializza_stato_media(StatoMedia{})}));
}

// ---------------------------------------------------------------- media_state

class StatoMediaApp : public BancoMedia {
protected:
    void SetUp() override {
        BancoMedia::SetUp();
        // The presence channel and the listening mini player must exist before the first report,
        // otherwise its message and event could not be observed.
        con_presenza();
        lettore_ = crea_locale("lettore", "lettore.html", "kx-musica");
    }

    // Reading also clears the log, so each call returns only the events since the previous one.
    std::vector<std::string> eventi_lettore() {
        std::vector<std::string> payload;
        for (const auto& [evento, json] : lettore_->eventi_emessi()) {
            EXPECT_EQ(evento, "kx-musica");
            payload.push_back(json);
        }
        lettore_->svuota_registro();
        return payload;
    }

    std::shared_ptr<FinestraMemoria> lettore_;
};

TEST_F(StatoMediaApp, OgniCambioEUnEventoSoloAlcuniVannoAllaPresenza) {
    // The flag evento says whether the cleaned state differs from the stored one, and presenza
    // whether the change also goes to the presence channel.
    struct Passo {
        std::string nome;
        RapportoMedia rapporto;
        bool evento;
        bool presenza;
    };
    // Once cleaned, this report equals a default StatoMedia, yet the first step expects an event
    // and a message: the very first report counts as a change even when it is empty.
    RapportoMedia primo{"", "", false, "", std::nullopt, std::nullopt, std::nullopt};
    RapportoMedia suona_senza_titolo = primo;
    suona_senza_titolo.playing = true;
    const std::string titolo_lungo = ripeti("t", 200);
    // Each step is compared with the state left by the one before, so the order matters. A volume
    // of 1.7 is stored as 1, which makes the following 1.0 no change. In these steps a new title
    // or a play/pause switch reaches the presence channel, while progress, volume or artist alone
    // only reach the mini player.
    const std::vector<Passo> passi = {
        {"primo rapporto, vuoto e fermo", primo, true, true},
        {"identico", primo, false, false},
        {"suona con titolo vuoto", suona_senza_titolo, true, true},
        {"nuovo titolo", rapporto("Uno"), true, true},
        {"identico dopo la pulizia",
         RapportoMedia{"Uno", "Artista", true, "https://cdn.example/c.jpg", 0.5, 0.25, 200}, false,
         false},
        {"solo l'avanzamento", rapporto("Uno", true, 0.5, 0.5), true, false},
        {"solo il volume", rapporto("Uno", true, 0.8, 0.5), true, false},
        {"volume oltre 1 e poi 1: uguali", rapporto("Uno", true, 1.7, 0.5), true, false},
        {"volume 1", rapporto("Uno", true, 1.0, 0.5), false, false},
        {"solo l'artista",
         RapportoMedia{"Uno", "Altro", true, "https://cdn.example/c.jpg", 1.0, 0.5, 200}, true,
         false},
        {"pausa", RapportoMedia{"Uno", "Altro", false, "https://cdn.example/c.jpg", 1.0, 0.5, 200},
         true, true},
        {"titolo di 200 caratteri", RapportoMedia{titolo_lungo, "Altro", false, "", 1.0, 0.5, 200},
         true, true},
        {"differisce solo dopo il 200esimo",
         RapportoMedia{titolo_lungo + "zz", "Altro", false, "", 1.0, 0.5, 200}, false, false},
        {"numeri assenti: zero, non i precedenti",
         RapportoMedia{titolo_lungo, "Altro", false, "", {}, {}, {}}, true, false},
    };
    for (const auto& passo : passi) {
        SCOPED_TRACE(passo.nome);
        media_state(app_, passo.rapporto);
        // Cleaning the report here gives the expected state, so the step checks routing and
        // storage and leaves the cleaning rules to their own tests.
        const StatoMedia atteso = pulisci_rapporto(passo.rapporto);
        EXPECT_EQ(leggi_stato_media(app_), atteso);
        const auto eventi = eventi_lettore();
        if (passo.evento) {
            ASSERT_EQ(eventi.size(), 1u);
            EXPECT_EQ(eventi[0], serializza_stato_media(atteso));
        } else {
            EXPECT_TRUE(eventi.empty());
        }
        const auto messaggi = messaggi_presenza();
        // The size is asserted fatally because messaggi[0] is read next.
        ASSERT_EQ(messaggi.size(), passo.presenza ? 1u : 0u);
        if (passo.presenza) {
            const auto* b = brano(messaggi[0]);
            ASSERT_NE(b, nullptr);
            EXPECT_EQ(b->titolo, atteso.titolo);
            EXPECT_EQ(b->artista, atteso.artista);
            EXPECT_EQ(b->copertina, atteso.copertina);
            EXPECT_EQ(b->suona, atteso.suona);
        }
    }
}

TEST_F(StatoMediaApp, TempiDelBranoDallOrologio) {
    // now = 1000.9 s after 1970.
    orologio_.imposta(util::Istante{} + std::chrono::milliseconds(1000900));
    media_state(app_, rapporto("Uno", true, 0.5, 0.25, 200));
    auto messaggi = messaggi_presenza();
    ASSERT_EQ(messaggi.size(), 1u);
    ASSERT_NE(brano(messaggi[0]), nullptr);
    // The elapsed part is 0.25 x 200 = 50 s, so the track began at 1000 - 50 = 950 and ends at 950
    // + 200 = 1150. The times are whole seconds, and the 0.9 s of the clock does not show in them.
    EXPECT_EQ(brano(messaggi[0])->tempi, (std::pair<std::int64_t, std::int64_t>{950, 1150}));

    // No length: no times.
    media_state(app_, rapporto("Due", true, 0.5, 0.25, std::nullopt));
    messaggi = messaggi_presenza();
    ASSERT_EQ(messaggi.size(), 1u);
    EXPECT_FALSE(brano(messaggi[0])->tempi.has_value());

    // A clock before 1970 counts as 0; an endless track saturates instead of overflowing.
    orologio_.imposta(util::Istante{} - std::chrono::hours(1));
    media_state(app_, rapporto("Tre", true, 0.5, 0.5, 100));
    messaggi = messaggi_presenza();
    ASSERT_EQ(messaggi.size(), 1u);
    // With the clock taken as 0 and 0.5 x 100 = 50 s elapsed, the start is -50 and the end 50. A
    // negative start is allowed.
    EXPECT_EQ(brano(messaggi[0])->tempi, (std::pair<std::int64_t, std::int64_t>{-50, 50}));
    media_state(app_, rapporto("Quattro", true, 0.5, 0.5, 1e300));
    messaggi = messaggi_presenza();
    ASSERT_EQ(messaggi.size(), 1u);
    // Half of 1e300 is far beyond 64 bits, so the start stops at the smallest value and the end at
    // the largest.
    EXPECT_EQ(brano(messaggi[0])->tempi,
              (std::pair<std::int64_t, std::int64_t>{std::numeric_limits<std::int64_t>::min(),
                                                     std::numeric_limits<std::int64_t>::max()}));
}

TEST_F(StatoMediaApp, ConDiscordSpentoNessunBranoMaIlRestoSi) {
    // The switch silences only the presence channel. The state is still stored and the mini player
    // still gets an event for both reports.
    con_discord(false);
    media_state(app_, rapporto("Uno"));
    media_state(app_, rapporto("Due", false));
    EXPECT_TRUE(messaggi_presenza().empty());
    EXPECT_EQ(leggi_stato_media(app_).titolo, "Due");
    EXPECT_EQ(eventi_lettore().size(), 2u);
}

TEST_F(StatoMediaApp, PresenzaFinitaONonRegistrata) {
    // The presence thread is gone: the send fails, the state is stored all the same.
    ricevente_.reset();
    media_state(app_, rapporto("Uno"));
    // A failed send must not undo or skip the rest: the state is stored and the mini player hears
    // of it.
    EXPECT_EQ(leggi_stato_media(app_).titolo, "Uno");
    EXPECT_EQ(eventi_lettore().size(), 1u);
}

TEST_F(StatoMediaApp, LEventoVaSoloAlLettoreESoloSeCambia) {
    // Other windows listen to the same event: none of them receives it.
    auto principale = crea_principale();
    ascolta("main", "kx-musica");
    auto menu = crea_locale("menu", "menu.html", "kx-musica");
    media_state(app_, rapporto("Uno"));
    media_state(app_, rapporto("Uno"));
    media_state(app_, rapporto("Due"));
    // Three reports give two events, because the second "Uno" changes nothing.
    EXPECT_EQ(eventi_lettore().size(), 2u);
    EXPECT_TRUE(principale->eventi_emessi().empty());
    EXPECT_TRUE(menu->eventi_emessi().empty());
}

TEST_F(StatoMediaApp, SenzaLettoreIlCambioEComunqueRegistrato) {
    // With the mini player gone, the event has nobody to reach. That must stop neither the storing
    // of the state nor the presence message.
    ASSERT_TRUE(lettore_->distruggi().ok());
    media_state(app_, rapporto("Uno"));
    EXPECT_EQ(leggi_stato_media(app_).titolo, "Uno");
    EXPECT_EQ(messaggi_presenza().size(), 1u);
}

TEST_F(StatoMediaApp, IlPulsanteDellaBarraRiceveSuonaSulThreadUi) {
    std::vector<bool> ricevuti;
    // The callback captures the local vector by reference, so the queued calls have to run before
    // the test ends. The esegui_coda calls below see to that.
    app_.gestisci<PulsanteSuonaBarra>(PulsanteSuonaBarra{[&](bool suona) {
        EXPECT_TRUE(backend_->su_thread_ui());
        ricevuti.push_back(suona);
    }});
    media_state(app_, rapporto("Uno", true));
    EXPECT_TRUE(ricevuti.empty());  // handed over, not called in place
    backend_->esegui_coda();
    EXPECT_EQ(ricevuti, std::vector<bool>{true});

    media_state(app_, rapporto("Uno", true));            // unchanged: nothing
    media_state(app_, rapporto("Uno", true, 0.5, 0.9));  // only the position
    media_state(app_, rapporto("Uno", false, 0.5, 0.9));
    backend_->esegui_coda();
    // The hook runs at each change of the state, not just when playing flips: the first report,
    // the new position and the pause give three calls, and the identical report gives none.
    EXPECT_EQ(ricevuti, (std::vector<bool>{true, true, false}));
}

// ---------------------------------------------------------------- commands

TEST_F(StatoMediaApp, MediaStatoPrimaEDopoIlPrimoRapporto) {
    const std::string vuoto =
        R"({"titolo":"","artista":"","suona":false,"copertina":"","volume":0.0,"avanzamento":0.0,"durata":0.0})";
    // Before any report the state reads as the default one, so a page that asks early gets empty
    // fields and not an error.
    EXPECT_EQ(leggi_stato_media(app_), StatoMedia{});
    // An argument the command does not know is ignored.
    for (const std::string argomenti : {"{}", R"({"x":1})"}) {
        auto r = invoca("lettore", "media_stato", argomenti);
        EXPECT_TRUE(r->ok());
        EXPECT_EQ(r->json(), vuoto);
    }

    crea_principale();
    auto r = invoca(
        "main", "media_state",
        R"({"title":"Uno","artist":"A","playing":true,"artwork":"http://x/c.jpg","volume":1.7,)"
        R"("seek":null,"duration":-5})");
    ASSERT_TRUE(r->ok()) << r->errore();
    EXPECT_EQ(r->json(), "null");
    // The values have gone through cleaning: volume 1.7 becomes 1, the null seek and the duration
    // of -5 become 0, and the http cover is dropped.
    EXPECT_EQ(
        invoca("lettore", "media_stato")->json(),
        R"({"titolo":"Uno","artista":"A","suona":true,"copertina":"","volume":1.0,"avanzamento":0.0,"durata":0.0})");
}

TEST_F(StatoMediaApp, MediaStateSenzaUnArgomentoObbligatorioNonCorre) {
    crea_principale();
    // The volume, seek and duration are missing too, but those are optional. The error names the
    // required member, "playing".
    auto r = invoca("main", "media_state", R"({"title":"Uno","artist":"A","artwork":""})");
    EXPECT_FALSE(r->ok());
    EXPECT_NE(r->errore().find("playing"), std::string::npos) << r->errore();
    // An optional number may be absent or null, but a value of the wrong type is refused.
    r = invoca("main", "media_state",
               R"({"title":"Uno","artist":"A","playing":true,"artwork":"","volume":"1"})");
    EXPECT_FALSE(r->ok());
    EXPECT_NE(r->errore().find("volume"), std::string::npos) << r->errore();
    EXPECT_TRUE(eventi_lettore().empty());
    // The state, the event log and the presence channel are all untouched, which shows that
    // neither refused call reached the body of the command.
    EXPECT_EQ(leggi_stato_media(app_), StatoMedia{});
    EXPECT_TRUE(messaggi_presenza().empty());
}
