/*
 * Keeps windows, tray icons and the UI queue of the shell as plain objects in memory, so that code
 * above the native layer can be driven and inspected without a real window system. A window setter
 * passes through one path: the request is logged, destruction and scripted failures are checked,
 * and only then does the state change. Events go to the Nucleo after the window's lock is
 * released, so its handlers can call back into the window. The methods that play the user or the
 * page enter from the other side and feed navigations, closings and command calls to the Nucleo.
 * `avvia` has to run before windows, trays or calls are made, because they all use the Nucleo it
 * stores.
 */
#include "shell/memoria/backend_memoria.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <utility>

#include "util/json.hpp"
#include "util/url.hpp"

namespace lumora::shell::memoria {

namespace {

std::string testo_bool(bool si) {
    return si ? "true" : "false";
}

// Shared by the size setter and both limit setters, so a size has the same form in the log
// wherever it appears.
std::string testo_dimensione(DimensioneLogica d) {
    return util::json_compatto(
        util::JsonOrdinato{{"larghezza", d.larghezza}, {"altezza", d.altezza}});
}

// One text for setters, reads and monitor queries, so a destroyed window answers with the same
// error whichever path is taken.
const std::string ERRORE_DISTRUTTA = "the window was destroyed";

}  // namespace

// ---------------------------------------------------------------- FinestraMemoria

namespace {
/// Fake native handles: distinct per window, never 0.
std::atomic<std::uintptr_t> PROSSIMA_MANIGLIA{0x1000};
}  // namespace

// Seeds the state directly from the settings, so creation leaves nothing in the operation log and
// sends no events. The body must read `impostazioni_`, since the parameter has already been moved
// from. Handles advance by 0x10: the first window gets 0x1000, the next 0x1010.
FinestraMemoria::FinestraMemoria(Nucleo& nucleo, ImpostazioniFinestra impostazioni,
                                 std::weak_ptr<Finestra> finestra)
    : nucleo_(nucleo),
      impostazioni_(std::move(impostazioni)),
      finestra_(std::move(finestra)),
      maniglia_nativa_(PROSSIMA_MANIGLIA.fetch_add(0x10)) {
    stato_.visibile = impostazioni_.visibile;
    // A window created hidden starts without focus even when its settings ask for it, the same
    // rule `metti_a_fuoco` keeps.
    stato_.a_fuoco = impostazioni_.visibile && impostazioni_.a_fuoco;
    stato_.schermo_intero = impostazioni_.schermo_intero;
    stato_.decorazioni = impostazioni_.decorazioni;
    stato_.sempre_in_primo_piano = impostazioni_.sempre_in_primo_piano;
    stato_.nella_barra = impostazioni_.nella_barra;
    stato_.titolo = impostazioni_.titolo;
    stato_.url = impostazioni_.contenuto.url();
    if (impostazioni_.dimensione_interna) stato_.dimensione = *impostazioni_.dimensione_interna;
    stato_.dimensione_minima = impostazioni_.dimensione_minima;
    stato_.dimensione_massima = impostazioni_.dimensione_massima;
    if (impostazioni_.posizione) {
        // Rounds to the nearest whole number, halves away from zero: 10.5 becomes 11 and -10.5
        // becomes -11.
        stato_.posizione = {static_cast<std::int32_t>(std::lround(impostazioni_.posizione->x)),
                            static_cast<std::int32_t>(std::lround(impostazioni_.posizione->y))};
    }
}

// Gives null both for a null window and for one whose native side is of another type, so callers
// have to check the result.
std::shared_ptr<FinestraMemoria> FinestraMemoria::di(const FinestraPtr& finestra) {
    return finestra ? std::dynamic_pointer_cast<FinestraMemoria>(finestra->nativa()) : nullptr;
}

bool FinestraMemoria::viva() const {
    std::lock_guard lock(mutex_);
    return !stato_.distrutta;
}

// Returns a copy taken under the lock: the fields agree with each other, but later changes do not
// reach it.
FinestraMemoria::Stato FinestraMemoria::stato() const {
    std::lock_guard lock(mutex_);
    return stato_;
}

std::vector<Operazione> FinestraMemoria::operazioni() const {
    std::lock_guard lock(mutex_);
    return operazioni_;
}

// Gives the values logged under exactly this name, oldest first. Attempts that failed are
// included, because `registra` logs before it checks.
std::vector<std::string> FinestraMemoria::operazioni(std::string_view nome) const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> valori;
    for (const auto& op : operazioni_) {
        if (op.nome == nome) valori.push_back(op.valore);
    }
    return valori;
}

// Scripts are only logged, not run; those refused by a scripted failure or a destroyed window are
// listed too. Takes no lock here because `operazioni` takes it.
std::vector<std::string> FinestraMemoria::eval_eseguiti() const {
    return operazioni("eval");
}

