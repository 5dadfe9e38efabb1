// The stand-in runtime's common ground: the report of what it was handed, the list of
// what the host did wrong, the message loop it runs its later work on, and the
// registrations of an event's handlers.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "shell/win32/webview2/com.hpp"
#include "shell/win32/webview2/webview2.hpp"

namespace runtime_finto {

using namespace lumora::shell::win32::webview2;

/// Everything written down since the last reset, one "key=value" per line.
extern std::wstring g_resoconto;
/// The last method reached.
extern std::wstring g_ultimo;
/// Names-only mode: every method records its name and returns S_FALSE at once.
extern bool g_solo_nomi;
/// What the host did that the runtime does not allow or that this stand-in does not
/// model, one line each; the tests check it stays empty. Not cleared by LumoraProvaAzzera.
extern std::wstring g_scorretti;

/// Writes `riga` down in the report (and in the file named by LUMORA_PROVA_RESOCONTO).
void annota(const std::wstring& riga);

/// Records the method reached; true when the call must end here (names-only mode).
bool registra(const wchar_t* nome);

#define METODO(nome)                        \
    do {                                    \
        if (registra(nome)) return S_FALSE; \
    } while (false)

/// Something the host did wrong, to the list and to the report.
void scorretto(const std::wstring& riga);

/// A method this stand-in does not model: reported, and refused.
#define NON_MODELLATO(nome)                                \
    do {                                                   \
        if (registra(nome)) return S_FALSE;                \
        scorretto(std::wstring(L"non_modellato=") + nome); \
        return E_NOTIMPL;                                  \
    } while (false)

/// How many of the runtime's handlers are running on this thread now: a message of
/// ours dispatched meanwhile means the host ran a message loop inside one.
extern int g_in_gestore;

struct NelGestore {
    NelGestore() { ++g_in_gestore; }
    ~NelGestore() { --g_in_gestore; }
    NelGestore(const NelGestore&) = delete;
    NelGestore& operator=(const NelGestore&) = delete;
};

/// Reports a message loop run inside one of the runtime's handlers, if one is running.
void controlla_ciclo(const wchar_t* dove);

/// This thread's message-only window, which runs the work posted to it.
HWND finestra_lavori();

/// Runs `lavoro` from the message loop of the thread that owns `finestra` (any thread
/// may post).
void posta_a(HWND finestra, std::function<void()> lavoro);

/// Runs `lavoro` later, from this thread's message loop.
void piu_tardi(std::function<void()> lavoro);

/// Runs `lavoro` after `millisecondi`, from this thread's message loop, by timer.
void tra(UINT millisecondi, std::function<void()> lavoro);

/// The environment variable `nome` (short values only); empty when unset.
std::wstring variabile(const wchar_t* nome);

/// Whether this stand-in plays a runtime older than ICoreWebView2_22.
bool vecchio();

/// Runs `lavoro` now, or from the message loop when completions are asynchronous.
void poi(std::function<void()> lavoro);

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

/// A reference to a COM object of ours that std::function can copy.
template <typename T>
std::shared_ptr<T> condiviso(T* oggetto) {
    oggetto->AddRef();
    return std::shared_ptr<T>(oggetto, [](T* o) { o->Release(); });
}

/// A getter's answer: `valore` into `destinazione` (E_POINTER without one). Texts go
/// out as task-memory copies, a bool as TRUE or FALSE.
HRESULT scrivi(LPWSTR* destinazione, const std::wstring& testo);
HRESULT scrivi(BOOL* destinazione, bool valore);
template <typename T>
    requires(!std::is_same_v<T, LPWSTR>)
HRESULT scrivi(T* destinazione, const std::type_identity_t<T>& valore) {
    if (destinazione == nullptr) return E_POINTER;
    *destinazione = valore;
    return S_OK;
}

/// A getter's answer of an interface: `oggetto` (which may be none) with a reference
/// for the caller.
template <typename I>
HRESULT consegna(I** destinazione, std::type_identity_t<I>* oggetto) {
    if (destinazione == nullptr) return E_POINTER;
    if (oggetto != nullptr) oggetto->AddRef();
    *destinazione = oggetto;
    return S_OK;
}

/// A setter's taking of an interface: `dove` holds `oggetto` (which may be none) with
/// a reference of its own.
template <typename I>
void assegna(Com<I>& dove, std::type_identity_t<I>* oggetto) {
    if (oggetto != nullptr) oggetto->AddRef();
    dove.reimposta(oggetto);
}

/// A getter answering `...` (an expression; see scrivi).
#define LETTURA(nome, Tipo, ...)                             \
    HRESULT STDMETHODCALLTYPE get_##nome(Tipo* v) override { \
        METODO(L"get_" #nome);                               \
        return scrivi(v, __VA_ARGS__);                       \
    }

/// A property kept in `campo`: its getter and its setter.
#define PROPRIETA(nome, Tipo, campo)                         \
    HRESULT STDMETHODCALLTYPE get_##nome(Tipo* v) override { \
        METODO(L"get_" #nome);                               \
        return scrivi(v, campo);                             \
    }                                                        \
    HRESULT STDMETHODCALLTYPE put_##nome(Tipo v) override {  \
        METODO(L"put_" #nome);                               \
        campo = v;                                           \
        return S_OK;                                         \
    }

/// An object implementing `I`, an interface that extends `Base`: QueryInterface
/// answers for `Base` too, as the runtime's objects do.
template <typename I, typename Base>
class OggettoEsteso : public OggettoCom<I> {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** oggetto) override {
        if (oggetto != nullptr && stesso_iid(iid, *iid_di<Base>)) {
            *oggetto = static_cast<Base*>(this);
            this->AddRef();
            return S_OK;
        }
        return OggettoCom<I>::QueryInterface(iid, oggetto);
    }
};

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

