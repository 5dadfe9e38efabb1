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
// thread's message loop, as the runtime's do. LUMORA_PROVA_VECCHIO makes it an older
// runtime, without ICoreWebView2_22 and ICoreWebView2Environment5.
//
// As the runtime does, and whatever the variables: a navigation's events come later,
// from the message loop, never inside Navigate; a document or sub-resource whose URI
// matches a filter raises WebResourceRequested, and the response's body is read on a
// thread of its own; a failed browser process is told to every webview of its
// environment, then its end (BrowserProcessExited) comes later, and until then no
// environment is made on its user data folder. What the host does wrong goes to a
// list of its own (LumoraProvaScorretti), which the tests check is empty: a method
// this stand-in does not model (it answers E_NOTIMPL), a response body that is not
// agile, a message loop run inside one of the runtime's handlers.

#include <windows.h>

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "shell/win32/webview2/com.hpp"
#include "shell/win32/webview2/webview2.hpp"

#include <objidl.h>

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

/// What the host did that the runtime does not allow or that this stand-in does not
/// model, one line each; the tests check it stays empty. Not cleared by LumoraProvaAzzera.
std::wstring g_scorretti;

void scorretto(const std::wstring& riga) {
    g_scorretti += riga + L"\n";
    annota(L"scorretto=" + riga);
}

/// A method this stand-in does not model: reported, and refused.
#define NON_MODELLATO(nome)                                \
    do {                                                   \
        if (registra(nome)) return S_FALSE;                \
        scorretto(std::wstring(L"non_modellato=") + nome); \
        return E_NOTIMPL;                                  \
    } while (false)

/// How many of the runtime's handlers are running on this thread now: a message of
/// ours dispatched meanwhile means the host ran a message loop inside one.
int g_in_gestore = 0;

struct NelGestore {
    NelGestore() { ++g_in_gestore; }
    ~NelGestore() { --g_in_gestore; }
    NelGestore(const NelGestore&) = delete;
    NelGestore& operator=(const NelGestore&) = delete;
};

void controlla_ciclo(const wchar_t* dove) {
    if (g_in_gestore > 0) scorretto(std::wstring(L"ciclo_annidato=") + dove);
}

// ------------------------------------------------------------------ the message loop

constexpr UINT MESSAGGIO_LAVORO = WM_APP + 0x3c1;

LRESULT CALLBACK procedura_lavori(HWND finestra, UINT messaggio, WPARAM w, LPARAM l) {
    if (messaggio != MESSAGGIO_LAVORO) return DefWindowProcW(finestra, messaggio, w, l);
    std::unique_ptr<std::function<void()>> lavoro(reinterpret_cast<std::function<void()>*>(l));
    controlla_ciclo(L"evento");
    if (lavoro && *lavoro) (*lavoro)();
    return 0;
}

/// This thread's message-only window, which runs the work posted to it.
HWND finestra_lavori() {
    thread_local HWND finestra = nullptr;
    if (finestra != nullptr) return finestra;
    static const ATOM classe = [] {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = procedura_lavori;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"LumoraProvaRuntimeLavori";
        return RegisterClassExW(&wc);
    }();
    if (classe == 0) return nullptr;
    finestra = CreateWindowExW(0, L"LumoraProvaRuntimeLavori", L"", 0, 0, 0, 0, 0, HWND_MESSAGE,
                               nullptr, GetModuleHandleW(nullptr), nullptr);
    return finestra;
}

/// Runs `lavoro` from the message loop of the thread that owns `finestra` (any thread
/// may post).
void posta_a(HWND finestra, std::function<void()> lavoro) {
    auto* copia = new std::function<void()>(std::move(lavoro));
    if (finestra == nullptr ||
        !PostMessageW(finestra, MESSAGGIO_LAVORO, 0, reinterpret_cast<LPARAM>(copia)))
        delete copia;
}

/// Runs `lavoro` later, from this thread's message loop.
void piu_tardi(std::function<void()> lavoro) {
    posta_a(finestra_lavori(), std::move(lavoro));
}

