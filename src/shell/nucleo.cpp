/*
 * Routes page calls, window events and emitted events between a backend, the plugins, the client's
 * handlers and the pages. A call passes the permission check, the length bound and the argument
 * reading in ricevi_chiamata, goes on to the shell's command table or the client's handler, and is
 * answered through the channel from canale_risposta. A window is reserved by label, made on the UI
 * thread, then entered in a map that shares one mutex with the page listeners. Work from other
 * threads waits in an Attesa until it has run or is cancelled. The core must be owned by a
 * shared_ptr, since handles, windows and channels are made from it.
 */
#include "shell/nucleo.hpp"

#include <algorithm>
#include <utility>

#include "shell/comandi_shell.hpp"
#include "shell/permessi.hpp"
#include "shell/verifica_thread.hpp"
#include "util/base64.hpp"
#include "util/fatale.hpp"
#include "util/json.hpp"
#include "util/url.hpp"
#include "util/utf8.hpp"

namespace lumora::shell {

namespace {

/// The prefix of the shell's own commands.
constexpr std::string_view PREFISSO_SHELL = "shell:";

// The keys are what the page reads in the answer, so renaming one changes the page's interface;
// the same holds for posizione_json.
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
                                          "`: " + letti.testo_errore());
                return false;
            }
            if (argomenti.a_parte) {
                // The member stands as null in the object; its text takes its place.
                auto& [chiave, valore] = *argomenti.a_parte;
                // For a text that is not an object the lookup yields end(), so a member sent apart
                // is refused there, while the same text without one would count as no arguments.
                // Example: the text {"testo":null} with the member "testo" and the value "ciao"
                // becomes {"testo":"ciao"}; if "testo" is missing or already holds 5, the call is
                // rejected.
                const auto membro = letti->is_object() ? letti->find(chiave) : letti->end();
                if (membro == letti->end() || !membro->is_null()) {
                    c.risposta->rifiuta_testo("invalid args for command `" + c.comando + "`");
                    return false;
                }
                *membro = std::move(valore);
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
            // The length bound was checked on the Base64 text, before this decoding; the payload
            // then holds the decoded bytes.
            auto byte = util::decodifica_base64(argomenti.testo);
            if (!byte) {
                c.risposta->rifiuta_testo("invalid bytes payload: " + byte.testo_errore());
                return false;
            }
            c.payload = std::move(byte.valore());
            return true;
        }
    }
    // Each case above returns, so this is reached only when `forma` holds none of the listed
    // values; the call still gets an answer.
    c.risposta->rifiuta_testo("invalid args for command `" + c.comando + "`");
    return false;
}

// An operation has no value to give, so success is answered with the JSON text null and failure
// with the error's text.
void rispondi_esito(ChiamataComando& c, const Esito& e) {
    if (e) {
        c.risposta->risolvi("null");
    } else {
        c.risposta->rifiuta_testo(e.testo());
    }
}

constexpr const char* TESTO_FINITA = "the application has ended";

}  // namespace

// The phase moves from InCoda to InCorso to Finita, or from InCoda straight to Annullata, always
// under `mutex`. Finita and Annullata are final, and they are the two phases that let the caller
// go. It is shared by the caller, the queued work and the list attese_, so it outlives whichever
// of them lets go first.
struct Nucleo::Attesa {
    enum class Fase { InCoda, InCorso, Finita, Annullata };
    std::mutex mutex;
    std::condition_variable cv;
    Fase fase = Fase::InCoda;

    /// Releases the caller of work that has not started, and keeps it from starting.
    void annulla() {
        {
            std::lock_guard lock(mutex);
            // Work that has started uses the caller's `lavoro` by reference, so the caller must
            // stay until it is finished; only a wait still in the queue may be cancelled. This
            // also makes a second call, or one after the end, do nothing.
            if (fase != Fase::InCoda) return;
            fase = Fase::Annullata;
        }
        cv.notify_all();
    }
};

Nucleo::Nucleo(ContestoApp contesto, std::unique_ptr<Backend> backend)
    : contesto_(std::move(contesto)), backend_(std::move(backend)) {}

Nucleo::~Nucleo() {
    // Stopped while the other members still stand, since the work may reach them; the pointer is
    // null when imposta_lavori was never called.
    if (lavori_) lavori_->ferma();
}

