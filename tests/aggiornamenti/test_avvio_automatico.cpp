// The start-at-login switch against a stand-in of the system (Run value, package,
// start-up task, settings page): what it reads, the toggle in every install, the
// settings page when switching on fails, the refresh handed to the UI thread, and
// the setup step's repair.

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "aggiornamenti/avvio_automatico.hpp"
#include "banco_app.hpp"

namespace lumora::prova {
namespace {

using sistema::StartupTaskState;
using Stato = StartupTaskState;

constexpr const char* PERCORSO = R"(C:\Programmi\Lumora\lumora.exe)";
// The complete Run value that switching on must write: the path in quotes, because a path may hold
// spaces, then the flag. The tables compare against this whole text.
constexpr const char* COMANDO = R"("C:\Programmi\Lumora\lumora.exe" --nascosta)";

/// The system as a test sets it: the Run value in memory, the package's start-up
/// task with the system's answers, and a count of what was asked.
struct SistemaFinto {
    bool pacchetto = false;
    std::optional<std::string> valore;  ///< the Run value
    // When false, opening fails before anything is counted, so the opened and closed counts both
    // stay as they are.
    bool chiave_apribile = true;
    // When false, a write or a deletion reports an error and leaves `valore` as it was.
    bool scrittura_riesce = true;
    // Empty stands for an executable whose path cannot be found, so that no command can be built.
    std::optional<std::string> percorso = PERCORSO;
    /// None: the task cannot be obtained.
    std::optional<Stato> attivita;
    // When false, stato() gives nothing although `attivita` still holds a state. A request or a
    // disabling still works on that state.
    bool stato_leggibile = true;
    /// What RequestEnable makes of each state (the system's choice).
    std::function<Stato(Stato)> su_richiesta = [](Stato s) {
        return s == Stato::Disabled ? Stato::Enabled : s;
    };

    int impostazioni_aperte = 0;
    int disabilitazioni = 0;
    int richieste = 0;
    int attivita_chieste = 0;
    // Counts successful openings only. The tests compare it with chiavi_chiuse to see that each
    // opened key is closed again.
    int chiavi_aperte = 0;
    int chiavi_chiuse = 0;

    // Holds no state of its own: it reads and changes the SistemaFinto it refers to, so a change
    // is still there after the code under test has destroyed the task object. The SistemaFinto has
    // to outlive it.
    class Attivita final : public sistema::AttivitaAvvio {
    public:
        explicit Attivita(SistemaFinto& s) : s_(s) {}
        std::optional<Stato> stato() override {
            if (!s_.stato_leggibile) return std::nullopt;
            return s_.attivita;
        }
        util::Esito disabilita() override {
            ++s_.disabilitazioni;
            s_.attivita = Stato::Disabled;
            return {};
        }
        std::optional<Stato> richiedi_abilitazione() override {
            ++s_.richieste;
            // The dereference relies on attivita_avvio, which makes this object only when
            // `attivita` holds a state.
            s_.attivita = s_.su_richiesta(*s_.attivita);
            return s_.attivita;
        }

    private:
        SistemaFinto& s_;
    };

    // A bare token to open, pass around and close. The value itself stays in SistemaFinto.
    class Chiave final : public sistema::ChiaveRun {};