// Holds only the emissions that succeeded, with their JSON; the refused ones appear just in the
// operation log.
std::vector<std::pair<std::string, std::string>> FinestraMemoria::eventi_emessi() const {
    std::lock_guard lock(mutex_);
    return eventi_;
}

void FinestraMemoria::svuota_registro() {
    std::lock_guard lock(mutex_);
    operazioni_.clear();
    eventi_.clear();
}

// `operazione` is the name that `registra` or `guasto` looks up, for example "mostra" or
// "elenco_monitor". The failure repeats on every such call until an empty `errore` removes it,
// unlike a scripted creation failure, which is used up by one attempt.
void FinestraMemoria::fallisci(const std::string& operazione, std::string errore) {
    std::lock_guard lock(mutex_);
    if (errore.empty()) {
        guasti_.erase(operazione);
    } else {
        guasti_[operazione] = std::move(errore);
    }
}

void FinestraMemoria::imposta_monitor(std::optional<Monitor> monitor) {
    std::lock_guard lock(mutex_);
    monitor_ = std::move(monitor);
}

void FinestraMemoria::imposta_schermo(std::vector<Monitor> elenco,
                                      std::optional<std::size_t> primario) {
    std::lock_guard lock(mutex_);
    schermo_.emplace(std::move(elenco), primario);
}

// Reads without locking, so the caller must hold `mutex_`. A list given to `imposta_schermo` wins;
// otherwise a single monitor from `imposta_monitor` counts as a list of one whose primary is index
// 0; with neither, the list is empty and has no primary.
std::pair<std::vector<Monitor>, std::optional<std::size_t>> FinestraMemoria::schermo() const {
    if (schermo_) return *schermo_;
    if (monitor_) return {{*monitor_}, 0};
    return {};
}

// The same checks as `registra` without the log entry, so queries leave no trace among the
// operations. The caller holds `mutex_`. Destruction is tested first and hides any scripted
// failure.
std::optional<std::string> FinestraMemoria::guasto(const std::string& lettura) const {
    if (stato_.distrutta) return ERRORE_DISTRUTTA;
    if (auto it = guasti_.find(lettura); it != guasti_.end()) return it->second;
    return std::nullopt;
}

void FinestraMemoria::imposta_maniglia_nativa(std::uintptr_t maniglia) {
    std::lock_guard lock(mutex_);
    maniglia_nativa_ = maniglia;
}

std::uintptr_t FinestraMemoria::maniglia_nativa() const {
    std::lock_guard lock(mutex_);
    return maniglia_nativa_;
}

void FinestraMemoria::imposta_fattore_scala(double fattore) {
    std::lock_guard lock(mutex_);
    fattore_scala_ = fattore;
}

// The entry is written before the checks, so tests also see requests that were refused. An empty
// result means the caller may go on with the change.
std::optional<std::string> FinestraMemoria::registra(const std::string& nome, std::string valore) {
    // mutex_ held by the caller
    operazioni_.push_back({nome, std::move(valore)});
    if (stato_.distrutta) return ERRORE_DISTRUTTA;
    if (auto it = guasti_.find(nome); it != guasti_.end()) return it->second;
    return std::nullopt;
}

// Logging, checking and changing happen under one lock, so no other thread sees the entry without
// its effect. `cambia` is not called on an error, and it runs with the lock held: anything that
// calls out, such as an event, belongs after this returns.
template <typename F>
Esito FinestraMemoria::modifica(const std::string& nome, std::string valore, F cambia) {
    std::lock_guard lock(mutex_);
    if (auto errore = registra(nome, std::move(valore))) return Esito::errore(*errore);
    cambia(stato_);
    return {};
}

// `lettura` runs under the lock and may read the members directly. Only destruction makes these
// reads fail; failures set with `fallisci` are not looked up here.
template <typename T, typename F>
Risultato<T> FinestraMemoria::leggi(F lettura) const {
    std::lock_guard lock(mutex_);
    if (stato_.distrutta) return Risultato<T>::errore(ERRORE_DISTRUTTA);
    return lettura();
}

// Loading ends at once: the started and finished callbacks follow each other in the same call. The
// URL is stored and the Nucleo told of the new document first, so a callback that reads the window
// already finds the new page.
void FinestraMemoria::carica(const std::string& url) {
    {
        std::lock_guard lock(mutex_);
        stato_.url = url;
    }
    nucleo_.documento_nuovo(etichetta());
    if (impostazioni_.su_caricamento) {
        const FinestraPtr io = finestra();
        impostazioni_.su_caricamento(io, FaseCaricamento::Iniziato, url);
        impostazioni_.su_caricamento(io, FaseCaricamento::Finito, url);
    }
}