// The raw pointer stays good for the life of the core, because entries of stati_ are never
// replaced or removed. Null means that no value of this type was registered.
void* Nucleo::cerca_stato(std::type_index tipo) const {
    std::lock_guard lock(mutex_stati_);
    const auto it = stati_.find(tipo);
    return it == stati_.end() ? nullptr : it->second.get();
}

bool Nucleo::registra_stato(std::type_index tipo, std::shared_ptr<void> valore) {
    std::lock_guard lock(mutex_stati_);
    // emplace keeps the first value: registering a type a second time returns false and leaves the
    // pointers already handed out by cerca_stato untouched.
    return stati_.emplace(tipo, std::move(valore)).second;
}

bool Nucleo::esegui_su_ui_e_attendi(const std::function<void()>& lavoro) {
    // Queueing from the UI thread would block the very thread that has to run the work, so there
    // it is called directly, even after ciclo_finito.
    if (backend_->su_thread_ui()) {
        lavoro();
        return true;
    }
    auto attesa = std::make_shared<Attesa>();
    {
        std::lock_guard lock(mutex_attese_);
        // The flag is read and the wait added under one lock, the one ciclo_finito takes to set
        // the flag and copy the list. A caller therefore either sees the flag or is in the copy
        // that gets cancelled, and cannot slip between the two.
        if (ciclo_finito_) return false;
        attese_.push_back(attesa);
    }
    // Held by the queued work only: when the backend destroys it unrun, the caller is
    // released at once instead of waiting for the end of the loop.
    std::shared_ptr<void> guardia(nullptr, [attesa](void*) { attesa->annulla(); });
    // `lavoro` is reached only while the caller still waits: work that comes to run
    // after the caller was released finds its wait cancelled and does nothing.
    const bool postata = backend_->posta_su_ui([attesa, guardia, &lavoro] {
        {
            std::lock_guard lock(attesa->mutex);
            if (attesa->fase != Attesa::Fase::InCoda) return;
            // Marked under the lock before `lavoro` is touched: from here annulla has no effect,
            // so the references `lavoro` captured from the caller's stack stay valid while it
            // runs.
            attesa->fase = Attesa::Fase::InCorso;
        }
        lavoro();
        {
            std::lock_guard lock(attesa->mutex);
            attesa->fase = Attesa::Fase::Finita;
        }
        attesa->cv.notify_all();
    });
    // Drops the caller's own share, so that the queued work is the last holder. Without this,
    // destroying the work unrun would not fire the deleter while the caller waits below. After a
    // normal run the deleter fires too, but annulla finds Finita and does nothing.
    guardia.reset();
    bool fatta = false;
    if (postata) {
        std::unique_lock lock(attesa->mutex);
        // The condition is tested before sleeping, so work that finished or was cancelled before
        // this point is not missed, and a spurious wake-up goes back to waiting.
        attesa->cv.wait(lock, [&] {
            return attesa->fase == Attesa::Fase::Finita || attesa->fase == Attesa::Fase::Annullata;
        });
        fatta = attesa->fase == Attesa::Fase::Finita;
    }
    // The wait's own mutex has been released by now; the two mutexes are never held together here
    // or in ciclo_finito, so they cannot deadlock on each other.
    std::lock_guard lock(mutex_attese_);
    std::erase(attese_, attesa);
    return fatta;
}

void Nucleo::ciclo_finito() {
    LUMORA_SOLO_THREAD_UI(backend_->su_thread_ui());
    std::vector<std::shared_ptr<Attesa>> attese;
    {
        std::lock_guard lock(mutex_attese_);
        ciclo_finito_ = true;
        attese = attese_;
    }
    // Cancelled outside mutex_attese_, from a copy, because the woken callers take that mutex to
    // remove themselves from attese_.
    for (const auto& attesa : attese) attesa->annulla();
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
    // The copy holds shared pointers, so callers can walk it without the lock while windows come
    // and go; a window in it may already be gone from finestre_.
    for (const auto& [etichetta, finestra] : finestre_) tutte.push_back(finestra);
    return tutte;
}

