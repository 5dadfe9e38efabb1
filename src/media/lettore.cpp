#include "media/lettore.hpp"

#include <utility>

#include "base/argomenti_browser.hpp"
#include "base/stato_cliente.hpp"
#include "media/angolo.hpp"
#include "media/stato_media.hpp"
#include "util/fatale.hpp"
#include "util/numeri.hpp"

// Window operations fail only once the window is gone or the application has ended;
// their outcomes are dropped here, as nothing is left to act on.

namespace lumora {

namespace {

/// A volume above this counts as sounding.
constexpr double SOGLIA_MUTO = 0.001;
constexpr double MINIMO_RIPRISTINO = 0.05;
constexpr double MASSIMO_RIPRISTINO = 1.0;
constexpr double RIPRISTINO_PREDEFINITO = 0.5;

constexpr const char* PAGINA_LETTORE = "lettore.html";
constexpr shell::Colore SFONDO_LETTORE{16, 9, 31, 255};

void valuta_in_principale(const shell::AppHandle& app, const std::string& script) {
    if (auto principale = app.finestra("main")) (void)principale->eval(script);
}

}  // namespace

std::string js_media_mute(double volume, bool muto) {
    std::string script =
        "window.dispatchEvent(new CustomEvent('kx-desktop-media',{detail:{type:'volume',value:";
    script += util::numero_js(volume);
    script +=
        "}}));window.dispatchEvent(new CustomEvent('kx-desktop-media',{detail:{type:'mute',on:";
    script += muto ? "true" : "false";
    script += "}}));";
    return script;
}

VolumePrimaDelMuto& volume_prima_del_muto(const shell::AppHandle& app) {
    return stato_proprio<VolumePrimaDelMuto>(app);
}

void commuta_riproduzione(const shell::AppHandle& app) {
    valuta_in_principale(app, std::string(JS_MEDIA_TOGGLE));
}

void commuta_muto(const shell::AppHandle& app) {
    // The media lock is taken and released inside leggi_stato_media, before this one.
    const double attuale = leggi_stato_media(app).volume;
    double nuovo = 0.0;
    bool muto = false;
    {
        VolumePrimaDelMuto& prima = volume_prima_del_muto(app);
        std::lock_guard lock(prima.mutex);
        if (attuale > SOGLIA_MUTO) {
            prima.volume = attuale;
            nuovo = 0.0;
            muto = true;
        } else {
            const double ricordato = prima.volume.value_or(RIPRISTINO_PREDEFINITO);
            prima.volume.reset();
            nuovo = ricordato < MINIMO_RIPRISTINO ? MINIMO_RIPRISTINO : ricordato;
            if (nuovo > MASSIMO_RIPRISTINO) nuovo = MASSIMO_RIPRISTINO;
        }
    }
    valuta_in_principale(app, js_media_mute(nuovo, muto));
}

shell::CostruttoreFinestra costruttore_lettore() {
    shell::CostruttoreFinestra costruttore(std::string(ETICHETTA_LETTORE),
                                           shell::ContenutoFinestra::locale(PAGINA_LETTORE));
    imposta_argomenti_browser(costruttore)
        .titolo("Lumora · lettore")
        .dimensione_interna(400, 150)
        .ridimensionabile(false)
        .visibile(false)
        .decorazioni(false)
        .sempre_in_primo_piano(true)
        .nella_barra(false)
        .colore_sfondo(SFONDO_LETTORE);
    return costruttore;
}

void crea_finestra_lettore(const shell::AppHandle& app) {
    auto fatta = costruttore_lettore().costruisci(app);
    if (!fatta) return;
    shell::Finestra& finestra = *fatta.valore();
    porta_in_angolo(finestra);
    (void)finestra.mostra();
}

void mostra_lettore(const shell::AppHandle& app) {
    if (auto lettore = app.finestra(ETICHETTA_LETTORE)) {
        (void)lettore->mostra();
        (void)lettore->metti_a_fuoco();
        return;
    }
    // Built on a worker: the build waits for the UI thread. Refused only when the
    // application ends, or when no worker at all can be had.
    const shell::Esito avviato = app.esegui([app] { crea_finestra_lettore(app); });
    if (!avviato && !app.in_chiusura()) util::errore_fatale("failed to spawn thread");
}

}  // namespace lumora
