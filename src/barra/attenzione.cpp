#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <utility>

#include "barra/barra.hpp"
#include "shell/contesto.hpp"
#include "base/stato_cliente.hpp"
#include "util/fatale.hpp"

namespace lumora {

namespace {

constexpr const char* ID_TRAY = "kx-tray";
constexpr int PASSI_LAMPEGGIO = 10;
constexpr std::chrono::milliseconds INTERVALLO_LAMPEGGIO{450};

/// The application's blink flag, as managed state.
struct LampeggioInCorso {
    std::atomic<bool> in_corso{false};
};

/// Clears the application's blink flag when the blink ends, however it ends; it keeps
/// the application, and so the flag, until then.
struct FineLampeggio {
    explicit FineLampeggio(shell::AppHandle a) : app(std::move(a)) {}
    FineLampeggio(const FineLampeggio&) = delete;
    FineLampeggio& operator=(const FineLampeggio&) = delete;
    ~FineLampeggio() { lampeggio_in_corso(app).store(false, std::memory_order_relaxed); }
    shell::AppHandle app;
};

/// What one blink keeps from its first step to its last; the flag falls when it goes,
/// also when the application ends with a step still armed.
struct StatoLampeggio {
    explicit StatoLampeggio(shell::AppHandle app) : fine(std::move(app)) {}
    FineLampeggio fine;
    std::optional<util::ImmagineRgba> normale;
    util::ImmagineRgba badge;
};

/// One step of the blink, a task of the runtime: ten steps 450 ms apart (timers of the
/// runtime) alternate the badge and the normal icon on the tray icon, then it ends on
/// the normal icon. The tray icon is looked up on every step and no handle is held
/// across a wait.
void passo_lampeggio(const shell::AppHandle& app, const std::shared_ptr<StatoLampeggio>& stato,
                     int passo) {
    if (passo < PASSI_LAMPEGGIO) {
        // Tray images are fire-and-forget: a refused one is replaced by the next step's.
        if (auto tray = app.tray(ID_TRAY)) {
            (void)tray->imposta_icona(
                passo % 2 == 0 ? std::optional<util::ImmagineRgba>(stato->badge) : stato->normale);
        }
        // Refused only when the application ends: the state goes and the flag falls.
        (void)app.dopo(INTERVALLO_LAMPEGGIO,
                       [app, stato, passo] { passo_lampeggio(app, stato, passo + 1); });
        return;
    }
    if (auto tray = app.tray(ID_TRAY)) (void)tray->imposta_icona(stato->normale);
}

/// The blink's first step: the badge shows the count read now.
void inizia_lampeggio(const shell::AppHandle& app, const std::shared_ptr<StatoLampeggio>& stato) {
    stato->normale = app.contesto().icona_predefinita;
    stato->badge =
        crea_badge(std::max(stato_cliente(app).non_lette.load(std::memory_order_relaxed), 1u));
    passo_lampeggio(app, stato, 0);
}

}  // namespace

std::atomic<bool>& lampeggio_in_corso(const shell::AppHandle& app) {
    return stato_proprio<LampeggioInCorso>(app).in_corso;
}

void richiama_attenzione(const shell::AppHandle& app) {
    auto principale = app.finestra("main");
    if (!principale) return;
    // A failed query counts as "no": the user is then not looking at the client.
    const auto visibile = principale->visibile();
    if (visibile.ok() && visibile.valore()) {
        const auto a_fuoco = principale->a_fuoco();
        if (a_fuoco.ok() && a_fuoco.valore()) return;
    }
    // Fire-and-forget: the window may be going, and the tray blink below is the other
    // half of the request.
    (void)principale->richiedi_attenzione(shell::TipoAttenzione::Informativa);

    if (lampeggio_in_corso(app).exchange(true)) return;  // a blink runs: not restarted
    auto stato = std::make_shared<StatoLampeggio>(app);
    const shell::Esito avviato = app.esegui([app, stato] { inizia_lampeggio(app, stato); });
    // Refused work is dropped with its state, which lowers the flag again.
    if (!avviato && !app.in_chiusura()) util::errore_fatale("failed to spawn thread");
}

}  // namespace lumora