std::wstring variabile(const wchar_t* nome) {
    wchar_t valore[64] = {};
    const DWORD n = GetEnvironmentVariableW(nome, valore, 64);
    return n > 0 && n < 64 ? std::wstring(valore, n) : std::wstring();
}

/// Completions waiting for the message loop, in order.
std::vector<std::function<void()>> g_differiti;

void controlla_ciclo(const wchar_t* dove);

void CALLBACK esegui_differiti(HWND, UINT, UINT_PTR timer, DWORD) {
    KillTimer(nullptr, timer);
    controlla_ciclo(L"completamento");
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
        {
            NelGestore nel;
            gestore->Invoke(codice, oggetto);
        }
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
            {
                NelGestore nel;
                chiama(g);
            }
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
        NON_MODELLATO(L"get_RequestHeaders");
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
    explicit ArgsNavigazioneCompletata(
        UINT64 id, COREWEBVIEW2_WEB_ERROR_STATUS errore = COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN,
        bool riuscita = true)
        : id_(id), errore_(errore), riuscita_(riuscita) {}
    HRESULT STDMETHODCALLTYPE get_IsSuccess(BOOL* v) override {
        METODO(L"get_IsSuccess");
        return scrivi(v, riuscita_);
    }
    HRESULT STDMETHODCALLTYPE get_WebErrorStatus(COREWEBVIEW2_WEB_ERROR_STATUS* stato) override {
        METODO(L"get_WebErrorStatus");
        if (stato == nullptr) return E_POINTER;
        *stato = errore_;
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
    COREWEBVIEW2_WEB_ERROR_STATUS errore_;
    bool riuscita_;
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
        NON_MODELLATO(L"GetHeaders");
    }
    HRESULT STDMETHODCALLTYPE GetIterator(ICoreWebView2HttpHeadersCollectionIterator**) override {
        NON_MODELLATO(L"GetIterator");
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
    IStream* contenuto() const { return contenuto_.get(); }
    void annota_lettura(const std::wstring& uri, std::size_t byte) {
        annota(L"risposta=" + std::to_wstring(stato_) + L" " + motivo_);
        for (const auto& [n, v] : intestazioni_->voci) annota(L"intestazione=" + n + L": " + v);
        annota(L"corpo=" + std::to_wstring(byte));
        annota(L"letta=" + uri);
    }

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
        NON_MODELLATO(L"get_Headers");
    }

private:
    std::wstring uri_;
};

class ArgsRisorsa final : public OggettoCom<ICoreWebView2WebResourceRequestedEventArgs> {
public:
    explicit ArgsRisorsa(std::wstring uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT contesto =
                                               COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT)
        : richiesta_(new Richiesta(std::move(uri))), contesto_(contesto) {}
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
        *contesto = contesto_;
        return S_OK;
    }
    /// The response a handler set, as this stand-in made it; none otherwise.
    ICoreWebView2WebResourceResponse* risposta() const { return risposta_.get(); }

private:
    Com<Richiesta> richiesta_;
    Com<ICoreWebView2WebResourceResponse> risposta_;
    COREWEBVIEW2_WEB_RESOURCE_CONTEXT contesto_;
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
        NON_MODELLATO(L"put_NewWindow");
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
        NON_MODELLATO(L"get_WindowFeatures");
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

/// A reference to a COM object of ours that std::function can copy.
template <typename T>
std::shared_ptr<T> condiviso(T* oggetto) {
    oggetto->AddRef();
    return std::shared_ptr<T>(oggetto, [](T* o) { o->Release(); });
}

/// Whether this stand-in plays a runtime older than ICoreWebView2_22.
bool vecchio() {
    return !variabile(L"LUMORA_PROVA_VECCHIO").empty();
}

inline constexpr IID IID_AGILE = {
    0x94ea2b94, 0xe9cc, 0x49e0, {0xc0, 0xff, 0xee, 0x64, 0xca, 0x8f, 0x5b, 0x90}};

