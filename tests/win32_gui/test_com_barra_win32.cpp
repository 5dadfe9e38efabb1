// The COM side of the taskbar services, seen from the objects they create: the jump
// list (destination list, task collection, shell links and their property stores)
// and the taskbar list of the thumbnail buttons. Recording objects of the test are
// registered in-process under the system's class ids, so every call, its arguments
// and the result handed back are seen; a scripted failure shows the path taken after
// it. Placed in front of Wine's own objects, the same recording objects show what
// Wine answers and that the services leave the feature out without harm.

#include <gtest/gtest.h>

#include <windows.h>
#include <objbase.h>
#include <oleauto.h>
#include <propkey.h>
#include <propsys.h>
#include <shobjidl.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "ambiente_windows.hpp"
#include "sistema/barra_applicazioni.hpp"

namespace lumora {
namespace {

// The system's class ids as mingw-w64 declares them (values from its uuid library),
// never the service's own constants: a wrong id in the service finds no object here.
const CLSID& CLASSE_ELENCO_BARRA = CLSID_TaskbarList;
const CLSID& CLASSE_LISTA_DESTINAZIONI = CLSID_DestinationList;
const CLSID& CLASSE_RACCOLTA_OGGETTI = CLSID_EnumerableObjectCollection;
const CLSID& CLASSE_COLLEGAMENTO = CLSID_ShellLink;
const PROPERTYKEY& CHIAVE_TITOLO = PKEY_Title;

// Turns a UTF-16 argument into the UTF-8 text used in the log. A null pointer becomes "(null)", so
// the log tells a null argument from an empty one, which leaves nothing after the method name.
std::string utf8(const wchar_t* testo) {
    if (testo == nullptr) return "(null)";
    // With a length of -1 the count includes the terminator: for "ora" n is 4 and the string gets
    // 3 bytes. A failed conversion gives 0 and so an empty text.
    const int n = WideCharToMultiByte(CP_UTF8, 0, testo, -1, nullptr, 0, nullptr, nullptr);
    std::string uscita(static_cast<std::size_t>(n > 0 ? n - 1 : 0), '\0');
    // The second call writes n bytes, terminator included, which lands on the null that
    // std::string keeps after its last character. With n equal to 1 the text is empty and there is
    // nothing to copy.
    if (n > 1) WideCharToMultiByte(CP_UTF8, 0, testo, -1, uscita.data(), n, nullptr, nullptr);
    return uscita;
}

// Eight upper-case digits with no "0x": E_FAIL reads 80004005 and S_OK reads 00000000. The
// expected strings of the tests depend on this exact form. The cast to unsigned keeps the sign bit
// of a failure as a plain leading 8.
std::string esadecimale(HRESULT hr) {
    char testo[16];
    std::snprintf(testo, sizeof(testo), "%08lX", static_cast<unsigned long>(hr));
    return testo;
}

/// Every call the objects received, with its arguments and the result it gave.
std::vector<std::string> CHIAMATE;
/// Scripted failures: the n-th call (from 1) of a method fails with the result.
struct Guasto {
    // Compared with the name given to esito(), not with the text in CHIAMATE: "SetPath" without
    // its path, "Create ShellLink" with the name of the factory.
    std::string metodo;
    // Counted over all objects together since CONTEGGI was last cleared. With one link per task,
    // occurrence 3 of "SetPath" is therefore the link of the third task.
    int occorrenza = 1;
    HRESULT esito = E_FAIL;
};
// Looked up at each call of esito(), so a test can set it after objects exist. Calls passed on to
// an inner system object never ask esito() and cannot be made to fail here.
std::vector<Guasto> GUASTI;
// Calls so far by method name. It runs on through a whole test, so a test that publishes several
// times clears it before counting from 1 again.
std::map<std::string, int> CONTEGGI;
/// Objects of the test alive now.
int VIVI = 0;

/// The result of a call of `metodo`: a scripted failure (with error information set
/// for the thread, as a failing COM call leaves it) or `normale`.
HRESULT esito(const std::string& metodo, HRESULT normale = S_OK) {
    // A name seen for the first time starts at 0 in the map, so its first call is number 1. The
    // count goes up before the failures are examined: calls that succeed count too.
    const int n = ++CONTEGGI[metodo];
    for (const auto& g : GUASTI) {
        if (g.metodo == metodo && g.occorrenza == n) {
            ICreateErrorInfo* crea = nullptr;
            if (SUCCEEDED(CreateErrorInfo(&crea))) {
                IErrorInfo* info = nullptr;
                if (SUCCEEDED(
                        crea->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&info)))) {
                    // SetErrorInfo takes its own reference for the thread, so both local pointers
                    // are released here. What stays behind is the thread's reference, which
                    // errore_rilasciato() later looks for.
                    SetErrorInfo(0, info);
                    info->Release();
                }
                crea->Release();
            }
            return g.esito;
        }
    }
    return normale;
}

// Adds one log entry and hands the result back unchanged, so a method can record and return in one
// expression. The result is already known when the entry is written: an entry stands after
// whatever the call itself logged.
HRESULT annota(const std::string& chiamata, HRESULT hr) {
    CHIAMATE.push_back(chiamata + " = " + esadecimale(hr));
    return hr;
}

/// Reference counting shared by the objects below.
class Contato {
public:
    // VIVI goes up and down with construction and destruction, not with references. One reference
    // too many anywhere keeps its object alive and leaves VIVI above 0 at the end of the test.
    Contato() { ++VIVI; }
    // Virtual because togli() deletes through a Contato pointer: the destructors of the derived
    // classes must run to release the collected links or the inner object.
    virtual ~Contato() { --VIVI; }
    ULONG aggiungi() { return ++riferimenti_; }
    ULONG togli() {
        // The new count is kept in a local because the member is gone after `delete this`.
        const ULONG n = --riferimenti_;
        if (n == 0) delete this;
        return n;
    }

private:
    // A new object belongs to its creator with one reference. Whoever calls `new` must hand that
    // reference on or release it, as Fabbrica::CreateInstance does after its QueryInterface.
    ULONG riferimenti_ = 1;
};

