// The arguments of the events the stand-in raises: navigation, page messages, new
// windows, failed and exited processes, accelerator keys.
#pragma once

#include <optional>
#include <string>
#include <utility>

#include "comune.hpp"

namespace runtime_finto {

// Carries the facts of each event to the host's handlers and their answers back to whoever raised
// it. The facts are fixed when an arguments object is built and read through getters; answers such
// as Cancel or Handled arrive through setters. Once the handlers have returned, the raiser reads
// those answers through plain accessors, as Controller::tasto does with gestito. Deferrals are
// separate objects with no link to the arguments they came from, so completing one only adds a
// line to the report.
class Differimento final : public OggettoCom<ICoreWebView2Deferral> {
public:
    /// A new deferral for the caller of GetDeferral.
    static HRESULT nuovo(ICoreWebView2Deferral** differimento) {
        if (differimento == nullptr) return E_POINTER;
        *differimento = new Differimento();
        // The reference the object is created with passes to the caller, hence no AddRef.
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Complete() override {
        METODO(L"Complete");
        annota(L"differimento=completato");
        return S_OK;
    }
};

class ArgsNavigazioneIniziata final : public OggettoCom<ICoreWebView2NavigationStartingEventArgs> {
public:
    // A navigation counts as started by the program unless the raiser says otherwise.
    ArgsNavigazioneIniziata(std::wstring uri, UINT64 id, bool dell_utente = false)
        : uri_(std::move(uri)), id_(id), dell_utente_(dell_utente) {}
    LETTURA(Uri, LPWSTR, uri_)
    LETTURA(IsUserInitiated, BOOL, dell_utente_)
    LETTURA(IsRedirected, BOOL, false)
    HRESULT STDMETHODCALLTYPE get_RequestHeaders(ICoreWebView2HttpRequestHeaders**) override {
        // Asking for the headers adds a line to g_scorretti and returns E_NOTIMPL, leaving the
        // caller's pointer untouched; in names-only mode it just returns S_FALSE.
        NON_MODELLATO(L"get_RequestHeaders");
    }
    // Kept exactly as the handler wrote it; annullata then takes any nonzero value as a
    // cancellation.
    PROPRIETA(Cancel, BOOL, annullata_)
    LETTURA(NavigationId, UINT64, id_)
    bool annullata() const { return annullata_ != FALSE; }

private:
    std::wstring uri_;
    UINT64 id_;
    bool dell_utente_;
    BOOL annullata_ = FALSE;
};

class ArgsContenuto final : public OggettoCom<ICoreWebView2ContentLoadingEventArgs> {
public:
    // The id is the raiser's to choose: giving the same one to the starting, content and completed
    // arguments is what lets a handler match them.
    explicit ArgsContenuto(UINT64 id) : id_(id) {}
    LETTURA(IsErrorPage, BOOL, false)
    LETTURA(NavigationId, UINT64, id_)

private:
    UINT64 id_;
};

class ArgsNavigazioneCompletata final
    : public OggettoCom<ICoreWebView2NavigationCompletedEventArgs> {
public:
    // The defaults describe a success. The status and the outcome are independent, so a failure
    // needs both arguments: passing an error status alone still leaves IsSuccess TRUE.
    explicit ArgsNavigazioneCompletata(
        UINT64 id, COREWEBVIEW2_WEB_ERROR_STATUS errore = COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN,
        bool riuscita = true)
        : id_(id), errore_(errore), riuscita_(riuscita) {}
    LETTURA(IsSuccess, BOOL, riuscita_)
    LETTURA(WebErrorStatus, COREWEBVIEW2_WEB_ERROR_STATUS, errore_)
    LETTURA(NavigationId, UINT64, id_)

private:
    UINT64 id_;
    COREWEBVIEW2_WEB_ERROR_STATUS errore_;
    bool riuscita_;
};

class ArgsMessaggio final : public OggettoCom<ICoreWebView2WebMessageReceivedEventArgs> {
public:
    // Without a separate text, the string form is taken from the JSON when a handler asks for it.
    ArgsMessaggio(std::wstring sorgente, std::wstring json)
        : sorgente_(std::move(sorgente)), json_(std::move(json)) {}
    /// A message posted as a string: its text as it was posted.
    ArgsMessaggio(std::wstring sorgente, std::wstring json, std::wstring testo)
        : sorgente_(std::move(sorgente)), json_(std::move(json)), testo_(std::move(testo)) {}
    LETTURA(Source, LPWSTR, sorgente_)
    LETTURA(WebMessageAsJson, LPWSTR, json_)
    HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* v) override {
        METODO(L"TryGetWebMessageAsString");
        // The output is cleared before the checks below, so a refused call leaves a null pointer
        // and not an old one.
        if (v == nullptr) return E_POINTER;
        *v = nullptr;
        // Tests whether a text was given, not whether it has characters, so an empty posted string
        // still succeeds. The text goes out as posted, whereas the JSON route below only strips
        // the outer quotes and leaves escapes as they are: "ciao" has 6 characters with its
        // quotes, and substr(1, 4) gives ciao. An object such as {"a":1} does not start with a
        // quote and is refused.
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
    // Optional, to tell an empty text from none.
    std::optional<std::wstring> testo_;
};

class ArgsNuovaFinestra final : public OggettoCom<ICoreWebView2NewWindowRequestedEventArgs> {
public:
    ArgsNuovaFinestra(std::wstring uri, bool dell_utente)
        : uri_(std::move(uri)), dell_utente_(dell_utente) {}
    LETTURA(Uri, LPWSTR, uri_)
    HRESULT STDMETHODCALLTYPE put_NewWindow(ICoreWebView2*) override {
        // Handing over a window is refused and listed as a host mistake, which is why
        // get_NewWindow can answer null every time.
        NON_MODELLATO(L"put_NewWindow");
    }
    HRESULT STDMETHODCALLTYPE get_NewWindow(ICoreWebView2** nuova) override {
        METODO(L"get_NewWindow");
        return scrivi(nuova, nullptr);
    }
    // Starts FALSE, so gestita is true only if a handler claimed the request.
    PROPRIETA(Handled, BOOL, gestita_)
    LETTURA(IsUserInitiated, BOOL, dell_utente_)
    HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** differimento) override {
        METODO(L"GetDeferral");
        return Differimento::nuovo(differimento);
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
    // The kind of failure is all a handler can learn here; the class models no exit code or
    // reason.
    explicit ArgsProcessoFallito(COREWEBVIEW2_PROCESS_FAILED_KIND tipo) : tipo_(tipo) {}
    LETTURA(ProcessFailedKind, COREWEBVIEW2_PROCESS_FAILED_KIND, tipo_)

private:
    COREWEBVIEW2_PROCESS_FAILED_KIND tipo_;
};

class ArgsTasto final : public OggettoCom<ICoreWebView2AcceleratorKeyPressedEventArgs> {
public:
    ArgsTasto(COREWEBVIEW2_KEY_EVENT_KIND tipo, UINT tasto) : tipo_(tipo), tasto_(tasto) {}
    // Only the kind and the virtual key vary. The LParam and the physical status are constants
    // with a repeat count of 1 and no scan code, whichever kind of key event is raised.
    LETTURA(KeyEventKind, COREWEBVIEW2_KEY_EVENT_KIND, tipo_)
    LETTURA(VirtualKey, UINT, tasto_)
    LETTURA(KeyEventLParam, INT, 1)
    LETTURA(PhysicalKeyStatus, COREWEBVIEW2_PHYSICAL_KEY_STATUS,
            COREWEBVIEW2_PHYSICAL_KEY_STATUS{1, 0, FALSE, FALSE, FALSE, FALSE})
    PROPRIETA(Handled, BOOL, gestito_)
    bool gestito() const { return gestito_ != FALSE; }

private:
    COREWEBVIEW2_KEY_EVENT_KIND tipo_;
    UINT tasto_;
    BOOL gestito_ = FALSE;
};

class ArgsUscita final : public OggettoCom<ICoreWebView2BrowserProcessExitedEventArgs> {
public:
    explicit ArgsUscita(COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND tipo) : tipo_(tipo) {}
    // The process id is that of the process running this code, read at each call, so a host that
    // looks it up finds a live process.
    LETTURA(BrowserProcessExitKind, COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND, tipo_)
    LETTURA(BrowserProcessId, UINT32, GetCurrentProcessId())

private:
    COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND tipo_;
};

}  // namespace runtime_finto
