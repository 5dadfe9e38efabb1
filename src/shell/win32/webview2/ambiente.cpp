// The options object, the custom scheme registration and the creation of the
// environment through the loader or the runtime's own DLL.

#include "shell/win32/webview2/ambiente.hpp"

#include <memory>
#include <new>
#include <system_error>
#include <utility>
#include <vector>

#include "shell/finestra.hpp"
#include "sistema/win32/maniglia_win.hpp"
#include "sistema/win32/testo_win.hpp"

namespace lumora::shell::win32::webview2 {

namespace fs = std::filesystem;
using sistema::win32::utf16_a_utf8;
using sistema::win32::utf8_a_utf16;

namespace {

/// Our ICoreWebView2CustomSchemeRegistration: one scheme, its flags and origins.
class RegistrazioneSchemaCom final : public OggettoCom<ICoreWebView2CustomSchemeRegistration> {
public:
    explicit RegistrazioneSchemaCom(SchemaPersonalizzato schema) : schema_(std::move(schema)) {}

    // The text is copied into COM task memory, which the caller frees.
    HRESULT STDMETHODCALLTYPE get_SchemeName(LPWSTR* schemeName) override {
        return copia_in(schemeName, schema_.nome);
    }
    HRESULT STDMETHODCALLTYPE get_TreatAsSecure(BOOL* treatAsSecure) override {
        if (treatAsSecure == nullptr) return E_POINTER;
        *treatAsSecure = schema_.sicuro ? TRUE : FALSE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_TreatAsSecure(BOOL value) override {
        // A BOOL is an int: whatever is not zero counts as true.
        schema_.sicuro = value != FALSE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetAllowedOrigins(UINT32* allowedOriginsCount,
                                                LPWSTR** allowedOrigins) override {
        if (allowedOriginsCount == nullptr || allowedOrigins == nullptr) return E_POINTER;
        *allowedOriginsCount = 0;
        *allowedOrigins = nullptr;
        const auto quante = schema_.origini_ammesse.size();
        // An empty list is a success, with a null array and a count of 0.
        if (quante == 0) return S_OK;
        // The array and each string have an owner until all the copies are made. If the third of
        // three strings fails, the array and the first two are freed on return, and the caller
        // keeps the null and the 0 set above.
        sistema::win32::MemoriaTask<LPWSTR> elenco(
            static_cast<LPWSTR*>(CoTaskMemAlloc(quante * sizeof(LPWSTR))));
        if (!elenco) return E_OUTOFMEMORY;
        std::vector<sistema::win32::MemoriaTask<wchar_t>> testi;
        testi.reserve(quante);
        for (std::size_t i = 0; i < quante; ++i) {
            testi.emplace_back(copia_task(schema_.origini_ammesse[i]));
            if (!testi.back()) return E_OUTOFMEMORY;
        }
        // The caller owns the array and its strings from here on.
        for (std::size_t i = 0; i < quante; ++i) elenco.get()[i] = testi[i].cedi();
        *allowedOrigins = elenco.cedi();
        *allowedOriginsCount = static_cast<UINT32>(quante);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetAllowedOrigins(UINT32 allowedOriginsCount,
                                                LPCWSTR* allowedOrigins) override {
        if (allowedOriginsCount > 0 && allowedOrigins == nullptr) return E_POINTER;
        // Built aside and moved in at the end: a null entry halfway returns E_INVALIDARG with the
        // old origins intact. A count of 0 empties the list, and the pointer may then be null.
        std::vector<std::wstring> origini;
        for (UINT32 i = 0; i < allowedOriginsCount; ++i) {
            if (allowedOrigins[i] == nullptr) return E_INVALIDARG;
            origini.emplace_back(allowedOrigins[i]);
        }
        schema_.origini_ammesse = std::move(origini);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_HasAuthorityComponent(BOOL* hasAuthorityComponent) override {
        if (hasAuthorityComponent == nullptr) return E_POINTER;
        *hasAuthorityComponent = schema_.con_autorita ? TRUE : FALSE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_HasAuthorityComponent(BOOL hasAuthorityComponent) override {
        schema_.con_autorita = hasAuthorityComponent != FALSE;
        return S_OK;
    }

    static HRESULT copia_in(LPWSTR* destinazione, const std::wstring& testo) {
        if (destinazione == nullptr) return E_POINTER;
        *destinazione = copia_task(testo);
        return *destinazione == nullptr ? E_OUTOFMEMORY : S_OK;
    }

private:
    SchemaPersonalizzato schema_;
};

// Gives `OpzioniCom` the same copy, with the same error codes, as the scheme registration uses.
HRESULT copia_in(LPWSTR* destinazione, const std::wstring& testo) {
    return RegistrazioneSchemaCom::copia_in(destinazione, testo);
}

// A null string from COM becomes an empty one, since building a std::wstring from null is
// undefined.
std::wstring da_com(LPCWSTR testo) {
    return testo == nullptr ? std::wstring() : std::wstring(testo);
}

/// The result handed to `fatto` exactly once, whichever of the callback and the
/// failed call comes first.
struct Attesa {
    AmbienteCreato fatto;
    // Must be set before `riesci`, which reads it unchecked; `crea_ambiente` fills it first and
    // stops when it finds none.
    std::optional<RuntimeInstallato> runtime;
    // Tells the receiver which way the environment was made; it has to be set before the creation
    // call, as the result copies it.
    Via via = Via::Runtime;
    bool concluso = false;

    void concludi(EsitoAmbiente esito) {
        if (concluso) return;
        // Marked and moved out before the call, so a second result arriving while the callback
        // runs finds nothing to do. What the callback captured is released when this returns, even
        // if the COM handler still holds this object.
        concluso = true;
        auto f = std::move(fatto);
        if (f) f(std::move(esito));
    }
    void riesci(Com<ICoreWebView2Environment> ambiente) {
        concludi(AmbientePronto{std::move(ambiente), *runtime, via});
    }
    void rinuncia(ErroreAmbiente errore, const std::optional<Versione>& trovata = std::nullopt) {
        concludi(EsitoAmbiente::errore(messaggio_errore(errore, trovata)));
    }
    // The runtime can report success and still give no environment. The message then shows E_FAIL,
    // as a success code would make no sense in an error.
    void fallisci(HRESULT codice) {
        concludi(EsitoAmbiente::errore(messaggio_errore(
            ErroreAmbiente::CreazioneFallita, std::nullopt, FAILED(codice) ? codice : E_FAIL)));
    }
};

// Needs an absolute path: Windows leaves the altered search undefined for a relative one. Gives
// null on failure, with the reason in GetLastError.
HMODULE carica(const fs::path& dll) {
    // The DLL's own folder is searched for the libraries it needs, not the program's.
    return LoadLibraryExW(dll.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

template <typename F>
F funzione(HMODULE modulo, const char* nome) {
    // A missing export stays null through both casts. Nothing checks that `F` matches the real
    // signature, so a wrong type would go unnoticed until the call.
    return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(modulo, nome)));
}

bool file_esiste(const fs::path& percorso) {
    // With an error code the check does not throw: a path that cannot be read counts as a missing
    // file.
    std::error_code errore;
    return fs::is_regular_file(percorso, errore);
}

}  // namespace

SchemaPersonalizzato schema_locale() {
    // Treated as secure, so its pages can use what browsers keep for secure contexts, and with an
    // authority, so its addresses have a host. The list of allowed origins is empty.
    return SchemaPersonalizzato{utf8_a_utf16(SCHEMA_LOCALE), true, true, {}};
}

// ------------------------------------------------------------------ options object

OpzioniCom::OpzioniCom(std::wstring argomenti, std::wstring lingua, std::wstring versione_minima,
                       std::vector<SchemaPersonalizzato> schemi)
    : argomenti_(std::move(argomenti)),
      lingua_(std::move(lingua)),
      versione_minima_(std::move(versione_minima)) {
    // Each scheme is wrapped once, here; `GetCustomSchemeRegistrations` then hands out these same
    // objects.
    for (auto& schema : schemi) {
        schemi_.emplace_back(new RegistrazioneSchemaCom(std::move(schema)));
    }
}

HRESULT OpzioniCom::get_AdditionalBrowserArguments(LPWSTR* value) {
    return copia_in(value, argomenti_);
}
HRESULT OpzioniCom::put_AdditionalBrowserArguments(LPCWSTR value) {
    argomenti_ = da_com(value);
    return S_OK;
}
HRESULT OpzioniCom::get_Language(LPWSTR* value) {
    return copia_in(value, lingua_);
}
HRESULT OpzioniCom::put_Language(LPCWSTR value) {
    lingua_ = da_com(value);
    return S_OK;
}
// The runtime refuses to start without a target version: the oldest one accepted.
HRESULT OpzioniCom::get_TargetCompatibleBrowserVersion(LPWSTR* value) {
    return copia_in(value, versione_minima_);
}
HRESULT OpzioniCom::put_TargetCompatibleBrowserVersion(LPCWSTR value) {
    versione_minima_ = da_com(value);
    return S_OK;
}
HRESULT OpzioniCom::get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* allow) {
    if (allow == nullptr) return E_POINTER;
    *allow = accesso_unico_;
    return S_OK;
}
HRESULT OpzioniCom::put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL allow) {
    accesso_unico_ = allow;
    return S_OK;
}

HRESULT OpzioniCom::GetCustomSchemeRegistrations(
    UINT32* count, ICoreWebView2CustomSchemeRegistration*** schemeRegistrations) {
    if (count == nullptr || schemeRegistrations == nullptr) return E_POINTER;
    *count = 0;
    *schemeRegistrations = nullptr;
    // No schemes is a success: the caller gets a null array and a count of 0.
    if (schemi_.empty()) return S_OK;
    // A bare pointer is enough here, unlike in `GetAllowedOrigins`: after this allocation no step
    // can fail, so there is no path on which it would need freeing.
    auto* elenco = static_cast<ICoreWebView2CustomSchemeRegistration**>(
        CoTaskMemAlloc(schemi_.size() * sizeof(ICoreWebView2CustomSchemeRegistration*)));
    if (elenco == nullptr) return E_OUTOFMEMORY;
    for (std::size_t i = 0; i < schemi_.size(); ++i) {
        elenco[i] = schemi_[i].get();
        // The caller receives a reference of its own for each entry and releases it; `schemi_`
        // keeps the ones it holds.
        elenco[i]->AddRef();
    }
    *schemeRegistrations = elenco;
    *count = static_cast<UINT32>(schemi_.size());
    return S_OK;
}

HRESULT OpzioniCom::SetCustomSchemeRegistrations(
    UINT32 count, ICoreWebView2CustomSchemeRegistration** schemeRegistrations) {
    if (count > 0 && schemeRegistrations == nullptr) return E_POINTER;
    // The new list replaces the old one only when it is complete. On a null entry the references
    // taken so far are released and the present schemes stay.
    std::vector<Com<ICoreWebView2CustomSchemeRegistration>> schemi;
    for (UINT32 i = 0; i < count; ++i) {
        if (schemeRegistrations[i] == nullptr) return E_INVALIDARG;
        // The array lends its pointers, and `Com` takes over a reference without adding one, so it
        // has to be added first.
        schemeRegistrations[i]->AddRef();
        schemi.emplace_back(schemeRegistrations[i]);
    }
    schemi_ = std::move(schemi);
    return S_OK;
}

// ------------------------------------------------------------------ messages

std::string messaggio_errore(ErroreAmbiente errore, const std::optional<Versione>& trovata,
                             HRESULT codice) {
    const std::string minima = utf16_a_utf8(VERSIONE_MINIMA.testo());
    // These texts are for the user, hence in Italian. `trovata` matters just for a runtime that is
    // too old and `codice` just for a failed creation, so callers can leave out the one that does
    // not apply.
    switch (errore) {
        case ErroreAmbiente::NessunRuntime:
            return "Lumora non può mostrare i suoi contenuti: su questo computer manca Microsoft "
                   "Edge WebView2 "
                   "Runtime. Installalo dal sito di Microsoft e riavvia Lumora.";
        case ErroreAmbiente::RuntimeVecchio:
            return "Lumora non può mostrare i suoi contenuti: la versione di Microsoft Edge "
                   "WebView2 Runtime "
                   "installata (" +
                   (trovata ? utf16_a_utf8(trovata->testo()) : std::string("sconosciuta")) +
                   ") è troppo vecchia, serve almeno la " + minima +
                   ". Aggiorna WebView2 Runtime e riavvia Lumora.";
        case ErroreAmbiente::CreazioneFallita:
            return "Lumora non è riuscita ad avviare Microsoft Edge WebView2 Runtime (errore " +
                   sistema::win32::esadecimale_hresult(codice) +
                   "). Riavvia Lumora; se il problema resta, reinstalla WebView2 Runtime.";
    }
    return {};
}

std::optional<fs::path> cartella_dati_webview(const std::optional<fs::path>& cartella_dati) {
    // No data folder gives none, and not a relative "WebView2" that would depend on the current
    // directory.
    if (!cartella_dati) return std::nullopt;
    return *cartella_dati / "WebView2";
}

// ------------------------------------------------------------------ creation

void crea_ambiente(const ParametriAmbiente& parametri, AmbienteCreato fatto) {
    // Shared with the completion handler, which may be called after this function has returned.
    auto attesa = std::make_shared<Attesa>();
    attesa->fatto = std::move(fatto);

    // Looked up even when the loader will do the work: its version has to pass the check below,
    // and `riesci` reports it.
    attesa->runtime = trova_runtime(parametri.versione_minima);
    if (!attesa->runtime) {
        attesa->rinuncia(ErroreAmbiente::NessunRuntime);
        return;
    }
    if (attesa->runtime->versione < parametri.versione_minima) {
        attesa->rinuncia(ErroreAmbiente::RuntimeVecchio, attesa->runtime->versione);
        return;
    }

    // With nothrow a failed allocation of the object gives null, which is tested below together
    // with the handler.
    Com<ICoreWebView2EnvironmentOptions> opzioni(new (std::nothrow) OpzioniCom(
        utf8_a_utf16(parametri.argomenti_browser), utf8_a_utf16(parametri.lingua),
        parametri.versione_minima.testo(), {schema_locale()}));
    auto gestore = GestoreAmbienteCreato::crea(
        [attesa](HRESULT codice, ICoreWebView2Environment* creato) -> HRESULT {
            if (FAILED(codice) || creato == nullptr) {
                attesa->fallisci(codice);
                // S_OK although the creation failed: the failure has already reached `fatto`, and
                // the runtime has nothing more to do about it.
                return S_OK;
            }
            // The pointer is lent for the length of the callback; this reference is the one that
            // `Com` takes over and later releases.
            creato->AddRef();
            attesa->riesci(Com<ICoreWebView2Environment>(creato));
            return S_OK;
        });
    if (!opzioni || !gestore) {
        attesa->fallisci(E_OUTOFMEMORY);
        return;
    }

    // Kept in a variable because `cartella_dati` points into it during the creation call.
    const std::wstring dati =
        parametri.cartella_dati_utente ? parametri.cartella_dati_utente->wstring() : L"";
    // Null and an empty string differ here: null lets WebView2 choose its default folder.
    const wchar_t* cartella_dati = parametri.cartella_dati_utente ? dati.c_str() : nullptr;

    HRESULT esito = E_FAIL;
    const fs::path caricatore = parametri.cartella_programma / L"WebView2Loader.dll";
    // A loader beside the program is preferred to the runtime's own DLL. The folder must not be
    // empty, or the path would be just the file name and be looked for in the current directory.
    if (!parametri.cartella_programma.empty() && file_esiste(caricatore)) {
        attesa->via = Via::Caricatore;
        HMODULE modulo = carica(caricatore);
        auto crea = modulo ? funzione<CreateCoreWebView2EnvironmentWithOptions_t>(
                                 modulo, "CreateCoreWebView2EnvironmentWithOptions")
                           : nullptr;
        if (crea == nullptr) {
            // Covers both a DLL that did not load and a missing export, as each leaves its reason
            // in GetLastError. A missing export, error 127, becomes 0x8007007F.
            attesa->fallisci(HRESULT_FROM_WIN32(GetLastError()));
            return;
        }
        // The null folder has the loader use the installed runtime and not a copy shipped with the
        // program.
        esito = crea(nullptr, cartella_dati, opzioni.get(), gestore.get());
    } else {
        attesa->via = Via::Runtime;
        // The module is not freed on return: the environment, delivered later to the handler, runs
        // code from it.
        HMODULE modulo = carica(attesa->runtime->dll_client());
        auto crea = modulo ? funzione<CreateWebViewEnvironmentWithOptionsInternal_t>(
                                 modulo, "CreateWebViewEnvironmentWithOptionsInternal")
                           : nullptr;
        if (crea == nullptr) {
            attesa->fallisci(HRESULT_FROM_WIN32(GetLastError()));
            return;
        }
        esito = crea(true, 0, cartella_dati, opzioni.get(), gestore.get());
    }
    // When the call fails, the handler may or may not have been called. If it was, `concluso` is
    // already set and this does nothing.
    if (FAILED(esito)) attesa->fallisci(esito);
}

}  // namespace lumora::shell::win32::webview2
