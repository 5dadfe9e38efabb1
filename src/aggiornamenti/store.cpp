#include "aggiornamenti/store.hpp"

#include <chrono>

#include "barra/barra.hpp"
#include "lib/globali.hpp"
#include "notifiche/notifiche.hpp"
#include "sistema/store.hpp"

namespace lumora {

std::string script_annuncio_store(bool in_attesa) {
    return std::string("window.dispatchEvent(new CustomEvent('kx-desktop-update',{detail:") +
           (in_attesa ? "true" : "false") + "}))";
}

void passo_aggiornamenti_store(const shell::AppHandle& app, const InterrogazioneStore& interroga) {
    const auto in_attesa = interroga();
    if (!in_attesa) return;
    const bool nuovo = *in_attesa > 0;
    const bool vecchio = AGGIORNAMENTO_STORE.exchange(nuovo);
    // Every pass that finds updates reminds the user, not only the first.
    if (nuovo) {
        invia_notifica(app, TITOLO_NOTIFICA_STORE, CORPO_NOTIFICA_STORE, PERCORSO_NOTIFICA_STORE,
                       TIPO_NOTIFICA_STORE, "");
    }
    if (nuovo != vecchio) (void)app.esegui_su_ui([app] { annuncia_aggiornamento_store(app); });
}

void controlla_aggiornamenti_store(shell::AppHandle app, const InterrogazioneStore& interroga,
                                   const std::function<bool()>& continua) {
    using namespace std::chrono;
    const InterrogazioneStore domanda = interroga ? interroga : InterrogazioneStore(sistema::aggiornamenti_store_in_attesa);
    app.orologio().dormi(duration_cast<util::Millisecondi>(seconds(15)));
    while (!continua || continua()) {
        passo_aggiornamenti_store(app, domanda);
        // The wait follows the answer: a slow Store delays the next pass.
        app.orologio().dormi(duration_cast<util::Millisecondi>(seconds(10800)));
    }
}

void annuncia_aggiornamento_store(shell::AppHandle app) {
    if (auto principale = app.finestra("main")) {
        (void)principale->eval(script_annuncio_store(AGGIORNAMENTO_STORE.load()));
    }
    aggiorna_tray(app);
}

}  // namespace lumora
