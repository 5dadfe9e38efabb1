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
//
// The pieces, by interface, are in runtime_finto/; this file holds the exports.

#include <windows.h>

#include <string>

#include "runtime_finto/ambiente.hpp"
#include "runtime_finto/comune.hpp"
#include "runtime_finto/controller.hpp"
#include "runtime_finto/webview.hpp"

using namespace runtime_finto;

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
