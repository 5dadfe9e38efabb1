// Toasts through the Windows Runtime's ToastNotificationManager; the plain
// notification as a balloon of a notification-area icon of the service's own, added
// for the balloon (with the application's icon and the product's name as its tip) and
// removed once the balloon is gone, its texts shown as they are, cut to what a balloon
// holds; and the user's busy state through SHQueryUserNotificationState.

#include "sistema/notifiche.hpp"

#include <windows.h>

#include <shellapi.h>

#include <algorithm>
#include <deque>
#include <mutex>
#include <new>
#include <string>
#include <string_view>
#include <utility>

#include "sistema/win32/fila_messaggi.hpp"
#include "sistema/win32/icona_win.hpp"
#include "sistema/win32/testo_win.hpp"
#include "sistema/win32/winrt.hpp"
#include "sistema/xml_toast.hpp"

namespace lumora::sistema {

namespace winrt {

namespace {

/// The Activated handler of one toast. Windows may call it from any thread.
class GestoreAttivazione final : public IGestoreAttivazioneToast, public OggettoAgile {
public:
    explicit GestoreAttivazione(AttivazioneToast su_attivazione)
        : OggettoAgile(static_cast<IGestoreAttivazioneToast*>(this), IID_GESTORE_ATTIVAZIONE_TOAST),
          su_attivazione_(std::move(su_attivazione)) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** risultato) override {
        return chiedi_interfaccia(iid, risultato);
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return aggiungi_riferimento(); }
    ULONG STDMETHODCALLTYPE Release() override { return togli_riferimento(); }

    HRESULT STDMETHODCALLTYPE Invoke(IToastNotification* /*mittente*/,
                                     IInspectable* argomenti) override {
        std::string argomento;
        if (argomenti != nullptr) {
            Com<IToastActivatedEventArgs> attivazione;
            if (SUCCEEDED(
                    argomenti->QueryInterface(IID_TOAST_ACTIVATED_EVENT_ARGS,
                                              reinterpret_cast<void**>(attivazione.indirizzo()))) &&
                attivazione) {
                Hstring testo;
                if (SUCCEEDED(attivazione->get_Arguments(testo.indirizzo())))
                    argomento = testo.testo();
            }
        }
        // A click on the toast's body carries no argument.
        if (argomento.empty()) argomento = ARGOMENTO_CLIC_TOAST;
        if (su_attivazione_) {
            try {
                su_attivazione_(argomento);
            } catch (...) {
                // Nothing may cross back into Windows' thread.
            }
        }
        return S_OK;
    }

private:
    const AttivazioneToast su_attivazione_;
};

}  // namespace

Com<IGestoreAttivazioneToast> crea_gestore_attivazione(AttivazioneToast su_attivazione) {
    auto* gestore = new (std::nothrow) GestoreAttivazione(std::move(su_attivazione));
    return Com<IGestoreAttivazioneToast>(gestore);
}

}  // namespace winrt

