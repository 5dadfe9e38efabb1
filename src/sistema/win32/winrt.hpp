#pragma once
// The small part of the Windows Runtime that the client uses: the base interfaces and
// strings as mingw-w64 declares them; asynchronous operations, the toast, XML
// document, Store and start-up task interfaces declared by hand (mingw-w64 does not
// declare them; controllo_dichiarazioni.cpp checks them against whatever it does declare); and
// helpers around them.
//
// The runtime's own functions (strings, activation, apartments) are looked up in
// combase.dll when first needed, so the program starts on systems without them and
// every entry point simply fails there.
//
// Interfaces are declared as C++ classes with virtual methods: the compiler lays out
// their method tables as COM does. The order of the methods is the binary contract:
// IUnknown's three, IInspectable's three, then the interface's own in the order the
// interface declares them. Methods the client never calls are still declared, with
// untyped parameters, to keep the later ones in their slots.

#include <objbase.h>
#include <windows.h>
// After windows.h, which they build on.
#include <activation.h>
#include <eventtoken.h>
#include <hstring.h>
#include <inspectable.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "sistema/avvio.hpp"
#include "sistema/notifiche.hpp"
#include "sistema/win32/maniglia_win.hpp"
#include "util/risorsa.hpp"

namespace lumora::sistema::winrt {

// ------------------------------------------------------------------ base types

/// A runtime string: immutable UTF-16, null is the empty string.
using ::EventRegistrationToken;
using ::HSTRING;
using ::TrustLevel;

enum class AsyncStatus : std::int32_t { Started = 0, Completed = 1, Canceled = 2, Error = 3 };

// ------------------------------------------------------------------ interface identifiers

inline constexpr const GUID& IID_UNKNOWN = __uuidof(::IUnknown);
inline constexpr const GUID& IID_MARSHAL = __uuidof(::IMarshal);
inline constexpr const GUID& IID_AGILE_OBJECT = __uuidof(::IAgileObject);
inline constexpr const GUID& IID_INSPECTABLE = __uuidof(::IInspectable);
inline constexpr const GUID& IID_ACTIVATION_FACTORY = __uuidof(::IActivationFactory);
/// Windows.Foundation.IAsyncInfo (its declaration is checked against mingw-w64's).
inline constexpr GUID IID_ASYNC_INFO = {
    0x00000036, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

inline constexpr GUID IID_XML_DOCUMENT = {
    0xF7F3A506, 0x1E87, 0x42D6, {0xBC, 0xFB, 0xB8, 0xC8, 0x09, 0xFA, 0x54, 0x94}};
inline constexpr GUID IID_XML_DOCUMENT_IO = {
    0x6CD0E74E, 0xEE65, 0x4489, {0x9E, 0xBF, 0xCA, 0x43, 0xE8, 0x7B, 0xA6, 0x37}};
inline constexpr GUID IID_TOAST_NOTIFICATION = {
    0x997E2675, 0x059E, 0x4E60, {0x8B, 0x06, 0x17, 0x60, 0x91, 0x7C, 0x8B, 0x80}};
inline constexpr GUID IID_TOAST_NOTIFICATION_FACTORY = {
    0x04124B20, 0x82C6, 0x4229, {0xB1, 0x09, 0xFD, 0x9E, 0xD4, 0x66, 0x2B, 0x53}};
inline constexpr GUID IID_TOAST_NOTIFICATION_MANAGER_STATICS = {
    0x50AC103F, 0xD235, 0x4598, {0xBB, 0xEF, 0x98, 0xFE, 0x4D, 0x1A, 0x3A, 0xD4}};
inline constexpr GUID IID_TOAST_NOTIFIER = {
    0x75927B93, 0x03F3, 0x41EC, {0x91, 0xD3, 0x6E, 0x5B, 0xAC, 0x1B, 0x38, 0xE7}};
inline constexpr GUID IID_TOAST_ACTIVATED_EVENT_ARGS = {
    0xE3BF92F3, 0xC197, 0x436F, {0x82, 0x65, 0x06, 0x25, 0x82, 0x4F, 0x8D, 0xAC}};
inline constexpr GUID IID_STORE_CONTEXT_STATICS = {
    0x9C06EE5F, 0x15C0, 0x4E72, {0x93, 0x30, 0xD6, 0x19, 0x1C, 0xEB, 0xD1, 0x9C}};
inline constexpr GUID IID_STORE_CONTEXT = {
    0xAC98B6BE, 0xF4FD, 0x4912, {0xBA, 0xBD, 0x50, 0x35, 0xE5, 0xE8, 0xBC, 0xAB}};
inline constexpr GUID IID_STARTUP_TASK_STATICS = {
    0xEE5B60BD, 0xA148, 0x41A7, {0xB2, 0x6E, 0xE8, 0xB8, 0x8A, 0x1E, 0x62, 0xF8}};
inline constexpr GUID IID_STARTUP_TASK = {
    0xF75C23C8, 0xB5F2, 0x4F6C, {0x88, 0xDD, 0x36, 0xCB, 0x1D, 0x59, 0x9D, 0x17}};

// Interfaces of generic types instantiated with concrete arguments. Their identifiers
// are derived from the instance's type signature (a name-based UUID, version 5, in the
// runtime's namespace for parameterised types), e.g. for the toast's Activated event:
// pinterface({9de1c534-6ae1-11e0-84e1-18a905bcc53f};
//   rc(Windows.UI.Notifications.ToastNotification;{997e2675-...});cinterface(IInspectable))

/// TypedEventHandler<ToastNotification, IInspectable>
inline constexpr GUID IID_GESTORE_ATTIVAZIONE_TOAST = {
    0xAB54DE2D, 0x97D9, 0x5528, {0xB6, 0xAD, 0x10, 0x5A, 0xFE, 0x15, 0x65, 0x30}};
/// AsyncOperationCompletedHandler<IVectorView<StorePackageUpdate>>
inline constexpr GUID IID_COMPLETAMENTO_AGGIORNAMENTI_STORE = {
    0xF8491BCD, 0x2DB5, 0x58E0, {0x8C, 0x47, 0x44, 0xE6, 0xEB, 0x10, 0xC1, 0x2D}};
/// AsyncOperationCompletedHandler<StartupTask>
inline constexpr GUID IID_COMPLETAMENTO_STARTUP_TASK = {
    0x741F7697, 0x2452, 0x5C80, {0x83, 0xC6, 0x3B, 0x6F, 0x82, 0x2B, 0x90, 0x4C}};
/// AsyncOperationCompletedHandler<StartupTaskState>
inline constexpr GUID IID_COMPLETAMENTO_STARTUP_TASK_STATE = {
    0x70A0BF67, 0x19E8, 0x5A86, {0xA3, 0x2E, 0x3C, 0x98, 0x63, 0x82, 0x5A, 0x04}};

bool stessa_guid(const GUID& a, const GUID& b);

// ------------------------------------------------------------------ base interfaces

using ::IActivationFactory;
using ::IInspectable;

struct IAsyncInfo : IInspectable {
    virtual HRESULT STDMETHODCALLTYPE get_Id(UINT32* id) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Status(AsyncStatus* stato) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_ErrorCode(HRESULT* errore) = 0;
    virtual HRESULT STDMETHODCALLTYPE Cancel() = 0;
    virtual HRESULT STDMETHODCALLTYPE Close() = 0;
};

template <typename T>
struct IAsyncOperation;

/// AsyncOperationCompletedHandler<T>: a delegate, so IUnknown then Invoke.
template <typename T>
struct IAsyncOperationCompletedHandler : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Invoke(IAsyncOperation<T>* operazione, AsyncStatus stato) = 0;
};

/// IAsyncOperation<T>; `T` is the result's binary form (an interface pointer or an enum).
template <typename T>
struct IAsyncOperation : IInspectable {
    virtual HRESULT STDMETHODCALLTYPE
    put_Completed(IAsyncOperationCompletedHandler<T>* gestore) = 0;
    virtual HRESULT STDMETHODCALLTYPE
    get_Completed(IAsyncOperationCompletedHandler<T>** gestore) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetResults(T* risultato) = 0;
};

template <typename T>
struct IVectorView : IInspectable {
    virtual HRESULT STDMETHODCALLTYPE GetAt(UINT32 indice, T* elemento) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Size(UINT32* dimensione) = 0;
    virtual HRESULT STDMETHODCALLTYPE IndexOf(T elemento, UINT32* indice, BOOLEAN* trovato) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetMany(UINT32 inizio, UINT32 capienza, T* elementi,
                                              UINT32* letti) = 0;
};

// ------------------------------------------------------------------ XML document

/// Windows.Data.Xml.Dom.IXmlDocument: only handed on, never called.
struct IXmlDocument : IInspectable {};

struct IXmlDocumentIO : IInspectable {
    virtual HRESULT STDMETHODCALLTYPE LoadXml(HSTRING xml) = 0;
    virtual HRESULT STDMETHODCALLTYPE LoadXmlWithSettings(HSTRING xml, void* impostazioni) = 0;
    virtual HRESULT STDMETHODCALLTYPE SaveToFileAsync(void* file, void** azione) = 0;
};

// ------------------------------------------------------------------ toasts

struct IToastNotification;

/// TypedEventHandler<ToastNotification, IInspectable>
struct IGestoreAttivazioneToast : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Invoke(IToastNotification* mittente,
                                             IInspectable* argomenti) = 0;
};

