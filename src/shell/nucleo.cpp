#include "shell/nucleo.hpp"

#include "shell/permessi.hpp"
#include "util/base64.hpp"
#include "util/fatale.hpp"
#include "util/json.hpp"
#include "util/url.hpp"

namespace lumora::shell {

namespace {

constexpr std::string_view PREFISSO_SHELL = "shell:";

util::JsonOrdinato dimensione_json(DimensioneFisica d) {
    util::JsonOrdinato j = util::JsonOrdinato::object();
    j["larghezza"] = d.larghezza;
    j["altezza"] = d.altezza;
    return j;
}

util::JsonOrdinato posizione_json(PosizioneFisica p) {
    util::JsonOrdinato j = util::JsonOrdinato::object();
    j["x"] = p.x;
    j["y"] = p.y;
    return j;
}

/// Answers a call with a query's result, or rejects it with the query's error.
template <typename T, typename F>
void rispondi_query(ChiamataComando& c, const Risultato<T>& r, F in_json) {
    if (!r) {
        c.risposta->rifiuta_testo(r.testo_errore());
        return;
    }
    c.risposta->risolvi(util::json_compatto(in_json(r.valore())));
}

/// Puts the page's arguments into the call's payload; false, having rejected the
/// call, when they cannot be read.
bool leggi_argomenti(ChiamataComando& c, ArgomentiPagina argomenti) {
    switch (argomenti.forma) {
        case ArgomentiPagina::Forma::Json: {
            auto letti = util::leggi_json<util::JsonOrdinato>(argomenti.testo);
            if (!letti) {
                c.risposta->rifiuta_testo("invalid args for command `" + c.comando +
                                          "`: " + util::testo_errore_json(letti.errore));
                return false;
            }
            // Pages send an object; anything else counts as no arguments.
            if (letti->is_object()) {
                c.payload = std::move(*letti);
            } else {
                c.payload = util::JsonOrdinato::object();
            }
            return true;
        }
        case ArgomentiPagina::Forma::Byte:
            c.payload = std::move(argomenti.testo);
            return true;
        case ArgomentiPagina::Forma::ByteBase64: {
            auto byte = util::decodifica_base64(argomenti.testo);
            if (!byte) {
                c.risposta->rifiuta_testo("invalid bytes payload: " + byte.testo_errore());
                return false;
            }
            c.payload = std::move(byte.valore());
            return true;
        }
    }
    c.risposta->rifiuta_testo("invalid args for command `" + c.comando + "`");
    return false;
}

void rispondi_esito(ChiamataComando& c, const Esito& e) {
    if (e) {
        c.risposta->risolvi("null");
    } else {
        c.risposta->rifiuta_testo(e.testo());
    }
}

}  // namespace

Nucleo::Nucleo(ContestoApp contesto, std::unique_ptr<Backend> backend)
    : contesto_(std::move(contesto)), backend_(std::move(backend)) {}

Nucleo::~Nucleo() {
    if (lavori_) lavori_->ferma();
}

void* Nucleo::cerca_stato(std::type_index tipo) const {
    std::lock_guard lock(mutex_stati_);
    const auto it = stati_.find(tipo);
    return it == stati_.end() ? nullptr : it->second.get();
}

bool Nucleo::registra_stato(std::type_index tipo, std::shared_ptr<void> valore) {
    std::lock_guard lock(mutex_stati_);
    return stati_.emplace(tipo, std::move(valore)).second;
}

FinestraPtr Nucleo::finestra(std::string_view etichetta) const {
    std::lock_guard lock(mutex_finestre_);
    const auto it = finestre_.find(etichetta);
    return it == finestre_.end() ? nullptr : it->second;
}

std::vector<FinestraPtr> Nucleo::finestre() const {
    std::lock_guard lock(mutex_finestre_);
    std::vector<FinestraPtr> tutte;
    tutte.reserve(finestre_.size());
    for (const auto& [etichetta, finestra] : finestre_) tutte.push_back(finestra);
    return tutte;
}

Risultato<FinestraPtr> Nucleo::costruisci_finestra(const ImpostazioniFinestra& impostazioni) {
    const std::string& etichetta = impostazioni.etichetta;
    {
        // The label is reserved before the backend is asked, so two racing
        // builds of one label give exactly one window.
        std::lock_guard lock(mutex_finestre_);
        if (finestre_.contains(etichetta) || in_costruzione_.contains(etichetta)) {
            return Risultato<FinestraPtr>::errore("a window with the label `" + etichetta + "` already exists");
        }
        in_costruzione_.insert(etichetta);
    }
    auto fatta = backend_->crea_finestra(impostazioni);
    {
        std::lock_guard lock(mutex_finestre_);
        in_costruzione_.erase(etichetta);
        if (fatta) finestre_.emplace(etichetta, fatta.valore());
    }
    if (fatta) {
        const AppHandle app = handle();
        for (const auto& plugin : plugin_) plugin->finestra_creata(app, fatta.valore());
    }
    return fatta;
}

bool Nucleo::evento_finestra(const FinestraPtr& finestra, EventoFinestra evento) {
    const AppHandle app = handle();
    for (const auto& plugin : plugin_) plugin->evento_finestra(app, finestra, evento);
    for (const auto& gestore : gestori_eventi_) gestore(app, finestra, evento);
    return !evento.chiusura_impedita();
}

void Nucleo::finestra_distrutta(const std::string& etichetta) {
    FinestraPtr finestra;
    {
        std::lock_guard lock(mutex_finestre_);
        const auto it = finestre_.find(etichetta);
        if (it == finestre_.end()) return;
        finestra = it->second;
        finestre_.erase(it);
        ascolti_.erase(etichetta);
    }
    evento_finestra(finestra, EventoFinestra{EventoFinestra::Tipo::Distrutta});
}

void Nucleo::documento_nuovo(const std::string& etichetta) {
    std::lock_guard lock(mutex_finestre_);
    ascolti_.erase(etichetta);
}

bool Nucleo::ascoltato(const std::string& etichetta, const std::string& evento) const {
    std::lock_guard lock(mutex_finestre_);
    const auto it = ascolti_.find(etichetta);
    return it != ascolti_.end() && it->second.contains(evento);
}

Esito Nucleo::emetti_a(std::string_view etichetta, const std::string& evento, const std::string& json) {
    const FinestraPtr bersaglio = finestra(etichetta);
    if (!bersaglio) return Esito::errore("no window with the label `" + std::string(etichetta) + "`");
    if (!ascoltato(bersaglio->etichetta(), evento)) return {};
    return bersaglio->emetti(evento, json);
}

void Nucleo::ricevi_chiamata(ChiamataComando chiamata, ArgomentiPagina argomenti) {
    // Pages served by the shell itself are "local"; everything else is judged by its URL.
    const auto analizzato = util::Url::analizza(chiamata.url_pagina);
    const bool locale = analizzato && analizzato.url->scheme() == SCHEMA_LOCALE;
    RichiestaPermesso richiesta;
    richiesta.comando = chiamata.comando;
    richiesta.finestra = chiamata.etichetta_finestra;
    richiesta.webview = chiamata.etichetta_finestra;  // one webview per window, with the window's label
    richiesta.url_pagina = chiamata.url_pagina;
    richiesta.pagina_locale = locale;
    if (verifica_permesso(contesto_, richiesta).empty()) {
        chiamata.risposta->rifiuta_testo(testo_rifiuto_acl(chiamata.comando));
        return;
    }
    // Only an allowed call costs the reading of its arguments.
    if (!leggi_argomenti(chiamata, std::move(argomenti))) return;
    if (chiamata.comando.starts_with(PREFISSO_SHELL)) {
        if (!comando_della_shell(chiamata)) chiamata.risposta->rifiuta_testo(testo_non_trovato(chiamata.comando));
        return;
    }
    if (!gestore_comandi_ || !gestore_comandi_(handle(), chiamata)) {
        chiamata.risposta->rifiuta_testo(testo_non_trovato(chiamata.comando));
    }
}

bool Nucleo::comando_della_shell(ChiamataComando& c) {
    const std::string nome = c.comando.substr(PREFISSO_SHELL.size());

    if (nome == "evento|ascolta" || nome == "evento|smetti") {
        auto evento = argomenti::testo(c, "evento");
        if (!evento) return c.risposta->rifiuta_testo(evento.testo_errore()), true;
        std::lock_guard lock(mutex_finestre_);
        if (nome == "evento|ascolta") {
            ascolti_[c.etichetta_finestra].insert(evento.valore());
        } else if (auto it = ascolti_.find(c.etichetta_finestra); it != ascolti_.end()) {
            it->second.erase(evento.valore());
        }
        c.risposta->risolvi("null");
        return true;
    }
    if (nome == "evento|emetti" || nome == "evento|emetti_a") {
        auto evento = argomenti::testo(c, "evento");
        if (!evento) return c.risposta->rifiuta_testo(evento.testo_errore()), true;
        std::optional<std::string> bersaglio;
        if (nome == "evento|emetti_a") {
            auto etichetta = argomenti::testo(c, "etichetta");
            if (!etichetta) return c.risposta->rifiuta_testo(etichetta.testo_errore()), true;
            bersaglio = etichetta.valore();
        }
        std::string dati = "null";
        if (!c.payload_byte()) {
            const auto& oggetto = std::get<util::JsonOrdinato>(c.payload);
            if (auto it = oggetto.find("payload"); it != oggetto.end()) dati = util::json_compatto(*it);
        }
        // A window that closes meanwhile misses the event; the others still get it.
        for (const auto& f : finestre()) {
            if (!bersaglio || f->etichetta() == *bersaglio) (void)emetti_a(f->etichetta(), evento.valore(), dati);
        }
        c.risposta->risolvi("null");
        return true;
    }
    if (nome == "app|nome") return c.risposta->risolvi(util::stringa_json(contesto_.pacchetto.nome)), true;
    if (nome == "app|versione") {
        return c.risposta->risolvi(util::stringa_json(contesto_.pacchetto.versione.testo())), true;
    }
    if (nome == "app|identificatore") {
        return c.risposta->risolvi(util::stringa_json(contesto_.configurazione.identificatore)), true;
    }

    if (!nome.starts_with("finestra|")) return false;
    auto presa = argomenti::finestra(c);
    if (!presa) return c.risposta->rifiuta_testo(presa.testo_errore()), true;
    Finestra& f = *presa.valore();
    const std::string op = nome.substr(std::string_view("finestra|").size());
    const auto booleano = [](bool b) { return util::JsonOrdinato(b); };

    if (op == "chiudi") return rispondi_esito(c, f.chiudi()), true;
    if (op == "metti_a_fuoco") return rispondi_esito(c, f.metti_a_fuoco()), true;
    if (op == "mostra") return rispondi_esito(c, f.mostra()), true;
    if (op == "trascina") return rispondi_esito(c, f.inizia_trascinamento()), true;
    if (op == "titolo") return rispondi_query(c, f.titolo(), [](const std::string& t) { return util::JsonOrdinato(t); }), true;
    if (op == "fattore_scala") return rispondi_query(c, f.fattore_scala(), [](double d) { return util::JsonOrdinato(d); }), true;
    if (op == "posizione_esterna") return rispondi_query(c, f.posizione_esterna(), posizione_json), true;
    if (op == "dimensione_interna") return rispondi_query(c, f.dimensione_interna(), dimensione_json), true;
    if (op == "visibile") return rispondi_query(c, f.visibile(), booleano), true;
    if (op == "a_fuoco") return rispondi_query(c, f.a_fuoco(), booleano), true;
    if (op == "massimizzata") return rispondi_query(c, f.massimizzata(), booleano), true;
    if (op == "minimizzata") return rispondi_query(c, f.minimizzata(), booleano), true;
    if (op == "schermo_intero") return rispondi_query(c, f.schermo_intero(), booleano), true;
    return false;
}

std::uint64_t Nucleo::ascolta(std::string evento, std::function<void(const std::string&)> gestore) {
    std::lock_guard lock(mutex_eventi_);
    const std::uint64_t id = prossimo_ascoltatore_++;
    ascoltatori_.push_back({id, std::move(evento),
                            std::make_shared<std::function<void(const std::string&)>>(std::move(gestore))});
    return id;
}

void Nucleo::smetti_di_ascoltare(std::uint64_t id) {
    std::lock_guard lock(mutex_eventi_);
    std::erase_if(ascoltatori_, [id](const Ascoltatore& a) { return a.id == id; });
}

void Nucleo::emetti(const std::string& evento, const std::string& json) {
    std::vector<std::shared_ptr<std::function<void(const std::string&)>>> gestori;
    {
        std::lock_guard lock(mutex_eventi_);
        for (const auto& a : ascoltatori_) {
            if (a.evento == evento) gestori.push_back(a.gestore);
        }
    }
    // Called outside the lock: a handler may listen or emit in turn.
    for (const auto& gestore : gestori) (*gestore)(json);
    // A window that closes meanwhile misses the event; the others still get it.
    for (const auto& f : finestre()) (void)emetti_a(f->etichetta(), evento, json);
}

Risultato<std::shared_ptr<IconaTray>> Nucleo::costruisci_tray(ImpostazioniTray impostazioni) {
    const std::string id = impostazioni.id;
    {
        std::lock_guard lock(mutex_eventi_);
        if (tray_.contains(id)) {
            return Risultato<std::shared_ptr<IconaTray>>::errore("a tray icon with the id `" + id + "` already exists");
        }
    }
    auto fatta = backend_->crea_tray(impostazioni);
    if (fatta) {
        std::lock_guard lock(mutex_eventi_);
        tray_.emplace(id, fatta.valore());
    }
    return fatta;
}

std::shared_ptr<IconaTray> Nucleo::tray(std::string_view id) const {
    std::lock_guard lock(mutex_eventi_);
    const auto it = tray_.find(id);
    return it == tray_.end() ? nullptr : it->second;
}

bool Nucleo::terminato() const { return terminato_.load(); }

void Nucleo::esci(int codice) {
    terminato_ = true;
    backend_->termina(codice);
}

void Nucleo::errore_preparazione(const std::string& testo) { backend_->errore_fatale(testo); }

}  // namespace lumora::shell
