// The Windows taskbar: ITaskbarList3 for the thumbnail buttons and the overlay
// icon, FlashWindowEx, the jump list through ICustomDestinationList, window
// subclasses through SetWindowSubclass, and icons made with GDI. The COM calls run
// on the caller's thread, which must have COM initialised (the UI thread does).

#ifndef _WIN32_WINNT
#define _WIN32_WINNT 0x0A00
#endif
#include <windows.h>
#include <commctrl.h>
#include <objbase.h>
#include <objectarray.h>
#include <oleauto.h>
#include <propidl.h>
#include <propkey.h>
#include <propsys.h>
#include <shobjidl.h>

#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "sistema/barra_applicazioni.hpp"
#include "sistema/win32/icona_win.hpp"
#include "sistema/win32/maniglia_win.hpp"
#include "sistema/win32/testo_win.hpp"

namespace lumora::sistema {

namespace {

// The class ids and the title key are mingw-w64's own (shobjidl.h, propkey.h; their
// values come from its uuid library).
constexpr const CLSID& CLASSE_ELENCO_BARRA = CLSID_TaskbarList;
constexpr const CLSID& CLASSE_LISTA_DESTINAZIONI = CLSID_DestinationList;
constexpr const CLSID& CLASSE_RACCOLTA_OGGETTI = CLSID_EnumerableObjectCollection;
constexpr const CLSID& CLASSE_COLLEGAMENTO = CLSID_ShellLink;
/// The title property of a shell item (System.Title).
constexpr const PROPERTYKEY& CHIAVE_TITOLO = PKEY_Title;

using win32::Com;

/// Takes the thread's error information after a failed call and releases it.
void scarta_errore() {
    Com<IErrorInfo> errore;
    // S_FALSE: there was none; either way nothing is left behind.
    (void)GetErrorInfo(0, errore.indirizzo());
}

/// Success, or the failure of `chiamata` with its result code; the thread's error
/// information is released.
util::Esito esito_com(HRESULT esito, std::string_view chiamata) {
    if (SUCCEEDED(esito)) return {};
    scarta_errore();
    return util::Esito::errore(std::string(chiamata) + " failed: " + win32::testo_hresult(esito));
}

/// The interface U of `oggetto` in `interfaccia`; the failure names `chiamata`.
template <typename U>
util::Esito interfaccia_di(IUnknown& oggetto, Com<U>& interfaccia, std::string_view chiamata) {
    const HRESULT esito =
        oggetto.QueryInterface(__uuidof(U), reinterpret_cast<void**>(interfaccia.indirizzo()));
    if (SUCCEEDED(esito) && !interfaccia)
        return util::Esito::errore(std::string(chiamata) + " answered no interface");
    return esito_com(esito, chiamata);
}

/// The failure of the Win32 call `chiamata` with the thread's last error (read at once).
util::Esito errore_win32(const char* chiamata) {
    const DWORD codice = GetLastError();
    return util::Esito::errore(
        std::string(chiamata) + " failed" +
        (codice != ERROR_SUCCESS ? ": " + win32::testo_errore_win32(codice) : std::string()));
}

/// The failure of `chiamata` on a handle that is no window (or no longer one).
util::Esito finestra_assente(const char* chiamata) {
    return util::Esito::errore(std::string(chiamata) + ": " +
                               win32::testo_errore_win32(ERROR_INVALID_WINDOW_HANDLE));
}

HWND hwnd(ManigliaFinestra finestra) {
    return reinterpret_cast<HWND>(finestra);
}

std::vector<THUMBBUTTON> in_thumbbutton(std::span<const PulsanteMiniatura> pulsanti) {
    std::vector<THUMBBUTTON> uscita(pulsanti.size());
    for (std::size_t i = 0; i < pulsanti.size(); ++i) {
        THUMBBUTTON& b = uscita[i];
        b = THUMBBUTTON{};
        b.dwMask = static_cast<THUMBBUTTONMASK>(pulsanti[i].maschera);
        b.iId = pulsanti[i].id;
        b.iBitmap = pulsanti[i].bitmap;
        b.hIcon = reinterpret_cast<HICON>(pulsanti[i].icona);
        static_assert(sizeof(b.szTip) / sizeof(b.szTip[0]) == UNITA_SUGGERIMENTO);
        for (std::size_t k = 0; k < UNITA_SUGGERIMENTO; ++k)
            b.szTip[k] = static_cast<wchar_t>(pulsanti[i].suggerimento[k]);
        b.szTip[UNITA_SUGGERIMENTO - 1] = L'\0';
        b.dwFlags = static_cast<THUMBBUTTONFLAGS>(pulsanti[i].flag);
    }
    return uscita;
}

class ElencoWin32 final : public ElencoBarra {
public:
    explicit ElencoWin32(Com<ITaskbarList3> elenco) : elenco_(std::move(elenco)) {}