struct IToastNotification : IInspectable {
    virtual HRESULT STDMETHODCALLTYPE get_Content(IXmlDocument** contenuto) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_ExpirationTime(void* scadenza) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_ExpirationTime(void** scadenza) = 0;
    virtual HRESULT STDMETHODCALLTYPE add_Dismissed(void* gestore,
                                                    EventRegistrationToken* gettone) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_Dismissed(EventRegistrationToken gettone) = 0;
    virtual HRESULT STDMETHODCALLTYPE add_Activated(IGestoreAttivazioneToast* gestore,
                                                    EventRegistrationToken* gettone) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_Activated(EventRegistrationToken gettone) = 0;
    virtual HRESULT STDMETHODCALLTYPE add_Failed(void* gestore,
                                                 EventRegistrationToken* gettone) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_Failed(EventRegistrationToken gettone) = 0;
};

struct IToastNotificationFactory : IInspectable {
    virtual HRESULT STDMETHODCALLTYPE CreateToastNotification(IXmlDocument* contenuto,
                                                              IToastNotification** toast) = 0;
};

struct IToastNotifier : IInspectable {
    virtual HRESULT STDMETHODCALLTYPE Show(IToastNotification* toast) = 0;
    virtual HRESULT STDMETHODCALLTYPE Hide(IToastNotification* toast) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Setting(std::int32_t* impostazione) = 0;
    virtual HRESULT STDMETHODCALLTYPE AddToSchedule(void* programmato) = 0;
    virtual HRESULT STDMETHODCALLTYPE RemoveFromSchedule(void* programmato) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetScheduledToastNotifications(void** elenco) = 0;
};

