// A stand-in WebView2 runtime, built as a DLL for the tests: the runtime's environment
// export and the loader's export, an environment, a controller, a webview and its
// settings implemented over our own declarations. It writes down what it was handed
// (options, scheme registrations, the export used, scripts, filters, the responses to
// resource requests) and, in "names only" mode, which method a call through the method
// table reached, without touching the arguments.
//
// Exports named LumoraProva* let a test play the page's part: navigations raise
// NavigationStarting/ContentLoading/NavigationCompleted, and messages (with their
// source), resource requests, new-window requests, title and full-screen changes,
// failed processes and accelerator keys reach the handlers registered on the webview
// or controller. The controller last made for a window is found by the window, and
// a webview tells the scripts it was given, the scripts it ran and the messages it
// posted to its page, and can call a function of the caller as it posts each one.
//
// The variable LUMORA_PROVA_WEBVIEW2 makes it fail: "rifiuta" returns a failure from
// the export, "fallisci" reports a failure through the completion handler,
// "controller" refuses the controllers. With LUMORA_PROVA_ASINCRONO set, the
// environment, the controllers and the added scripts complete later, from the calling
// thread's message loop, as the runtime's do.

#include <windows.h>

#include <array>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "shell/win32/webview2/com.hpp"
#include "shell/win32/webview2/webview2.hpp"

using namespace lumora::shell::win32::webview2;

