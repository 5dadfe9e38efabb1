// The presence, one step at a time and on the application's task runtime, over a
// stand-in Discord connection that records every frame: what is sent after which
// message, the spacing of the connection attempts, switching off, failed sends, the
// timeout and the end of the channel and of the application.

#include <chrono>
#include <memory>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "presenza/ciclo_presenza.hpp"
#include "shell/app.hpp"
#include "shell/contesto.hpp"
#include "shell/memoria/backend_memoria.hpp"
#include "util/canale.hpp"
#include "util/json.hpp"
#include "util/tempo.hpp"

namespace lumora {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// Checks which frames the presence writes, and when, by feeding it messages and passing time by
// hand. The first group calls MotorePresenza::passo directly with a received message, a timeout or
// a closed channel and an explicit instant, so no test waits. The second starts the same presence
// inside an application with a fake clock and runs the queued tasks itself. Both groups read the
// outcome from a DiscordFinto, which the fake factory and connections update by reference and
// which must therefore outlive them.
constexpr std::int64_t INIZIO = 1700000000;

// Version 4 fixes the first digit of the third group to 4, and the variant limits the first digit
// of the fourth to 8, 9, a or b. Capital letters do not match.
const std::regex FORMA_UUID4(
    "^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");

struct Frame {
    std::uint32_t opcode;
    std::string payload;
};

/// What the stand-in Discord saw.
struct DiscordFinto {
    bool in_esecuzione = true;   // false: every connection attempt fails
    bool invii_falliti = false;  // true: every frame written fails
    // Counts calls to the factory, failed ones included, so it measures the spacing of attempts
    // rather than the number of connections.
    int tentativi = 0;
    // Counts destroyed connections. It rises whether or not a closing frame was written, which
    // lets the tests tell a silent release from an orderly one.
    int rilasci = 0;
    // Holds successful writes in order across all connections; a failed write leaves no entry, so
    // the indexes used in the tests skip it.
    std::vector<Frame> frame;
};

// Keeps no records of its own, because the engine destroys it on release and the tests look at the
// results afterwards.
class ConnessioneFinta final : public sistema::ConnessioneDiscord {
public:
    explicit ConnessioneFinta(DiscordFinto& discord) : discord_(discord) {}
    ~ConnessioneFinta() override { ++discord_.rilasci; }
    util::Esito invia_frame(std::uint32_t opcode, std::string_view payload) override {
        if (discord_.invii_falliti) return util::Esito::errore("broken pipe");
        // The payload is copied since the view is good only during the call, while the record is
        // read much later.
        discord_.frame.push_back({opcode, std::string(payload)});
        return {};
    }

private:
    DiscordFinto& discord_;
};

// Returning nullptr is how a factory reports that Discord cannot be reached. The attempt is
// counted before that check, so failures show up in tentativi too.
FabbricaConnessioneDiscord fabbrica_finta(DiscordFinto& discord) {
    return [&discord]() -> std::unique_ptr<sistema::ConnessioneDiscord> {
        ++discord.tentativi;
        if (!discord.in_esecuzione) return nullptr;
        return std::make_unique<ConnessioneFinta>(discord);
    };
}

MessaggioPresenza pagina(std::string titolo, std::string percorso) {
    return {MessaggioPresenza::Pagina{std::move(titolo), std::move(percorso)}};
}

// Artist, cover and times are fixed, so a test varies just what decides whether the track is kept:
// its title and whether it plays.
MessaggioPresenza brano(std::string titolo, bool suona) {
    return {MessaggioPresenza::Brano{std::move(titolo), "Anna", "https://cdn.prova/c.jpg", suona,
                                     TempiBrano{950, 1150}}};
}

const MessaggioPresenza SPEGNI{MessaggioPresenza::Spegni{}};

// The activity alone, without the command around it, because the nonce changes with each send
// while this text must not.
const std::string ATTIVITA_CLASSIFICHE =
    R"({"assets":{"large_image":"https://www.sito.prova/icona.png","large_text":"Lumora"},)"
    R"("buttons":[{"label":"Apri la pagina","url":"https://www.sito.prova/classifiche"},)"
    R"({"label":"Entra nel server","url":"https://discord.prova/invito"}],)"
    R"("details":"Su Lumora","state":"Classifiche","timestamps":{"start":1700000000}})";

class CicloPresenza : public ::testing::Test {
protected:
    // The offset counts from t0, not from the previous step, so the times in a test read as one
    // timeline. The result is that of passo: false means the loop must end.
    bool messaggio(const MessaggioPresenza& m, milliseconds dopo) {
        return motore.passo(util::Ricevuto<MessaggioPresenza>{m}, t0 + dopo);
    }
    // Reports a timeout without waiting. The engine trusts the given instant, so a step may come
    // earlier than 30 seconds after the last one.
    bool silenzio(milliseconds dopo) {
        return motore.passo(util::Ricevuto<MessaggioPresenza>{util::Scaduto{}}, t0 + dopo);
    }