// Gives false, with the current page left as it is, when the filter refuses the URL or when the
// URL does not parse. Parsing is done only for the filter: without one, any text is loaded as it
// stands.
bool FinestraMemoria::naviga_utente(const std::string& url, bool azione_utente) {
    if (impostazioni_.filtro_navigazione) {
        const auto analizzato = util::Url::analizza(url);
        if (!analizzato) return false;
        AttivazioneUtente azione;
        if (azione_utente) {
            // The flag is shared so that copies of the closure still stand for one action: the
            // first call on any copy gives true and clears it, later calls give false. A flag
            // stored by value would give each copy an activation of its own.
            azione = AttivazioneUtente([disponibile = std::make_shared<bool>(true)] {
                return std::exchange(*disponibile, false);
            });
        }
        if (!impostazioni_.filtro_navigazione(analizzato.valore(), azione)) return false;
    }
    carica(url);
    return true;
}

// Acts like the close button: the Nucleo is asked first and the window is destroyed only if it
// answers true. Unlike `chiudi`, the request itself is not logged, though the destruction that may
// follow is.
void FinestraMemoria::chiusura_utente() {
    if (stato().distrutta) return;
    if (nucleo_.evento_finestra(finestra(),
                                EventoFinestra{EventoFinestra::Tipo::RichiestaChiusura})) {
        // A scripted failure of the destruction leaves the window open, as a failing
        // system would; the operation log already records it.
        (void)distruggi();
    }
}

// Plays a focus change coming from the system: it is not logged, and the event is sent even when
// the value is the same as before.
void FinestraMemoria::cambia_fuoco(bool fuoco) {
    {
        std::lock_guard lock(mutex_);
        stato_.a_fuoco = fuoco;
    }
    EventoFinestra evento{EventoFinestra::Tipo::Fuoco};
    evento.fuoco = fuoco;
    nucleo_.evento_finestra(finestra(), evento);
}

// The event is sent only for a real change from hidden to visible. A second call is logged and
// succeeds, but stays silent. Focus is left as it was.
Esito FinestraMemoria::mostra() {
    bool cambiata = false;
    Esito esito = modifica("mostra", "", [&cambiata](Stato& s) {
        cambiata = !s.visibile;
        s.visibile = true;
    });
    if (esito && cambiata)
        nucleo_.evento_finestra(finestra(), EventoFinestra(EventoFinestra::Tipo::Mostrata));
    return esito;
}
// Focus is cleared together with visibility, so a hidden window does not go on reporting focus. As
// with `mostra`, repeating the call sends no second event.
Esito FinestraMemoria::nascondi() {
    bool cambiata = false;
    Esito esito = modifica("nascondi", "", [&cambiata](Stato& s) {
        cambiata = s.visibile;
        s.visibile = false;
        s.a_fuoco = false;
    });
    if (esito && cambiata)
        nucleo_.evento_finestra(finestra(), EventoFinestra(EventoFinestra::Tipo::Nascosta));
    return esito;
}
// On a hidden window this succeeds and leaves it without focus. No focus event is sent from here;
// `cambia_fuoco` does that.
Esito FinestraMemoria::metti_a_fuoco() {
    return modifica("metti_a_fuoco", "", [](Stato& s) { s.a_fuoco = s.visibile; });
}
Esito FinestraMemoria::minimizza() {
    return modifica("minimizza", "", [](Stato& s) { s.minimizzata = true; });
}
Esito FinestraMemoria::ripristina() {
    return modifica("ripristina", "", [](Stato& s) { s.minimizzata = false; });
}
Esito FinestraMemoria::massimizza() {
    return modifica("massimizza", "", [](Stato& s) { s.massimizzata = true; });
}
Esito FinestraMemoria::commuta_massimizzazione() {
    return modifica("commuta_massimizzazione", "",
                    [](Stato& s) { s.massimizzata = !s.massimizzata; });
}
Esito FinestraMemoria::imposta_schermo_intero(bool si) {
    return modifica("imposta_schermo_intero", testo_bool(si),
                    [si](Stato& s) { s.schermo_intero = si; });
}
Esito FinestraMemoria::imposta_decorazioni(bool si) {
    return modifica("imposta_decorazioni", testo_bool(si), [si](Stato& s) { s.decorazioni = si; });
}
Esito FinestraMemoria::imposta_sempre_in_primo_piano(bool si) {
    return modifica("imposta_sempre_in_primo_piano", testo_bool(si),
                    [si](Stato& s) { s.sempre_in_primo_piano = si; });
}
Esito FinestraMemoria::imposta_nella_barra(bool si) {
    return modifica("imposta_nella_barra", testo_bool(si), [si](Stato& s) { s.nella_barra = si; });
}
Esito FinestraMemoria::imposta_titolo(const std::string& titolo) {
    return modifica("imposta_titolo", titolo, [&titolo](Stato& s) { s.titolo = titolo; });
}
Esito FinestraMemoria::imposta_dimensione(DimensioneLogica dimensione) {
    return modifica("imposta_dimensione", testo_dimensione(dimensione),
                    [dimensione](Stato& s) { s.dimensione = dimensione; });
}
// An empty value removes the limit and is logged as "null". The limit is only stored: the current
// size is not adjusted to it.
Esito FinestraMemoria::imposta_dimensione_minima(std::optional<DimensioneLogica> dimensione) {
    return modifica("imposta_dimensione_minima",
                    dimensione ? testo_dimensione(*dimensione) : "null",
                    [dimensione](Stato& s) { s.dimensione_minima = dimensione; });
}
Esito FinestraMemoria::imposta_dimensione_massima(std::optional<DimensioneLogica> dimensione) {
    return modifica("imposta_dimensione_massima",
                    dimensione ? testo_dimensione(*dimensione) : "null",
                    [dimensione](Stato& s) { s.dimensione_massima = dimensione; });
}
Esito FinestraMemoria::imposta_posizione(PosizioneFisica posizione) {
    return modifica("imposta_posizione",
                    util::json_compatto(util::JsonOrdinato{{"x", posizione.x}, {"y", posizione.y}}),
                    [posizione](Stato& s) { s.posizione = posizione; });
}

