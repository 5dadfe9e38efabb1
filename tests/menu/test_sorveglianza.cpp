// The menu's auto-close watcher (its polls on the fake clock, its close reasons and
// its generation counter) and the menu log (its place, line and rotation).

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "banco_menu.hpp"
#include "util/file.hpp"

namespace lumora::prova {
namespace {

using namespace std::chrono_literals;

/// Starts the watcher and moves the fake clock one poll at a time; the polls are
/// timers of the runtime (which has no worker here), run by the test when due.
class Sorvegliante {
public:
    Sorvegliante(const shell::AppHandle& app, util::OrologioFinto& orologio,
                 std::uint64_t generazione)
        : app_(app), lavori_(app.nucleo().lavori()), orologio_(orologio) {
        EXPECT_TRUE(sorveglia_menu(app, generazione).ok());
    }
    ~Sorvegliante() {
        // A watcher still watching stops at the next poll of a newer opening.
        if (!finito()) {
            stato_finestra_menu(app_).generazione.fetch_add(1);
            (void)passo();
        }
    }

    /// One poll: true while the watcher goes on watching.
    bool passo() {
        if (finito()) return false;
        orologio_.avanza(50ms);
        lavori_.esegui_in_attesa();
        return !finito();
    }
    /// `n` polls: true when the watcher was still watching after all of them.
    bool passi(int n) {
        for (int i = 0; i < n; ++i) {
            if (!passo()) return false;
        }
        return true;
    }
    /// No poll is armed: the watch has ended.
    bool finito() const { return lavori_.timer_in_attesa() == 0; }

private:
    shell::AppHandle app_;
    shell::Lavori& lavori_;
    util::OrologioFinto& orologio_;
};

class SorveglianzaTest : public BancoMenu {
public:
    void SetUp() override {
        BancoMenu::SetUp();
        menu_ = finestra_menu();
        (void)menu_->mostra();
        (void)menu_->imposta_posizione({1000, 500});  // 320 x 420: x 1000..1319, y 500..919
        sonda_->sposta(1100, 600);
        stato_finestra_menu(app_).generazione = 1;
    }

    std::string log() const { return util::leggi_file(file_log()).value_or(""); }
    bool chiusura_in_coda() const { return backend_->in_coda() > 0; }

