// The Store update check on the fake clock with a stand-in for the Store's answer:
// the flag, the reminder notification, the site's event and the tray refresh over a
// run of passes; the announcement reads the flag when it runs.

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "aggiornamenti/store.hpp"
#include "banco_app.hpp"
#include "notifiche/attivita.hpp"

namespace lumora::prova {
namespace {

using namespace std::chrono;
using util::Millisecondi;

const std::string EVENTO_VERO =
    "window.dispatchEvent(new CustomEvent('kx-desktop-update',{detail:true}))";
const std::string EVENTO_FALSO =
    "window.dispatchEvent(new CustomEvent('kx-desktop-update',{detail:false}))";

/// What one pass left behind, once the UI thread has run.
struct Dopo {
    bool flag = false;
    std::vector<std::string> titoli_toast;
    std::vector<std::string> eventi;  ///< scripts evaluated in "main"
    int aggiornamenti_menu = 0;
};

class Store : public BancoApp {
protected:
    Store() { lavoratori_ = 0; }

    Dopo osserva() {
        backend_->esegui_coda();
        Dopo d;
        d.flag = stato_cliente(app_).aggiornamento_store.load();
        for (const auto& t : toast_->prendi()) d.titoli_toast.push_back(t.titolo);
        d.eventi = main_->eval_eseguiti();
        main_->svuota_registro();
        d.aggiornamenti_menu = aggiornamenti_menu();
        return d;
    }

    /// Starts the check and moves the fake clock to each pass in turn over
    /// `risposte`, running the runtime's due work on this thread; a pass must not
    /// come a moment early. A query takes `durata` of the clock. Gives what each pass
    /// left and when it asked.
    std::vector<Dopo> esegui(const std::vector<std::optional<std::uint32_t>>& risposte,
                             Millisecondi durata = Millisecondi(0)) {
        const auto inizio = orologio_.monotono();
        std::size_t i = 0;
        std::vector<Dopo> passi;
        EXPECT_TRUE(controlla_aggiornamenti_store(app_, [&]() -> std::optional<std::uint32_t> {
                        istanti.push_back(duration_cast<seconds>(orologio_.monotono() - inizio));
                        orologio_.avanza(durata);
                        return risposte.at(i++);
                    }).ok());
        for (std::size_t passo = 0; passo < risposte.size(); ++passo) {
            // The wait is a timer of the runtime (the tray blink a notification starts
            // may run beside it).
            EXPECT_GE(lavori().timer_in_attesa(), 1u);
            const Millisecondi attesa = passo == 0 ? Millisecondi(15000) : Millisecondi(10800000);
            orologio_.avanza(attesa - Millisecondi(1));
            lavori().esegui_in_attesa();
            EXPECT_EQ(istanti.size(), passo);
            orologio_.avanza(Millisecondi(1));
            lavori().esegui_in_attesa();
            EXPECT_EQ(istanti.size(), passo + 1);
            passi.push_back(osserva());
        }
        // The next pass is armed, and no thread was ever made.
        EXPECT_GE(lavori().timer_in_attesa(), 1u);
        EXPECT_EQ(lavori().thread_avviati(), 0u);
        return passi;
    }

