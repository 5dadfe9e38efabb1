// The window state on Windows: a stored position is checked against the monitors of
// the display Wine draws on (MonitorFromRect and the work area), through the plugin
// on in-memory windows and through the placement rule itself.
#include "shell/win32/plugin/stato_finestre.hpp"

#include <windows.h>

#include <gtest/gtest.h>

#include "shell/contesto.hpp"
#include "shell/memoria/backend_memoria.hpp"
#include "supporto/cartelle.hpp"
#include "util/file.hpp"
#include "util/json.hpp"

using namespace lumora;
using namespace lumora::shell;

namespace {

// The origin always lies on the primary monitor. Its work area leaves out the taskbar and need not
// start at 0,0, so the tests express positions relative to its edges.
RECT area_di_lavoro() {
    const POINT origine{0, 0};
    MONITORINFO info{};
    info.cbSize = sizeof(info);
    GetMonitorInfoW(MonitorFromPoint(origine, MONITOR_DEFAULTTOPRIMARY), &info);
    return info.rcWork;
}

/// Whether a window of that size at that place shows at least the minimum on the work area.
bool sullo_schermo(PosizioneFisica p, DimensioneFisica d, const RECT& w) {
    // A window may hang over the left, right or bottom edge as long as the minimum stays visible,
    // but its top edge may not lie above the area. With a width of 400 and a minimum of m, x may
    // go down to `w.left - (400 - m)`.
    return p.x >= w.left - (d.larghezza - win32::LARGHEZZA_VISIBILE_MINIMA) &&
           p.x <= w.right - win32::LARGHEZZA_VISIBILE_MINIMA && p.y >= w.top &&
           p.y <= w.bottom - win32::ALTEZZA_VISIBILE_MINIMA;
}

TEST(PosizioneSulloSchermo, TenutaSeVisibileAltrimentiRiportataNellAreaDiLavoro) {
    const RECT w = area_di_lavoro();
    // The 400 x 300 window has to fit with room to spare, or the offsets of the cases would run
    // into the opposite edge.
    ASSERT_GT(w.right - w.left, 600);
    ASSERT_GT(w.bottom - w.top, 400);
    const DimensioneFisica d{400, 300};
    // A position that shows enough is kept even when partly outside: 150 visible pixels suffice,
    // 40 do not. Otherwise the window is moved fully inside, on the axis that is off only: x =
    // right - 40 becomes right - 400, while y stays. The extreme values would overflow 32-bit sums
    // such as x plus width.
    const struct {
        const char* nome;
        PosizioneFisica data;
        PosizioneFisica attesa;
    } casi[] = {
        {"dentro", {w.left + 50, w.top + 60}, {w.left + 50, w.top + 60}},
        {"in parte fuori a destra, abbastanza visibile",
         {w.right - 150, w.top + 10},
         {w.right - 150, w.top + 10}},
        {"monitor sparito a sinistra", {w.left - 5000, w.top + 100}, {w.left, w.top + 100}},
        {"monitor sparito in alto a sinistra", {-30000, -30000}, {w.left, w.top}},
        {"monitor sparito a destra", {w.right + 1920, w.top + 100}, {w.right - 400, w.top + 100}},
        {"quasi tutta fuori a destra", {w.right - 40, w.top + 100}, {w.right - 400, w.top + 100}},
        {"bordo alto sopra l'area", {w.left + 50, w.top - 20}, {w.left + 50, w.top}},
        {"sotto il fondo", {w.left + 50, w.bottom - 10}, {w.left + 50, w.bottom - 300}},
        {"valori estremi", {INT32_MIN, INT32_MAX}, {w.left, w.bottom - 300}},
    };
    for (const auto& caso : casi) {
        SCOPED_TRACE(caso.nome);
        const auto p = win32::posizione_sullo_schermo(caso.data, d);
        EXPECT_EQ(p, caso.attesa) << p.x << "," << p.y;
        // Checks the result against the visibility rule as well, independently of the expected
        // value in the table.
        EXPECT_TRUE(sullo_schermo(p, d, w));
    }
    // A window larger than the work area starts at its top left corner.
    EXPECT_EQ(win32::posizione_sullo_schermo({-9000, -9000},
                                             {w.right - w.left + 500, w.bottom - w.top + 500}),
              (PosizioneFisica{w.left, w.top}));
}

// Each call of `costruisci` is one start of the program. All starts of a test share the folder
// `temp_`, so a later one finds the state an earlier one stored.
class StatoFinestreWin32 : public ::testing::Test {
protected:
    void costruisci() {
        // The previous application has to end before the new one is built and reads the stored
        // state.
        applicazione_.reset();
        auto backend = std::make_unique<memoria::BackendMemoria>();
        backend_ = backend.get();
        Builder builder(std::move(backend));
        builder.cartella_dati(temp_.percorso());
        ImpostazioniStatoFinestre impostazioni;
        impostazioni.escluse = {"menu"};
        // The tests neither sleep nor run the queue between a move and the next start, so a write
        // must not be put off.
        impostazioni.attesa_scrittura = std::chrono::milliseconds(0);
        builder.plugin(win32::plugin_stato_finestre(std::move(impostazioni)));
        ContestoApp contesto;
        contesto.configurazione.identificatore = "example.lumora.prova";
        auto fatta = builder.costruisci(std::move(contesto));
        ASSERT_TRUE(fatta.ok()) << fatta.testo_errore();
        applicazione_.emplace(std::move(fatta.valore()));
    }

