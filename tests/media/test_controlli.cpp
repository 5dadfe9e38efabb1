// The controls of the site's player from outside its page: volume and seek from the
// mini player, play/pause and mute, each a DOM event evaluated in the main window.
#include <gtest/gtest.h>

#include <clocale>
#include <limits>
#include <string>
#include <vector>

#include "media/banco_media.hpp"

using namespace lumora;
using namespace lumora::prova;

namespace {

// Each script is stored as text around its number, so VOLUME + "0.5" + FINE is a whole volume
// script. The tests compare full strings, so a change in spacing, quoting or member order in the
// evaluated script makes them fail.
const std::string VOLUME =
    "window.dispatchEvent(new CustomEvent('kx-desktop-media',{detail:{type:'volume',value:";
const std::string SEEK =
    "window.dispatchEvent(new CustomEvent('kx-desktop-media',{detail:{type:'seek',value:";
const std::string FINE = "}}))";
const std::string TOGGLE =
    "window.dispatchEvent(new CustomEvent('kx-desktop-media',{detail:'toggle'}))";

// A mute press evaluates one script that dispatches two events, the volume first and then the mute
// flag. muto("0", true) is the silencing script and muto("0.8", false) the restoring one. Unlike
// the FINE scripts, it ends with a semicolon.
std::string muto(const std::string& volume, bool on) {
    return VOLUME + volume +
           "}}));window.dispatchEvent(new CustomEvent('kx-desktop-media',{detail:{type:'mute',on:" +
           (on ? "true" : "false") + "}}));";
}

class Controlli : public BancoMedia {
protected:
    // The base set-up must run first, because it builds the application in which both windows are
    // created. The "lettore" window is the caller of the commands, and "main" is where their
    // scripts are evaluated.
    void SetUp() override {
        BancoMedia::SetUp();
        principale_ = crea_principale();
        crea_locale("lettore", "lettore.html");
    }

    /// The scripts evaluated in the main window since the last call.
    std::vector<std::string> eval_principale() {
        // This is a copy, so clearing the log on the next line does not empty the result.
        auto eseguiti = principale_->eval_eseguiti();
        principale_->svuota_registro();
        return eseguiti;
    }

    /// The site reports `volume` (everything else fixed).
    void volume_riportato(double volume) {
        // The members are positional: title, artist, playing, artwork, volume, seek, duration.
        // Only the volume varies between calls.
        media_state(app_, RapportoMedia{"Uno", "A", true, "", volume, 0.5, 100});
    }

    // Holding the window here lets a test read its log even after the window has been destroyed.
    std::shared_ptr<FinestraMemoria> principale_;
};

}  // namespace

TEST(TestiControlli, NumeriComeLiLeggeUnoScript) {
    // The process locale must not change the decimal point.
    const char* prima = std::setlocale(LC_NUMERIC, nullptr);
    // A later setlocale call may overwrite the string behind the returned pointer, so the name is
    // copied before the locale changes.
    const std::string locale_prima = prima ? prima : "C";
    // Either locale will do, as both write a decimal comma. If neither is installed the cases
    // still run in the current locale, and only the trace label differs.
    const bool virgola =
        std::setlocale(LC_NUMERIC, "it_IT.UTF-8") || std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
    // Both builders clamp to the range 0 to 1 and write plain decimals: 2 becomes "1", -1 and -0.0
    // become "0", and 1e-7 is spelled out without an exponent.
    struct Caso {
        double valore;
        std::string testo;
    } casi[] = {
        {0, "0"},
        {1, "1"},
        {0.5, "0.5"},
        {0.37, "0.37"},
        {0.1 + 0.2, "0.30000000000000004"},
        {1e-7, "0.0000001"},
        {-0.0, "0"},
        {2, "1"},
        {-1, "0"},
        {1.0000001, "1"},
    };
    for (const auto& caso : casi) {
        SCOPED_TRACE(caso.testo + (virgola ? " (locale con la virgola)" : ""));
        EXPECT_EQ(js_media_volume(caso.valore), VOLUME + caso.testo + FINE);
        EXPECT_EQ(js_media_seek(caso.valore), SEEK + caso.testo + FINE);
    }
    EXPECT_EQ(js_media_mute(0.05, false), muto("0.05", false));
    // The locale belongs to the whole process, so it is put back for the tests that follow. The
    // checks above are non-fatal, so a failed one still reaches this line.
    std::setlocale(LC_NUMERIC, locale_prima.c_str());
}

TEST_F(Controlli, VolumeESeekDalLettore) {
    struct Caso {
        std::string argomento;
        std::string valore;
    } casi[] = {
        {"0.5", "0.5"},        {"2", "1"},    {"-1", "0"},
        {"0.37", "0.37"},      {"1", "1"},    {"0", "0"},
        {"1e-7", "0.0000001"}, {"-0.0", "0"}, {"1e308", "1"},
    };
    // The two commands name their argument differently, "volume" and "value". Each pass expects
    // exactly two scripts in call order, which works because eval_principale empties the log.
    for (const auto& caso : casi) {
        SCOPED_TRACE(caso.argomento);
        auto r = invoca("lettore", "media_volume", R"({"volume":)" + caso.argomento + "}");
        EXPECT_EQ(r->json(), "null") << r->errore();
        r = invoca("lettore", "media_seek", R"({"value":)" + caso.argomento + "}");
        EXPECT_EQ(r->json(), "null") << r->errore();
        EXPECT_EQ(eval_principale(), (std::vector<std::string>{VOLUME + caso.valore + FINE,
                                                               SEEK + caso.valore + FINE}));
    }
}

