/*
 * Turns the text id of a menu or tray entry into an action on the window, the preferences, the
 * activity list or the application itself. Ids chosen in the menu page come through `menu_azione`
 * and those of the tray's own menu through `su_menu_tray`; both decide whether the menu window
 * closes and then hand the id to `esegui_azione`, which picks one handler. Handlers that change a
 * preference edit the managed record under its mutex, release it, save, and then bring the tray or
 * the shortcuts in line. Slow work goes to lanes or threads, and the hooks in `GanciAzioni` must
 * be registered before the update and start-at-login actions can do anything.
 */
#include "lib/azioni.hpp"

#include <filesystem>
#include <limits>
#include <mutex>
#include <system_error>
#include <vector>

#include "barra/barra.hpp"
#include "configurazione/impostazioni.hpp"
#include "download/download.hpp"
#include "base/stato_cliente.hpp"
#include "lib/kiosk.hpp"
#include "base/principale.hpp"
#include "lib/scorciatoie.hpp"
#include "media/lettore.hpp"
#include "menu/finestra_menu.hpp"
#include "base/pagina_menu.hpp"
#include "notifiche/attivita.hpp"
#include "notifiche/identita.hpp"
#include "notifiche/notifiche.hpp"
#include "preferenze/preferenze_app.hpp"
#include "presenza/messaggio.hpp"
#include "shell/servizi.hpp"
#include "util/diagnostica.hpp"
#include "util/fatale.hpp"
#include "util/url.hpp"

// Window operations fail only once the window is gone or the application has ended;
// their outcomes are dropped here, as nothing is left to act on.