    // The label selects the stored entry. The window is built hidden, so one that turns out
    // visible got that from the stored state. On failure the result is null, and callers have to
    // check it.
    FinestraPtr finestra(const std::string& etichetta) {
        auto fatta = CostruttoreFinestra(etichetta, ContenutoFinestra::locale("index.html"))
                         .dimensione_interna(400, 300)
                         .visibile(false)
                         .costruisci(applicazione_->handle());
        EXPECT_TRUE(fatta.ok()) << fatta.testo_errore();
        return fatta.ok() ? fatta.valore() : nullptr;
    }

    // Declared before the application and therefore destroyed after it: the folder still exists
    // while the application ends.
    test::CartellaTemporanea temp_;
    memoria::BackendMemoria* backend_ = nullptr;
    std::optional<Applicazione> applicazione_;
};

TEST_F(StatoFinestreWin32, UnaPosizioneSuUnMonitorSparitoTornaSulloSchermo) {
    const RECT w = area_di_lavoro();
    // Stands for the state left by an earlier run and has to be in place before the start. Only
    // the x of `main` is off screen: with a work area starting at 0,0, -6000,120 has to come back
    // as 0,120.
    ASSERT_TRUE(util::scrivi_file_atomico(
        temp_ / ".window-state.json",
        R"({"main":{"larghezza":400,"altezza":300,"x":-6000,"y":)" + std::to_string(w.top + 120) +
            R"(,"massimizzata":false,"visibile":true},"altra":{"larghezza":400,"altezza":300,"x":)" +
            std::to_string(w.left + 70) + R"(,"y":)" + std::to_string(w.top + 80) +
            R"(,"massimizzata":false,"visibile":true}})"));
    costruisci();
    const auto main = finestra("main");
    ASSERT_TRUE(main);
    EXPECT_EQ(main->posizione_esterna().valore(), (PosizioneFisica{w.left, w.top + 120}));
    EXPECT_EQ(main->dimensione_interna().valore(), (DimensioneFisica{400, 300}));
    EXPECT_TRUE(main->visibile().valore());
    // A position that is on screen comes back as it was.
    const auto altra = finestra("altra");
    ASSERT_TRUE(altra);
    EXPECT_EQ(altra->posizione_esterna().valore(), (PosizioneFisica{w.left + 70, w.top + 80}));
}

TEST_F(StatoFinestreWin32, LaPosizioneSalvataTornaAlProssimoAvvio) {
    const RECT w = area_di_lavoro();
    costruisci();
    auto main = finestra("main");
    ASSERT_TRUE(main);
    // This place is well inside the work area, so the placement rule has no reason to change it on
    // the next start.
    ASSERT_TRUE(main->imposta_posizione({w.left + 33, w.top + 44}));
    // The move is reported to the core by hand, so that the plugin learns of the new position.
    applicazione_->handle().nucleo().evento_finestra(
        main, EventoFinestra{EventoFinestra::Tipo::Spostata});
    // Lets go of the window before `costruisci` ends the application it belongs to.
    main.reset();
    costruisci();
    main = finestra("main");
    ASSERT_TRUE(main);
    EXPECT_EQ(main->posizione_esterna().valore(), (PosizioneFisica{w.left + 33, w.top + 44}));
}

}  // namespace
