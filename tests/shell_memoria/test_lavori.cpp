// The task runtime as the application owns it: stopped when the application ends,
// so nothing it kept holds the core afterwards.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <thread>

#include "shell/memoria/backend_memoria.hpp"
#include "shell/nucleo.hpp"

using namespace lumora::shell;
using namespace std::chrono_literals;

TEST(LavoriApplicazione, LApplicazioneLiFermaQuandoFinisce) {
    auto backend = std::make_unique<memoria::BackendMemoria>();
    Builder builder(std::move(backend));
    auto costruita = builder.cartella_dati(std::nullopt).costruisci(ContestoApp{});
    ASSERT_TRUE(costruita.ok()) << costruita.testo_errore();
    std::optional<Applicazione> applicazione(std::move(costruita.valore()));
    std::weak_ptr<Nucleo> debole;
    std::promise<void> avviato;
    std::atomic<bool> chiusura_vista{false};
    std::atomic<int> eseguiti{0};
    {
        const AppHandle app = applicazione->handle();
        debole = app.nucleo().weak_from_this();
        // Long work, in the lane that the queued work below waits in.
        ASSERT_TRUE(app.esegui_in_corsia("una", 1,
                                         [app, &avviato, &chiusura_vista] {
                                             avviato.set_value();
                                             while (!app.in_chiusura())
                                                 std::this_thread::sleep_for(1ms);
                                             chiusura_vista = true;
                                         })
                        .ok());
        ASSERT_EQ(avviato.get_future().wait_for(20s), std::future_status::ready);
        // Queued work and timers that hold the application.
        for (int i = 0; i < 8; ++i) {
            ASSERT_TRUE(app.esegui_in_corsia("una", 1, [app, &eseguiti] { ++eseguiti; }).ok());
            ASSERT_TRUE(app.dopo(1h, [app, &eseguiti] { ++eseguiti; }).ok());
        }
        EXPECT_FALSE(app.in_chiusura());
    }
    applicazione.reset();
    EXPECT_TRUE(chiusura_vista.load());
    EXPECT_EQ(eseguiti.load(), 0);
    // Nothing the runtime kept holds the core any longer.
    EXPECT_TRUE(debole.expired());
}