struct IToastNotificationManagerStatics : IInspectable {
    virtual HRESULT STDMETHODCALLTYPE CreateToastNotifier(IToastNotifier** notificatore) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateToastNotifierWithId(HSTRING id_applicazione,
                                                                IToastNotifier** notificatore) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetTemplateContent(std::int32_t tipo,
                                                         IXmlDocument** contenuto) = 0;
};

struct IToastActivatedEventArgs : IInspectable {
    virtual HRESULT STDMETHODCALLTYPE get_Arguments(HSTRING* argomenti) = 0;
};

// ------------------------------------------------------------------ Store

/// The list of waiting package updates; its elements are only counted.
using ElencoAggiornamentiStore = IVectorView<IInspectable*>;

struct IStoreContext : IInspectable {
    virtual HRESULT STDMETHODCALLTYPE get_User(void** utente) = 0;
    virtual HRESULT STDMETHODCALLTYPE
    add_OfflineLicensesChanged(void* gestore, EventRegistrationToken* gettone) = 0;
    virtual HRESULT STDMETHODCALLTYPE
    remove_OfflineLicensesChanged(EventRegistrationToken gettone) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetCustomerPurchaseIdAsync(HSTRING biglietto, HSTRING utente,
                                                                 void** op) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetCustomerCollectionsIdAsync(HSTRING biglietto,
                                                                    HSTRING utente, void** op) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetAppLicenseAsync(void** op) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetStoreProductForCurrentAppAsync(void** op) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetStoreProductsAsync(void* tipi, void* id, void** op) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetAssociatedStoreProductsAsync(void* tipi, void** op) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetAssociatedStoreProductsWithPagingAsync(void* tipi,
                                                                                UINT32 pagina,
                                                                                void** op) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetUserCollectionAsync(void* tipi, void** op) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetUserCollectionWithPagingAsync(void* tipi, UINT32 pagina,
                                                                       void** op) = 0;
    virtual HRESULT STDMETHODCALLTYPE ReportConsumableFulfillmentAsync(HSTRING id, UINT32 quantita,
                                                                       GUID traccia, void** op) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetConsumableBalanceRemainingAsync(HSTRING id, void** op) = 0;
    virtual HRESULT STDMETHODCALLTYPE AcquireStoreLicenseForOptionalPackageAsync(void* pacchetto,
                                                                                 void** op) = 0;
    virtual HRESULT STDMETHODCALLTYPE RequestPurchaseAsync(HSTRING id, void** op) = 0;
    virtual HRESULT STDMETHODCALLTYPE RequestPurchaseWithPurchasePropertiesAsync(HSTRING id,
                                                                                 void* proprieta,
                                                                                 void** op) = 0;
    virtual HRESULT STDMETHODCALLTYPE
    GetAppAndOptionalStorePackageUpdatesAsync(IAsyncOperation<ElencoAggiornamentiStore*>** op) = 0;
    virtual HRESULT STDMETHODCALLTYPE RequestDownloadStorePackageUpdatesAsync(void* aggiornamenti,
                                                                              void** op) = 0;
    virtual HRESULT STDMETHODCALLTYPE
    RequestDownloadAndInstallStorePackageUpdatesAsync(void* aggiornamenti, void** op) = 0;
    virtual HRESULT STDMETHODCALLTYPE RequestDownloadAndInstallStorePackagesAsync(void* id,
                                                                                  void** op) = 0;
};