// A request that can be declined: if the Nucleo answers false the window stays open and the result
// is still a success. When accepted, the log shows "chiudi" and then "distruggi", and the result
// is that of the destruction. The lock is released before asking, since the handler may use the
// window.
Esito FinestraMemoria::chiudi() {
    {
        std::lock_guard lock(mutex_);
        if (auto errore = registra("chiudi")) return Esito::errore(*errore);
    }
    if (nucleo_.evento_finestra(finestra(),
                                EventoFinestra{EventoFinestra::Tipo::RichiestaChiusura})) {
        return distruggi();
    }
    return {};
}

// The state is marked before the Nucleo is told, so whoever reacts already finds the window dead.
// A second call fails in `registra`, so the Nucleo hears of each destruction once. A scripted
// failure returns before anything changes.
Esito FinestraMemoria::distruggi() {
    {
        std::lock_guard lock(mutex_);
        if (auto errore = registra("distruggi")) return Esito::errore(*errore);
        stato_.distrutta = true;
        stato_.visibile = false;
        stato_.a_fuoco = false;
    }
    nucleo_.finestra_distrutta(etichetta());
    return {};
}

Esito FinestraMemoria::inizia_trascinamento() {
    return modifica("inizia_trascinamento", "", [](Stato&) {});
}

Esito FinestraMemoria::eval(const std::string& script) {
    return modifica("eval", script, [](Stato&) {});
}

// Success means the request was accepted, not that the page changed: a URL refused by the filter
// also ends here without an error, and shows only in the URL staying the same.
Esito FinestraMemoria::naviga(const std::string& url) {
    {
        std::lock_guard lock(mutex_);
        if (auto errore = registra("naviga", url)) return Esito::errore(*errore);
    }
    // A navigation asked by the native side is a top-frame navigation like any other,
    // with no action of the user behind it.
    naviga_utente(url, false);
    return {};
}

// The operation log gets just the event's name; the JSON is kept in `eventi_`, and only when the
// emission succeeds.
Esito FinestraMemoria::emetti(const std::string& evento, const std::string& json) {
    std::lock_guard lock(mutex_);
    if (auto errore = registra("emetti", evento)) return Esito::errore(*errore);
    eventi_.emplace_back(evento, json);
    return {};
}

// The description is built first because the closure moves the image away. A 32 by 16 image is
// logged as "32x16", a removed icon as an empty text.
Esito FinestraMemoria::imposta_icona_sovrapposta(std::optional<util::ImmagineRgba> icona) {
    std::string descrizione =
        icona ? std::to_string(icona->larghezza) + "x" + std::to_string(icona->altezza) : "";
    return modifica("imposta_icona_sovrapposta", descrizione,
                    [&icona](Stato& s) { s.icona_sovrapposta = std::move(icona); });
}

// Withdrawing a request clears the last kind but does not lower the count: a critical request
// followed by an empty one leaves the count at 1, no last kind, and "critica", "nessuna" in the
// log.
Esito FinestraMemoria::richiedi_attenzione(std::optional<TipoAttenzione> tipo) {
    std::string descrizione =
        !tipo ? "nessuna" : (*tipo == TipoAttenzione::Critica ? "critica" : "informativa");
    return modifica("richiedi_attenzione", descrizione, [tipo](Stato& s) {
        if (tipo) ++s.richieste_attenzione;
        s.ultima_attenzione = tipo;
    });
}

