#pragma once
// Small COM objects of our own over the WebView2 declarations: a reference-counted base
// answering QueryInterface for the interfaces it implements, handlers that forward
// Invoke to a function, and the task-memory strings and arrays the interfaces pass.

#include <atomic>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "shell/win32/webview2/webview2.hpp"
#include "sistema/win32/maniglia_win.hpp"

namespace lumora::shell::win32::webview2 {

using sistema::win32::Com;

inline bool stesso_iid(REFIID a, const IID& b) {
    return std::memcmp(&a, &b, sizeof(IID)) == 0;
}

/// Reference counting and QueryInterface for an object implementing the interfaces
/// `I...` (each declared in webview2.hpp). It starts with one reference, held by its
/// creator, and deletes itself when the last one goes.
template <typename... I>
class OggettoCom : public I... {
public:
    OggettoCom() = default;
    OggettoCom(const OggettoCom&) = delete;
    OggettoCom& operator=(const OggettoCom&) = delete;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** oggetto) override {
        if (oggetto == nullptr) return E_POINTER;
        *oggetto = nullptr;
        if (stesso_iid(iid, IID_IUnknown)) {
            *oggetto = static_cast<IUnknown*>(static_cast<Primo*>(this));
        } else {
            (prova<I>(iid, oggetto) || ...);
        }
        if (*oggetto == nullptr) return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++riferimenti_; }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG resto = --riferimenti_;
        if (resto == 0) delete this;
        return resto;
    }

protected:
    virtual ~OggettoCom() = default;

private:
    template <typename J>
    bool prova(REFIID iid, void** oggetto) {
        static_assert(iid_di<J> != nullptr, "an implemented interface needs its identifier");
        if (!stesso_iid(iid, *iid_di<J>)) return false;
        *oggetto = static_cast<J*>(this);
        return true;
    }
    template <typename P, typename...>
    struct PrimoDi {
        using Tipo = P;
    };
    using Primo = typename PrimoDi<I...>::Tipo;
    std::atomic<ULONG> riferimenti_{1};
};

/// A handler interface `I` whose Invoke(A...) calls a function.
template <typename I, typename... A>
class Gestore final : public OggettoCom<I> {
public:
    using Funzione = std::function<HRESULT(A...)>;
    explicit Gestore(Funzione funzione) : funzione_(std::move(funzione)) {}
    HRESULT STDMETHODCALLTYPE Invoke(A... argomenti) override {
        return funzione_ ? funzione_(argomenti...) : S_OK;
    }

    /// A new handler, owned by the returned pointer.
    static Com<I> crea(Funzione funzione) { return Com<I>(new Gestore(std::move(funzione))); }

private:
    Funzione funzione_;
};

// The handlers the host registers, by the event or call they answer.
using GestoreAmbienteCreato = Gestore<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
                                      HRESULT, ICoreWebView2Environment*>;
using GestoreControllerCreato = Gestore<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
                                        HRESULT, ICoreWebView2Controller*>;
using GestoreNavigazioneIniziata =
    Gestore<ICoreWebView2NavigationStartingEventHandler, ICoreWebView2*,
            ICoreWebView2NavigationStartingEventArgs*>;
using GestoreContenutoCaricato = Gestore<ICoreWebView2ContentLoadingEventHandler, ICoreWebView2*,
                                         ICoreWebView2ContentLoadingEventArgs*>;
using GestoreNavigazioneCompletata =
    Gestore<ICoreWebView2NavigationCompletedEventHandler, ICoreWebView2*,
            ICoreWebView2NavigationCompletedEventArgs*>;
using GestoreNuovaFinestra = Gestore<ICoreWebView2NewWindowRequestedEventHandler, ICoreWebView2*,
                                     ICoreWebView2NewWindowRequestedEventArgs*>;
using GestoreTitolo =
    Gestore<ICoreWebView2DocumentTitleChangedEventHandler, ICoreWebView2*, IUnknown*>;
using GestoreSchermoIntero =
    Gestore<ICoreWebView2ContainsFullScreenElementChangedEventHandler, ICoreWebView2*, IUnknown*>;
using GestoreMessaggio = Gestore<ICoreWebView2WebMessageReceivedEventHandler, ICoreWebView2*,
                                 ICoreWebView2WebMessageReceivedEventArgs*>;
using GestoreRisorsa = Gestore<ICoreWebView2WebResourceRequestedEventHandler, ICoreWebView2*,
                               ICoreWebView2WebResourceRequestedEventArgs*>;
using GestoreProcessoFallito = Gestore<ICoreWebView2ProcessFailedEventHandler, ICoreWebView2*,
                                       ICoreWebView2ProcessFailedEventArgs*>;
using GestoreScriptAggiunto =
    Gestore<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler, HRESULT, LPCWSTR>;
using GestoreScriptEseguito = Gestore<ICoreWebView2ExecuteScriptCompletedHandler, HRESULT, LPCWSTR>;
using GestoreBrowserUscito =
    Gestore<ICoreWebView2BrowserProcessExitedEventHandler, ICoreWebView2Environment*,
            ICoreWebView2BrowserProcessExitedEventArgs*>;
using GestoreTasto =
    Gestore<ICoreWebView2AcceleratorKeyPressedEventHandler, ICoreWebView2Controller*,
            ICoreWebView2AcceleratorKeyPressedEventArgs*>;

/// A copy of `testo` in task memory (the form LPWSTR out-parameters take), or null
/// when the memory is not there.
inline LPWSTR copia_task(std::wstring_view testo) {
    auto* copia = static_cast<wchar_t*>(CoTaskMemAlloc((testo.size() + 1) * sizeof(wchar_t)));
    if (copia == nullptr) return nullptr;
    std::memcpy(copia, testo.data(), testo.size() * sizeof(wchar_t));
    copia[testo.size()] = L'\0';
    return copia;
}

/// Takes a string returned in task memory: its text, and the memory given back.
inline std::wstring prendi_task(LPWSTR testo) {
    const sistema::win32::MemoriaTask<wchar_t> memoria(testo);
    return memoria ? std::wstring(memoria.get()) : std::wstring();
}

}  // namespace lumora::shell::win32::webview2