namespace {

using namespace winrt;

/// The toast notifications shown last. Windows delivers a toast's activation to this
/// process only while its notification object lives, so each is kept until newer ones
/// push it out.
constexpr std::size_t MASSIMO_TOAST_VIVI = 25;

struct ToastVivi {
    std::mutex mutex;
    std::deque<Com<IToastNotification>> elenco;
};

ToastVivi& toast_vivi() {
    // Never destroyed: a late activation never meets a dead list.
    static auto* vivi = new ToastVivi;
    return *vivi;
}

void conserva(Com<IToastNotification> toast) {
    std::deque<Com<IToastNotification>> uscite;
    std::lock_guard lock(toast_vivi().mutex);
    auto& elenco = toast_vivi().elenco;
    elenco.push_back(std::move(toast));
    while (elenco.size() > MASSIMO_TOAST_VIVI) {
        uscite.push_back(std::move(elenco.front()));
        elenco.pop_front();
    }
}

/// The failure of the toast's step `passo`, with its result code (a success code: the
/// step answered no object).
util::Esito fallito(std::string_view passo, HRESULT esito) {
    if (SUCCEEDED(esito)) return util::Esito::errore(std::string(passo) + " answered no object");
    return util::Esito::errore(std::string(passo) + " failed: " + win32::testo_hresult(esito));
}

/// The toast's XML loaded into a runtime XML document; why not, in `errore`.
Com<IXmlDocument> documento(const std::string& xml, util::Esito& errore) {
    HRESULT esito = S_OK;
    auto ispezionabile = istanza(L"Windows.Data.Xml.Dom.XmlDocument", &esito);
    Com<IXmlDocumentIO> io;
    if (ispezionabile) io = chiedi<IXmlDocumentIO>(ispezionabile, IID_XML_DOCUMENT_IO, &esito);
    if (!io) {
        errore = fallito("the runtime's XML document", esito);
        return {};
    }
    auto testo = Hstring::da_utf8(xml);
    if (!testo) {
        errore = util::Esito::errore("the toast's XML could not be made a runtime string");
        return {};
    }
    if (esito = io->LoadXml(testo->get()); FAILED(esito)) {
        errore = fallito("LoadXml", esito);
        return {};
    }
    auto contenuto = chiedi<IXmlDocument>(ispezionabile, IID_XML_DOCUMENT, &esito);
    if (!contenuto) errore = fallito("the runtime's XML document", esito);
    return contenuto;
}

util::Esito mostra_toast(const Toast& toast) {
    util::Esito errore;
    auto contenuto = documento(xml_toast(toast), errore);
    if (!contenuto) return errore;

    HRESULT esito = S_OK;
    auto fabbrica_toast = fabbrica<IToastNotificationFactory>(
        L"Windows.UI.Notifications.ToastNotification", IID_TOAST_NOTIFICATION_FACTORY, &esito);
    if (!fabbrica_toast) return fallito("the toast notification factory", esito);
    Com<IToastNotification> notifica;
    esito = fabbrica_toast->CreateToastNotification(contenuto.get(), notifica.indirizzo());
    if (FAILED(esito) || !notifica) return fallito("CreateToastNotification", esito);

    auto gestore = crea_gestore_attivazione(toast.su_attivazione);
    if (!gestore) return util::Esito::errore("the activation handler could not be made");
    EventRegistrationToken gettone{};
    if (esito = notifica->add_Activated(gestore.get(), &gettone); FAILED(esito))
        return fallito("add_Activated", esito);

    auto gestione = fabbrica<IToastNotificationManagerStatics>(
        L"Windows.UI.Notifications.ToastNotificationManager",
        IID_TOAST_NOTIFICATION_MANAGER_STATICS, &esito);
    if (!gestione) return fallito("the toast notification manager", esito);
    auto identita = Hstring::da_utf8(toast.identita);
    if (!identita) return util::Esito::errore("the identity could not be made a runtime string");
    Com<IToastNotifier> notificatore;
    esito = gestione->CreateToastNotifierWithId(identita->get(), notificatore.indirizzo());
    if (FAILED(esito) || !notificatore)
        return fallito("CreateToastNotifierWithId(" + toast.identita + ")", esito);
    if (esito = notificatore->Show(notifica.get()); FAILED(esito)) return fallito("Show", esito);
    conserva(std::move(notifica));
    return {};
}

constexpr UINT ID_ICONA_FUMETTO = 1;
constexpr UINT MSG_ICONA_FUMETTO = WM_APP + 2;
constexpr UINT_PTR TIMER_RIMOZIONE = 1;
/// The icon goes away at the latest this long after the last balloon.
constexpr UINT RIMOZIONE_MS = 30000;

template <std::size_t N>
void copia(wchar_t (&destinazione)[N], const std::wstring& testo) {
    const std::size_t n = std::min(testo.size(), N - 1);
    testo.copy(destinazione, n);
    destinazione[n] = L'\0';
}

/// The balloons of one notification-area icon, on a thread of their own.
class Fumetti {
public:
    Fumetti(std::string nome, std::optional<util::ImmagineRgba> icona)
        : nome_(std::move(nome)), immagine_(std::move(icona)) {}

    ~Fumetti() {
        if (fila_) {
            fila_->esegui([this] { togli_icona(); });
            fila_.reset();
        }
    }

    util::Esito mostra(const std::string& titolo, const std::string& corpo) {
        std::lock_guard lock(mutex_);
        if (!fila_) {
            fila_ = win32::FilaMessaggi::avvia(
                [this](HWND, UINT messaggio, WPARAM w, LPARAM l, LRESULT& r) {
                    return su_messaggio(messaggio, w, l, r);
                });
            if (!fila_) return util::Esito::errore("the notification thread could not be started");
        }
        DWORD errore = ERROR_SUCCESS;
        fila_->esegui([&] { errore = mostra_fumetto(titolo, corpo); });
        if (errore != ERROR_SUCCESS)
            return util::Esito::errore("the notification could not be shown: " +
                                       win32::testo_errore_win32(errore));
        return {};
    }

private:
    NOTIFYICONDATAW dati_icona() const {
        NOTIFYICONDATAW d{};
        d.cbSize = sizeof(d);
        d.hWnd = fila_->finestra();
        d.uID = ID_ICONA_FUMETTO;
        return d;
    }

