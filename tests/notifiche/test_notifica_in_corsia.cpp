// The page command "notify" runs the pipeline on the notification lane of the task
// runtime: the UI thread stays free meanwhile, the page's call is answered once the
// pipeline has run, and notifications are filed and shown one at a time, in the order
// they were asked for.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "banco_notifiche.hpp"
#include "notifiche/attivita.hpp"

namespace lumora::prova {

namespace {

std::string argomenti_notify(const std::string& titolo) {
    return util::JsonOrdinato{
        {"title", titolo}, {"body", "Corpo"}, {"path", "/forum/"}, {"kind", "ping"}}
        .dump();
}

}  // namespace

class NotificaInCorsia : public BancoNotifiche {
protected:
    /// Queues a task on the UI thread and runs the UI queue: true when the task ran.
    bool thread_ui_libero() {
        bool eseguito = false;
        if (!app_.esegui_su_ui([&eseguito] { eseguito = true; })) return false;
        backend_->esegui_coda();
        return eseguito;
    }
};

TEST_F(NotificaInCorsia, LaPaginaHaRispostaSoloDopoLaPipelineCheNonGiraSulThreadUI) {
    // Focused main window: no attention, so the runtime holds only the notification.
    crea_principale(true, true);
    const auto risposta = backend_->invoca("main", "notify", argomenti_notify("Titolo"));

    // Nothing ran on the calling thread: no answer yet, nothing filed, no toast.
    EXPECT_FALSE(risposta->arrivata());
    EXPECT_TRUE(leggi_attivita(app_).empty());
    EXPECT_TRUE(servizio_->tentativi().empty());
    EXPECT_TRUE(thread_ui_libero());

    lavori().esegui_in_attesa();
    backend_->esegui_coda();
    ASSERT_TRUE(risposta->arrivata());
    EXPECT_TRUE(risposta->ok());
    EXPECT_EQ(risposta->json(), "null");
    const auto voci = leggi_attivita(app_);
    ASSERT_EQ(voci.size(), 1u);
    EXPECT_EQ(voci[0].title, "Titolo");
    EXPECT_EQ(servizio_->mostrati().size(), 1u);
}

TEST_F(NotificaInCorsia, UnToastLentoNonFermaIlThreadUIELeNotificheRestanoInOrdine) {
    smaltisci();
    lavoratori_ = 3;
    costruisci(cartella_);
    crea_principale(true, true);

    // The first toast holds its worker until the test lets it go; every toast records
    // how many were being shown at once.
    std::mutex mutex;
    std::condition_variable segnale;
    bool trattenuto = false;
    bool rilascia = false;
    int in_corso = 0;
    int massimo_insieme = 0;
    servizio_->prima_di_mostrare([&] {
        std::unique_lock lock(mutex);
        massimo_insieme = std::max(massimo_insieme, ++in_corso);
        if (!trattenuto) {
            trattenuto = true;
            segnale.notify_all();
            segnale.wait_for(lock, std::chrono::seconds(30), [&] { return rilascia; });
        }
        --in_corso;
    });

    const std::vector<std::string> titoli = {"Primo", "Secondo", "Terzo"};
    std::vector<std::shared_ptr<shell::memoria::RispostaPagina>> risposte;
    for (const auto& titolo : titoli)
        risposte.push_back(backend_->invoca("main", "notify", argomenti_notify(titolo)));
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(segnale.wait_for(lock, std::chrono::seconds(30), [&] { return trattenuto; }));
    }

    // While the first toast is held, the UI thread runs its queue and no page has its answer.
    EXPECT_TRUE(thread_ui_libero());
    for (const auto& risposta : risposte) EXPECT_FALSE(risposta->arrivata());

    {
        std::lock_guard lock(mutex);
        rilascia = true;
    }
    segnale.notify_all();
    ASSERT_TRUE(lavori().attendi_inattivita());
    backend_->esegui_coda();
    servizio_->prima_di_mostrare({});

    for (const auto& risposta : risposte) {
        ASSERT_TRUE(risposta->arrivata());
        EXPECT_EQ(risposta->json(), "null");
    }
    EXPECT_EQ(massimo_insieme, 1);
    std::vector<std::string> mostrati;
    for (const auto& toast : servizio_->mostrati()) mostrati.push_back(toast.titolo);
    EXPECT_EQ(mostrati, titoli);
    // The list is newest first.
    std::vector<std::string> elencati;
    for (const auto& voce : leggi_attivita(app_)) elencati.push_back(voce.title);
    EXPECT_EQ(elencati, (std::vector<std::string>{"Terzo", "Secondo", "Primo"}));
}

}  // namespace lumora::prova