    // EXPECT_LT does not stop the function, but at() then throws on a bad index, so the test fails
    // instead of reading past the end.
    util::Json comando(std::size_t i) const {
        EXPECT_LT(i, discord.frame.size());
        EXPECT_EQ(discord.frame.at(i).opcode, sistema::OPCODE_COMANDO);
        return util::Json::parse(discord.frame.at(i).payload);
    }
    util::Json attivita(std::size_t i) const { return comando(i).at("args").at("activity"); }

    // Must stay before motore: members are destroyed in reverse order, and the engine's connection
    // writes to this object when it is released.
    DiscordFinto discord;
    MotorePresenza motore{INIZIO, fabbrica_finta(discord)};
    // An arbitrary instant well after the clock's zero; the first attempt must be allowed here at
    // offset 0 with no earlier attempt to count from.
    const util::IstanteMonotono t0 = util::IstanteMonotono{} + std::chrono::hours(5);
};

TEST_F(CicloPresenza, PrimaPaginaConnetteEInviaUnSetActivityEsatto) {
    EXPECT_TRUE(messaggio(pagina("Classifiche | Lumora", "/classifiche"), seconds(0)));
    EXPECT_EQ(discord.tentativi, 1);
    ASSERT_EQ(discord.frame.size(), 1u);
    EXPECT_EQ(discord.frame[0].opcode, sistema::OPCODE_COMANDO);

    // The nonce is random, so it is read back, checked for its form and then spliced into the
    // expected text; the rest of the payload is compared byte for byte.
    const std::string nonce = comando(0).at("nonce").get<std::string>();
    EXPECT_TRUE(std::regex_match(nonce, FORMA_UUID4)) << nonce;
    EXPECT_EQ(discord.frame[0].payload, R"({"args":{"activity":)" + ATTIVITA_CLASSIFICHE +
                                            R"(,"pid":)" + std::to_string(sistema::id_processo()) +
                                            R"(},"cmd":"SET_ACTIVITY","nonce":")" + nonce +
                                            R"("})");
    EXPECT_TRUE(motore.connesso());
}

TEST_F(CicloPresenza, DiscordAssenteAlPiuUnTentativoOgni30Secondi) {
    discord.in_esecuzione = false;
    // The attempt at 0 fails and blocks those at 1, 10 and 29.999 seconds. The limit is inclusive,
    // so the step at exactly 30 seconds tries again.
    for (const auto t : {0, 1000, 10'000, 29'999})
        messaggio(pagina("Quiz | Lumora", "/quiz"), milliseconds(t));
    EXPECT_EQ(discord.tentativi, 1);
    messaggio(brano("Notte", true), seconds(30));
    EXPECT_EQ(discord.tentativi, 2);
    // Timeouts follow the same spacing as messages: 45 is 15 seconds after the attempt at 30, and
    // 60 is the next permitted moment.
    silenzio(seconds(45));
    EXPECT_EQ(discord.tentativi, 2);
    silenzio(seconds(60));
    EXPECT_EQ(discord.tentativi, 3);
    EXPECT_TRUE(discord.frame.empty());

    // Discord starts: the next attempt still waits for its turn, then sends at once.
    discord.in_esecuzione = true;
    // The last attempt was at 60, so 70 is too early, but the page is still stored for later.
    messaggio(pagina("Classifiche | Lumora", "/classifiche"), seconds(70));
    EXPECT_EQ(discord.tentativi, 3);
    EXPECT_TRUE(discord.frame.empty());
    silenzio(seconds(90));
    EXPECT_EQ(discord.tentativi, 4);
    ASSERT_EQ(discord.frame.size(), 1u);
    // The track came at 30 seconds, while Discord was absent, and is still shown at 90: state is
    // kept even when nothing can be sent.
    EXPECT_EQ(attivita(0).at("details"), "Notte");
}

