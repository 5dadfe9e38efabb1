// The window-state plugin on the in-memory backend: restore rule, recording,
// excluded windows, the damaged file and the way the file is written.
#include "shell/stato_finestre.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <thread>

#include "shell/contesto.hpp"
#include "shell/memoria/backend_memoria.hpp"
#include "shell/nucleo.hpp"
#include "supporto.hpp"
#include "util/file.hpp"
#include "util/json.hpp"

using namespace lumora;
using namespace lumora::shell;
using namespace lumora::shell::memoria;

namespace {

/// How long a moved window must stay still before its state is written.
const std::chrono::milliseconds ATTESA_SCRITTURA = ImpostazioniStatoFinestre{}.attesa_scrittura;

const std::vector<std::string> ESCLUSE = {"film-pip", "lettore", "menu"};

class StatoFinestre : public ::testing::Test {
protected:
    std::filesystem::path file() const { return temp_ / ".window-state.json"; }
    std::filesystem::path copia() const { return temp_ / ".window-state.json.bak"; }

    void scrivi(const std::string& testo) { ASSERT_TRUE(util::scrivi_file_atomico(file(), testo)); }

    /// What the file holds once the runtime has run the writes queued so far.
    util::Json letto() const {
        if (app_.valido()) lavori().esegui_in_attesa();
        return su_disco();
    }
    /// What the file holds now.
    util::Json su_disco() const {
        const auto testo = util::leggi_file(file());
        if (!testo) return nullptr;
        return util::Json::parse(*testo);
    }

    void costruisci(std::optional<std::filesystem::path> cartella) {
        auto backend = std::make_unique<BackendMemoria>();
        backend_ = backend.get();
        Builder builder(std::move(backend));
        // The test runs the runtime's timers itself: lavori().esegui_in_attesa().
        builder.cartella_dati(std::move(cartella)).orologio(orologio_).lavoratori(0);
        builder.plugin(std::make_unique<PluginStatoFinestre>(
            ImpostazioniStatoFinestre{".window-state.json", ESCLUSE}));
        ContestoApp contesto;
        contesto.configurazione.identificatore = "example.lumora.prova";
        auto fatta = builder.costruisci(std::move(contesto));
        ASSERT_TRUE(fatta.ok()) << fatta.testo_errore();
        applicazione_.emplace(std::move(fatta.valore()));
        app_ = applicazione_->handle();
    }
    void costruisci() { costruisci(temp_.percorso()); }

    std::shared_ptr<FinestraMemoria> finestra(const std::string& etichetta, bool visibile = true) {
        auto fatta = CostruttoreFinestra(etichetta, ContenutoFinestra::locale("index.html"))
                         .visibile(visibile)
                         .dimensione_interna(800, 600)
                         .costruisci(app_);
        EXPECT_TRUE(fatta.ok()) << fatta.testo_errore();
        return backend_->finestra(etichetta);
    }

    void evento(const std::shared_ptr<FinestraMemoria>& f, EventoFinestra::Tipo tipo) {
        app_.nucleo().evento_finestra(f->finestra(), EventoFinestra{tipo});
    }

    /// The operations the plugin made on a window (the backend logs every one).
    static std::vector<std::string> nomi(const std::vector<Operazione>& operazioni) {
        std::vector<std::string> n;
        for (const auto& o : operazioni)
            n.push_back(o.nome == "imposta_dimensione" || o.nome == "imposta_posizione"
                            ? o.nome + " " + o.valore
                            : o.nome);
        return n;
    }

    prova::CartellaTemporanea temp_;
    Lavori& lavori() const { return app_.nucleo().lavori(); }

