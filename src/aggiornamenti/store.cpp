#include "aggiornamenti/store.hpp"

#include <chrono>
#include <memory>

#include "barra/barra.hpp"
#include "base/stato_cliente.hpp"
#include "notifiche/notifiche.hpp"
#include "sistema/store.hpp"

// Window operations fail only once the window is gone or the application has ended;
// their outcomes are dropped here, as nothing is left to act on.
// Work handed to the UI thread is refused only once the application has ended, when
// it has nothing left to do.

namespace lumora {

std::string script_annuncio_store(bool in_attesa) {
    return std::string("window.dispatchEvent(new CustomEvent('kx-desktop-update',{detail:") +
           (in_attesa ? "true" : "false") + "}))";
}

void passo_aggiornamenti_store(const shell::AppHandle& app, const InterrogazioneStore& interroga) {
    const auto in_attesa = interroga();
    if (!in_attesa) return;
    const bool nuovo = *in_attesa > 0;
    const bool vecchio = stato_cliente(app).aggiornamento_store.exchange(nuovo);
    // Every pass that finds updates reminds the user, not only the first.
    if (nuovo) {
        // Through the UI thread, ahead of the announcement posted below.
        posta_notifica(app, TITOLO_NOTIFICA_STORE, CORPO_NOTIFICA_STORE, PERCORSO_NOTIFICA_STORE,
                       TIPO_NOTIFICA_STORE, "");
    }
    if (nuovo != vecchio) (void)app.esegui_su_ui([app] { annuncia_aggiornamento_store(app); });
}

namespace {

constexpr util::Millisecondi PRIMA_PASSATA{std::chrono::seconds(15)};
constexpr util::Millisecondi TRA_LE_PASSATE{std::chrono::seconds(10800)};

shell::Esito arma_passata(const shell::AppHandle& app, util::Millisecondi attesa,
                          const std::shared_ptr<const InterrogazioneStore>& interroga) {
    return app.dopo_lungo(attesa, CORSIA_STORE, 1, [app, interroga] {
        if (app.in_chiusura()) return;
        passo_aggiornamenti_store(app, *interroga);
        // The wait follows the answer: a slow Store delays the next pass. A refusal
        // means the application is ending.
        (void)arma_passata(app, TRA_LE_PASSATE, interroga);
    });
}

}  // namespace

shell::Esito controlla_aggiornamenti_store(shell::AppHandle app,
                                           const InterrogazioneStore& interroga) {
    auto domanda = std::make_shared<const InterrogazioneStore>(
        interroga ? interroga : InterrogazioneStore(sistema::aggiornamenti_store_in_attesa));
    return arma_passata(app, PRIMA_PASSATA, domanda);
}

void annuncia_aggiornamento_store(shell::AppHandle app) {
    if (auto principale = app.finestra("main")) {
        (void)principale->eval(
            script_annuncio_store(stato_cliente(app).aggiornamento_store.load()));
    }
    aggiorna_tray(app);
}

}  // namespace lumora
