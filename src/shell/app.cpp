/*
 * Forwards the calls made on an application handle to one shared core, and assembles that core
 * from the settings collected by the builder. Handles share ownership of the core, while the weak
 * form must be turned back into a handle before use. The builder only stores settings until
 * `costruisci`, which fills the core, starts the backend and then initialises the plugins. The
 * resulting application object runs the event loop and stops the task runtime when it is destroyed
 * or assigned over. Apart from `debole`, the handle methods defined here dereference the core
 * without a check, so they need a handle for which `valido()` is true.
 */
#include "shell/app.hpp"

#include "shell/nucleo.hpp"
#include "util/file.hpp"

namespace lumora::shell {

AppDebole AppHandle::debole() const {
    return AppDebole(*this);
}

// `weak_from_this` works because `costruisci` creates the core with `make_shared`. An invalid
// handle has no core to dereference, so the weak pointer stays empty and `forte` later gives an
// invalid handle.
AppDebole::AppDebole(const AppHandle& app) {
    if (app.valido()) nucleo_ = app.nucleo().weak_from_this();
}

// The lock either takes a share of the core or yields null, in one step, so the core cannot vanish
// between the test and the use. Callers must check `valido()` on the result, and the core stays
// alive as long as they keep it.
AppHandle AppDebole::forte() const {
    return AppHandle(nucleo_.lock());
}

const ContestoApp& AppHandle::contesto() const {
    return nucleo_->contesto();
}

// The untyped pointer is cast back by `stato<T>`, so `tipo` must be the very type used to
// register. A service registered under an interface is stored as a pointer to that interface, and
// is found by the interface, not by its concrete class.
void* AppHandle::cerca_stato(std::type_index tipo) const {
    return nucleo_->cerca_stato(tipo);
}

bool AppHandle::registra_stato(std::type_index tipo, std::shared_ptr<void> valore) const {
    return nucleo_->registra_stato(tipo, std::move(valore));
}

FinestraPtr AppHandle::finestra(std::string_view etichetta) const {
    return nucleo_->finestra(etichetta);
}

std::vector<FinestraPtr> AppHandle::finestre() const {
    return nucleo_->finestre();
}

Risultato<FinestraPtr> AppHandle::costruisci_finestra(
    const ImpostazioniFinestra& impostazioni) const {
    return nucleo_->costruisci_finestra(impostazioni);
}

bool AppHandle::esegui_su_ui(std::function<void()> lavoro) const {
    // Once the application has ended the work is dropped here and never reaches the backend;
    // otherwise the backend's own answer is returned.
    if (nucleo_->terminato()) return false;
    return nucleo_->backend().posta_su_ui(std::move(lavoro));
}

util::Orologio& AppHandle::orologio() const {
    return nucleo_->orologio();
}

Esito AppHandle::esegui(std::function<void()> lavoro) const {
    return nucleo_->lavori().esegui(std::move(lavoro));
}

Esito AppHandle::esegui_in_corsia(std::string_view corsia, std::size_t massimo,
                                  std::function<void()> lavoro) const {
    return nucleo_->lavori().esegui_in_corsia(corsia, massimo, std::move(lavoro));
}

Esito AppHandle::esegui_lungo(std::string_view corsia, std::size_t massimo,
                              std::function<void()> lavoro) const {
    return nucleo_->lavori().esegui_lungo(corsia, massimo, std::move(lavoro));
}

Esito AppHandle::dopo_lungo(util::Millisecondi ritardo, std::string_view corsia,
                            std::size_t massimo, std::function<void()> lavoro) const {
    return nucleo_->lavori().dopo_lungo(ritardo, corsia, massimo, std::move(lavoro));
}

bool AppHandle::su_thread_ui() const {
    return nucleo_->backend().su_thread_ui();
}

Esito AppHandle::dopo(util::Millisecondi ritardo, std::function<void()> lavoro) const {
    return nucleo_->lavori().dopo(ritardo, std::move(lavoro));
}

// Two separate signs are joined: the core can be ending while its runtime still runs, and the
// destructor of `Applicazione` stops the runtime without calling `esci`.
bool AppHandle::in_chiusura() const {
    return nucleo_->terminato() || nucleo_->lavori().fermato();
}

bool AppHandle::lavori_fermati() const {
    return nucleo_->lavori().fermato();
}

Esito AppHandle::emetti_a(std::string_view etichetta, const std::string& evento,
                          const std::string& json) const {
    return nucleo_->emetti_a(etichetta, evento, json);
}

std::uint64_t AppHandle::ascolta(std::string evento,
                                 std::function<void(const std::string&)> gestore) const {
    return nucleo_->ascolta(std::move(evento), std::move(gestore));
}

void AppHandle::smetti_di_ascoltare(std::uint64_t id) const {
    nucleo_->smetti_di_ascoltare(id);
}

void AppHandle::emetti(const std::string& evento, const std::string& json) const {
    nucleo_->emetti(evento, json);
}

Risultato<std::shared_ptr<IconaTray>> AppHandle::costruisci_tray(
    const ImpostazioniTray& impostazioni) const {
    return nucleo_->costruisci_tray(impostazioni);
}

std::shared_ptr<IconaTray> AppHandle::tray(std::string_view id) const {
    return nucleo_->tray(id);
}

void AppHandle::esci(int codice) const {
    nucleo_->esci(codice);
}

void AppHandle::riavvia() const {
    nucleo_->backend().riavvia(nucleo_->argomenti());
}

std::optional<std::filesystem::path> AppHandle::cartella_dati() const {
    return nucleo_->cartella_dati();
}

const std::vector<std::string>& AppHandle::argomenti() const {
    return nucleo_->argomenti();
}

Applicazione::Applicazione(std::shared_ptr<Nucleo> nucleo) : nucleo_(std::move(nucleo)) {}

// A moved-from application has a null core and stops nothing, so passing the object along, as
// `costruisci` does in its result, leaves the runtime running for the new owner.
Applicazione::~Applicazione() {
    // Queued work holds handles to the core: dropping it here lets the core go.
    if (nucleo_) nucleo_->lavori().ferma();
}

Applicazione& Applicazione::operator=(Applicazione&& altra) noexcept {
    // Without this test, assigning an object to itself would stop its own runtime for good.
    if (this != &altra) {
        if (nucleo_) nucleo_->lavori().ferma();
        nucleo_ = std::move(altra.nucleo_);
    }
    return *this;
}

int Applicazione::esegui() {
    // The local copy and the one captured below keep the core alive for the loop, whatever happens
    // to this object meanwhile.
    auto nucleo = nucleo_;
    return nucleo_->backend().esegui_ciclo([nucleo] {
        if (const auto& preparazione = nucleo->preparazione()) {
            const Esito esito = preparazione(nucleo->handle());
            if (!esito) {
                nucleo->errore_preparazione("Failed to setup app: " + esito.testo());
            }
        }
    });
}

Builder::Builder(std::unique_ptr<Backend> backend) : backend_(std::move(backend)) {}
// Defined here, where `Backend` is a complete type: the header only declares it, and destroying a
// `unique_ptr` needs the full type.
Builder::~Builder() = default;
Builder::Builder(Builder&&) noexcept = default;
Builder& Builder::operator=(Builder&&) noexcept = default;

Builder& Builder::plugin(std::unique_ptr<Plugin> plugin) {
    plugin_.push_back(std::move(plugin));
    return *this;
}

Builder& Builder::gestore_comandi(GestoreComandi gestore) {
    gestore_comandi_ = std::move(gestore);
    return *this;
}

Builder& Builder::preparazione(Preparazione preparazione) {
    preparazione_ = std::move(preparazione);
    return *this;
}

// Handlers add up in call order, unlike the command handler and the setup step, where a later call
// replaces the earlier one.
Builder& Builder::su_evento_finestra(GestoreEventiFinestra gestore) {
    gestori_eventi_.push_back(std::move(gestore));
    return *this;
}

Builder& Builder::argomenti(std::vector<std::string> argomenti) {
    argomenti_ = std::move(argomenti);
    return *this;
}

// The member is an optional within an optional: never calling this leaves the outer one empty and
// the default folder is used, while passing `nullopt` fills the outer one and means no data folder
// at all.
Builder& Builder::cartella_dati(std::optional<std::filesystem::path> cartella) {
    cartella_dati_ = std::move(cartella);
    return *this;
}

// Only the address is kept, so the clock must outlive the builder's use of it.
Builder& Builder::orologio(util::Orologio& orologio) {
    orologio_ = &orologio;
    return *this;
}

Builder& Builder::lavoratori(std::size_t quanti) {
    lavoratori_ = quanti;
    return *this;
}

Builder& Builder::crea_thread(Lavori::CreaThread crea) {
    crea_thread_ = std::move(crea);
    return *this;
}

// A builder serves for one build, since its parts are moved into the core.
Risultato<Applicazione> Builder::costruisci(ContestoApp contesto) {
    if (!backend_) return Risultato<Applicazione>::errore("the builder has no backend");
    auto nucleo = std::make_shared<Nucleo>(std::move(contesto), std::move(backend_));
    for (auto& [tipo, valore] : stati_) nucleo->registra_stato(tipo, std::move(valore));
    stati_.clear();
    nucleo->imposta_gestore_comandi(std::move(gestore_comandi_));
    nucleo->imposta_preparazione(std::move(preparazione_));
    nucleo->imposta_gestori_eventi(std::move(gestori_eventi_));
    nucleo->imposta_argomenti(std::move(argomenti_));
    nucleo->imposta_cartella_dati(
        cartella_dati_ ? *cartella_dati_
                       : util::cartella_dati(nucleo->contesto().configurazione.identificatore));
    nucleo->imposta_orologio(orologio_ ? *orologio_ : util::orologio_di_sistema());
    // The runtime measures its delays on the core's clock, so the clock has to be set before this.
    nucleo->imposta_lavori(
        std::make_unique<Lavori>(nucleo->orologio(), lavoratori_, std::move(crea_thread_)));
    nucleo->imposta_plugin(std::move(plugin_));

    if (Esito esito = nucleo->backend().avvia(*nucleo); !esito)
        return Risultato<Applicazione>::errore(esito.testo());
    const AppHandle app = nucleo->handle();
    for (const auto& plugin : nucleo->plugin()) {
        // Initialisation stops at the first failure, and the error carries the plugin's name: a
        // plugin "tray" failing with "no icon" gives "tray: no icon".
        if (Esito esito = plugin->inizializza(app); !esito) {
            // No application will own the runtime: what the plugins queued goes now.
            nucleo->lavori().ferma();
            return Risultato<Applicazione>::errore(plugin->nome() + ": " + esito.testo());
        }
    }
    return Applicazione(std::move(nucleo));
}

}  // namespace lumora::shell
