#include "notifiche/notifiche.hpp"

#include <algorithm>
#include <memory>
#include <utility>

#include "barra/barra.hpp"
#include "notifiche/attivita.hpp"
#include "notifiche/categorie.hpp"
#include "notifiche/silenzio.hpp"
#include "notifiche/toast.hpp"
#include "preferenze/preferenze_app.hpp"
#include "shell/servizi.hpp"
#include "util/utf8.hpp"

namespace lumora {

std::string normalizza_percorso(std::string_view percorso) {
    if (percorso.starts_with("/") || percorso == "store:") return std::string(percorso);
    return std::string(PERCORSO_NOTIFICHE);
}

void invia_notifica(const shell::AppHandle& app, const std::string& titolo,
                    const std::string& corpo, const std::string& percorso, const std::string& tipo,
                    const std::string& id) {
    const Preferenze preferenze = leggi_preferenze(app);
    // The category comes from the whole kind, before the kind is cut for the record.
    const std::string_view categoria = id_categoria(categoria_da_tipo(tipo));
    if (!categoria_attiva(preferenze, categoria)) return;

    const std::string titolo_corto = util::taglia_caratteri(titolo, MASSIMO_TITOLO);
    const std::string corpo_corto = util::taglia_caratteri(corpo, MASSIMO_CORPO);

    Voce voce;
    voce.title = titolo_corto;
    voce.body = corpo_corto;
    // Cut before normalising, so a huge path is never copied whole; the result is the
    // same, as a cut path keeps its leading "/" and only "store:" itself is "store:".
    voce.path = normalizza_percorso(util::taglia_caratteri(percorso, MASSIMO_PERCORSO_VOCE));
    voce.kind = util::taglia_caratteri(tipo, MASSIMO_TIPO);
    voce.at = std::max<std::int64_t>(0, util::secondi_unix(app.orologio().adesso()));
    registra_attivita(app, voce);

    // A busy user keeps the entry but gets neither attention nor toast.
    if (utente_occupato(app)) return;
    richiama_attenzione(app);

    // Quiet hours only take the sound away.
    const bool suono = preferenze.suoni && !in_silenzio(app, preferenze.silenzio);
    if (!mostra_toast(app, titolo_corto, corpo_corto, percorso, std::string(categoria), suono,
                      id)) {
        // The last resort: when it fails too the notice stays in the activity list only.
        if (auto* notificatore = app.stato<shell::Notificatore>())
            (void)notificatore->mostra(titolo_corto, corpo_corto);
    }
}

void accoda_notifica(const shell::AppHandle& app, std::string titolo, std::string corpo,
                     std::string percorso, std::string tipo, std::string id,
                     std::function<void()> poi) {
    struct Richiesta {
        std::string titolo, corpo, percorso, tipo, id;
        std::function<void()> poi;
    };
    auto richiesta = std::make_shared<Richiesta>(Richiesta{std::move(titolo), std::move(corpo),
                                                           std::move(percorso), std::move(tipo),
                                                           std::move(id), std::move(poi)});
    auto lavoro = [app, richiesta] {
        invia_notifica(app, richiesta->titolo, richiesta->corpo, richiesta->percorso,
                       richiesta->tipo, richiesta->id);
        if (richiesta->poi) richiesta->poi();
    };
    // Refused when the application ends or no worker at all can be had: the notice is
    // dropped, never run on the caller's thread, and whoever waits for it is released.
    if (!app.esegui_in_corsia(CORSIA_NOTIFICHE, 1, lavoro).ok() && richiesta->poi) richiesta->poi();
}

void posta_notifica(const shell::AppHandle& app, std::string titolo, std::string corpo,
                    std::string percorso, std::string tipo, std::string id,
                    std::function<void()> poi) {
    /// Runs `poi` when the last holder lets go: after the pipeline, or with work
    /// dropped unrun.
    struct Fine {
        explicit Fine(std::function<void()> f) : poi(std::move(f)) {}
        Fine(const Fine&) = delete;
        Fine& operator=(const Fine&) = delete;
        ~Fine() {
            if (!poi) return;
            try {
                poi();
            } catch (...) {
                // The caller's continuation has nobody to report to.
            }
        }
        std::function<void()> poi;
    };
    struct Richiesta {
        std::string titolo, corpo, percorso, tipo, id;
        std::shared_ptr<Fine> fine;
    };
    auto richiesta = std::make_shared<Richiesta>(
        Richiesta{std::move(titolo), std::move(corpo), std::move(percorso), std::move(tipo),
                  std::move(id), std::make_shared<Fine>(std::move(poi))});
    auto accoda = [app](const std::shared_ptr<Richiesta>& r) {
        accoda_notifica(app, r->titolo, r->corpo, r->percorso, r->tipo, r->id,
                        [fine = r->fine] { (void)fine; });  // holds `fine` until it runs
    };
    if (app.su_thread_ui()) return accoda(richiesta);
    const bool postata = app.esegui_su_ui([app, richiesta, accoda] { accoda(richiesta); });
    if (postata) return;
    // No UI thread any more: the pipeline runs here.
    invia_notifica(app, richiesta->titolo, richiesta->corpo, richiesta->percorso, richiesta->tipo,
                   richiesta->id);
}

}  // namespace lumora
