/*
 * Records in the report how an environment was asked for, then answers the request through its
 * completion handler. The call's details and options are written down first, so a request that is
 * then made to fail still leaves them in the report. The folder map is shared with the
 * environments, which mark their folder in use, then leaving, and erase it at the end; a new
 * request is checked against it.
 */
#include "ambiente.hpp"

namespace runtime_finto {

// A folder with no entry is free; only InUscita blocks a new environment.
std::map<std::wstring, StatoCartella> g_cartelle;
// Raw pointers: an entry holds no reference to its controller.
std::map<HWND, Controller*> g_controller;

namespace {

// Takes the getter as a member pointer, so one helper reads each string option. A failed call and
// a null string give different marks, and neither looks like an empty value.
std::wstring testo_opzione(
    HRESULT (STDMETHODCALLTYPE ICoreWebView2EnvironmentOptions::*get)(LPWSTR*),
    ICoreWebView2EnvironmentOptions* opzioni) {
    LPWSTR valore = nullptr;
    if (FAILED((opzioni->*get)(&valore))) return L"<errore>";
    if (valore == nullptr) return L"<null>";
    return prendi_task(valore);
}

}  // namespace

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
        // Queried apart from the base options: an object lacking this interface just leaves no
        // scheme lines.
        Com<ICoreWebView2EnvironmentOptions4> opzioni4;
        if (SUCCEEDED(opzioni_sconosciute->QueryInterface(
                IID_ICoreWebView2EnvironmentOptions4,
                reinterpret_cast<void**>(opzioni4.indirizzo())))) {
            UINT32 quanti = 0;
            ICoreWebView2CustomSchemeRegistration** schemi = nullptr;
            if (SUCCEEDED(opzioni4->GetCustomSchemeRegistrations(&quanti, &schemi))) {
                for (UINT32 i = 0; i < quanti; ++i) {
                    // Adopts the reference that came with the array, so each registration is
                    // released at the end of its turn.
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
                    // The strings and the array holding them are separate allocations; only the
                    // count is reported, as in "sicuro=1 autorita=1 origini=2".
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
    // Fails the call itself and never invokes the handler, whereas "fallisci" returns S_OK and
    // hands E_FAIL to the handler.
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
    // Must follow the folder check: the constructor sets InUso and would overwrite an InUscita
    // mark.
    Com<Ambiente> ambiente(new Ambiente(cartella));
    completa(handler, S_OK, static_cast<ICoreWebView2Environment*>(ambiente.get()));
    return S_OK;
}

}  // namespace runtime_finto
