/*
 * Builds and shows toasts, acts on their clicks and buttons, and brings snoozed ones back.
 * mostra_toast has costruisci_toast pair the toast with its handler, gives it to the service,
 * tries once more under the reserve identity, and files what was shown in ToastAttivi, a list
 * guarded by its mutex. When an activation comes in, GestoreAttivazioneToast posts a navigation or
 * a read mark to the UI thread, or arms rinvia_toast, whose timers lead through riprova_rinvio
 * back to mostra_toast. The arguments written by pulsanti_toast must match the ones the handler
 * tests.
 */
#include "notifiche/toast.hpp"

#include <memory>
#include <utility>

#include "base/principale.hpp"
#include "notifiche/identita.hpp"
#include "notifiche/silenzio.hpp"
#include "preferenze/preferenze_app.hpp"
#include "shell/collegamenti_profondi.hpp"
#include "shell/contesto.hpp"
#include "util/fatale.hpp"
#include "util/json.hpp"

namespace lumora {

sistema::ServizioToast& servizio_toast(const shell::AppHandle& app) {
    if (auto* servizio = app.stato<sistema::ServizioToast>()) return *servizio;
    // Two first callers may both make one; the first registration is kept.
    const auto& contesto = app.contesto();
    app.registra_servizio<sistema::ServizioToast>(sistema::crea_servizio_toast(
        contesto.configurazione.nome_prodotto, shell::voce_desktop_app(contesto),
        contesto.icona_predefinita));
    // Read back from the state, so that a caller whose own service was not kept still returns the
    // registered one.
    return *app.stato<sistema::ServizioToast>();
}

std::string percorso_lancio(std::string_view path) {
    if (!path.empty() && path.front() == '/') return std::string(path);
    if (path == "store:") return "store:";
    return "/notifications/";
}

std::string id_ridotto(std::string_view id) {
    std::string ridotto;
    for (const char c : id) {
        // Counts the characters kept, not those read: "a/b 1" becomes "ab1", and dropped ones use
        // up none of the limit. An id made only of other characters ends up empty.
        if (ridotto.size() == MASSIMO_ID_RIDOTTO) break;
        const bool ammesso = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                             (c >= '0' && c <= '9') || c == '_' || c == '-';
        if (ammesso) ridotto.push_back(c);
    }
    return ridotto;
}

sistema::SuonoToast suono_toast(std::string_view categoria, bool suono) {
    using sistema::SuonoToast;
    // Tested first, so the mute wins over the category.
    if (!suono) return SuonoToast::Silenzioso;
    if (categoria == "menzioni") return SuonoToast::Messaggio;
    if (categoria == "ticket" || categoria == "eventi") return SuonoToast::Promemoria;
    if (categoria == "voti") return SuonoToast::Sms;
    return SuonoToast::Predefinito;
}

std::vector<sistema::PulsanteToast> pulsanti_toast(std::string_view path,
                                                   std::string_view ridotto) {
    std::vector<sistema::PulsanteToast> pulsanti{{"Apri", std::string(ARGOMENTO_APRI)}};
    // With an empty reduced id there is nothing to put after "letta:", so the button is left out.
    // The id "n-12" gives the argument "letta:n-12", which su_attivazione_toast takes apart again.
    if (!ridotto.empty())
        pulsanti.push_back(
            {"Segna come letta", std::string(PREFISSO_LETTA) + std::string(ridotto)});
    if (path != "store:") pulsanti.push_back({"Tra un'ora", std::string(ARGOMENTO_DOPO)});
    return pulsanti;
}

// ------------------------------------------------------------------ activation

GestoreAttivazioneToast::GestoreAttivazioneToast(shell::AppHandle app, std::string lancio,
                                                 std::string titolo, std::string corpo,
                                                 std::string path, std::string categoria,
                                                 std::string id)
    : app_(app.debole()),
      lancio_(std::move(lancio)),
      titolo_(std::move(titolo)),
      corpo_(std::move(corpo)),
      path_(std::move(path)),
      categoria_(std::move(categoria)),
      id_(std::move(id)) {}

void GestoreAttivazioneToast::su_attivazione_toast(const std::string& argomento) const {
    // Once the application has gone, an activation has nothing to reach.
    const shell::AppHandle app = app_.forte();
    if (!app.valido()) return;
    if (argomento == ARGOMENTO_DOPO) {
        // The snooze gets the texts and path as mostra_toast received them, so the later toast is
        // built from the same input. Its Rinvio holds the strong handle, unlike this handler.
        const shell::Esito armato =
            rinvia_toast(Rinvio{app, titolo_, corpo_, path_, categoria_, id_});
        // A timer refused during shutdown is expected and ignored; refused at any other time it is
        // fatal.
        if (!armato && !app.in_chiusura()) util::errore_fatale("failed to spawn thread");
        return;
    }
    if (argomento.starts_with(PREFISSO_LETTA)) {
        // A failure to post (the application has ended) is dropped.
        app.esegui_su_ui(
            [app, id = argomento.substr(PREFISSO_LETTA.size())] { segna_letta(app, id); });
        return;
    }
    // Posted because an activation may come in on any thread. The launch path is copied into the
    // closure, which may run after this handler has gone.
    app.esegui_su_ui([app, lancio = lancio_] { naviga_principale(app, lancio); });
}

DescrizioneToast costruisci_toast(std::string identita, const shell::AppHandle& app,
                                  std::string lancio, const std::string& titolo,
                                  const std::string& corpo, const std::string& path,
                                  const std::string& categoria, const std::string& id, bool suono,
                                  const std::string& ridotto) {
    // Title, body, path and id are copied into the handler, so it does not depend on the caller's
    // strings once the toast is up.
    auto gestore = std::make_shared<const GestoreAttivazioneToast>(app, std::move(lancio), titolo,
                                                                   corpo, path, categoria, id);
    DescrizioneToast descrizione;
    descrizione.toast.identita = std::move(identita);
    descrizione.toast.titolo = titolo;
    descrizione.toast.corpo = corpo;
    descrizione.toast.suono = suono_toast(categoria, suono);
    descrizione.toast.categoria = categoria;
    descrizione.toast.pulsanti = pulsanti_toast(path, ridotto);
    // The callback owns a share of the handler, so the handler lives as long as the service or
    // ToastAttivi keeps the toast. The capture must come before the move into descrizione.gestore
    // below, which empties the local pointer.
    descrizione.toast.su_attivazione = [gestore](const std::string& argomento) {
        gestore->su_attivazione_toast(argomento);
    };
    descrizione.gestore = std::move(gestore);
    return descrizione;
}

util::Esito mostra_toast(const shell::AppHandle& app, const std::string& titolo,
                         const std::string& corpo, const std::string& path,
                         const std::string& categoria, bool suono, const std::string& id) {
    // Must exist before the list is dereferenced at the end of this function.
    if (app.stato<ToastAttivi>() == nullptr) app.gestisci<ToastAttivi>();
    sistema::ServizioToast& servizio = servizio_toast(app);

    const auto& famiglia = famiglia_pacchetto();
    // A family name "Nome_abc" gives "Nome_abc!App".
    std::string identita =
        famiglia ? *famiglia + "!App" : app.contesto().configurazione.identificatore;
    const std::string lancio = percorso_lancio(path);
    const std::string ridotto = id_ridotto(id);

    DescrizioneToast descrizione = costruisci_toast(std::move(identita), app, lancio, titolo, corpo,
                                                    path, categoria, id, suono, ridotto);
    if (const util::Esito primo = servizio.mostra(descrizione.toast); !primo) {
        // Built again from the same values, with a new handler; only the identity differs.
        // `lancio` is passed by copy both times, so the first attempt leaves it intact.
        descrizione = costruisci_toast(std::string(IDENTITA_RISERVA), app, lancio, titolo, corpo,
                                       path, categoria, id, suono, ridotto);
        if (const util::Esito secondo = servizio.mostra(descrizione.toast); !secondo)
            return util::Esito::errore("the system showed no toast: " + primo.testo() + "; as " +
                                       std::string(IDENTITA_RISERVA) + ": " + secondo.testo());
    }

    // Declared outside the locked block, so the evicted toasts, with their handlers and callbacks,
    // are destroyed after the mutex is released.
    std::deque<DescrizioneToast> uscite;
    {
        ToastAttivi& attivi = *app.stato<ToastAttivi>();
        std::lock_guard lock(attivi.mutex);
        attivi.elenco.push_back(std::move(descrizione));
        // With 25 toasts kept, the new one makes 26 and the oldest moves out.
        while (attivi.elenco.size() > MASSIMO_TOAST_ATTIVI) {
            uscite.push_back(std::move(attivi.elenco.front()));
            attivi.elenco.pop_front();
        }
    }
    return {};
}

// ------------------------------------------------------------------ read mark

std::string js_segna_letta(std::string_view id) {
    // On a page without the hook the `&&` stops before the call, so the script does nothing.
    // stringa_json writes the id as a quoted literal.
    return "window.__kxDesktopMarkRead && window.__kxDesktopMarkRead(" + util::stringa_json(id) +
           ")";
}

void segna_letta(const shell::AppHandle& app, const std::string& id) {
    const auto finestra = app.finestra("main");
    if (!finestra) return;
    // A page hook, fire-and-forget: the page may have moved on by now.
    (void)finestra->eval(js_segna_letta(id));
}

// ------------------------------------------------------------------ snooze

namespace {

/// After a wait: another five minutes while the user is busy (asked after at most
/// MASSIMO_ATTESE_OCCUPATO waits), else the toast goes back to the UI thread. A wait
/// refused means the application is ending: the toast is dropped.
void riprova_rinvio(const std::shared_ptr<const Rinvio>& rinvio, int attese) {
    const shell::AppHandle& app = rinvio->app;
    if (app.in_chiusura()) return;
    // `attese` counts the five-minute waits already made. For a user who stays busy, the values 0
    // to 11 each add a wait; at 12 the busy state is no longer asked and the toast is shown, two
    // hours after the snooze began.
    if (attese < MASSIMO_ATTESE_OCCUPATO && utente_occupato(app)) {
        (void)app.dopo(ATTESA_OCCUPATO, [rinvio, attese] { riprova_rinvio(rinvio, attese + 1); });
        return;
    }
    // Read now, not when the snooze was armed, so a change of sound or quiet hours made during the
    // wait counts.
    const Preferenze preferenze = leggi_preferenze(app);
    const bool suono = preferenze.suoni && !in_silenzio(app, preferenze.silenzio);
    // The snoozed toast comes back as a toast only: its result is not looked at.
    app.esegui_su_ui([r = rinvio, suono] {
        (void)mostra_toast(r->app, r->titolo, r->corpo, r->path, r->categoria, suono, r->id);
    });
}

}  // namespace

shell::Esito rinvia_toast(Rinvio rinvio) {
    // One immutable copy is shared by each timer and by the final UI task. `rinvio` is emptied
    // here, so the handle below is taken from the shared copy.
    auto condiviso = std::make_shared<const Rinvio>(std::move(rinvio));
    const shell::AppHandle app = condiviso->app;
    return app.dopo(ATTESA_RINVIO, [condiviso] { riprova_rinvio(condiviso, 0); });
}

}  // namespace lumora
