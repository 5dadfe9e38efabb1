// The Win32 backend on real windows under the system (Wine in CI): windows built with
// every setting, window operations checked by the state they leave, window events,
// the UI thread's queue reached from other threads, the web content's interface, the
// tray icon, and the loop's exit code.

#include <gtest/gtest.h>

#include <windows.h>
#include <shellapi.h>

#include <cmath>
#include <cstdlib>
#include <future>
#include <set>

#include "banco_win32.hpp"
#include "shell/win32/schermo.hpp"
#include "shell/win32/tray_win32.hpp"
#include "util/url.hpp"

namespace lumora {
namespace {

using namespace prova;
using shell::AppHandle;
using shell::ContenutoFinestra;
using shell::CostruttoreFinestra;
using shell::FinestraPtr;
using Tipo = shell::EventoFinestra::Tipo;

// Rounds to the nearest pixel, halves away from zero: 301 at scale 1.5 is 451.5 and becomes 452.
// The tests compare sizes for equality, so this rounding has to agree with the backend's.
std::int32_t px(double logici, double scala) {
    return static_cast<std::int32_t>(std::lround(logici * scala));
}

// Gives the scale before a window exists to ask. Without a primary monitor it falls back to 1,
// where logical and physical pixels are the same.
double scala_primario() {
    const auto m = shell::win32::monitor_primario();
    return m ? m->fattore_scala : 1.0;
}

TEST(BackendWin32, FinestraCostruitaConOgniImpostazione) {
    BancoWin32 banco;
    // The body runs on the bench's own thread. A failing ASSERT leaves just this lambda, after
    // which the bench still ends the loop, so the test fails instead of hanging.
    banco.esegui([&](const AppHandle& app) {
        const double s = scala_primario();
        auto principale = CostruttoreFinestra("main", ContenutoFinestra::locale("index.html"))
                              .titolo("Lumora \xC2\xB7 prova")
                              .dimensione_interna(640, 400)
                              .posizione(100, 80)
                              .costruisci(app);
        ASSERT_TRUE(principale.ok()) << principale.testo_errore();
        const FinestraPtr f = principale.valore();
        EXPECT_EQ(app.finestra("main"), f);
        // ok() is asked before valore() because the state comes back as a result that may hold an
        // error.
        EXPECT_TRUE(attendi([&] { return f->visibile().ok() && f->visibile().valore(); }));
        EXPECT_EQ(f->titolo().valore(), "Lumora \xC2\xB7 prova");
        wchar_t titolo[64]{};
        GetWindowTextW(hwnd(f), titolo, 64);
        // The title went in as UTF-8, where the dot is the two bytes C2 B7. Read from the system
        // it must be the single unit 00B7, which proves the conversion and not just a stored copy.
        EXPECT_STREQ(titolo, L"Lumora \u00b7 prova");
        EXPECT_EQ(f->dimensione_interna().valore(),
                  (shell::DimensioneFisica{px(640, s), px(400, s)}));
        // The builder takes position and size in logical pixels and the getters answer in physical
        // ones, so both are scaled here. At 1.5, position 100, 80 is read as 150, 120.
        EXPECT_EQ(f->posizione_esterna().valore(), (shell::PosizioneFisica{px(100, s), px(80, s)}));
        EXPECT_DOUBLE_EQ(f->fattore_scala().valore(), s);
        EXPECT_EQ(f->url().valore(), "lumora-app://localhost/index.html");
        // The default icon of the context is the window's icon, big and small.
        EXPECT_NE(SendMessageW(hwnd(f), WM_GETICON, ICON_BIG, 0), 0);
        EXPECT_NE(SendMessageW(hwnd(f), WM_GETICON, ICON_SMALL, 0), 0);
        const LONG_PTR stile = GetWindowLongPtrW(hwnd(f), GWL_STYLE);
        const LONG_PTR esteso = GetWindowLongPtrW(hwnd(f), GWL_EXSTYLE);
        // WS_CAPTION is made of two bits, one of which is WS_BORDER. Comparing with the whole mask
        // proves that both are set, where a test for non-zero would pass with one.
        EXPECT_EQ(stile & WS_CAPTION, WS_CAPTION);
        EXPECT_NE(stile & WS_THICKFRAME, 0);
        EXPECT_EQ(esteso & (WS_EX_TOOLWINDOW | WS_EX_TOPMOST | WS_EX_LAYERED), 0);

        // The menu's kind of window: no frame, transparent, on top, out of the
        // taskbar, fixed size, hidden.
        auto menu = CostruttoreFinestra("menu", ContenutoFinestra::locale("menu.html"))
                        .dimensione_interna(320, 420)
                        .decorazioni(false)
                        .trasparente(true)
                        .sempre_in_primo_piano(true)
                        .nella_barra(false)
                        .ridimensionabile(false)
                        .visibile(false)
                        .costruisci(app);
        ASSERT_TRUE(menu.ok()) << menu.testo_errore();
        const FinestraPtr m = menu.valore();
        // Asked both of the shell and of the system, so that a state merely remembered by the
        // shell would not be enough.
        EXPECT_FALSE(m->visibile().valore());
        EXPECT_FALSE(IsWindowVisible(hwnd(m)));
        const LONG_PTR stile_m = GetWindowLongPtrW(hwnd(m), GWL_STYLE);
        const LONG_PTR esteso_m = GetWindowLongPtrW(hwnd(m), GWL_EXSTYLE);
        EXPECT_EQ(stile_m & WS_CAPTION, 0);
        EXPECT_EQ(stile_m & WS_THICKFRAME, 0);
        EXPECT_NE(esteso_m & WS_EX_TOOLWINDOW, 0);
        EXPECT_EQ(esteso_m & WS_EX_APPWINDOW, 0);
        EXPECT_NE(esteso_m & WS_EX_TOPMOST, 0);
        EXPECT_NE(esteso_m & WS_EX_LAYERED, 0);
        // A frameless window is all client area: inner and outer sizes agree.
        EXPECT_EQ(m->dimensione_interna().valore(),
                  (shell::DimensioneFisica{px(320, s), px(420, s)}));
        EXPECT_EQ(m->dimensione_esterna().valore(), m->dimensione_interna().valore());

        // Frameless but resizable (the main window's kind): still all client area.
        auto senza_cornice =
            CostruttoreFinestra("senza-cornice", ContenutoFinestra::locale("index.html"))
                .dimensione_interna(300, 200)
                .decorazioni(false)
                .costruisci(app);
        ASSERT_TRUE(senza_cornice.ok()) << senza_cornice.testo_errore();
        EXPECT_EQ(senza_cornice.valore()->dimensione_interna().valore(),
                  (shell::DimensioneFisica{px(300, s), px(200, s)}));
        // Equal outer and inner sizes mean that no border or title bar takes room from the client
        // area, even though this window can be resized.
        EXPECT_EQ(senza_cornice.valore()->dimensione_esterna().valore(),
                  senza_cornice.valore()->dimensione_interna().valore());
        EXPECT_TRUE(senza_cornice.valore()->imposta_dimensione({310, 210}).ok());
        EXPECT_EQ(senza_cornice.valore()->dimensione_interna().valore(),
                  (shell::DimensioneFisica{px(310, s), px(210, s)}));
        // With the shadow (the default) it keeps the frame style the system's shadow
        // needs, drawn over by the window itself; without it, none. Full screen drops
        // the frame and leaving it brings the frame back.
        const FinestraPtr ombreggiata = senza_cornice.valore();
        EXPECT_EQ(GetWindowLongPtrW(hwnd(ombreggiata), GWL_STYLE) & WS_CAPTION, WS_CAPTION);
        RECT esterno{};
        RECT interno{};
        GetWindowRect(hwnd(ombreggiata), &esterno);
        GetClientRect(hwnd(ombreggiata), &interno);
        // The client rectangle starts at 0, 0, so its right and bottom are its width and height.
        // They must equal those of the whole window although WS_CAPTION is set.
        EXPECT_EQ(esterno.right - esterno.left, interno.right);
        EXPECT_EQ(esterno.bottom - esterno.top, interno.bottom);
        EXPECT_TRUE(ombreggiata->imposta_schermo_intero(true).ok());
        EXPECT_EQ(GetWindowLongPtrW(hwnd(ombreggiata), GWL_STYLE) & WS_CAPTION, 0);
        EXPECT_TRUE(ombreggiata->imposta_schermo_intero(false).ok());
        EXPECT_EQ(GetWindowLongPtrW(hwnd(ombreggiata), GWL_STYLE) & WS_CAPTION, WS_CAPTION);
        // Checked again after full screen, since bringing the frame style back must not bring back
        // a visible frame that shrinks the client area.
        EXPECT_EQ(ombreggiata->dimensione_esterna().valore(),
                  ombreggiata->dimensione_interna().valore());
        auto senza_ombra =
            CostruttoreFinestra("senza-ombra", ContenutoFinestra::locale("index.html"))
                .dimensione_interna(300, 200)
                .decorazioni(false)
                .ombra(false)
                .costruisci(app);
        ASSERT_TRUE(senza_ombra.ok()) << senza_ombra.testo_errore();
        // Same settings as senza_cornice apart from the shadow, so the missing caption bits come
        // from that one setting.
        EXPECT_EQ(GetWindowLongPtrW(hwnd(senza_ombra.valore()), GWL_STYLE) & WS_CAPTION, 0);
        EXPECT_EQ(senza_ombra.valore()->dimensione_esterna().valore(),
                  senza_ombra.valore()->dimensione_interna().valore());

        // A second window with a label in use is refused; the first stays.
        EXPECT_FALSE(
            CostruttoreFinestra("menu", ContenutoFinestra::locale("x.html")).costruisci(app).ok());
        // The refused build must not have replaced the window registered under the label.
        EXPECT_EQ(app.finestra("menu"), m);

        // The settings changed later.
        EXPECT_TRUE(m->imposta_nella_barra(true).ok());
        EXPECT_TRUE(m->imposta_sempre_in_primo_piano(false).ok());
        EXPECT_TRUE(m->imposta_decorazioni(true).ok());
        // Read afresh, because esteso_m holds the style from before the three changes.
        const LONG_PTR esteso_dopo = GetWindowLongPtrW(hwnd(m), GWL_EXSTYLE);
        EXPECT_EQ(esteso_dopo & (WS_EX_TOOLWINDOW | WS_EX_TOPMOST), 0);
        EXPECT_NE(esteso_dopo & WS_EX_APPWINDOW, 0);
        EXPECT_EQ(GetWindowLongPtrW(hwnd(m), GWL_STYLE) & WS_CAPTION, WS_CAPTION);
        EXPECT_FALSE(m->visibile().valore()) << "changing the styles must not show a hidden window";
    });
}

TEST(BackendWin32, OperazioniVerificateDalloStato) {
    BancoWin32 banco;
    banco.esegui([&](const AppHandle& app) {
        auto fatta = CostruttoreFinestra("main", ContenutoFinestra::locale("index.html"))
                         .dimensione_interna(500, 300)
                         .posizione(40, 40)
                         .costruisci(app);
        ASSERT_TRUE(fatta.ok()) << fatta.testo_errore();
        const FinestraPtr f = fatta.valore();
        const double s = f->fattore_scala().valore();
        // The window must be on screen before it is hidden, or the wait below could end on the
        // state it had before it was first shown.
        ASSERT_TRUE(attendi([&] { return f->visibile().valore(); }));

        EXPECT_TRUE(f->nascondi().ok());
        EXPECT_TRUE(attendi([&] { return !f->visibile().valore(); }));
        // State and event are waited for apart, as one being visible does not prove that the other
        // has been recorded.
        EXPECT_TRUE(attendi([&] { return banco.evento_visto("main", Tipo::Nascosta); }));
        EXPECT_TRUE(f->mostra().ok());
        EXPECT_TRUE(attendi([&] { return f->visibile().valore(); }));

        // Building the window may have recorded resize and move events already. Without clearing
        // them the checks below could pass on those.
        banco.svuota_eventi();
        EXPECT_TRUE(f->imposta_dimensione({420, 260}).ok());
        EXPECT_EQ(f->dimensione_interna().valore(),
                  (shell::DimensioneFisica{px(420, s), px(260, s)}));
        // Checked without waiting: the event has to be recorded by the time the call returns. The
        // same holds for the move below.
        EXPECT_TRUE(banco.evento_visto("main", Tipo::Ridimensionata));
        EXPECT_TRUE(f->imposta_posizione({70, 90}).ok());
        // Here the position is physical and comes back unscaled, unlike the one given to the
        // builder.
        EXPECT_EQ(f->posizione_esterna().valore(), (shell::PosizioneFisica{70, 90}));
        EXPECT_TRUE(banco.evento_visto("main", Tipo::Spostata));
        // A size with a zero side is refused with an error, while one below the minimum, further
        // down, is accepted and enlarged.
        EXPECT_FALSE(f->imposta_dimensione({0, 100}).ok());

        // The smallest size holds against a smaller request.
        EXPECT_TRUE(f->imposta_dimensione_minima(shell::DimensioneLogica{300, 200}).ok());
        EXPECT_TRUE(f->imposta_dimensione({100, 100}).ok());
        const auto interna = f->dimensione_interna().valore();
        // At scale 1 the request for 100 by 100 leaves at least 300 by 200. The bound is a minimum
        // and not an equality, because the system may hold a framed window larger still.
        EXPECT_GE(interna.larghezza, px(300, s));
        EXPECT_GE(interna.altezza, px(200, s));
        // No value lifts the limit, so it does not affect the steps that follow.
        EXPECT_TRUE(f->imposta_dimensione_minima(std::nullopt).ok());

        // Taken before both maximising and full screen, so the comparison after them shows that
        // neither loses the window's normal place and size.
        const auto prima = f->posizione_esterna().valore();
        const auto dimensione_prima = f->dimensione_esterna().valore();
        EXPECT_TRUE(f->massimizza().ok());
        EXPECT_TRUE(attendi([&] { return f->massimizzata().valore(); }));
        // The window is maximised at this point, so the toggle must restore it.
        EXPECT_TRUE(f->commuta_massimizzazione().ok());
        EXPECT_TRUE(attendi([&] { return !f->massimizzata().valore(); }));

        EXPECT_TRUE(f->imposta_schermo_intero(true).ok());
        EXPECT_TRUE(f->schermo_intero().valore());
        const auto monitor = f->monitor_corrente().valore();
        ASSERT_TRUE(monitor.has_value());
        // Full screen covers the monitor's whole area, the taskbar's part included, and not the
        // work area alone.
        EXPECT_EQ(f->posizione_esterna().valore(), monitor->area.posizione);
        EXPECT_EQ(f->dimensione_esterna().valore(), monitor->area.dimensione);
        EXPECT_EQ(GetWindowLongPtrW(hwnd(f), GWL_STYLE) & WS_CAPTION, 0);
        EXPECT_TRUE(f->imposta_schermo_intero(false).ok());
        EXPECT_FALSE(f->schermo_intero().valore());
        // Leaving full screen must give back the exact rectangle as well as the frame.
        EXPECT_EQ(f->posizione_esterna().valore(), prima);
        EXPECT_EQ(f->dimensione_esterna().valore(), dimensione_prima);
        EXPECT_EQ(GetWindowLongPtrW(hwnd(f), GWL_STYLE) & WS_CAPTION, WS_CAPTION);

        EXPECT_TRUE(f->minimizza().ok());
        EXPECT_TRUE(attendi([&] { return f->minimizzata().valore(); }));
        EXPECT_TRUE(f->ripristina().ok());
        EXPECT_TRUE(attendi([&] { return !f->minimizzata().valore(); }));

        EXPECT_TRUE(f->imposta_titolo("Nuovo \xE2\x9C\x93").ok());
        EXPECT_EQ(f->titolo().valore(), "Nuovo \xE2\x9C\x93");
    });
}

TEST(BackendWin32, FuocoTraDueFinestreConISuoiEventi) {
    BancoWin32 banco;
    banco.esegui([&](const AppHandle& app) {
        auto prima = CostruttoreFinestra("prima", ContenutoFinestra::locale("index.html"))
                         .posizione(0, 0)
                         .costruisci(app);
        // Built second and without focus: by default a new window could take it from the first,
        // and the test would lose its starting point.
        auto seconda = CostruttoreFinestra("seconda", ContenutoFinestra::locale("index.html"))
                           .posizione(300, 300)
                           .a_fuoco(false)
                           .costruisci(app);
        ASSERT_TRUE(prima.ok() && seconda.ok());
        const FinestraPtr a = prima.valore();
        const FinestraPtr b = seconda.valore();
        ASSERT_TRUE(attendi([&] { return a->a_fuoco().valore(); }));
        EXPECT_FALSE(b->a_fuoco().valore()) << "built without taking the focus";
        EXPECT_TRUE(b->visibile().valore());
        // The event is looked for as well as the state, since the two reach the test by different
        // ways: one is asked of the window, the other recorded by the bench's handler.
        EXPECT_TRUE(attendi([&] {
            for (const auto& e : banco.eventi()) {
                if (e.etichetta == "prima" && e.tipo == Tipo::Fuoco && e.fuoco) return true;
            }
            return false;
        }));

        // Drops the focus events of the two builds, so that those found below belong to this
        // change.
        banco.svuota_eventi();
        EXPECT_TRUE(b->metti_a_fuoco().ok());
        // Both halves are in one condition, because for a moment during the change neither window
        // may have the focus.
        EXPECT_TRUE(attendi([&] { return b->a_fuoco().valore() && !a->a_fuoco().valore(); }));
        bool persa = false;
        bool presa = false;
        for (const auto& e : banco.eventi()) {
            // The same event type tells gain and loss, and its fuoco flag says which. The order of
            // the two is not checked.
            if (e.tipo != Tipo::Fuoco) continue;
            if (e.etichetta == "prima" && !e.fuoco) persa = true;
            if (e.etichetta == "seconda" && e.fuoco) presa = true;
        }
        EXPECT_TRUE(persa);
        EXPECT_TRUE(presa);

        // A minimised window comes back when it is given the focus.
        EXPECT_TRUE(a->minimizza().ok());
        EXPECT_TRUE(attendi([&] { return a->minimizzata().valore(); }));
        EXPECT_TRUE(a->metti_a_fuoco().ok());
        EXPECT_TRUE(attendi([&] { return !a->minimizzata().valore() && a->a_fuoco().valore(); }));
    });
}

TEST(BackendWin32, ChiusuraImpeditaEDistruzione) {
    BancoWin32 banco;
    // Set before the loop starts, as the bench's handler reads the list while the loop runs.
    banco.chiusura_impedita = {"main"};
    banco.esegui([&](const AppHandle& app) {
        auto principale =
            CostruttoreFinestra("main", ContenutoFinestra::locale("index.html")).costruisci(app);
        auto altra =
            CostruttoreFinestra("altra", ContenutoFinestra::locale("index.html")).costruisci(app);
        ASSERT_TRUE(principale.ok() && altra.ok());
        const FinestraPtr m = principale.valore();
        const FinestraPtr a = altra.valore();

        // The system's close (as the title bar's button sends it) asks the handlers.
        PostMessageW(hwnd(m), WM_CLOSE, 0, 0);
        // PostMessageW returns before the message is handled, so the request has to be waited for.
        // The checks after it would otherwise hold simply because nothing had happened yet.
        EXPECT_TRUE(attendi([&] { return banco.evento_visto("main", Tipo::RichiestaChiusura); }));
        EXPECT_TRUE(m->visibile().ok()) << "the close was refused: the window lives";
        EXPECT_EQ(app.finestra("main"), m);

        EXPECT_TRUE(a->chiudi().ok());
        // The request must have been put to the handlers when chiudi returns, while the
        // destruction is given time to follow.
        EXPECT_TRUE(banco.evento_visto("altra", Tipo::RichiestaChiusura));
        EXPECT_TRUE(attendi([&] { return banco.evento_visto("altra", Tipo::Distrutta); }));
        EXPECT_EQ(app.finestra("altra"), nullptr);
        // The test's pointer keeps the shell's object alive after the native window has gone,
        // which is what lets the calls below return errors.
        EXPECT_FALSE(IsWindow(hwnd(a)));
        // A destroyed window answers with an error, and its label is free again.
        EXPECT_FALSE(a->mostra().ok());
        EXPECT_FALSE(a->visibile().ok());
        EXPECT_TRUE(CostruttoreFinestra("altra", ContenutoFinestra::locale("index.html"))
                        .costruisci(app)
                        .ok());

        // The bench still refuses to close "main", yet the window goes: destruction is not subject
        // to that refusal.
        EXPECT_TRUE(m->distruggi().ok());
        EXPECT_TRUE(banco.evento_visto("main", Tipo::Distrutta));
        EXPECT_EQ(app.finestra("main"), nullptr);
    });
}

TEST(BackendWin32, CodaDelThreadUiDaAltriThread) {
    BancoWin32 banco;
    constexpr int THREAD = 4;
    constexpr int LAVORI = 200;
    std::mutex mutex;
    // One list per sender, 4 of 200 numbers, because order is promised within a sender and not
    // between senders.
    std::vector<std::vector<int>> visti(THREAD);
    std::set<DWORD> thread_visti;
    const int uscita = banco.esegui(
        [&](const AppHandle& app) {
            std::vector<std::thread> mittenti;
            for (int t = 0; t < THREAD; ++t) {
                mittenti.emplace_back([&, t] {
                    for (int i = 0; i < LAVORI; ++i) {
                        // t and i are copied into the work, which may run after the loop has moved
                        // on. The lists and the mutex are held by reference and outlive the loop.
                        EXPECT_TRUE(app.esegui_su_ui([&, t, i] {
                            std::lock_guard lock(mutex);
                            visti[t].push_back(i);
                            thread_visti.insert(GetCurrentThreadId());
                        }));
                    }
                });
            }
            // Once the senders are joined, nothing more is being queued, and what remains is for
            // the UI thread to work through.
            for (auto& m : mittenti) m.join();
            // Work queued from the UI thread runs after what is queued already.
            EXPECT_TRUE(su_ui(app, [] { return true; }));
            // Waits for the lists to reach full length before the body returns, as its return
            // makes the bench end the loop.
            EXPECT_TRUE(attendi([&] {
                std::lock_guard lock(mutex);
                for (const auto& v : visti) {
                    if (v.size() != LAVORI) return false;
                }
                return true;
            }));
        },
        7);
    // The 7 passed to the bench goes through app.esci and must come out as the loop's result.
    EXPECT_EQ(uscita, 7);
    for (int t = 0; t < THREAD; ++t) {
        // No lock is needed here: the loop has ended and the bench has joined its thread.
        ASSERT_EQ(visti[t].size(), static_cast<std::size_t>(LAVORI));
        for (int i = 0; i < LAVORI; ++i)
            EXPECT_EQ(visti[t][i], i) << "work of one thread runs in its order";
    }
    // A set with a single member shows that no piece of work ran on the thread that sent it.
    EXPECT_EQ(thread_visti, std::set<DWORD>{banco.thread_ui()});
}

// Uses the queue alone, without an application: the test's own thread becomes the UI thread, and
// nothing queued runs until ciclo.
TEST(ThreadUiWin32, TimerCodaPrimaDellAvvioEChiusura) {
    shell::win32::ThreadUi ui;
    std::vector<std::string> ordine;
    // Queued before the thread has its window: runs once the loop pumps.
    ASSERT_TRUE(ui.posta([&] { ordine.push_back("prima"); }));
    ASSERT_TRUE(ui.avvia().ok());
    // Goes ahead of work that was queued earlier, which is why "in testa" precedes "prima" in the
    // expected order.
    ASSERT_TRUE(ui.posta_in_testa([&] { ordine.push_back("in testa"); }));
    // The longest timer ends the loop, so the one at 30 has run by then and the one at 60 would
    // have, had it not been cancelled. It is set before the shorter one to show that the delay
    // decides the order. An id of 0 would mean that no timer was set.
    ASSERT_NE(ui.dopo(120,
                      [&] {
                          ordine.push_back("120");
                          ui.esci();
                      }),
              0u);
    ASSERT_NE(ui.dopo(30, [&] { ordine.push_back("30"); }), 0u);
    const auto annullato = ui.dopo(60, [&] { ordine.push_back("60"); });
    ASSERT_NE(annullato, 0u);
    ui.annulla(annullato);
    // A call from another thread waits for its result.
    std::optional<int> da_altro;
    // value_or turns a call that got no result into -1, which the check for 42 then tells apart
    // from success.
    std::thread altro([&] { da_altro = ui.esegui([] { return 42; }).value_or(-1); });
    ui.ciclo();
    // Joined before da_altro is read, since the other thread writes it without a lock.
    altro.join();
    EXPECT_EQ(da_altro, 42);
    EXPECT_EQ(ordine, (std::vector<std::string>{"in testa", "prima", "30", "120"}));

    // Once closed, nothing more is taken, and a waiting caller is released.
    std::thread in_attesa([&] { EXPECT_FALSE(ui.esegui([] { return 1; }).has_value()); });
    std::this_thread::sleep_for(50ms);  // let it queue (it is released either way)
    ui.chiudi();
    in_attesa.join();
    // A closed queue refuses work by its return value, so a caller can tell that it will not run.
    EXPECT_FALSE(ui.posta([] {}));
}

/// A content factory that refuses, as when no engine is installed.
shell::Risultato<std::unique_ptr<shell::win32::ContenutoWeb>> nessun_motore(
    const shell::win32::OrigineContenuto&) {
    return shell::Risultato<std::unique_ptr<shell::win32::ContenutoWeb>>::errore("no engine");
}

TEST(BackendWin32, ContenutoWebDietroLInterfaccia) {
    shell::OpzioniWin32 opzioni;
    opzioni.fabbrica_contenuto = nessun_motore;
    BancoWin32 banco(std::move(opzioni));
    banco.esegui([&](const AppHandle& app) {
        // The load callback runs on the UI thread while the checks run on the bench's, so the list
        // they share is locked on both sides.
        std::mutex mutex;
        std::vector<std::string> caricamenti;
        auto fatta =
            CostruttoreFinestra("main", ContenutoFinestra::locale("index.html"))
                .script_avvio("uno()")
                .script_avvio("due()")
                .filtro_navigazione([](const util::Url& url, const shell::AttivazioneUtente&) {
                    // Returning false stops the navigation. The local page and sito.example pass,
                    // vietato.example does not.
                    return url.host() != "vietato.example";
                })
                .su_caricamento([&](const FinestraPtr&, shell::FaseCaricamento fase,
                                    const std::string& url) {
                    std::lock_guard lock(mutex);
                    caricamenti.push_back((fase == shell::FaseCaricamento::Iniziato ? "+" : "-") +
                                          url);
                })
                .costruisci(app);
        ASSERT_TRUE(fatta.ok()) << fatta.testo_errore();
        const FinestraPtr f = fatta.valore();
        auto n = nativa(f);
        ASSERT_NE(n, nullptr);
        // The refused factory leaves the window with the content that shows the message.
        auto* contenuto = su_ui(
            app, [&] { return dynamic_cast<shell::win32::ContenutoMemoria*>(n->contenuto()); });
        ASSERT_NE(contenuto, nullptr);
        // The content belongs to the UI thread, so the test reads it there through su_ui and not
        // directly from its own thread.
        EXPECT_FALSE(su_ui(app, [&] { return contenuto->mostra_pagina(); }));
        EXPECT_EQ(su_ui(app, [&] { return contenuto->script_avvio(); }),
                  (std::vector<std::string>{"uno()", "due()"}));

        EXPECT_TRUE(f->naviga("https://sito.example/a").ok());
        // A filtered navigation is not an error to the caller. It shows in what does not change:
        // the URL stays on /a, and no load is recorded for /b.
        EXPECT_TRUE(f->naviga("https://vietato.example/b").ok());
        EXPECT_EQ(f->url().valore(), "https://sito.example/a");
        {
            std::lock_guard lock(mutex);
            // "+" marks the start of a load and "-" its end. The pair for index.html comes from
            // building the window.
            EXPECT_EQ(caricamenti, (std::vector<std::string>{"+lumora-app://localhost/index.html",
                                                             "-lumora-app://localhost/index.html",
                                                             "+https://sito.example/a",
                                                             "-https://sito.example/a"}));
        }
        EXPECT_TRUE(f->eval("tre()").ok());
        EXPECT_TRUE(f->emetti("evento", R"({"x":1})").ok());
        EXPECT_EQ(su_ui(app, [&] { return contenuto->valutati(); }),
                  std::vector<std::string>{"tre()"});
        EXPECT_EQ(su_ui(app, [&] { return contenuto->emessi(); }),
                  (std::vector<std::pair<std::string, std::string>>{{"evento", R"({"x":1})"}}));
        // The content follows the window's client area.
        EXPECT_TRUE(f->imposta_dimensione({333, 222}).ok());
        const auto interna = f->dimensione_interna().valore();
        // Read on the UI thread after the resize has returned, and compared with the real inner
        // size instead of 333 by 222, so it holds at other scales too.
        const RECT area = su_ui(app, [&] { return contenuto->area(); });
        EXPECT_EQ(area.right - area.left, interna.larghezza);
        EXPECT_EQ(area.bottom - area.top, interna.altezza);

        // A page's calls: allowed, refused by the permissions, malformed arguments.
        struct Caso {
            std::string comando;
            std::string url;
            std::string argomenti;
            bool ok;
            std::string risposta;
        };
        // The bench's context allows saluta to the window main from a local page. The first case
        // meets that, the second comes from a remote address, and the third has the right origin
        // but broken JSON.
        const std::vector<Caso> casi = {
            {"saluta", "lumora-app://localhost/index.html", "{}", true, R"("ciao")"},
            {"saluta", "https://altro.example/", "{}", false,
             R"("Command saluta not allowed by ACL")"},
            {"saluta", "lumora-app://localhost/index.html", "{", false,
             R"("invalid args for command `saluta`: not JSON")"},
        };
        for (const auto& caso : casi) {
            SCOPED_TRACE(caso.comando + " " + caso.url + " " + caso.argomenti);
            // A new promise for each case, because it can be fulfilled once; a second answer to
            // the same call would throw.
            std::promise<std::pair<bool, std::string>> risposta;
            auto futuro = risposta.get_future();
            std::atomic<DWORD> thread_risposta{0};
            EXPECT_TRUE(app.esegui_su_ui([&] {
                shell::win32::ChiamataPagina c;
                c.comando = caso.comando;
                c.url_pagina = caso.url;
                c.argomenti = shell::ArgomentiPagina::json(caso.argomenti);
                c.rispondi = [&](bool ok, std::string json) {
                    // Stored before the promise is fulfilled, so that the value is in place when
                    // the waiting test wakes and reads it.
                    thread_risposta = GetCurrentThreadId();
                    risposta.set_value({ok, std::move(json)});
                };
                n->chiamata_pagina(std::move(c));
            }));
            // The limit turns an answer that does not come into a failure instead of a hang.
            ASSERT_EQ(futuro.wait_for(10s), std::future_status::ready);
            const auto [ok, json] = futuro.get();
            EXPECT_EQ(ok, caso.ok);
            EXPECT_EQ(json, caso.risposta);
            EXPECT_EQ(thread_risposta.load(), banco.thread_ui())
                << "the answer reaches the content on the UI thread";
        }
        // One entry for three calls: the other two were answered with an error before reaching the
        // command handler.
        EXPECT_EQ(banco.comandi(),
                  std::vector<std::string>{"saluta lumora-app://localhost/index.html"});
    });
}

TEST(TrayWin32, NotificheTradotteInEventi) {
    using shell::EventoTray;
    using P = EventoTray::Pulsante;
    using S = EventoTray::StatoPulsante;
    using T = EventoTray::Tipo;
    struct Caso {
        UINT notifica;
        std::optional<EventoTray> atteso;
    };
    auto evento = [](T tipo, P pulsante, S stato) {
        EventoTray e;
        e.tipo = tipo;
        e.pulsante = pulsante;
        e.stato = stato;
        return e;
    };
    // Button and state are filled in for the mouse move too, but the loop below does not compare
    // them, as a move has neither.
    const std::vector<Caso> casi = {
        {WM_LBUTTONDOWN, evento(T::Click, P::Sinistro, S::Premuto)},
        {WM_LBUTTONUP, evento(T::Click, P::Sinistro, S::Rilasciato)},
        {WM_RBUTTONDOWN, evento(T::Click, P::Destro, S::Premuto)},
        {WM_RBUTTONUP, evento(T::Click, P::Destro, S::Rilasciato)},
        {WM_MBUTTONUP, evento(T::Click, P::Centrale, S::Rilasciato)},
        {WM_LBUTTONDBLCLK, evento(T::DoppioClick, P::Sinistro, S::Rilasciato)},
        {WM_MOUSEMOVE, evento(T::Movimento, P::Sinistro, S::Rilasciato)},
        // Repeats of a click that came already as button messages.
        {NIN_SELECT, std::nullopt},
        {WM_CONTEXTMENU, std::nullopt},
        {NIN_KEYSELECT, std::nullopt},
    };
    // The anchor in wparam: screen coordinates, negative on a monitor left of the primary.
    const WPARAM ancora = MAKEWPARAM(static_cast<WORD>(-300), 1040);
    for (const auto& caso : casi) {
        SCOPED_TRACE(caso.notifica);
        // The low word of lparam carries the notification and the high word the icon's id, as the
        // notification area sends them in its version 4 layout.
        const auto e = shell::win32::TrayWin32::traduci(ancora, MAKELPARAM(caso.notifica, 1));
        ASSERT_EQ(e.has_value(), caso.atteso.has_value());
        if (!e) continue;
        EXPECT_EQ(e->tipo, caso.atteso->tipo);
        // A move is checked by type and position, a double click by its button as well, and a
        // click by its state on top of that.
        if (e->tipo != T::Movimento) {
            EXPECT_EQ(e->pulsante, caso.atteso->pulsante);
        }
        if (e->tipo == T::Click) {
            EXPECT_EQ(e->stato, caso.atteso->stato);
        }
        // As an unsigned word -300 is 65236, so the translation has to read the coordinate as
        // signed to get it back.
        EXPECT_EQ(e->x, -300);
        EXPECT_EQ(e->y, 1040);
    }
}

/// Whether the notification area holds the icon of `finestra`: only an existing icon
/// can be modified.
bool icona_presente(HWND finestra) {
    NOTIFYICONDATAW d{};
    d.cbSize = sizeof(d);
    d.hWnd = finestra;
    d.uID = shell::win32::TrayWin32::ID_ICONA;
    // With no flags set the call changes nothing in the icon, and its result alone tells whether
    // the icon is there.
    d.uFlags = 0;
    return Shell_NotifyIconW(NIM_MODIFY, &d) != FALSE;
}

TEST(TrayWin32, IconaAggiornataERiaggiuntaDopoIlRiavvioDellaBarra) {
    BancoWin32 banco;
    banco.esegui([&](const AppHandle& app) {
        shell::ImpostazioniTray impostazioni;
        impostazioni.id = "kx-tray";
        impostazioni.tooltip = "Lumora";
        util::ImmagineRgba immagine;
        immagine.larghezza = immagine.altezza = 16;
        // 16 by 16 pixels of four bytes are 1024 bytes, the length that the broken image below
        // fails to match.
        immagine.pixel.assign(16 * 16 * 4, 200);
        impostazioni.icona = immagine;
        auto fatta = app.costruisci_tray(impostazioni);
        ASSERT_TRUE(fatta.ok()) << fatta.testo_errore();
        auto* tray = dynamic_cast<shell::win32::TrayWin32*>(fatta.valore().get());
        ASSERT_NE(tray, nullptr);
        const HWND finestra = tray->finestra();
        EXPECT_TRUE(su_ui(app, [&] { return icona_presente(finestra); }));

        EXPECT_TRUE(tray->imposta_tooltip("Lumora \xE2\x80\x94 3 notifiche").ok());
        EXPECT_EQ(tray->tooltip(), "Lumora \xE2\x80\x94 3 notifiche");
        EXPECT_TRUE(tray->imposta_tooltip(std::string(300, 'x')).ok())
            << "a long tooltip is cut, not refused";
        // Taking the image away is allowed and does not remove the tray icon, which accepts a new
        // image right after.
        EXPECT_TRUE(tray->imposta_icona(std::nullopt).ok());
        EXPECT_TRUE(tray->imposta_icona(immagine).ok());
        util::ImmagineRgba rotta = immagine;
        // Ten bytes cannot hold the 16 by 16 pixels the image still claims, so it must be refused
        // and not read past its end.
        rotta.pixel.resize(10);
        EXPECT_FALSE(tray->imposta_icona(rotta).ok());

        // The taskbar goes (its icons with it) and comes back announcing itself.
        EXPECT_TRUE(su_ui(app, [&] {
            NOTIFYICONDATAW d{};
            d.cbSize = sizeof(d);
            d.hWnd = finestra;
            d.uID = shell::win32::TrayWin32::ID_ICONA;
            return Shell_NotifyIconW(NIM_DELETE, &d) != FALSE;
        }));
        // Confirms that the icon is really gone; without this the last check could pass with
        // nothing having been added again.
        EXPECT_FALSE(su_ui(app, [&] { return icona_presente(finestra); }));
        // The same text gives the same message number to whoever registers it, so this matches the
        // system's own announcement. SendMessageW returns after the window has handled it, so the
        // icon can be checked at once.
        SendMessageW(finestra, RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);
        EXPECT_TRUE(su_ui(app, [&] { return icona_presente(finestra); }));
    });
}

TEST(BackendWin32, MonitorEScala) {
    BancoWin32 banco;
    banco.esegui([&](const AppHandle& app) {
        auto fatta = CostruttoreFinestra("main", ContenutoFinestra::locale("index.html"))
                         .visibile(false)
                         .costruisci(app);
        ASSERT_TRUE(fatta.ok());
        const FinestraPtr f = fatta.valore();
        const auto elenco = f->elenco_monitor().valore();
        ASSERT_FALSE(elenco.empty());
        const auto primario = f->monitor_primario().valore();
        ASSERT_TRUE(primario.has_value());
        // Windows places the origin of its screen coordinates at the primary monitor's top left
        // corner, so other monitors may lie at negative positions.
        EXPECT_EQ(primario->area.posizione, (shell::PosizioneFisica{0, 0}));
        EXPECT_NE(std::find(elenco.begin(), elenco.end(), *primario), elenco.end());
        // Fractions are accepted: 5.7, 5.2 lies inside the primary monitor, whose corner is 0, 0.
        EXPECT_EQ(f->monitor_al_punto(5.7, 5.2).valore(), primario);
        EXPECT_EQ(f->monitor_al_punto(-50000, -50000).valore(), std::nullopt)
            << "no monitor holds the point";
        // NaN is no position, and must give no monitor instead of an error or an arbitrary one.
        EXPECT_EQ(f->monitor_al_punto(NAN, 0).valore(), std::nullopt);
        const RECT lavoro{
            primario->area_lavoro.posizione.x, primario->area_lavoro.posizione.y,
            primario->area_lavoro.posizione.x + primario->area_lavoro.dimensione.larghezza,
            primario->area_lavoro.posizione.y + primario->area_lavoro.dimensione.altezza};
        EXPECT_GT(lavoro.right - lavoro.left, 0);
        // The monitor's scale and the one derived from the window's own dpi come by separate
        // routes and have to agree, or sizes would be converted in two ways.
        EXPECT_DOUBLE_EQ(primario->fattore_scala,
                         shell::win32::scala_da_dpi(GetDpiForWindow(hwnd(f))));
    });
}

/// Run by the scale test in a Wine prefix whose screen is set to more than 96 dpi
/// (LUMORA_SCALA_ATTESA gives the scale it expects); skipped elsewhere. The window
/// tests above run there too, with their sizes in logical pixels.
TEST(BackendWin32, LaScalaDelloSchermoConvertePixelLogiciEFisici) {
    const char* attesa = std::getenv("LUMORA_SCALA_ATTESA");
    if (attesa == nullptr) GTEST_SKIP() << "the screen's scale is the system's own here";
    // Text that is not a number gives 0, which the check below refuses. It refuses 1 as well,
    // where logical and physical pixels could not be told apart.
    const double scala = std::strtod(attesa, nullptr);
    ASSERT_GT(scala, 1.0);
    EXPECT_DOUBLE_EQ(scala_primario(), scala);
    BancoWin32 banco;
    banco.esegui([&](const AppHandle& app) {
        auto fatta = CostruttoreFinestra("main", ContenutoFinestra::locale("index.html"))
                         .dimensione_interna(401, 301)
                         .posizione(21, 33)
                         .decorazioni(false)
                         .costruisci(app);
        ASSERT_TRUE(fatta.ok()) << fatta.testo_errore();
        const FinestraPtr f = fatta.valore();
        // 96 dpi is scale 1, so a scale of 1.5 has to be read as 144.
        EXPECT_EQ(GetDpiForWindow(hwnd(f)), static_cast<UINT>(std::lround(96 * scala)));
        EXPECT_DOUBLE_EQ(f->fattore_scala().valore(), scala);
        // The client area, read from the system, in physical pixels.
        RECT cliente{};
        ASSERT_TRUE(GetClientRect(hwnd(f), &cliente));
        EXPECT_EQ(cliente.right, px(401, scala));
        EXPECT_EQ(cliente.bottom, px(301, scala));
        EXPECT_EQ(f->dimensione_interna().valore(),
                  (shell::DimensioneFisica{px(401, scala), px(301, scala)}));
        RECT finestra{};
        ASSERT_TRUE(GetWindowRect(hwnd(f), &finestra));
        EXPECT_EQ(finestra.left, px(21, scala));
        EXPECT_EQ(finestra.top, px(33, scala));

        // A logical size is scaled; a physical position is taken as it is.
        EXPECT_TRUE(f->imposta_dimensione(shell::DimensioneLogica{200, 100}).ok());
        ASSERT_TRUE(GetClientRect(hwnd(f), &cliente));
        EXPECT_EQ(cliente.right, px(200, scala));
        EXPECT_EQ(cliente.bottom, px(100, scala));
        EXPECT_TRUE(f->imposta_posizione({70, 90}).ok());
        ASSERT_TRUE(GetWindowRect(hwnd(f), &finestra));
        // 70 stays 70 whatever the scale; had it been taken as logical, at 1.5 it would be 105.
        EXPECT_EQ(finestra.left, 70);
        EXPECT_EQ(finestra.top, 90);

        // The smallest size is logical too.
        EXPECT_TRUE(f->imposta_dimensione_minima(shell::DimensioneLogica{300, 250}).ok());
        EXPECT_TRUE(f->imposta_dimensione(shell::DimensioneLogica{10, 10}).ok());
        ASSERT_TRUE(GetClientRect(hwnd(f), &cliente));
        // The request for 10 by 10 lands on the minimum itself, since this window has no frame to
        // add a limit of its own. At 1.5 that is 450 by 375.
        EXPECT_EQ(cliente.right, px(300, scala));
        EXPECT_EQ(cliente.bottom, px(250, scala));

        // The monitor's work area in physical pixels, with the same scale.
        const auto monitor = f->monitor_corrente().valore();
        ASSERT_TRUE(monitor.has_value());
        EXPECT_DOUBLE_EQ(monitor->fattore_scala, scala);
        // SM_CXSCREEN is the primary monitor's width. It is in physical pixels for a process that
        // is aware of the dpi, so equality shows that the area was not scaled down.
        EXPECT_EQ(monitor->area.dimensione.larghezza, GetSystemMetrics(SM_CXSCREEN));
    });
}

}  // namespace
}  // namespace lumora
