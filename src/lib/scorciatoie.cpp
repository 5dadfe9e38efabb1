#include "lib/scorciatoie.hpp"

#include "base/principale.hpp"
#include "media/lettore.hpp"
#include "preferenze/preferenze_app.hpp"

namespace lumora {

namespace {

using shell::Scorciatoia;

constexpr std::uint8_t CTRL_ALT = Scorciatoia::Ctrl | Scorciatoia::Alt;
constexpr std::uint8_t CTRL_ALT_SHIFT = Scorciatoia::Ctrl | Scorciatoia::Alt | Scorciatoia::Shift;

bool corrisponde(const Scorciatoia& scorciatoia, std::uint8_t modificatori,
                 std::string_view codice) {
    return scorciatoia.modificatori == modificatori && scorciatoia.codice == codice;
}

/// Shows the main window when it is missing, hidden or of unknown visibility;
/// hides it when visible, except in kiosk mode.
void mostra_o_nascondi(const shell::AppHandle& app) {
    bool visibile = false;
    if (auto principale = app.finestra("main")) {
        const auto risposta = principale->visibile();
        visibile = risposta.ok() && risposta.valore();
    }
    if (!visibile) {
        mostra_principale(app);
    } else if (!kiosk_attivo(app)) {
        nascondi_principale(app);
    }
}

}  // namespace

void registra_scorciatoie(const shell::AppHandle& app) {
    const Preferenze preferenze = leggi_preferenze(app);
    auto* globali = app.stato<shell::ScorciatoieGlobali>();
    if (globali == nullptr) return;
    // A combination left registered does nothing: the handler checks the switch first.
    (void)globali->annulla_tutte();
    for (const auto& voce : SCORCIATOIE) {
        if (!scorciatoia_attiva(preferenze, voce.id)) continue;
        const auto scorciatoia = Scorciatoia::analizza(voce.acceleratore);
        if (!scorciatoia) continue;
        // Another application may hold the combination: this one then stays without it,
        // and nothing is reported.
        (void)globali->registra(*scorciatoia);
    }
}

void su_scorciatoia(const shell::AppHandle& app, const Scorciatoia& scorciatoia,
                    shell::StatoTasto stato) {
    if (stato != shell::StatoTasto::Premuto) return;
    const Preferenze p = leggi_preferenze(app);
    if (corrisponde(scorciatoia, CTRL_ALT_SHIFT, "KeyM")) {
        if (p.sc_mute) commuta_muto(app);
    } else if (corrisponde(scorciatoia, CTRL_ALT, "KeyM")) {
        if (p.sc_musica) commuta_riproduzione(app);
    } else if (corrisponde(scorciatoia, CTRL_ALT, "KeyV")) {
        if (p.sc_mostra) mostra_o_nascondi(app);
    } else if (corrisponde(scorciatoia, CTRL_ALT, "KeyL")) {
        if (p.sc_lettore) mostra_lettore(app);
    } else if (corrisponde(scorciatoia, CTRL_ALT, "KeyN")) {
        if (p.sc_notifiche) naviga_principale(app, "/notifications/");
    }
}

}  // namespace lumora