struct IStoreContextStatics : IInspectable {
    virtual HRESULT STDMETHODCALLTYPE GetDefault(IStoreContext** contesto) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetForUser(void* utente, IStoreContext** contesto) = 0;
};

// ------------------------------------------------------------------ start-up task

struct IStartupTask : IInspectable {
    virtual HRESULT STDMETHODCALLTYPE
    RequestEnableAsync(IAsyncOperation<StartupTaskState>** op) = 0;
    virtual HRESULT STDMETHODCALLTYPE Disable() = 0;
    virtual HRESULT STDMETHODCALLTYPE get_State(StartupTaskState* stato) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_TaskId(HSTRING* id) = 0;
};

struct IStartupTaskStatics : IInspectable {
    virtual HRESULT STDMETHODCALLTYPE GetForCurrentPackageAsync(void** op) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetAsync(HSTRING id, IAsyncOperation<IStartupTask*>** op) = 0;
};

// ------------------------------------------------------------------ COM pointer

using win32::Com;

/// The interface `iid` of the object `p` refers to, or an empty pointer.
template <typename U, typename T>
Com<U> chiedi(const Com<T>& p, const GUID& iid, HRESULT* esito = nullptr) {
    Com<U> risultato;
    HRESULT hr = E_POINTER;
    if (p) hr = p->QueryInterface(iid, reinterpret_cast<void**>(risultato.indirizzo()));
    if (FAILED(hr)) risultato.reimposta();
    if (esito) *esito = hr;
    return risultato;
}

// ------------------------------------------------------------------ strings

/// Traits of a runtime string for util::Risorsa: given back by WindowsDeleteString,
/// looked up at run time (a string exists only when it was found).
struct TrattiHstring {
    using Tipo = HSTRING;
    static constexpr Tipo nullo() noexcept { return nullptr; }
    static void libera(Tipo h) noexcept;
};

/// Owns one runtime string.
class Hstring : public util::Risorsa<TrattiHstring> {
public:
    using util::Risorsa<TrattiHstring>::Risorsa;

    /// A new string holding `testo` (UTF-8; embedded NULs kept); none when the runtime
    /// is missing or out of memory.
    static std::optional<Hstring> da_utf8(std::string_view testo);

    /// The text as UTF-8.
    std::string testo() const;
};

/// The text of a runtime string the caller does not own, as UTF-8.
std::string testo_utf8(HSTRING h);

// ------------------------------------------------------------------ runtime functions

/// The functions of combase.dll in use, looked up once; null when the library or one
/// of them is missing (systems before Windows 8).
struct FunzioniRuntime {
    HRESULT(WINAPI* get_activation_factory)(HSTRING classe, REFIID iid, void** fabbrica);
    HRESULT(WINAPI* initialize)(int tipo);
    HRESULT(WINAPI* create_string)(const wchar_t* testo, UINT32 lunghezza, HSTRING* stringa);
    HRESULT(WINAPI* delete_string)(HSTRING stringa);
    const wchar_t*(WINAPI* get_string_raw_buffer)(HSTRING stringa, UINT32* lunghezza);
    HRESULT(WINAPI* create_free_threaded_marshaler)(IUnknown* esterno, IUnknown** marshaler);
    HRESULT(WINAPI* get_apartment_type)(int* tipo, int* qualificatore);
    HRESULT(WINAPI* wait_for_multiple_handles)
    (DWORD opzioni, DWORD attesa, ULONG quanti, const HANDLE* maniglie, DWORD* indice);
    /// Absent before Windows 8: then the calling thread joins the apartment instead.
    HRESULT(WINAPI* increment_mta_usage)(void** biscotto);
};
const FunzioniRuntime* funzioni_runtime();

