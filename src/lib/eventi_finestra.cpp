#include "lib/eventi_finestra.hpp"

#include "base/stato_cliente.hpp"
#include "lib/azioni.hpp"
#include "lib/kiosk.hpp"
#include "base/principale.hpp"
#include "notifiche/notifiche.hpp"
#include "util/tempo.hpp"

// Window operations fail only once the window is gone or the application has ended;
// their outcomes are dropped here, as nothing is left to act on.

namespace lumora {

namespace {

using Tipo = shell::EventoFinestra::Tipo;

constexpr const char* ID_ICONA_TRAY = "kx-tray";

/// A tray host shows the client's icon now: a hidden window can be found again there.
bool icona_visibile(const shell::AppHandle& app) {
    const auto tray = app.tray(ID_ICONA_TRAY);
    return tray && tray->host_presente();
}

/// The main window is never closed: kiosk mode puts it back full screen, otherwise it
/// is hidden and, the first time in the run, the user is told where it went. With no
/// tray host a hidden window could not be found again, nor the exit: the window is
/// minimised (it stays in the taskbar), the user is told once, and closing it again
/// ends the client like the menu's "Esci".
void chiusura_principale(const shell::AppHandle& app, shell::Finestra& finestra,
                         shell::EventoFinestra& evento) {
    evento.impedisci_chiusura();
    if (kiosk_attivo(app)) {
        (void)finestra.imposta_schermo_intero(true);
        (void)finestra.mostra();
        (void)finestra.metti_a_fuoco();
        return;
    }
    if (!icona_visibile(app)) {
        if (avvisi_chiusura(app).senza_tray.exchange(true)) {
            esegui_azione(app, "esci");
            return;
        }
        (void)finestra.minimizza();
        accoda_notifica(app, TITOLO_AVVISO_CHIUSURA, CORPO_AVVISO_SENZA_TRAY, "/", "sistema", "");
        return;
    }
    nascondi_principale(app);
    // The flag is set before the notice, so a notice the pipeline suppresses counts as sent.
    if (avvisi_chiusura(app).chiusura.exchange(true)) return;
    const char* corpo = film_pip_aperto(app) ? CORPO_AVVISO_CHIUSURA_FILM : CORPO_AVVISO_CHIUSURA;
    accoda_notifica(app, TITOLO_AVVISO_CHIUSURA, corpo, "/", "sistema", "");
}

void fuoco_perso_menu(const shell::AppHandle& app) {
    const auto* ganci = app.stato<GanciMenu>();
    if (ganci == nullptr || !ganci->chiudi_menu || !ganci->aperto_ms) return;
    const std::uint64_t adesso = util::millisecondi_unix(app.orologio().adesso());
    const std::uint64_t aperto = ganci->aperto_ms(app);
    const std::uint64_t trascorsi = adesso > aperto ? adesso - aperto : 0;
    if (trascorsi >= MENU_TOLLERANZA_FUOCO_MS) ganci->chiudi_menu(app);
}

}  // namespace

AvvisiChiusura& avvisi_chiusura(const shell::AppHandle& app) {
    return stato_proprio<AvvisiChiusura>(app);
}

void su_evento_finestra(const shell::AppHandle& app, const shell::FinestraPtr& finestra,
                        shell::EventoFinestra& evento) {
    if (!finestra) return;
    const std::string& etichetta = finestra->etichetta();
    switch (evento.tipo) {
        case Tipo::RichiestaChiusura:
            if (etichetta == "main") chiusura_principale(app, *finestra, evento);
            break;
        case Tipo::Distrutta:
            if (etichetta == "film-pip") stato_cliente(app).avviso_film_pip.store(false);
            break;
        case Tipo::Fuoco:
            if (etichetta == "main" && evento.fuoco) {
                segnala_riposo(app, false);
            } else if (etichetta == "menu" && !evento.fuoco) {
                fuoco_perso_menu(app);
            }
            break;
        default:
            break;
    }
}

}  // namespace lumora