// AddRef and Release are declared by each COM interface a class derives from. One pair of
// overrides in the final class serves all of them, so a link reached as IShellLinkW or as
// IPropertyStore shares a single count.
#define LUMORA_IUNKNOWN                          \
    ULONG STDMETHODCALLTYPE AddRef() override {  \
        return aggiungi();                       \
    }                                            \
    ULONG STDMETHODCALLTYPE Release() override { \
        return togli();                          \
    }

// ------------------------------------------------------------------ the shell link

class Collegamento final : public IShellLinkW, public IPropertyStore, public Contato {
public:
    // The two interfaces are separate bases with their own pointers, so the casts in
    // QueryInterface matter: storing `this` directly would hand out the wrong table of methods for
    // one of them. IUnknown is answered through the IShellLinkW base in all cases, as COM identity
    // requires.
    LUMORA_IUNKNOWN
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** p) override {
        if (iid == IID_IUnknown || iid == __uuidof(IShellLinkW)) {
            *p = static_cast<IShellLinkW*>(this);
        } else if (iid == __uuidof(IPropertyStore)) {
            *p = static_cast<IPropertyStore*>(this);
            // Logged without a result, because the step to the property store is part of the
            // expected sequence: it must come after SetDescription and before SetValue. Requests
            // for the other interfaces leave no entry.
            CHIAMATE.push_back("QueryInterface IPropertyStore");
        } else {
            *p = nullptr;
            return E_NOINTERFACE;
        }
        // The pointer handed out carries its own reference; the refusing branch has returned
        // before this point with a null pointer and no reference.
        aggiungi();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetPath(LPCWSTR percorso) override {
        return annota("SetPath " + utf8(percorso), esito("SetPath"));
    }
    HRESULT STDMETHODCALLTYPE SetArguments(LPCWSTR argomenti) override {
        return annota("SetArguments " + utf8(argomenti), esito("SetArguments"));
    }
    HRESULT STDMETHODCALLTYPE SetIconLocation(LPCWSTR percorso, int indice) override {
        return annota("SetIconLocation " + utf8(percorso) + "," + std::to_string(indice),
                      esito("SetIconLocation"));
    }
    HRESULT STDMETHODCALLTYPE SetDescription(LPCWSTR testo) override {
        return annota("SetDescription " + utf8(testo), esito("SetDescription"));
    }
    HRESULT STDMETHODCALLTYPE SetValue(REFPROPERTYKEY chiave, REFPROPVARIANT valore) override {
        // A property key is a format id together with a number, and many keys share the format id,
        // so both parts must match the title's key.
        const bool titolo = chiave.fmtid == CHIAVE_TITOLO.fmtid && chiave.pid == CHIAVE_TITOLO.pid;
        std::string testo = titolo ? "SetValue Title " : "SetValue ?";
        // The value is a union, so the string is read just when the type says VT_BSTR. Any other
        // type is logged by number: a title given as VT_LPWSTR would read "SetValue Title vt 31"
        // and fail the comparison.
        testo += valore.vt == VT_BSTR ? "VT_BSTR " + utf8(valore.bstrVal)
                                      : "vt " + std::to_string(valore.vt);
        return annota(testo, esito("SetValue"));
    }
    HRESULT STDMETHODCALLTYPE Commit() override { return annota("Commit", esito("Commit")); }

    // The remaining methods of both interfaces have to be overridden for the class to be
    // instantiable. They refuse with E_NOTIMPL and write nothing to CHIAMATE, so a caller that
    // began to use one would see a failure and no log entry.
    HRESULT STDMETHODCALLTYPE GetPath(LPWSTR, int, WIN32_FIND_DATAW*, DWORD) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetIDList(PIDLIST_ABSOLUTE*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetIDList(PCIDLIST_ABSOLUTE) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetDescription(LPWSTR, int) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetWorkingDirectory(LPWSTR, int) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetWorkingDirectory(LPCWSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetArguments(LPWSTR, int) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetHotkey(WORD*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetHotkey(WORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetShowCmd(int*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetShowCmd(int) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetIconLocation(LPWSTR, int, int*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetRelativePath(LPCWSTR, DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Resolve(HWND, DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetCount(DWORD*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetAt(DWORD, PROPERTYKEY*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetValue(REFPROPERTYKEY, PROPVARIANT*) override { return E_NOTIMPL; }
};

// ------------------------------------------------------------------ the task collection

class Raccolta final : public IObjectCollection, public Contato {
public:
    // Gives back the references taken by AddObject. The links live on through the collection after
    // their maker has released them, and go with it.
    ~Raccolta() override {
        for (IUnknown* o : oggetti_) o->Release();
    }
    LUMORA_IUNKNOWN
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** p) override {
        if (iid == IID_IUnknown || iid == __uuidof(IObjectCollection)) {
            *p = static_cast<IObjectCollection*>(this);
        } else if (iid == __uuidof(IObjectArray)) {
            *p = static_cast<IObjectArray*>(this);
            // Shows that the collection was asked for its array side, the form AddUserTasks takes.
            // The test expects this entry after the last AddObject.
            CHIAMATE.push_back("QueryInterface IObjectArray");
        } else {
            *p = nullptr;
            return E_NOINTERFACE;
        }
        aggiungi();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE AddObject(IUnknown* oggetto) override {
        // The result is settled before the object is touched: on a scripted failure no reference
        // is taken and nothing is stored, so the caller's own release is enough to destroy the
        // link.
        const HRESULT hr = esito("AddObject");
        if (SUCCEEDED(hr) && oggetto != nullptr) {
            oggetto->AddRef();
            oggetti_.push_back(oggetto);
        }
        return annota("AddObject", hr);
    }
    // A true count, because ListaDestinazioni::AddUserTasks asks for it and logs it: three added
    // links become "AddUserTasks 3".
    HRESULT STDMETHODCALLTYPE GetCount(UINT* n) override {
        *n = static_cast<UINT>(oggetti_.size());
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetAt(UINT, REFIID, void**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE AddFromArray(IObjectArray*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE RemoveObjectAt(UINT) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Clear() override { return E_NOTIMPL; }

private:
    std::vector<IUnknown*> oggetti_;
};

/// An empty array of removed destinations, as BeginList hands one out.
class ArrayVuoto final : public IObjectArray, public Contato {
public:
    LUMORA_IUNKNOWN
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** p) override {
        // Accepts just the array interface and IUnknown. The class has a single interface base, so
        // one cast answers both.
        if (iid != IID_IUnknown && iid != __uuidof(IObjectArray)) {
            *p = nullptr;
            return E_NOINTERFACE;
        }
        *p = static_cast<IObjectArray*>(this);
        aggiungi();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetCount(UINT* n) override {
        *n = 0;
        return S_OK;
    }
    // An empty array has no valid index, so any index is an invalid argument.
    HRESULT STDMETHODCALLTYPE GetAt(UINT, REFIID, void**) override { return E_INVALIDARG; }
};

// ------------------------------------------------------------------ the destination list

/// Records the calls; with `interna` (Wine's own list) it passes them on and records
/// what that answered.
class ListaDestinazioni final : public ICustomDestinationList, public Contato {
public:
    // Takes over the reference to `interna`, which the destructor gives back. A null pointer
    // selects the scripted answers of esito(); otherwise the inner object decides the results.
    explicit ListaDestinazioni(ICustomDestinationList* interna) : interna_(interna) {}
    ~ListaDestinazioni() override {
        if (interna_ != nullptr) interna_->Release();
    }
    LUMORA_IUNKNOWN
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** p) override {
        if (iid != IID_IUnknown && iid != __uuidof(ICustomDestinationList)) {
            *p = nullptr;
            return E_NOINTERFACE;
        }
        *p = static_cast<ICustomDestinationList*>(this);
        aggiungi();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetAppID(LPCWSTR id) override {
        // Recorded although refused: the tests compare the log entry by entry, so an unexpected
        // call of this method would show up in it. The other refused methods of this class do the
        // same.
        return annota("SetAppID " + utf8(id), E_NOTIMPL);
    }
    HRESULT STDMETHODCALLTYPE BeginList(UINT* posti, REFIID iid, void** rimossi) override {
        // The interface asked for goes into the log, so a request with another id would read
        // "BeginList ?" and not match.
        const std::string nome =
            std::string("BeginList ") + (iid == __uuidof(IObjectArray) ? "IObjectArray" : "?");
        if (interna_ != nullptr) return annota(nome, interna_->BeginList(posti, iid, rimossi));
        const HRESULT hr = esito("BeginList");
        // Both outputs are written on success alone. The array's first reference passes to the
        // caller, who must release it. The cast comes before the pointer becomes void*, so the
        // caller receives the address of the interface itself.
        if (SUCCEEDED(hr)) {
            *posti = 10;
            *rimossi = static_cast<IObjectArray*>(new ArrayVuoto);
        }
        return annota(nome, hr);
    }
    HRESULT STDMETHODCALLTYPE AppendCategory(LPCWSTR categoria, IObjectArray*) override {
        return annota("AppendCategory " + utf8(categoria), E_NOTIMPL);
    }
    HRESULT STDMETHODCALLTYPE AppendKnownCategory(KNOWNDESTCATEGORY) override {
        return annota("AppendKnownCategory", E_NOTIMPL);
    }
    HRESULT STDMETHODCALLTYPE AddUserTasks(IObjectArray* compiti) override {
        // Asks the array how many tasks it holds, so the log shows what was handed over and not
        // merely that the call took place. A null array is logged as 0.
        UINT n = 0;
        if (compiti != nullptr) compiti->GetCount(&n);
        const std::string nome = "AddUserTasks " + std::to_string(n);
        if (interna_ != nullptr) return annota(nome, interna_->AddUserTasks(compiti));
        return annota(nome, esito("AddUserTasks"));
    }
    HRESULT STDMETHODCALLTYPE CommitList() override {
        if (interna_ != nullptr) return annota("CommitList", interna_->CommitList());
        return annota("CommitList", esito("CommitList"));
    }
    HRESULT STDMETHODCALLTYPE GetRemovedDestinations(REFIID, void**) override {
        return annota("GetRemovedDestinations", E_NOTIMPL);
    }
    HRESULT STDMETHODCALLTYPE DeleteList(LPCWSTR) override {
        return annota("DeleteList", E_NOTIMPL);
    }
    HRESULT STDMETHODCALLTYPE AbortList() override {
        // An abort leaves an entry as well. Since the failure test compares the last entry with
        // the failing call, an abort sent after a failure would be noticed there.
        if (interna_ != nullptr) return annota("AbortList", interna_->AbortList());
        return annota("AbortList", S_OK);
    }

private:
    ICustomDestinationList* interna_;
};

// ------------------------------------------------------------------ the taskbar list

std::string descrivi_pulsanti(UINT n, const THUMBBUTTON* pulsanti) {
    // One bracket for each button: mask in hexadecimal, id in decimal, icon handle, flags in
    // hexadecimal and tooltip, as in " [e 1 0000000000001234 0 Notifiche]". The tooltip is
    // appended outside the fixed buffer because it can be far longer than 64 characters.
    std::string testo;
    for (UINT i = 0; i < n; ++i) {
        const THUMBBUTTON& b = pulsanti[i];
        char parte[64];
        std::snprintf(parte, sizeof(parte), " [%lx %u %p %lx ",
                      static_cast<unsigned long>(b.dwMask), b.iId, static_cast<void*>(b.hIcon),
                      static_cast<unsigned long>(b.dwFlags));
        // The tooltip is read up to its terminator, so the array must contain one: the test with a
        // full tooltip relies on the last unit being kept for it.
        testo += parte + utf8(b.szTip) + "]";
    }
    return testo;
}

// Records the calls made on the taskbar list. With `interno` it passes them on and logs the
// system's answer; with a null pointer the answers come from esito(). It owns the reference to
// `interno`.
class ElencoBarraProva final : public ITaskbarList3, public Contato {
public:
    explicit ElencoBarraProva(ITaskbarList3* interno) : interno_(interno) {}
    ~ElencoBarraProva() override {
        // The end of the object is logged like a call, so a test can check that the list was
        // released, and after which call.
        CHIAMATE.push_back("rilasciato");
        if (interno_ != nullptr) interno_->Release();
    }
    LUMORA_IUNKNOWN
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** p) override {
        // The three taskbar interfaces form one chain of inheritance, so a single pointer serves
        // all of them and IUnknown.
        if (iid != IID_IUnknown && iid != __uuidof(ITaskbarList) &&
            iid != __uuidof(ITaskbarList2) && iid != __uuidof(ITaskbarList3)) {
            *p = nullptr;
            return E_NOINTERFACE;
        }
        *p = static_cast<ITaskbarList3*>(this);
        aggiungi();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE HrInit() override {
        // The conditional evaluates one side alone: with an inner list, esito() is not called and
        // CONTEGGI does not move. The methods below work in the same way.
        return annota("HrInit", interno_ != nullptr ? interno_->HrInit() : esito("HrInit"));
    }
    HRESULT STDMETHODCALLTYPE ThumbBarAddButtons(HWND finestra, UINT n,
                                                 LPTHUMBBUTTON pulsanti) override {
        const std::string nome =
            "ThumbBarAddButtons " + finestra_di(finestra) + descrivi_pulsanti(n, pulsanti);
        return annota(nome, interno_ != nullptr
                                ? interno_->ThumbBarAddButtons(finestra, n, pulsanti)
                                : esito("ThumbBarAddButtons"));
    }
    HRESULT STDMETHODCALLTYPE ThumbBarUpdateButtons(HWND finestra, UINT n,
                                                    LPTHUMBBUTTON pulsanti) override {
        const std::string nome =
            "ThumbBarUpdateButtons " + finestra_di(finestra) + descrivi_pulsanti(n, pulsanti);
        return annota(nome, interno_ != nullptr
                                ? interno_->ThumbBarUpdateButtons(finestra, n, pulsanti)
                                : esito("ThumbBarUpdateButtons"));
    }
    HRESULT STDMETHODCALLTYPE SetOverlayIcon(HWND finestra, HICON icona,
                                             LPCWSTR descrizione) override {
        char parte[32];
        std::snprintf(parte, sizeof(parte), " %p ", static_cast<void*>(icona));
        // The description goes through utf8(), so a null pointer is visible as "(null)". The tests
        // use this to check that an empty description is handed over as null.
        const std::string nome =
            "SetOverlayIcon " + finestra_di(finestra) + parte + utf8(descrizione);
        return annota(nome, interno_ != nullptr
                                ? interno_->SetOverlayIcon(finestra, icona, descrizione)
                                : esito("SetOverlayIcon"));
    }
    // These methods complete the interface; they refuse and leave no trace in CHIAMATE.
    HRESULT STDMETHODCALLTYPE AddTab(HWND) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE DeleteTab(HWND) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE ActivateTab(HWND) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetActiveAlt(HWND) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE MarkFullscreenWindow(HWND, WINBOOL) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetProgressValue(HWND, ULONGLONG, ULONGLONG) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE SetProgressState(HWND, TBPFLAG) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE RegisterTab(HWND, HWND) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE UnregisterTab(HWND) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetTabOrder(HWND, HWND) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetTabActive(HWND, HWND, DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE ThumbBarSetImageList(HWND, HIMAGELIST) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetThumbnailTooltip(HWND, LPCWSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetThumbnailClip(HWND, RECT*) override { return E_NOTIMPL; }

    /// The window as the tests name it.
    static inline HWND FINESTRA = nullptr;

private:
    // Handle values change from run to run, so the log uses fixed words instead. FINESTRA is set
    // in SetUp before any call arrives; while it is null, a null handle would read "main", because
    // that comparison comes first.
    static std::string finestra_di(HWND finestra) {
        return finestra == FINESTRA ? "main" : (finestra == nullptr ? "null" : "altra");
    }
    ITaskbarList3* interno_;
};

// ------------------------------------------------------------------ class registration

/// Makes one kind of object; with the system's own factory, the objects wrap the
/// system's. Creation can be scripted to fail (method name "Create " + name).
class Fabbrica final : public IClassFactory {
public:
    using Crea = IUnknown* (*)(IUnknown* interno);
    // Takes over the reference to `sistema`; null means that the objects stand alone. `crea` is a
    // plain function pointer, so the functions given for it cannot capture anything.
    Fabbrica(std::string nome, Crea crea, IClassFactory* sistema)
        : nome_(std::move(nome)), crea_(crea), sistema_(sistema) {}
    ~Fabbrica() {
        if (sistema_ != nullptr) sistema_->Release();
    }
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** p) override {
        if (iid != IID_IUnknown && iid != IID_IClassFactory) {
            *p = nullptr;
            return E_NOINTERFACE;
        }
        *p = static_cast<IClassFactory*>(this);
        return S_OK;
    }
    // Fixed counts that manage nothing: the factory belongs to the unique_ptr in Registrazioni,
    // and releases made by COM must not delete it. For the same reason QueryInterface above hands
    // out the pointer without counting.
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* esterno, REFIID iid, void** p) override {
        *p = nullptr;
        // The objects do not support being part of an outer one, so a request with an outer object
        // is refused and logged under its own text.
        if (esterno != nullptr)
            return annota("Create " + nome_ + " (aggregated)", CLASS_E_NOAGGREGATION);
        // A scripted failure is decided before anything is made, so it leaves no object behind.
        // Whatever the way out, one creation writes one "Create" entry.
        const HRESULT hr = esito("Create " + nome_);
        if (FAILED(hr)) return annota("Create " + nome_, hr);
        IUnknown* interno = nullptr;
        if (sistema_ != nullptr) {
            // The system's object is fetched as plain IUnknown; come() then asks it for the
            // interface that the wrapper needs.
            const HRESULT fatto =
                sistema_->CreateInstance(nullptr, IID_IUnknown, reinterpret_cast<void**>(&interno));
            if (FAILED(fatto)) return annota("Create " + nome_, fatto);
        }
        // The reference to `interno` passes to crea_ here and is not released in this method.
        IUnknown* oggetto = crea_(interno);
        // The new object starts at 1, a successful QueryInterface makes it 2 and the Release
        // brings it back to 1, the caller's reference. If the interface is refused, the same
        // Release takes the count to 0 and destroys the object, and the refusal is what gets
        // logged.
        const HRESULT dato = oggetto->QueryInterface(iid, p);
        oggetto->Release();
        return annota("Create " + nome_, dato);
    }

private:
    std::string nome_;
    Crea crea_;
    IClassFactory* sistema_;
};

template <typename I>
I* come(IUnknown* interno, REFIID iid) {
    I* risultato = nullptr;
    if (interno != nullptr) {
        interno->QueryInterface(iid, reinterpret_cast<void**>(&risultato));
        interno->Release();
    }
    return risultato;
}

/// Registers the test's objects in-process under the system's class ids for the
/// thread's apartment; `davanti_al_sistema` puts them in front of the system's own.
class Registrazioni {
public:
    explicit Registrazioni(bool davanti_al_sistema) {
        aggiungi(
            "DestinationList", CLASSE_LISTA_DESTINAZIONI,
            [](IUnknown* i) -> IUnknown* {
                // The cast to the interface comes before the conversion to IUnknown*: for a class
                // with two COM bases, such as Collegamento, a direct conversion would be
                // ambiguous. The same form is kept for all the classes.
                return static_cast<ICustomDestinationList*>(new ListaDestinazioni(
                    come<ICustomDestinationList>(i, __uuidof(ICustomDestinationList))));
            },
            davanti_al_sistema);
        aggiungi(
            "TaskbarList", CLASSE_ELENCO_BARRA,
            [](IUnknown* i) -> IUnknown* {
                return static_cast<ITaskbarList3*>(
                    new ElencoBarraProva(come<ITaskbarList3>(i, __uuidof(ITaskbarList3))));
            },
            davanti_al_sistema);
        // In front of the system, just the two lists are wrapped; the task collection and the
        // links then come from the system itself. Standing alone, all four classes are replaced.
        if (!davanti_al_sistema) {
            aggiungi(
                "EnumerableObjectCollection", CLASSE_RACCOLTA_OGGETTI,
                [](IUnknown*) -> IUnknown* {
                    return static_cast<IObjectCollection*>(new Raccolta);
                },
                false);
            aggiungi(
                "ShellLink", CLASSE_COLLEGAMENTO,
                [](IUnknown*) -> IUnknown* { return static_cast<IShellLinkW*>(new Collegamento); },
                false);
        }
    }
    ~Registrazioni() {
        // Revoked in the destructor's body, before the members are destroyed: COM must have let go
        // of the factories while they still exist.
        for (DWORD c : cookie_) CoRevokeClassObject(c);
    }
    bool ok() const { return ok_; }

private:
    void aggiungi(const std::string& nome, const CLSID& classe, Fabbrica::Crea crea, bool davanti) {
        IClassFactory* sistema = nullptr;
        // The system's factory must be fetched before the test's own is registered under the same
        // id. In the opposite order the lookup could return the test's factory, which would then
        // wrap itself.
        if (davanti &&
            FAILED(CoGetClassObject(classe, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                                    reinterpret_cast<void**>(&sistema)))) {
            ok_ = false;
            return;
        }
        // Held through a unique_ptr so that the address given to COM stays valid when the vector
        // grows.
        fabbriche_.push_back(std::make_unique<Fabbrica>(nome, crea, sistema));
        DWORD cookie = 0;
        // REGCLS_MULTIPLEUSE lets one registration serve any number of creations, as three tasks
        // need three links. A cookie is stored after success alone, so the destructor revokes what
        // was really registered.
        if (FAILED(CoRegisterClassObject(classe, fabbriche_.back().get(), CLSCTX_INPROC_SERVER,
                                         REGCLS_MULTIPLEUSE, &cookie))) {
            ok_ = false;
            return;
        }
        cookie_.push_back(cookie);
    }

    std::vector<std::unique_ptr<Fabbrica>> fabbriche_;
    std::vector<DWORD> cookie_;
    bool ok_ = true;
};

/// True when the thread's error information was taken and released.
bool errore_rilasciato() {
    // GetErrorInfo hands over the thread's error object and clears it, and answers S_FALSE when
    // there was none. The check therefore also empties the slot: a detail left by one case cannot
    // disturb the next.
    IErrorInfo* info = nullptr;
    const HRESULT hr = GetErrorInfo(0, &info);
    if (info != nullptr) info->Release();
    return hr == S_FALSE;
}

class ComBarra : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(com_.ok());
        // The log, the failures and the counts are globals shared by all the tests, so they start
        // afresh here whatever the preceding test left.
        CHIAMATE.clear();
        GUASTI.clear();
        CONTEGGI.clear();
        VIVI = 0;
        // STATIC is a window class of the system, so there is nothing to register. The handle is
        // given to FINESTRA afterwards, which makes it "main" in the log.
        finestra_ = CreateWindowExW(0, L"STATIC", L"Lumora prova", WS_OVERLAPPEDWINDOW, 0, 0, 300,
                                    200, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
        ASSERT_NE(finestra_, nullptr);
        ElencoBarraProva::FINESTRA = finestra_;
    }
    void TearDown() override {
        if (finestra_ != nullptr) DestroyWindow(finestra_);
    }
    sistema::ManigliaFinestra maniglia() const {
        return reinterpret_cast<sistema::ManigliaFinestra>(finestra_);
    }

    // A member of the fixture, so it outlives the Registrazioni object local to a test, whose
    // destructor still has to revoke its classes.
    prova::ComSulThread com_;
    HWND finestra_ = nullptr;
};

// The path need not exist: the recording links just note the text they are given.
const std::filesystem::path PROGRAMMA = L"C:\\Programmi\\Lumora\\lumora.exe";
// The second task has an icon different from its program, which tells the two paths apart in the
// log. The title of the third has a letter outside ASCII, so a wrong conversion between UTF-8 and
// UTF-16 would change both its description and its title property.
const std::vector<sistema::CompitoJumpList> COMPITI = {
    {"Giochi del giorno", PROGRAMMA, "lumoraeorzet://quiz/", PROGRAMMA},
    {"Il mio profilo", PROGRAMMA, "lumoraeorzet://profilo/",
     L"C:\\Programmi\\Lumora\\icone-barra\\profilo.ico"},
    {"Caff\xC3\xA8", PROGRAMMA, "lumoraeorzet://notifications/", PROGRAMMA},
};

/// The calls that make one task, each answered `= 00000000`.
std::vector<std::string> chiamate_compito(const sistema::CompitoJumpList& c) {
    // The order matters, since the whole log is compared: the title is set and committed before
    // the link joins the collection. Both description and title property must carry the task's
    // title. The paths in COMPITI are plain ASCII, so string() gives the same text as utf8().
    const std::string programma = c.programma.string();
    return {"Create ShellLink = 00000000",
            "SetPath " + programma + " = 00000000",
            "SetArguments " + c.argomenti + " = 00000000",
            "SetIconLocation " + c.icona.string() + ",0 = 00000000",
            "SetDescription " + c.titolo + " = 00000000",
            "QueryInterface IPropertyStore",
            "SetValue Title VT_BSTR " + c.titolo + " = 00000000",
            "Commit = 00000000",
            "AddObject = 00000000"};
}

TEST_F(ComBarra, JumpListOgniChiamataConISuoiArgomenti) {
    Registrazioni registrazioni(false);
    ASSERT_TRUE(registrazioni.ok());
    EXPECT_TRUE(sistema::barra_applicazioni().pubblica_jump_list(COMPITI).ok());

    // Three opening calls, nine entries for each of the three tasks and three closing ones: 33
    // entries, compared in full, so an extra, missing or displaced call fails the test.
    std::vector<std::string> attese = {"Create DestinationList = 00000000",
                                       "BeginList IObjectArray = 00000000",
                                       "Create EnumerableObjectCollection = 00000000"};
    for (const auto& c : COMPITI) {
        const auto parte = chiamate_compito(c);
        attese.insert(attese.end(), parte.begin(), parte.end());
    }
    attese.insert(attese.end(), {"QueryInterface IObjectArray", "AddUserTasks 3 = 00000000",
                                 "CommitList = 00000000"});
    EXPECT_EQ(CHIAMATE, attese);
    // Every object made (list, removed-destinations array, collection, links) was released.
    EXPECT_EQ(VIVI, 0);
}

TEST_F(ComBarra, JumpListUnFallimentoNonConsegnaNulla) {
    struct Caso {
        Guasto guasto;
        std::string ultima;  // the failing call, after which nothing more is asked
        std::string motivo;  // the start of the failure's text
    };
    // A case is reached by counting. For "SetPath" at occurrence 3 the log holds the 3 opening
    // entries, 18 for the two finished tasks, then "Create ShellLink" and the failing SetPath: 23
    // entries, with nothing after the last.
    const std::vector<Caso> casi = {
        {{"Create DestinationList", 1, REGDB_E_CLASSNOTREG},
         "Create DestinationList = 80040154",
         "CoCreateInstance of the destination list failed: HRESULT 0x80040154"},
        {{"BeginList", 1, E_NOTIMPL},
         "BeginList IObjectArray = 80004001",
         "BeginList failed: HRESULT 0x80004001"},
        {{"Create EnumerableObjectCollection", 1, REGDB_E_CLASSNOTREG},
         "Create EnumerableObjectCollection = 80040154",
         "CoCreateInstance of the task collection failed: HRESULT 0x80040154"},
        {{"Create ShellLink", 3, E_OUTOFMEMORY},
         "Create ShellLink = 8007000E",
         "task \"Caff\xC3\xA8\": CoCreateInstance of the shell link failed: HRESULT 0x8007000E"},
        {{"SetPath", 3, E_FAIL},
         "SetPath " + PROGRAMMA.string() + " = 80004005",
         "task \"Caff\xC3\xA8\": IShellLinkW::SetPath failed: HRESULT 0x80004005"},
        {{"SetIconLocation", 2, E_INVALIDARG},
         "SetIconLocation C:\\Programmi\\Lumora\\icone-barra\\profilo.ico,0 = 80070057",
         "task \"Il mio profilo\": IShellLinkW::SetIconLocation failed: HRESULT 0x80070057"},
        {{"SetValue", 1, E_FAIL},
         "SetValue Title VT_BSTR Giochi del giorno = 80004005",
         "task \"Giochi del giorno\": IPropertyStore::SetValue(System.Title) failed: HRESULT "
         "0x80004005"},
        {{"Commit", 3, E_FAIL},
         "Commit = 80004005",
         "task \"Caff\xC3\xA8\": IPropertyStore::Commit failed: HRESULT 0x80004005"},
        {{"AddObject", 2, E_OUTOFMEMORY},
         "AddObject = 8007000E",
         "task \"Il mio profilo\": IObjectCollection::AddObject failed: HRESULT 0x8007000E"},
        {{"AddUserTasks", 1, E_FAIL},
         "AddUserTasks 3 = 80004005",
         "AddUserTasks failed: HRESULT 0x80004005"},
        {{"CommitList", 1, E_ACCESSDENIED},
         "CommitList = 80070005",
         "CommitList failed: HRESULT 0x80070005"},
    };
    // One registration serves all the cases, since the factories keep no state between creations
    // and the failures are read from the globals.
    Registrazioni registrazioni(false);
    ASSERT_TRUE(registrazioni.ok());
    for (const auto& caso : casi) {
        SCOPED_TRACE(caso.guasto.metodo + " #" + std::to_string(caso.guasto.occorrenza));
        CHIAMATE.clear();
        // Without this the counts of the preceding case would go on, and an occurrence of 1 would
        // already be past.
        CONTEGGI.clear();
        GUASTI = {caso.guasto};
        const util::Esito esito = sistema::barra_applicazioni().pubblica_jump_list(COMPITI);
        EXPECT_FALSE(esito.ok());
        // The failure names the call that failed, its task and its result code.
        EXPECT_EQ(esito.testo().substr(0, caso.motivo.size()), caso.motivo) << esito.testo();
        ASSERT_FALSE(CHIAMATE.empty());
        // The procedure stopped at the failure: no call after it, so no commit of
        // part of the list; everything made so far released, the error detail too.
        EXPECT_EQ(CHIAMATE.back(), caso.ultima);
        EXPECT_EQ(VIVI, 0);
        EXPECT_TRUE(errore_rilasciato());
    }
    // The next publication, without failures, goes through whole.
    GUASTI.clear();
    // The last publication runs on the same registrations as the failed ones, so it also shows
    // that a failure leaves nothing behind to hinder a later attempt.
    CONTEGGI.clear();
    CHIAMATE.clear();
    EXPECT_TRUE(sistema::barra_applicazioni().pubblica_jump_list(COMPITI).ok());
    EXPECT_EQ(CHIAMATE.back(), "CommitList = 00000000");
}

TEST_F(ComBarra, ElencoBarraPulsantiESovrapposizione) {
    Registrazioni registrazioni(false);
    ASSERT_TRUE(registrazioni.ok());
    auto& barra = sistema::barra_applicazioni();
    {
        // The inner block ends the life of the list before the log is compared; otherwise the
        // final "rilasciato" would be missing and VIVI would still be 1.
        auto elenco = barra.crea_elenco();
        ASSERT_NE(elenco, nullptr);
        std::array<sistema::PulsanteMiniatura, 2> pulsanti{};
        // The three bits together appear as "e" in the log; the tooltip bit alone appears as "4"
        // in the Wine test below.
        pulsanti[0].maschera = sistema::PULSANTE_CON_ICONA | sistema::PULSANTE_CON_SUGGERIMENTO |
                               sistema::PULSANTE_CON_FLAG;
        pulsanti[0].id = 1;
        // Not a real icon: the recording list prints the handle and never uses it, so the log can
        // be checked against a known value.
        pulsanti[0].icona = 0x1234;
        const std::u16string notifiche = u"Notifiche";
        // The array starts zeroed, so the unit after the copied text already terminates it.
        std::copy(notifiche.begin(), notifiche.end(), pulsanti[0].suggerimento.begin());
        pulsanti[1] = pulsanti[0];
        pulsanti[1].id = 2;
        pulsanti[1].flag = 0x01;
        // A tooltip that fills the array is cut at its last unit.
        pulsanti[1].suggerimento.fill(u'x');
        EXPECT_TRUE(elenco->aggiungi_pulsanti(maniglia(), pulsanti).ok());
        // The update carries one button of the two, so the log shows that the count follows the
        // span and not the earlier call.
        EXPECT_TRUE(elenco->aggiorna_pulsanti(maniglia(), std::span(pulsanti).first(1)).ok());
        EXPECT_TRUE(elenco->imposta_sovrapposizione(maniglia(), 0x5678, "3 non lette").ok());
        EXPECT_TRUE(elenco->imposta_sovrapposizione(maniglia(), 0, "").ok());
        // Occurrence 2, because the successful call above was the first and the counts have not
        // been cleared.
        GUASTI = {{"ThumbBarAddButtons", 2, E_FAIL}};
        const util::Esito rifiutata = elenco->aggiungi_pulsanti(maniglia(), pulsanti);
        EXPECT_FALSE(rifiutata.ok());
        // A search for the text at position 0 alone: the result is 0 when the message starts with
        // it, whatever follows.
        EXPECT_EQ(rifiutata.testo().rfind("ThumbBarAddButtons failed: HRESULT 0x80004005", 0), 0u)
            << rifiutata.testo();
        EXPECT_TRUE(errore_rilasciato());
    }
    // The text that survives from a tooltip filled to the end: one unit less than the array, since
    // the last one holds the terminator.
    const std::string tagliato(sistema::UNITA_SUGGERIMENTO - 1, 'x');
    EXPECT_EQ(
        CHIAMATE,
        (std::vector<std::string>{
            "Create TaskbarList = 00000000",
            "HrInit = 00000000",
            "ThumbBarAddButtons main [e 1 0000000000001234 0 Notifiche] [e 2 0000000000001234 1 " +
                tagliato + "] = 00000000",
            "ThumbBarUpdateButtons main [e 1 0000000000001234 0 Notifiche] = 00000000",
            "SetOverlayIcon main 0000000000005678 3 non lette = 00000000",
            "SetOverlayIcon main 0000000000000000 (null) = 00000000",
            "ThumbBarAddButtons main [e 1 0000000000001234 0 Notifiche] [e 2 0000000000001234 1 " +
                tagliato + "] = 80004005",
            "rilasciato",
        }));
    EXPECT_EQ(VIVI, 0);
}

TEST_F(ComBarra, ElencoBarraCheNonSiInizializzaNonCiE) {
    Registrazioni registrazioni(false);
    ASSERT_TRUE(registrazioni.ok());
    // The two ways in which the list can be missing: the object is not created at all, or it is
    // created and refuses to initialise. In both, crea_elenco() must give a null pointer and keep
    // nothing.
    for (const Guasto& guasto :
         {Guasto{"Create TaskbarList", 1, REGDB_E_CLASSNOTREG}, Guasto{"HrInit", 1, E_FAIL}}) {
        SCOPED_TRACE(guasto.metodo);
        CHIAMATE.clear();
        CONTEGGI.clear();
        GUASTI = {guasto};
        EXPECT_EQ(sistema::barra_applicazioni().crea_elenco(), nullptr);
        EXPECT_EQ(VIVI, 0);
        EXPECT_TRUE(errore_rilasciato());
    }
    // CHIAMATE was cleared at the start of each round, so this is the log of the HrInit case: the
    // object existed, refused, and was released.
    EXPECT_EQ(CHIAMATE, (std::vector<std::string>{"Create TaskbarList = 00000000",
                                                  "HrInit = 80004005", "rilasciato"}));
}

// ------------------------------------------------------------------ Wine's own objects

TEST_F(ComBarra, SottoWineLaJumpListSiFermaABeginListSenzaDanni) {
    if (!prova::sotto_wine()) GTEST_SKIP() << "what Wine answers";
    // `true` wraps Wine's own lists, so the results in the log are Wine's answers and no failure
    // is scripted.
    Registrazioni registrazioni(true);
    ASSERT_TRUE(registrazioni.ok());
    const auto programma = sistema::barra_applicazioni().percorso_programma();
    ASSERT_TRUE(programma.has_value());
    const std::vector<sistema::CompitoJumpList> compiti = {
        {"Giochi del giorno", *programma, "lumoraeorzet://quiz/", *programma}};
    // Wine's destination list is made, but its BeginList is not implemented: the
    // publication stops there, releases what it made and reports the failure.
    const util::Esito esito = sistema::barra_applicazioni().pubblica_jump_list(compiti);
    // 80004001 is E_NOTIMPL. The text is the same as in the scripted BeginList case, so that case
    // stands for what really happens here.
    EXPECT_EQ(esito.testo().rfind("BeginList failed: HRESULT 0x80004001", 0), 0u) << esito.testo();
    EXPECT_EQ(CHIAMATE, (std::vector<std::string>{"Create DestinationList = 00000000",
                                                  "BeginList IObjectArray = 80004001"}));
    EXPECT_EQ(VIVI, 0);
    EXPECT_TRUE(errore_rilasciato());
    // Nothing was harmed: the apartment and the window still work, and a second try
    // takes the same road.
    EXPECT_FALSE(sistema::barra_applicazioni().pubblica_jump_list(compiti).ok());
    // Two entries for each attempt, "Create DestinationList" and "BeginList": the log was not
    // cleared between them, so 2 + 2 = 4.
    EXPECT_EQ(CHIAMATE.size(), 4u);
    EXPECT_TRUE(IsWindow(finestra_));
    EXPECT_EQ(SendMessageW(finestra_, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"ancora")), TRUE);
}

TEST_F(ComBarra, SottoWineLElencoBarraAccettaEIgnora) {
    if (!prova::sotto_wine()) GTEST_SKIP() << "what Wine answers";
    Registrazioni registrazioni(true);
    ASSERT_TRUE(registrazioni.ok());
    ShowWindow(finestra_, SW_SHOWNOACTIVATE);
    {
        auto elenco = sistema::barra_applicazioni().crea_elenco();
        ASSERT_NE(elenco, nullptr);
        std::array<sistema::PulsanteMiniatura, 1> pulsanti{};
        // No icon bit and no flag bit: the log shows mask 4, a null handle and flags 0.
        pulsanti[0].maschera = sistema::PULSANTE_CON_SUGGERIMENTO;
        pulsanti[0].id = 1;
        pulsanti[0].suggerimento[0] = u'A';
        // Wine's taskbar list takes the calls and answers success without showing
        // anything: the client keeps its toolbar state as on Windows.
        EXPECT_TRUE(elenco->aggiungi_pulsanti(maniglia(), pulsanti).ok());
        EXPECT_TRUE(elenco->aggiorna_pulsanti(maniglia(), pulsanti).ok());
        EXPECT_TRUE(elenco->imposta_sovrapposizione(maniglia(), 0, "").ok());
    }
    // The results come from Wine through the wrapper, HrInit included; "rilasciato" closes the log
    // because the list went out of scope with the block above.
    EXPECT_EQ(CHIAMATE, (std::vector<std::string>{
                            "Create TaskbarList = 00000000",
                            "HrInit = 00000000",
                            "ThumbBarAddButtons main [4 1 0000000000000000 0 A] = 00000000",
                            "ThumbBarUpdateButtons main [4 1 0000000000000000 0 A] = 00000000",
                            "SetOverlayIcon main 0000000000000000 (null) = 00000000",
                            "rilasciato",
                        }));
    EXPECT_EQ(VIVI, 0);
}

}  // namespace
}  // namespace lumora