Risultato<bool> FinestraMemoria::visibile() const {
    return leggi<bool>([&] { return stato_.visibile; });
}
Risultato<bool> FinestraMemoria::a_fuoco() const {
    return leggi<bool>([&] { return stato_.a_fuoco; });
}
Risultato<bool> FinestraMemoria::minimizzata() const {
    return leggi<bool>([&] { return stato_.minimizzata; });
}
Risultato<bool> FinestraMemoria::massimizzata() const {
    return leggi<bool>([&] { return stato_.massimizzata; });
}
Risultato<bool> FinestraMemoria::schermo_intero() const {
    return leggi<bool>([&] { return stato_.schermo_intero; });
}
Risultato<double> FinestraMemoria::fattore_scala() const {
    return leggi<double>([&] { return fattore_scala_; });
}
Risultato<PosizioneFisica> FinestraMemoria::posizione_esterna() const {
    return leggi<PosizioneFisica>([&] { return stato_.posizione; });
}
// No frame is modelled, so the outer size equals the inner one, with or without decorations.
Risultato<DimensioneFisica> FinestraMemoria::dimensione_esterna() const {
    return dimensione_interna();
}
// Physical size is the logical one times the scale factor, each side rounded on its own: 801 by
// 600 at 1.5 gives 1201.5 and 900, so 1202 by 900.
Risultato<DimensioneFisica> FinestraMemoria::dimensione_interna() const {
    return leggi<DimensioneFisica>([&] {
        return DimensioneFisica{
            static_cast<std::int32_t>(std::lround(stato_.dimensione.larghezza * fattore_scala_)),
            static_cast<std::int32_t>(std::lround(stato_.dimensione.altezza * fattore_scala_))};
    });
}
Risultato<std::optional<Monitor>> FinestraMemoria::monitor_corrente() const {
    return leggi<std::optional<Monitor>>([&]() -> std::optional<Monitor> {
        // A monitor set with `imposta_monitor` is the answer wherever the window lies. Only when
        // there is none, and a screen list exists, is the monitor nearest the window's centre
        // chosen: at x 100 with logical width 800 and scale 1.5, the centre is at 100 + 600 = 700.
        if (monitor_ || !schermo_) return monitor_;
        return monitor_vicino(stato_.posizione.x + stato_.dimensione.larghezza * fattore_scala_ / 2,
                              stato_.posizione.y + stato_.dimensione.altezza * fattore_scala_ / 2);
    });
}
Risultato<std::vector<Monitor>> FinestraMemoria::elenco_monitor() const {
    std::lock_guard lock(mutex_);
    if (auto errore = guasto("elenco_monitor"))
        return Risultato<std::vector<Monitor>>::errore(*errore);
    return schermo().first;
}
Risultato<std::optional<Monitor>> FinestraMemoria::monitor_al_punto(double x, double y) const {
    std::lock_guard lock(mutex_);
    if (auto errore = guasto("monitor_al_punto"))
        return Risultato<std::optional<Monitor>>::errore(*errore);
    return monitor_vicino(x, y);
}

// Picks the monitor with the smallest squared distance from the point, which is 0 inside its area;
// squares order the same way as the distances, so no root is needed. On a tie the one listed first
// stays. An empty list gives no monitor. The caller holds `mutex_`.
std::optional<Monitor> FinestraMemoria::monitor_vicino(double x, double y) const {
    std::optional<Monitor> scelto;
    double migliore = 0;
    for (const auto& m : schermo().first) {
        const double l = m.area.posizione.x;
        const double t = m.area.posizione.y;
        // The last pixel of an area is its start plus its width minus 1. For a monitor at 0 that
        // is 1920 wide, x = 1920 is already 1 away, so a neighbour starting at 1920 has distance 0
        // and wins.
        const double dx = x < l ? l - x : std::max(0.0, x - (l + m.area.dimensione.larghezza - 1));
        const double dy = y < t ? t - y : std::max(0.0, y - (t + m.area.dimensione.altezza - 1));
        const double distanza = dx * dx + dy * dy;
        if (!scelto || distanza < migliore) {
            scelto = m;
            migliore = distanza;
        }
    }
    return scelto;
}
Risultato<std::optional<Monitor>> FinestraMemoria::monitor_primario() const {
    std::lock_guard lock(mutex_);
    if (auto errore = guasto("monitor_primario"))
        return Risultato<std::optional<Monitor>>::errore(*errore);
    const auto [elenco, primario] = schermo();
    // A missing or out-of-range index means no primary monitor rather than an error: index 2 in a
    // list of two gives an empty value.
    if (!primario || *primario >= elenco.size()) return std::optional<Monitor>{};
    return std::optional<Monitor>(elenco[*primario]);
}
Risultato<std::string> FinestraMemoria::url() const {
    return leggi<std::string>([&] { return stato_.url; });
}
Risultato<std::string> FinestraMemoria::titolo() const {
    return leggi<std::string>([&] { return stato_.titolo; });
}