namespace lumora {

namespace {

// `substr` clamps its length, so a text shorter than the prefix compares unequal instead of
// throwing.
bool inizia_con(std::string_view testo, std::string_view prefisso) {
    return testo.substr(0, prefisso.size()) == prefisso;
}

// Quitting has three outcomes. In kiosk mode it is refused and the main window is brought back
// full screen. With a film window open, the first request only hides the main window and notifies,
// and a second one closes the film and ends the application. Otherwise the application ends at
// once.
void esci(const shell::AppHandle& app) {
    if (kiosk_attivo(app)) {
        if (auto principale = app.finestra("main")) {
            (void)principale->mostra();
            (void)principale->imposta_schermo_intero(true);
            (void)principale->metti_a_fuoco();
        }
        return;
    }
    if (film_pip_aperto(app)) {
        // `exchange` returns the previous value, so testing and marking are one step: false means
        // the notice has not been given yet, true means this is the repeated request.
        if (!stato_cliente(app).avviso_film_pip.exchange(true)) {
            nascondi_principale(app);
            chiudi_menu(app);
            accoda_notifica(app, TITOLO_AVVISO_FILM, CORPO_AVVISO_FILM, "/", "sistema", "");
            return;
        }
        chiudi_finestra_film_pip(app);
    } else {
        // With no film open the mark is cleared, so a later film would get its own notice.
        stato_cliente(app).avviso_film_pip.store(false);
    }
    app.esci(0);
}

// Goes to the site's home page, not the page now shown. The mode is read at each call, so the
// `app` parameter follows a kiosk change made since the start.
void ricarica(const shell::AppHandle& app) {
    auto principale = app.finestra("main");
    if (!principale) return;
    const std::string indirizzo = std::string(configurazione::URL_SITO) +
                                  "/?app=" + (kiosk_attivo(app) ? "kiosk" : "desktop");
    const auto analizzato = util::Url::analizza(indirizzo);
    if (!analizzato) util::errore_fatale("invalid reload address");
    (void)principale->naviga(analizzato->href());
}

void apri_cartella_download(const shell::AppHandle& app) {
    // Finding the folder may read the user's settings files and making it writes to the
    // disk: both on the download folder's lane, off the UI thread. The folder is opened
    // back on the UI thread, where the opener always runs. The runtime and the UI loop
    // refuse work only while the application ends: nothing to open then.
    (void)app.esegui_lungo(CORSIA_CARTELLA_DOWNLOAD, 1, [app] {
        const auto cartella = cartella_download();
        if (!cartella) return;
        std::error_code ignorato;
        // A folder that already exists is no error here; after a real failure the opening is still
        // attempted.
        std::filesystem::create_directories(*cartella, ignorato);
        (void)app.esegui_su_ui([app, cartella = *cartella] {
            if (auto* apritore = app.stato<shell::Apritore>())
                util::segnala_se_fallito(apritore->apri_percorso(cartella), "download folder");
        });
    });
}

void aggiorna(const shell::AppHandle& app) {
    if (famiglia_pacchetto()) {
        util::segnala_se_fallito(apri_pagina_store(app), "Store page");
        return;
    }
    // The hook is looked up at each call; with no record, or an empty hook, the action does
    // nothing. The `true` marks the check as asked for by the user.
    if (auto* ganci = app.stato<GanciAzioni>(); ganci && ganci->avvia_controllo_aggiornamenti) {
        ganci->avvia_controllo_aggiornamenti(app, true);
    }
}

// The lambda holds its own copy of the handle, since it may run after this function has returned.
// A refused start is fatal unless the application is closing.
void cambia_avvio_in_thread(const shell::AppHandle& app) {
    const shell::Esito avviato = app.esegui([app] {
        if (auto* ganci = app.stato<GanciAzioni>(); ganci && ganci->cambia_avvio)
            ganci->cambia_avvio(app);
    });
    if (!avviato && !app.in_chiusura()) util::errore_fatale("failed to spawn thread");
}

void apri_attivita(const shell::AppHandle& app, std::uint64_t indice) {
    const auto voci = leggi_attivita(app);
    // The list is read afresh, so an index past its end, as after a clearing, is ignored. The
    // comparison comes before the cast, so a large 64-bit index cannot shrink into a valid one.
    if (indice < voci.size()) naviga_principale(app, voci[static_cast<std::size_t>(indice)].path);
}

void svuota_attivita(const shell::AppHandle& app) {
    // On the notifications' lane, behind the ones queued before it: a notification
    // asked for before the list was cleared never reappears after the clearing.
    auto lavoro = [app] {
        salva_attivita(app, {});
        aggiorna_tray(app);
    };
    // A refusal leaves the list as it is: it is never written on the UI thread.
    const shell::Esito accodato = app.esegui_in_corsia(CORSIA_NOTIFICHE, 1, std::move(lavoro));
    if (!accodato && !app.in_chiusura())
        util::segnala_errore("clearing the activity list", accodato.testo());
}

// An id such as `x` flips the preference `sc_x`. Without a managed record nothing is flipped, but
// the shortcuts and the tray are still refreshed.
void cambia_scorciatoia(const shell::AppHandle& app, std::string_view id) {
    if (auto* preferenze = app.stato<PreferenzeGestite>()) {
        {
            // The inner scope ends the lock before the save: the mutex is not recursive and must
            // not be held across calls that may need the record.
            std::lock_guard lock(preferenze->mutex);
            inverti_preferenza(preferenze->valore, "sc_" + std::string(id));
        }
        salva_preferenze_cambiate(app);
    }
    registra_scorciatoie(app);
    aggiorna_tray(app);
}

void imposta_silenzio(const shell::AppHandle& app, std::uint8_t indice) {
    if (auto* preferenze = app.stato<PreferenzeGestite>()) {
        {
            std::lock_guard lock(preferenze->mutex);
            preferenze->valore.silenzio = indice;
        }
        salva_preferenze_cambiate(app);
    }
    aggiorna_tray(app);
}

void cambia_preferenza(const shell::AppHandle& app, std::string_view chiave) {
    auto* preferenze = app.stato<PreferenzeGestite>();
    if (preferenze == nullptr) {
        aggiorna_tray(app);
        return;
    }
    {
        std::unique_lock lock(preferenze->mutex);
        inverti_preferenza(preferenze->valore, chiave);
        // This case returns early, so it unlocks by hand before saving and reading the preferences
        // back. The mode is set from the stored value, not by inverting the current mode as the
        // plain `kiosk` action does.
        if (chiave == "kiosk") {
            lock.unlock();
            salva_preferenze_cambiate(app);
            imposta_kiosk(app, leggi_preferenze(app).kiosk);
            return;
        }
        // Tested after the flip, so the message goes out only when the preference has just been
        // turned off.
        if (chiave == "discord" && !preferenze->valore.discord) {
            invia_presenza(app, MessaggioPresenza{MessaggioPresenza::Spegni{}});
        }
    }
    salva_preferenze_cambiate(app);
    aggiorna_tray(app);
}

}  // namespace

// Callers apply their change without waiting for the save's outcome. The callback deals with a
// save that failed: it notifies the user, then registers the shortcuts and refreshes the tray
// again on the UI thread.
void salva_preferenze_cambiate(const shell::AppHandle& app) {
    salva_preferenze_gestite(app, [app] {
        accoda_notifica(app, TITOLO_PREFERENZE_NON_SALVATE, CORPO_PREFERENZE_NON_SALVATE, "/",
                        "sistema", "");
        // What follows the record follows it back; not at all once the application
        // has ended.
        (void)app.esegui_su_ui([app] {
            registra_scorciatoie(app);
            aggiorna_tray(app);
        });
    });
}

// Accepts decimal digits after at most one `+`. Empty text, a lone `+`, a minus sign, a space or a
// value above `massimo` gives no number.
std::optional<std::uint64_t> leggi_numero_azione(std::string_view testo, std::uint64_t massimo) {
    if (!testo.empty() && testo.front() == '+') testo.remove_prefix(1);
    if (testo.empty()) return std::nullopt;
    std::uint64_t valore = 0;
    for (const char c : testo) {
        if (c < '0' || c > '9') return std::nullopt;
        const auto cifra = static_cast<std::uint64_t>(c - '0');
        // Checks the limit before multiplying, so nothing overflows. With `massimo` 255 and
        // `valore` 25, a digit 5 gives (255 - 5) / 10 = 25 and passes as 255, while a digit 6
        // gives 24 and is refused. `massimo` must be at least 9, or the subtraction could wrap.
        if (valore > (massimo - cifra) / 10) return std::nullopt;
        valore = valore * 10 + cifra;
    }
    return valore;
}

// Whole ids are compared first, then prefixes whose remainder is the argument:
// `pag:/notifications/` navigates to `/notifications/`. An unknown id, or a number that does not
// parse, falls through to the end and does nothing.
void esegui_azione(const shell::AppHandle& app, const std::string& id) {
    if (id == "apri") return mostra_principale(app);
    if (id == "mute") return commuta_muto(app);
    if (id == "musica") return commuta_riproduzione(app);
    if (id == "lettore") return mostra_lettore(app);
    if (id == "discord")
        return util::segnala_se_fallito(apri_invito_discord(app), "Discord invitation");
    if (id == "store_agg") return util::segnala_se_fallito(apri_pagina_store(app), "Store page");
    if (id == "kiosk") return imposta_kiosk(app, !kiosk_attivo(app));
    if (id == "esci") return esci(app);
    if (id == "avvio") return cambia_avvio_in_thread(app);
    if (id == "aggiorna") return aggiorna(app);
    if (id == "ricarica") return ricarica(app);
    if (id == "att_svuota") return svuota_attivita(app);
    if (id == "download_cartella") return apri_cartella_download(app);

    const std::string_view testo = id;
    if (inizia_con(testo, "pag:")) return naviga_principale(app, std::string(testo.substr(4)));
    if (inizia_con(testo, "att:")) {
        if (const auto n =
                leggi_numero_azione(testo.substr(4), std::numeric_limits<std::uint64_t>::max())) {
            return apri_attivita(app, *n);
        }
    }
    if (inizia_con(testo, "sc:")) return cambia_scorciatoia(app, testo.substr(3));
    if (inizia_con(testo, "silenzio:")) {
        if (const auto n =
                leggi_numero_azione(testo.substr(9), std::numeric_limits<std::uint8_t>::max())) {
            return imposta_silenzio(app, static_cast<std::uint8_t>(*n));
        }
    }
    if (inizia_con(testo, "pref:")) return cambia_preferenza(app, testo.substr(5));
}

// A new action that should keep the menu open must be listed here as well as in `esegui_azione`;
// both menus consult this test.
bool azione_lascia_menu_aperto(std::string_view id) {
    return inizia_con(id, "pref:") || inizia_con(id, "sc:") || inizia_con(id, "silenzio:") ||
           id == "musica" || id == "kiosk" || id == "avvio";
}

void menu_azione(const shell::AppHandle& app, const std::string& id) {
    if (!azione_lascia_menu_aperto(id)) {
        chiudi_menu(app);
        esegui_azione(app, id);
        return;
    }
    esegui_azione(app, id);
    // The page is redrawn after the action to show the new state. `avvio` is left out because its
    // change runs on another thread and may not be done yet.
    if (id != "avvio") aggiorna_pagina_menu(app);
}

void menu_chiudi(const shell::AppHandle& app) {
    chiudi_menu(app);
}

// Each first string comes back as `scelta.id` in `su_menu_tray`. The two `VOCE_TRAY_` ids are
// handled there, and the others must be ids that `esegui_azione` knows.
std::vector<shell::VoceMenuTray> voci_menu_tray() {
    return {
        {"apri", "Apri Lumora"},
        {VOCE_TRAY_MENU, "Apri il menu"},
        {"pag:/notifications/", "Notifiche"},
        {VOCE_TRAY_IMPOSTAZIONI, "Impostazioni"},
        {"", ""},
        {"esci", "Esci"},
    };
}

void su_menu_tray(const shell::AppHandle& app, const shell::SceltaMenuTray& scelta) {
    const bool impostazioni = scelta.id == VOCE_TRAY_IMPOSTAZIONI;
    if (impostazioni || scelta.id == VOCE_TRAY_MENU) {
        // Near the pointer, which stands where the entry was chosen: beside the icon.
        double x = 0;
        double y = 0;
        if (scelta.puntatore) {
            x = scelta.puntatore->x;
            y = scelta.puntatore->y;
        } else {
            StatoFinestraMenu& menu = stato_finestra_menu(app);
            // Both coordinates are read under one lock so that they belong to the same click; the
            // lock ends with this branch, before the menu is opened.
            std::lock_guard lock(menu.mutex_clic);
            x = menu.clic_x;
            y = menu.clic_y;
        }
        apri_menu_da_tray(app, x, y, impostazioni);
        return;
    }
    // The menu window may be open beside the host's menu; the action comes first.
    if (!azione_lascia_menu_aperto(scelta.id)) chiudi_menu(app);
    esegui_azione(app, scelta.id);
}

}  // namespace lumora