    util::Esito aggiungi_pulsanti(ManigliaFinestra finestra,
                                  std::span<const PulsanteMiniatura> pulsanti) override {
        auto nativi = in_thumbbutton(pulsanti);
        return esito_com(elenco_->ThumbBarAddButtons(
                             hwnd(finestra), static_cast<UINT>(nativi.size()), nativi.data()),
                         "ThumbBarAddButtons");
    }
    util::Esito aggiorna_pulsanti(ManigliaFinestra finestra,
                                  std::span<const PulsanteMiniatura> pulsanti) override {
        auto nativi = in_thumbbutton(pulsanti);
        return esito_com(elenco_->ThumbBarUpdateButtons(
                             hwnd(finestra), static_cast<UINT>(nativi.size()), nativi.data()),
                         "ThumbBarUpdateButtons");
    }
    util::Esito imposta_sovrapposizione(ManigliaFinestra finestra, ManigliaIcona icona,
                                        std::string_view descrizione) override {
        const std::wstring testo = win32::utf8_a_utf16(descrizione);
        return esito_com(elenco_->SetOverlayIcon(hwnd(finestra), reinterpret_cast<HICON>(icona),
                                                 testo.empty() ? nullptr : testo.c_str()),
                         "SetOverlayIcon");
    }

private:
    Com<ITaskbarList3> elenco_;
};

/// What a subclass installed here carries: the portable procedure and its data.
/// Owned by the subclass; freed when it is removed or the window is destroyed.
struct DatiSottoclasse {
    ProceduraSottoclasse procedura;
    std::uintptr_t dati;
};

/// The subclasses installed here, by window and id, to free what a replaced or
/// removed one carried.
struct RegistroSottoclassi {
    std::mutex mutex;
    std::map<std::pair<HWND, UINT_PTR>, DatiSottoclasse*> voci;
};
RegistroSottoclassi& registro_sottoclassi() {
    static RegistroSottoclassi registro;
    return registro;
}

/// Takes the record of (finestra, id) out of the registry; nullptr when none.
DatiSottoclasse* togli_dal_registro(HWND finestra, UINT_PTR id) {
    auto& registro = registro_sottoclassi();
    std::lock_guard lock(registro.mutex);
    const auto voce = registro.voci.find({finestra, id});
    if (voce == registro.voci.end()) return nullptr;
    DatiSottoclasse* dati = voce->second;
    registro.voci.erase(voce);
    return dati;
}

LRESULT CALLBACK trampolino(HWND finestra, UINT messaggio, WPARAM wparam, LPARAM lparam,
                            UINT_PTR id, DWORD_PTR riferimento) {
    auto* voce = reinterpret_cast<DatiSottoclasse*>(riferimento);
    LRESULT risultato = 0;
    if (voce != nullptr && voce->procedura != nullptr) {
        risultato = static_cast<LRESULT>(
            voce->procedura(reinterpret_cast<ManigliaFinestra>(finestra), messaggio,
                            static_cast<std::uintptr_t>(wparam), static_cast<std::intptr_t>(lparam),
                            id, voce->dati));
    } else {
        risultato = DefSubclassProc(finestra, messaggio, wparam, lparam);
    }
    if (messaggio == WM_NCDESTROY) {
        // The window is going: the subclass and what it carries go with it.
        RemoveWindowSubclass(finestra, trampolino, id);
        delete togli_dal_registro(finestra, id);
    }
    return risultato;
}

class BarraWin32 final : public BarraApplicazioni {
public:
    std::optional<std::filesystem::path> percorso_programma() override {
        std::wstring buffer(MAX_PATH, L'\0');
        for (;;) {
            SetLastError(ERROR_SUCCESS);
            const DWORD n =
                GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
            if (n == 0) return std::nullopt;
            if (n < buffer.size() && GetLastError() != ERROR_INSUFFICIENT_BUFFER) {
                buffer.resize(n);
                return std::filesystem::path(buffer);
            }
            if (buffer.size() >= 32768) return std::nullopt;
            buffer.resize(buffer.size() * 2);
        }
    }

    std::unique_ptr<ElencoBarra> crea_elenco() override {
        Com<ITaskbarList3> elenco;
        HRESULT esito =
            CoCreateInstance(CLASSE_ELENCO_BARRA, nullptr, CLSCTX_INPROC_SERVER,
                             __uuidof(ITaskbarList3), reinterpret_cast<void**>(elenco.indirizzo()));
        if (FAILED(esito) || !elenco) {
            scarta_errore();
            return nullptr;
        }
        esito = elenco->HrInit();
        if (FAILED(esito)) {
            scarta_errore();
            return nullptr;
        }
        return std::make_unique<ElencoWin32>(std::move(elenco));
    }