    // Each function captures `this`, so the result must not outlive this object, and a field
    // changed later shows in services already handed out.
    SistemaAvvio servizi() {
        SistemaAvvio s;
        s.pacchetto = [this] { return pacchetto; };
        s.apri_chiave_run = [this]() -> sistema::AperturaChiaveRun {
            if (!chiave_apribile) return sistema::AperturaChiaveRun::errore("chiave non apribile");
            ++chiavi_aperte;
            return sistema::AperturaChiaveRun(std::make_unique<Chiave>());
        };
        s.leggi_valore_run = [this](sistema::ChiaveRun&) -> sistema::ValoreRun {
            // A missing value is an error, while an empty text is returned as a value. The
            // difference matters because an empty value still counts as start at login being on.
            if (!valore) return sistema::ValoreRun::errore("valore assente");
            return *valore;
        };
        // Takes the opening over, so the key is destroyed on return. A failed opening may be
        // passed too and is not counted, which keeps the two counts comparable.
        s.chiudi_chiave_run = [this](sistema::AperturaChiaveRun a) {
            if (a && a.valore()) ++chiavi_chiuse;
        };
        s.scrivi_valore_run = [this](std::optional<std::string_view> testo) -> util::Esito {
            if (!scrittura_riesce) return util::Esito::errore("scrittura rifiutata");
            // No text deletes the value. A given text is copied, because the view may refer to a
            // string that ends with the call.
            valore = testo ? std::optional<std::string>(std::string(*testo)) : std::nullopt;
            return {};
        };
        s.percorso_eseguibile = [this] { return percorso; };
        s.apri_impostazioni_avvio = [this] {
            ++impostazioni_aperte;
            return util::Esito();
        };
        s.attivita_avvio = [this](std::string_view id) -> std::unique_ptr<sistema::AttivitaAvvio> {
            // Counted before the check for a task, so asking for one that does not exist shows up
            // as well.
            ++attivita_chieste;
            EXPECT_EQ(id, "AvvioLumoraOrzet");
            if (!attivita) return nullptr;
            return std::make_unique<Attivita>(*this);
        };
        return s;
    }
};

// In a package an enabled task is enough. Otherwise the mere presence of a readable Run value
// decides, whatever it contains, so "x", an empty text and an old path all read as on.
TEST(AvvioAttivo, TaskEnabledOrElseTheRunValue) {
    struct Caso {
        const char* nome;
        bool pacchetto;
        std::optional<Stato> attivita;
        bool stato_leggibile;
        std::optional<std::string> valore;
        bool chiave_apribile;
        bool atteso;
    };
    const std::vector<Caso> casi = {
        {"task enabled, no value", true, Stato::Enabled, true, std::nullopt, true, true},
        {"task enabled by policy", true, Stato::EnabledByPolicy, true, std::nullopt, true, true},
        {"task disabled by user, value", true, Stato::DisabledByUser, true, "x", true, true},
        {"task disabled by policy, no value", true, Stato::DisabledByPolicy, true, std::nullopt,
         true, false},
        {"task unreadable, value", true, Stato::Enabled, false, "x", true, true},
        {"task unreadable, no value", true, Stato::Enabled, false, std::nullopt, true, false},
        {"no task, empty value", true, std::nullopt, true, "", true, true},
        {"unpackaged: the task is not asked", false, Stato::Enabled, true, std::nullopt, true,
         false},
        {"unpackaged, old path", false, std::nullopt, true, R"("D:\vecchio.exe" --nascosta)", true,
         true},
        {"key cannot be opened", false, std::nullopt, true, "x", false, false},
    };
    for (const auto& c : casi) {
        SistemaFinto s;
        s.pacchetto = c.pacchetto;
        s.attivita = c.attivita;
        s.stato_leggibile = c.stato_leggibile;
        s.valore = c.valore;
        s.chiave_apribile = c.chiave_apribile;
        EXPECT_EQ(avvio_attivo(s.servizi()), c.atteso) << c.nome;
        // Must hold on every path, also when the key cannot be opened, where both counts are 0.
        EXPECT_EQ(s.chiavi_aperte, s.chiavi_chiuse) << c.nome;
        if (!c.pacchetto) {
            EXPECT_EQ(s.attivita_chieste, 0) << c.nome;
        }
    }
}

// The rows fill this by position, so the order of the fields is part of the table. The three flags
// in a row are scrittura_riesce, percorso_noto and stato_leggibile, and the three closing numbers
// are requests, disablings and settings openings.
struct CasoCambio {
    const char* nome;
    // before
    bool pacchetto;
    std::optional<Stato> attivita;
    std::optional<std::string> valore;
    bool scrittura_riesce = true;
    bool percorso_noto = true;
    bool stato_leggibile = true;
    // after
    std::optional<Stato> attivita_dopo;
    std::optional<std::string> valore_dopo;
    bool attivo_dopo;
    int richieste;
    int disabilitazioni;
    int impostazioni_aperte;
};

// GoogleTest finds this by the type's namespace and prints the row's name for a failed case
// instead of the raw bytes of the structure.
void PrintTo(const CasoCambio& c, std::ostream* os) {
    *os << c.nome;
}

class CambiaAvvio : public BancoApp, public ::testing::WithParamInterface<CasoCambio> {};

// Sets up the system from the row, toggles once, and compares what is left and what was asked.
TEST_P(CambiaAvvio, TogglesTaskAndRunValueAndOpensSettingsWhenStillOff) {
    const auto& c = GetParam();
    SistemaFinto s;
    s.pacchetto = c.pacchetto;
    s.attivita = c.attivita;
    s.valore = c.valore;
    s.scrittura_riesce = c.scrittura_riesce;
    s.stato_leggibile = c.stato_leggibile;
    if (!c.percorso_noto) s.percorso.reset();

    cambia_avvio(app_, s.servizi());

    EXPECT_EQ(s.attivita, c.attivita_dopo);
    EXPECT_EQ(s.valore, c.valore_dopo);
    EXPECT_EQ(s.richieste, c.richieste);
    EXPECT_EQ(s.disabilitazioni, c.disabilitazioni);
    EXPECT_EQ(s.impostazioni_aperte, c.impostazioni_aperte);
    EXPECT_EQ(s.chiavi_aperte, s.chiavi_chiuse);
    // Makes the state readable again, so the last check judges what the toggle left behind and not
    // the reading fault of the row.
    s.stato_leggibile = true;
    EXPECT_EQ(avvio_attivo(s.servizi()), c.attivo_dopo);

    // The tray and the menu page are refreshed on the UI thread, not on the toggle's.
    EXPECT_EQ(aggiornamenti_menu(), 0);
    // Exactly one job was handed over. The count before it also emptied the window's record, so
    // the 2 that follows comes from this job alone.
    EXPECT_EQ(backend_->esegui_coda(), 1u);
    EXPECT_EQ(aggiornamenti_menu(), 2);  // aggiorna_tray, then aggiorna_pagina_menu
}

// With a task present, switching on asks for it once and writes the Run value whatever the answer
// is. In the first row one request turns Disabled into Enabled, and COMANDO is written as well.
// Switching off deletes the value and disables the task only from Enabled. The settings column is
// 1 just in the rows where switching on leaves start at login off.
INSTANTIATE_TEST_SUITE_P(
    Matrice, CambiaAvvio,
    ::testing::Values(
        // Packaged installs.
        CasoCambio{"packaged off->on, Disabled: the request enables it", true, Stato::Disabled,
                   std::nullopt, true, true, true, Stato::Enabled, COMANDO, true, 1, 0, 0},
        CasoCambio{"packaged off->on, DisabledByUser: on through the Run value", true,
                   Stato::DisabledByUser, std::nullopt, true, true, true, Stato::DisabledByUser,
                   COMANDO, true, 1, 0, 0},
        CasoCambio{"packaged off->on, DisabledByPolicy and no write: settings", true,
                   Stato::DisabledByPolicy, std::nullopt, false, true, true,
                   Stato::DisabledByPolicy, std::nullopt, false, 1, 0, 1},
        CasoCambio{"packaged on->off, EnabledByPolicy stays and still reads on", true,
                   Stato::EnabledByPolicy, COMANDO, true, true, true, Stato::EnabledByPolicy,
                   std::nullopt, true, 0, 0, 0},
        CasoCambio{"packaged on->off, Enabled: disabled, value deleted", true, Stato::Enabled,
                   COMANDO, true, true, true, Stato::Disabled, std::nullopt, false, 0, 1, 0},
        CasoCambio{"packaged on through the value only, task Disabled: nothing to disable", true,
                   Stato::Disabled, COMANDO, true, true, true, Stato::Disabled, std::nullopt, false,
                   0, 0, 0},
        CasoCambio{"packaged, no task: the Run value alone", true, std::nullopt, std::nullopt, true,
                   true, true, std::nullopt, COMANDO, true, 0, 0, 0},
        CasoCambio{"packaged, state unreadable counts as Disabled", true, Stato::Disabled,
                   std::nullopt, true, true, false, Stato::Enabled, COMANDO, true, 1, 0, 0},
        // Installs without a package identity: the task is never asked.
        CasoCambio{"unpackaged off->on", false, Stato::Disabled, std::nullopt, true, true, true,
                   Stato::Disabled, COMANDO, true, 0, 0, 0},
        CasoCambio{"unpackaged on->off", false, std::nullopt, COMANDO, true, true, true,
                   std::nullopt, std::nullopt, false, 0, 0, 0},
        CasoCambio{"unpackaged on (old path) -> off", false, std::nullopt,
                   R"("D:\vecchio.exe" --nascosta)", true, true, true, std::nullopt, std::nullopt,
                   false, 0, 0, 0},
        CasoCambio{"unpackaged off->on, the value cannot be written: settings", false, std::nullopt,
                   std::nullopt, false, true, true, std::nullopt, std::nullopt, false, 0, 0, 1},
        CasoCambio{"unpackaged off->on, no executable path: nothing written, settings", false,
                   std::nullopt, std::nullopt, true, false, true, std::nullopt, std::nullopt, false,
                   0, 0, 1}));

class AvvioReale : public BancoApp {};

TEST_F(AvvioReale, ToggleOnTheRealAutostartEntry) {
    // Has to exist before the first toggle, so that the entry is written below this temporary home
    // and not in the home of whoever runs the tests.
    test::CasaTemporanea casa;
    const auto voce = casa.config() / "autostart" / "LumoraEOrzet.desktop";
    cambia_avvio(app_);
    EXPECT_TRUE(avvio_attivo());
    auto apertura = sistema::apri_chiave_run();
    ASSERT_TRUE(apertura);
    const auto valore = sistema::leggi_valore_run(*apertura.valore());
    ASSERT_TRUE(valore) << valore.testo_errore();
    EXPECT_EQ(valore.valore(), comando_avvio());
    cambia_avvio(app_);
    EXPECT_FALSE(avvio_attivo());
    EXPECT_FALSE(std::filesystem::exists(voce));
    // Each toggle queued one refresh, and nothing has run the queue until here.
    EXPECT_EQ(backend_->esegui_coda(), 2u);
}

TEST(RiparaAvvio, RewritesOnlyAnExistingDifferentValueOutsideAPackage) {
    struct Caso {
        const char* nome;
        bool pacchetto;
        std::optional<std::string> valore;
        bool percorso_noto;
        std::optional<std::string> valore_dopo;
    };
    // Only an existing value that differs from the current command is replaced, and only outside a
    // package. Without an executable path there is no command to compare with, so "vecchio" stays.
    const std::vector<Caso> casi = {
        {"old path rewritten", false, R"("D:\vecchio\lumora.exe" --nascosta)", true, COMANDO},
        {"empty value rewritten", false, "", true, COMANDO},
        {"same command untouched", false, COMANDO, true, COMANDO},
        {"no value: none made", false, std::nullopt, true, std::nullopt},
        {"packaged: never repaired", true, R"("D:\vecchio\lumora.exe" --nascosta)", true,
         R"("D:\vecchio\lumora.exe" --nascosta)"},
        {"no executable path: untouched", false, "vecchio", false, "vecchio"},
    };
    for (const auto& c : casi) {
        SistemaFinto s;
        s.pacchetto = c.pacchetto;
        s.valore = c.valore;
        if (!c.percorso_noto) s.percorso.reset();
        int scritture = 0;
        auto servizi = s.servizi();
        // The original function is kept before the member is replaced. A wrapper that called the
        // member itself would call itself again.
        auto scrivi = servizi.scrivi_valore_run;
        servizi.scrivi_valore_run = [&](std::optional<std::string_view> t) {
            ++scritture;
            return scrivi(t);
        };
        ripara_avvio_run(servizi);
        EXPECT_EQ(s.valore, c.valore_dopo) << c.nome;
        // One write is due where a value existed and changed, otherwise none. For the row that
        // already holds COMANDO, this count would reveal a needless rewrite with equal text, which
        // the comparison of values cannot show.
        EXPECT_EQ(scritture, c.valore && c.valore_dopo != c.valore ? 1 : 0) << c.nome;
        EXPECT_EQ(s.chiavi_aperte, s.chiavi_chiuse) << c.nome;
        // The repair concerns the Run value alone, so the start-up task is not asked for even in
        // the packaged row.
        EXPECT_EQ(s.attivita_chieste, 0) << c.nome;
    }
}

}  // namespace
}  // namespace lumora::prova