    /// On the balloons' thread.
    DWORD mostra_fumetto(const std::string& titolo, const std::string& corpo) {
        if (!aggiunta_) {
            if (!icona_ && immagine_) icona_ = win32::icona_da_rgba(*immagine_);
            NOTIFYICONDATAW d = dati_icona();
            d.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
            d.uCallbackMessage = MSG_ICONA_FUMETTO;
            // The system's icon is shared: it is never destroyed.
            d.hIcon = icona_ ? icona_.get() : LoadIconW(nullptr, IDI_APPLICATION);
            copia(d.szTip, win32::taglia_utf16(nome_, 127));
            if (!Shell_NotifyIconW(NIM_ADD, &d))
                return GetLastError() ? GetLastError() : ERROR_GEN_FAILURE;
            d.uVersion = NOTIFYICON_VERSION_4;
            Shell_NotifyIconW(NIM_SETVERSION, &d);
            aggiunta_ = true;
        }
        NOTIFYICONDATAW d = dati_icona();
        d.uFlags = NIF_INFO;
        d.dwInfoFlags = NIIF_INFO;
        copia(d.szInfoTitle, win32::taglia_utf16(titolo, 63));
        copia(d.szInfo, win32::taglia_utf16(corpo.empty() ? std::string(" ") : corpo, 255));
        if (!Shell_NotifyIconW(NIM_MODIFY, &d)) {
            const DWORD e = GetLastError();
            togli_icona();
            return e ? e : ERROR_GEN_FAILURE;
        }
        SetTimer(fila_->finestra(), TIMER_RIMOZIONE, RIMOZIONE_MS, nullptr);
        return ERROR_SUCCESS;
    }

    void togli_icona() {
        if (!aggiunta_) return;
        NOTIFYICONDATAW d = dati_icona();
        Shell_NotifyIconW(NIM_DELETE, &d);
        KillTimer(fila_->finestra(), TIMER_RIMOZIONE);
        aggiunta_ = false;
    }

    bool su_messaggio(UINT messaggio, WPARAM w, LPARAM l, LRESULT& r) {
        if (messaggio == WM_TIMER && w == TIMER_RIMOZIONE) {
            togli_icona();
            r = 0;
            return true;
        }
        if (messaggio == MSG_ICONA_FUMETTO) {
            // Version 4: the event in the low word of lParam.
            const UINT evento = LOWORD(l);
            if (evento == NIN_BALLOONTIMEOUT || evento == NIN_BALLOONUSERCLICK) togli_icona();
            r = 0;
            return true;
        }
        return false;
    }

    const std::string nome_;
    const std::optional<util::ImmagineRgba> immagine_;
    std::mutex mutex_;
    std::unique_ptr<win32::FilaMessaggi> fila_;
    // Used on the balloons' thread only; destroyed after the thread has ended.
    win32::Icona icona_;
    bool aggiunta_ = false;
};

class ServizioToastWinrt final : public ServizioToast {
public:
    ServizioToastWinrt(std::string nome_app, std::optional<util::ImmagineRgba> icona)
        : fumetti_(std::move(nome_app), std::move(icona)) {}

    util::Esito mostra(const Toast& toast) override {
        try {
            return mostra_toast(toast);
        } catch (const std::bad_alloc&) {
            return util::Esito::errore("out of memory");
        }
    }

    util::Esito mostra_semplice(const std::string& titolo, const std::string& corpo) override {
        return fumetti_.mostra(titolo, corpo);
    }

    bool utente_occupato() override {
        using Funzione = HRESULT(WINAPI*)(int*);
        static const Funzione interroga = [] {
            Funzione f = nullptr;
            if (HMODULE shell =
                    LoadLibraryExW(L"shell32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32)) {
                f = reinterpret_cast<Funzione>(
                    reinterpret_cast<void*>(GetProcAddress(shell, "SHQueryUserNotificationState")));
            }
            return f;
        }();
        int stato = 0;
        if (interroga == nullptr || FAILED(interroga(&stato))) return false;
        return stato_occupato(stato);
    }

private:
    Fumetti fumetti_;
};

}  // namespace

std::shared_ptr<ServizioToast> crea_servizio_toast(const std::string& nome_app,
                                                   const std::string& /*voce_desktop*/,
                                                   const std::optional<util::ImmagineRgba>& icona) {
    // The toast names its own application identity; nothing is contacted yet.
    return std::make_shared<ServizioToastWinrt>(nome_app, icona);
}

}  // namespace lumora::sistema