TEST_F(Controlli, ValoriNonFinitiIgnorati) {
    // JSON cannot carry them; a direct caller can.
    for (double v :
         {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
          -std::numeric_limits<double>::infinity()}) {
        // The main window is open here, so an empty log means the values were dropped. Infinity is
        // not clamped to 1, whereas the large finite 1e308 is.
        media_volume(app_, v);
        media_seek(app_, v);
    }
    EXPECT_TRUE(eval_principale().empty());
}

TEST_F(Controlli, ArgomentiSbagliatiRifiutatiPrimaDelCorpo) {
    // These cover a string in place of a number, an explicit null, and a member name that belongs
    // to the other command. Each call must fail without any script reaching the main window.
    EXPECT_FALSE(invoca("lettore", "media_volume", R"({"volume":"0.5"})")->ok());
    EXPECT_FALSE(invoca("lettore", "media_volume", R"({"volume":null})")->ok());
    EXPECT_FALSE(invoca("lettore", "media_volume", R"({"value":0.5})")->ok());
    EXPECT_FALSE(invoca("lettore", "media_seek", R"({"volume":0.5})")->ok());
    EXPECT_TRUE(eval_principale().empty());
}

TEST_F(Controlli, SenzaFinestraPrincipaleNienteMaRisponde) {
    ASSERT_TRUE(principale_->distruggi().ok());
    EXPECT_EQ(invoca("lettore", "media_volume", R"({"volume":0.5})")->json(), "null");
    EXPECT_EQ(invoca("lettore", "media_seek", R"({"value":0.5})")->json(), "null");
    EXPECT_EQ(invoca("lettore", "media_toggle")->json(), "null");
    EXPECT_EQ(invoca("lettore", "media_mute")->json(), "null");
    EXPECT_TRUE(principale_->eval_eseguiti().empty());
    // The mute still remembered nothing to restore and left the memory empty.
    std::lock_guard lock(volume_prima_del_muto(app_).mutex);
    EXPECT_FALSE(volume_prima_del_muto(app_).volume.has_value());
}

TEST_F(Controlli, UnErroreDiValutazioneVieneIgnorato) {
    // The evaluation now reports an error, yet the calling page must still get a plain null
    // answer.
    principale_->fallisci("eval", "pagina assente");
    EXPECT_EQ(invoca("lettore", "media_volume", R"({"volume":0.5})")->json(), "null");
    EXPECT_EQ(invoca("lettore", "media_toggle")->json(), "null");
}

TEST_F(Controlli, PlayPausa) {
    EXPECT_EQ(invoca("lettore", "media_toggle")->json(), "null");
    EXPECT_EQ(eval_principale(), std::vector<std::string>{TOGGLE});
}

TEST_F(Controlli, MutoERipristino) {
    struct Passo {
        std::string nome;
        std::optional<double> riportato;  // the volume the site reports before the press
        std::string script;
        std::optional<double> memoria;  // remembered after the press
    };
    // The order matters, because each press starts from the state and memory left by the step
    // before. After 0.8 is reported, a press mutes and remembers 0.8. A second press still sees
    // 0.8 and mutes again. Once 0 is reported, a press restores 0.8 and empties the memory.
    const std::vector<Passo> passi = {
        {"nessuno stato: ripristina 0.5", std::nullopt, muto("0.5", false), std::nullopt},
        {"0.8 suona: muto", 0.8, muto("0", true), 0.8},
        {"muto di nuovo prima che il sito riporti: stessa memoria", std::nullopt, muto("0", true),
         0.8},
        {"il sito riporta 0: ripristina 0.8", 0.0, muto("0.8", false), std::nullopt},
        {"secondo ripristino: memoria vuota, 0.5", std::nullopt, muto("0.5", false), std::nullopt},
        {"0.001 conta come silenzio", 0.001, muto("0.5", false), std::nullopt},
        {"0.002 suona: muto", 0.002, muto("0", true), 0.002},
        {"ripristino di 0.002: alzato a 0.05", 0.0, muto("0.05", false), std::nullopt},
    };
    for (const auto& passo : passi) {
        SCOPED_TRACE(passo.nome);
        // Without a new report the last reported volume stays in force.
        if (passo.riportato) volume_riportato(*passo.riportato);
        EXPECT_EQ(invoca("lettore", "media_mute")->json(), "null");
        EXPECT_EQ(eval_principale(), std::vector<std::string>{passo.script});
        std::lock_guard lock(volume_prima_del_muto(app_).mutex);
        EXPECT_EQ(volume_prima_del_muto(app_).volume, passo.memoria);
    }
}

TEST_F(Controlli, MutoSenzaFinestraPrincipaleAggiornaLaMemoria) {
    // The report comes before the window is destroyed, so the press finds a sounding volume of 0.6
    // and remembers it even though no window can receive the script.
    volume_riportato(0.6);
    ASSERT_TRUE(principale_->distruggi().ok());
    commuta_muto(app_);
    {
        std::lock_guard lock(volume_prima_del_muto(app_).mutex);
        EXPECT_EQ(volume_prima_del_muto(app_).volume, 0.6);
    }
    commuta_riproduzione(app_);
    EXPECT_TRUE(principale_->eval_eseguiti().empty());
}
