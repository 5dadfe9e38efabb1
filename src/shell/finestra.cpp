/*
 * Turns calls on a window, made from any thread, into operations on the backend's window on the UI
 * thread, and gathers the settings a window is built from. The builder only fills in an
 * ImpostazioniFinestra; nothing is made until costruisci hands it to the application handle. After
 * that, the operations of Finestra take one path: sulla_nativa locks the weak pointer to the core,
 * su_ui runs a small lambda on the UI thread, and the backend's result travels back to the caller.
 * A core that has gone, work that never ran and a dead native window all come back as error
 * results.
 */
#include "shell/finestra.hpp"

#include "shell/app.hpp"
#include "shell/nucleo.hpp"

namespace lumora::shell {

// A remote address is returned untouched, with no check that it is a valid URL. A local page is
// joined to the local origin with exactly one slash between them, however many the page began
// with.
std::string ContenutoFinestra::url() const {
    if (tipo == Tipo::Remoto) return indirizzo;
    // The view lets leading slashes be dropped without copying or changing the stored address, so
    // the content still compares equal to one made from the same text.
    std::string_view pagina = indirizzo;
    while (!pagina.empty() && pagina.front() == '/') pagina.remove_prefix(1);
    return std::string(ORIGINE_LOCALE) + "/" + std::string(pagina);
}

// Only the label and the content are required. The rest keeps the defaults of
// ImpostazioniFinestra, where sizes, position and background colour stay empty, so "not asked for"
// differs from any real value.
CostruttoreFinestra::CostruttoreFinestra(std::string etichetta, ContenutoFinestra contenuto) {
    impostazioni_.etichetta = std::move(etichetta);
    impostazioni_.contenuto = std::move(contenuto);
}

CostruttoreFinestra& CostruttoreFinestra::argomenti_browser(std::string argomenti) {
    impostazioni_.argomenti_browser = std::move(argomenti);
    return *this;
}
CostruttoreFinestra& CostruttoreFinestra::decorazioni(bool si) {
    impostazioni_.decorazioni = si;
    return *this;
}
CostruttoreFinestra& CostruttoreFinestra::ombra(bool si) {
    impostazioni_.ombra = si;
    return *this;
}
CostruttoreFinestra& CostruttoreFinestra::titolo(std::string titolo) {
    impostazioni_.titolo = std::move(titolo);
    return *this;
}
// The numbers are stored as given: neither their sign nor their order against the minimum and
// maximum is checked here.
CostruttoreFinestra& CostruttoreFinestra::dimensione_interna(double larghezza, double altezza) {
    impostazioni_.dimensione_interna = DimensioneLogica{larghezza, altezza};
    return *this;
}
CostruttoreFinestra& CostruttoreFinestra::dimensione_minima(double larghezza, double altezza) {
    impostazioni_.dimensione_minima = DimensioneLogica{larghezza, altezza};
    return *this;
}
CostruttoreFinestra& CostruttoreFinestra::dimensione_massima(double larghezza, double altezza) {
    impostazioni_.dimensione_massima = DimensioneLogica{larghezza, altezza};
    return *this;
}
CostruttoreFinestra& CostruttoreFinestra::posizione(double x, double y) {
    impostazioni_.posizione = PosizioneLogica{x, y};
    return *this;
}
CostruttoreFinestra& CostruttoreFinestra::colore_sfondo(Colore colore) {
    impostazioni_.colore_sfondo = colore;
    return *this;
}
CostruttoreFinestra& CostruttoreFinestra::visibile(bool si) {
    impostazioni_.visibile = si;
    return *this;
}
CostruttoreFinestra& CostruttoreFinestra::schermo_intero(bool si) {
    impostazioni_.schermo_intero = si;
    return *this;
}
CostruttoreFinestra& CostruttoreFinestra::nella_barra(bool si) {
    impostazioni_.nella_barra = si;
    return *this;
}
CostruttoreFinestra& CostruttoreFinestra::sempre_in_primo_piano(bool si) {
    impostazioni_.sempre_in_primo_piano = si;
    return *this;
}
CostruttoreFinestra& CostruttoreFinestra::trasparente(bool si) {
    impostazioni_.trasparente = si;
    return *this;
}
CostruttoreFinestra& CostruttoreFinestra::ridimensionabile(bool si) {
    impostazioni_.ridimensionabile = si;
    return *this;
}
CostruttoreFinestra& CostruttoreFinestra::a_fuoco(bool si) {
    impostazioni_.a_fuoco = si;
    return *this;
}
CostruttoreFinestra& CostruttoreFinestra::accelerazione_grafica(bool si) {
    impostazioni_.accelerazione_grafica = si;
    return *this;
}
// Scripts add up, in the order of the calls, while the other setters replace what an earlier call
// had set.
CostruttoreFinestra& CostruttoreFinestra::script_avvio(std::string script) {
    impostazioni_.script_avvio.push_back(std::move(script));
    return *this;
}
CostruttoreFinestra& CostruttoreFinestra::filtro_navigazione(FiltroNavigazione filtro) {
    impostazioni_.filtro_navigazione = std::move(filtro);
    return *this;
}
// Replaces the whole list, so pass every origin in one call.
CostruttoreFinestra& CostruttoreFinestra::origini_navigazione(std::vector<std::string> origini) {
    impostazioni_.origini_navigazione = std::move(origini);
    return *this;
}
CostruttoreFinestra& CostruttoreFinestra::su_caricamento(GestoreCaricamento gestore) {
    impostazioni_.su_caricamento = std::move(gestore);
    return *this;
}

// The builder is const here and keeps its settings, so it can be used again after a failure.
Risultato<FinestraPtr> CostruttoreFinestra::costruisci(const AppHandle& app) const {
    return app.costruisci_finestra(impostazioni_);
}

// ------------------------------------------------------------------ Finestra

namespace {
constexpr const char* TESTO_DISTRUTTA = "the window has been destroyed";
constexpr const char* TESTO_FINITA = "the application has ended";
}  // namespace

// One counter serves every window, and the atomic increment gives two threads different numbers.
// fetch_add returns the old value, hence the + 1: the first document is 1, the next 2, and 0 is
// never handed out, so it can stand for no document.
std::uint64_t Finestra::nuovo_documento() {
    static std::atomic<std::uint64_t> ultimo{0};
    return ultimo.fetch_add(1) + 1;
}

// The document number is taken at once, but nativa_ is still null: until the core attaches it,
// operations fail with TESTO_DISTRUTTA.
Finestra::Finestra(std::string etichetta, std::weak_ptr<Nucleo> nucleo)
    : etichetta_(std::move(etichetta)), nucleo_(std::move(nucleo)), documento_(nuovo_documento()) {}

// Defined here because destroying eventi_in_attesa_ needs the full EventoFinestra, which the
// header only declares.
Finestra::~Finestra() = default;

// R must be a result type with errore(text). The caller's thread waits for the UI thread, so it
// must not hold a lock the UI thread needs. That wait is also what lets the lambdas capture
// arguments by reference.
template <typename R, typename F>
R Finestra::sulla_nativa(F&& operazione) const {
    // The strong pointer keeps the core alive for the whole call, wait included.
    const auto nucleo = nucleo_.lock();
    if (!nucleo) return R::errore(TESTO_FINITA);
    auto risultato = nucleo->su_ui([&]() -> R {
        // Tested on the UI thread, just before use: the window may be destroyed while the work is
        // queued, so a test on the caller's thread could be out of date.
        if (!nativa_ || !nativa_->viva()) return R::errore(TESTO_DISTRUTTA);
        return operazione(*nativa_);
    });
    // An empty outer value means the work never ran. An error from the operation itself is inside
    // the value, and passes through below unchanged.
    if (!risultato) return R::errore(TESTO_FINITA);
    return std::move(*risultato);
}

Esito Finestra::mostra() {
    return sulla_nativa<Esito>([&](FinestraNativa& n) { return n.mostra(); });
}

Esito Finestra::nascondi() {
    return sulla_nativa<Esito>([&](FinestraNativa& n) { return n.nascondi(); });
}

Esito Finestra::metti_a_fuoco() {
    return sulla_nativa<Esito>([&](FinestraNativa& n) { return n.metti_a_fuoco(); });
}

Esito Finestra::minimizza() {
    return sulla_nativa<Esito>([&](FinestraNativa& n) { return n.minimizza(); });
}

Esito Finestra::ripristina() {
    return sulla_nativa<Esito>([&](FinestraNativa& n) { return n.ripristina(); });
}

Esito Finestra::massimizza() {
    return sulla_nativa<Esito>([&](FinestraNativa& n) { return n.massimizza(); });
}

// One trip to the UI thread; calling massimizzata and then massimizza would take two, and the
// state could change in between.
Esito Finestra::commuta_massimizzazione() {
    return sulla_nativa<Esito>([&](FinestraNativa& n) { return n.commuta_massimizzazione(); });
}

Esito Finestra::imposta_schermo_intero(bool si) {
    return sulla_nativa<Esito>([&](FinestraNativa& n) { return n.imposta_schermo_intero(si); });
}

Esito Finestra::imposta_decorazioni(bool si) {
    return sulla_nativa<Esito>([&](FinestraNativa& n) { return n.imposta_decorazioni(si); });
}

Esito Finestra::imposta_sempre_in_primo_piano(bool si) {
    return sulla_nativa<Esito>(
        [&](FinestraNativa& n) { return n.imposta_sempre_in_primo_piano(si); });
}

Esito Finestra::imposta_nella_barra(bool si) {
    return sulla_nativa<Esito>([&](FinestraNativa& n) { return n.imposta_nella_barra(si); });
}

Esito Finestra::imposta_titolo(const std::string& titolo) {
    return sulla_nativa<Esito>([&](FinestraNativa& n) { return n.imposta_titolo(titolo); });
}

Esito Finestra::imposta_dimensione(DimensioneLogica dimensione) {
    return sulla_nativa<Esito>([&](FinestraNativa& n) { return n.imposta_dimensione(dimensione); });
}

Esito Finestra::imposta_dimensione_minima(std::optional<DimensioneLogica> dimensione) {
    return sulla_nativa<Esito>(
        [&](FinestraNativa& n) { return n.imposta_dimensione_minima(dimensione); });
}

Esito Finestra::imposta_dimensione_massima(std::optional<DimensioneLogica> dimensione) {
    return sulla_nativa<Esito>(
        [&](FinestraNativa& n) { return n.imposta_dimensione_massima(dimensione); });
}

// Takes a physical position, while the builder's posizione takes a logical one, so the two values
// are not interchangeable.
Esito Finestra::imposta_posizione(PosizioneFisica posizione) {
    return sulla_nativa<Esito>([&](FinestraNativa& n) { return n.imposta_posizione(posizione); });
}

Esito Finestra::chiudi() {
    return sulla_nativa<Esito>([&](FinestraNativa& n) { return n.chiudi(); });
}

Esito Finestra::distruggi() {
    return sulla_nativa<Esito>([&](FinestraNativa& n) { return n.distruggi(); });
}

Esito Finestra::inizia_trascinamento() {
    return sulla_nativa<Esito>([&](FinestraNativa& n) { return n.inizia_trascinamento(); });
}

Esito Finestra::eval(const std::string& script) {
    return sulla_nativa<Esito>([&](FinestraNativa& n) { return n.eval(script); });
}

Esito Finestra::naviga(const std::string& url) {
    return sulla_nativa<Esito>([&](FinestraNativa& n) { return n.naviga(url); });
}

Esito Finestra::emetti(const std::string& evento, const std::string& json) {
    return sulla_nativa<Esito>([&](FinestraNativa& n) { return n.emetti(evento, json); });
}

// The icon is moved out of the parameter, which is sound because the operation runs at most once
// per call.
Esito Finestra::imposta_icona_sovrapposta(std::optional<util::ImmagineRgba> icona) {
    return sulla_nativa<Esito>(
        [&](FinestraNativa& n) { return n.imposta_icona_sovrapposta(std::move(icona)); });
}

Esito Finestra::richiedi_attenzione(std::optional<TipoAttenzione> tipo) {
    return sulla_nativa<Esito>([&](FinestraNativa& n) { return n.richiedi_attenzione(tipo); });
}

// The state queries return a Risultato so that a window that is gone gives an error and not a
// plain false.
Risultato<bool> Finestra::visibile() const {
    return sulla_nativa<Risultato<bool>>([&](FinestraNativa& n) { return n.visibile(); });
}

Risultato<bool> Finestra::a_fuoco() const {
    return sulla_nativa<Risultato<bool>>([&](FinestraNativa& n) { return n.a_fuoco(); });
}

Risultato<bool> Finestra::minimizzata() const {
    return sulla_nativa<Risultato<bool>>([&](FinestraNativa& n) { return n.minimizzata(); });
}

Risultato<bool> Finestra::massimizzata() const {
    return sulla_nativa<Risultato<bool>>([&](FinestraNativa& n) { return n.massimizzata(); });
}

Risultato<bool> Finestra::schermo_intero() const {
    return sulla_nativa<Risultato<bool>>([&](FinestraNativa& n) { return n.schermo_intero(); });
}

Risultato<double> Finestra::fattore_scala() const {
    return sulla_nativa<Risultato<double>>([&](FinestraNativa& n) { return n.fattore_scala(); });
}

Risultato<PosizioneFisica> Finestra::posizione_esterna() const {
    return sulla_nativa<Risultato<PosizioneFisica>>(
        [&](FinestraNativa& n) { return n.posizione_esterna(); });
}

Risultato<DimensioneFisica> Finestra::dimensione_esterna() const {
    return sulla_nativa<Risultato<DimensioneFisica>>(
        [&](FinestraNativa& n) { return n.dimensione_esterna(); });
}

Risultato<DimensioneFisica> Finestra::dimensione_interna() const {
    return sulla_nativa<Risultato<DimensioneFisica>>(
        [&](FinestraNativa& n) { return n.dimensione_interna(); });
}

// Two levels of answer: an error means the query failed, while a success holding an empty optional
// means the backend named no monitor.
Risultato<std::optional<Monitor>> Finestra::monitor_corrente() const {
    return sulla_nativa<Risultato<std::optional<Monitor>>>(
        [&](FinestraNativa& n) { return n.monitor_corrente(); });
}

Risultato<std::vector<Monitor>> Finestra::elenco_monitor() const {
    return sulla_nativa<Risultato<std::vector<Monitor>>>(
        [&](FinestraNativa& n) { return n.elenco_monitor(); });
}

Risultato<std::optional<Monitor>> Finestra::monitor_al_punto(double x, double y) const {
    return sulla_nativa<Risultato<std::optional<Monitor>>>(
        [&](FinestraNativa& n) { return n.monitor_al_punto(x, y); });
}

Risultato<std::optional<Monitor>> Finestra::monitor_primario() const {
    return sulla_nativa<Risultato<std::optional<Monitor>>>(
        [&](FinestraNativa& n) { return n.monitor_primario(); });
}

Risultato<std::string> Finestra::url() const {
    return sulla_nativa<Risultato<std::string>>([&](FinestraNativa& n) { return n.url(); });
}

Risultato<std::string> Finestra::titolo() const {
    return sulla_nativa<Risultato<std::string>>([&](FinestraNativa& n) { return n.titolo(); });
}

// Errors are folded into 0, the same value a backend without a handle gives, so the caller cannot
// tell these cases apart and must treat 0 as no handle.
std::uintptr_t Finestra::maniglia_nativa() const {
    const auto maniglia = sulla_nativa<Risultato<std::uintptr_t>>(
        [](FinestraNativa& n) -> Risultato<std::uintptr_t> { return n.maniglia_nativa(); });
    return maniglia ? maniglia.valore() : 0;
}

}  // namespace lumora::shell