/// Reads `flusso` whole on a thread of its own, as the runtime reads a response's
/// body, then hands the bytes to `fatto` from this thread's message loop. A stream
/// that is not agile is reported: the runtime would have to marshal every read back
/// to the thread that made it.
void leggi_in_disparte(const std::wstring& uri, IStream* flusso,
                       std::function<void(std::string)> fatto) {
    if (flusso != nullptr) {
        Com<IUnknown> agile;
        if (FAILED(flusso->QueryInterface(IID_AGILE, reinterpret_cast<void**>(agile.indirizzo()))))
            scorretto(L"flusso_non_agile=" + uri);
        flusso->AddRef();
    }
    const HWND ritorno = finestra_lavori();
    std::thread([flusso, ritorno, fatto = std::move(fatto)]() mutable {
        const HRESULT com = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        std::string byte;
        if (flusso != nullptr) {
            char blocco[4096];
            for (;;) {
                ULONG letti = 0;
                const HRESULT codice = flusso->Read(blocco, sizeof blocco, &letti);
                if (letti > 0) byte.append(blocco, letti);
                if (FAILED(codice) || letti == 0) break;
            }
            flusso->Release();
        }
        if (SUCCEEDED(com)) CoUninitialize();
        posta_a(ritorno, [fatto = std::move(fatto), byte = std::move(byte)]() mutable {
            fatto(std::move(byte));
        });
    }).detach();
}

/// The sub-resources a page's text asks for (the src attributes, and the href of its
/// link elements), as absolute URIs against the document's `base`.
std::vector<std::wstring> sottorisorse_di(const std::string& pagina, const std::wstring& base) {
    static const std::regex sorgente(R"re(\bsrc\s*=\s*["']([^"']*)["'])re", std::regex::icase);
    static const std::regex collegamento(R"re(<link\b[^>]*\bhref\s*=\s*["']([^"']*)["'])re",
                                         std::regex::icase);
    std::vector<std::wstring> uri;
    const auto assoluto = [&base](const std::string& relativo) -> std::wstring {
        std::wstring r(relativo.begin(), relativo.end());
        if (const auto cancelletto = r.find(L'#'); cancelletto != std::wstring::npos)
            r.erase(cancelletto);
        if (r.empty() || r.starts_with(L"data:") || r.starts_with(L"javascript:")) return {};
        if (r.find(L"://") != std::wstring::npos) return r;
        const auto schema = base.find(L"://");
        if (schema == std::wstring::npos) return {};
        if (r.starts_with(L"//")) return base.substr(0, schema + 1) + r;
        const auto radice = base.find(L'/', schema + 3);
        const std::wstring origine = radice == std::wstring::npos ? base : base.substr(0, radice);
        if (r.starts_with(L"/")) return origine + r;
        const auto cartella = base.rfind(L'/');
        return (cartella == std::wstring::npos || cartella < schema + 3
                    ? origine + L"/"
                    : base.substr(0, cartella + 1)) +
               r;
    };
    for (const auto* espressione : {&collegamento, &sorgente}) {
        for (auto i = std::sregex_iterator(pagina.begin(), pagina.end(), *espressione);
             i != std::sregex_iterator(); ++i) {
            const std::wstring assoluta = assoluto((*i)[1].str());
            if (!assoluta.empty()) uri.push_back(assoluta);
        }
    }
    return uri;
}

COREWEBVIEW2_WEB_RESOURCE_CONTEXT contesto_di(const std::wstring& uri) {
    const auto punto = uri.rfind(L'.');
    const std::wstring estensione = punto == std::wstring::npos ? L"" : uri.substr(punto + 1);
    if (estensione == L"css") return COREWEBVIEW2_WEB_RESOURCE_CONTEXT_STYLESHEET;
    if (estensione == L"js") return COREWEBVIEW2_WEB_RESOURCE_CONTEXT_SCRIPT;
    for (const wchar_t* immagine : {L"png", L"jpg", L"jpeg", L"gif", L"svg", L"webp", L"ico"}) {
        if (estensione == immagine) return COREWEBVIEW2_WEB_RESOURCE_CONTEXT_IMAGE;
    }
    for (const wchar_t* carattere : {L"woff", L"woff2", L"ttf", L"otf"}) {
        if (estensione == carattere) return COREWEBVIEW2_WEB_RESOURCE_CONTEXT_FONT;
    }
    return COREWEBVIEW2_WEB_RESOURCE_CONTEXT_OTHER;
}

