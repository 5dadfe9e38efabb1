// The runtime's functions looked up in combase.dll, strings, activation with the
// apartment retry and the process-wide factory cache, agile objects and the wait for
// an asynchronous operation.

#include "sistema/win32/winrt.hpp"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#include "sistema/win32/testo_win.hpp"

namespace lumora::sistema::winrt {

bool stessa_guid(const GUID& a, const GUID& b) {
    return std::memcmp(&a, &b, sizeof(GUID)) == 0;
}

// ------------------------------------------------------------------ runtime functions

namespace {

template <typename F>
bool cerca(HMODULE modulo, const char* nome, F& funzione) {
    funzione = reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(modulo, nome)));
    return funzione != nullptr;
}

FunzioniRuntime* carica_funzioni() {
    // Only from the system folder: never a combase.dll found next to the program.
    HMODULE modulo = LoadLibraryExW(L"combase.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (modulo == nullptr) return nullptr;
    auto* f = new FunzioniRuntime{};
    const bool complete =
        cerca(modulo, "RoGetActivationFactory", f->get_activation_factory) &&
        cerca(modulo, "WindowsCreateString", f->create_string) &&
        cerca(modulo, "WindowsDeleteString", f->delete_string) &&
        cerca(modulo, "WindowsGetStringRawBuffer", f->get_string_raw_buffer) &&
        cerca(modulo, "CoCreateFreeThreadedMarshaler", f->create_free_threaded_marshaler) &&
        cerca(modulo, "CoGetApartmentType", f->get_apartment_type) &&
        cerca(modulo, "CoWaitForMultipleHandles", f->wait_for_multiple_handles);
    cerca(modulo, "RoInitialize", f->initialize);
    cerca(modulo, "CoIncrementMTAUsage", f->increment_mta_usage);
    if (!complete || (f->initialize == nullptr && f->increment_mta_usage == nullptr)) {
        delete f;
        FreeLibrary(modulo);
        return nullptr;
    }
    // The library stays loaded for the whole run: factories and strings outlive any caller.
    return f;
}

/// Makes the process (or, without CoIncrementMTAUsage, this thread) a member of the
/// multithreaded apartment. The membership is never given up.
bool entra_mta() {
    const FunzioniRuntime* f = funzioni_runtime();
    if (f == nullptr) return false;
    if (f->increment_mta_usage != nullptr) {
        static std::once_flag una_volta;
        static HRESULT esito = E_FAIL;
        std::call_once(una_volta, [f] {
            void* biscotto = nullptr;
            esito = f->increment_mta_usage(&biscotto);
        });
        if (SUCCEEDED(esito)) return true;
    }
    if (f->initialize != nullptr) {
        constexpr int RO_INIT_MULTITHREADED = 1;
        return SUCCEEDED(f->initialize(RO_INIT_MULTITHREADED));
    }
    return false;
}

}  // namespace

const FunzioniRuntime* funzioni_runtime() {
    static const FunzioniRuntime* funzioni = carica_funzioni();
    return funzioni;
}

HRESULT con_appartamento(const std::function<HRESULT()>& tentativo) {
    const HRESULT hr = tentativo();
    if (hr != CO_E_NOTINITIALIZED || !entra_mta()) return hr;
    return tentativo();
}

// ------------------------------------------------------------------ strings

void TrattiHstring::libera(HSTRING h) noexcept {
    funzioni_runtime()->delete_string(h);
}

std::optional<Hstring> Hstring::da_utf8(std::string_view testo) {
    const FunzioniRuntime* f = funzioni_runtime();
    if (f == nullptr) return std::nullopt;
    const std::wstring unita = win32::utf8_a_utf16(testo);
    Hstring risultato;
    if (FAILED(f->create_string(unita.data(), static_cast<UINT32>(unita.size()),
                                risultato.indirizzo()))) {
        return std::nullopt;
    }
    return risultato;
}

std::string Hstring::testo() const {
    return testo_utf8(get());
}

std::string testo_utf8(HSTRING h) {
    const FunzioniRuntime* f = funzioni_runtime();
    if (h == nullptr || f == nullptr) return {};
    UINT32 lunghezza = 0;
    const wchar_t* unita = f->get_string_raw_buffer(h, &lunghezza);
    if (unita == nullptr) return {};
    return win32::utf16_a_utf8(std::wstring_view(unita, lunghezza));
}

// ------------------------------------------------------------------ activation

namespace {

struct FabbricaConservata {
    std::wstring classe;
    GUID iid;
    IUnknown* fabbrica;  // one reference, kept until the process ends
};

struct CacheFabbriche {
    std::mutex mutex;
    std::vector<FabbricaConservata> elenco;
};

CacheFabbriche& cache_fabbriche() {
    // Never destroyed: a factory is never released while another thread may use it.
    static auto* cache = new CacheFabbriche;
    return *cache;
}

}  // namespace

