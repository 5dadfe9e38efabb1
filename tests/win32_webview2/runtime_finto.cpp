// A stand-in WebView2 runtime, built as a DLL for the tests: the runtime's environment
// export and the loader's export, an environment, a controller, a webview and its
// settings implemented over our own declarations. It writes down what it was handed
// (options, scheme registrations, the export used) and, in "names only" mode, which
// method a call through the method table reached, without touching the arguments.
//
// The variable LUMORA_PROVA_WEBVIEW2 makes it fail: "rifiuta" returns a failure from
// the export, "fallisci" reports a failure through the completion handler.

#include <windows.h>

#include <array>
#include <string>
#include <vector>

#include "shell/win32/webview2/com.hpp"
#include "shell/win32/webview2/webview2.hpp"

using namespace lumora::shell::win32::webview2;

namespace {

std::wstring g_resoconto;
std::wstring g_ultimo;
bool g_solo_nomi = false;

void annota(const std::wstring& riga) {
    g_resoconto += riga + L"\n";
}

/// Records the method reached; true when the call must end here (names-only mode).
bool registra(const wchar_t* nome) {
    g_ultimo = nome;
    return g_solo_nomi;
}

#define METODO(nome)                        \
    do {                                    \
        if (registra(nome)) return S_FALSE; \
    } while (false)

std::wstring variabile(const wchar_t* nome) {
    wchar_t valore[64] = {};
    const DWORD n = GetEnvironmentVariableW(nome, valore, 64);
    return n > 0 && n < 64 ? std::wstring(valore, n) : std::wstring();
}

std::wstring testo_opzione(
    HRESULT (STDMETHODCALLTYPE ICoreWebView2EnvironmentOptions::*get)(LPWSTR*),
    ICoreWebView2EnvironmentOptions* opzioni) {
    LPWSTR valore = nullptr;
    if (FAILED((opzioni->*get)(&valore))) return L"<errore>";
    if (valore == nullptr) return L"<null>";
    return prendi_task(valore);
}

HRESULT scrivi(LPWSTR* destinazione, const std::wstring& testo) {
    if (destinazione == nullptr) return E_POINTER;
    *destinazione = copia_task(testo);
    return S_OK;
}

HRESULT scrivi(BOOL* destinazione, bool valore) {
    if (destinazione == nullptr) return E_POINTER;
    *destinazione = valore ? TRUE : FALSE;
    return S_OK;
}

// ------------------------------------------------------------------ settings

class Impostazioni final : public OggettoCom<ICoreWebView2Settings> {
public:
    Impostazioni() { valori_.fill(TRUE); }

#define PROPRIETA(indice, nome)                              \
    HRESULT STDMETHODCALLTYPE get_##nome(BOOL* v) override { \
        METODO(L"get_" #nome);                               \
        return scrivi(v, valori_[indice] != FALSE);          \
    }                                                        \
    HRESULT STDMETHODCALLTYPE put_##nome(BOOL v) override {  \
        METODO(L"put_" #nome);                               \
        valori_[indice] = v;                                 \
        return S_OK;                                         \
    }
    PROPRIETA(0, IsScriptEnabled)
    PROPRIETA(1, IsWebMessageEnabled)
    PROPRIETA(2, AreDefaultScriptDialogsEnabled)
    PROPRIETA(3, IsStatusBarEnabled)
    PROPRIETA(4, AreDevToolsEnabled)
    PROPRIETA(5, AreDefaultContextMenusEnabled)
    PROPRIETA(6, AreHostObjectsAllowed)
    PROPRIETA(7, IsZoomControlEnabled)
    PROPRIETA(8, IsBuiltInErrorPageEnabled)
#undef PROPRIETA

private:
    std::array<BOOL, 9> valori_{};
};

// ------------------------------------------------------------------ webview

class WebView final : public OggettoCom<ICoreWebView2> {
public:
    WebView() : impostazioni_(new Impostazioni()) {}

    HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** settings) override {
        METODO(L"get_Settings");
        if (settings == nullptr) return E_POINTER;
        impostazioni_->AddRef();
        *settings = impostazioni_.get();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* uri) override {
        METODO(L"get_Source");
        return scrivi(uri, sorgente_);
    }
    HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override {
        METODO(L"Navigate");
        if (uri == nullptr) return E_INVALIDARG;
        sorgente_ = uri;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE NavigateToString(LPCWSTR) override {
        METODO(L"NavigateToString");
        return E_NOTIMPL;
    }
#define EVENTO(nome, Tipo)                                                                \
    HRESULT STDMETHODCALLTYPE add_##nome(Tipo*, EventRegistrationToken* token) override { \
        METODO(L"add_" #nome);                                                            \
        if (token == nullptr) return E_POINTER;                                           \
        token->value = ++gettoni_;                                                        \
        return S_OK;                                                                      \
    }                                                                                     \
    HRESULT STDMETHODCALLTYPE remove_##nome(EventRegistrationToken) override {            \
        METODO(L"remove_" #nome);                                                         \
        return S_OK;                                                                      \
    }
    EVENTO(NavigationStarting, ICoreWebView2NavigationStartingEventHandler)
    EVENTO(ContentLoading, ICoreWebView2ContentLoadingEventHandler)
    EVENTO(SourceChanged, ICoreWebView2SourceChangedEventHandler)
    EVENTO(HistoryChanged, ICoreWebView2HistoryChangedEventHandler)
    EVENTO(NavigationCompleted, ICoreWebView2NavigationCompletedEventHandler)
    EVENTO(FrameNavigationStarting, ICoreWebView2NavigationStartingEventHandler)
    EVENTO(FrameNavigationCompleted, ICoreWebView2NavigationCompletedEventHandler)
    EVENTO(ScriptDialogOpening, ICoreWebView2ScriptDialogOpeningEventHandler)
    EVENTO(PermissionRequested, ICoreWebView2PermissionRequestedEventHandler)
    EVENTO(ProcessFailed, ICoreWebView2ProcessFailedEventHandler)
    HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
        LPCWSTR javaScript,
        ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) override {
        METODO(L"AddScriptToExecuteOnDocumentCreated");
        if (javaScript == nullptr) return E_INVALIDARG;
        annota(L"script=" + std::wstring(javaScript));
        const std::wstring id = std::to_wstring(++gettoni_);
        if (handler != nullptr) handler->Invoke(S_OK, id.c_str());
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE RemoveScriptToExecuteOnDocumentCreated(LPCWSTR) override {
        METODO(L"RemoveScriptToExecuteOnDocumentCreated");
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE ExecuteScript(
        LPCWSTR javaScript, ICoreWebView2ExecuteScriptCompletedHandler* handler) override {
        METODO(L"ExecuteScript");
        if (javaScript == nullptr) return E_INVALIDARG;
        if (handler != nullptr) handler->Invoke(S_OK, L"null");
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE
    CapturePreview(COREWEBVIEW2_CAPTURE_PREVIEW_IMAGE_FORMAT, IStream*,
                   ICoreWebView2CapturePreviewCompletedHandler*) override {
        METODO(L"CapturePreview");
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE Reload() override {
        METODO(L"Reload");
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE PostWebMessageAsJson(LPCWSTR) override {
        METODO(L"PostWebMessageAsJson");
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE PostWebMessageAsString(LPCWSTR) override {
        METODO(L"PostWebMessageAsString");
        return S_OK;
    }
    EVENTO(WebMessageReceived, ICoreWebView2WebMessageReceivedEventHandler)
    HRESULT STDMETHODCALLTYPE CallDevToolsProtocolMethod(
        LPCWSTR, LPCWSTR, ICoreWebView2CallDevToolsProtocolMethodCompletedHandler*) override {
        METODO(L"CallDevToolsProtocolMethod");
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE get_BrowserProcessId(UINT32* value) override {
        METODO(L"get_BrowserProcessId");
        if (value == nullptr) return E_POINTER;
        *value = GetCurrentProcessId();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_CanGoBack(BOOL* v) override {
        METODO(L"get_CanGoBack");
        return scrivi(v, false);
    }
    HRESULT STDMETHODCALLTYPE get_CanGoForward(BOOL* v) override {
        METODO(L"get_CanGoForward");
        return scrivi(v, false);
    }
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
        METODO(L"GetDevToolsProtocolEventReceiver");
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE Stop() override {
        METODO(L"Stop");
        return S_OK;
    }
    EVENTO(NewWindowRequested, ICoreWebView2NewWindowRequestedEventHandler)
    EVENTO(DocumentTitleChanged, ICoreWebView2DocumentTitleChangedEventHandler)
    HRESULT STDMETHODCALLTYPE get_DocumentTitle(LPWSTR* title) override {
        METODO(L"get_DocumentTitle");
        return scrivi(title, L"");
    }
    HRESULT STDMETHODCALLTYPE AddHostObjectToScript(LPCWSTR, VARIANT*) override {
        METODO(L"AddHostObjectToScript");
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE RemoveHostObjectFromScript(LPCWSTR) override {
        METODO(L"RemoveHostObjectFromScript");
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE OpenDevToolsWindow() override {
        METODO(L"OpenDevToolsWindow");
        return E_NOTIMPL;
    }
    EVENTO(ContainsFullScreenElementChanged,
           ICoreWebView2ContainsFullScreenElementChangedEventHandler)
    HRESULT STDMETHODCALLTYPE get_ContainsFullScreenElement(BOOL* v) override {
        METODO(L"get_ContainsFullScreenElement");
        return scrivi(v, false);
    }
    EVENTO(WebResourceRequested, ICoreWebView2WebResourceRequestedEventHandler)
    HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilter(
        const LPCWSTR uri, const COREWEBVIEW2_WEB_RESOURCE_CONTEXT contesto) override {
        METODO(L"AddWebResourceRequestedFilter");
        if (uri == nullptr) return E_INVALIDARG;
        annota(L"filtro=" + std::wstring(uri) + L" " + std::to_wstring(contesto));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE RemoveWebResourceRequestedFilter(
        const LPCWSTR, const COREWEBVIEW2_WEB_RESOURCE_CONTEXT) override {
        METODO(L"RemoveWebResourceRequestedFilter");
        return S_OK;
    }
    EVENTO(WindowCloseRequested, ICoreWebView2WindowCloseRequestedEventHandler)
#undef EVENTO

private:
    Com<Impostazioni> impostazioni_;
    std::wstring sorgente_ = L"about:blank";
    std::int64_t gettoni_ = 0;
};

// ------------------------------------------------------------------ controller

class Controller final : public OggettoCom<ICoreWebView2Controller2> {
public:
    explicit Controller(HWND genitore) : genitore_(genitore), webview_(new WebView()) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** oggetto) override {
        if (oggetto != nullptr && stesso_iid(iid, IID_ICoreWebView2Controller)) {
            *oggetto = static_cast<ICoreWebView2Controller*>(this);
            AddRef();
            return S_OK;
        }
        return OggettoCom<ICoreWebView2Controller2>::QueryInterface(iid, oggetto);
    }

    HRESULT STDMETHODCALLTYPE get_IsVisible(BOOL* v) override {
        METODO(L"get_IsVisible");
        return scrivi(v, visibile_ != FALSE);
    }
    HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL v) override {
        METODO(L"put_IsVisible");
        visibile_ = v;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Bounds(RECT* bounds) override {
        METODO(L"get_Bounds");
        if (bounds == nullptr) return E_POINTER;
        *bounds = limiti_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_Bounds(RECT bounds) override {
        METODO(L"put_Bounds");
        limiti_ = bounds;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_ZoomFactor(double* z) override {
        METODO(L"get_ZoomFactor");
        if (z == nullptr) return E_POINTER;
        *z = zoom_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_ZoomFactor(double z) override {
        METODO(L"put_ZoomFactor");
        zoom_ = z;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE add_ZoomFactorChanged(ICoreWebView2ZoomFactorChangedEventHandler*,
                                                    EventRegistrationToken* token) override {
        METODO(L"add_ZoomFactorChanged");
        return gettone(token);
    }
    HRESULT STDMETHODCALLTYPE remove_ZoomFactorChanged(EventRegistrationToken) override {
        METODO(L"remove_ZoomFactorChanged");
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetBoundsAndZoomFactor(RECT bounds, double z) override {
        METODO(L"SetBoundsAndZoomFactor");
        limiti_ = bounds;
        zoom_ = z;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON) override {
        METODO(L"MoveFocus");
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE add_MoveFocusRequested(ICoreWebView2MoveFocusRequestedEventHandler*,
                                                     EventRegistrationToken* token) override {
        METODO(L"add_MoveFocusRequested");
        return gettone(token);
    }
    HRESULT STDMETHODCALLTYPE remove_MoveFocusRequested(EventRegistrationToken) override {
        METODO(L"remove_MoveFocusRequested");
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE add_GotFocus(ICoreWebView2FocusChangedEventHandler*,
                                           EventRegistrationToken* token) override {
        METODO(L"add_GotFocus");
        return gettone(token);
    }
    HRESULT STDMETHODCALLTYPE remove_GotFocus(EventRegistrationToken) override {
        METODO(L"remove_GotFocus");
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE add_LostFocus(ICoreWebView2FocusChangedEventHandler*,
                                            EventRegistrationToken* token) override {
        METODO(L"add_LostFocus");
        return gettone(token);
    }
    HRESULT STDMETHODCALLTYPE remove_LostFocus(EventRegistrationToken) override {
        METODO(L"remove_LostFocus");
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE add_AcceleratorKeyPressed(
        ICoreWebView2AcceleratorKeyPressedEventHandler*, EventRegistrationToken* token) override {
        METODO(L"add_AcceleratorKeyPressed");
        return gettone(token);
    }
    HRESULT STDMETHODCALLTYPE remove_AcceleratorKeyPressed(EventRegistrationToken) override {
        METODO(L"remove_AcceleratorKeyPressed");
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_ParentWindow(HWND* genitore) override {
        METODO(L"get_ParentWindow");
        if (genitore == nullptr) return E_POINTER;
        *genitore = genitore_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_ParentWindow(HWND genitore) override {
        METODO(L"put_ParentWindow");
        genitore_ = genitore;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() override {
        METODO(L"NotifyParentWindowPositionChanged");
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Close() override {
        METODO(L"Close");
        webview_.reimposta();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** webview) override {
        METODO(L"get_CoreWebView2");
        if (webview == nullptr) return E_POINTER;
        *webview = webview_.get();
        if (*webview == nullptr) return E_UNEXPECTED;  // closed
        webview_->AddRef();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_DefaultBackgroundColor(COREWEBVIEW2_COLOR* colore) override {
        METODO(L"get_DefaultBackgroundColor");
        if (colore == nullptr) return E_POINTER;
        *colore = sfondo_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_DefaultBackgroundColor(COREWEBVIEW2_COLOR colore) override {
        METODO(L"put_DefaultBackgroundColor");
        // Like the runtime: only opaque or fully transparent colours are accepted.
        if (colore.A != 0 && colore.A != 255) return E_INVALIDARG;
        sfondo_ = colore;
        return S_OK;
    }

private:
    HRESULT gettone(EventRegistrationToken* token) {
        if (token == nullptr) return E_POINTER;
        token->value = ++gettoni_;
        return S_OK;
    }

    HWND genitore_;
    Com<WebView> webview_;
    BOOL visibile_ = TRUE;
    RECT limiti_{};
    double zoom_ = 1.0;
    COREWEBVIEW2_COLOR sfondo_{255, 255, 255, 255};
    std::int64_t gettoni_ = 0;
};

// ------------------------------------------------------------------ environment

class Ambiente final : public OggettoCom<ICoreWebView2Environment> {
public:
    HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
        HWND genitore,
        ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) override {
        METODO(L"CreateCoreWebView2Controller");
        if (handler == nullptr) return E_INVALIDARG;
        Com<Controller> controller(new Controller(genitore));
        handler->Invoke(S_OK, controller.get());
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE CreateWebResourceResponse(
        IStream*, int, LPCWSTR, LPCWSTR, ICoreWebView2WebResourceResponse**) override {
        METODO(L"CreateWebResourceResponse");
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE get_BrowserVersionString(LPWSTR* versione) override {
        METODO(L"get_BrowserVersionString");
        return scrivi(versione, L"runtime finto");
    }
    HRESULT STDMETHODCALLTYPE
    add_NewBrowserVersionAvailable(ICoreWebView2NewBrowserVersionAvailableEventHandler*,
                                   EventRegistrationToken* token) override {
        METODO(L"add_NewBrowserVersionAvailable");
        if (token == nullptr) return E_POINTER;
        token->value = 1;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE remove_NewBrowserVersionAvailable(EventRegistrationToken) override {
        METODO(L"remove_NewBrowserVersionAvailable");
        return S_OK;
    }
};

/// What both exports do once they know who called: read the options the way the
/// runtime reads them, then create the environment or fail as asked.
HRESULT crea(const wchar_t* via, PCWSTR cartella_dati, IUnknown* opzioni_sconosciute,
             ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
    annota(std::wstring(L"via=") + via);
    annota(std::wstring(L"dati=") + (cartella_dati ? cartella_dati : L"<null>"));
    if (handler == nullptr) return E_INVALIDARG;
    if (opzioni_sconosciute != nullptr) {
        Com<ICoreWebView2EnvironmentOptions> opzioni;
        if (SUCCEEDED(opzioni_sconosciute->QueryInterface(
                IID_ICoreWebView2EnvironmentOptions,
                reinterpret_cast<void**>(opzioni.indirizzo())))) {
            annota(L"argomenti=" +
                   testo_opzione(&ICoreWebView2EnvironmentOptions::get_AdditionalBrowserArguments,
                                 opzioni.get()));
            annota(L"lingua=" +
                   testo_opzione(&ICoreWebView2EnvironmentOptions::get_Language, opzioni.get()));
            annota(
                L"versione=" +
                testo_opzione(&ICoreWebView2EnvironmentOptions::get_TargetCompatibleBrowserVersion,
                              opzioni.get()));
        }
        Com<ICoreWebView2EnvironmentOptions4> opzioni4;
        if (SUCCEEDED(opzioni_sconosciute->QueryInterface(
                IID_ICoreWebView2EnvironmentOptions4,
                reinterpret_cast<void**>(opzioni4.indirizzo())))) {
            UINT32 quanti = 0;
            ICoreWebView2CustomSchemeRegistration** schemi = nullptr;
            if (SUCCEEDED(opzioni4->GetCustomSchemeRegistrations(&quanti, &schemi))) {
                for (UINT32 i = 0; i < quanti; ++i) {
                    Com<ICoreWebView2CustomSchemeRegistration> schema(schemi[i]);
                    LPWSTR nome = nullptr;
                    BOOL sicuro = FALSE;
                    BOOL autorita = FALSE;
                    UINT32 origini = 0;
                    LPWSTR* elenco = nullptr;
                    schema->get_SchemeName(&nome);
                    schema->get_TreatAsSecure(&sicuro);
                    schema->get_HasAuthorityComponent(&autorita);
                    schema->GetAllowedOrigins(&origini, &elenco);
                    for (UINT32 j = 0; j < origini; ++j) CoTaskMemFree(elenco[j]);
                    CoTaskMemFree(elenco);
                    annota(L"schema=" + prendi_task(nome) + L" sicuro=" + std::to_wstring(sicuro) +
                           L" autorita=" + std::to_wstring(autorita) + L" origini=" +
                           std::to_wstring(origini));
                }
                CoTaskMemFree(schemi);
            }
        }
    }
    const std::wstring modo = variabile(L"LUMORA_PROVA_WEBVIEW2");
    if (modo == L"rifiuta") return HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED);
    if (modo == L"fallisci") {
        handler->Invoke(E_FAIL, nullptr);
        return S_OK;
    }
    Com<Ambiente> ambiente(new Ambiente());
    handler->Invoke(S_OK, ambiente.get());
    return S_OK;
}

}  // namespace

extern "C" {

__declspec(dllexport) HRESULT STDAPICALLTYPE CreateWebViewEnvironmentWithOptionsInternal(
    bool fromLoader, int runtimeType, PCWSTR userDataFolder, IUnknown* environmentOptions,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
    annota(L"interno=" + std::to_wstring(fromLoader) + L"," + std::to_wstring(runtimeType));
    return crea(L"runtime", userDataFolder, environmentOptions, handler);
}

__declspec(dllexport) HRESULT STDAPICALLTYPE CreateCoreWebView2EnvironmentWithOptions(
    PCWSTR browserExecutableFolder, PCWSTR userDataFolder,
    ICoreWebView2EnvironmentOptions* environmentOptions,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
    annota(std::wstring(L"cartella_browser=") +
           (browserExecutableFolder ? browserExecutableFolder : L"<null>"));
    return crea(L"caricatore", userDataFolder, environmentOptions, handler);
}

/// Everything written down since the last reset, one "key=value" per line.
__declspec(dllexport) const wchar_t* LumoraProvaResoconto() {
    return g_resoconto.c_str();
}
__declspec(dllexport) void LumoraProvaAzzera() {
    g_resoconto.clear();
    g_ultimo.clear();
}
/// In names-only mode every method records its name and returns S_FALSE at once.
__declspec(dllexport) void LumoraProvaSoloNomi(BOOL attivo) {
    g_solo_nomi = attivo != FALSE;
}
__declspec(dllexport) const wchar_t* LumoraProvaUltimoMetodo() {
    return g_ultimo.c_str();
}
}
