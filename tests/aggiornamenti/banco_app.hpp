#pragma once
// The client on the in-memory shell for the update and start-at-login tests: a fake
// clock, a data folder of its own, a recording toast service, and
// the windows "main" and "menu" whose evaluated scripts a test reads.

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "configurazione/contesto.hpp"
#include "base/stato_cliente.hpp"
#include "notifiche/toast.hpp"
#include "preferenze/preferenze_app.hpp"
#include "shell/contesto.hpp"
#include "shell/memoria/backend_memoria.hpp"
#include "sistema/notifiche.hpp"
#include "supporto/app_memoria.hpp"
#include "supporto/cartelle.hpp"
#include "supporto/toast_finto.hpp"
#include "util/tempo.hpp"

namespace lumora::prova {

/// The script that makes the menu page read its state again.
inline constexpr const char* JS_AGGIORNA_MENU = "window.__kxMenu && window.__kxMenu.aggiorna()";

class BancoApp : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(memoria_.costruisci([&](shell::Builder& builder) {
            builder.cartella_dati(dati_.percorso());
            if (lavoratori_) builder.lavoratori(*lavoratori_);
        }));
        app_.registra_servizio<sistema::ServizioToast>(toast_);
        app_.gestisci<PreferenzeGestite>(preferenze_predefinite());
        main_ = finestra("main");
        menu_ = finestra("menu");
    }

    void TearDown() override {
        if (backend_ != nullptr) backend_->esegui_coda();
        // The toasts' handlers hold the application: let them go with it.
        (void)toast_->prendi();
        if (app_.valido()) {
            if (auto* attivi = app_.stato<ToastAttivi>()) {
                std::lock_guard lock(attivi->mutex);
                attivi->elenco.clear();
            }
        }
    }

    std::shared_ptr<shell::memoria::FinestraMemoria> finestra(const std::string& etichetta) {
        shell::CostruttoreFinestra c(etichetta,
                                     shell::ContenutoFinestra::remoto("https://example.invalid/"));
        c.visibile(false);
        auto fatta = c.costruisci(app_);
        EXPECT_TRUE(fatta.ok());
        backend_->esegui_coda();
        auto f = backend_->finestra(etichetta);
        f->svuota_registro();
        return f;
    }

    /// How many times the menu page was told to refresh since the last call.
    int aggiornamenti_menu() {
        int n = 0;
        for (const auto& s : menu_->eval_eseguiti()) n += s == JS_AGGIORNA_MENU ? 1 : 0;
        menu_->svuota_registro();
        return n;
    }

    /// The task runtime of the application.
    shell::Lavori& lavori() const { return app_.nucleo().lavori(); }

    /// Worker threads of the task runtime when set before SetUp; with 0 the test runs
    /// the work and the timers that are due itself (`lavori().esegui_in_attesa()`).
    std::optional<std::size_t> lavoratori_;
    test::CartellaTemporanea dati_{"lumora-aggiornamenti"};
    // The application, with the clock it refers to.
    test::AppMemoria memoria_;
    util::OrologioFinto& orologio_ = memoria_.orologio;
    shell::memoria::BackendMemoria*& backend_ = memoria_.backend;
    std::optional<shell::Applicazione>& applicazione_ = memoria_.applicazione;
    shell::AppHandle& app_ = memoria_.app;
    std::shared_ptr<test::ServizioToastFinto> toast_ = std::make_shared<test::ServizioToastFinto>();
    std::shared_ptr<shell::memoria::FinestraMemoria> main_;
    std::shared_ptr<shell::memoria::FinestraMemoria> menu_;
};

}  // namespace lumora::prova