HRESULT fabbrica(std::wstring_view classe, const GUID& iid, void** risultato) {
    if (risultato == nullptr) return E_POINTER;
    *risultato = nullptr;
    const FunzioniRuntime* f = funzioni_runtime();
    if (f == nullptr) return E_NOTIMPL;

    CacheFabbriche& cache = cache_fabbriche();
    {
        std::lock_guard lock(cache.mutex);
        for (const FabbricaConservata& voce : cache.elenco) {
            if (voce.classe == classe && stessa_guid(voce.iid, iid)) {
                voce.fabbrica->AddRef();
                *risultato = voce.fabbrica;
                break;
            }
        }
    }
    if (*risultato != nullptr) {
        // A thread outside any apartment uses the factory in the process's MTA.
        int tipo = 0;
        int qualificatore = 0;
        if (f->get_apartment_type(&tipo, &qualificatore) == CO_E_NOTINITIALIZED) entra_mta();
        return S_OK;
    }

    const std::wstring nome(classe);
    Hstring stringa;
    HRESULT hr =
        f->create_string(nome.c_str(), static_cast<UINT32>(nome.size()), stringa.indirizzo());
    if (FAILED(hr)) return hr;
    IUnknown* ottenuta = nullptr;
    hr = con_appartamento([&] {
        return f->get_activation_factory(stringa.get(), iid, reinterpret_cast<void**>(&ottenuta));
    });
    stringa.reimposta();
    if (FAILED(hr) || ottenuta == nullptr) return FAILED(hr) ? hr : E_NOINTERFACE;

    // Only a factory usable from every apartment is shared.
    IUnknown* agile = nullptr;
    if (SUCCEEDED(ottenuta->QueryInterface(IID_AGILE_OBJECT, reinterpret_cast<void**>(&agile))) &&
        agile) {
        agile->Release();
        std::lock_guard lock(cache.mutex);
        bool presente = false;
        for (const FabbricaConservata& voce : cache.elenco) {
            presente = presente || (voce.classe == classe && stessa_guid(voce.iid, iid));
        }
        if (!presente) {
            ottenuta->AddRef();
            cache.elenco.push_back({nome, iid, ottenuta});
        }
    }
    *risultato = ottenuta;
    return S_OK;
}

Com<IInspectable> istanza(std::wstring_view classe, HRESULT* esito) {
    Com<IInspectable> risultato;
    HRESULT hr = S_OK;
    auto attivazione = fabbrica<IActivationFactory>(classe, IID_ACTIVATION_FACTORY, &hr);
    if (attivazione) hr = attivazione->ActivateInstance(risultato.indirizzo());
    if (SUCCEEDED(hr) && !risultato) hr = E_NOINTERFACE;
    if (FAILED(hr)) risultato.reimposta();
    if (esito) *esito = hr;
    return risultato;
}

bool ha_identita_pacchetto() {
    using Funzione = LONG(WINAPI*)(UINT32*, wchar_t*);
    static const Funzione funzione = [] {
        Funzione f = nullptr;
        if (HMODULE kernel = GetModuleHandleW(L"kernel32.dll"))
            cerca(kernel, "GetCurrentPackageFamilyName", f);
        return f;
    }();
    if (funzione == nullptr) return false;
    UINT32 lunghezza = 0;
    return funzione(&lunghezza, nullptr) == ERROR_INSUFFICIENT_BUFFER && lunghezza > 0;
}

// ------------------------------------------------------------------ agile objects

OggettoAgile::OggettoAgile(IUnknown* se_stesso, const GUID& iid)
    : se_stesso_(se_stesso), iid_(iid) {
    // The free-threaded marshaler, aggregated: its IMarshal answers for this object.
    if (const FunzioniRuntime* f = funzioni_runtime()) {
        if (FAILED(f->create_free_threaded_marshaler(se_stesso_, &marshaler_)))
            marshaler_ = nullptr;
    }
}

OggettoAgile::~OggettoAgile() {
    if (marshaler_ != nullptr) marshaler_->Release();
}

HRESULT OggettoAgile::chiedi_interfaccia(REFIID iid, void** risultato) {
    if (risultato == nullptr) return E_POINTER;
    *risultato = nullptr;
    if (stessa_guid(iid, IID_UNKNOWN) || stessa_guid(iid, IID_AGILE_OBJECT) ||
        stessa_guid(iid, iid_)) {
        se_stesso_->AddRef();
        *risultato = se_stesso_;
        return S_OK;
    }
    if (stessa_guid(iid, IID_MARSHAL) && marshaler_ != nullptr)
        return marshaler_->QueryInterface(iid, risultato);
    return E_NOINTERFACE;
}

ULONG OggettoAgile::aggiungi_riferimento() {
    return riferimenti_.fetch_add(1, std::memory_order_relaxed) + 1;
}