Risultato<FinestraPtr> Nucleo::costruisci_finestra(const ImpostazioniFinestra& impostazioni) {
    const std::string& etichetta = impostazioni.etichetta;
    {
        // The label is reserved before the backend is asked, so two racing
        // builds of one label give exactly one window.
        std::lock_guard lock(mutex_finestre_);
        // The label may belong to a finished window or to one another thread is still building;
        // both count as taken.
        if (finestre_.contains(etichetta) || in_costruzione_.contains(etichetta)) {
            return Risultato<FinestraPtr>::errore("a window with the label `" + etichetta +
                                                  "` already exists");
        }
        in_costruzione_.insert(etichetta);
    }
    const auto finestra = std::make_shared<Finestra>(etichetta, weak_from_this());
    auto fatta = su_ui([&] { return crea_sul_thread_ui(impostazioni, finestra); });
    // There are two layers of failure: an empty optional means the UI work never ran, an error
    // inside it means the backend refused. On success the reservation was already turned into an
    // entry of finestre_ by crea_sul_thread_ui; in the other cases it must be undone here, or the
    // label would stay taken for good.
    if (fatta && *fatta) return std::move(*fatta);
    {
        std::lock_guard lock(mutex_finestre_);
        in_costruzione_.erase(etichetta);
    }
    if (!fatta) return Risultato<FinestraPtr>::errore(TESTO_FINITA);
    return std::move(*fatta);
}

Risultato<FinestraPtr> Nucleo::crea_sul_thread_ui(const ImpostazioniFinestra& impostazioni,
                                                  const FinestraPtr& finestra) {
    LUMORA_SOLO_THREAD_UI(backend_->su_thread_ui());
    auto nativa = backend_->crea_finestra(impostazioni, finestra);
    if (!nativa) return Risultato<FinestraPtr>::errore(nativa.testo_errore());
    // From here on evento_finestra dispatches events instead of queueing them, so this must come
    // before the replay below.
    finestra->nativa_ = std::move(nativa.valore());
    {
        std::lock_guard lock(mutex_finestre_);
        // The reservation is dropped and the window entered under one lock, so no other build can
        // find the label free in between.
        in_costruzione_.erase(impostazioni.etichetta);
        finestre_.emplace(impostazioni.etichetta, finestra);
    }
    // Events the backend reported while it was still making the window were kept by
    // evento_finestra. They are replayed in order once the window can be found by label, and
    // before the plugins hear finestra_creata.
    const std::vector<EventoFinestra> in_attesa = std::exchange(finestra->eventi_in_attesa_, {});
    for (const auto& evento : in_attesa) evento_finestra(finestra, evento);
    const AppHandle app = handle();
    for (const auto& plugin : plugin_) plugin->finestra_creata(app, finestra);
    return finestra;
}

bool Nucleo::evento_finestra(const FinestraPtr& finestra, EventoFinestra evento) {
    LUMORA_SOLO_THREAD_UI(backend_->su_thread_ui());
    // No shell window any more: nobody to tell.
    if (!finestra) return true;
    // The backend's window is not attached yet, so the event is kept for crea_sul_thread_ui to
    // replay. The answer true lets a close request go on, as no handler has been asked.
    if (!finestra->nativa_) {
        finestra->eventi_in_attesa_.push_back(evento);
        return true;
    }
    const AppHandle app = handle();
    for (const auto& plugin : plugin_) plugin->evento_finestra(app, finestra, evento);
    for (const auto& gestore : gestori_eventi_) gestore(app, finestra, evento);
    return !evento.chiusura_impedita();
}

void Nucleo::finestra_distrutta(const std::string& etichetta) {
    LUMORA_SOLO_THREAD_UI(backend_->su_thread_ui());
    FinestraPtr finestra;
    {
        std::lock_guard lock(mutex_finestre_);
        const auto it = finestre_.find(etichetta);
        // A label already removed ends here, so a repeated report does not send Distrutta twice.
        if (it == finestre_.end()) return;
        finestra = it->second;
        finestre_.erase(it);
        // The window and its page listeners go before the handlers are told: during Distrutta a
        // lookup by label finds nothing, and the label is free for a new window. The local pointer
        // keeps the object alive for that dispatch, which runs outside the lock because handlers
        // may call back into the core.
        ascolti_.erase(etichetta);
    }
    evento_finestra(finestra, EventoFinestra{EventoFinestra::Tipo::Distrutta});
}

// The new document number is what makes Destinatario::consegna_ora drop answers to calls of the
// previous page, and clearing the listeners silences events until the new page subscribes. For a
// label with no window only the listeners are cleared.
void Nucleo::documento_nuovo(const std::string& etichetta) {
    std::lock_guard lock(mutex_finestre_);
    ascolti_.erase(etichetta);
    if (const auto it = finestre_.find(etichetta); it != finestre_.end() && it->second)
        it->second->documento_.store(Finestra::nuovo_documento());
}

