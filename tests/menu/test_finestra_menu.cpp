// The tray menu window: the tray clicks, the build, the page's measure, the
// placement above the click and the close.

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "banco_menu.hpp"
#include "lib/azioni.hpp"
#include "util/file.hpp"

namespace lumora::prova {
namespace {

using shell::EventoTray;

constexpr const char* PAGINA_MENU_URL = "lumora-app://localhost/menu.html";

// The defaults describe the click that acts, a released single click near the bottom right of a
// 1920 px wide screen. A test overrides only what it is about; x and y are physical pixels, as the
// placement takes them.
EventoTray clic(EventoTray::Pulsante pulsante, double x = 1850, double y = 1060,
                EventoTray::Tipo tipo = EventoTray::Tipo::Click,
                EventoTray::StatoPulsante stato = EventoTray::StatoPulsante::Rilasciato) {
    EventoTray e;
    e.tipo = tipo;
    e.pulsante = pulsante;
    e.stato = stato;
    e.x = x;
    e.y = y;
    return e;
}

// ---------------------------------------------------------------- height and place

TEST(AltezzaMenu, TraIlMinimoEIlMassimoDelMonitor) {
    // The page's height is raised to at least 120. Its ceiling is the work area in logical pixels
    // less 24, itself held between 280 and 900, or 720 when no monitor is known.
    struct Caso {
        double altezza;
        std::optional<shell::Monitor> monitor;
        double attesa;
    };
    // With an area 240 high, 240 - 24 = 216 is lifted to 280, so the menu may be taller than the
    // area. With 960, 936 is cut to 900. NaN must end at the minimum, since it would pass through
    // plain comparisons unnoticed.
    const Caso casi[] = {
        {50, monitor_con_area(0, 0, 1920, 1040), 120},
        {119.5, std::nullopt, 120},
        {500, std::nullopt, 500},
        {5000, std::nullopt, 720},
        {5000, monitor_con_area(0, 0, 1536, 840, 1.25), 648},  // 840 / 1.25 - 24
        {5000, monitor_con_area(0, 0, 1920, 960), 900},
        {5000, monitor_con_area(0, 0, 1920, 2000), 900},
        {5000, monitor_con_area(0, 0, 800, 240), 280},
        {600, monitor_con_area(0, 0, 800, 240), 280},
        {std::numeric_limits<double>::quiet_NaN(), std::nullopt, 120},
    };
    for (const auto& c : casi) EXPECT_EQ(altezza_menu(c.altezza, c.monitor), c.attesa) << c.altezza;
}

// The left edge is x + 24 - width and the top edge y - 10 - height, each then held 10 px inside
// the area. For the first case that is 1000 + 24 - 320 = 704 and 900 - 10 - 400 = 490.
TEST(PosizioneMenu, SopraIlClicDentroLAreaDiLavoro) {
    struct Caso {
        double x, y;
        shell::DimensioneFisica dimensione;
        shell::RettangoloFisico area;
        shell::PosizioneFisica attesa;
    };
    const shell::RettangoloFisico area{{0, 0}, {1920, 1040}};
    // When the window does not fit, the right limit falls below the left margin (1920 - 10 - 2000
    // = -90 against 10), so the left and top limits must be applied last.
    const Caso casi[] = {
        // Right edge 24 px right of the click, bottom edge 10 px above it.
        {1000, 900, {320, 400}, area, {704, 490}},
        // Near the right end of a bottom taskbar: 10 px from the right and bottom edges.
        {1910, 1060, {320, 400}, area, {1590, 630}},
        // Top-left corner of the area: the margins win.
        {5, 5, {320, 400}, area, {10, 10}},
        // Larger than the area less its margins: sticks to the left and top margins.
        {1000, 900, {2000, 1100}, area, {10, 10}},
        // A second monitor to the right, its area starting at 1920.
        {3800, 1070, {320, 500}, {{1920, 0}, {1920, 1050}}, {3504, 540}},
        // Fractions are cut toward zero; huge values saturate.
        {1000.9, 900.9, {320, 400}, area, {704, 490}},
        {1e12, -1e12, {320, 400}, area, {1590, 10}},
    };
    for (const auto& c : casi) {
        EXPECT_EQ(posizione_menu(c.x, c.y, c.dimensione, c.area), c.attesa) << c.x << "," << c.y;
    }
}

// ---------------------------------------------------------------- window

class FinestraMenuTest : public BancoMenu {
public:
    void SetUp() override {
        BancoMenu::SetUp();
        auto fatta = app_.costruisci_tray(
            shell::ImpostazioniTray{"kx-tray", std::nullopt, "", false, {}, {}, su_evento_tray});
        ASSERT_TRUE(fatta.ok());
        tray_ = backend_->tray("kx-tray");
        main_ = finestra("main");
    }

