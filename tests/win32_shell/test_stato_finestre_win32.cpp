// The window-state plugin on real Win32 windows: a window built visible reports its
// first size and place while it is being made, before the plugin restores it; what
// is restored is the stored state all the same, and the file keeps it.

#include <gtest/gtest.h>

#include <windows.h>

#include <functional>
#include <string>

#include "banco_win32.hpp"
#include "shell/win32/plugin/stato_finestre.hpp"
#include "supporto/cartelle.hpp"
#include "util/file.hpp"
#include "util/json.hpp"

namespace lumora {
namespace {

using namespace prova;
using shell::ContenutoFinestra;
using shell::CostruttoreFinestra;

/// Runs `controlla` on the window "main" (640×400 at 10,10 asked for, no frame), built
/// with the window-state plugin reading and writing ".window-state.json" in `dati`.
void con_finestra_ricordata(const test::CartellaTemporanea& dati,
                            const std::function<void(const shell::FinestraPtr&)>& controlla) {
    BancoWin32 banco;
    banco.prepara_builder = [&](shell::Builder& builder) {
        builder.cartella_dati(dati.percorso());
        shell::ImpostazioniStatoFinestre impostazioni;
        impostazioni.nome_file = ".window-state.json";
        impostazioni.attesa_scrittura = std::chrono::milliseconds(0);
        builder.plugin(shell::win32::plugin_stato_finestre(std::move(impostazioni)));
    };
    banco.esegui([&](const shell::AppHandle& app) {
        auto fatta = CostruttoreFinestra("main", ContenutoFinestra::locale("index.html"))
                         .dimensione_interna(640, 400)
                         .posizione(10, 10)
                         .decorazioni(false)
                         .costruisci(app);
        ASSERT_TRUE(fatta.ok()) << fatta.testo_errore();
        controlla(fatta.valore());
    });
}

TEST(StatoFinestreSuWin32, LoStatoSalvatoVinceSullaCostruzioneDellaFinestra) {
    test::CartellaTemporanea dati;
    const auto file = dati.percorso() / ".window-state.json";
    ASSERT_TRUE(
        util::scrivi_file_atomico(file, R"({"main":{"larghezza":500,"altezza":350,"x":130,"y":70,)"
                                        R"("massimizzata":false,"visibile":true}})"));
    con_finestra_ricordata(dati, [&](const shell::FinestraPtr& f) {
        // Stored in physical pixels: the same physical size whatever the scale.
        EXPECT_EQ(f->dimensione_interna().valore(), (shell::DimensioneFisica{500, 350}));
        EXPECT_EQ(f->posizione_esterna().valore(), (shell::PosizioneFisica{130, 70}));
    });
    const auto letto = util::leggi_json(util::leggi_file(file).value_or(""));
    ASSERT_TRUE(letto) << "the file was lost";
    const auto& main = (*letto)["main"];
    EXPECT_EQ(main["larghezza"], 500);
    EXPECT_EQ(main["altezza"], 350);
    EXPECT_EQ(main["x"], 130);
    EXPECT_EQ(main["y"], 70);
}

// A stored size far larger than any screen (a file edited by hand, a monitor gone) is
// cut to the work area of the monitor before the window takes it, and the window is
// placed wholly on it.
TEST(StatoFinestreSuWin32, UnaDimensioneEnormeVieneAdattataAllAreaDiLavoro) {
    test::CartellaTemporanea dati;
    const auto file = dati.percorso() / ".window-state.json";
    ASSERT_TRUE(util::scrivi_file_atomico(
        file, R"({"main":{"larghezza":100000,"altezza":100000,"x":0,"y":0,)"
              R"("massimizzata":false,"visibile":true}})"));
    con_finestra_ricordata(dati, [&](const shell::FinestraPtr& f) {
        const POINT origine{0, 0};
        MONITORINFO info{};
        info.cbSize = sizeof(info);
        ASSERT_TRUE(GetMonitorInfoW(MonitorFromPoint(origine, MONITOR_DEFAULTTOPRIMARY), &info));
        const RECT& w = info.rcWork;
        const auto esterna = f->dimensione_esterna().valore();
        const auto posizione = f->posizione_esterna().valore();
        EXPECT_EQ(esterna, (shell::DimensioneFisica{w.right - w.left, w.bottom - w.top}))
            << esterna.larghezza << "x" << esterna.altezza;
        EXPECT_EQ(posizione, (shell::PosizioneFisica{w.left, w.top}))
            << posizione.x << "," << posizione.y;
        HWND hwnd = reinterpret_cast<HWND>(f->maniglia_nativa());
        RECT r{};
        ASSERT_TRUE(GetWindowRect(hwnd, &r));
        EXPECT_LE(r.right - r.left, w.right - w.left);
        EXPECT_LE(r.bottom - r.top, w.bottom - w.top);
    });
}

}  // namespace
}  // namespace lumora