// ---------------------------------------------------------------- TrayMemoria

TrayMemoria::TrayMemoria(Nucleo& nucleo, ImpostazioniTray impostazioni)
    : nucleo_(nucleo),
      impostazioni_(std::move(impostazioni)),
      tooltip_(impostazioni_.tooltip),
      icona_(impostazioni_.icona) {}

// The history receives only tooltips set after creation; the one from the settings is visible
// through `tooltip` alone.
Esito TrayMemoria::imposta_tooltip(const std::string& tooltip) {
    std::lock_guard lock(mutex_);
    tooltip_ = tooltip;
    tooltip_impostati_.push_back(tooltip);
    return {};
}

Esito TrayMemoria::imposta_icona(std::optional<util::ImmagineRgba> icona) {
    std::lock_guard lock(mutex_);
    // Copied here and moved on the next line; the other way round, the current icon would be taken
    // from a value already moved away.
    icona_ = icona;
    icone_impostate_.push_back(std::move(icona));
    return {};
}

std::string TrayMemoria::tooltip() const {
    std::lock_guard lock(mutex_);
    return tooltip_;
}

std::vector<std::string> TrayMemoria::tooltip_impostati() const {
    std::lock_guard lock(mutex_);
    return tooltip_impostati_;
}

std::vector<std::optional<util::ImmagineRgba>> TrayMemoria::icone_impostate() const {
    std::lock_guard lock(mutex_);
    return icone_impostate_;
}

std::optional<util::ImmagineRgba> TrayMemoria::icona() const {
    std::lock_guard lock(mutex_);
    return icona_;
}

// Plays an event on the icon. The callback is optional and runs on the calling thread with no lock
// held, so it can change this tray.
void TrayMemoria::evento(const EventoTray& evento) {
    if (impostazioni_.su_evento) impostazioni_.su_evento(nucleo_.handle(), evento);
}

void TrayMemoria::menu(const std::string& id, std::optional<PosizioneFisica> puntatore) {
    if (impostazioni_.su_menu)
        impostazioni_.su_menu(nucleo_.handle(), SceltaMenuTray{id, puntatore});
}

// ---------------------------------------------------------------- RispostaPagina

void RispostaPagina::imposta(bool ok, std::string json) {
    {
        // Only the first reply counts; later ones are ignored and wake nobody. The lock ends
        // before the notification, so a woken waiter need not wait for it again.
        std::lock_guard lock(mutex_);
        if (valore_) return;
        valore_.emplace(ok, std::move(json));
    }
    arrivo_.notify_all();
}

bool RispostaPagina::arrivata() const {
    std::lock_guard lock(mutex_);
    return valore_.has_value();
}

// Returns true at once if the reply is already there, and false if `limite` passes without one.
bool RispostaPagina::attendi(std::chrono::milliseconds limite) const {
    std::unique_lock lock(mutex_);
    return arrivo_.wait_for(lock, limite, [&] { return valore_.has_value(); });
}

// False also while no reply has come, so use `arrivata` to tell a refusal from silence.
bool RispostaPagina::ok() const {
    std::lock_guard lock(mutex_);
    return valore_ && valore_->first;
}

std::string RispostaPagina::json() const {
    std::lock_guard lock(mutex_);
    return valore_ ? valore_->second : std::string();
}

// Empty for a successful reply. An error that is a JSON string is given without its quotes and
// escapes, so "boom" in quotes becomes plain boom; an object, or text that does not parse, is
// returned unchanged.
std::string RispostaPagina::errore() const {
    const std::string testo = json();
    if (ok()) return {};
    const auto valore = util::leggi_json<util::JsonOrdinato>(testo);
    return valore && valore->is_string() ? valore->get<std::string>() : testo;
}

// ---------------------------------------------------------------- BackendMemoria

BackendMemoria::BackendMemoria() : thread_ui_(std::this_thread::get_id()) {}

// Keeps only the address, so `nucleo` must outlive every use of this backend.
Esito BackendMemoria::avvia(Nucleo& nucleo) {
    nucleo_ = &nucleo;
    return {};
}