    std::vector<seconds> istanti;
};

TEST_F(Store, PassesOverThreeHoursEach) {
    const auto passi = esegui({1, 2, std::nullopt, 0, 0});

    // First query 15 s after start, then one every 10,800 s after the previous pass.
    EXPECT_EQ(istanti, (std::vector<seconds>{seconds(15), seconds(10815), seconds(21615),
                                             seconds(32415), seconds(43215)}));

    ASSERT_EQ(passi.size(), 5u);
    // An update waiting at start: flag, notification, event, tray and menu.
    EXPECT_TRUE(passi[0].flag);
    EXPECT_EQ(passi[0].titoli_toast, std::vector<std::string>{"C'è una nuova versione di Lumora"});
    EXPECT_EQ(passi[0].eventi, std::vector<std::string>{EVENTO_VERO});
    EXPECT_EQ(passi[0].aggiornamenti_menu, 1);
    // Still waiting three hours later: the notification again, nothing else.
    EXPECT_TRUE(passi[1].flag);
    EXPECT_EQ(passi[1].titoli_toast.size(), 1u);
    EXPECT_TRUE(passi[1].eventi.empty());
    EXPECT_EQ(passi[1].aggiornamenti_menu, 0);
    // A failed query in between: the flag keeps its value, nothing is sent.
    EXPECT_TRUE(passi[2].flag);
    EXPECT_TRUE(passi[2].titoli_toast.empty());
    EXPECT_TRUE(passi[2].eventi.empty());
    EXPECT_EQ(passi[2].aggiornamenti_menu, 0);
    // The update is gone: the flag falls, the site and the menu hear it; no notification.
    EXPECT_FALSE(passi[3].flag);
    EXPECT_TRUE(passi[3].titoli_toast.empty());
    EXPECT_EQ(passi[3].eventi, std::vector<std::string>{EVENTO_FALSO});
    EXPECT_EQ(passi[3].aggiornamenti_menu, 1);
    // Still none: nothing at all.
    EXPECT_FALSE(passi[4].flag);
    EXPECT_TRUE(passi[4].titoli_toast.empty());
    EXPECT_TRUE(passi[4].eventi.empty());
    EXPECT_EQ(passi[4].aggiornamenti_menu, 0);

    // The activity list keeps one entry for the reminder, leading to the Store.
    const auto voci = leggi_attivita(app_);
    ASSERT_EQ(voci.size(), 1u);
    EXPECT_EQ(voci[0].title, "C'è una nuova versione di Lumora");
    EXPECT_EQ(voci[0].body, "Aggiornala dal Microsoft Store: ci vuole un attimo. Clicca qui.");
    EXPECT_EQ(voci[0].path, "store:");
    EXPECT_EQ(voci[0].kind, "aggiornamento-store");
}

TEST_F(Store, ASlowStoreDelaysTheNextPassAndTheEndStopsThem) {
    const auto passi = esegui({0, 0, 0}, Millisecondi(seconds(100)));
    EXPECT_EQ(istanti, (std::vector<seconds>{seconds(15), seconds(10915), seconds(21815)}));
    ASSERT_EQ(passi.size(), 3u);
    EXPECT_FALSE(passi[2].flag);

    // The application ends: the armed pass is dropped, no new one can be armed.
    lavori().ferma();
    EXPECT_EQ(lavori().timer_in_attesa(), 0u);
    EXPECT_FALSE(
        controlla_aggiornamenti_store(app_, [] { return std::optional<std::uint32_t>(1); }).ok());
}

TEST_F(Store, CategorySwitchedOffSilencesOnlyTheNotification) {
    {
        auto* p = app_.stato<PreferenzeGestite>();
        std::lock_guard lock(p->mutex);
        p->valore.altro = false;
    }
    const auto passi = esegui({3});
    ASSERT_EQ(passi.size(), 1u);
    EXPECT_TRUE(passi[0].flag);
    EXPECT_TRUE(passi[0].titoli_toast.empty());
    EXPECT_TRUE(leggi_attivita(app_).empty());
    EXPECT_EQ(passi[0].eventi, std::vector<std::string>{EVENTO_VERO});
    EXPECT_EQ(passi[0].aggiornamenti_menu, 1);
}

TEST_F(Store, AnnouncementReadsTheFlagWhenItRunsAndNeedsNoMainWindow) {
    // Two changes before the UI thread runs: both announcements tell the latest value.
    passo_aggiornamenti_store(app_, [] { return std::optional<std::uint32_t>(1); });
    passo_aggiornamenti_store(app_, [] { return std::optional<std::uint32_t>(0); });
    EXPECT_TRUE(main_->eval_eseguiti().empty());
    EXPECT_EQ(backend_->esegui_coda(), 2u);
    EXPECT_EQ(main_->eval_eseguiti(), (std::vector<std::string>{EVENTO_FALSO, EVENTO_FALSO}));

    // Without "main" the tray and the menu are still refreshed.
    (void)aggiornamenti_menu();
    (void)main_->distruggi();
    backend_->esegui_coda();
    main_->svuota_registro();
    annuncia_aggiornamento_store(app_);
    EXPECT_TRUE(main_->eval_eseguiti().empty());
    EXPECT_EQ(aggiornamenti_menu(), 1);
}

TEST_F(Store, TheReminderEntersThePipelineOnTheUiThreadAheadOfTheAnnouncement) {
    // Only this thread is the UI thread; the pass runs on another one, as on a worker.
    backend_->thread_ui_rigoroso();
    std::thread passo([this] {
        passo_aggiornamenti_store(app_, [] { return std::optional<std::uint32_t>(2); });
    });
    passo.join();
    // Nothing reached the pipeline from the Store's thread.
    EXPECT_EQ(lavori().in_coda(), 0u);
    EXPECT_TRUE(toast_->prendi().empty());
    EXPECT_TRUE(leggi_attivita(app_).empty());
    EXPECT_TRUE(main_->eval_eseguiti().empty());

    // The UI thread queues the notification, then announces the flag.
    EXPECT_EQ(backend_->esegui_coda(), 2u);
    EXPECT_EQ(main_->eval_eseguiti(), std::vector<std::string>{EVENTO_VERO});
    EXPECT_EQ(lavori().in_coda(), 1u);
    lavori().esegui_in_attesa();
    const auto toast = toast_->prendi();
    ASSERT_EQ(toast.size(), 1u);
    EXPECT_EQ(toast[0].titolo, "C'è una nuova versione di Lumora");
    EXPECT_EQ(toast[0].corpo, "Aggiornala dal Microsoft Store: ci vuole un attimo. Clicca qui.");
    const auto voci = leggi_attivita(app_);
    ASSERT_EQ(voci.size(), 1u);
    EXPECT_EQ(voci[0].path, "store:");
    EXPECT_EQ(voci[0].kind, "aggiornamento-store");
}

}  // namespace
}  // namespace lumora::prova