    std::shared_ptr<FinestraMemoria> menu_;
};

TEST_F(SorveglianzaTest, UnClicFuoriChiudeAllaPollSuccessiva) {
    con_sonda();
    Sorvegliante s(app_, orologio_, 1);
    EXPECT_TRUE(s.passi(3));
    sonda_->sposta(999, 600);  // just left of the window
    sonda_->premuto = true;
    EXPECT_FALSE(s.passo());
    EXPECT_EQ(log(), std::to_string(ora_unix_ms(app_)) + " chiuso: clic fuori\n");
    ASSERT_TRUE(chiusura_in_coda());
    backend_->esegui_coda();
    EXPECT_FALSE(menu_->stato().visibile);
    EXPECT_EQ(stato_finestra_menu(app_).generazione.load(), 2u);
}

TEST_F(SorveglianzaTest, UnPulsanteGiaPremutoContaSoloDopoEssereStatoRilasciato) {
    con_sonda();
    sonda_->premuto = true;
    sonda_->sposta(10, 10);
    Sorvegliante s(app_, orologio_, 1);
    EXPECT_TRUE(s.passi(3));
    sonda_->premuto = false;
    EXPECT_TRUE(s.passo());
    sonda_->premuto = true;
    EXPECT_FALSE(s.passo());
    EXPECT_NE(log().find("chiuso: clic fuori"), std::string::npos);
}

TEST_F(SorveglianzaTest, PremutoDentroETrascinatoFuoriChiudeSoloDopoSeiSecondi) {
    con_sonda();
    Sorvegliante s(app_, orologio_, 1);
    EXPECT_TRUE(s.passo());
    sonda_->premuto = true;
    EXPECT_TRUE(s.passo());
    sonda_->sposta(1320, 600);  // just right of the window, button held
    // The first poll outside starts the count; 5.95 s later it still watches.
    EXPECT_TRUE(s.passi(120));
    EXPECT_FALSE(s.passo());  // 6 s outside
    EXPECT_NE(log().find("chiuso: mouse lontano"), std::string::npos);
    EXPECT_EQ(log().find("clic fuori"), std::string::npos);
}

TEST_F(SorveglianzaTest, RientrareAzzeraIlTempoFuori) {
    con_sonda();
    Sorvegliante s(app_, orologio_, 1);
    sonda_->sposta(10, 10);
    EXPECT_TRUE(s.passi(119));  // 5.9 s outside
    sonda_->sposta(1100, 600);
    EXPECT_TRUE(s.passo());
    sonda_->sposta(10, 10);
    EXPECT_TRUE(s.passi(120));
    EXPECT_FALSE(s.passo());
}

TEST_F(SorveglianzaTest, UnaBarraSpostataDiQuattroPixelChiudeSoloColCursoreFuori) {
    con_sonda();
    const std::vector<PosizioneBarra> iniziali = {{7, 0, 1040}, {9, 1920, 1040}};
    {
        std::lock_guard lock(stato_finestra_menu(app_).mutex_barre);
        stato_finestra_menu(app_).barre = iniziali;
    }
    sonda_->barre_iniziali(iniziali);
    Sorvegliante s(app_, orologio_, 1);
    sonda_->barre_adesso({{7, 0, 1080}, {9, 1920, 1040}});  // moved, but the cursor is inside
    EXPECT_TRUE(s.passi(2));
    sonda_->sposta(10, 10);
    sonda_->barre_adesso({{7, 3, 1043}, {9, 1920, 1040}});  // 3 px: stays
    EXPECT_TRUE(s.passi(2));
    sonda_->barre_adesso({{9, 1920, 1044}});  // the first cannot be read, the second moved 4 px
    EXPECT_FALSE(s.passo());
    EXPECT_NE(log().find("chiuso: barra nascosta"), std::string::npos);
}

TEST_F(SorveglianzaTest, UnaNuovaGenerazioneFermaIlSorveglianteSenzaChiudere) {
    con_sonda();
    Sorvegliante s(app_, orologio_, 1);
    EXPECT_TRUE(s.passo());
    chiudi_menu(app_);      // hides the window too
    (void)menu_->mostra();  // and a new opening
    stato_finestra_menu(app_).generazione.fetch_add(1);
    sonda_->sposta(10, 10);
    sonda_->premuto = true;
    EXPECT_FALSE(s.passo());
    EXPECT_FALSE(chiusura_in_coda());
    EXPECT_EQ(log(), "");
}

TEST_F(SorveglianzaTest, UnaFinestraNascostaOAssenteFermaIlSorvegliante) {
    con_sonda();
    Sorvegliante s(app_, orologio_, 1);
    EXPECT_TRUE(s.passo());
    (void)menu_->nascondi();
    EXPECT_FALSE(s.passo());
    EXPECT_FALSE(chiusura_in_coda());
}

TEST_F(SorveglianzaTest, SenzaSondaNonChiudeMaiDaSolo) {
    Sorvegliante s(app_, orologio_, 1);
    EXPECT_TRUE(s.passi(200));
    EXPECT_FALSE(chiusura_in_coda());
}

TEST_F(SorveglianzaTest, LaChiusuraPostataChiudeAncheUnaNuovaApertura) {
    con_sonda();
    {
        Sorvegliante s(app_, orologio_, 1);
        EXPECT_TRUE(s.passo());
        sonda_->sposta(10, 10);
        sonda_->premuto = true;
        EXPECT_FALSE(s.passo());
    }
    // Closed and opened again before the posted close runs.
    chiudi_menu(app_);
    (void)menu_->mostra();
    backend_->esegui_coda();
    EXPECT_FALSE(menu_->stato().visibile);
}

// ---------------------------------------------------------------- log

class LogMenuTest : public BancoMenu {};

TEST_F(LogMenuTest, OltreIlLimiteIlFileRicominciaConLaRiga) {
    const auto file = file_log();
    ASSERT_TRUE(util::scrivi_file_atomico(file, std::string(200001, 'x')));
    scrivi_riga_log(file, 42, "chiuso: mouse lontano");
    EXPECT_EQ(util::leggi_file(file).value_or(""), "42 chiuso: mouse lontano\n");

    ASSERT_TRUE(util::scrivi_file_atomico(file, std::string(200000, 'x')));
    scrivi_riga_log(file, 7, "aperto in 1,2 barra=[]");
    EXPECT_EQ(util::leggi_file(file).value_or(""),
              std::string(200000, 'x') + "7 aperto in 1,2 barra=[]\n");
}

TEST_F(LogMenuTest, NonSegueUnCollegamentoSimbolico) {
    const auto bersaglio = dati_.percorso() / "altro.txt";
    ASSERT_TRUE(util::scrivi_file_atomico(bersaglio, std::string(300000, 'y')));
    std::filesystem::create_symlink(bersaglio, file_log());
    scrivi_riga_log(file_log(), 1, "chiuso: clic fuori");
    EXPECT_EQ(util::leggi_file(bersaglio).value_or(""), std::string(300000, 'y'));
    EXPECT_TRUE(std::filesystem::is_symlink(file_log()));
}

TEST_F(LogMenuTest, IlLogStaInUnaCartellaCheSoloLUtentePuoScrivere) {
    EXPECT_EQ(cartella_log_menu(), runtime_.percorso());
    scrivi_log_menu(app_, "aperto in 0,0 barra=[]");
    // Written by a task of the runtime, not by the caller.
    EXPECT_FALSE(std::filesystem::exists(file_log()));
    EXPECT_EQ(lavori().esegui_in_attesa(), 1u);
    EXPECT_EQ(util::leggi_file(file_log()).value_or(""),
              std::to_string(ora_unix_ms(app_)) + " aperto in 0,0 barra=[]\n");
    struct stat info {};
    ASSERT_EQ(::stat(file_log().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // A runtime folder that others can write is not used: a private folder in the
    // temporary folder takes its place.
    std::filesystem::permissions(runtime_.percorso(), std::filesystem::perms::all);
    CartellaTemporanea tmp;
    ::setenv("TMPDIR", tmp.percorso().c_str(), 1);
    const auto privata = tmp.percorso() / ("lumora-" + std::to_string(::geteuid()));
    EXPECT_EQ(cartella_log_menu(), privata);
    ASSERT_EQ(::stat(privata.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    // One that someone else prepared (here: open to all) is refused.
    std::filesystem::permissions(privata, std::filesystem::perms::all);
    EXPECT_FALSE(cartella_log_menu().has_value());
    scrivi_log_menu(app_, "perso");
    lavori().esegui_in_attesa();
    EXPECT_FALSE(std::filesystem::exists(privata / NOME_LOG_MENU));
    ::unsetenv("TMPDIR");
}

TEST(RigaApertura, ClicEBarre) {
    EXPECT_EQ(riga_apertura(1850, 1060, {}), "aperto in 1850,1060 barra=[]");
    EXPECT_EQ(riga_apertura(1850.5, -3, {{65538, 0, 1040}, {3, -1920, 0}}),
              "aperto in 1850.5,-3 barra=[(65538, 0, 1040), (3, -1920, 0)]");
}

}  // namespace
}  // namespace lumora::prova