ULONG OggettoAgile::togli_riferimento() {
    const ULONG rimasti = riferimenti_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (rimasti == 0) delete this;
    return rimasti;
}

// ------------------------------------------------------------------ awaiting

namespace {

/// The method table shared by every AsyncOperationCompletedHandler<T>. Invoke must be
/// declared by an interface base: a method first declared in the implementing class
/// would land after the slots of its virtual destructor.
struct IGestoreCompletamento : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Invoke(IInspectable* operazione, AsyncStatus stato) = 0;
};

/// AsyncOperationCompletedHandler<T> for any T: signals an event it owns.
class CompletamentoEvento final : public IGestoreCompletamento, public OggettoAgile {
public:
    CompletamentoEvento(const GUID& iid, win32::Maniglia evento)
        : OggettoAgile(static_cast<IGestoreCompletamento*>(this), iid),
          evento_(std::move(evento)) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** risultato) override {
        return chiedi_interfaccia(iid, risultato);
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return aggiungi_riferimento(); }
    ULONG STDMETHODCALLTYPE Release() override { return togli_riferimento(); }
    HRESULT STDMETHODCALLTYPE Invoke(IInspectable* /*operazione*/, AsyncStatus /*stato*/) override {
        SetEvent(evento_.get());
        return S_OK;
    }

    HANDLE evento() const { return evento_.get(); }

private:
    const win32::Maniglia evento_;
};

/// Waits for `evento` without a time limit. A single-threaded apartment keeps serving
/// incoming COM calls meanwhile, so that nothing that needs this thread can block the
/// operation's end.
void aspetta_evento(HANDLE evento) {
    const FunzioniRuntime* f = funzioni_runtime();
    int tipo = -1;
    int qualificatore = 0;
    constexpr int APTTYPE_STA = 0;
    constexpr int APTTYPE_MAINSTA = 3;
    if (f != nullptr && SUCCEEDED(f->get_apartment_type(&tipo, &qualificatore)) &&
        (tipo == APTTYPE_STA || tipo == APTTYPE_MAINSTA)) {
        DWORD indice = 0;
        HRESULT hr = S_OK;
        do {
            hr = f->wait_for_multiple_handles(0, INFINITE, 1, &evento, &indice);
        } while (hr == RPC_S_CALLPENDING);
        if (SUCCEEDED(hr)) return;
    }
    WaitForSingleObject(evento, INFINITE);
}

}  // namespace

namespace dettaglio {

HRESULT attendi_fine(IInspectable* operazione, const GUID& iid_gestore,
                     const std::function<HRESULT(IUnknown* gestore)>& imposta_completato) {
    if (operazione == nullptr) return E_POINTER;
    Com<IAsyncInfo> info;
    HRESULT hr =
        operazione->QueryInterface(IID_ASYNC_INFO, reinterpret_cast<void**>(info.indirizzo()));
    if (FAILED(hr) || !info) return FAILED(hr) ? hr : E_NOINTERFACE;
    AsyncStatus stato = AsyncStatus::Started;
    hr = info->get_Status(&stato);
    if (FAILED(hr)) return hr;

    if (stato == AsyncStatus::Started) {
        win32::Maniglia evento(CreateEventW(nullptr, TRUE, FALSE, nullptr));
        if (!evento) return HRESULT_FROM_WIN32(GetLastError());
        auto* nuovo = new (std::nothrow) CompletamentoEvento(iid_gestore, std::move(evento));
        if (nuovo == nullptr) return E_OUTOFMEMORY;
        // Our reference keeps the event open while we wait; the operation holds its own.
        Com<CompletamentoEvento> gestore(nuovo);
        hr = imposta_completato(static_cast<IUnknown*>(gestore.get()));
        if (FAILED(hr)) return hr;
        aspetta_evento(gestore->evento());
        hr = info->get_Status(&stato);
        if (FAILED(hr)) return hr;
    }

    switch (stato) {
        case AsyncStatus::Completed:
            return S_OK;
        case AsyncStatus::Canceled:
            return E_ABORT;
        case AsyncStatus::Error: {
            HRESULT errore = E_FAIL;
            if (FAILED(info->get_ErrorCode(&errore)) || SUCCEEDED(errore)) errore = E_FAIL;
            return errore;
        }
        case AsyncStatus::Started:
            break;
    }
    // Signalled while still running: the operation broke its contract.
    return E_UNEXPECTED;
}

}  // namespace dettaglio

// ------------------------------------------------------------------ busy state

bool stato_occupato(int stato) {
    // QUNS_BUSY, QUNS_RUNNING_D3D_FULL_SCREEN, QUNS_PRESENTATION_MODE
    return stato == 2 || stato == 3 || stato == 4;
}

}  // namespace lumora::sistema::winrt