TEST_F(CicloPresenza, BranoPrimaDiOgniPaginaUsaLaHome) {
    messaggio(brano("Notte", true), seconds(0));
    // A track needs a page for its button and small text, so an empty title with the path "/" is
    // stored, which yields the label Home.
    ASSERT_EQ(motore.pagina(), (MessaggioPresenza::Pagina{"", "/"}));
    ASSERT_EQ(discord.frame.size(), 1u);
    EXPECT_EQ(util::json_compatto(attivita(0)),
              "{\"assets\":{\"large_image\":\"https://cdn.prova/c.jpg\",\"large_text\":\"Notte\","
              "\"small_image\":\"https://www.sito.prova/icona.png\",\"small_text\":\"Lumora "
              "\xC2\xB7 Home\"},"
              "\"buttons\":[{\"label\":\"Apri la pagina\",\"url\":\"https://www.sito.prova/\"},"
              "{\"label\":\"Entra nel server\",\"url\":\"https://discord.prova/invito\"}],"
              "\"details\":\"Notte\",\"state\":\"Anna\",\"timestamps\":{\"end\":1150,\"start\":950}"
              ",\"type\":2}");

    // Paused, or a blank title: the track is forgotten and the page activity follows.
    messaggio(brano("Notte", false), seconds(1));
    // Frames 1 to 3 answer the steps at 1, 2 and 3 seconds: paused gives the page, playing gives
    // the track, and a blank title gives the page again even though the message says it is
    // playing.
    messaggio(brano("Notte", true), seconds(2));
    messaggio(brano(" \t ", true), seconds(3));
    ASSERT_EQ(discord.frame.size(), 4u);
    EXPECT_EQ(attivita(1).at("details"), "Su Lumora");
    EXPECT_EQ(attivita(2).at("details"), "Notte");
    EXPECT_EQ(attivita(3).at("details"), "Su Lumora");
    EXPECT_EQ(attivita(3).at("state"), "Home");
    EXPECT_FALSE(motore.brano());
    EXPECT_EQ(discord.tentativi, 1);
}

TEST_F(CicloPresenza, SpegniConnessoCancellaChiudeEDimenticaLaPagina) {
    messaggio(pagina("Classifiche | Lumora", "/classifiche"), seconds(0));
    messaggio(brano("Notte", true), seconds(1));
    ASSERT_EQ(discord.frame.size(), 2u);

    EXPECT_TRUE(messaggio(SPEGNI, seconds(5)));
    // Switching off writes two frames in this order: a SET_ACTIVITY with a null activity, which
    // clears what is shown, and then the close. The connection is released after them.
    ASSERT_EQ(discord.frame.size(), 4u);
    const auto cancella = comando(2);
    EXPECT_EQ(discord.frame[2].payload, R"({"args":{"activity":null,"pid":)" +
                                            std::to_string(sistema::id_processo()) +
                                            R"(},"cmd":"SET_ACTIVITY","nonce":")" +
                                            cancella.at("nonce").get<std::string>() + R"("})");
    EXPECT_TRUE(std::regex_match(cancella.at("nonce").get<std::string>(), FORMA_UUID4));
    EXPECT_EQ(discord.frame[3].opcode, sistema::OPCODE_CHIUSURA);
    EXPECT_EQ(discord.frame[3].payload, "{}");
    EXPECT_EQ(discord.rilasci, 1);
    EXPECT_FALSE(motore.connesso());
    EXPECT_FALSE(motore.pagina());
    // Switching off forgets the page but not the track, and it is the missing page that keeps the
    // engine quiet afterwards.
    EXPECT_TRUE(motore.brano());

    // Silence sends nothing and tries nothing until a page or a track comes.
    silenzio(seconds(40));
    // Both steps are more than 30 seconds after the attempt at 0, so the spacing would allow a
    // connection; nothing happens because there is no page.
    silenzio(seconds(80));
    EXPECT_EQ(discord.frame.size(), 4u);
    EXPECT_EQ(discord.tentativi, 1);

    // The track kept from before is shown again with the next page.
    messaggio(pagina("Quiz | Lumora", "/quiz"), seconds(100));
    EXPECT_EQ(discord.tentativi, 2);
    ASSERT_EQ(discord.frame.size(), 5u);
    EXPECT_EQ(attivita(4).at("details"), "Notte");
    EXPECT_EQ(attivita(4).at("assets").at("small_text"), "Lumora \xC2\xB7 Quiz");
}