    std::uint32_t registra_messaggio(std::string_view nome) override {
        const std::wstring testo = win32::utf8_a_utf16(nome);
        if (testo.empty()) return 0;
        return RegisterWindowMessageW(testo.c_str());
    }

    util::Esito installa_sottoclasse(ManigliaFinestra finestra, ProceduraSottoclasse procedura,
                                     std::uintptr_t id, std::uintptr_t dati) override {
        // Some implementations accept a window already gone, whose record would then
        // wait for a WM_NCDESTROY that never comes.
        if (!IsWindow(hwnd(finestra))) return finestra_assente("SetWindowSubclass");
        auto* voce = new DatiSottoclasse{procedura, dati};
        auto& registro = registro_sottoclassi();
        std::lock_guard lock(registro.mutex);
        SetLastError(ERROR_SUCCESS);
        if (!SetWindowSubclass(hwnd(finestra), trampolino, id, reinterpret_cast<DWORD_PTR>(voce))) {
            util::Esito errore = errore_win32("SetWindowSubclass");
            delete voce;
            return errore;
        }
        // Installing again replaced the reference data: the old record is freed.
        DatiSottoclasse*& posto = registro.voci[{hwnd(finestra), id}];
        delete posto;
        posto = voce;
        return {};
    }

    util::Esito rimuovi_sottoclasse(ManigliaFinestra finestra, ProceduraSottoclasse procedura,
                                    std::uintptr_t id) override {
        auto& registro = registro_sottoclassi();
        std::lock_guard lock(registro.mutex);
        const auto voce = registro.voci.find({hwnd(finestra), id});
        if (voce == registro.voci.end() || voce->second->procedura != procedura)
            return util::Esito::errore("no such subclass is installed on the window");
        SetLastError(ERROR_SUCCESS);
        if (!RemoveWindowSubclass(hwnd(finestra), trampolino, id))
            return errore_win32("RemoveWindowSubclass");
        delete voce->second;
        registro.voci.erase(voce);
        return {};
    }

    std::intptr_t procedura_seguente(ManigliaFinestra finestra, std::uint32_t messaggio,
                                     std::uintptr_t wparam, std::intptr_t lparam) override {
        return static_cast<std::intptr_t>(DefSubclassProc(
            hwnd(finestra), messaggio, static_cast<WPARAM>(wparam), static_cast<LPARAM>(lparam)));
    }

    ManigliaIcona crea_icona_bgra(std::uint32_t lato,
                                  std::span<const std::uint8_t> pixel) override {
        if (lato == 0 || lato > 256 || pixel.size() != static_cast<std::size_t>(lato) * lato * 4)
            return 0;
        util::ImmagineRgba immagine{lato, lato, {pixel.begin(), pixel.end()}};
        for (std::size_t i = 0; i + 3 < immagine.pixel.size(); i += 4)
            std::swap(immagine.pixel[i], immagine.pixel[i + 2]);
        // The caller owns the icon from here on (distruggi_icona).
        return reinterpret_cast<ManigliaIcona>(win32::icona_da_rgba(immagine).cedi());
    }

    void distruggi_icona(ManigliaIcona icona) override {
        const win32::Icona posseduta(reinterpret_cast<HICON>(icona));
    }

    // A failure leaves the list, never committed, to go with its last reference.
    util::Esito pubblica_jump_list(std::span<const CompitoJumpList> compiti) override {
        Com<ICustomDestinationList> lista;
        if (auto esito = crea(CLASSE_LISTA_DESTINAZIONI, lista, "the destination list"); !esito)
            return esito;
        UINT posti_minimi = 0;
        Com<IObjectArray> rimossi;  // only released
        if (auto esito = esito_com(lista->BeginList(&posti_minimi, __uuidof(IObjectArray),
                                                    reinterpret_cast<void**>(rimossi.indirizzo())),
                                   "BeginList");
            !esito)
            return esito;
        Com<IObjectCollection> raccolta;
        if (auto esito = crea(CLASSE_RACCOLTA_OGGETTI, raccolta, "the task collection"); !esito)
            return esito;
        for (const CompitoJumpList& compito : compiti) {
            if (auto esito = aggiungi_compito(*raccolta.get(), compito); !esito)
                return util::Esito::errore("task \"" + compito.titolo + "\": " + esito.testo());
        }
        Com<IObjectArray> matrice;
        if (auto esito =
                interfaccia_di(*raccolta.get(), matrice, "IObjectCollection::QueryInterface");
            !esito)
            return esito;
        if (auto esito = esito_com(lista->AddUserTasks(matrice.get()), "AddUserTasks"); !esito)
            return esito;
        return esito_com(lista->CommitList(), "CommitList");
    }