namespace {

std::wstring g_resoconto;
std::wstring g_ultimo;
bool g_solo_nomi = false;

/// The file named by LUMORA_PROVA_RESOCONTO, where a program that cannot call the
/// test exports (lumora.exe) has the report written too; empty when none.
std::wstring file_resoconto() {
    wchar_t percorso[MAX_PATH] = {};
    const DWORD n = GetEnvironmentVariableW(L"LUMORA_PROVA_RESOCONTO", percorso, MAX_PATH);
    return n > 0 && n < MAX_PATH ? std::wstring(percorso, n) : std::wstring();
}

void annota(const std::wstring& riga) {
    g_resoconto += riga + L"\n";
    const std::wstring file = file_resoconto();
    if (file.empty()) return;
    HANDLE h = CreateFileW(file.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return;
    // UTF-8, one line per entry.
    const std::wstring testo = riga + L"\n";
    const int byte = WideCharToMultiByte(CP_UTF8, 0, testo.data(), static_cast<int>(testo.size()),
                                         nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(byte > 0 ? byte : 0), '\0');
    WideCharToMultiByte(CP_UTF8, 0, testo.data(), static_cast<int>(testo.size()), utf8.data(), byte,
                        nullptr, nullptr);
    DWORD scritti = 0;
    WriteFile(h, utf8.data(), static_cast<DWORD>(utf8.size()), &scritti, nullptr);
    CloseHandle(h);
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

/// Completions waiting for the message loop, in order.
std::vector<std::function<void()>> g_differiti;

void CALLBACK esegui_differiti(HWND, UINT, UINT_PTR timer, DWORD) {
    KillTimer(nullptr, timer);
    auto lavori = std::move(g_differiti);
    g_differiti.clear();
    for (auto& lavoro : lavori) lavoro();
}

/// Runs `lavoro` now, or from the message loop when completions are asynchronous.
void poi(std::function<void()> lavoro) {
    if (variabile(L"LUMORA_PROVA_ASINCRONO").empty()) {
        lavoro();
        return;
    }
    g_differiti.push_back(std::move(lavoro));
    SetTimer(nullptr, 0, 1, esegui_differiti);
}

/// A completion handler and its result object, held until the completion runs.
template <typename H, typename O>
void completa(H* gestore, HRESULT codice, O* oggetto) {
    gestore->AddRef();
    if (oggetto != nullptr) oggetto->AddRef();
    poi([gestore, codice, oggetto] {
        gestore->Invoke(codice, oggetto);
        if (oggetto != nullptr) oggetto->Release();
        gestore->Release();
    });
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

// ------------------------------------------------------------------ events

/// The handlers registered for one event, by token.
template <typename H>
class Iscritti {
public:
    HRESULT aggiungi(H* gestore, EventRegistrationToken* token, std::int64_t valore) {
        if (gestore == nullptr) return E_INVALIDARG;
        if (token == nullptr) return E_POINTER;
        gestore->AddRef();
        voci_.emplace_back(valore, Com<H>(gestore));
        token->value = valore;
        return S_OK;
    }
    void togli(EventRegistrationToken token) {
        for (auto i = voci_.begin(); i != voci_.end(); ++i) {
            if (i->first == token.value) {
                voci_.erase(i);
                return;
            }
        }
    }
    /// Calls every handler (on a copy: a handler may remove itself).
    template <typename F>
    void per_ognuno(F&& chiama) {
        std::vector<H*> copia;
        for (auto& [t, g] : voci_) {
            g->AddRef();
            copia.push_back(g.get());
        }
        for (H* g : copia) {
            chiama(g);
            g->Release();
        }
    }

private:
    std::vector<std::pair<std::int64_t, Com<H>>> voci_;
};

class Differimento final : public OggettoCom<ICoreWebView2Deferral> {
public:
    HRESULT STDMETHODCALLTYPE Complete() override {
        METODO(L"Complete");
        annota(L"differimento=completato");
        return S_OK;
    }
};

class ArgsNavigazioneIniziata final : public OggettoCom<ICoreWebView2NavigationStartingEventArgs> {
public:
    ArgsNavigazioneIniziata(std::wstring uri, UINT64 id, bool dell_utente = false)
        : uri_(std::move(uri)), id_(id), dell_utente_(dell_utente) {}
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override {
        METODO(L"get_Uri");
        return scrivi(uri, uri_);
    }
    HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* v) override {
        METODO(L"get_IsUserInitiated");
        return scrivi(v, dell_utente_);
    }
    HRESULT STDMETHODCALLTYPE get_IsRedirected(BOOL* v) override {
        METODO(L"get_IsRedirected");
        return scrivi(v, false);
    }
    HRESULT STDMETHODCALLTYPE get_RequestHeaders(ICoreWebView2HttpRequestHeaders**) override {
        METODO(L"get_RequestHeaders");
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* v) override {
        METODO(L"get_Cancel");
        return scrivi(v, annullata_ != FALSE);
    }
    HRESULT STDMETHODCALLTYPE put_Cancel(BOOL v) override {
        METODO(L"put_Cancel");
        annullata_ = v;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* id) override {
        METODO(L"get_NavigationId");
        if (id == nullptr) return E_POINTER;
        *id = id_;
        return S_OK;
    }
    bool annullata() const { return annullata_ != FALSE; }

private:
    std::wstring uri_;
    UINT64 id_;
    bool dell_utente_;
    BOOL annullata_ = FALSE;
};

class ArgsContenuto final : public OggettoCom<ICoreWebView2ContentLoadingEventArgs> {
public:
    explicit ArgsContenuto(UINT64 id) : id_(id) {}
    HRESULT STDMETHODCALLTYPE get_IsErrorPage(BOOL* v) override {
        METODO(L"get_IsErrorPage");
        return scrivi(v, false);
    }
    HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* id) override {
        METODO(L"get_NavigationId");
        if (id == nullptr) return E_POINTER;
        *id = id_;
        return S_OK;
    }

private:
    UINT64 id_;
};

class ArgsNavigazioneCompletata final
    : public OggettoCom<ICoreWebView2NavigationCompletedEventArgs> {
public:
    explicit ArgsNavigazioneCompletata(UINT64 id) : id_(id) {}
    HRESULT STDMETHODCALLTYPE get_IsSuccess(BOOL* v) override {
        METODO(L"get_IsSuccess");
        return scrivi(v, true);
    }
    HRESULT STDMETHODCALLTYPE get_WebErrorStatus(COREWEBVIEW2_WEB_ERROR_STATUS* stato) override {
        METODO(L"get_WebErrorStatus");
        if (stato == nullptr) return E_POINTER;
        *stato = COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* id) override {
        METODO(L"get_NavigationId");
        if (id == nullptr) return E_POINTER;
        *id = id_;
        return S_OK;
    }

private:
    UINT64 id_;
};

class ArgsMessaggio final : public OggettoCom<ICoreWebView2WebMessageReceivedEventArgs> {
public:
    ArgsMessaggio(std::wstring sorgente, std::wstring json)
        : sorgente_(std::move(sorgente)), json_(std::move(json)) {}
    /// A message posted as a string: its text as it was posted.
    ArgsMessaggio(std::wstring sorgente, std::wstring json, std::wstring testo)
        : sorgente_(std::move(sorgente)), json_(std::move(json)), testo_(std::move(testo)) {}
    HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* v) override {
        METODO(L"get_Source");
        return scrivi(v, sorgente_);
    }
    HRESULT STDMETHODCALLTYPE get_WebMessageAsJson(LPWSTR* v) override {
        METODO(L"get_WebMessageAsJson");
        return scrivi(v, json_);
    }
    HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* v) override {
        METODO(L"TryGetWebMessageAsString");
        if (v == nullptr) return E_POINTER;
        *v = nullptr;
        if (testo_) {
            *v = copia_task(*testo_);
            return S_OK;
        }
        // Only a message posted as a string (a JSON string) has a string form.
        if (json_.size() < 2 || json_.front() != L'"') return E_INVALIDARG;
        *v = copia_task(json_.substr(1, json_.size() - 2));
        return S_OK;
    }

private:
    std::wstring sorgente_;
    std::wstring json_;
    std::optional<std::wstring> testo_;
};