TEST_F(CicloPresenza, SpegniSenzaConnessioneNonScriveNulla) {
    EXPECT_TRUE(messaggio(SPEGNI, seconds(0)));
    discord.in_esecuzione = false;
    messaggio(pagina("Quiz | Lumora", "/quiz"), seconds(1));
    EXPECT_EQ(discord.tentativi, 1);
    EXPECT_TRUE(messaggio(SPEGNI, seconds(2)));
    EXPECT_FALSE(motore.pagina());
    discord.in_esecuzione = true;
    // The failed attempt was at 1 second, so by 40 the spacing has passed and Discord is running.
    // The count stays at 1 because switching off removed the page.
    silenzio(seconds(40));
    EXPECT_EQ(discord.tentativi, 1);
    EXPECT_TRUE(discord.frame.empty());
    // No connection was ever made, so there is none to release.
    EXPECT_EQ(discord.rilasci, 0);
}

TEST_F(CicloPresenza, SpegniConScrittureFalliteRilasciaLoStesso) {
    messaggio(pagina("Quiz | Lumora", "/quiz"), seconds(0));
    discord.invii_falliti = true;
    // Neither the clearing nor the closing frame can be written, yet the connection is released
    // and the page forgotten, so a broken pipe cannot keep the presence on.
    messaggio(SPEGNI, seconds(1));
    EXPECT_EQ(discord.rilasci, 1);
    EXPECT_FALSE(motore.connesso());
    EXPECT_FALSE(motore.pagina());
}

TEST_F(CicloPresenza, InvioFallitoRilasciaETieneStatoERiconnetteDopo30Secondi) {
    messaggio(pagina("Quiz | Lumora", "/quiz"), seconds(0));
    messaggio(brano("Notte", true), seconds(1));
    ASSERT_EQ(discord.frame.size(), 2u);

    discord.invii_falliti = true;
    messaggio(pagina("Classifiche | Lumora", "/classifiche"), seconds(10));
    EXPECT_EQ(discord.rilasci, 1);
    EXPECT_FALSE(motore.connesso());
    // The new page is stored before the send is tried, so the failure loses nothing and the
    // reconnection shows it.
    EXPECT_EQ(motore.pagina(), (MessaggioPresenza::Pagina{"Classifiche | Lumora", "/classifiche"}));
    EXPECT_TRUE(motore.brano());

    // The spacing counts from the beginning of the last attempt (at 0).
    discord.invii_falliti = false;
    silenzio(seconds(20));
    EXPECT_EQ(discord.tentativi, 1);
    silenzio(seconds(30));
    EXPECT_EQ(discord.tentativi, 2);
    // The failed write was not recorded, so the third entry is the one sent after reconnecting at
    // 30 seconds.
    ASSERT_EQ(discord.frame.size(), 3u);
    EXPECT_EQ(attivita(2).at("details"), "Notte");
    EXPECT_EQ(attivita(2).at("assets").at("small_text"), "Lumora \xC2\xB7 Classifiche");

    // A connection made long ago that breaks is made again at the next step.
    discord.invii_falliti = true;
    // The last attempt was at 30, so the spacing is long over when this write fails at 200, and
    // the step one second later may connect.
    silenzio(seconds(200));
    EXPECT_EQ(discord.rilasci, 2);
    discord.invii_falliti = false;
    silenzio(seconds(201));
    EXPECT_EQ(discord.tentativi, 3);
    EXPECT_EQ(discord.frame.size(), 4u);
}

