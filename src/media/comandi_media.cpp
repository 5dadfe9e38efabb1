#include "media/comandi_media.hpp"

#include "base/principale.hpp"
#include "media/film_pip.hpp"
#include "media/lettore.hpp"
#include "media/stato_media.hpp"
#include "util/fatale.hpp"
#include "util/url.hpp"

// Window operations fail only once the window is gone or the application has ended;
// their outcomes are dropped here, as nothing is left to act on.

namespace lumora {

void comando_media_state(const shell::AppHandle& app, const std::string& title,
                         const std::string& artist, bool playing, const std::string& artwork,
                         std::optional<double> volume, std::optional<double> seek,
                         std::optional<double> duration) {
    media_state(app, RapportoMedia{title, artist, playing, artwork, volume, seek, duration});
}

util::JsonOrdinato comando_media_stato(const shell::AppHandle& app) {
    return stato_media_json(leggi_stato_media(app));
}

void comando_media_volume(const shell::AppHandle& app, double volume) {
    media_volume(app, volume);
}

void comando_media_seek(const shell::AppHandle& app, double valore) {
    media_seek(app, valore);
}

void comando_media_mute(const shell::AppHandle& app) {
    commuta_muto(app);
}

void comando_media_toggle(const shell::AppHandle& app) {
    commuta_riproduzione(app);
}

void apri_lettore(const shell::AppHandle& app) {
    mostra_lettore(app);
}

void lettore_chiudi(const shell::AppHandle& app) {
    if (auto lettore = app.finestra(ETICHETTA_LETTORE)) (void)lettore->chiudi();
}

void apri_film_pip(const shell::AppHandle& app, const std::string& url) {
    auto analizzato = util::Url::analizza(url);
    if (!analizzato) return;
    const util::Url& indirizzo = analizzato.valore();
    if (indirizzo.scheme() != "https" || !indirizzo.ha_host()) return;
    // The parser gives domain names in ASCII lower case.
    if (!dominio_proprio(indirizzo.hostname())) return;

    if (auto finestra = app.finestra(ETICHETTA_FILM_PIP)) {
        (void)finestra->eval(js_film_pip_vai(indirizzo.href()));
        posiziona_film_pip(*finestra);
        (void)finestra->mostra();
        (void)finestra->metti_a_fuoco();
        return;
    }
    // Two quick calls may both get here: the shell builds one window and the other
    // build fails on the existing label, which the creation thread drops.
    const shell::Esito avviato =
        app.esegui([app, indirizzo] { crea_finestra_film_pip(app, indirizzo); });
    if (!avviato && !app.in_chiusura()) util::errore_fatale("failed to spawn thread");
}

void film_pip_chiudi(const shell::AppHandle& app) {
    if (auto finestra = app.finestra(ETICHETTA_FILM_PIP)) (void)finestra->chiudi();
}

}  // namespace lumora
