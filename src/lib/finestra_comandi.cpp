#include "lib/finestra_comandi.hpp"

#include "base/principale.hpp"

// Window operations fail only once the window is gone or the application has ended;
// their outcomes are dropped here, as nothing is left to act on.

namespace lumora {

namespace {

/// The answer of a boolean query, `predefinito` when it fails.
bool oppure(const shell::Risultato<bool>& risposta, bool predefinito) {
    return risposta.ok() ? risposta.valore() : predefinito;
}

}  // namespace

void comando_finestra(const shell::FinestraPtr& finestra, const std::string& azione) {
    if (azione == "trascina") {
        (void)finestra->inizia_trascinamento();
    } else if (azione == "ingrandisci") {
        // A window whose state cannot be read is maximised.
        if (oppure(finestra->massimizzata(), false)) {
            (void)finestra->commuta_massimizzazione();
        } else {
            (void)finestra->massimizza();
        }
    } else if (azione == "riduci") {
        (void)finestra->minimizza();
    } else if (azione == "chiudi") {
        // The window-event handler decides what closing the main window means.
        (void)finestra->chiudi();
    }
}

util::JsonOrdinato finestra_stato(const shell::FinestraPtr& finestra) {
    util::JsonOrdinato stato = util::JsonOrdinato::object();
    stato["massimizzata"] = oppure(finestra->massimizzata(), false);
    stato["schermo_intero"] = oppure(finestra->schermo_intero(), false);
    return stato;
}

void schermo_intero(const shell::AppHandle& app, std::optional<bool> on) {
    auto principale = app.finestra("main");
    if (!principale) return;
    const bool attuale = oppure(principale->schermo_intero(), false);
    const bool voluto = on.value_or(!attuale);
    if (voluto) {
        if (!attuale) (void)principale->imposta_schermo_intero(true);
        return;
    }
    const bool kiosk = kiosk_attivo(app);
    if (attuale && !kiosk) (void)principale->imposta_schermo_intero(false);
}

}  // namespace lumora
