// Toasts through the Windows Runtime's ToastNotificationManager, and the user's busy
// state through SHQueryUserNotificationState.

#include "sistema/notifiche.hpp"

#include <deque>
#include <mutex>
#include <new>
#include <utility>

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
            PuntatoreCom<IToastActivatedEventArgs> attivazione;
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

PuntatoreCom<IGestoreAttivazioneToast> crea_gestore_attivazione(AttivazioneToast su_attivazione) {
    auto* gestore = new (std::nothrow) GestoreAttivazione(std::move(su_attivazione));
    return PuntatoreCom<IGestoreAttivazioneToast>(gestore);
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
    std::deque<PuntatoreCom<IToastNotification>> elenco;
};

ToastVivi& toast_vivi() {
    // Never destroyed: a late activation never meets a dead list.
    static auto* vivi = new ToastVivi;
    return *vivi;
}

void conserva(PuntatoreCom<IToastNotification> toast) {
    std::deque<PuntatoreCom<IToastNotification>> uscite;
    std::lock_guard lock(toast_vivi().mutex);
    auto& elenco = toast_vivi().elenco;
    elenco.push_back(std::move(toast));
    while (elenco.size() > MASSIMO_TOAST_VIVI) {
        uscite.push_back(std::move(elenco.front()));
        elenco.pop_front();
    }
}

/// The toast's XML loaded into a runtime XML document.
PuntatoreCom<IXmlDocument> documento(const std::string& xml) {
    auto ispezionabile = istanza(L"Windows.Data.Xml.Dom.XmlDocument");
    auto io = chiedi<IXmlDocumentIO>(ispezionabile, IID_XML_DOCUMENT_IO);
    auto testo = Hstring::da_utf8(xml);
    if (!io || !testo || FAILED(io->LoadXml(testo->get()))) return {};
    return chiedi<IXmlDocument>(ispezionabile, IID_XML_DOCUMENT);
}

bool mostra_toast(const Toast& toast) {
    auto contenuto = documento(xml_toast(toast));
    if (!contenuto) return false;

    auto fabbrica_toast = fabbrica<IToastNotificationFactory>(
        L"Windows.UI.Notifications.ToastNotification", IID_TOAST_NOTIFICATION_FACTORY);
    PuntatoreCom<IToastNotification> notifica;
    if (!fabbrica_toast ||
        FAILED(fabbrica_toast->CreateToastNotification(contenuto.get(), notifica.indirizzo())) ||
        !notifica) {
        return false;
    }

    auto gestore = crea_gestore_attivazione(toast.su_attivazione);
    EventRegistrationToken gettone{};
    if (!gestore || FAILED(notifica->add_Activated(gestore.get(), &gettone))) return false;

    auto gestione = fabbrica<IToastNotificationManagerStatics>(
        L"Windows.UI.Notifications.ToastNotificationManager",
        IID_TOAST_NOTIFICATION_MANAGER_STATICS);
    auto identita = Hstring::da_utf8(toast.identita);
    PuntatoreCom<IToastNotifier> notificatore;
    if (!gestione || !identita ||
        FAILED(gestione->CreateToastNotifierWithId(identita->get(), notificatore.indirizzo())) ||
        !notificatore || FAILED(notificatore->Show(notifica.get()))) {
        return false;
    }
    conserva(std::move(notifica));
    return true;
}

class ServizioToastWinrt final : public ServizioToast {
public:
    bool mostra(const Toast& toast) override {
        try {
            return mostra_toast(toast);
        } catch (const std::bad_alloc&) {
            return false;
        }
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
};

}  // namespace

std::shared_ptr<ServizioToast> crea_servizio_toast(const std::string& /*nome_app*/,
                                                   const std::string& /*voce_desktop*/) {
    // The toast names its own application identity; nothing is contacted yet.
    return std::make_shared<ServizioToastWinrt>();
}

}  // namespace lumora::sistema
