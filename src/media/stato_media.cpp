#include "media/stato_media.hpp"

#include <chrono>
#include <cmath>
#include <utility>

#include "base/stato_cliente.hpp"
#include "preferenze/preferenze_app.hpp"
#include "presenza/attivita.hpp"
#include "presenza/messaggio.hpp"
#include "util/numeri.hpp"
#include "util/utf8.hpp"

// Window operations fail only once the window is gone or the application has ended;
// their outcomes are dropped here, as nothing is left to act on.
// Work handed to the UI thread is refused only once the application has ended, when
// it has nothing left to do.

namespace lumora {

namespace {

constexpr std::size_t MASSIMO_CARATTERI_TESTO = 200;
constexpr std::string_view PREFISSO_COPERTINA = "https://";
constexpr std::size_t MASSIMO_BYTE_COPERTINA = 599;

constexpr std::string_view INIZIO_JS_VOLUME =
    "window.dispatchEvent(new CustomEvent('kx-desktop-media',{detail:{type:'volume',value:";
constexpr std::string_view INIZIO_JS_SEEK =
    "window.dispatchEvent(new CustomEvent('kx-desktop-media',{detail:{type:'seek',value:";
constexpr std::string_view FINE_JS_MEDIA = "}}))";

/// `valore` within 0..1; none (and NaN) is 0.
double in_unita(std::optional<double> valore) {
    const double v = valore.value_or(0.0);
    if (!(v >= 0.0)) return 0.0;
    return v > 1.0 ? 1.0 : v;
}

/// The wall clock in Unix seconds with the fraction; 0 before 1970.
double secondi_unix_adesso(const shell::AppHandle& app) {
    const double secondi =
        std::chrono::duration<double>(app.orologio().adesso().time_since_epoch()).count();
    return secondi > 0.0 ? secondi : 0.0;
}

MessaggioPresenza brano_da_stato(const shell::AppHandle& app, const StatoMedia& stato) {
    MessaggioPresenza::Brano brano;
    brano.titolo = stato.titolo;
    brano.artista = stato.artista;
    brano.copertina = stato.copertina;
    brano.suona = stato.suona;
    brano.tempi = tempi_brano(secondi_unix_adesso(app), stato.durata, stato.avanzamento);
    return MessaggioPresenza{std::move(brano)};
}

/// Evaluates the control script in the main window, when the value is finite.
void invia_al_lettore_del_sito(const shell::AppHandle& app, double valore,
                               std::string (*script)(double)) {
    if (!std::isfinite(valore)) return;
    auto principale = app.finestra("main");
    if (!principale) return;
    (void)principale->eval(script(valore));
}

std::string js_controllo(std::string_view inizio, double valore) {
    const double limitato = valore < 0.0 ? 0.0 : (valore > 1.0 ? 1.0 : valore);
    std::string script(inizio);
    script += util::numero_js(limitato);
    script += FINE_JS_MEDIA;
    return script;
}

}  // namespace

MediaCorrente& media_corrente(const shell::AppHandle& app) {
    return stato_proprio<MediaCorrente>(app);
}

StatoMedia leggi_stato_media(const shell::AppHandle& app) {
    MediaCorrente& corrente = media_corrente(app);
    std::lock_guard lock(corrente.mutex);
    return corrente.stato.value_or(StatoMedia{});
}

util::JsonOrdinato stato_media_json(const StatoMedia& stato) {
    util::JsonOrdinato oggetto = util::JsonOrdinato::object();
    oggetto["titolo"] = stato.titolo;
    oggetto["artista"] = stato.artista;
    oggetto["suona"] = stato.suona;
    oggetto["copertina"] = stato.copertina;
    oggetto["volume"] = stato.volume;
    oggetto["avanzamento"] = stato.avanzamento;
    oggetto["durata"] = stato.durata;
    return oggetto;
}

std::string serializza_stato_media(const StatoMedia& stato) {
    return util::json_compatto(stato_media_json(stato));
}

EventoPagina prepara_evento_musica(std::string_view evento, const StatoMedia& stato) {
    return EventoPagina{std::string(evento), serializza_stato_media(stato)};
}

StatoMedia pulisci_rapporto(const RapportoMedia& rapporto) {
    StatoMedia stato;
    stato.titolo = util::taglia_caratteri(rapporto.title, MASSIMO_CARATTERI_TESTO);
    stato.artista = util::taglia_caratteri(rapporto.artist, MASSIMO_CARATTERI_TESTO);
    stato.suona = rapporto.playing;
    const std::string& copertina = rapporto.artwork;
    if (copertina.size() >= PREFISSO_COPERTINA.size() &&
        copertina.size() <= MASSIMO_BYTE_COPERTINA && copertina.starts_with(PREFISSO_COPERTINA)) {
        stato.copertina = copertina;
    }
    stato.volume = in_unita(rapporto.volume);
    stato.avanzamento = in_unita(rapporto.seek);
    const double durata = rapporto.duration.value_or(0.0);
    stato.durata = durata > 0.0 ? durata : 0.0;
    return stato;
}

void media_state(const shell::AppHandle& app, const RapportoMedia& rapporto) {
    StatoMedia nuovo = pulisci_rapporto(rapporto);
    {
        // Held from the comparison to the store, so the presence decision and the
        // store are one step; inside it the preferences' lock and then the presence's
        // lock are taken and released in turn.
        MediaCorrente& corrente = media_corrente(app);
        std::lock_guard lock(corrente.mutex);
        const std::optional<StatoMedia>& vecchio = corrente.stato;
        if (vecchio && *vecchio == nuovo) return;
        const bool alla_presenza =
            !vecchio || vecchio->titolo != nuovo.titolo || vecchio->suona != nuovo.suona;
        if (alla_presenza && leggi_preferenze(app).discord)
            invia_presenza(app, brano_da_stato(app, nuovo));
        corrente.stato = nuovo;
    }

    const EventoPagina evento = prepara_evento_musica(EVENTO_MUSICA, nuovo);
    // Refused while no mini player is open: no one to tell.
    (void)app.emetti_a(ETICHETTA_LETTORE, evento.evento, evento.json);

    if (const auto* pulsante = app.stato<PulsanteSuonaBarra>();
        pulsante && pulsante->imposta_suona_barra) {
        (void)app.esegui_su_ui(
            [pulsante, suona = nuovo.suona] { pulsante->imposta_suona_barra(suona); });
    }
}

std::string js_media_volume(double valore) {
    return js_controllo(INIZIO_JS_VOLUME, valore);
}

std::string js_media_seek(double valore) {
    return js_controllo(INIZIO_JS_SEEK, valore);
}

void media_volume(const shell::AppHandle& app, double volume) {
    invia_al_lettore_del_sito(app, volume, js_media_volume);
}

void media_seek(const shell::AppHandle& app, double valore) {
    invia_al_lettore_del_sito(app, valore, js_media_seek);
}

}  // namespace lumora