    util::Esito lampeggia(ManigliaFinestra finestra, Lampeggio modo) override {
        if (!IsWindow(hwnd(finestra))) return finestra_assente("FlashWindowEx");
        FLASHWINFO info{};
        info.cbSize = sizeof(info);
        info.hwnd = hwnd(finestra);
        info.dwTimeout = 0;  // the default rate
        switch (modo) {
            case Lampeggio::Informativo:
                info.dwFlags = FLASHW_TRAY;
                info.uCount = 4;
                break;
            case Lampeggio::Critico:
                info.dwFlags = FLASHW_ALL | FLASHW_TIMERNOFG;
                info.uCount = 0;
                break;
            case Lampeggio::Ferma:
                info.dwFlags = FLASHW_STOP;
                info.uCount = 0;
                break;
        }
        (void)FlashWindowEx(&info);  // gives the previous state, not an error
        return {};
    }

    util::Esito porta_in_primo_piano(ManigliaFinestra finestra) override {
        SetLastError(ERROR_SUCCESS);
        util::Esito esito;
        if (!BringWindowToTop(hwnd(finestra))) esito = errore_win32("BringWindowToTop");
        // The system grants the foreground only to a process it allows to take it
        // (it flashes the taskbar button instead): a refusal is not a failure here.
        (void)SetForegroundWindow(hwnd(finestra));
        return esito;
    }

private:
    /// A new in-process instance of `classe` in `oggetto`; the failure names `cosa`.
    template <typename T>
    static util::Esito crea(const CLSID& classe, Com<T>& oggetto, const char* cosa) {
        const HRESULT esito = CoCreateInstance(classe, nullptr, CLSCTX_INPROC_SERVER, __uuidof(T),
                                               reinterpret_cast<void**>(oggetto.indirizzo()));
        if (SUCCEEDED(esito) && !oggetto)
            return util::Esito::errore(std::string(cosa) + " could not be created");
        return esito_com(esito, std::string("CoCreateInstance of ") + cosa);
    }

    static util::Esito aggiungi_compito(IObjectCollection& raccolta,
                                        const CompitoJumpList& compito) {
        Com<IShellLinkW> collegamento;
        if (auto esito = crea(CLASSE_COLLEGAMENTO, collegamento, "the shell link"); !esito)
            return esito;
        const std::wstring titolo = win32::utf8_a_utf16(compito.titolo);
        const std::wstring argomenti = win32::utf8_a_utf16(compito.argomenti);
        if (auto esito = esito_com(collegamento->SetPath(compito.programma.wstring().c_str()),
                                   "IShellLinkW::SetPath");
            !esito)
            return esito;
        if (auto esito = esito_com(collegamento->SetArguments(argomenti.c_str()),
                                   "IShellLinkW::SetArguments");
            !esito)
            return esito;
        if (auto esito =
                esito_com(collegamento->SetIconLocation(compito.icona.wstring().c_str(), 0),
                          "IShellLinkW::SetIconLocation");
            !esito)
            return esito;
        if (auto esito = esito_com(collegamento->SetDescription(titolo.c_str()),
                                   "IShellLinkW::SetDescription");
            !esito)
            return esito;
        Com<IPropertyStore> proprieta;
        if (auto esito =
                interfaccia_di(*collegamento.get(), proprieta, "IShellLinkW::QueryInterface");
            !esito)
            return esito;
        PROPVARIANT valore;
        PropVariantInit(&valore);
        valore.vt = VT_BSTR;
        valore.bstrVal = SysAllocString(titolo.c_str());
        if (valore.bstrVal == nullptr) return util::Esito::errore("the title could not be copied");
        const HRESULT scritto = proprieta->SetValue(CHIAVE_TITOLO, valore);
        // It frees the title copied above; a variant of this kind is always cleared.
        (void)PropVariantClear(&valore);
        if (auto esito = esito_com(scritto, "IPropertyStore::SetValue(System.Title)"); !esito)
            return esito;
        if (auto esito = esito_com(proprieta->Commit(), "IPropertyStore::Commit"); !esito)
            return esito;
        return esito_com(raccolta.AddObject(collegamento.get()), "IObjectCollection::AddObject");
    }
};

}  // namespace

BarraApplicazioni& barra_applicazioni() {
    static BarraWin32 barra;
    return barra;
}

}  // namespace lumora::sistema