TEST_F(CicloPresenza, TrentaSecondiDiSilenzioRinvianoLaStessaAttivita) {
    // Silence before any page or track does not even try to connect.
    silenzio(seconds(30));
    EXPECT_EQ(discord.tentativi, 0);

    messaggio(pagina("Classifiche | Lumora", "/classifiche"), seconds(31));
    silenzio(seconds(61));
    silenzio(seconds(91));
    ASSERT_EQ(discord.frame.size(), 3u);
    EXPECT_EQ(discord.tentativi, 1);
    std::set<std::string> nonce;
    for (std::size_t i = 0; i < 3; ++i) {
        // Only the activity is compared: the three payloads differ by their nonces, and the set
        // proves that each send drew a new one.
        EXPECT_EQ(util::json_compatto(attivita(i)), ATTIVITA_CLASSIFICHE);
        nonce.insert(comando(i).at("nonce").get<std::string>());
    }
    EXPECT_EQ(nonce.size(), 3u);
}

TEST_F(CicloPresenza, CanaleChiusoRilasciaSenzaFrameEFinisce) {
    messaggio(pagina("Quiz | Lumora", "/quiz"), seconds(0));
    ASSERT_EQ(discord.frame.size(), 1u);
    // A closed channel ends the loop, so passo returns false. Unlike switching off, it writes
    // neither a clearing nor a closing frame and just releases the connection.
    EXPECT_FALSE(motore.passo(util::Ricevuto<MessaggioPresenza>{util::Chiuso{}}, t0 + seconds(1)));
    EXPECT_EQ(discord.frame.size(), 1u);
    EXPECT_EQ(discord.rilasci, 1);
    EXPECT_FALSE(motore.pagina());
}

TEST(NonceUuid4, FormaCanonicaESempreNuovo) {
    std::set<std::string> visti;
    for (int i = 0; i < 2000; ++i) {
        const auto nonce = nonce_uuid4();
        ASSERT_TRUE(std::regex_match(nonce, FORMA_UUID4)) << nonce;
        // The set drops duplicates, so its final size equals the number of rounds only if no nonce
        // was repeated.
        visti.insert(nonce);
    }
    EXPECT_EQ(visti.size(), 2000u);
}

// On the application's task runtime: the start read from the application's clock,
// each message a step of the lane, the 30 s timeout a timer of the runtime, and the
// end of the application releasing the connection without any frame.
class PresenzaSulRuntime : public ::testing::Test {
protected:
    // The clock is created first because the application keeps using it and the tests move it
    // forward later. The start of the presence is read from it in avvia_presenza, so the given
    // time must already be set.
    void costruisci(util::Istante ora) {
        orologio_.emplace(ora);
        shell::Builder builder(std::make_unique<shell::memoria::BackendMemoria>());
        // No workers: the test runs the runtime's tasks and due timers itself.
        builder.orologio(*orologio_).cartella_dati(std::nullopt).lavoratori(0);
        auto fatta = builder.costruisci(shell::ContestoApp{});
        // A failed assertion leaves just this function, not the calling test.
        ASSERT_TRUE(fatta.ok()) << fatta.testo_errore();
        applicazione_.emplace(std::move(fatta.valore()));
        // The handle is taken after the application has been moved into its final place.
        app_ = applicazione_->handle();
        avvia_presenza(app_, fabbrica_finta(discord_));
    }
    shell::Lavori& lavori() const { return app_.nucleo().lavori(); }
    util::Json attivita(std::size_t i) const {
        EXPECT_LT(i, discord_.frame.size());
        return util::Json::parse(discord_.frame.at(i).payload).at("args").at("activity");
    }

    // Declared before the application, as is the clock, so both are still alive while it is
    // destroyed and releases its connection.
    DiscordFinto discord_;
    std::optional<util::OrologioFinto> orologio_;
    std::optional<shell::Applicazione> applicazione_;
    shell::AppHandle app_;
};

TEST_F(PresenzaSulRuntime, InizioDallOrologioEPassiInOrdine) {
    struct Caso {
        util::Istante ora;
        std::int64_t inizio;
    };
    // The start is in whole seconds, so 1700000000.9 becomes 1700000000, and a clock one hour
    // before the epoch gives 0 instead of -3600.
    const std::vector<Caso> casi = {
        {util::Istante{} + seconds(1700000000) + milliseconds(900), 1700000000},
        {util::Istante{} - seconds(3600), 0},
    };
    for (const auto& caso : casi) {
        // Clears the counters, including the release caused by the end of the previous round's
        // application.
        discord_ = DiscordFinto{};
        costruisci(caso.ora);
        // Sent from the command's thread: the step waits for the runtime.
        invia_presenza(app_, pagina("Quiz | Lumora", "/quiz"));
        invia_presenza(app_, brano("Canzone", true));
        // Sending only queues the step; the frames appear once esegui_in_attesa runs, in the order
        // the messages were sent.
        EXPECT_TRUE(discord_.frame.empty());
        lavori().esegui_in_attesa();
        ASSERT_EQ(discord_.frame.size(), 2u);
        EXPECT_EQ(attivita(0).at("timestamps").at("start"), caso.inizio);
        EXPECT_EQ(discord_.frame[1].opcode, sistema::OPCODE_COMANDO);
        EXPECT_EQ(discord_.tentativi, 1);
        // The application must end before the next round, because costruisci replaces the clock it
        // uses.
        applicazione_.reset();
        app_ = {};
    }
}

