#include "media/film_pip.hpp"

#include "base/argomenti_browser.hpp"
#include "media/angolo.hpp"
#include "util/fatale.hpp"
#include "util/json.hpp"

// Window operations fail only once the window is gone or the application has ended;
// their outcomes are dropped here, as nothing is left to act on.

namespace lumora {

namespace {

constexpr shell::DimensioneLogica DIMENSIONE{400, 225};
constexpr shell::DimensioneLogica DIMENSIONE_MINIMA{280, 158};
constexpr shell::DimensioneLogica DIMENSIONE_MASSIMA{720, 405};
constexpr shell::Colore NERO{0, 0, 0, 255};

}  // namespace

std::string js_film_pip_vai(std::string_view url) {
    return "try{window.location.replace(" + util::stringa_json(url) + ")}catch(e){}";
}

shell::CostruttoreFinestra costruttore_film_pip(const util::Url& url) {
    shell::CostruttoreFinestra costruttore(std::string(ETICHETTA_FILM_PIP),
                                           shell::ContenutoFinestra::remoto(url.href()));
    imposta_argomenti_browser(costruttore)
        .titolo("Immagine nell'immagine")
        .dimensione_interna(DIMENSIONE.larghezza, DIMENSIONE.altezza)
        .dimensione_minima(DIMENSIONE_MINIMA.larghezza, DIMENSIONE_MINIMA.altezza)
        .dimensione_massima(DIMENSIONE_MASSIMA.larghezza, DIMENSIONE_MASSIMA.altezza)
        .ridimensionabile(true)
        .decorazioni(false)
        .ombra(true)
        .sempre_in_primo_piano(true)
        .nella_barra(true)
        .colore_sfondo(NERO)
        .visibile(false);
    return costruttore;
}

void posiziona_film_pip(shell::Finestra& finestra) {
    // Each step runs whatever the one before gave: a resize by the user is undone.
    (void)finestra.imposta_dimensione(DIMENSIONE);
    (void)finestra.imposta_dimensione_minima(DIMENSIONE_MINIMA);
    (void)finestra.imposta_dimensione_massima(DIMENSIONE_MASSIMA);
    (void)finestra.imposta_decorazioni(false);
    (void)finestra.imposta_sempre_in_primo_piano(true);
    porta_in_angolo(finestra);
}

void crea_finestra_film_pip(const shell::AppHandle& app, const util::Url& url) {
    auto fatta = costruttore_film_pip(url).costruisci(app);
    if (!fatta) return;
    shell::FinestraPtr finestra = fatta.valore();
    posiziona_film_pip(*finestra);
    (void)finestra->mostra();
    (void)finestra->metti_a_fuoco();
    // Placed again a moment later, by a timer of the task runtime. A window closed
    // meanwhile fails every operation, which is dropped.
    const shell::Esito armato =
        app.dopo(RITARDO_RIPOSIZIONA, [finestra] { posiziona_film_pip(*finestra); });
    if (!armato && !app.in_chiusura()) util::errore_fatale("failed to spawn thread");
}

}  // namespace lumora
