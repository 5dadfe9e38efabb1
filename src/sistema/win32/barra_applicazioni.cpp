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

    bool aggiungi_pulsanti(ManigliaFinestra finestra,
                           std::span<const PulsanteMiniatura> pulsanti) override {
        auto nativi = in_thumbbutton(pulsanti);
        const HRESULT esito = elenco_->ThumbBarAddButtons(
            hwnd(finestra), static_cast<UINT>(nativi.size()), nativi.data());
        if (FAILED(esito)) scarta_errore();
        return SUCCEEDED(esito);
    }
    bool aggiorna_pulsanti(ManigliaFinestra finestra,
                           std::span<const PulsanteMiniatura> pulsanti) override {
        auto nativi = in_thumbbutton(pulsanti);
        const HRESULT esito = elenco_->ThumbBarUpdateButtons(
            hwnd(finestra), static_cast<UINT>(nativi.size()), nativi.data());
        if (FAILED(esito)) scarta_errore();
        return SUCCEEDED(esito);
    }
    bool imposta_sovrapposizione(ManigliaFinestra finestra, ManigliaIcona icona,
                                 std::string_view descrizione) override {
        const std::wstring testo = win32::utf8_a_utf16(descrizione);
        const HRESULT esito =
            elenco_->SetOverlayIcon(hwnd(finestra), reinterpret_cast<HICON>(icona),
                                    testo.empty() ? nullptr : testo.c_str());
        if (FAILED(esito)) scarta_errore();
        return SUCCEEDED(esito);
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

    bool installa_sottoclasse(ManigliaFinestra finestra, ProceduraSottoclasse procedura,
                              std::uintptr_t id, std::uintptr_t dati) override {
        auto* voce = new DatiSottoclasse{procedura, dati};
        auto& registro = registro_sottoclassi();
        std::lock_guard lock(registro.mutex);
        if (!SetWindowSubclass(hwnd(finestra), trampolino, id, reinterpret_cast<DWORD_PTR>(voce))) {
            delete voce;
            return false;
        }
        // Installing again replaced the reference data: the old record is freed.
        DatiSottoclasse*& posto = registro.voci[{hwnd(finestra), id}];
        delete posto;
        posto = voce;
        return true;
    }

    bool rimuovi_sottoclasse(ManigliaFinestra finestra, ProceduraSottoclasse procedura,
                             std::uintptr_t id) override {
        auto& registro = registro_sottoclassi();
        std::lock_guard lock(registro.mutex);
        const auto voce = registro.voci.find({hwnd(finestra), id});
        if (voce == registro.voci.end() || voce->second->procedura != procedura) return false;
        if (!RemoveWindowSubclass(hwnd(finestra), trampolino, id)) return false;
        delete voce->second;
        registro.voci.erase(voce);
        return true;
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

    bool pubblica_jump_list(std::span<const CompitoJumpList> compiti) override {
        Com<ICustomDestinationList> lista;
        if (FAILED(CoCreateInstance(CLASSE_LISTA_DESTINAZIONI, nullptr, CLSCTX_INPROC_SERVER,
                                    __uuidof(ICustomDestinationList),
                                    reinterpret_cast<void**>(lista.indirizzo()))) ||
            !lista)
            return fallita();
        UINT posti_minimi = 0;
        Com<IObjectArray> rimossi;  // only released
        if (FAILED(lista->BeginList(&posti_minimi, __uuidof(IObjectArray),
                                    reinterpret_cast<void**>(rimossi.indirizzo()))))
            return fallita();
        Com<IObjectCollection> raccolta;
        if (FAILED(CoCreateInstance(CLASSE_RACCOLTA_OGGETTI, nullptr, CLSCTX_INPROC_SERVER,
                                    __uuidof(IObjectCollection),
                                    reinterpret_cast<void**>(raccolta.indirizzo()))) ||
            !raccolta)
            return fallita();
        for (const CompitoJumpList& compito : compiti) {
            if (!aggiungi_compito(*raccolta.get(), compito)) return fallita();
        }
        Com<IObjectArray> matrice;
        if (FAILED(raccolta->QueryInterface(__uuidof(IObjectArray),
                                            reinterpret_cast<void**>(matrice.indirizzo()))) ||
            !matrice)
            return fallita();
        if (FAILED(lista->AddUserTasks(matrice.get()))) return fallita();
        if (FAILED(lista->CommitList())) return fallita();
        return true;
    }

    bool lampeggia(ManigliaFinestra finestra, Lampeggio modo) override {
        if (!IsWindow(hwnd(finestra))) return false;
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
        return true;
    }

    bool porta_in_primo_piano(ManigliaFinestra finestra) override {
        const bool portata = BringWindowToTop(hwnd(finestra)) != FALSE;
        (void)SetForegroundWindow(hwnd(finestra));
        return portata;
    }

private:
    /// A failure of the jump list: the error detail is released and the list, never
    /// committed, goes with its last reference.
    static bool fallita() {
        scarta_errore();
        return false;
    }

    static bool aggiungi_compito(IObjectCollection& raccolta, const CompitoJumpList& compito) {
        Com<IShellLinkW> collegamento;
        if (FAILED(CoCreateInstance(CLASSE_COLLEGAMENTO, nullptr, CLSCTX_INPROC_SERVER,
                                    __uuidof(IShellLinkW),
                                    reinterpret_cast<void**>(collegamento.indirizzo()))) ||
            !collegamento)
            return false;
        const std::wstring titolo = win32::utf8_a_utf16(compito.titolo);
        const std::wstring argomenti = win32::utf8_a_utf16(compito.argomenti);
        if (FAILED(collegamento->SetPath(compito.programma.wstring().c_str()))) return false;
        if (FAILED(collegamento->SetArguments(argomenti.c_str()))) return false;
        if (FAILED(collegamento->SetIconLocation(compito.icona.wstring().c_str(), 0))) return false;
        if (FAILED(collegamento->SetDescription(titolo.c_str()))) return false;
        Com<IPropertyStore> proprieta;
        if (FAILED(collegamento->QueryInterface(__uuidof(IPropertyStore),
                                                reinterpret_cast<void**>(proprieta.indirizzo()))) ||
            !proprieta)
            return false;
        PROPVARIANT valore;
        PropVariantInit(&valore);
        valore.vt = VT_BSTR;
        valore.bstrVal = SysAllocString(titolo.c_str());
        if (valore.bstrVal == nullptr) return false;
        const HRESULT scritto = proprieta->SetValue(CHIAVE_TITOLO, valore);
        (void)PropVariantClear(&valore);
        if (FAILED(scritto)) return false;
        if (FAILED(proprieta->Commit())) return false;
        return SUCCEEDED(raccolta.AddObject(collegamento.get()));
    }
};

}  // namespace

BarraApplicazioni& barra_applicazioni() {
    static BarraWin32 barra;
    return barra;
}

}  // namespace lumora::sistema