/// The tokens an object hands out for the registrations on its events: a new one each
/// time, over all of its events.
class Gettoni {
public:
    /// The next token's value (also used for other ids the object hands out).
    std::int64_t prossimo() { return ++ultimo_; }
    /// A registration on an event this stand-in never raises.
    HRESULT gettone(EventRegistrationToken* token) {
        if (token == nullptr) return E_POINTER;
        token->value = prossimo();
        return S_OK;
    }
    template <typename H>
    HRESULT iscrivi(Iscritti<H>& iscritti, H* gestore, EventRegistrationToken* token) {
        return iscritti.aggiungi(gestore, token, prossimo());
    }

private:
    std::int64_t ultimo_ = 0;
};

/// add_ and remove_ of an event this stand-in never raises (the object has `gettoni_`).
#define EVENTO(nome, Tipo)                                                                \
    HRESULT STDMETHODCALLTYPE add_##nome(Tipo*, EventRegistrationToken* token) override { \
        METODO(L"add_" #nome);                                                            \
        return gettoni_.gettone(token);                                                   \
    }                                                                                     \
    HRESULT STDMETHODCALLTYPE remove_##nome(EventRegistrationToken) override {            \
        METODO(L"remove_" #nome);                                                         \
        return S_OK;                                                                      \
    }

/// add_ and remove_ of an event whose handlers are kept in `elenco` (an Iscritti).
#define EVENTO_ATTIVO(nome, Tipo, elenco)                                                   \
    HRESULT STDMETHODCALLTYPE add_##nome(Tipo* g, EventRegistrationToken* token) override { \
        METODO(L"add_" #nome);                                                              \
        return gettoni_.iscrivi(elenco, g, token);                                          \
    }                                                                                       \
    HRESULT STDMETHODCALLTYPE remove_##nome(EventRegistrationToken token) override {        \
        METODO(L"remove_" #nome);                                                           \
        elenco.togli(token);                                                                \
        return S_OK;                                                                        \
    }

}  // namespace runtime_finto
