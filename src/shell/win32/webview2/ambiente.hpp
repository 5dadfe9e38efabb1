#pragma once
// Creating the one WebView2 environment of the process: the runtime is looked up in
// the registry and checked against the oldest version the host works with, then the
// environment is created through WebView2Loader.dll when one sits beside the program,
// otherwise through the runtime's own EmbeddedBrowserWebView.dll. Both are handed our
// own options object: the browser arguments, the language, and the local scheme
// registered as secure.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "shell/win32/webview2/com.hpp"
#include "shell/win32/webview2/runtime.hpp"
#include "shell/win32/webview2/webview2.hpp"
#include "util/esito.hpp"

namespace lumora::shell::win32::webview2 {

/// A custom scheme as the options object registers it.
struct SchemaPersonalizzato {
    std::wstring nome;
    bool sicuro = false;
    bool con_autorita = false;
    std::vector<std::wstring> origini_ammesse;
};

/// The scheme of the local pages ("lumora-app://localhost/..."): secure, so that its
/// origin is a secure context as on Linux, and with an authority part.
SchemaPersonalizzato schema_locale();

/// Our ICoreWebView2EnvironmentOptions (with the custom scheme registrations of
/// ICoreWebView2EnvironmentOptions4). Every getter hands out task-memory copies.
class OpzioniCom final
    : public OggettoCom<ICoreWebView2EnvironmentOptions, ICoreWebView2EnvironmentOptions4> {
public:
    OpzioniCom(std::wstring argomenti, std::wstring lingua, std::wstring versione_minima,
               std::vector<SchemaPersonalizzato> schemi);

    HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* value) override;
    HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR value) override;
    HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* value) override;
    HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR value) override;
    HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* value) override;
    HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR value) override;
    HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* allow) override;
    HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL allow) override;

    HRESULT STDMETHODCALLTYPE GetCustomSchemeRegistrations(
        UINT32* count, ICoreWebView2CustomSchemeRegistration*** schemeRegistrations) override;
    HRESULT STDMETHODCALLTYPE SetCustomSchemeRegistrations(
        UINT32 count, ICoreWebView2CustomSchemeRegistration** schemeRegistrations) override;

private:
    std::wstring argomenti_;
    std::wstring lingua_;
    std::wstring versione_minima_;
    BOOL accesso_unico_ = FALSE;
    std::vector<Com<ICoreWebView2CustomSchemeRegistration>> schemi_;
};

/// Why no environment came to be. The texts for the user are in messaggio_errore.
enum class ErroreAmbiente {
    NessunRuntime,
    RuntimeVecchio,
    CreazioneFallita,
};

/// The user's message for an error: Italian, what happened and what to do. `trovata`
/// is the version found (for RuntimeVecchio), `codice` the failure's code (for
/// CreazioneFallita).
std::string messaggio_errore(ErroreAmbiente errore,
                             const std::optional<Versione>& trovata = std::nullopt,
                             HRESULT codice = S_OK);

struct ParametriAmbiente {
    /// The browser arguments every window is built with (one text).
    std::string argomenti_browser;
    /// The language of the pages' UI ("it-IT"); empty leaves the system's.
    std::string lingua;
    /// The user data folder; none lets the runtime choose its default.
    std::optional<std::filesystem::path> cartella_dati_utente;
    /// The folder of the program: a WebView2Loader.dll there is used first.
    std::filesystem::path cartella_programma;
    /// The oldest accepted runtime.
    Versione versione_minima = VERSIONE_MINIMA;
};

/// The user data folder inside the client's data folder; none without a data folder.
std::optional<std::filesystem::path> cartella_dati_webview(
    const std::optional<std::filesystem::path>& cartella_dati);

enum class Via {
    Caricatore,  // WebView2Loader.dll beside the program
    Runtime,     // the runtime's EmbeddedBrowserWebView.dll
};

/// A created environment: the object, the runtime it belongs to and the way it was
/// loaded.
struct AmbientePronto {
    Com<ICoreWebView2Environment> ambiente;
    RuntimeInstallato runtime;
    Via via = Via::Runtime;
};

/// The environment, or the user's message (from messaggio_errore) saying why there is
/// none.
using EsitoAmbiente = util::Risultato<AmbientePronto>;

using AmbienteCreato = std::function<void(EsitoAmbiente)>;

/// Starts creating the environment; `fatto` runs once, on this thread, when it is
/// created or has failed (possibly before this returns). The runtime completes on the
/// thread's message loop: the calling thread is a single-threaded COM apartment that
/// pumps messages until then. The DLL used stays loaded for the rest of the run.
void crea_ambiente(const ParametriAmbiente& parametri, AmbienteCreato fatto);

}  // namespace lumora::shell::win32::webview2