bool Nucleo::ascoltato(const std::string& etichetta, const std::string& evento) const {
    std::lock_guard lock(mutex_finestre_);
    const auto it = ascolti_.find(etichetta);
    return it != ascolti_.end() && it->second.contains(evento);
}

Esito Nucleo::emetti_a(std::string_view etichetta, const std::string& evento,
                       const std::string& json) {
    const FinestraPtr bersaglio = finestra(etichetta);
    if (!bersaglio)
        return Esito::errore("no window with the label `" + std::string(etichetta) + "`");
    // A page that does not listen is a success, not an error: nothing is sent and the caller gets
    // an empty Esito. Only a missing window or a failed delivery gives an error.
    if (!ascoltato(bersaglio->etichetta(), evento)) return {};
    return bersaglio->emetti(evento, json);
}

namespace {

/// Whether the page at `url_pagina` in the window `etichetta` may call `comando`.
bool permesso(const ContestoApp& contesto, std::string_view comando, std::string_view etichetta,
              std::string_view url_pagina) {
    // Pages served by the shell itself are "local"; everything else is judged by its URL.
    const auto analizzato = util::Url::analizza(url_pagina);
    RichiestaPermesso richiesta;
    richiesta.comando = comando;
    richiesta.finestra = etichetta;
    richiesta.webview = etichetta;  // one webview per window, with the window's label
    richiesta.url_pagina = url_pagina;
    // A URL that cannot be parsed is not local, so it gets no more rights than a remote page.
    richiesta.pagina_locale = analizzato && analizzato->scheme() == SCHEMA_LOCALE;
    return !verifica_permesso(contesto, richiesta).empty();
}

/// Whether the arguments as the page wrote them pass `limite` UTF-16 code units. Bytes
/// are never fewer than code units, so only a text longer in bytes is counted.
bool oltre_il_limite(const ArgomentiPagina& argomenti, std::size_t limite) {
    const std::size_t a_parte = argomenti.a_parte ? argomenti.a_parte->valore.size() : 0;
    // Fewer bytes than the limit settle the matter without counting. With a limit of 20, ten "€"
    // signs take 30 bytes in UTF-8, so they are counted: 10 code units, and the call passes.
    if (argomenti.testo.size() + a_parte <= limite) return false;
    // Raw bytes are not text, so they are measured one by one and their size alone decides.
    if (argomenti.forma == ArgomentiPagina::Forma::Byte) return true;
    std::size_t unita = util::conta_unita_utf16(argomenti.testo);
    if (argomenti.a_parte) unita += util::conta_unita_utf16(argomenti.a_parte->valore);
    return unita > limite;
}

}  // namespace

std::optional<std::string> Nucleo::rifiuto_anticipato(std::string_view comando,
                                                      std::string_view etichetta,
                                                      std::string_view url_pagina,
                                                      std::size_t unita) const {
    LUMORA_SOLO_THREAD_UI(backend_->su_thread_ui());
    if (!permesso(contesto_, comando, etichetta, url_pagina)) return testo_rifiuto_acl(comando);
    LimiteChiamata limite = limite_chiamata(contesto_, comando);
    // The bound itself is allowed: with a limit of 1000, 1000 units go on and 1001 are refused.
    // Permission comes first, so a command that is not allowed gets the ACL text whatever its
    // length.
    if (unita > limite.unita) return std::move(limite.rifiuto);
    return std::nullopt;
}

namespace {

/// Where a page's answer goes: shared by the answer channel and by the work that takes
/// the answer to the UI thread.
struct Destinatario {
    // Weak, so that an answer still pending does not keep the application or the window alive.
    std::weak_ptr<Nucleo> nucleo;
    // Kept apart because a weak pointer that was never set and one whose window is gone both lock
    // to null, yet the first case is delivered and the second dropped.
    bool con_finestra = false;
    std::weak_ptr<Finestra> finestra;
    std::uint64_t documento = 0;
    /// Used, and let go, on the UI thread only (or by the one thread that answers once
    /// the application is gone, for a call without a window).
    Nucleo::ConsegnaRisposta consegna;