    util::OrologioFinto orologio_;
    BackendMemoria* backend_ = nullptr;
    std::optional<Applicazione> applicazione_;
    AppHandle app_;
};

TEST_F(StatoFinestre, RipristinoSecondoCioCheEConservato) {
    struct Caso {
        std::string nome;
        std::optional<std::string> file;  // none: no file at all
        bool costruita_visibile;
        std::vector<std::string> operazioni;
        bool visibile_dopo;
        bool massimizzata_dopo;
    };
    const std::vector<Caso> casi = {
        {"no file: shown and focused",
         std::nullopt,
         false,
         {"mostra", "metti_a_fuoco"},
         true,
         false},
        {"file without this window: shown and focused",
         R"({"altra":{"visibile":false}})",
         false,
         {"mostra", "metti_a_fuoco"},
         true,
         false},
        {"stored visible",
         R"({"main":{"larghezza":1000,"altezza":700,"x":40,"y":50,"massimizzata":false,"visibile":true}})",
         false,
         {R"(imposta_dimensione {"larghezza":1000.0,"altezza":700.0})",
          R"(imposta_posizione {"x":40,"y":50})", "mostra", "metti_a_fuoco"},
         true,
         false},
        {"stored hidden, built hidden: stays hidden",
         R"({"main":{"larghezza":1000,"altezza":700,"x":40,"y":50,"massimizzata":false,"visibile":false}})",
         false,
         {R"(imposta_dimensione {"larghezza":1000.0,"altezza":700.0})",
          R"(imposta_posizione {"x":40,"y":50})"},
         false,
         false},
        {"stored hidden, built visible: left as built",
         R"({"main":{"massimizzata":false,"visibile":false}})",
         true,
         {},
         true,
         false},
        {"stored maximised and visible",
         R"({"main":{"larghezza":900,"altezza":600,"x":0,"y":0,"massimizzata":true,"visibile":true}})",
         false,
         {R"(imposta_dimensione {"larghezza":900.0,"altezza":600.0})",
          R"(imposta_posizione {"x":0,"y":0})", "massimizza", "mostra", "metti_a_fuoco"},
         true,
         true},
        {"stored maximised without geometry, hidden",
         R"({"main":{"massimizzata":true,"visibile":false}})",
         false,
         {"massimizza"},
         false,
         true},
        {"entry of the wrong shape counts as nothing stored",
         R"({"main":{"larghezza":"grande","visibile":false}})",
         false,
         {"mostra", "metti_a_fuoco"},
         true,
         false},
        {"a size without a height counts as nothing stored",
         R"({"main":{"larghezza":500,"visibile":false}})",
         false,
         {"mostra", "metti_a_fuoco"},
         true,
         false},
    };
    for (const auto& c : casi) {
        SCOPED_TRACE(c.nome);
        std::filesystem::remove(file());
        if (c.file) scrivi(*c.file);
        costruisci();
        auto f = finestra("main", c.costruita_visibile);
        EXPECT_EQ(nomi(f->operazioni()), c.operazioni);
        EXPECT_EQ(f->stato().visibile, c.visibile_dopo);
        EXPECT_EQ(f->stato().massimizzata, c.massimizzata_dopo);
        applicazione_.reset();
    }
}

TEST_F(StatoFinestre, NumeriCheNonStannoNelCampoRendonoLaVoceDanneggiata) {
    // Each number in turn as the stored x, then as the stored width. A number that is
    // not a whole 32-bit value makes the whole entry count as nothing stored: the window
    // is shown and focused, and neither moved nor resized.
    struct Caso {
        std::string numero;
        std::optional<std::int32_t> valore;  // none: does not fit
    };
    const std::vector<Caso> casi = {
        {"9223372036854775808", std::nullopt},  // 2^63
        {"9223372036854775809", std::nullopt},
        {"18446744073709551615", std::nullopt},  // 2^64 - 1, which wraps to -1
        {"18446744073709551516", std::nullopt},  // 2^64 - 100, which wraps to -100
        {"18446744073709551616", std::nullopt},  // 2^64
        {"-9223372036854775809", std::nullopt},  // -2^63 - 1
        {"-9223372036854775808", std::nullopt},  // -2^63
        {"4294967336", std::nullopt},            // 2^32 + 40, which truncates to 40
        {"2147483648", std::nullopt},
        {"-2147483649", std::nullopt},
        {"1e300", std::nullopt},
        {"-1e300", std::nullopt},
        {"40.5", std::nullopt},
        {"0.25", std::nullopt},
        {"40.0", std::nullopt},
        {"2147483647", 2147483647},
        {"40", 40},
    };
    for (const auto& c : casi) {
        for (const bool come_x : {true, false}) {
            SCOPED_TRACE(c.numero + (come_x ? " as x" : " as width"));
            std::filesystem::remove(file());
            scrivi(come_x ? R"({"main":{"x":)" + c.numero +
                                R"(,"y":50,"massimizzata":false,"visibile":false}})"
                          : R"({"main":{"larghezza":)" + c.numero +
                                R"(,"altezza":600,"massimizzata":false,"visibile":false}})");
            costruisci();
            auto f = finestra("main", false);
            std::vector<std::string> attese = {"mostra", "metti_a_fuoco"};
            if (c.valore && come_x) {
                attese = {R"(imposta_posizione {"x":)" + std::to_string(*c.valore) + R"(,"y":50})"};
            } else if (c.valore) {
                attese = {R"(imposta_dimensione {"larghezza":)" + std::to_string(*c.valore) +
                          R"(.0,"altezza":600.0})"};
            }
            EXPECT_EQ(nomi(f->operazioni()), attese);
            applicazione_.reset();
        }
    }
    // The lowest x fits.
    std::filesystem::remove(file());
    scrivi(R"({"main":{"x":-2147483648,"y":-1,"visibile":false}})");
    costruisci();
    EXPECT_EQ(nomi(finestra("main", false)->operazioni()),
              std::vector<std::string>{R"(imposta_posizione {"x":-2147483648,"y":-1})"});
}

TEST_F(StatoFinestre, LeFinestreEscluseNonSonoMaiRipristinateNeConservate) {
    scrivi(
        R"({"menu":{"larghezza":10,"altezza":10,"x":1,"y":1,"massimizzata":true,"visibile":true}})");
    costruisci();
    for (const auto& etichetta : ESCLUSE) {
        auto f = finestra(etichetta, false);
        EXPECT_TRUE(f->operazioni().empty()) << etichetta;
        EXPECT_FALSE(f->stato().visibile) << etichetta;
        EXPECT_TRUE(f->imposta_dimensione({321, 123}));
        evento(f, EventoFinestra::Tipo::Fuoco);
        EXPECT_TRUE(f->distruggi());
    }
    auto principale = finestra("main");
    evento(principale, EventoFinestra::Tipo::Fuoco);
    const auto json = letto();
    ASSERT_TRUE(json.is_object());
    EXPECT_TRUE(json.contains("main"));
    for (const auto& etichetta : ESCLUSE) EXPECT_FALSE(json.contains(etichetta)) << etichetta;
}

TEST_F(StatoFinestre, UnaFinestraNascostaVieneRegistrataSubito) {
    // Hidden from the tray and then the client ends: the next start with
    // "--nascosta" must keep it hidden, so the hide itself is written.
    costruisci();
    auto f = finestra("main");
    EXPECT_TRUE(f->nascondi());
    EXPECT_EQ(letto()["main"]["visibile"], false);
    EXPECT_TRUE(f->mostra());
    EXPECT_EQ(letto()["main"]["visibile"], true);
}

TEST_F(StatoFinestre, RegistraGeometriaEVisibilitaENeRipristinaLaPartenza) {
    costruisci();
    auto f = finestra("main");
    EXPECT_TRUE(f->imposta_dimensione({1024, 640}));
    EXPECT_TRUE(f->imposta_posizione({120, 80}));
    evento(f, EventoFinestra::Tipo::Fuoco);
    EXPECT_EQ(
        letto()["main"],
        util::Json::parse(
            R"({"larghezza":1024,"altezza":640,"x":120,"y":80,"massimizzata":false,"visibile":true})"));

    // Hidden: the flag changes, the geometry it comes back to stays.
    EXPECT_TRUE(f->nascondi());
    evento(f, EventoFinestra::Tipo::Fuoco);
    EXPECT_EQ(letto()["main"]["visibile"], false);
    EXPECT_EQ(letto()["main"]["larghezza"], 1024);

    // Maximised: the size of the maximised window is not taken as its own.
    EXPECT_TRUE(f->mostra());
    EXPECT_TRUE(f->massimizza());
    EXPECT_TRUE(f->imposta_dimensione({1920, 1080}));
    EXPECT_TRUE(f->imposta_posizione({0, 0}));
    evento(f, EventoFinestra::Tipo::Fuoco);
    EXPECT_EQ(
        letto()["main"],
        util::Json::parse(
            R"({"larghezza":1024,"altezza":640,"x":120,"y":80,"massimizzata":true,"visibile":true})"));

    // A new run restores it.
    applicazione_.reset();
    costruisci();
    auto di_nuovo = finestra("main", false);
    EXPECT_EQ(
        nomi(di_nuovo->operazioni()),
        (std::vector<std::string>{R"(imposta_dimensione {"larghezza":1024.0,"altezza":640.0})",
                                  R"(imposta_posizione {"x":120,"y":80})", "massimizza", "mostra",
                                  "metti_a_fuoco"}));
}

TEST_F(StatoFinestre, SpostamentiScrittiUnaVoltaDopoLAttesaEAllaDistruzione) {
    orologio_.sveglia_subito(true);
    costruisci();
    auto f = finestra("main");
    evento(f, EventoFinestra::Tipo::Fuoco);
    const auto prima = letto();

    // A drag: many moves, one pending write, nothing written yet.
    for (int x = 0; x < 20; ++x) {
        EXPECT_TRUE(f->imposta_posizione({x, 5}));
        evento(f, EventoFinestra::Tipo::Spostata);
    }
    evento(f, EventoFinestra::Tipo::Ridimensionata);
    EXPECT_EQ(lavori().timer_in_attesa(), 1u);
    EXPECT_EQ(letto(), prima);
    orologio_.avanza(ATTESA_SCRITTURA);
    lavori().esegui_in_attesa();
    EXPECT_EQ(letto()["main"]["x"], 19);

    // A move still pending is written when the window is destroyed.
    EXPECT_TRUE(f->imposta_posizione({300, 200}));
    evento(f, EventoFinestra::Tipo::Spostata);
    EXPECT_EQ(letto()["main"]["x"], 19);
    EXPECT_TRUE(f->distruggi());
    EXPECT_EQ(letto()["main"]["x"], 300);
    EXPECT_EQ(letto()["main"]["visibile"], true);
    orologio_.avanza(ATTESA_SCRITTURA);
    lavori().esegui_in_attesa();
    EXPECT_EQ(letto()["main"]["x"], 300);
}

TEST_F(StatoFinestre, LeScrittureSonoLavoroDelRuntimeUnaSolaConLUltimoStato) {
    costruisci();
    auto f = finestra("main");
    evento(f, EventoFinestra::Tipo::Fuoco);
    const auto prima = letto();
    ASSERT_TRUE(prima.is_object());

    // Changes made on the UI thread: nothing is written there, one write waits.
    EXPECT_TRUE(f->imposta_dimensione({700, 500}));
    evento(f, EventoFinestra::Tipo::Fuoco);
    EXPECT_TRUE(f->nascondi());
    EXPECT_TRUE(f->mostra());
    EXPECT_TRUE(f->imposta_dimensione({710, 510}));
    evento(f, EventoFinestra::Tipo::Fuoco);
    EXPECT_EQ(su_disco(), prima);
    EXPECT_EQ(lavori().in_coda(), 1u);

    // Another thread runs it: the latest state reaches the file.
    auto scrittura = lavori().prendi();
    ASSERT_TRUE(scrittura);
    std::thread(scrittura).join();
    EXPECT_EQ(su_disco()["main"]["larghezza"], 710);
    EXPECT_EQ(su_disco()["main"]["visibile"], true);
    EXPECT_EQ(lavori().in_coda(), 0u);

    // A later change waits for a write of its own.
    EXPECT_TRUE(f->imposta_dimensione({720, 520}));
    evento(f, EventoFinestra::Tipo::Fuoco);
    EXPECT_EQ(lavori().in_coda(), 1u);
    EXPECT_EQ(letto()["main"]["larghezza"], 720);
}

TEST_F(StatoFinestre, LUltimoStatoArrivaSulDiscoQuandoLApplicazioneFinisce) {
    struct Caso {
        const char* nome;
        std::function<void(const AppHandle&)> prima;  // before the change
        EventoFinestra::Tipo evento;
        bool subito;  // written at once, on the calling thread
    };
    const std::vector<Caso> casi = {
        {"a write waiting in the lane", {}, EventoFinestra::Tipo::Fuoco, false},
        {"a resize waiting for the window to be still",
         {},
         EventoFinestra::Tipo::Ridimensionata,
         false},
        {"the application closing", [](const AppHandle& app) { app.esci(0); },
         EventoFinestra::Tipo::Fuoco, true},
        {"the runtime stopped", [](const AppHandle& app) { app.nucleo().lavori().ferma(); },
         EventoFinestra::Tipo::Ridimensionata, true},
    };
    std::int32_t larghezza = 600;
    for (const auto& caso : casi) {
        SCOPED_TRACE(caso.nome);
        costruisci();
        auto f = finestra("main");
        lavori().esegui_in_attesa();
        if (caso.prima) caso.prima(app_);
        ++larghezza;
        EXPECT_TRUE(f->imposta_dimensione({static_cast<double>(larghezza), 400}));
        evento(f, caso.evento);
        if (caso.subito) {
            EXPECT_EQ(su_disco()["main"]["larghezza"], larghezza);
        } else {
            EXPECT_NE(su_disco()["main"]["larghezza"], larghezza);
        }
        // The application ends right away: the runtime drops what it had not run.
        f.reset();
        applicazione_.reset();
        app_ = AppHandle();
        backend_ = nullptr;
        EXPECT_EQ(su_disco()["main"]["larghezza"], larghezza);
    }
}

TEST_F(StatoFinestre, FileDanneggiatoDaValoriPredefinitiEVieneConservatoAParte) {
    const std::string danneggiato = "{\"main\": {\"larghezza\": 10";
    scrivi(danneggiato);
    costruisci();
    EXPECT_EQ(util::leggi_file(copia()), danneggiato);
    auto f = finestra("main", false);
    EXPECT_EQ(nomi(f->operazioni()), (std::vector<std::string>{"mostra", "metti_a_fuoco"}));
    evento(f, EventoFinestra::Tipo::Fuoco);
    EXPECT_TRUE(letto()["main"].is_object());
    EXPECT_EQ(util::leggi_file(copia()), danneggiato);

    // Not an object at the top: damaged too.
    applicazione_.reset();
    scrivi("[1,2,3]");
    costruisci();
    EXPECT_EQ(util::leggi_file(copia()), "[1,2,3]");
}

TEST_F(StatoFinestre, FileAnnidatoTroppoProfondoTrattatoComeDanneggiato) {
    // A good record for "main" next to another window's value nested 20,000 deep.
    const std::string profondo =
        R"({"main":{"larghezza":1000,"altezza":700,"x":40,"y":50,"massimizzata":false,"visibile":false},"altra":)" +
        std::string(20000, '[') + std::string(20000, ']') + "}";
    scrivi(profondo);
    costruisci();
    EXPECT_EQ(util::leggi_file(copia()), profondo);
    auto f = finestra("main", false);
    EXPECT_EQ(nomi(f->operazioni()), (std::vector<std::string>{"mostra", "metti_a_fuoco"}));
}

TEST_F(StatoFinestre, FileDanneggiatoCheNonSiPuoCopiareNonVieneSovrascritto) {
    const std::string danneggiato = "non è JSON";
    scrivi(danneggiato);
    std::filesystem::create_directories(copia());  // the copy cannot be written there
    costruisci();
    auto f = finestra("main");
    evento(f, EventoFinestra::Tipo::Fuoco);
    EXPECT_TRUE(f->distruggi());
    EXPECT_EQ(util::leggi_file(file()), danneggiato);
}

TEST_F(StatoFinestre, IlFileVieneSostituitoPerInteroSenzaResidui) {
    costruisci();
    auto f = finestra("main");
    evento(f, EventoFinestra::Tipo::Fuoco);
    lavori().esegui_in_attesa();
    struct stat prima {};
    ASSERT_EQ(stat(file().c_str(), &prima), 0);
    EXPECT_TRUE(f->imposta_dimensione({700, 500}));
    evento(f, EventoFinestra::Tipo::Fuoco);
    lavori().esegui_in_attesa();
    struct stat dopo {};
    ASSERT_EQ(stat(file().c_str(), &dopo), 0);
    // A new file renamed over the old one, not the old one rewritten in place.
    EXPECT_NE(prima.st_ino, dopo.st_ino);
    EXPECT_EQ(letto()["main"]["larghezza"], 700);
    std::vector<std::string> presenti;
    for (const auto& voce : std::filesystem::directory_iterator(temp_.percorso())) {
        presenti.push_back(voce.path().filename().string());
    }
    EXPECT_EQ(presenti, std::vector<std::string>{".window-state.json"});
}

TEST_F(StatoFinestre, SenzaCartellaDatiNessunFileEFinestreMostrate) {
    costruisci(std::nullopt);
    auto f = finestra("main", false);
    EXPECT_TRUE(f->stato().visibile);
    evento(f, EventoFinestra::Tipo::Fuoco);
    EXPECT_TRUE(f->distruggi());
    EXPECT_TRUE(std::filesystem::is_empty(temp_.percorso()));
}

TEST_F(StatoFinestre, LaCartellaDatiMancanteVieneCreata) {
    costruisci(temp_ / "dati" / "app");
    auto f = finestra("main");
    evento(f, EventoFinestra::Tipo::Fuoco);
    lavori().esegui_in_attesa();
    EXPECT_TRUE(std::filesystem::exists(temp_ / "dati" / "app" / ".window-state.json"));
}

}  // namespace

