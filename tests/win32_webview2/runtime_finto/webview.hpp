// The webview (ICoreWebView2_22): navigation and its events from the message loop,
// scripts, page messages, resource filters and requests.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "comune.hpp"
#include "eventi.hpp"
#include "impostazioni.hpp"
#include "risorse.hpp"

namespace runtime_finto {

// An X-macro: POSTO must be defined before the list is expanded. The entries 00 to 61 give 62
// stubs, and the digits are pasted into the names non_usato_00 to non_usato_61, which must match
// the interface's since each one is an override.
#define POSTI_62 \
    POSTO(00)    \
    POSTO(01)    \
    POSTO(02)    \
    POSTO(03)    \
    POSTO(04)    \
    POSTO(05)    \
    POSTO(06)    \
    POSTO(07)    \
    POSTO(08)    \
    POSTO(09)    \
    POSTO(10)    \
    POSTO(11)    \
    POSTO(12)    \
    POSTO(13)    \
    POSTO(14)    \
    POSTO(15)    \
    POSTO(16)    \
    POSTO(17)    \
    POSTO(18)    \
    POSTO(19)    \
    POSTO(20)    \
    POSTO(21)    \
    POSTO(22)    \
    POSTO(23)    \
    POSTO(24)    \
    POSTO(25)    \
    POSTO(26)    \
    POSTO(27)    \
    POSTO(28)    \
    POSTO(29)    \
    POSTO(30)    \
    POSTO(31)    \
    POSTO(32)    \
    POSTO(33)    \
    POSTO(34)    \
    POSTO(35)    \
    POSTO(36)    \
    POSTO(37)    \
    POSTO(38)    \
    POSTO(39)    \
    POSTO(40)    \
    POSTO(41)    \
    POSTO(42)    \
    POSTO(43)    \
    POSTO(44)    \
    POSTO(45)    \
    POSTO(46)    \
    POSTO(47)    \
    POSTO(48)    \
    POSTO(49)    \
    POSTO(50)    \
    POSTO(51)    \
    POSTO(52)    \
    POSTO(53)    \
    POSTO(54)    \
    POSTO(55)    \
    POSTO(56)    \
    POSTO(57)    \
    POSTO(58)    \
    POSTO(59)    \
    POSTO(60)    \
    POSTO(61)

class Ambiente;

// A navigation is a chain of steps: Navigate, Reload or naviga_pagina takes a number from
// navigazioni_ and queues inizia; inizia raises NavigationStarting and asks for the document
// through richiesta; documento raises ContentLoading; sottorisorse asks for the rest one by one;
// completa_navigazione ends it. Between steps the message loop runs, so each step first looks
// again at morta_, and a navigation whose number is no longer the latest ends as cancelled.
class WebView final : public OggettoEsteso<ICoreWebView2_22, ICoreWebView2> {
public:
    // `ambiente` must not be null: the constructor calls it at once to add this webview, and the
    // destructor calls it again to take it away.
    explicit WebView(Ambiente* ambiente);
    ~WebView() override;

    // While vecchio() holds, ICoreWebView2_22 alone is refused here, with the out pointer cleared
    // as COM asks on failure. Other interfaces still go to the base, and so does a null `oggetto`,
    // which is not written through here.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** oggetto) override {
        if (oggetto != nullptr && stesso_iid(iid, IID_ICoreWebView2_22) && vecchio()) {
            *oggetto = nullptr;
            return E_NOINTERFACE;
        }
        return OggettoEsteso::QueryInterface(iid, oggetto);
    }

    HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** settings) override {
        METODO(L"get_Settings");
        return consegna(settings, impostazioni_.get());
    }
    LETTURA(Source, LPWSTR, sorgente_)
    /// Only asks: the navigation's events come later, from the message loop.
    HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override {
        METODO(L"Navigate");
        if (uri == nullptr) return E_INVALIDARG;
        // To a fragment of the same document: no request, no NavigationStarting.
        const std::wstring a(uri);
        // With sorgente_ "pagina#uno" and uri "pagina#due" both sides are cut to "pagina", so just
        // sorgente_ changes. A sorgente_ without '#' is compared whole, since find gives npos. A
        // uri without '#' goes on as a full navigation even when it equals sorgente_. The fragment
        // path takes no number, so a navigation under way is not displaced.
        const auto cancelletto = a.find(L'#');
        if (cancelletto != std::wstring::npos &&
            sorgente_.substr(0, sorgente_.find(L'#')) == a.substr(0, cancelletto)) {
            sorgente_ = a;
            annota(L"frammento=" + a);
            return S_OK;
        }
        // The number is taken now and not in the queued task, so that the latest request wins. Two
        // calls in a row get 1 and 2; when the first task runs, navigazioni_ is already 2 and
        // navigation 1 ends as cancelled after its NavigationStarting.
        const UINT64 id = ++navigazioni_;
        // The task owns a copy of the address, since the caller's pointer need not outlive this
        // call.
        piu_tardi([io = condiviso(this), uri = std::wstring(uri), id] { io->inizia(uri, id); });
        return S_OK;
    }

    /// A top-frame navigation that the page starts (a link, a form, a script, a frame
    /// setting the top's location), caused by the user's action or not: announced later
    /// from the loop, as every navigation, with IsUserInitiated as the runtime tells it.
    void naviga_pagina(const std::wstring& uri, bool dell_utente) {
        // Same counter as Navigate, so a page's navigation displaces a host's and the other way
        // round. There is no fragment shortcut on this path: a '#' address also goes through
        // inizia.
        const UINT64 id = ++navigazioni_;
        piu_tardi(
            [io = condiviso(this), uri, id, dell_utente] { io->inizia(uri, id, dell_utente); });
    }

    /// The browser process of this webview is gone: no more events.
    void morta() { morta_ = true; }
    /// Closed by its controller: no more events.
    void chiusa() { morta_ = true; }

    /// A page asking for a new window on `uri`; the report says whether a handler took it.
    void nuova_finestra(const std::wstring& uri, bool dell_utente = true) {
        // One args object serves all the handlers in turn; gestita() is read after the last has
        // returned, so the report holds their final answer.
        Com<ArgsNuovaFinestra> args(new ArgsNuovaFinestra(uri, dell_utente));
        nuove_finestre_.per_ognuno([&](auto* g) { g->Invoke(this, args.get()); });
        annota(L"nuova_finestra=" + uri + L" gestita=" + std::to_wstring(args->gestita()));
    }
    void titolo(const std::wstring& titolo) {
        // Stored before the handlers run: the event carries null args, so a handler learns the new
        // title by reading DocumentTitle.
        titolo_ = titolo;
        titoli_.per_ognuno([&](auto* g) { g->Invoke(this, nullptr); });
    }
    void schermo_intero(bool attivo) {
        // As with the title, the state comes first, because a handler can find it only through
        // ContainsFullScreenElement.
        a_schermo_intero_ = attivo;
        schermo_intero_.per_ognuno([&](auto* g) { g->Invoke(this, nullptr); });
    }
    /// A process of this webview fails; the browser's concerns its whole environment.
    void fallito(COREWEBVIEW2_PROCESS_FAILED_KIND tipo);
    // Tells this webview's own handlers. fallito comes here directly for the kinds other than
    // BROWSER_PROCESS_EXITED, which it hands to the environment instead.
    void processo_fallito(COREWEBVIEW2_PROCESS_FAILED_KIND tipo) {
        if (morta_) return;
        // A handler may close the controller, which lets this webview go.
        AddRef();
        // Takes over the reference added just above, as Com does with a new object, and gives it
        // back on leaving. Without the pair, a handler that drops the last outside reference would
        // destroy the handler list while it is being walked.
        Com<WebView> tenuta(this);
        Com<ArgsProcessoFallito> args(new ArgsProcessoFallito(tipo));
        processi_.per_ognuno([&](auto* g) { g->Invoke(this, args.get()); });
    }

    /// A message posted by the top-level document at `sorgente`.
    void messaggio(const std::wstring& sorgente, const std::wstring& json) {
        Com<ArgsMessaggio> args(new ArgsMessaggio(sorgente, json));
        messaggi_.per_ognuno([&](auto* g) { g->Invoke(this, args.get()); });
    }
    /// A string posted by the top-level document at `sorgente`.
    void messaggio_testo(const std::wstring& sorgente, const std::wstring& testo) {
        // The JSON argument is the two-character literal "" whatever the text is; the text itself
        // travels in the third argument.
        Com<ArgsMessaggio> args(new ArgsMessaggio(sorgente, L"\"\"", testo));
        messaggi_.per_ognuno([&](auto* g) { g->Invoke(this, args.get()); });
    }

    // What the webview was given, in order.
    std::vector<std::wstring> script;
    // The scripts given to ExecuteScript, in call order; a null script is refused before it gets
    // here.
    std::vector<std::wstring> valutati;
    // The strings given to PostWebMessageAsString. Messages posted as JSON are not kept here.
    std::vector<std::wstring> postati;
    /// Told of every string posted to the page, once it is recorded (a benchmark's
    /// page learns of its answer this way).
    void (*al_postato)(void*, LPCWSTR) = nullptr;
    // Handed back untouched as the first argument of al_postato; whoever sets it keeps what it
    // points to alive while al_postato is set.
    void* dati_postato = nullptr;

    /// A request of the page for `uri`: the handlers answer it (the body read on a
    /// thread of its own, the response written down once read) or leave it to the
    /// network; then `fatto` runs from the message loop with the body, if answered.
    void richiesta(
        const std::wstring& uri,
        COREWEBVIEW2_WEB_RESOURCE_CONTEXT contesto = COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT,
        std::function<void(std::optional<std::string>)> fatto = nullptr) {
        // The way out for a request that nobody answers. `fatto` is queued rather than called
        // here, so a caller never sees it run inside its own call, and a chain such as
        // sottorisorse does not deepen the stack. The queued task copies `fatto`, because the
        // parameter is gone by then.
        const auto alla_rete = [&] {
            annota(L"rete=" + uri);
            if (fatto) piu_tardi([fatto] { fatto(std::nullopt); });
        };
        // Without a matching filter the handlers are not asked at all, even if some are
        // registered.
        if (!filtrata(uri, contesto)) return alla_rete();
        Com<ArgsRisorsa> args(new ArgsRisorsa(uri, contesto));
        risorse_.per_ognuno([&](auto* g) { g->Invoke(this, args.get()); });
        // No handler set a response, so the request is treated like an unfiltered one.
        if (args->risposta() == nullptr) return alla_rete();
        // Only responses made by this runtime's environment are understood.
        auto risposta = condiviso(static_cast<Risposta*>(args->risposta()));
        // The callback carries its own copies of what it needs, since args and the parameters are
        // gone before the body has been read. An answered but empty body reaches `fatto` as an
        // empty string, which stays distinct from the nullopt of an unanswered request.
        leggi_in_disparte(uri, risposta->contenuto(), [risposta, uri, fatto](std::string corpo) {
            risposta->annota_lettura(uri, corpo.size());
            if (fatto) fatto(std::move(corpo));
        });
    }
    HRESULT STDMETHODCALLTYPE NavigateToString(LPCWSTR) override {
        NON_MODELLATO(L"NavigateToString");
    }
    // EVENTO_ATTIVO names the handler list that the methods of this class raise. EVENTO names
    // none, and nothing here raises those events; to make one active it needs an Iscritti member
    // and a method that walks it.
    EVENTO_ATTIVO(NavigationStarting, ICoreWebView2NavigationStartingEventHandler,
                  navigazione_iniziata_)
    EVENTO_ATTIVO(ContentLoading, ICoreWebView2ContentLoadingEventHandler, contenuti_)
    EVENTO(SourceChanged, ICoreWebView2SourceChangedEventHandler)
    EVENTO(HistoryChanged, ICoreWebView2HistoryChangedEventHandler)
    EVENTO_ATTIVO(NavigationCompleted, ICoreWebView2NavigationCompletedEventHandler,
                  navigazione_completata_)
    EVENTO(FrameNavigationStarting, ICoreWebView2NavigationStartingEventHandler)
    EVENTO(FrameNavigationCompleted, ICoreWebView2NavigationCompletedEventHandler)
    EVENTO(ScriptDialogOpening, ICoreWebView2ScriptDialogOpeningEventHandler)
    EVENTO(PermissionRequested, ICoreWebView2PermissionRequestedEventHandler)
    EVENTO_ATTIVO(ProcessFailed, ICoreWebView2ProcessFailedEventHandler, processi_)
    HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
        LPCWSTR javaScript,
        ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) override {
        METODO(L"AddScriptToExecuteOnDocumentCreated");
        if (javaScript == nullptr) return E_INVALIDARG;
        annota(L"script=" + std::wstring(javaScript));
        script.emplace_back(javaScript);
        // The id is made even without a handler. The queued task keeps its own copy, so that the
        // pointer passed to Invoke stays valid during the call.
        const std::wstring id = std::to_wstring(gettoni_.prossimo());
        annota(L"aggiunto");
        if (handler != nullptr) {
            // The completion comes after this method has returned, when the caller may have let
            // its handler go. This reference keeps it alive and is given back right after Invoke;
            // the two must stay paired.
            handler->AddRef();
            poi([handler, id] {
                annota(L"script_pronto");
                handler->Invoke(S_OK, id.c_str());
                handler->Release();
            });
        }
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE RemoveScriptToExecuteOnDocumentCreated(LPCWSTR) override {
        METODO(L"RemoveScriptToExecuteOnDocumentCreated");
        // The id is not looked at, and `script` keeps its entry: it records what was given, not
        // what is still in force.
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE ExecuteScript(
        LPCWSTR javaScript, ICoreWebView2ExecuteScriptCompletedHandler* handler) override {
        METODO(L"ExecuteScript");
        if (javaScript == nullptr) return E_INVALIDARG;
        valutati.emplace_back(javaScript);
        annota(L"valutato=" + std::wstring(javaScript));
        // No script is run: the result is the JSON text null. The handler is called before
        // ExecuteScript returns, unlike the one of AddScriptToExecuteOnDocumentCreated, so the
        // caller's state must be ready before the call.
        if (handler != nullptr) handler->Invoke(S_OK, L"null");
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE
    CapturePreview(COREWEBVIEW2_CAPTURE_PREVIEW_IMAGE_FORMAT, IStream*,
                   ICoreWebView2CapturePreviewCompletedHandler*) override {
        NON_MODELLATO(L"CapturePreview");
    }
    HRESULT STDMETHODCALLTYPE Reload() override {
        METODO(L"Reload");
        annota(L"ricarica=" + sorgente_);
        // The same address loads again as a new navigation, later.
        const std::wstring dove = sorgente_;
        // A reload takes a number like any navigation, so it displaces one still loading. The
        // address is the one held at the time of the call, even if sorgente_ changes before the
        // task runs; before any navigation that is about:blank.
        const UINT64 id = ++navigazioni_;
        piu_tardi([io = condiviso(this), dove, id] { io->inizia(dove, id); });
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE PostWebMessageAsJson(LPCWSTR) override {
        METODO(L"PostWebMessageAsJson");
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE PostWebMessageAsString(LPCWSTR testo) override {
        METODO(L"PostWebMessageAsString");
        if (testo == nullptr) return E_INVALIDARG;
        postati.emplace_back(testo);
        // `testo` is still the caller's pointer, good for the length of this call; a receiver that
        // needs it later must copy it or read `postati`.
        if (al_postato != nullptr) al_postato(dati_postato, testo);
        return S_OK;
    }
    EVENTO_ATTIVO(WebMessageReceived, ICoreWebView2WebMessageReceivedEventHandler, messaggi_)
    HRESULT STDMETHODCALLTYPE CallDevToolsProtocolMethod(
        LPCWSTR, LPCWSTR, ICoreWebView2CallDevToolsProtocolMethodCompletedHandler*) override {
        NON_MODELLATO(L"CallDevToolsProtocolMethod");
    }
    // The answer is the id of the running process itself: no separate browser process exists, so
    // waiting for this id to exit means waiting for oneself.
    LETTURA(BrowserProcessId, UINT32, GetCurrentProcessId())
    LETTURA(CanGoBack, BOOL, false)
    LETTURA(CanGoForward, BOOL, false)
    HRESULT STDMETHODCALLTYPE GoBack() override {
        METODO(L"GoBack");
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GoForward() override {
        METODO(L"GoForward");
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetDevToolsProtocolEventReceiver(
        LPCWSTR, ICoreWebView2DevToolsProtocolEventReceiver**) override {
        NON_MODELLATO(L"GetDevToolsProtocolEventReceiver");
    }
    HRESULT STDMETHODCALLTYPE Stop() override {
        METODO(L"Stop");
        return S_OK;
    }
    EVENTO_ATTIVO(NewWindowRequested, ICoreWebView2NewWindowRequestedEventHandler, nuove_finestre_)
    EVENTO_ATTIVO(DocumentTitleChanged, ICoreWebView2DocumentTitleChangedEventHandler, titoli_)
    LETTURA(DocumentTitle, LPWSTR, titolo_)
    HRESULT STDMETHODCALLTYPE AddHostObjectToScript(LPCWSTR, VARIANT*) override {
        NON_MODELLATO(L"AddHostObjectToScript");
    }
    HRESULT STDMETHODCALLTYPE RemoveHostObjectFromScript(LPCWSTR) override {
        NON_MODELLATO(L"RemoveHostObjectFromScript");
    }
    HRESULT STDMETHODCALLTYPE OpenDevToolsWindow() override {
        NON_MODELLATO(L"OpenDevToolsWindow");
    }
    EVENTO_ATTIVO(ContainsFullScreenElementChanged,
                  ICoreWebView2ContainsFullScreenElementChangedEventHandler, schermo_intero_)
    LETTURA(ContainsFullScreenElement, BOOL, a_schermo_intero_)
    EVENTO_ATTIVO(WebResourceRequested, ICoreWebView2WebResourceRequestedEventHandler, risorse_)
    HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilter(
        const LPCWSTR uri, const COREWEBVIEW2_WEB_RESOURCE_CONTEXT contesto) override {
        METODO(L"AddWebResourceRequestedFilter");
        if (uri == nullptr) return E_INVALIDARG;
        annota(L"filtro=" + std::wstring(uri) + L" " + std::to_wstring(contesto));
        // The form without source kinds stands for requests of documents. Equal filters are not
        // merged: one added twice must be removed twice.
        filtri_.push_back({uri, contesto, COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_DOCUMENT});
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE RemoveWebResourceRequestedFilter(
        const LPCWSTR uri, const COREWEBVIEW2_WEB_RESOURCE_CONTEXT contesto) override {
        METODO(L"RemoveWebResourceRequestedFilter");
        // Finds filters stored with the DOCUMENT kind exactly; one added with other kinds needs
        // the removal method that names them.
        return togli_filtro(uri, contesto, COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_DOCUMENT);
    }
    EVENTO(WindowCloseRequested, ICoreWebView2WindowCloseRequestedEventHandler)
#define POSTO(n)                                         \
    HRESULT STDMETHODCALLTYPE non_usato_##n() override { \
        NON_MODELLATO(L"ICoreWebView2_2..21 slot " #n);  \
    }
    POSTI_62
#undef POSTO
    HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilterWithRequestSourceKinds(
        const LPCWSTR uri, const COREWEBVIEW2_WEB_RESOURCE_CONTEXT contesto,
        const COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS sorgenti) override {
        METODO(L"AddWebResourceRequestedFilterWithRequestSourceKinds");
        if (uri == nullptr) return E_INVALIDARG;
        annota(L"filtro=" + std::wstring(uri) + L" " + std::to_wstring(contesto) + L" sorgenti=" +
               std::to_wstring(static_cast<std::uint32_t>(sorgenti)));
        // Any mask is stored, but filtrata looks at the DOCUMENT bit, so a filter without it
        // raises no request here.
        filtri_.push_back({uri, contesto, sorgenti});
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE RemoveWebResourceRequestedFilterWithRequestSourceKinds(
        const LPCWSTR uri, const COREWEBVIEW2_WEB_RESOURCE_CONTEXT contesto,
        const COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS sorgenti) override {
        METODO(L"RemoveWebResourceRequestedFilterWithRequestSourceKinds");
        return togli_filtro(uri, contesto, sorgenti);
    }

private:
    // One registered filter. `uri` is the pattern as given, and `sorgenti` is a bit mask of
    // request source kinds.
    struct Filtro {
        std::wstring uri;
        COREWEBVIEW2_WEB_RESOURCE_CONTEXT contesto;
        std::uint32_t sorgenti;
    };

    // Removes the first filter equal in all three values, comparing the pattern as text and not as
    // a wildcard. Gives E_INVALIDARG for a null uri and ERROR_NOT_FOUND as an HRESULT when nothing
    // is equal.
    HRESULT togli_filtro(LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT contesto,
                         std::uint32_t sorgenti) {
        if (uri == nullptr) return E_INVALIDARG;
        for (auto i = filtri_.begin(); i != filtri_.end(); ++i) {
            if (i->uri == uri && i->contesto == contesto && i->sorgenti == sorgenti) {
                // erase invalidates the iterator, so the loop must be left at once.
                filtri_.erase(i);
                return S_OK;
            }
        }
        return HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
    }

    /// Whether a document's request for `uri` (of the kind `contesto`) raises
    /// WebResourceRequested: a filter's wildcard matches it and names its kind.
    bool filtrata(const std::wstring& uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT contesto) const {
        for (const auto& filtro : filtri_) {
            const std::wstring prefisso = filtro.uri.substr(0, filtro.uri.find(L'*'));
            const bool contesto_ok = filtro.contesto == COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL ||
                                     filtro.contesto == contesto;
            // An address shorter than the prefix compares unequal, so no length check is needed.
            // The mask is tested for one bit, so a filter for several source kinds matches too.
            if (uri.compare(0, prefisso.size(), prefisso) == 0 && contesto_ok &&
                (filtro.sorgenti & COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_DOCUMENT) != 0)
                return true;
        }
        return false;
    }

    // Raises NavigationCompleted unless the webview is dead. It does not compare `id` with
    // navigazioni_: displaced navigations are also ended through it, each under its own number.
    void completa_navigazione(UINT64 id, COREWEBVIEW2_WEB_ERROR_STATUS errore, bool riuscita) {
        if (morta_) return;
        // The outcome is written as a digit: navigation 3 gives "completata=3 1" on success and
        // "completata=3 0" when cancelled.
        annota(L"completata=" + std::to_wstring(id) + L" " + std::to_wstring(riuscita));
        Com<ArgsNavigazioneCompletata> completata(
            new ArgsNavigazioneCompletata(id, errore, riuscita));
        navigazione_completata_.per_ognuno([&](auto* g) { g->Invoke(this, completata.get()); });
    }

    /// A navigation asked (or a page's own) starts: asked, then its document requested.
    void inizia(const std::wstring& uri, UINT64 id, bool dell_utente = false) {
        // The webview may have been closed between the request and this task; then nothing is
        // announced, not even a completion.
        if (morta_) return;
        annota(L"iniziata=" + uri);
        Com<ArgsNavigazioneIniziata> iniziata(new ArgsNavigazioneIniziata(uri, id, dell_utente));
        navigazione_iniziata_.per_ognuno([&](auto* g) { g->Invoke(this, iniziata.get()); });
        // Cancelled by a handler: sorgente_ stays as it was and nothing is requested. Its number
        // is spent all the same, so an older navigation still loading does not become current
        // again. The number is compared after the handlers because one of them may itself have
        // called Navigate.
        if (iniziata->annullata()) {
            annota(L"annullata=" + uri);
            return completa_navigazione(id, COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED,
                                        false);
        }
        // A later navigation takes this one's place.
        if (id != navigazioni_)
            return completa_navigazione(id, COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED,
                                        false);
        // Source gives the new address from here on, before the document has come; later fragment
        // calls and reloads work on it.
        sorgente_ = uri;
        annota(L"navigata=" + sorgente_);
        // An unanswered document is passed on as an empty body, so the navigation still reaches
        // its end.
        richiesta(uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT,
                  [io = condiviso(this), uri, id](std::optional<std::string> corpo) {
                      io->documento(uri, id, corpo.value_or(std::string()));
                  });
    }

    /// The document's response has come: a new document, then its sub-resources, then
    /// the navigation's end.
    void documento(const std::wstring& uri, UINT64 id, const std::string& corpo) {
        // Checked anew, since the webview may have been closed or sent elsewhere while the body
        // was being read.
        if (morta_) return;
        if (id != navigazioni_)
            return completa_navigazione(id, COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED,
                                        false);
        annota(L"documento=" + uri);
        Com<ArgsContenuto> contenuto(new ArgsContenuto(id));
        contenuti_.per_ognuno([&](auto* g) { g->Invoke(this, contenuto.get()); });
        // The list comes from the body just received, with the document's address passed beside
        // it.
        sottorisorse(sottorisorse_di(corpo, uri), id);
    }

    // Handles one address per call and passes the shorter list to the next. With a.css and b.js it
    // requests a.css, returns with b.js alone, then with an empty list, and that last call
    // completes the navigation.
    void sottorisorse(std::vector<std::wstring> resto, UINT64 id) {
        if (morta_) return;
        if (id != navigazioni_)
            return completa_navigazione(id, COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED,
                                        false);
        // UNKNOWN goes with success here, there being no error to name. Whether the sub-resources
        // were answered does not count.
        if (resto.empty())
            return completa_navigazione(id, COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN, true);
        // A copy, because erasing the first element would leave a reference to it pointing at
        // something else.
        const std::wstring prossima = resto.front();
        resto.erase(resto.begin());
        // The kind is worked out from the address, so that filters limited to one kind apply to
        // sub-resources too. The body is ignored: its arrival is just the signal to go on.
        richiesta(prossima, contesto_di(prossima),
                  [io = condiviso(this), resto, id](std::optional<std::string>) {
                      io->sottorisorse(resto, id);
                  });
    }

    // The same object as tiene_ambiente_, kept under its own type for the calls that the COM
    // interface lacks.
    Ambiente* ambiente_;
    // Holds the environment for this webview. Members are released after the destructor's body, so
    // ambiente_ can still be used there.
    Com<ICoreWebView2Environment> tiene_ambiente_;
    // Once set it is not cleared. The navigation steps and processo_fallito test it before raising
    // anything.
    bool morta_ = false;
    Com<Impostazioni> impostazioni_;
    std::wstring sorgente_ = L"about:blank";
    Gettoni gettoni_;
    // The last number given out; the first navigation gets 1. The current navigation is the one
    // whose id equals it, so it must never be lowered or reused.
    UINT64 navigazioni_ = 0;
    std::vector<Filtro> filtri_;
    Iscritti<ICoreWebView2NavigationStartingEventHandler> navigazione_iniziata_;
    Iscritti<ICoreWebView2NavigationCompletedEventHandler> navigazione_completata_;
    Iscritti<ICoreWebView2ContentLoadingEventHandler> contenuti_;
    Iscritti<ICoreWebView2WebMessageReceivedEventHandler> messaggi_;
    Iscritti<ICoreWebView2WebResourceRequestedEventHandler> risorse_;
    Iscritti<ICoreWebView2NewWindowRequestedEventHandler> nuove_finestre_;
    Iscritti<ICoreWebView2DocumentTitleChangedEventHandler> titoli_;
    Iscritti<ICoreWebView2ContainsFullScreenElementChangedEventHandler> schermo_intero_;
    Iscritti<ICoreWebView2ProcessFailedEventHandler> processi_;
    std::wstring titolo_;
    bool a_schermo_intero_ = false;
};

}  // namespace runtime_finto