    void consegna_ora(bool ok, std::string json) {
        // Moved into a local, so the callback and what it holds are let go when this returns, also
        // when the answer is dropped below.
        const Nucleo::ConsegnaRisposta c = std::move(consegna);
        if (!c) return;
        if (con_finestra) {
            const auto f = finestra.lock();
            // A call from document 7 answered after a reload to document 8 stops here, so the new
            // page never receives an answer to a question it did not ask.
            if (!f || f->documento() != documento) return;
        }
        c(ok, std::move(json));
    }
};

}  // namespace

std::shared_ptr<CanaleRisposta> Nucleo::canale_risposta(const FinestraPtr& finestra,
                                                        std::uint64_t documento,
                                                        ConsegnaRisposta consegna) {
    // Shared because std::function needs a copyable target, and so that the work queued for the UI
    // thread uses the same callback as the channel rather than a copy.
    auto destinatario = std::make_shared<Destinatario>();
    destinatario->nucleo = weak_from_this();
    destinatario->con_finestra = finestra != nullptr;
    destinatario->finestra = finestra;
    destinatario->documento = documento;
    destinatario->consegna = std::move(consegna);
    return std::make_shared<CanaleRisposta>([destinatario](bool ok, std::string json) {
        const auto nucleo = destinatario->nucleo.lock();
        if (!nucleo) {
            // No UI thread to go to: a window's page has gone with the application.
            if (!destinatario->con_finestra) destinatario->consegna_ora(ok, std::move(json));
            return;
        }
        // Here the callback runs inside the call that gives the answer, before that call returns;
        // from other threads it runs later, when the loop reaches it.
        if (nucleo->backend_->su_thread_ui()) {
            destinatario->consegna_ora(ok, std::move(json));
            return;
        }
        // False once the loop has ended: the page it answered has gone with it.
        (void)nucleo->backend_->posta_su_ui([destinatario, ok, json = std::move(json)]() mutable {
            destinatario->consegna_ora(ok, std::move(json));
        });
    });
}

void Nucleo::ricevi_chiamata(ChiamataComando chiamata, ArgomentiPagina argomenti) {
    LUMORA_SOLO_THREAD_UI(backend_->su_thread_ui());
    if (!permesso(contesto_, chiamata.comando, chiamata.etichetta_finestra, chiamata.url_pagina)) {
        chiamata.risposta->rifiuta_testo(testo_rifiuto_acl(chiamata.comando));
        return;
    }
    if (LimiteChiamata limite = limite_chiamata(contesto_, chiamata.comando);
        oltre_il_limite(argomenti, limite.unita)) {
        // Lets go of the oversized text before the refusal is sent.
        argomenti = {};
        chiamata.risposta->rifiuta_testo(limite.rifiuto);
        return;
    }
    // Only an allowed call costs the reading of its arguments.
    if (!leggi_argomenti(chiamata, std::move(argomenti))) return;
    // The prefix belongs to the shell: an unknown name such as "shell:abc" is refused here and
    // never reaches the client's handler.
    if (chiamata.comando.starts_with(PREFISSO_SHELL)) {
        if (!comando_della_shell(chiamata))
            chiamata.risposta->rifiuta_testo(testo_non_trovato(chiamata.comando));
        return;
    }
    // False from the handler means that it does not know the command, and the refusal is sent
    // here. After true the handler owns the answer, which it may give later through the channel.
    if (!gestore_comandi_ || !gestore_comandi_(handle(), chiamata)) {
        chiamata.risposta->rifiuta_testo(testo_non_trovato(chiamata.comando));
    }
}

namespace {

using EsecutoreShell = std::function<void(Nucleo&, ChiamataComando&)>;

/// An operation on the calling window, answered with null or its error.
EsecutoreShell operazione(Esito (Finestra::*metodo)()) {
    return [metodo](Nucleo&, ChiamataComando& c) {
        auto presa = argomenti::finestra(c);
        if (!presa) {
            c.risposta->rifiuta_testo(presa.testo_errore());
            return;
        }
        rispondi_esito(c, ((*presa.valore()).*metodo)());
    };
}

/// A query of the calling window, answered with its value as `in_json` writes it.
template <typename T, typename InJson>
EsecutoreShell interrogazione(Risultato<T> (Finestra::*metodo)() const, InJson in_json) {
    // The conversion is copied into the executor, since the table outlives the call that built it.
    // The window method gives a Risultato, and rispondi_query turns either outcome into exactly
    // one answer.
    return [metodo, in_json](Nucleo&, ChiamataComando& c) {
        auto presa = argomenti::finestra(c);
        if (!presa) {
            c.risposta->rifiuta_testo(presa.testo_errore());
            return;
        }
        rispondi_query(c, ((*presa.valore()).*metodo)(), in_json);
    };
}

util::JsonOrdinato booleano_json(bool b) {
    return util::JsonOrdinato(b);
}

}  // namespace