class IntestazioniRisposta final : public OggettoCom<ICoreWebView2HttpResponseHeaders> {
public:
    HRESULT STDMETHODCALLTYPE AppendHeader(LPCWSTR nome, LPCWSTR valore) override {
        METODO(L"AppendHeader");
        if (nome == nullptr || valore == nullptr) return E_INVALIDARG;
        voci.emplace_back(nome, valore);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Contains(LPCWSTR nome, BOOL* v) override {
        METODO(L"Contains");
        if (nome == nullptr) return E_INVALIDARG;
        return scrivi(v, cerca(nome) != nullptr);
    }
    HRESULT STDMETHODCALLTYPE GetHeader(LPCWSTR nome, LPWSTR* valore) override {
        METODO(L"GetHeader");
        if (nome == nullptr) return E_INVALIDARG;
        const std::wstring* trovato = cerca(nome);
        if (trovato == nullptr) return HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
        return scrivi(valore, *trovato);
    }
    HRESULT STDMETHODCALLTYPE GetHeaders(LPCWSTR,
                                         ICoreWebView2HttpHeadersCollectionIterator**) override {
        METODO(L"GetHeaders");
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetIterator(ICoreWebView2HttpHeadersCollectionIterator**) override {
        METODO(L"GetIterator");
        return E_NOTIMPL;
    }

    std::vector<std::pair<std::wstring, std::wstring>> voci;

private:
    const std::wstring* cerca(const std::wstring& nome) const {
        for (const auto& [n, v] : voci) {
            if (CompareStringOrdinal(n.c_str(), -1, nome.c_str(), -1, TRUE) == CSTR_EQUAL)
                return &v;
        }
        return nullptr;
    }
};

class Risposta final : public OggettoCom<ICoreWebView2WebResourceResponse> {
public:
    Risposta(IStream* contenuto, int stato, std::wstring motivo)
        : stato_(stato), motivo_(std::move(motivo)), intestazioni_(new IntestazioniRisposta()) {
        if (contenuto != nullptr) {
            contenuto->AddRef();
            contenuto_.reimposta(contenuto);
        }
    }
    HRESULT STDMETHODCALLTYPE get_Content(IStream** contenuto) override {
        METODO(L"get_Content");
        if (contenuto == nullptr) return E_POINTER;
        *contenuto = contenuto_.get();
        if (*contenuto != nullptr) (*contenuto)->AddRef();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_Content(IStream* contenuto) override {
        METODO(L"put_Content");
        if (contenuto != nullptr) contenuto->AddRef();
        contenuto_.reimposta(contenuto);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE
    get_Headers(ICoreWebView2HttpResponseHeaders** intestazioni) override {
        METODO(L"get_Headers");
        if (intestazioni == nullptr) return E_POINTER;
        intestazioni_->AddRef();
        *intestazioni = intestazioni_.get();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_StatusCode(int* stato) override {
        METODO(L"get_StatusCode");
        if (stato == nullptr) return E_POINTER;
        *stato = stato_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_StatusCode(int stato) override {
        METODO(L"put_StatusCode");
        stato_ = stato;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_ReasonPhrase(LPWSTR* motivo) override {
        METODO(L"get_ReasonPhrase");
        return scrivi(motivo, motivo_);
    }
    HRESULT STDMETHODCALLTYPE put_ReasonPhrase(LPCWSTR motivo) override {
        METODO(L"put_ReasonPhrase");
        motivo_ = motivo ? motivo : L"";
        return S_OK;
    }

    /// The status line, each header and the body's size, for the report.
    void annota_risposta() {
        annota(L"risposta=" + std::to_wstring(stato_) + L" " + motivo_);
        for (const auto& [n, v] : intestazioni_->voci) annota(L"intestazione=" + n + L": " + v);
        ULONGLONG byte = 0;
        if (contenuto_) {
            STATSTG stat{};
            if (SUCCEEDED(contenuto_->Stat(&stat, STATFLAG_NONAME))) byte = stat.cbSize.QuadPart;
        }
        annota(L"corpo=" + std::to_wstring(byte));
    }
    IntestazioniRisposta& intestazioni() { return *intestazioni_.get(); }

private:
    Com<IStream> contenuto_;
    int stato_;
    std::wstring motivo_;
    Com<IntestazioniRisposta> intestazioni_;
};

class Richiesta final : public OggettoCom<ICoreWebView2WebResourceRequest> {
public:
    explicit Richiesta(std::wstring uri) : uri_(std::move(uri)) {}
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override {
        METODO(L"get_Uri");
        return scrivi(uri, uri_);
    }
    HRESULT STDMETHODCALLTYPE put_Uri(LPCWSTR uri) override {
        METODO(L"put_Uri");
        uri_ = uri ? uri : L"";
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Method(LPWSTR* metodo) override {
        METODO(L"get_Method");
        return scrivi(metodo, L"GET");
    }
    HRESULT STDMETHODCALLTYPE put_Method(LPCWSTR) override {
        METODO(L"put_Method");
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Content(IStream** contenuto) override {
        METODO(L"get_Content");
        if (contenuto == nullptr) return E_POINTER;
        *contenuto = nullptr;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_Content(IStream*) override {
        METODO(L"put_Content");
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Headers(ICoreWebView2HttpRequestHeaders**) override {
        METODO(L"get_Headers");
        return E_NOTIMPL;
    }

private:
    std::wstring uri_;
};

class ArgsRisorsa final : public OggettoCom<ICoreWebView2WebResourceRequestedEventArgs> {
public:
    explicit ArgsRisorsa(std::wstring uri) : richiesta_(new Richiesta(std::move(uri))) {}
    HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest** richiesta) override {
        METODO(L"get_Request");
        if (richiesta == nullptr) return E_POINTER;
        richiesta_->AddRef();
        *richiesta = richiesta_.get();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Response(ICoreWebView2WebResourceResponse** risposta) override {
        METODO(L"get_Response");
        if (risposta == nullptr) return E_POINTER;
        *risposta = risposta_.get();
        if (*risposta != nullptr) (*risposta)->AddRef();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse* risposta) override {
        METODO(L"put_Response");
        if (risposta != nullptr) risposta->AddRef();
        risposta_.reimposta(risposta);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** differimento) override {
        METODO(L"GetDeferral");
        if (differimento == nullptr) return E_POINTER;
        *differimento = new Differimento();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE
    get_ResourceContext(COREWEBVIEW2_WEB_RESOURCE_CONTEXT* contesto) override {
        METODO(L"get_ResourceContext");
        if (contesto == nullptr) return E_POINTER;
        *contesto = COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT;
        return S_OK;
    }
    /// The response a handler set, as this stand-in made it; none otherwise.
    ICoreWebView2WebResourceResponse* risposta() const { return risposta_.get(); }

private:
    Com<Richiesta> richiesta_;
    Com<ICoreWebView2WebResourceResponse> risposta_;
};

class ArgsNuovaFinestra final : public OggettoCom<ICoreWebView2NewWindowRequestedEventArgs> {
public:
    ArgsNuovaFinestra(std::wstring uri, bool dell_utente)
        : uri_(std::move(uri)), dell_utente_(dell_utente) {}
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override {
        METODO(L"get_Uri");
        return scrivi(uri, uri_);
    }
    HRESULT STDMETHODCALLTYPE put_NewWindow(ICoreWebView2*) override {
        METODO(L"put_NewWindow");
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE get_NewWindow(ICoreWebView2** nuova) override {
        METODO(L"get_NewWindow");
        if (nuova == nullptr) return E_POINTER;
        *nuova = nullptr;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_Handled(BOOL v) override {
        METODO(L"put_Handled");
        gestita_ = v;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Handled(BOOL* v) override {
        METODO(L"get_Handled");
        return scrivi(v, gestita_ != FALSE);
    }
    HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* v) override {
        METODO(L"get_IsUserInitiated");
        return scrivi(v, dell_utente_);
    }
    HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** differimento) override {
        METODO(L"GetDeferral");
        if (differimento == nullptr) return E_POINTER;
        *differimento = new Differimento();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_WindowFeatures(ICoreWebView2WindowFeatures**) override {
        METODO(L"get_WindowFeatures");
        return E_NOTIMPL;
    }
    bool gestita() const { return gestita_ != FALSE; }

private:
    std::wstring uri_;
    bool dell_utente_;
    BOOL gestita_ = FALSE;
};

class ArgsProcessoFallito final : public OggettoCom<ICoreWebView2ProcessFailedEventArgs> {
public:
    explicit ArgsProcessoFallito(COREWEBVIEW2_PROCESS_FAILED_KIND tipo) : tipo_(tipo) {}
    HRESULT STDMETHODCALLTYPE
    get_ProcessFailedKind(COREWEBVIEW2_PROCESS_FAILED_KIND* tipo) override {
        METODO(L"get_ProcessFailedKind");
        if (tipo == nullptr) return E_POINTER;
        *tipo = tipo_;
        return S_OK;
    }

private:
    COREWEBVIEW2_PROCESS_FAILED_KIND tipo_;
};

class ArgsTasto final : public OggettoCom<ICoreWebView2AcceleratorKeyPressedEventArgs> {
public:
    ArgsTasto(COREWEBVIEW2_KEY_EVENT_KIND tipo, UINT tasto) : tipo_(tipo), tasto_(tasto) {}
    HRESULT STDMETHODCALLTYPE get_KeyEventKind(COREWEBVIEW2_KEY_EVENT_KIND* tipo) override {
        METODO(L"get_KeyEventKind");
        if (tipo == nullptr) return E_POINTER;
        *tipo = tipo_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_VirtualKey(UINT* tasto) override {
        METODO(L"get_VirtualKey");
        if (tasto == nullptr) return E_POINTER;
        *tasto = tasto_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_KeyEventLParam(INT* lparam) override {
        METODO(L"get_KeyEventLParam");
        if (lparam == nullptr) return E_POINTER;
        *lparam = 1;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE
    get_PhysicalKeyStatus(COREWEBVIEW2_PHYSICAL_KEY_STATUS* stato) override {
        METODO(L"get_PhysicalKeyStatus");
        if (stato == nullptr) return E_POINTER;
        *stato = COREWEBVIEW2_PHYSICAL_KEY_STATUS{1, 0, FALSE, FALSE, FALSE, FALSE};
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Handled(BOOL* v) override {
        METODO(L"get_Handled");
        return scrivi(v, gestito_ != FALSE);
    }
    HRESULT STDMETHODCALLTYPE put_Handled(BOOL v) override {
        METODO(L"put_Handled");
        gestito_ = v;
        return S_OK;
    }
    bool gestito() const { return gestito_ != FALSE; }

private:
    COREWEBVIEW2_KEY_EVENT_KIND tipo_;
    UINT tasto_;
    BOOL gestito_ = FALSE;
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
        // The host's own navigation: no user's action behind it.
        naviga_pagina(uri, false);
        return S_OK;
    }

    /// A top-frame navigation that the page starts (a link, a form, a script, a frame
    /// setting the top's location), caused by the user's action or not: announced
    /// with IsUserInitiated as the runtime tells it.
    void naviga_pagina(const std::wstring& uri, bool dell_utente) {
        const UINT64 id = ++navigazioni_;
        Com<ArgsNavigazioneIniziata> iniziata(new ArgsNavigazioneIniziata(uri, id, dell_utente));
        navigazione_iniziata_.per_ognuno([&](auto* g) { g->Invoke(this, iniziata.get()); });
        if (iniziata->annullata()) {
            annota(L"annullata=" + uri);
            return;
        }
        sorgente_ = uri;
        annota(L"navigata=" + sorgente_);
        Com<ArgsContenuto> contenuto(new ArgsContenuto(id));
        contenuti_.per_ognuno([&](auto* g) { g->Invoke(this, contenuto.get()); });
        Com<ArgsNavigazioneCompletata> completata(new ArgsNavigazioneCompletata(id));
        navigazione_completata_.per_ognuno([&](auto* g) { g->Invoke(this, completata.get()); });
    }

    /// A page asking for a new window on `uri`; the report says whether a handler took it.
    void nuova_finestra(const std::wstring& uri, bool dell_utente = true) {
        Com<ArgsNuovaFinestra> args(new ArgsNuovaFinestra(uri, dell_utente));
        nuove_finestre_.per_ognuno([&](auto* g) { g->Invoke(this, args.get()); });
        annota(L"nuova_finestra=" + uri + L" gestita=" + std::to_wstring(args->gestita()));
    }
    void titolo(const std::wstring& titolo) {
        titolo_ = titolo;
        titoli_.per_ognuno([&](auto* g) { g->Invoke(this, nullptr); });
    }
    void schermo_intero(bool attivo) {
        a_schermo_intero_ = attivo;
        schermo_intero_.per_ognuno([&](auto* g) { g->Invoke(this, nullptr); });
    }
    void processo_fallito(COREWEBVIEW2_PROCESS_FAILED_KIND tipo) {
        // A handler may close the controller, which lets this webview go.
        AddRef();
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
        Com<ArgsMessaggio> args(new ArgsMessaggio(sorgente, L"\"\"", testo));
        messaggi_.per_ognuno([&](auto* g) { g->Invoke(this, args.get()); });
    }

    // What the webview was given, in order.
    std::vector<std::wstring> script;
    std::vector<std::wstring> valutati;
    std::vector<std::wstring> postati;
    /// Told of every string posted to the page, once it is recorded (a benchmark's
    /// page learns of its answer this way).
    void (*al_postato)(void*, LPCWSTR) = nullptr;
    void* dati_postato = nullptr;

    /// A request for `uri`: the handlers answer it (or leave it to the network).
    void richiesta(const std::wstring& uri) {
        bool filtrata = false;
        for (const auto& filtro : filtri_) {
            const std::wstring prefisso = filtro.substr(0, filtro.find(L'*'));
            if (uri.compare(0, prefisso.size(), prefisso) == 0) filtrata = true;
        }
        if (!filtrata) {
            annota(L"rete=" + uri);
            return;
        }
        Com<ArgsRisorsa> args(new ArgsRisorsa(uri));
        risorse_.per_ognuno([&](auto* g) { g->Invoke(this, args.get()); });
        if (args->risposta() == nullptr) {
            annota(L"rete=" + uri);
            return;
        }
        // Only responses made by this runtime's environment are understood.
        static_cast<Risposta*>(args->risposta())->annota_risposta();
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
#define EVENTO_ATTIVO(nome, Tipo, elenco)                                                   \
    HRESULT STDMETHODCALLTYPE add_##nome(Tipo* g, EventRegistrationToken* token) override { \
        METODO(L"add_" #nome);                                                              \
        return elenco.aggiungi(g, token, ++gettoni_);                                       \
    }                                                                                       \
    HRESULT STDMETHODCALLTYPE remove_##nome(EventRegistrationToken token) override {        \
        METODO(L"remove_" #nome);                                                           \
        elenco.togli(token);                                                                \
        return S_OK;                                                                        \
    }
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
        const std::wstring id = std::to_wstring(++gettoni_);
        annota(L"aggiunto");
        if (handler != nullptr) {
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
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE ExecuteScript(
        LPCWSTR javaScript, ICoreWebView2ExecuteScriptCompletedHandler* handler) override {
        METODO(L"ExecuteScript");
        if (javaScript == nullptr) return E_INVALIDARG;
        valutati.emplace_back(javaScript);
        annota(L"valutato=" + std::wstring(javaScript));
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
        annota(L"ricarica=" + sorgente_);
        // The same address loads again as a new navigation.
        const std::wstring dove = sorgente_;
        return Navigate(dove.c_str());
    }
    HRESULT STDMETHODCALLTYPE PostWebMessageAsJson(LPCWSTR) override {
        METODO(L"PostWebMessageAsJson");
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE PostWebMessageAsString(LPCWSTR testo) override {
        METODO(L"PostWebMessageAsString");
        if (testo == nullptr) return E_INVALIDARG;
        postati.emplace_back(testo);
        if (al_postato != nullptr) al_postato(dati_postato, testo);
        return S_OK;
    }
    EVENTO_ATTIVO(WebMessageReceived, ICoreWebView2WebMessageReceivedEventHandler, messaggi_)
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
    EVENTO_ATTIVO(NewWindowRequested, ICoreWebView2NewWindowRequestedEventHandler, nuove_finestre_)
    EVENTO_ATTIVO(DocumentTitleChanged, ICoreWebView2DocumentTitleChangedEventHandler, titoli_)
    HRESULT STDMETHODCALLTYPE get_DocumentTitle(LPWSTR* title) override {
        METODO(L"get_DocumentTitle");
        return scrivi(title, titolo_);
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
    EVENTO_ATTIVO(ContainsFullScreenElementChanged,
                  ICoreWebView2ContainsFullScreenElementChangedEventHandler, schermo_intero_)
    HRESULT STDMETHODCALLTYPE get_ContainsFullScreenElement(BOOL* v) override {
        METODO(L"get_ContainsFullScreenElement");
        return scrivi(v, a_schermo_intero_);
    }
    EVENTO_ATTIVO(WebResourceRequested, ICoreWebView2WebResourceRequestedEventHandler, risorse_)
    HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilter(
        const LPCWSTR uri, const COREWEBVIEW2_WEB_RESOURCE_CONTEXT contesto) override {
        METODO(L"AddWebResourceRequestedFilter");
        if (uri == nullptr) return E_INVALIDARG;
        annota(L"filtro=" + std::wstring(uri) + L" " + std::to_wstring(contesto));
        filtri_.emplace_back(uri);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE RemoveWebResourceRequestedFilter(
        const LPCWSTR, const COREWEBVIEW2_WEB_RESOURCE_CONTEXT) override {
        METODO(L"RemoveWebResourceRequestedFilter");
        return S_OK;
    }
    EVENTO(WindowCloseRequested, ICoreWebView2WindowCloseRequestedEventHandler)
#undef EVENTO
#undef EVENTO_ATTIVO

private:
    Com<Impostazioni> impostazioni_;
    std::wstring sorgente_ = L"about:blank";
    std::int64_t gettoni_ = 0;
    UINT64 navigazioni_ = 0;
    std::vector<std::wstring> filtri_;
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

// ------------------------------------------------------------------ controller

class Controller;
/// The controller last made for each window, while it lives.
std::map<HWND, Controller*> g_controller;

class Controller final : public OggettoCom<ICoreWebView2Controller2> {
public:
    explicit Controller(HWND genitore) : genitore_(genitore), webview_(new WebView()) {
        g_controller[genitore] = this;
    }
    ~Controller() override {
        const auto voce = g_controller.find(genitore_);
        if (voce != g_controller.end() && voce->second == this) g_controller.erase(voce);
    }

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
        annota(L"visibile=" + std::to_wstring(v != FALSE));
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
        ICoreWebView2AcceleratorKeyPressedEventHandler* g, EventRegistrationToken* token) override {
        METODO(L"add_AcceleratorKeyPressed");
        return tasti_.aggiungi(g, token, ++gettoni_);
    }
    HRESULT STDMETHODCALLTYPE remove_AcceleratorKeyPressed(EventRegistrationToken token) override {
        METODO(L"remove_AcceleratorKeyPressed");
        tasti_.togli(token);
        return S_OK;
    }

    /// A key the page would take; the report says whether a handler kept it.
    void tasto(COREWEBVIEW2_KEY_EVENT_KIND tipo, UINT tasto) {
        Com<ArgsTasto> args(new ArgsTasto(tipo, tasto));
        tasti_.per_ognuno([&](auto* g) { g->Invoke(this, args.get()); });
        annota(L"tasto=" + std::to_wstring(tasto) + L" gestito=" +
               std::to_wstring(args->gestito()));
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
        annota(L"chiuso");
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
        annota(L"sfondo=" + std::to_wstring(colore.A) + L"," + std::to_wstring(colore.R) + L"," +
               std::to_wstring(colore.G) + L"," + std::to_wstring(colore.B));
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
    Iscritti<ICoreWebView2AcceleratorKeyPressedEventHandler> tasti_;
};

// ------------------------------------------------------------------ environment

class Ambiente final : public OggettoCom<ICoreWebView2Environment> {
public:
    HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
        HWND genitore,
        ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) override {
        METODO(L"CreateCoreWebView2Controller");
        if (handler == nullptr) return E_INVALIDARG;
        annota(L"controller=creato");
        if (variabile(L"LUMORA_PROVA_WEBVIEW2") == L"controller") {
            completa(handler, E_ACCESSDENIED, static_cast<ICoreWebView2Controller*>(nullptr));
            return S_OK;
        }
        Com<Controller> controller(new Controller(genitore));
        completa(handler, S_OK, controller.get());
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE
    CreateWebResourceResponse(IStream* contenuto, int stato, LPCWSTR motivo, LPCWSTR intestazioni,
                              ICoreWebView2WebResourceResponse** risposta) override {
        METODO(L"CreateWebResourceResponse");
        if (risposta == nullptr) return E_POINTER;
        auto* nuova = new Risposta(contenuto, stato, motivo ? motivo : L"");
        // Headers as one text: "Name: value" lines separated by CR LF.
        std::wstring testo = intestazioni ? intestazioni : L"";
        std::size_t inizio = 0;
        while (inizio < testo.size()) {
            std::size_t fine = testo.find(L"\r\n", inizio);
            if (fine == std::wstring::npos) fine = testo.size();
            const std::wstring riga = testo.substr(inizio, fine - inizio);
            const std::size_t due_punti = riga.find(L':');
            if (due_punti != std::wstring::npos) {
                std::wstring valore = riga.substr(due_punti + 1);
                while (!valore.empty() && valore.front() == L' ') valore.erase(0, 1);
                nuova->intestazioni().voci.emplace_back(riga.substr(0, due_punti), valore);
            }
            inizio = fine + 2;
        }
        *risposta = nuova;
        return S_OK;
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
        completa(handler, E_FAIL, static_cast<ICoreWebView2Environment*>(nullptr));
        return S_OK;
    }
    Com<Ambiente> ambiente(new Ambiente());
    completa(handler, S_OK, ambiente.get());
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

/// A message posted to `webview` (made by this stand-in) by the document at `sorgente`.
__declspec(dllexport) void LumoraProvaMessaggio(ICoreWebView2* webview, LPCWSTR sorgente,
                                                LPCWSTR json) {
    static_cast<WebView*>(webview)->messaggio(sorgente, json);
}
/// A resource request of `webview`'s page; the answer goes to the report.
__declspec(dllexport) void LumoraProvaRichiesta(ICoreWebView2* webview, LPCWSTR uri) {
    static_cast<WebView*>(webview)->richiesta(uri);
}

__declspec(dllexport) void LumoraProvaNuovaFinestra(ICoreWebView2* webview, LPCWSTR uri) {
    static_cast<WebView*>(webview)->nuova_finestra(uri);
}
/// A request for a new window that the user did (or did not) ask for.
__declspec(dllexport) void LumoraProvaNuovaFinestraUtente(ICoreWebView2* webview, LPCWSTR uri,
                                                          BOOL dell_utente) {
    static_cast<WebView*>(webview)->nuova_finestra(uri, dell_utente != FALSE);
}
/// A top-frame navigation that `webview`'s page starts, with or without the user's action.
__declspec(dllexport) void LumoraProvaNavigazionePagina(ICoreWebView2* webview, LPCWSTR uri,
                                                        BOOL dell_utente) {
    static_cast<WebView*>(webview)->naviga_pagina(uri, dell_utente != FALSE);
}
/// A string posted to `webview` by the document at `sorgente`.
__declspec(dllexport) void LumoraProvaMessaggioTesto(ICoreWebView2* webview, LPCWSTR sorgente,
                                                     LPCWSTR testo) {
    static_cast<WebView*>(webview)->messaggio_testo(sorgente, testo);
}
/// The controller last made for `finestra` and still alive; null when none.
__declspec(dllexport) ICoreWebView2Controller* LumoraProvaControllerDi(HWND finestra) {
    const auto voce = g_controller.find(finestra);
    return voce == g_controller.end() ? nullptr : voce->second;
}
/// The `indice`-th start-up script, evaluated script or posted message of `webview`
/// (`tipo` 0, 1, 2); null past the last one.
__declspec(dllexport) const wchar_t* LumoraProvaDato(ICoreWebView2* webview, int tipo, int indice) {
    auto* w = static_cast<WebView*>(webview);
    const auto& elenco = tipo == 0 ? w->script : tipo == 1 ? w->valutati : w->postati;
    if (indice < 0 || static_cast<std::size_t>(indice) >= elenco.size()) return nullptr;
    return elenco[static_cast<std::size_t>(indice)].c_str();
}
/// `avviso` is called with `dati` and the text every time `webview` posts a string to
/// its page, once it is recorded; null stops it.
__declspec(dllexport) void LumoraProvaAlPostato(ICoreWebView2* webview,
                                                void (*avviso)(void*, LPCWSTR), void* dati) {
    auto* w = static_cast<WebView*>(webview);
    w->al_postato = avviso;
    w->dati_postato = dati;
}
/// Forgets what `webview` posted to its page so far.
__declspec(dllexport) void LumoraProvaDimenticaPostati(ICoreWebView2* webview) {
    static_cast<WebView*>(webview)->postati.clear();
}
__declspec(dllexport) void LumoraProvaTitolo(ICoreWebView2* webview, LPCWSTR titolo) {
    static_cast<WebView*>(webview)->titolo(titolo);
}
__declspec(dllexport) void LumoraProvaSchermoIntero(ICoreWebView2* webview, BOOL attivo) {
    static_cast<WebView*>(webview)->schermo_intero(attivo != FALSE);
}
__declspec(dllexport) void LumoraProvaProcessoFallito(ICoreWebView2* webview, int tipo) {
    static_cast<WebView*>(webview)->processo_fallito(
        static_cast<COREWEBVIEW2_PROCESS_FAILED_KIND>(tipo));
}
/// A key pressed in `controller`'s page (made by this stand-in): kind and virtual key.
__declspec(dllexport) void LumoraProvaTasto(ICoreWebView2Controller* controller, int tipo,
                                            UINT tasto) {
    static_cast<Controller*>(controller)
        ->tasto(static_cast<COREWEBVIEW2_KEY_EVENT_KIND>(tipo), tasto);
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