class WebView final : public OggettoCom<ICoreWebView2_22> {
public:
    explicit WebView(Ambiente* ambiente);
    ~WebView() override;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** oggetto) override {
        if (oggetto != nullptr && stesso_iid(iid, IID_ICoreWebView2)) {
            *oggetto = static_cast<ICoreWebView2*>(this);
            AddRef();
            return S_OK;
        }
        if (oggetto != nullptr && stesso_iid(iid, IID_ICoreWebView2_22) && vecchio()) {
            *oggetto = nullptr;
            return E_NOINTERFACE;
        }
        return OggettoCom<ICoreWebView2_22>::QueryInterface(iid, oggetto);
    }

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
    /// Only asks: the navigation's events come later, from the message loop.
    HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override {
        METODO(L"Navigate");
        if (uri == nullptr) return E_INVALIDARG;
        // To a fragment of the same document: no request, no NavigationStarting.
        const std::wstring a(uri);
        const auto cancelletto = a.find(L'#');
        if (cancelletto != std::wstring::npos &&
            sorgente_.substr(0, sorgente_.find(L'#')) == a.substr(0, cancelletto)) {
            sorgente_ = a;
            annota(L"frammento=" + a);
            return S_OK;
        }
        const UINT64 id = ++navigazioni_;
        piu_tardi([io = condiviso(this), uri = std::wstring(uri), id] { io->inizia(uri, id); });
        return S_OK;
    }

    /// A top-frame navigation that the page starts (a link, a form, a script, a frame
    /// setting the top's location), caused by the user's action or not: announced later
    /// from the loop, as every navigation, with IsUserInitiated as the runtime tells it.
    void naviga_pagina(const std::wstring& uri, bool dell_utente) {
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
    /// A process of this webview fails; the browser's concerns its whole environment.
    void fallito(COREWEBVIEW2_PROCESS_FAILED_KIND tipo);
    void processo_fallito(COREWEBVIEW2_PROCESS_FAILED_KIND tipo) {
        if (morta_) return;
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

    /// A request of the page for `uri`: the handlers answer it (the body read on a
    /// thread of its own, the response written down once read) or leave it to the
    /// network; then `fatto` runs from the message loop with the body, if answered.
    void richiesta(
        const std::wstring& uri,
        COREWEBVIEW2_WEB_RESOURCE_CONTEXT contesto = COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT,
        std::function<void(std::optional<std::string>)> fatto = nullptr) {
        const auto alla_rete = [&] {
            annota(L"rete=" + uri);
            if (fatto) piu_tardi([fatto] { fatto(std::nullopt); });
        };
        if (!filtrata(uri, contesto)) return alla_rete();
        Com<ArgsRisorsa> args(new ArgsRisorsa(uri, contesto));
        risorse_.per_ognuno([&](auto* g) { g->Invoke(this, args.get()); });
        if (args->risposta() == nullptr) return alla_rete();
        // Only responses made by this runtime's environment are understood.
        auto risposta = condiviso(static_cast<Risposta*>(args->risposta()));
        leggi_in_disparte(uri, risposta->contenuto(), [risposta, uri, fatto](std::string corpo) {
            risposta->annota_lettura(uri, corpo.size());
            if (fatto) fatto(std::move(corpo));
        });
    }
    HRESULT STDMETHODCALLTYPE NavigateToString(LPCWSTR) override {
        NON_MODELLATO(L"NavigateToString");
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
        NON_MODELLATO(L"CapturePreview");
    }
    HRESULT STDMETHODCALLTYPE Reload() override {
        METODO(L"Reload");
        annota(L"ricarica=" + sorgente_);
        // The same address loads again as a new navigation, later.
        const std::wstring dove = sorgente_;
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
        if (al_postato != nullptr) al_postato(dati_postato, testo);
        return S_OK;
    }
    EVENTO_ATTIVO(WebMessageReceived, ICoreWebView2WebMessageReceivedEventHandler, messaggi_)
    HRESULT STDMETHODCALLTYPE CallDevToolsProtocolMethod(
        LPCWSTR, LPCWSTR, ICoreWebView2CallDevToolsProtocolMethodCompletedHandler*) override {
        NON_MODELLATO(L"CallDevToolsProtocolMethod");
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
        NON_MODELLATO(L"GetDevToolsProtocolEventReceiver");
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
        filtri_.push_back({uri, contesto, COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_DOCUMENT});
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE RemoveWebResourceRequestedFilter(
        const LPCWSTR uri, const COREWEBVIEW2_WEB_RESOURCE_CONTEXT contesto) override {
        METODO(L"RemoveWebResourceRequestedFilter");
        return togli_filtro(uri, contesto, COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_DOCUMENT);
    }
    EVENTO(WindowCloseRequested, ICoreWebView2WindowCloseRequestedEventHandler)
#undef EVENTO
#undef EVENTO_ATTIVO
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
    struct Filtro {
        std::wstring uri;
        COREWEBVIEW2_WEB_RESOURCE_CONTEXT contesto;
        std::uint32_t sorgenti;
    };

    HRESULT togli_filtro(LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT contesto,
                         std::uint32_t sorgenti) {
        if (uri == nullptr) return E_INVALIDARG;
        for (auto i = filtri_.begin(); i != filtri_.end(); ++i) {
            if (i->uri == uri && i->contesto == contesto && i->sorgenti == sorgenti) {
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
            if (uri.compare(0, prefisso.size(), prefisso) == 0 && contesto_ok &&
                (filtro.sorgenti & COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_DOCUMENT) != 0)
                return true;
        }
        return false;
    }

    void completa_navigazione(UINT64 id, COREWEBVIEW2_WEB_ERROR_STATUS errore, bool riuscita) {
        if (morta_) return;
        annota(L"completata=" + std::to_wstring(id) + L" " + std::to_wstring(riuscita));
        Com<ArgsNavigazioneCompletata> completata(
            new ArgsNavigazioneCompletata(id, errore, riuscita));
        navigazione_completata_.per_ognuno([&](auto* g) { g->Invoke(this, completata.get()); });
    }

    /// A navigation asked (or a page's own) starts: asked, then its document requested.
    void inizia(const std::wstring& uri, UINT64 id, bool dell_utente = false) {
        if (morta_) return;
        annota(L"iniziata=" + uri);
        Com<ArgsNavigazioneIniziata> iniziata(new ArgsNavigazioneIniziata(uri, id, dell_utente));
        navigazione_iniziata_.per_ognuno([&](auto* g) { g->Invoke(this, iniziata.get()); });
        if (iniziata->annullata()) {
            annota(L"annullata=" + uri);
            return completa_navigazione(id, COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED,
                                        false);
        }
        // A later navigation takes this one's place.
        if (id != navigazioni_)
            return completa_navigazione(id, COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED,
                                        false);
        sorgente_ = uri;
        annota(L"navigata=" + sorgente_);
        richiesta(uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT,
                  [io = condiviso(this), uri, id](std::optional<std::string> corpo) {
                      io->documento(uri, id, corpo.value_or(std::string()));
                  });
    }

    /// The document's response has come: a new document, then its sub-resources, then
    /// the navigation's end.
    void documento(const std::wstring& uri, UINT64 id, const std::string& corpo) {
        if (morta_) return;
        if (id != navigazioni_)
            return completa_navigazione(id, COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED,
                                        false);
        annota(L"documento=" + uri);
        Com<ArgsContenuto> contenuto(new ArgsContenuto(id));
        contenuti_.per_ognuno([&](auto* g) { g->Invoke(this, contenuto.get()); });
        sottorisorse(sottorisorse_di(corpo, uri), id);
    }

    void sottorisorse(std::vector<std::wstring> resto, UINT64 id) {
        if (morta_) return;
        if (id != navigazioni_)
            return completa_navigazione(id, COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED,
                                        false);
        if (resto.empty())
            return completa_navigazione(id, COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN, true);
        const std::wstring prossima = resto.front();
        resto.erase(resto.begin());
        richiesta(prossima, contesto_di(prossima),
                  [io = condiviso(this), resto, id](std::optional<std::string>) {
                      io->sottorisorse(resto, id);
                  });
    }

    Ambiente* ambiente_;
    Com<ICoreWebView2Environment> tiene_ambiente_;
    bool morta_ = false;
    Com<Impostazioni> impostazioni_;
    std::wstring sorgente_ = L"about:blank";
    std::int64_t gettoni_ = 0;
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

// ------------------------------------------------------------------ controller

class Controller;
/// The controller last made for each window, while it lives.
std::map<HWND, Controller*> g_controller;

class Controller final : public OggettoCom<ICoreWebView2Controller2> {
public:
    Controller(HWND genitore, Ambiente* ambiente)
        : genitore_(genitore), webview_(new WebView(ambiente)) {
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
        if (webview_) webview_->chiusa();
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

/// The user data folders in use, by name: a folder whose browser process has failed
/// stays held until that process has ended.
enum class StatoCartella { InUso, InUscita };
std::map<std::wstring, StatoCartella> g_cartelle;

/// Work to run after `millisecondi`, from this thread's message loop, by timer.
std::map<UINT_PTR, std::function<void()>> g_a_tempo;

void CALLBACK esegui_a_tempo(HWND, UINT, UINT_PTR timer, DWORD) {
    KillTimer(nullptr, timer);
    controlla_ciclo(L"timer");
    const auto voce = g_a_tempo.find(timer);
    if (voce == g_a_tempo.end()) return;
    auto lavoro = std::move(voce->second);
    g_a_tempo.erase(voce);
    if (lavoro) lavoro();
}

void tra(UINT millisecondi, std::function<void()> lavoro) {
    const UINT_PTR timer = SetTimer(nullptr, 0, millisecondi, esegui_a_tempo);
    if (timer != 0) g_a_tempo[timer] = std::move(lavoro);
}

class ArgsUscita final : public OggettoCom<ICoreWebView2BrowserProcessExitedEventArgs> {
public:
    explicit ArgsUscita(COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND tipo) : tipo_(tipo) {}
    HRESULT STDMETHODCALLTYPE
    get_BrowserProcessExitKind(COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND* tipo) override {
        METODO(L"get_BrowserProcessExitKind");
        if (tipo == nullptr) return E_POINTER;
        *tipo = tipo_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_BrowserProcessId(UINT32* processo) override {
        METODO(L"get_BrowserProcessId");
        if (processo == nullptr) return E_POINTER;
        *processo = GetCurrentProcessId();
        return S_OK;
    }

private:
    COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND tipo_;
};

class Ambiente final : public OggettoCom<ICoreWebView2Environment5> {
public:
    explicit Ambiente(std::wstring cartella) : cartella_(std::move(cartella)) {
        g_cartelle[cartella_] = StatoCartella::InUso;
    }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** oggetto) override {
        if (oggetto != nullptr && stesso_iid(iid, IID_ICoreWebView2Environment)) {
            *oggetto = static_cast<ICoreWebView2Environment*>(this);
            AddRef();
            return S_OK;
        }
        return OggettoCom<ICoreWebView2Environment5>::QueryInterface(iid, oggetto);
    }

    void aggiungi(WebView* webview) { webview_.push_back(webview); }
    void togli(WebView* webview) {
        for (auto i = webview_.begin(); i != webview_.end(); ++i) {
            if (*i == webview) {
                webview_.erase(i);
                return;
            }
        }
    }

    /// The browser process fails: every webview of this environment is told, and the
    /// process's end comes later; its folder is held until then.
    void browser_caduto() {
        g_cartelle[cartella_] = StatoCartella::InUscita;
        std::vector<Com<WebView>> tutte;
        for (WebView* w : webview_) {
            w->AddRef();
            tutte.emplace_back(w);
        }
        for (auto& w : tutte) {
            w->processo_fallito(COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED);
            w->morta();
        }
        tra(50, [io = condiviso(this)] { io->uscito(); });
    }

#define POSTO(n)                                                  \
    HRESULT STDMETHODCALLTYPE non_usato_ambiente_##n() override { \
        NON_MODELLATO(L"ICoreWebView2Environment2..4 slot " #n);  \
    }
    POSTO(00)
    POSTO(01)
    POSTO(02)
    POSTO(03)
#undef POSTO
    HRESULT STDMETHODCALLTYPE add_BrowserProcessExited(
        ICoreWebView2BrowserProcessExitedEventHandler* g, EventRegistrationToken* token) override {
        METODO(L"add_BrowserProcessExited");
        return uscite_.aggiungi(g, token, ++gettoni_);
    }
    HRESULT STDMETHODCALLTYPE remove_BrowserProcessExited(EventRegistrationToken token) override {
        METODO(L"remove_BrowserProcessExited");
        uscite_.togli(token);
        return S_OK;
    }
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
        Com<Controller> controller(new Controller(genitore, this));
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

private:
    void uscito() {
        g_cartelle.erase(cartella_);
        annota(L"browser_uscito");
        Com<ArgsUscita> args(new ArgsUscita(COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND_FAILED));
        uscite_.per_ognuno([&](auto* g) { g->Invoke(this, args.get()); });
    }

    std::wstring cartella_;
    std::vector<WebView*> webview_;
    Iscritti<ICoreWebView2BrowserProcessExitedEventHandler> uscite_;
    std::int64_t gettoni_ = 0;
};

WebView::WebView(Ambiente* ambiente) : ambiente_(ambiente), impostazioni_(new Impostazioni()) {
    ambiente_->AddRef();
    tiene_ambiente_.reimposta(static_cast<ICoreWebView2Environment*>(ambiente_));
    ambiente_->aggiungi(this);
}

WebView::~WebView() {
    ambiente_->togli(this);
}

void WebView::fallito(COREWEBVIEW2_PROCESS_FAILED_KIND tipo) {
    if (tipo == COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED) {
        ambiente_->browser_caduto();
        return;
    }
    processo_fallito(tipo);
}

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
    // A folder whose failed browser process has not ended yet is still its own.
    const std::wstring cartella = cartella_dati ? cartella_dati : L"<predefinita>";
    const auto voce = g_cartelle.find(cartella);
    if (voce != g_cartelle.end() && voce->second == StatoCartella::InUscita) {
        annota(L"cartella_occupata=" + cartella);
        completa(handler, HRESULT_FROM_WIN32(ERROR_INVALID_STATE),
                 static_cast<ICoreWebView2Environment*>(nullptr));
        return S_OK;
    }
    Com<Ambiente> ambiente(new Ambiente(cartella));
    completa(handler, S_OK, static_cast<ICoreWebView2Environment*>(ambiente.get()));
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
/// A failed process of `webview`: the browser's is told to every webview of its
/// environment, and its end comes later.
__declspec(dllexport) void LumoraProvaProcessoFallito(ICoreWebView2* webview, int tipo) {
    static_cast<WebView*>(webview)->fallito(static_cast<COREWEBVIEW2_PROCESS_FAILED_KIND>(tipo));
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
/// What the host did wrong since the last LumoraProvaAzzeraScorretti, one per line.
__declspec(dllexport) const wchar_t* LumoraProvaScorretti() {
    return g_scorretti.c_str();
}
__declspec(dllexport) void LumoraProvaAzzeraScorretti() {
    g_scorretti.clear();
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