const std::vector<Nucleo::VoceComandoShell>& Nucleo::comandi_shell() {
    namespace n = comandi;
    // Built on first use and shared from then on. A new row needs a name starting with "shell:",
    // or ricevi_chiamata will route it to the client instead, and its executor must answer the
    // call on every path, because comando_della_shell reports success once the row is found.
    static const std::vector<VoceComandoShell> tabella = {
        {n::EVENTO_ASCOLTA,
         [](Nucleo& nucleo, ChiamataComando& c) { nucleo.cambia_ascolto(c, true); }},
        {n::EVENTO_SMETTI,
         [](Nucleo& nucleo, ChiamataComando& c) { nucleo.cambia_ascolto(c, false); }},
        {n::EVENTO_EMETTI,
         [](Nucleo& nucleo, ChiamataComando& c) { nucleo.emetti_da_pagina(c, false); }},
        {n::EVENTO_EMETTI_A,
         [](Nucleo& nucleo, ChiamataComando& c) { nucleo.emetti_da_pagina(c, true); }},

        {n::APP_NOME,
         [](Nucleo& nucleo, ChiamataComando& c) {
             c.risposta->risolvi(util::stringa_json(nucleo.contesto_.pacchetto.nome));
         }},
        {n::APP_VERSIONE,
         [](Nucleo& nucleo, ChiamataComando& c) {
             c.risposta->risolvi(util::stringa_json(nucleo.contesto_.pacchetto.versione.testo()));
         }},
        {n::APP_IDENTIFICATORE,
         [](Nucleo& nucleo, ChiamataComando& c) {
             c.risposta->risolvi(
                 util::stringa_json(nucleo.contesto_.configurazione.identificatore));
         }},

        {n::FINESTRA_CHIUDI, operazione(&Finestra::chiudi)},
        {n::FINESTRA_METTI_A_FUOCO, operazione(&Finestra::metti_a_fuoco)},
        {n::FINESTRA_MOSTRA, operazione(&Finestra::mostra)},
        {n::FINESTRA_TRASCINA, operazione(&Finestra::inizia_trascinamento)},

        {n::FINESTRA_TITOLO,
         interrogazione(&Finestra::titolo,
                        [](const std::string& t) { return util::JsonOrdinato(t); })},
        {n::FINESTRA_FATTORE_SCALA,
         interrogazione(&Finestra::fattore_scala, [](double d) { return util::JsonOrdinato(d); })},
        {n::FINESTRA_POSIZIONE_ESTERNA,
         interrogazione(&Finestra::posizione_esterna, posizione_json)},
        {n::FINESTRA_DIMENSIONE_INTERNA,
         interrogazione(&Finestra::dimensione_interna, dimensione_json)},
        {n::FINESTRA_VISIBILE, interrogazione(&Finestra::visibile, booleano_json)},
        {n::FINESTRA_A_FUOCO, interrogazione(&Finestra::a_fuoco, booleano_json)},
        {n::FINESTRA_MASSIMIZZATA, interrogazione(&Finestra::massimizzata, booleano_json)},
        {n::FINESTRA_MINIMIZZATA, interrogazione(&Finestra::minimizzata, booleano_json)},
        {n::FINESTRA_SCHERMO_INTERO, interrogazione(&Finestra::schermo_intero, booleano_json)},
    };
    return tabella;
}

bool Nucleo::comando_della_shell(ChiamataComando& c) {
    const auto& tabella = comandi_shell();
    const auto voce = std::find_if(tabella.begin(), tabella.end(),
                                   [&](const VoceComandoShell& v) { return v.nome == c.comando; });
    if (voce == tabella.end()) return false;
    voce->esegui(*this, c);
    return true;
}

