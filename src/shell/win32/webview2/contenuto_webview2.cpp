// The WebView2 content: the shared environment, the controller of each window, its
// settings and events, the queue of what is asked before it exists, the page bridge
// and the local scheme.

#include "shell/win32/webview2/contenuto_webview2.hpp"

#include <memory>
#include <utility>

#include "shell/ponte_pagina.hpp"
#include "shell/win32/webview2/flusso.hpp"
#include "shell/win32/webview2/posta_ui.hpp"
#include "sistema/win32/maniglia_win.hpp"
#include "sistema/win32/testo_win.hpp"
#include "util/utf8.hpp"
#include "util/diagnostica.hpp"

namespace lumora::shell::win32::webview2 {

namespace fs = std::filesystem;
using sistema::win32::utf16_a_utf8;
using sistema::win32::utf8_a_utf16;

namespace {

/// A second reference to `oggetto`.
template <typename I>
Com<I> condividi(I* oggetto) {
    if (oggetto != nullptr) oggetto->AddRef();
    return Com<I>(oggetto);
}

/// `oggetto` as interface `I`; none when it does not have it.
template <typename I>
Com<I> come(IUnknown* oggetto) {
    Com<I> risultato;
    if (oggetto != nullptr)
        (void)oggetto->QueryInterface(*iid_di<I>, reinterpret_cast<void**>(risultato.indirizzo()));
    return risultato;
}

/// A text the runtime hands out in task memory, as UTF-8 (converted where it lies);
/// none when the call failed.
template <typename F>
std::optional<std::string> leggi_testo(F&& chiamata) {
    LPWSTR testo = nullptr;
    const HRESULT codice = chiamata(&testo);
    const sistema::win32::MemoriaTask<wchar_t> memoria(testo);
    if (FAILED(codice)) return std::nullopt;
    return testo != nullptr ? utf16_a_utf8(testo) : std::string();
}

/// The background the webview draws before and under its page: the window's colour
/// (the runtime takes only opaque or fully transparent ones), transparent for a
/// see-through window, white otherwise.
COREWEBVIEW2_COLOR sfondo_per(const OrigineContenuto& origine) {
    if (origine.trasparente) return {0, 0, 0, 0};
    if (origine.colore_sfondo) {
        const Colore& c = *origine.colore_sfondo;
        return {static_cast<BYTE>(c.a == 0 ? 0 : 255), c.r, c.g, c.b};
    }
    return {255, 255, 255, 255};
}

/// The headers of a local page's response, one "Name: value" per line.
std::wstring intestazioni(const ponte::RispostaLocale& risposta) {
    std::string testo = "Content-Type: " + risposta.tipo;
    if (!risposta.politica.empty()) testo += "\r\nContent-Security-Policy: " + risposta.politica;
    testo += "\r\nX-Content-Type-Options: nosniff";
    return utf8_a_utf16(testo);
}

/// Whether going from `da` to `a` only moves to a fragment of the same document: the
/// runtime then makes no request and raises no NavigationStarting.
bool solo_frammento(const std::string& da, const std::string& a) {
    const auto cancelletto = a.find('#');
    if (cancelletto == std::string::npos) return false;
    return da.substr(0, da.find('#')) == a.substr(0, cancelletto);
}

/// The filter of the local scheme's requests.
std::wstring filtro_locale() {
    return utf8_a_utf16(std::string(SCHEMA_LOCALE) + "://*");
}

}  // namespace

OpzioniWebView2 opzioni_programma() {
    OpzioniWebView2 opzioni;
    std::wstring percorso(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n =
            GetModuleFileNameW(nullptr, percorso.data(), static_cast<DWORD>(percorso.size()));
        if (n == 0) return opzioni;
        if (n < percorso.size()) {
            percorso.resize(n);
            break;
        }
        percorso.resize(percorso.size() * 2);
    }
    opzioni.cartella_programma = fs::path(percorso).parent_path();
    return opzioni;
}

// ------------------------------------------------------------------ the shared environment

void AmbienteCondiviso::richiedi(const std::string& argomenti_browser,
                                 const std::optional<fs::path>& cartella_dati, Pronto pronto) {
    if (esito_) {
        const auto esito = esito_;
        pronto(*esito);
        return;
    }
    in_attesa_.push_back(std::move(pronto));
    if (!parametri_) {
        ParametriAmbiente parametri;
        parametri.argomenti_browser = argomenti_browser;
        parametri.lingua = opzioni_.lingua;
        parametri.cartella_dati_utente = cartella_dati_webview(cartella_dati);
        parametri.cartella_programma = opzioni_.cartella_programma;
        parametri.versione_minima = opzioni_.versione_minima;
        parametri_ = std::move(parametri);
    }
    avvia();
}

void AmbienteCondiviso::avvia() {
    // One creation at a time, and none while the user data folder still belongs to a
    // browser process that is ending.
    if (in_corso_ || uscente_ || in_attesa_.empty() || !parametri_) return;
    in_corso_ = true;
    crea_ambiente(*parametri_, [debole = weak_from_this()](EsitoAmbiente esito) {
        if (const auto io = debole.lock()) io->concluso(std::move(esito));
    });
}

void AmbienteCondiviso::concluso(EsitoAmbiente esito) {
    in_corso_ = false;
    if (esito) ascolta_uscita(esito->ambiente.get());
    const auto fatto = std::make_shared<const EsitoAmbiente>(std::move(esito));
    esito_ = fatto;
    auto attesa = std::move(in_attesa_);
    in_attesa_.clear();
    for (auto& pronto : attesa) pronto(*fatto);
}

void AmbienteCondiviso::ascolta_uscita(ICoreWebView2Environment* ambiente) {
    const auto cinque = come<ICoreWebView2Environment5>(ambiente);
    if (!cinque) return;
    EventRegistrationToken gettone{};
    auto gestore = GestoreBrowserUscito::crea(
        [debole = weak_from_this()](ICoreWebView2Environment* mittente,
                                    ICoreWebView2BrowserProcessExitedEventArgs* a) -> HRESULT {
            COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND tipo =
                COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND_NORMAL;
            // A kind the runtime cannot tell counts as a normal end: the environment
            // stays in use.
            if (a != nullptr) (void)a->get_BrowserProcessExitKind(&tipo);
            if (const auto io = debole.lock()) io->browser_uscito(mittente, tipo);
            return S_OK;
        });
    if (SUCCEEDED(cinque->add_BrowserProcessExited(gestore.get(), &gettone)))
        con_uscita_.push_back(condividi(ambiente));
}

void AmbienteCondiviso::browser_uscito(ICoreWebView2Environment* ambiente,
                                       COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND tipo) {
    for (auto i = con_uscita_.begin(); i != con_uscita_.end(); ++i) {
        if (i->get() == ambiente) {
            con_uscita_.erase(i);
            break;
        }
    }
    if (uscente_ && uscente_.get() == ambiente) {
        // The folder is free: the environment asked for meanwhile is made now, from the
        // message loop rather than inside the runtime's handler.
        uscente_.reimposta();
        if (!dopo_il_gestore([debole = weak_from_this()] {
                if (const auto io = debole.lock()) io->avvia();
            })) {
            avvia();
        }
        return;
    }
    // Ended by a failure before its webviews heard of it: the next request makes a new
    // environment at once. A normal end leaves the environment usable.
    if (tipo == COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND_FAILED && esito_ && *esito_ &&
        (*esito_)->ambiente.get() == ambiente) {
        esito_.reset();
    }
}

void AmbienteCondiviso::scarta(ICoreWebView2Environment* vecchio) {
    if (!esito_ || !*esito_ || (*esito_)->ambiente.get() != vecchio) return;
    esito_.reset();
    // An environment whose end will be told is waited for before the next is made on
    // the same user data folder.
    for (const auto& ambiente : con_uscita_) {
        if (ambiente.get() == vecchio) uscente_ = condividi(vecchio);
    }
}

// ------------------------------------------------------------------ the content

ContenutoWebView2::ContenutoWebView2(const OrigineContenuto& origine,
                                     std::shared_ptr<AmbienteCondiviso> ambiente)
    : origine_(origine), ospite_(*origine.ospite), ambiente_(std::move(ambiente)) {
    richiedi_ambiente();
}

ContenutoWebView2::~ContenutoWebView2() {
    vita_.reset();
    chiudi_controller();
}

void ContenutoWebView2::richiedi_ambiente() {
    stato_ = Stato::InAttesa;
    ambiente_->richiedi(origine_.argomenti_browser, origine_.cartella_dati,
                        [this, v = vita()](const EsitoAmbiente& esito) {
                            if (!v.expired()) ambiente_pronto(esito);
                        });
}

void ContenutoWebView2::ambiente_pronto(const EsitoAmbiente& esito) {
    if (!esito || !esito->ambiente) {
        fallisci(esito.testo_errore().empty()
                     ? messaggio_errore(ErroreAmbiente::CreazioneFallita, std::nullopt, E_FAIL)
                     : esito.testo_errore());
        return;
    }
    ambiente_webview_ = condividi(esito->ambiente.get());
    auto gestore = GestoreControllerCreato::crea(
        [this, v = vita()](HRESULT codice, ICoreWebView2Controller* controller) -> HRESULT {
            if (!v.expired()) controller_creato(codice, controller);
            return S_OK;
        });
    const HRESULT codice =
        ambiente_webview_->CreateCoreWebView2Controller(origine_.finestra, gestore.get());
    if (FAILED(codice)) controller_creato(codice, nullptr);
}

void ContenutoWebView2::controller_creato(HRESULT codice, ICoreWebView2Controller* controller) {
    if (stato_ != Stato::InAttesa) return;
    if (SUCCEEDED(codice) && controller == nullptr) codice = E_POINTER;
    if (SUCCEEDED(codice)) {
        controller_ = condividi(controller);
        codice = controller_->get_CoreWebView2(webview_.indirizzo());
        if (SUCCEEDED(codice) && !webview_) codice = E_POINTER;
    }
    if (SUCCEEDED(codice)) codice = prepara_webview();
    if (FAILED(codice)) {
        chiudi_controller();
        fallisci(messaggio_errore(ErroreAmbiente::CreazioneFallita, std::nullopt, codice));
        return;
    }
    stato_ = Stato::Pronto;
    // A webview made again (its browser process had gone) reloads where it was.
    const std::string dove = url_;
    if (!dove.empty()) coda_.push_front({Operazione::Tipo::Naviga, dove, {}});
    svuota_coda();
}

HRESULT ContenutoWebView2::prepara_webview() {
    Com<ICoreWebView2Settings> impostazioni;
    HRESULT codice = webview_->get_Settings(impostazioni.indirizzo());
    if (FAILED(codice) || !impostazioni) return FAILED(codice) ? codice : E_POINTER;
    // The page's own scripts and messages; none of the engine's tools for developers,
    // zoom keys, status bubble or objects of the host in the page. The context menu
    // stays: the local pages that want none suppress it themselves.
    impostazioni->put_IsScriptEnabled(TRUE);
    impostazioni->put_IsWebMessageEnabled(TRUE);
    impostazioni->put_AreDefaultScriptDialogsEnabled(TRUE);
    impostazioni->put_AreDevToolsEnabled(FALSE);
    impostazioni->put_AreDefaultContextMenusEnabled(TRUE);
    impostazioni->put_IsZoomControlEnabled(FALSE);
    impostazioni->put_IsStatusBarEnabled(FALSE);
    impostazioni->put_AreHostObjectsAllowed(FALSE);

    if (auto controller2 = come<ICoreWebView2Controller2>(controller_.get()))
        controller2->put_DefaultBackgroundColor(sfondo_per(origine_));
    visibile_.reset();
    applica_limiti();

    collega_eventi();
    // The filter that names its sources covers the local pages' frames of every
    // origin too; a runtime without it has only the older one.
    if (auto webview22 = come<ICoreWebView2_22>(webview_.get())) {
        codice = webview22->AddWebResourceRequestedFilterWithRequestSourceKinds(
            filtro_locale().c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL,
            COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_DOCUMENT);
    } else {
        codice = webview_->AddWebResourceRequestedFilter(filtro_locale().c_str(),
                                                         COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
    }
    if (FAILED(codice)) return codice;

    // The page API and its relay first, then every start-up script asked so far.
    aggiungi_script(ponte::script_api_pagina());
    aggiungi_script(ponte::script_relay_webview2());
    for (const auto& script : script_) aggiungi_script(script);
    return S_OK;
}

void ContenutoWebView2::collega_eventi() {
    EventRegistrationToken gettone{};
    const auto v = vita();
    webview_->add_NavigationStarting(
        GestoreNavigazioneIniziata::crea([this, v](ICoreWebView2*,
                                                   ICoreWebView2NavigationStartingEventArgs* a)
                                             -> HRESULT {
            if (!v.expired() && a != nullptr) navigazione_iniziata(a);
            return S_OK;
        }).get(),
        &gettone);
    webview_->add_ContentLoading(
        GestoreContenutoCaricato::crea([this, v](ICoreWebView2*,
                                                 ICoreWebView2ContentLoadingEventArgs*) -> HRESULT {
            // A new document has taken the old one's place.
            if (!v.expired()) ospite_.documento_nuovo();
            return S_OK;
        }).get(),
        &gettone);
    webview_->add_NavigationCompleted(
        GestoreNavigazioneCompletata::crea([this, v](ICoreWebView2*,
                                                     ICoreWebView2NavigationCompletedEventArgs* a)
                                               -> HRESULT {
            if (!v.expired() && a != nullptr) navigazione_completata(a);
            return S_OK;
        }).get(),
        &gettone);
    webview_->add_NewWindowRequested(
        GestoreNuovaFinestra::crea([this, v](
                                       ICoreWebView2*,
                                       ICoreWebView2NewWindowRequestedEventArgs* a) -> HRESULT {
            if (!v.expired() && a != nullptr) nuova_finestra(a);
            return S_OK;
        }).get(),
        &gettone);
    webview_->add_DocumentTitleChanged(
        GestoreTitolo::crea([this, v](ICoreWebView2* mittente, IUnknown*) -> HRESULT {
            if (v.expired() || mittente == nullptr) return S_OK;
            const auto titolo =
                leggi_testo([&](LPWSTR* t) { return mittente->get_DocumentTitle(t); });
            if (!titolo) return S_OK;
            titolo_ = *titolo;
            ospite_.titolo_cambiato(titolo_);
            return S_OK;
        }).get(),
        &gettone);
    webview_->add_ContainsFullScreenElementChanged(
        GestoreSchermoIntero::crea([this, v](ICoreWebView2* mittente, IUnknown*) -> HRESULT {
            if (v.expired() || mittente == nullptr) return S_OK;
            BOOL intero = FALSE;
            if (SUCCEEDED(mittente->get_ContainsFullScreenElement(&intero)))
                ospite_.richiesta_schermo_intero(intero != FALSE);
            return S_OK;
        }).get(),
        &gettone);
    webview_->add_WebMessageReceived(
        GestoreMessaggio::crea([this, v](ICoreWebView2*,
                                         ICoreWebView2WebMessageReceivedEventArgs* a) -> HRESULT {
            if (!v.expired() && a != nullptr) messaggio_ricevuto(a);
            return S_OK;
        }).get(),
        &gettone);
    webview_->add_WebResourceRequested(
        GestoreRisorsa::crea([this, v](ICoreWebView2*,
                                       ICoreWebView2WebResourceRequestedEventArgs* a) -> HRESULT {
            if (!v.expired() && a != nullptr) risorsa_richiesta(a);
            return S_OK;
        }).get(),
        &gettone);
    webview_->add_ProcessFailed(
        GestoreProcessoFallito::crea([this, v](ICoreWebView2*,
                                               ICoreWebView2ProcessFailedEventArgs* a) -> HRESULT {
            if (!v.expired() && a != nullptr) processo_fallito(a);
            return S_OK;
        }).get(),
        &gettone);
}

void ContenutoWebView2::aggiungi_script(const std::string& script) {
    ++script_in_volo_;
    // The completion may come before the call returns: the count is taken first.
    auto gestore = GestoreScriptAggiunto::crea(
        [this, v = vita(), generazione = generazione_](HRESULT, LPCWSTR) {
            // A completion for a webview closed since counts for nothing.
            if (v.expired() || generazione != generazione_) return S_OK;
            if (script_in_volo_ > 0 && --script_in_volo_ == 0) svuota_coda();
            return S_OK;
        });
    const HRESULT codice =
        webview_->AddScriptToExecuteOnDocumentCreated(utf8_a_utf16(script).c_str(), gestore.get());
    // Refused at once: no completion will come for it.
    if (FAILED(codice) && script_in_volo_ > 0) --script_in_volo_;
}

void ContenutoWebView2::fallisci(std::string testo) {
    stato_ = Stato::Fallito;
    messaggio_ = std::move(testo);
    chiudi_controller();
    ambiente_webview_.reimposta();
    // Nothing asked is lost: the content without an engine takes it, in order.
    riserva_ = std::make_unique<ContenutoMemoria>(ospite_);
    riserva_->adatta(area_);
    // The content without an engine only records its start-up scripts.
    for (const auto& script : script_) (void)riserva_->aggiungi_script_avvio(script);
    auto coda = std::move(coda_);
    coda_.clear();
    const auto v = vita();
    for (const auto& operazione : coda) {
        esegui_accodata(operazione);
        if (v.expired()) return;
    }
    if (origine_.finestra != nullptr) InvalidateRect(origine_.finestra, nullptr, TRUE);
}

void ContenutoWebView2::chiudi_controller() {
    ++generazione_;
    webview_.reimposta();
    if (controller_) {
        auto controller = std::move(controller_);
        controller->Close();
    }
    script_in_volo_ = 0;
    navigazioni_.clear();
    attesa_documento_ = false;
    navigazione_attesa_.reset();
}

// ------------------------------------------------------------------ operations

Esito ContenutoWebView2::accoda(Operazione operazione) {
    if (stato_ == Stato::Fallito) return esegui(operazione);
    const bool subito = stato_ == Stato::Pronto && coda_.empty() &&
                        !(operazione.tipo == Operazione::Tipo::Naviga && script_in_volo_ > 0) &&
                        !aspetta_documento(operazione);
    if (subito) return esegui(operazione);
    coda_.push_back(std::move(operazione));
    return {};
}

void ContenutoWebView2::svuota_coda() {
    const auto v = vita();
    while (stato_ == Stato::Pronto && !coda_.empty()) {
        if (coda_.front().tipo == Operazione::Tipo::Naviga && script_in_volo_ > 0) return;
        if (aspetta_documento(coda_.front())) return;
        const Operazione operazione = std::move(coda_.front());
        coda_.pop_front();
        esegui_accodata(operazione);
        if (v.expired()) return;
    }
}

void ContenutoWebView2::esegui_accodata(const Operazione& operazione) {
    // Whoever asked was answered when it was queued: a failure now can only be told.
    util::segnala_se_fallito(esegui(operazione), "web content: a queued request");
}

Esito ContenutoWebView2::esegui(const Operazione& o) {
    if (stato_ == Stato::Fallito) {
        switch (o.tipo) {
            case Operazione::Tipo::Naviga:
                return riserva_->naviga(o.primo);
            case Operazione::Tipo::Script:
                script_.push_back(o.primo);
                return riserva_->aggiungi_script_avvio(o.primo);
            case Operazione::Tipo::Valuta:
                return riserva_->valuta(o.primo);
            case Operazione::Tipo::Emetti:
                return riserva_->emetti(o.primo, o.secondo);
        }
        return {};
    }
    HRESULT codice = S_OK;
    switch (o.tipo) {
        case Operazione::Tipo::Naviga: {
            const auto da = leggi_testo([&](LPWSTR* t) { return webview_->get_Source(t); });
            codice = webview_->Navigate(utf8_a_utf16(o.primo).c_str());
            if (codice == E_INVALIDARG) return Esito::errore("invalid URL: " + o.primo);
            // The runtime raises the navigation's events later, from the message loop:
            // until its document has loaded, scripts and events asked after it wait
            // for it instead of reaching the document that is going. A move within
            // the same document makes none.
            if (SUCCEEDED(codice) && !(da && solo_frammento(*da, o.primo))) attendi_documento();
            break;
        }
        case Operazione::Tipo::Script:
            script_.push_back(o.primo);
            aggiungi_script(o.primo);
            return {};
        case Operazione::Tipo::Valuta:
            // The result is not awaited; a failed evaluation is dropped.
            codice = webview_->ExecuteScript(
                utf8_a_utf16(o.primo).c_str(),
                GestoreScriptEseguito::crea([](HRESULT, LPCWSTR) { return S_OK; }).get());
            break;
        case Operazione::Tipo::Emetti:
            codice = webview_->PostWebMessageAsString(
                utf8_a_utf16(ponte::messaggio_evento(o.primo, o.secondo)).c_str());
            break;
    }
    if (FAILED(codice)) {
        return Esito::errore("the web content refused the request (" +
                             sistema::win32::esadecimale_hresult(codice) + ")");
    }
    return {};
}

bool ContenutoWebView2::aspetta_documento(const Operazione& o) const {
    return attesa_documento_ &&
           (o.tipo == Operazione::Tipo::Valuta || o.tipo == Operazione::Tipo::Emetti);
}

void ContenutoWebView2::attendi_documento() {
    attesa_documento_ = true;
    navigazione_attesa_.reset();
}

void ContenutoWebView2::documento_pronto() {
    attesa_documento_ = false;
    navigazione_attesa_.reset();
    svuota_coda();
}

Esito ContenutoWebView2::naviga(const std::string& url) {
    return accoda({Operazione::Tipo::Naviga, url, {}});
}

Esito ContenutoWebView2::aggiungi_script_avvio(const std::string& script) {
    return accoda({Operazione::Tipo::Script, script, {}});
}

Esito ContenutoWebView2::valuta(const std::string& script) {
    return accoda({Operazione::Tipo::Valuta, script, {}});
}

Esito ContenutoWebView2::emetti(const std::string& evento, const std::string& json) {
    return accoda({Operazione::Tipo::Emetti, evento, json});
}

std::string ContenutoWebView2::url() const {
    if (stato_ == Stato::Fallito) return riserva_->url();
    if (webview_) {
        // The top document's address, which a page's own history changes move too.
        const auto sorgente = leggi_testo([&](LPWSTR* t) { return webview_->get_Source(t); });
        if (sorgente && !sorgente->empty() && *sorgente != "about:blank") return *sorgente;
    }
    return url_;
}

std::string ContenutoWebView2::titolo() const {
    if (stato_ == Stato::Fallito) return riserva_->titolo();
    return titolo_;
}

void ContenutoWebView2::adatta(const RECT& area) {
    area_ = area;
    if (riserva_) riserva_->adatta(area);
    applica_limiti();
}

void ContenutoWebView2::applica_limiti() {
    if (!controller_) return;
    controller_->put_Bounds(area_);
    // A minimised window's page is not drawn, and the engine knows it.
    const bool visibile = origine_.finestra == nullptr || IsIconic(origine_.finestra) == FALSE;
    if (visibile_ != visibile) {
        controller_->put_IsVisible(visibile ? TRUE : FALSE);
        visibile_ = visibile;
    }
    controller_->NotifyParentWindowPositionChanged();
}

// ------------------------------------------------------------------ events

void ContenutoWebView2::navigazione_iniziata(ICoreWebView2NavigationStartingEventArgs* a) {
    const auto indirizzo = leggi_testo([&](LPWSTR* t) { return a->get_Uri(t); });
    UINT64 id = 0;
    a->get_NavigationId(&id);
    BOOL rediretta = FALSE;
    a->get_IsRedirected(&rediretta);
    // The runtime's own user activation: a navigation the user's action caused (in the
    // top document or in the frame the user acted in), not a script's on its own.
    BOOL dell_utente = FALSE;
    a->get_IsUserInitiated(&dell_utente);
    const auto v = vita();
    // Every top-frame navigation, a redirect's next address included, is judged before
    // its request leaves; one refused is cancelled (the host hands an outside address
    // on as it sees fit, at most one for the user's action behind it).
    if (!indirizzo || !ospite_.consenti_navigazione(*indirizzo, false, dell_utente != FALSE)) {
        if (v.expired()) return;
        a->put_Cancel(TRUE);
        navigazioni_.erase(id);
        // The navigation awaited never makes a document: what waited for it goes to the
        // document that stays.
        if (attesa_documento_ && (!navigazione_attesa_ || *navigazione_attesa_ == id))
            documento_pronto();
        return;
    }
    if (v.expired()) return;
    // The first navigation that starts after ours was asked is ours (a later one of
    // ours takes its place).
    if (attesa_documento_ && !rediretta) navigazione_attesa_ = id;
    const bool nuova = !rediretta || !navigazioni_.contains(id);
    navigazioni_[id] = *indirizzo;
    url_ = *indirizzo;
    if (nuova) ospite_.caricamento(FaseCaricamento::Iniziato, *indirizzo);
}

void ContenutoWebView2::navigazione_completata(ICoreWebView2NavigationCompletedEventArgs* a) {
    UINT64 id = 0;
    a->get_NavigationId(&id);
    const bool attesa = attesa_documento_ && navigazione_attesa_ == id;
    const auto voce = navigazioni_.find(id);
    // Only a navigation announced as started ends: the cancelled ones never began.
    if (voce == navigazioni_.end()) {
        if (attesa) documento_pronto();
        return;
    }
    const std::string indirizzo = std::move(voce->second);
    navigazioni_.erase(voce);
    const auto v = vita();
    ospite_.caricamento(FaseCaricamento::Finito, indirizzo);
    // Its document has loaded (or failed to): the scripts and events that waited run
    // there, after what the host did on the load.
    if (!v.expired() && attesa && attesa_documento_ && navigazione_attesa_ == id)
        documento_pronto();
}

void ContenutoWebView2::nuova_finestra(ICoreWebView2NewWindowRequestedEventArgs* a) {
    // No window of the engine's own, ever; the address goes to the host, with the
    // user's action, only when the runtime says the user's action caused the request
    // (it tells so for the frame the user acted in, and uses that action up).
    a->put_Handled(TRUE);
    BOOL dell_utente = FALSE;
    a->get_IsUserInitiated(&dell_utente);
    const auto indirizzo = leggi_testo([&](LPWSTR* t) { return a->get_Uri(t); });
    // The host's answer only says whether the address may load here, and nothing loads here.
    if (dell_utente && indirizzo) (void)ospite_.consenti_navigazione(*indirizzo, true, true);
}

void ContenutoWebView2::messaggio_ricevuto(ICoreWebView2WebMessageReceivedEventArgs* a) {
    // The calling page is the top-level document the runtime names, not what the
    // message claims; a message that is not the relay's string is dropped.
    auto sorgente = leggi_testo([&](LPWSTR* t) { return a->get_Source(t); });
    LPWSTR grezzo = nullptr;
    const HRESULT codice = a->TryGetWebMessageAsString(&grezzo);
    const std::shared_ptr<wchar_t> testo(grezzo, CoTaskMemFree);
    if (!sorgente || FAILED(codice) || !testo) return;
    // Read where it lies: its header lines (an empty URL, the id, the command) alone
    // now; the rest only once the call may go on, converted once.
    const std::wstring_view tutto(testo.get());
    std::size_t fine = 0;
    for (int righe = 0; righe < 3; ++righe) {
        fine = tutto.find(L'\n', fine);
        if (fine == std::wstring_view::npos || fine > ponte::COMANDO_LUNGO) return;
        ++fine;
    }
    std::size_t letta = 0;
    auto letto = ponte::leggi_intestazione(utf16_a_utf8(tutto.substr(0, fine)), letta);
    if (!letto) return;
    const std::wstring_view corpo = tutto.substr(fine);

    ChiamataPagina chiamata;
    chiamata.unita = corpo.size();
    chiamata.leggi_argomenti = [testo, corpo]() -> std::optional<ArgomentiPagina> {
        std::string utf8;
        util::accoda_utf16_a_utf8(
            utf8,
            std::u16string_view(reinterpret_cast<const char16_t*>(corpo.data()), corpo.size()));
        ponte::MessaggioPonte m;
        if (!ponte::leggi_corpo(m, std::move(utf8))) return std::nullopt;
        return ponte::argomenti_pagina(m);
    };
    chiamata.comando = std::move(letto->comando);
    chiamata.url_pagina = std::move(*sorgente);
    chiamata.documento = ospite_.documento();
    const std::uint64_t id = letto->id;
    chiamata.rispondi = [this, v = vita(), generazione = generazione_, id](bool ok,
                                                                           std::string json) {
        // The host brings only the answers of the document shown; the webview must be
        // the one that asked.
        if (v.expired() || !webview_ || generazione != generazione_) return;
        webview_->PostWebMessageAsString(
            utf8_a_utf16(ponte::messaggio_risposta(id, ok, json)).c_str());
    };
    // The call goes to the window once this handler has returned: a command may wait
    // (the Store, the start-up task) or run a message loop, which the runtime does not
    // allow inside its handlers. The answer comes whenever it is ready.
    auto posta = std::make_shared<ChiamataPagina>(std::move(chiamata));
    const bool postata = dopo_il_gestore([this, v = vita(), posta] {
        if (!v.expired()) ospite_.chiamata_pagina(std::move(*posta));
    });
    if (!postata) posta->rispondi(false, "\"the page bridge is not available\"");
}

void ContenutoWebView2::risorsa_richiesta(ICoreWebView2WebResourceRequestedEventArgs* a) {
    if (origine_.contesto == nullptr || !ambiente_webview_) return;
    Com<ICoreWebView2WebResourceRequest> richiesta;
    if (FAILED(a->get_Request(richiesta.indirizzo())) || !richiesta) return;
    const auto indirizzo = leggi_testo([&](LPWSTR* t) { return richiesta->get_Uri(t); });
    if (!indirizzo) return;
    const ponte::RispostaLocale risposta = ponte::risposta_locale(*origine_.contesto, *indirizzo);

    // The runtime reads the body on a thread of its own: an agile stream.
    const Com<IStream> corpo = flusso_agile(risposta.corpo);
    if (!corpo) return;
    Com<ICoreWebView2WebResourceResponse> fatta;
    const wchar_t* motivo = risposta.stato == 200 ? L"OK" : L"Not Found";
    if (FAILED(ambiente_webview_->CreateWebResourceResponse(corpo.get(), risposta.stato, motivo,
                                                            intestazioni(risposta).c_str(),
                                                            fatta.indirizzo())) ||
        !fatta) {
        return;
    }
    a->put_Response(fatta.get());
}

void ContenutoWebView2::processo_fallito(ICoreWebView2ProcessFailedEventArgs* a) {
    COREWEBVIEW2_PROCESS_FAILED_KIND tipo{};
    if (FAILED(a->get_ProcessFailedKind(&tipo))) return;
    if (tipo == COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED) {
        // The page's process alone: the same webview loads the page again (a new
        // document, announced as its navigation starts).
        ospite_.documento_nuovo();
        if (webview_ && SUCCEEDED(webview_->Reload())) attendi_documento();
        return;
    }
    if (tipo != COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED) return;
    // The browser process is gone and this webview with it: a new environment (shared
    // by the other windows, which hear the same), a new controller, the same scripts,
    // and the address the page was at. The environment is asked for once this handler
    // has returned, and made once the old browser process has ended.
    const std::string dove = url();
    ospite_.documento_nuovo();
    chiudi_controller();
    if (ambiente_webview_) ambiente_->scarta(ambiente_webview_.get());
    ambiente_webview_.reimposta();
    url_ = dove;
    stato_ = Stato::InAttesa;
    const bool postata = dopo_il_gestore([this, v = vita()] {
        if (!v.expired() && stato_ == Stato::InAttesa && !controller_) richiedi_ambiente();
    });
    if (!postata) richiedi_ambiente();
}

// ------------------------------------------------------------------ factory

FabbricaContenuto fabbrica_webview2(OpzioniWebView2 opzioni) {
    auto ambiente = std::make_shared<AmbienteCondiviso>(std::move(opzioni));
    return [ambiente](const OrigineContenuto& origine) -> Risultato<std::unique_ptr<ContenutoWeb>> {
        if (origine.ospite == nullptr || origine.finestra == nullptr)
            return Risultato<std::unique_ptr<ContenutoWeb>>::errore("no host for the content");
        return std::unique_ptr<ContenutoWeb>(
            std::make_unique<ContenutoWebView2>(origine, ambiente));
    };
}

}  // namespace lumora::shell::win32::webview2