/// Runs `tentativo`; when it reports that COM is not initialised (CO_E_NOTINITIALIZED),
/// makes the process join the multithreaded apartment and runs it once more.
HRESULT con_appartamento(const std::function<HRESULT()>& tentativo);

/// The activation factory of `classe` for the interface `iid`, through
/// con_appartamento. Factories that may be used from any thread are kept for the
/// whole run and shared by the process.
HRESULT fabbrica(std::wstring_view classe, const GUID& iid, void** risultato);

template <typename T>
Com<T> fabbrica(std::wstring_view classe, const GUID& iid, HRESULT* esito = nullptr) {
    Com<T> risultato;
    const HRESULT hr = fabbrica(classe, iid, reinterpret_cast<void**>(risultato.indirizzo()));
    if (FAILED(hr)) risultato.reimposta();
    if (esito) *esito = hr;
    return risultato;
}

/// A new instance of a class that has a default constructor.
Com<IInspectable> istanza(std::wstring_view classe, HRESULT* esito = nullptr);

/// The process runs with a package identity (GetCurrentPackageFamilyName has a name).
bool ha_identita_pacchetto();

// ------------------------------------------------------------------ agile objects

/// Reference counting and QueryInterface of an object usable from any thread: it
/// answers IUnknown, IAgileObject, IMarshal (the free-threaded marshaler) and its own
/// interface `iid`. The implementing class derives from its interface first and from
/// this second, and declares no virtual method of its own: one would be placed after
/// the slots of the virtual destructor, outside the interface's table.
class OggettoAgile {
public:
    OggettoAgile(IUnknown* se_stesso, const GUID& iid);
    virtual ~OggettoAgile();
    OggettoAgile(const OggettoAgile&) = delete;
    OggettoAgile& operator=(const OggettoAgile&) = delete;

    HRESULT chiedi_interfaccia(REFIID iid, void** risultato);
    ULONG aggiungi_riferimento();
    ULONG togli_riferimento();

private:
    IUnknown* se_stesso_;
    GUID iid_;
    std::atomic<ULONG> riferimenti_{1};
    IUnknown* marshaler_ = nullptr;  // inner object, aggregated
};

// ------------------------------------------------------------------ awaiting

namespace dettaglio {
/// Waits for the operation: sets the handler when it is still running, waits for the
/// event without a time limit, and gives S_OK when it completed, else its error.
/// The handler passed to `imposta_completato` has the method table of every
/// AsyncOperationCompletedHandler<T>: IUnknown, then Invoke(operation, status).
HRESULT attendi_fine(IInspectable* operazione, const GUID& iid_gestore,
                     const std::function<HRESULT(IUnknown* gestore)>& imposta_completato);
}  // namespace dettaglio

/// Waits for `operazione` to end, without a time limit, then reads its result.
/// `iid_gestore` is the identifier of AsyncOperationCompletedHandler<T>. S_OK and the
/// result, or the operation's error (an error code, E_ABORT when cancelled).
template <typename T>
HRESULT attendi(IAsyncOperation<T>* operazione, const GUID& iid_gestore, T* risultato) {
    if (operazione == nullptr || risultato == nullptr) return E_POINTER;
    const HRESULT hr =
        dettaglio::attendi_fine(operazione, iid_gestore, [operazione](IUnknown* gestore) {
            return operazione->put_Completed(
                static_cast<IAsyncOperationCompletedHandler<T>*>(static_cast<void*>(gestore)));
        });
    if (FAILED(hr)) return hr;
    return operazione->GetResults(risultato);
}

// ------------------------------------------------------------------ pieces of the services

/// Reads the busy state from SHQueryUserNotificationState's answer.
bool stato_occupato(int stato);

/// The Activated handler of a toast: calls `su_attivazione` with the activation
/// argument, ARGOMENTO_CLIC_TOAST when there is none.
Com<IGestoreAttivazioneToast> crea_gestore_attivazione(AttivazioneToast su_attivazione);

/// The Store query and the start-up task lookup, without the package identity test.
std::optional<std::uint32_t> interroga_store();
std::unique_ptr<AttivitaAvvio> cerca_attivita_avvio(std::string_view id);

}  // namespace lumora::sistema::winrt