    // Delivers the event and drains the UI queue, so window work posted by the event is done on
    // return. Tasks given to lavori() are left waiting, which lets a test look at the state
    // between the click and the build.
    void tray(const EventoTray& e) {
        tray_->evento(e);
        backend_->esegui_coda();
    }

    // Plays the page reporting its height. An answer is expected even when the command refuses its
    // arguments, so callers look at ok() or json() on the returned reply.
    std::shared_ptr<shell::memoria::RispostaPagina> misura(const std::string& argomenti) {
        auto r = backend_->invoca("menu", "menu_misura", argomenti, PAGINA_MENU_URL);
        EXPECT_TRUE(r->attendi());
        backend_->esegui_coda();
        return r;
    }

    /// The log once the lines queued for it are written (tasks of the runtime).
    std::string log() const {
        // The write is itself a task, so reading without this call would find the file missing or
        // short. It also runs every other task that is due, so call it only after checks on what
        // is still waiting.
        lavori().esegui_in_attesa();
        return util::leggi_file(file_log()).value_or("");
    }

    std::shared_ptr<shell::memoria::TrayMemoria> tray_;
    std::shared_ptr<FinestraMemoria> main_;
};

TEST_F(FinestraMenuTest, IlPrimoClicDestroCostruisceLaFinestraCheSiApreAllaPrimaMisura) {
    tray(clic(EventoTray::Pulsante::Destro));
    // The click only raises the request and queues the build. The flag carries the wish to open
    // across to the page's first measure, which consumes it.
    EXPECT_TRUE(stato_finestra_menu(app_).da_aprire.load());
    EXPECT_EQ(backend_->finestra("menu"), nullptr);
    ASSERT_EQ(lavori().in_coda(), 1u);
    lavori().esegui_in_attesa();
    backend_->esegui_coda();

    auto menu = backend_->finestra("menu");
    ASSERT_NE(menu, nullptr);
    const auto& imp = menu->impostazioni();
    EXPECT_EQ(imp.contenuto, shell::ContenutoFinestra::locale("menu.html"));
    EXPECT_EQ(imp.titolo, "Lumora · menu");
    EXPECT_EQ(imp.dimensione_interna, (shell::DimensioneLogica{320, 420}));
    EXPECT_FALSE(imp.visibile);
    EXPECT_FALSE(imp.decorazioni);
    EXPECT_FALSE(imp.ombra);
    EXPECT_TRUE(imp.trasparente);
    EXPECT_TRUE(imp.sempre_in_primo_piano);
    EXPECT_FALSE(imp.nella_barra);
    EXPECT_FALSE(imp.ridimensionabile);
    EXPECT_FALSE(imp.accelerazione_grafica);
    EXPECT_TRUE(imp.script_avvio.empty());
    EXPECT_FALSE(imp.posizione.has_value());

    auto r = misura(R"({"altezza":500})");
    EXPECT_EQ(r->json(), "null");
    const auto stato = menu->stato();
    EXPECT_TRUE(stato.visibile);
    EXPECT_TRUE(stato.a_fuoco);
    EXPECT_EQ(stato.dimensione, (shell::DimensioneLogica{320, 500}));
    // 1850 + 24 - 320 = 1554. Vertically 1060 - 10 - 500 = 550 would go past the area's bottom
    // margin, so the top stops at 1040 - 10 - 500 = 530.
    EXPECT_EQ(stato.posizione, (shell::PosizioneFisica{1554, 530}));
    EXPECT_TRUE(menu->eval_eseguiti().empty());  // no open hook for a new page
    EXPECT_FALSE(stato_finestra_menu(app_).da_aprire.load());
    // An opening advances the generation once. The second measure below must leave it alone,
    // because a watcher stops as soon as the number differs from the one it was started with.
    EXPECT_EQ(stato_finestra_menu(app_).generazione.load(), 1u);
    EXPECT_EQ(stato_finestra_menu(app_).aperto_ms.load(), ora_unix_ms(app_));
    EXPECT_EQ(lavori().timer_in_attesa(), 1u);  // the watcher's first poll
    // The line records the click, not the place the window ended up in.
    EXPECT_EQ(log(), std::to_string(ora_unix_ms(app_)) + " aperto in 1850,1060 barra=[]\n");

    // A later measure while open resizes and keeps the bottom edge above the click.
    misura(R"({"altezza":300})");
    EXPECT_EQ(menu->stato().posizione, (shell::PosizioneFisica{1554, 730}));
    EXPECT_EQ(stato_finestra_menu(app_).generazione.load(), 1u);
}

// A right click toggles the menu, but for 300 ms after a close it is ignored: 299 ms later nothing
// opens, at exactly 300 ms it does.
TEST_F(FinestraMenuTest, ClicDestroApreChiudeEIgnoraIlClicSubitoDopoLaChiusura) {
    auto menu = finestra_menu();
    orologio_.avanza(std::chrono::seconds(1));
    tray(clic(EventoTray::Pulsante::Destro, 1000.5, 1070));
    EXPECT_TRUE(menu->stato().visibile);
    EXPECT_EQ(menu->eval_eseguiti(), std::vector<std::string>{JS_MENU_APRI});
    // The window is still 420 high: 1070 - 10 - 420 = 640 is held to 1040 - 10 - 420 = 610, and
    // 704.5 loses its fraction.
    EXPECT_EQ(menu->stato().posizione, (shell::PosizioneFisica{704, 610}));

    tray(clic(EventoTray::Pulsante::Destro));  // visible: closes
    EXPECT_FALSE(menu->stato().visibile);
    EXPECT_EQ(menu->eval_eseguiti().back(), JS_MENU_CHIUSO);
    // This timestamp is what the 300 ms are counted from.
    EXPECT_EQ(stato_finestra_menu(app_).chiuso_ms.load(), ora_unix_ms(app_));

    orologio_.avanza(std::chrono::milliseconds(299));
    tray(clic(EventoTray::Pulsante::Destro));
    EXPECT_FALSE(menu->stato().visibile);
    orologio_.avanza(std::chrono::milliseconds(1));
    tray(clic(EventoTray::Pulsante::Destro));
    EXPECT_TRUE(menu->stato().visibile);
    // Open, close and open make three steps; the ignored click adds none.
    EXPECT_EQ(stato_finestra_menu(app_).generazione.load(), 3u);
}

// ---------------------------------------------------------------- the icon's own menu

TEST_F(FinestraMenuTest, IlMenuDellIconaHaLeVociEssenziali) {
    std::vector<std::string> voci;
    // An entry with neither id nor label shows up as a bare "=", so the expected list also fixes
    // the place of that blank entry.
    for (const auto& v : voci_menu_tray()) voci.push_back(v.id + "=" + v.etichetta);
    EXPECT_EQ(voci, (std::vector<std::string>{"apri=Apri Lumora", "menu=Apri il menu",
                                              "pag:/notifications/=Notifiche",
                                              "impostazioni=Impostazioni", "=", "esci=Esci"}));
}

// Unlike the right click, this entry never toggles. The pointer position handed over with the
// choice takes the place of the click.
TEST_F(FinestraMenuTest, LaVoceMenuApreLaFinestraVicinoAlPuntatoreSenzaMaiChiuderla) {
    auto menu = finestra_menu();
    orologio_.avanza(std::chrono::seconds(1));
    su_menu_tray(app_, {"menu", shell::PosizioneFisica{1000, 1070}});
    backend_->esegui_coda();
    EXPECT_TRUE(menu->stato().visibile);
    EXPECT_EQ(menu->eval_eseguiti(), std::vector<std::string>{JS_MENU_APRI});
    // Placed as for a right click at the pointer.
    EXPECT_EQ(menu->stato().posizione, (shell::PosizioneFisica{704, 610}));

    // Chosen again while open (a right click would close it): it stays, placed anew.
    su_menu_tray(app_, {"menu", shell::PosizioneFisica{1200, 1070}});
    backend_->esegui_coda();
    EXPECT_TRUE(menu->stato().visibile);
    // The open script is not run a second time for a menu already showing; only its place changes,
    // to 1200 + 24 - 320 = 904.
    EXPECT_EQ(menu->eval_eseguiti().size(), 1u);
    EXPECT_EQ(menu->stato().posizione, (shell::PosizioneFisica{904, 610}));

    // "Impostazioni" unfolds the settings, of an open menu or of a closed one.
    su_menu_tray(app_, {"impostazioni", shell::PosizioneFisica{1200, 1070}});
    backend_->esegui_coda();
    EXPECT_EQ(menu->eval_eseguiti().back(), JS_MENU_IMPOSTAZIONI);
    // The clock does not move between this close and the next choice, so the 300 ms pause after a
    // close holds for right clicks and not for these entries. Emptying the record drops the
    // scripts run so far, leaving just those of the reopening.
    chiudi_menu(app_);
    menu->svuota_registro();
    su_menu_tray(app_, {"impostazioni", std::nullopt});  // no pointer: the last place
    backend_->esegui_coda();
    EXPECT_TRUE(menu->stato().visibile);
    // The order matters: the page is told it is open before it is told to unfold the settings.
    EXPECT_EQ(menu->eval_eseguiti(),
              (std::vector<std::string>{JS_MENU_APRI, JS_MENU_IMPOSTAZIONI}));
    EXPECT_EQ(menu->stato().posizione, (shell::PosizioneFisica{904, 610}));
}

// Same path as a first right click: the request is raised, a task builds the window, and the
// page's measure shows it.
TEST_F(FinestraMenuTest, LaVoceMenuSenzaFinestraLaCostruisceEApreAllaPrimaMisura) {
    su_menu_tray(app_, {"menu", shell::PosizioneFisica{1000, 1070}});
    EXPECT_TRUE(stato_finestra_menu(app_).da_aprire.load());
    // The window is made on the task runtime.
    EXPECT_EQ(backend_->finestra("menu"), nullptr);
    ASSERT_EQ(lavori().esegui_in_attesa(), 1u);
    backend_->esegui_coda();
    auto menu = backend_->finestra("menu");
    ASSERT_NE(menu, nullptr);
    misura(R"({"altezza":500})");
    EXPECT_TRUE(menu->stato().visibile);
}

TEST_F(FinestraMenuTest, LeAltreVociSonoAzioniDelMenu) {
    auto menu = finestra_menu();
    orologio_.avanza(std::chrono::seconds(1));
    tray(clic(EventoTray::Pulsante::Destro, 1000, 1070));
    ASSERT_TRUE(menu->stato().visibile);
    // The main window is hidden first so that its being visible later can only come from the
    // "apri" entry.
    ASSERT_TRUE(main_->nascondi());

    su_menu_tray(app_, {"apri", std::nullopt});
    backend_->esegui_coda();
    EXPECT_FALSE(menu->stato().visibile);  // the menu closes first
    EXPECT_TRUE(main_->stato().visibile);

    su_menu_tray(app_, {"esci", std::nullopt});
    EXPECT_EQ(backend_->codice_uscita(), std::optional<int>(0));
}

// The probe has to be attached before the opening, or the call that raises the window would not be
// recorded. Exactly one call with the menu's own native handle is expected.
TEST_F(FinestraMenuTest, LAperturaPortaIlMenuInPrimoPianoConLaSuaManiglia) {
    con_sonda();
    auto menu = finestra_menu();
    orologio_.avanza(std::chrono::seconds(1));
    tray(clic(EventoTray::Pulsante::Destro, 1000, 1070));
    ASSERT_TRUE(menu->stato().visibile);
    std::lock_guard lock(sonda_->mutex);
    EXPECT_EQ(sonda_->in_primo_piano, std::vector<std::uintptr_t>{menu->maniglia_nativa()});
}

// The close is stamped at 10 s and the clock then goes back to 5 s, so the time since the close is
// negative and counts as too soon. After 5.3 s more the clock reads 10.3 s, 300 ms past the close,
// and the click opens again.
TEST_F(FinestraMenuTest, UnOrologioTornatoIndietroIgnoraIClicDestri) {
    auto menu = finestra_menu();
    orologio_.avanza(std::chrono::seconds(10));
    chiudi_menu(app_);
    orologio_.imposta(orologio_.adesso() - std::chrono::seconds(5));
    tray(clic(EventoTray::Pulsante::Destro));
    EXPECT_FALSE(menu->stato().visibile);
    orologio_.avanza(std::chrono::milliseconds(5300));
    tray(clic(EventoTray::Pulsante::Destro));
    EXPECT_TRUE(menu->stato().visibile);
}

TEST_F(FinestraMenuTest, ClicSinistroChiudeIlMenuEMostraLaPrincipale) {
    auto menu = finestra_menu();
    orologio_.avanza(std::chrono::seconds(1));
    (void)main_->nascondi();
    tray(clic(EventoTray::Pulsante::Destro));
    ASSERT_TRUE(menu->stato().visibile);
    tray(clic(EventoTray::Pulsante::Sinistro));
    EXPECT_FALSE(menu->stato().visibile);
    EXPECT_TRUE(main_->stato().visibile);
    EXPECT_TRUE(main_->stato().a_fuoco);
}

// The left click withdraws the pending request but does not cancel the build. The window is still
// made and takes the measured height, yet stays hidden.
TEST_F(FinestraMenuTest, ClicSinistroDuranteLaCostruzioneLasciaLaFinestraNascosta) {
    tray(clic(EventoTray::Pulsante::Destro));
    tray(clic(EventoTray::Pulsante::Sinistro));
    EXPECT_FALSE(stato_finestra_menu(app_).da_aprire.load());
    lavori().esegui_in_attesa();
    backend_->esegui_coda();
    misura(R"({"altezza":500})");
    auto menu = backend_->finestra("menu");
    ASSERT_NE(menu, nullptr);
    EXPECT_FALSE(menu->stato().visibile);
    EXPECT_EQ(menu->stato().dimensione, (shell::DimensioneLogica{320, 500}));
}

TEST_F(FinestraMenuTest, GliAltriEventiDelTrayNonFannoNulla) {
    auto menu = finestra_menu();
    orologio_.avanza(std::chrono::seconds(1));
    // Clears what the setup did to the main window, so that an empty list at the end proves these
    // events left it alone.
    main_->svuota_registro();
    tray(clic(EventoTray::Pulsante::Centrale));
    // The press is ignored and only the release acts; otherwise one physical click would open the
    // menu and close it again.
    tray(clic(EventoTray::Pulsante::Destro, 0, 0, EventoTray::Tipo::Click,
              EventoTray::StatoPulsante::Premuto));
    tray(clic(EventoTray::Pulsante::Sinistro, 0, 0, EventoTray::Tipo::DoppioClick));
    tray(clic(EventoTray::Pulsante::Destro, 0, 0, EventoTray::Tipo::Movimento));
    EXPECT_FALSE(menu->stato().visibile);
    EXPECT_TRUE(main_->operazioni().empty());
    // A generation still at 0 shows that nothing was opened and closed in between either, which
    // the final visibility alone would not tell.
    EXPECT_EQ(stato_finestra_menu(app_).generazione.load(), 0u);
}

// With no window nothing was really closed, so chiuso_ms keeps its value and the next right click
// is not held back. The pending request is still dropped, and the generation moves on so that a
// running watcher stops.
TEST_F(FinestraMenuTest, UnaChiusuraSenzaFinestraAvanzaSoloLaGenerazione) {
    stato_finestra_menu(app_).da_aprire = true;
    stato_finestra_menu(app_).chiuso_ms = 5;
    chiudi_menu(app_);
    EXPECT_EQ(stato_finestra_menu(app_).generazione.load(), 1u);
    EXPECT_FALSE(stato_finestra_menu(app_).da_aprire.load());
    EXPECT_EQ(stato_finestra_menu(app_).chiuso_ms.load(), 5u);
}

// Without a window a valid measure is answered with null, not an error. With one, a missing height
// or a height sent as a string is refused before the window's size is touched.
TEST_F(FinestraMenuTest, MisuraSenzaFinestraOSenzaAltezza) {
    EXPECT_EQ(misura(R"({"altezza":500})")->json(), "null");
    finestra_menu();
    EXPECT_FALSE(misura("{}")->ok());
    EXPECT_FALSE(misura(R"({"altezza":"500"})")->ok());
    EXPECT_EQ(backend_->finestra("menu")->operazioni("imposta_dimensione").size(), 0u);
}

// Two monitors side by side, the tray on the right one, the hidden menu window still
// standing on the left one: the menu takes the monitor under the click, for its
// place and for its largest height.
TEST_F(FinestraMenuTest, IlMenuSiApreSulMonitorDelClic) {
    // The left area spans x 0 to 1919 and the right one x 1920 to 3199. Their largest heights
    // differ, 900 against 800 - 24 = 776, so the resulting size alone tells which monitor was
    // used.
    auto sinistro = monitor_con_area(0, 0, 1920, 1040);
    sinistro.nome = "sinistro";
    auto destro = monitor_con_area(1920, 0, 1280, 800);
    destro.nome = "destro";
    struct Caso {
        const char* nome;
        double x, y;
        std::vector<std::string> guasti;  ///< monitor queries that fail
        shell::DimensioneLogica dimensione;
        shell::PosizioneFisica posizione;
    };
    const Caso casi[] = {
        // 800 - 24 high at most; right edge 24 px right of the click, 10 px inside the area.
        {"sul destro", 3000, 830, {}, {320, 776}, {2704, 14}},
        {"sul sinistro", 1000, 1030, {}, {320, 900}, {704, 120}},
        // The first pixel of the right monitor belongs to it.
        {"sul bordo", 1920, 700, {}, {320, 776}, {1930, 10}},
        // Outside every monitor: the platform's monitor at the point, the nearest one.
        {"fuori, a destra", 5000, 100, {}, {320, 776}, {2870, 10}},
        // Without the list, the monitor at the point; without that too, the primary one.
        {"senza elenco", 3000, 830, {"elenco_monitor"}, {320, 776}, {2704, 14}},
        {"solo il primario",
         3000,
         830,
         {"elenco_monitor", "monitor_al_punto"},
         {320, 900},
         {1590, 10}},
    };
    auto menu = finestra_menu();
    // Index 0 makes the left monitor the primary one, which is why the last case ends at 1920 - 10
    // - 320 = 1590 although the click is at 3000.
    menu->imposta_schermo({sinistro, destro}, 0);
    for (const auto& c : casi) {
        for (const auto& g : c.guasti) menu->fallisci(g, "rotto");
        {
            // The two coordinates are set under one lock so that they are read as a pair. Together
            // with da_aprire below they stand in for a tray click, and the measure then does the
            // opening.
            std::lock_guard lock(stato_finestra_menu(app_).mutex_clic);
            stato_finestra_menu(app_).clic_x = c.x;
            stato_finestra_menu(app_).clic_y = c.y;
        }
        stato_finestra_menu(app_).da_aprire = true;
        // 1000 is above both ceilings, so every case is cut to its monitor's limit.
        misura(R"({"altezza":1000})");
        EXPECT_TRUE(menu->stato().visibile) << c.nome;
        EXPECT_EQ(menu->stato().dimensione, c.dimensione) << c.nome;
        EXPECT_EQ(menu->stato().posizione, c.posizione) << c.nome;
        // Hides the window again so that the next case has to open it anew; the empty message
        // below then lifts the failures set for this case.
        chiudi_menu(app_);
        for (const auto& g : c.guasti) menu->fallisci(g, "");
    }

    // A right click on the tray at the right monitor places the hidden window there.
    orologio_.avanza(std::chrono::seconds(1));
    (void)menu->imposta_dimensione({320, 500});
    // 3100 + 24 - 320 = 2804 and 790 - 10 - 500 = 280, inside the right area with no limit
    // reached.
    tray(clic(EventoTray::Pulsante::Destro, 3100, 790));
    EXPECT_TRUE(menu->stato().visibile);
    EXPECT_EQ(menu->stato().posizione, (shell::PosizioneFisica{2804, 280}));
}

// With no work area to place the menu in, its position is left as it was, but it is still resized
// and shown: a missing monitor must not keep the menu from opening.
TEST_F(FinestraMenuTest, SenzaMonitorIlMassimoE720EIlMenuNonSiSposta) {
    plugin_->monitor.reset();
    auto menu = finestra_menu();
    (void)menu->imposta_posizione({7, 8});
    stato_finestra_menu(app_).da_aprire = true;
    misura(R"({"altezza":4000})");
    EXPECT_EQ(menu->stato().dimensione, (shell::DimensioneLogica{320, 720}));
    EXPECT_EQ(menu->stato().posizione, (shell::PosizioneFisica{7, 8}));
    EXPECT_TRUE(menu->stato().visibile);
}

TEST_F(FinestraMenuTest, LaPrecreazioneAspettaDueSecondiENonDuplica) {
    ASSERT_TRUE(precrea_finestra_menu(app_).ok());
    // The wait is a timer of the runtime: nothing runs before 2 s.
    EXPECT_EQ(lavori().timer_in_attesa(), 1u);
    orologio_.avanza(util::Millisecondi(1999));
    EXPECT_EQ(lavori().esegui_in_attesa(), 0u);
    EXPECT_EQ(backend_->finestra("menu"), nullptr);
    orologio_.avanza(util::Millisecondi(1));
    EXPECT_EQ(lavori().esegui_in_attesa(), 1u);
    ASSERT_NE(backend_->finestra("menu"), nullptr);
    EXPECT_FALSE(backend_->finestra("menu")->stato().visibile);
    ASSERT_TRUE(precrea_finestra_menu(app_).ok());
    orologio_.avanza(util::Millisecondi(2000));
    // The second timer does fire and its task runs, but it finds the window already there. The
    // check belongs in the task, since a right click may build the window during the wait.
    EXPECT_EQ(lavori().esegui_in_attesa(), 1u);
    EXPECT_EQ(backend_->finestre_create().size(), 2u);  // "main" and one "menu"
}

// A failed build does not withdraw the request: da_aprire stays raised, and a measure that finds
// it raised opens the window.
TEST_F(FinestraMenuTest, UnaCostruzioneFallitaLasciaIlFlag) {
    backend_->fallisci_creazione("menu", "rifiutata");
    tray(clic(EventoTray::Pulsante::Destro));
    lavori().esegui_in_attesa();
    EXPECT_EQ(backend_->finestra("menu"), nullptr);
    EXPECT_TRUE(stato_finestra_menu(app_).da_aprire.load());
}

}  // namespace
}  // namespace lumora::prova