// ---------------------------------------------------------------- fitting to the monitors

TEST(GeometriaSulloSchermo, AdattataAllAreaDiLavoroDelMonitorGiusto) {
    const auto monitor = [](std::int32_t x, std::int32_t y, std::int32_t l, std::int32_t a,
                            std::int32_t barra) {
        return Monitor{"", {{x, y}, {l, a}}, {{x, y}, {l, a - barra}}, 1.0};
    };
    // A primary monitor with a 40 px panel at the bottom, and a second one to its left,
    // lower down.
    const Monitor primario = monitor(0, 0, 1920, 1080, 40);
    const Monitor sinistro = monitor(-1280, 200, 1280, 1024, 0);
    const std::vector<Monitor> due = {primario, sinistro};
    const DimensioneFisica senza_cornice{0, 0};
    struct Caso {
        const char* nome;
        DimensioneFisica interna;
        std::optional<PosizioneFisica> posizione;
        DimensioneFisica cornice;
        std::vector<Monitor> monitor;
        std::optional<Monitor> predefinito;
        GeometriaRipristinata attesa;
    };
    const std::vector<Caso> casi = {
        {"100000 x 100000 at the origin",
         {100000, 100000},
         PosizioneFisica{0, 0},
         senza_cornice,
         due,
         primario,
         {{1920, 1040}, PosizioneFisica{0, 0}}},
        {"the frame counts",
         {100000, 100000},
         PosizioneFisica{0, 0},
         {16, 39},
         due,
         primario,
         {{1904, 1001}, PosizioneFisica{0, 0}}},
        {"on the left monitor, too large for it",
         {3000, 3000},
         PosizioneFisica{-1270, 300},
         senza_cornice,
         due,
         primario,
         {{1280, 1024}, PosizioneFisica{-1280, 200}}},
        {"mostly on the left monitor",
         {1000, 700},
         PosizioneFisica{-900, 250},
         senza_cornice,
         due,
         primario,
         {{1000, 700}, PosizioneFisica{-900, 250}}},
        {"too tall, lower down: moved up to fit",
         {700, 5000},
         PosizioneFisica{300, 200},
         senza_cornice,
         due,
         primario,
         {{700, 1040}, PosizioneFisica{300, 0}}},
        {"on a monitor that is gone, to the right",
         {800, 600},
         PosizioneFisica{4000, 100},
         senza_cornice,
         due,
         primario,
         {{800, 600}, PosizioneFisica{1120, 100}}},
        {"far away below the left monitor",
         {800, 600},
         PosizioneFisica{-1000, 9000},
         senza_cornice,
         due,
         primario,
         {{800, 600}, PosizioneFisica{-1000, 624}}},
        {"partly off the right edge, enough of it shown",
         {800, 600},
         PosizioneFisica{1800, 100},
         senza_cornice,
         due,
         primario,
         {{800, 600}, PosizioneFisica{1800, 100}}},
        {"top edge above the work area",
         {800, 600},
         PosizioneFisica{100, -30},
         senza_cornice,
         due,
         primario,
         {{800, 600}, PosizioneFisica{100, 0}}},
        {"no position: the monitor it was built on",
         {3000, 3000},
         std::nullopt,
         senza_cornice,
         due,
         sinistro,
         {{1280, 1024}, std::nullopt}},
        {"no position, no monitor of its own: the first",
         {3000, 3000},
         std::nullopt,
         senza_cornice,
         due,
         std::nullopt,
         {{1920, 1040}, std::nullopt}},
        {"extreme values",
         {INT32_MAX, INT32_MAX},
         PosizioneFisica{INT32_MIN, INT32_MAX},
         {INT32_MAX, INT32_MAX},
         due,
         primario,
         {{1, 1}, PosizioneFisica{-1280, 200}}},
        {"no monitors: as stored",
         {100000, 100000},
         PosizioneFisica{5, 6},
         senza_cornice,
         {},
         std::nullopt,
         {{100000, 100000}, PosizioneFisica{5, 6}}},
    };
    for (const auto& caso : casi) {
        SCOPED_TRACE(caso.nome);
        const auto g = geometria_sullo_schermo(caso.interna, caso.posizione, caso.cornice,
                                               caso.monitor, caso.predefinito);
        EXPECT_EQ(g.interna, caso.attesa.interna)
            << g.interna.larghezza << "x" << g.interna.altezza;
        EXPECT_EQ(g.posizione, caso.attesa.posizione)
            << (g.posizione ? std::to_string(g.posizione->x) + "," + std::to_string(g.posizione->y)
                            : "none");
    }
}