Risultato<FinestraNativaPtr> BackendMemoria::crea_finestra(const ImpostazioniFinestra& impostazioni,
                                                           std::weak_ptr<Finestra> finestra) {
    std::lock_guard lock(mutex_);
    if (auto it = guasti_creazione_.find(impostazioni.etichetta); it != guasti_creazione_.end()) {
        // The text is copied out before the erase, which ends the life of the entry. Erasing makes
        // the failure hit one attempt only: the next window with this label is created normally.
        std::string errore = it->second;
        guasti_creazione_.erase(it);
        return Risultato<FinestraNativaPtr>::errore(std::move(errore));
    }
    auto nativa = std::make_shared<FinestraMemoria>(*nucleo_, impostazioni, std::move(finestra));
    // This shared reference keeps the window after its destruction, so tests can still read its
    // state and log through `finestre_create`.
    create_.push_back(nativa);
    return FinestraNativaPtr(nativa);
}

// From here on `su_thread_ui` really compares threads, starting with the caller's as the UI
// thread. `esegui_coda`, `esegui_ciclo` and `invia` each move that role to the thread that calls
// them.
void BackendMemoria::thread_ui_rigoroso() {
    std::lock_guard lock(mutex_);
    rigoroso_ = true;
    thread_ui_ = std::this_thread::get_id();
}

// Until strict mode is switched on, every thread passes as the UI thread.
bool BackendMemoria::su_thread_ui() const {
    std::lock_guard lock(mutex_);
    return !rigoroso_ || std::this_thread::get_id() == thread_ui_;
}

// After `termina`, `riavvia` or `errore_fatale` new work is refused with false. Work queued
// earlier stays and still runs at the next `esegui_coda`.
bool BackendMemoria::posta_su_ui(std::function<void()> lavoro) {
    std::lock_guard lock(mutex_);
    if (terminato_) return false;
    coda_.push_back(std::move(lavoro));
    in_coda_.notify_all();
    return true;
}

bool BackendMemoria::esegui_coda_finche(const std::function<bool()>& fatto,
                                        std::chrono::milliseconds limite) {
    // The limit is checked only after a round of work and a look at `fatto`, so even a limit of 0
    // drains the queue once and tests the condition once. Work that is running is not cut short.
    const auto scadenza = std::chrono::steady_clock::now() + limite;
    for (;;) {
        esegui_coda();
        if (fatto()) return true;
        std::unique_lock lock(mutex_);
        if (std::chrono::steady_clock::now() >= scadenza) return false;
        // `fatto` may turn true without new work: it is looked at again soon.
        in_coda_.wait_for(lock, std::chrono::milliseconds(5), [&] { return !coda_.empty(); });
    }
}

// Each work is taken out under the lock and run outside it, so it can post more; what it posts
// runs in this same call and is counted. The call returns only when it finds the queue empty, so
// work that keeps requeuing itself keeps it going.
std::size_t BackendMemoria::esegui_coda() {
    {
        std::lock_guard lock(mutex_);
        thread_ui_ = std::this_thread::get_id();
    }
    std::size_t eseguiti = 0;
    for (;;) {
        std::function<void()> lavoro;
        {
            std::lock_guard lock(mutex_);
            if (coda_.empty()) break;
            lavoro = std::move(coda_.front());
            coda_.pop_front();
        }
        lavoro();
        ++eseguiti;
    }
    return eseguiti;
}

std::size_t BackendMemoria::in_coda() const {
    std::lock_guard lock(mutex_);
    return coda_.size();
}

// Does not stay waiting as a real event loop would: it runs the start function, drains the queue
// once and returns. The result is the recorded exit code, or 0 when nobody asked to end.
int BackendMemoria::esegui_ciclo(std::function<void()> all_avvio) {
    {
        std::lock_guard lock(mutex_);
        thread_ui_ = std::this_thread::get_id();
    }
    all_avvio();
    esegui_coda();
    std::lock_guard lock(mutex_);
    return codice_uscita_.value_or(0);
}

void BackendMemoria::termina(int codice) {
    std::lock_guard lock(mutex_);
    terminato_ = true;
    // The first code stays: `termina(3)` followed by `termina(0)` leaves 3.
    if (!codice_uscita_) codice_uscita_ = codice;
}

// Nothing is started again: the request is counted and the queue closed to new work. An exit code
// recorded earlier is kept, otherwise it becomes 0.
void BackendMemoria::riavvia(const std::vector<std::string>& /*argomenti*/) {
    std::lock_guard lock(mutex_);
    ++riavvii_;
    terminato_ = true;
    if (!codice_uscita_) codice_uscita_ = 0;
}

// Keeps the first text, since later errors are often consequences of it, and leaves the exit code
// alone.
void BackendMemoria::errore_fatale(const std::string& testo) {
    std::lock_guard lock(mutex_);
    terminato_ = true;
    if (!errore_fatale_) errore_fatale_ = testo;
}