TEST_F(PresenzaSulRuntime, TrentaSecondiDiSilenzioEFineDellApplicazione) {
    costruisci(util::Istante{} + seconds(1700000000));
    invia_presenza(app_, pagina("Quiz | Lumora", "/quiz"));
    lavori().esegui_in_attesa();
    ASSERT_EQ(discord_.frame.size(), 1u);

    // The timeout comes 30 s after the last step, not sooner.
    orologio_->avanza(seconds(29));
    lavori().esegui_in_attesa();
    EXPECT_EQ(discord_.frame.size(), 1u);
    orologio_->avanza(seconds(1));
    lavori().esegui_in_attesa();
    ASSERT_EQ(discord_.frame.size(), 2u);
    EXPECT_EQ(attivita(1), attivita(0));

    // A message in between puts the next timeout 30 s after it.
    orologio_->avanza(seconds(20));
    invia_presenza(app_, pagina("Classifiche | Lumora", "/classifiche"));
    lavori().esegui_in_attesa();
    ASSERT_EQ(discord_.frame.size(), 3u);
    // This is 60 seconds after the beginning, when the timer set at 30 would have fired. The
    // message at 50 moved the timeout to 80, which the next advance of 20 seconds reaches.
    orologio_->avanza(seconds(10));
    lavori().esegui_in_attesa();
    EXPECT_EQ(discord_.frame.size(), 3u);
    orologio_->avanza(seconds(20));
    lavori().esegui_in_attesa();
    EXPECT_EQ(discord_.frame.size(), 4u);

    // Switched off: no page, no timer left to send anything.
    invia_presenza(app_, SPEGNI);
    lavori().esegui_in_attesa();
    // The two new frames are the clearing and the closing one.
    EXPECT_EQ(discord_.frame.size(), 6u);
    EXPECT_EQ(discord_.rilasci, 1);
    orologio_->avanza(seconds(60));
    lavori().esegui_in_attesa();
    EXPECT_EQ(discord_.frame.size(), 6u);

    // Connected again, then the application ends with a timer armed: the connection
    // goes without a frame, and no thread is left behind.
    invia_presenza(app_, pagina("Quiz | Lumora", "/quiz"));
    lavori().esegui_in_attesa();
    ASSERT_EQ(discord_.frame.size(), 7u);
    // Exactly one timer is pending, since each step replaces the previous timeout instead of
    // adding another.
    EXPECT_EQ(lavori().timer_in_attesa(), 1u);
    EXPECT_EQ(lavori().thread_avviati(), 0u);
    applicazione_.reset();
    app_ = {};
    EXPECT_EQ(discord_.frame.size(), 7u);
    EXPECT_EQ(discord_.rilasci, 2);
}

TEST_F(PresenzaSulRuntime, UnaSecondaPartenzaNonSostituisceLaPrima) {
    costruisci(util::Istante{} + seconds(1700000000));
    // The address identifies the first presence, so comparing it after the second start shows that
    // the state was not replaced.
    auto* prima = app_.stato<Presenza>();
    DiscordFinto altro;
    avvia_presenza(app_, fabbrica_finta(altro));
    EXPECT_EQ(app_.stato<Presenza>(), prima);
    invia_presenza(app_, pagina("Quiz | Lumora", "/quiz"));
    lavori().esegui_in_attesa();
    EXPECT_EQ(discord_.frame.size(), 1u);
    // The second factory is never called: the message goes through the first presence and its own
    // connection.
    EXPECT_EQ(altro.tentativi, 0);
}

}  // namespace
}  // namespace lumora