void Nucleo::cambia_ascolto(ChiamataComando& c, bool ascolta) {
    auto evento = argomenti::testo(c, "evento");
    if (!evento) {
        c.risposta->rifiuta_testo(evento.testo_errore());
        return;
    }
    {
        std::lock_guard lock(mutex_finestre_);
        if (ascolta) {
            // The label comes from the call, not from the page's arguments, so a page changes only
            // the listeners of its own window. Listening twice leaves one entry, and one removal
            // ends it.
            ascolti_[c.etichetta_finestra].insert(evento.valore());
        } else if (auto it = ascolti_.find(c.etichetta_finestra); it != ascolti_.end()) {
            // Removing an event that was not listened to does nothing, and the page is still
            // answered with null.
            it->second.erase(evento.valore());
        }
    }
    c.risposta->risolvi("null");
}

void Nucleo::emetti_da_pagina(ChiamataComando& c, bool a_una) {
    auto evento = argomenti::testo(c, "evento");
    if (!evento) {
        c.risposta->rifiuta_testo(evento.testo_errore());
        return;
    }
    // Left empty for an emission to all windows, which the loop below takes as matching any label.
    std::optional<std::string> bersaglio;
    if (a_una) {
        auto etichetta = argomenti::testo(c, "etichetta");
        if (!etichetta) {
            c.risposta->rifiuta_testo(etichetta.testo_errore());
            return;
        }
        bersaglio = etichetta.valore();
    }
    std::string dati = "null";
    // A payload of bytes holds no JSON, and std::get would throw on it. When the "payload" member
    // is absent, the listeners receive null.
    if (!c.payload_byte()) {
        const auto& oggetto = std::get<util::JsonOrdinato>(c.payload);
        if (auto it = oggetto.find("payload"); it != oggetto.end()) dati = util::json_compatto(*it);
    }
    // Walks a copy of the windows because emetti_a takes mutex_finestre_ again, and that mutex
    // cannot be locked twice by one thread. A named label without a window matches nothing, and
    // the call is still resolved with null.
    for (const auto& f : finestre()) {
        // A window that closes meanwhile misses the event; the others still get it.
        if (!bersaglio || f->etichetta() == *bersaglio)
            (void)emetti_a(f->etichetta(), evento.valore(), dati);
    }
    c.risposta->risolvi("null");
}

std::uint64_t Nucleo::ascolta(std::string evento, std::function<void(const std::string&)> gestore) {
    std::lock_guard lock(mutex_eventi_);
    // Ids start at 1 and only grow, so a removed listener's id is not given to a later one.
    const std::uint64_t id = prossimo_ascoltatore_++;
    ascoltatori_.push_back(
        {id, std::move(evento),
         std::make_shared<std::function<void(const std::string&)>>(std::move(gestore))});
    return id;
}

void Nucleo::smetti_di_ascoltare(std::uint64_t id) {
    std::lock_guard lock(mutex_eventi_);
    std::erase_if(ascoltatori_, [id](const Ascoltatore& a) { return a.id == id; });
}

void Nucleo::emetti(const std::string& evento, const std::string& json) {
    // Shares the handlers rather than copying them, so one removed by smetti_di_ascoltare during
    // the round stays alive and is still called this time; one added during the round waits for
    // the next emission.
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

Risultato<std::shared_ptr<IconaTray>> Nucleo::costruisci_tray(
    const ImpostazioniTray& impostazioni) {
    const std::string id = impostazioni.id;
    {
        std::lock_guard lock(mutex_eventi_);
        if (tray_.contains(id)) {
            return Risultato<std::shared_ptr<IconaTray>>::errore("a tray icon with the id `" + id +
                                                                 "` already exists");
        }
    }
    auto fatta = backend_->crea_tray(impostazioni);
    if (fatta) {
        // The lock was let go while the backend made the icon and is taken again only to store it.
        // A failed creation stores nothing, so the same id can be tried again.
        std::lock_guard lock(mutex_eventi_);
        tray_.emplace(id, fatta.valore());
    }
    return fatta;
}

std::shared_ptr<IconaTray> Nucleo::tray(std::string_view id) const {
    // Tray icons share mutex_eventi_ with the native listeners, so neither this nor
    // costruisci_tray may be called with that mutex held.
    std::lock_guard lock(mutex_eventi_);
    const auto it = tray_.find(id);
    return it == tray_.end() ? nullptr : it->second;
}

bool Nucleo::terminato() const {
    return terminato_.load();
}

void Nucleo::esci(int codice) {
    // Set before the backend is told, so code that runs because the loop is ending already sees
    // terminato() as true.
    terminato_ = true;
    backend_->termina(codice);
}

void Nucleo::errore_preparazione(const std::string& testo) {
    backend_->errore_fatale(testo);
}

}  // namespace lumora::shell