Risultato<std::shared_ptr<IconaTray>> BackendMemoria::crea_tray(
    const ImpostazioniTray& impostazioni) {
    std::lock_guard lock(mutex_);
    if (guasto_tray_) {
        std::string errore = std::move(*guasto_tray_);
        // Needed after the move: an optional whose content was moved away still counts as set, and
        // would make the next tray fail too.
        guasto_tray_.reset();
        return Risultato<std::shared_ptr<IconaTray>>::errore(std::move(errore));
    }
    return std::shared_ptr<IconaTray>(std::make_shared<TrayMemoria>(*nucleo_, impostazioni));
}

// Arms a failure for the next tray only. An empty text arms it as well, whereas in
// `FinestraMemoria::fallisci` it clears.
void BackendMemoria::fallisci_tray(std::string errore) {
    std::lock_guard lock(mutex_);
    guasto_tray_ = std::move(errore);
}

std::shared_ptr<TrayMemoria> BackendMemoria::tray(std::string_view id) const {
    return std::dynamic_pointer_cast<TrayMemoria>(nucleo_->tray(id));
}

std::shared_ptr<FinestraMemoria> BackendMemoria::finestra(std::string_view etichetta) const {
    return FinestraMemoria::di(nucleo_->finestra(etichetta));
}

std::vector<std::shared_ptr<FinestraMemoria>> BackendMemoria::finestre_create() const {
    std::lock_guard lock(mutex_);
    return create_;
}

std::optional<int> BackendMemoria::codice_uscita() const {
    std::lock_guard lock(mutex_);
    return codice_uscita_;
}

int BackendMemoria::riavvii() const {
    std::lock_guard lock(mutex_);
    return riavvii_;
}

std::optional<std::string> BackendMemoria::errore_fatale_registrato() const {
    std::lock_guard lock(mutex_);
    return errore_fatale_;
}

// Applies to the next window created with this label; calling again before then replaces the text.
void BackendMemoria::fallisci_creazione(const std::string& etichetta, std::string errore) {
    std::lock_guard lock(mutex_);
    guasti_creazione_[etichetta] = std::move(errore);
}

// Plays a command call from a page, with the calling thread taking the UI role. An unknown label
// is not stopped here: the call goes on with a null window and document 0, and the Nucleo decides.
// The reply may come later or from another thread, so wait with `attendi` before reading it.
std::shared_ptr<RispostaPagina> BackendMemoria::invia(const std::string& etichetta,
                                                      ChiamataComando chiamata,
                                                      ArgomentiPagina argomenti,
                                                      std::optional<std::string> url_pagina) {
    {
        std::lock_guard lock(mutex_);
        thread_ui_ = std::this_thread::get_id();
    }
    auto risposta = std::make_shared<RispostaPagina>();
    const FinestraPtr finestra = nucleo_->finestra(etichetta);
    chiamata.etichetta_finestra = etichetta;
    chiamata.finestra = finestra;
    // An explicit page URL wins, which lets a test speak as another page. Otherwise the window's
    // own URL is used, and if it cannot be read the field keeps what the caller put there.
    if (url_pagina) {
        chiamata.url_pagina = *url_pagina;
    } else if (finestra) {
        auto url = finestra->url();
        if (url) chiamata.url_pagina = url.valore();
    }
    // The closure shares ownership of the reply, so an answer that arrives after the caller has
    // dropped its pointer still has somewhere to go.
    chiamata.risposta = nucleo_->canale_risposta(
        finestra, finestra ? finestra->documento() : 0,
        [risposta](bool ok, std::string json) { risposta->imposta(ok, std::move(json)); });
    nucleo_->ricevi_chiamata(std::move(chiamata), std::move(argomenti));
    return risposta;
}

std::shared_ptr<RispostaPagina> BackendMemoria::invoca(const std::string& etichetta,
                                                       const std::string& comando,
                                                       const std::string& argomenti_json,
                                                       std::optional<std::string> url_pagina) {
    ChiamataComando chiamata;
    chiamata.comando = comando;
    return invia(etichetta, std::move(chiamata), ArgomentiPagina::json(argomenti_json),
                 std::move(url_pagina));
}

// The same call with raw bytes as arguments instead of JSON; the page URL is the window's own.
std::shared_ptr<RispostaPagina> BackendMemoria::invoca_byte(const std::string& etichetta,
                                                            const std::string& comando,
                                                            std::string byte) {
    ChiamataComando chiamata;
    chiamata.comando = comando;
    return invia(etichetta, std::move(chiamata), ArgomentiPagina::byte(std::move(byte)),
                 std::nullopt);
}

}  // namespace lumora::shell::memoria
