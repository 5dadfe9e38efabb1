#include <algorithm>
#include <chrono>
#include <optional>

#include "barra/barra.hpp"
#include "shell/contesto.hpp"
#include "lib/globali.hpp"
#include "util/fatale.hpp"

namespace lumora {

namespace {

constexpr const char* ID_TRAY = "kx-tray";
constexpr int PASSI_LAMPEGGIO = 10;
constexpr std::chrono::milliseconds INTERVALLO_LAMPEGGIO{450};

/// Clears LAMPEGGIO_IN_CORSO when the blink ends, however it ends.
struct FineLampeggio {
    FineLampeggio() = default;
    FineLampeggio(const FineLampeggio&) = delete;
    FineLampeggio& operator=(const FineLampeggio&) = delete;
    ~FineLampeggio() { LAMPEGGIO_IN_CORSO.store(false, std::memory_order_relaxed); }
};

/// The body of the blink thread: ten steps 450 ms apart that alternate the badge and
/// the normal icon on the tray icon, which ends on the normal icon. The tray icon is
/// looked up on every step and no handle is held across a sleep.
void lampeggia_tray(const shell::AppHandle& app) {
    const FineLampeggio fine;
    const std::optional<util::ImmagineRgba> normale = app.contesto().icona_predefinita;
    const util::ImmagineRgba badge = crea_badge(std::max(NON_LETTE.load(std::memory_order_relaxed), 1u));
    for (int passo = 0; passo < PASSI_LAMPEGGIO; ++passo) {
        if (auto tray = app.tray(ID_TRAY)) {
            (void)tray->imposta_icona(passo % 2 == 0 ? std::optional<util::ImmagineRgba>(badge) : normale);
        }
        app.orologio().dormi(INTERVALLO_LAMPEGGIO);
    }
    if (auto tray = app.tray(ID_TRAY)) (void)tray->imposta_icona(normale);
}

}  // namespace

void richiama_attenzione(const shell::AppHandle& app) {
    auto principale = app.finestra("main");
    if (!principale) return;
    // A failed query counts as "no": the user is then not looking at the client.
    const auto visibile = principale->visibile();
    if (visibile.ok() && visibile.valore()) {
        const auto a_fuoco = principale->a_fuoco();
        if (a_fuoco.ok() && a_fuoco.valore()) return;
    }
    (void)principale->richiedi_attenzione(shell::TipoAttenzione::Informativa);

    if (LAMPEGGIO_IN_CORSO.exchange(true)) return;  // a blink runs: not restarted
    if (!app.avvia_thread([app] { lampeggia_tray(app); })) util::errore_fatale("failed to spawn thread");
}

}  // namespace lumora
