// Toasts on Linux: freedesktop notifications with actions, through libnotify. The
// user's do-not-disturb switch is GNOME's "show-banners" setting, read through
// GSettings where that schema is installed.

#include "sistema/notifiche.hpp"

#include <gio/gio.h>
#include <libnotify/notify.h>

#include <deque>
#include <mutex>
#include <utility>

#include "util/risorsa.hpp"
#include "util/utf8.hpp"

namespace lumora::sistema {

namespace {

template <typename T>
using Oggetto = util::Risorsa<util::TrattiFunzione<T*, g_object_unref>>;
using Testo = util::Risorsa<util::TrattiFunzione<gchar*, g_free>>;
using Errore = util::Risorsa<util::TrattiFunzione<GError*, g_error_free>>;
using Schema = util::Risorsa<util::TrattiFunzione<GSettingsSchema*, g_settings_schema_unref>>;
/// A list of texts, each freed with the list.
void libera_testi(GList* lista) noexcept {
    g_list_free_full(lista, g_free);
}
using ListaTesti = util::Risorsa<util::TrattiFunzione<GList*, libera_testi>>;
using ChiaveSchema =
    util::Risorsa<util::TrattiFunzione<GSettingsSchemaKey*, g_settings_schema_key_unref>>;

/// Action key of a click on the notification itself.
constexpr const char* AZIONE_PREDEFINITA = "default";

/// Notifications whose actions can still arrive. libnotify delivers an action only
/// while its notification object lives, so each shown notification is kept until the
/// server reports it closed; the oldest go first when more than this many are open.
constexpr std::size_t MASSIMO_VIVE = 25;

/// Process-wide, like libnotify's own state: a notification may outlive the service
/// that showed it. Never destroyed, so a late signal never meets a dead list.
struct NotificheVive {
    std::mutex mutex;
    std::deque<NotifyNotification*> elenco;
};

NotificheVive& vive() {
    static auto* v = new NotificheVive;
    return *v;
}

/// Drops a reference from the GLib main loop, where libnotify's signals arrive, so
/// that it never races with a signal being handled for the same notification.
void rilascia_sul_ciclo(NotifyNotification* notifica) {
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer n) -> gboolean {
            g_object_unref(n);
            return G_SOURCE_REMOVE;
        },
        notifica, nullptr);
}

void su_chiusa(NotifyNotification* notifica, gpointer) {
    bool trovata = false;
    {
        std::lock_guard lock(vive().mutex);
        auto& elenco = vive().elenco;
        for (auto it = elenco.begin(); it != elenco.end(); ++it) {
            if (*it == notifica) {
                elenco.erase(it);
                trovata = true;
                break;
            }
        }
    }
    if (trovata) rilascia_sul_ciclo(notifica);
}

void conserva(NotifyNotification* notifica) {
    std::deque<NotifyNotification*> uscite;
    {
        std::lock_guard lock(vive().mutex);
        auto& elenco = vive().elenco;
        elenco.push_back(notifica);
        while (elenco.size() > MASSIMO_VIVE) {
            uscite.push_back(elenco.front());
            elenco.pop_front();
        }
    }
    for (NotifyNotification* n : uscite) rilascia_sul_ciclo(n);
}

/// What one action hands back, owned by libnotify (freed with the notification).
struct DatiAzione {
    AttivazioneToast callback;
    std::string argomento;
};

void su_azione(NotifyNotification*, char*, gpointer dati) {
    const auto* azione = static_cast<const DatiAzione*>(dati);
    if (azione->callback) azione->callback(azione->argomento);
}

void aggiungi_azione(NotifyNotification* notifica, const std::string& chiave,
                     const std::string& etichetta, const AttivazioneToast& callback,
                     const std::string& argomento) {
    const std::string testo = util::rendi_valido_utf8(etichetta);
    notify_notification_add_action(notifica, chiave.c_str(), testo.c_str(), su_azione,
                                   new DatiAzione{callback, argomento},
                                   [](gpointer d) { delete static_cast<DatiAzione*>(d); });
}

/// Whether the server reads markup in bodies: then "&", "<" and ">" of a plain text
/// must be escaped, or the text could add markup and links of its own.
bool legge_markup() {
    const ListaTesti capacita(notify_get_server_caps());
    for (GList* c = capacita.get(); c != nullptr; c = c->next) {
        if (g_strcmp0(static_cast<const char*>(c->data), "body-markup") == 0) return true;
    }
    return false;
}

/// A themed sound name of the freedesktop sound naming scheme.
const char* nome_suono(SuonoToast suono) {
    switch (suono) {
        case SuonoToast::Messaggio:
            return "message-new-instant";
        case SuonoToast::Promemoria:
            return "alarm-clock-elapsed";
        case SuonoToast::Sms:
            return "message";
        case SuonoToast::Silenzioso:
        case SuonoToast::Predefinito:
            break;
    }
    return nullptr;
}

class ServizioToastLinux final : public ServizioToast {
public:
    explicit ServizioToastLinux(const std::string& nome_app)
        : nome_app_(util::rendi_valido_utf8(nome_app)) {}

    // The toast's identity is not sent: a freedesktop server knows its sender by the
    // application name given to libnotify.
    bool mostra(const Toast& toast) override {
        // libnotify's process-wide state is not meant for concurrent callers.
        std::lock_guard lock(mutex_);
        if (!notify_is_initted() && !notify_init(nome_app_.c_str())) return false;

        // The summary is plain text by protocol; the body may be read as markup.
        const std::string titolo = util::rendi_valido_utf8(toast.titolo);
        std::string corpo = util::rendi_valido_utf8(toast.corpo);
        if (!corpo.empty() && legge_markup()) {
            const Testo protetto(
                g_markup_escape_text(corpo.c_str(), static_cast<gssize>(corpo.size())));
            corpo = protetto.get();
        }

        Oggetto<NotifyNotification> notifica(
            notify_notification_new(titolo.c_str(), corpo.c_str(), nullptr));
        if (toast.suono == SuonoToast::Silenzioso) {
            notify_notification_set_hint(notifica.get(), "suppress-sound",
                                         g_variant_new_boolean(TRUE));
        } else if (const char* nome = nome_suono(toast.suono)) {
            notify_notification_set_hint(notifica.get(), "sound-name", g_variant_new_string(nome));
        }

        // A click on the notification itself acts like its first button.
        aggiungi_azione(notifica.get(), AZIONE_PREDEFINITA,
                        toast.pulsanti.empty() ? "" : toast.pulsanti.front().etichetta,
                        toast.su_attivazione, ARGOMENTO_CLIC_TOAST);
        for (const PulsanteToast& pulsante : toast.pulsanti) {
            aggiungi_azione(notifica.get(), pulsante.argomento, pulsante.etichetta,
                            toast.su_attivazione, pulsante.argomento);
        }

        g_signal_connect(notifica.get(), "closed", G_CALLBACK(su_chiusa), nullptr);
        Errore errore;
        if (!notify_notification_show(notifica.get(), errore.indirizzo())) return false;
        conserva(notifica.cedi());
        return true;
    }

    bool utente_occupato() override {
        // Looked up first: creating settings for a schema that is not installed aborts.
        GSettingsSchemaSource* fonte = g_settings_schema_source_get_default();
        if (fonte == nullptr) return false;
        const Schema schema(
            g_settings_schema_source_lookup(fonte, "org.gnome.desktop.notifications", TRUE));
        if (!schema || !g_settings_schema_has_key(schema.get(), "show-banners")) return false;
        const ChiaveSchema chiave(g_settings_schema_get_key(schema.get(), "show-banners"));
        if (!g_variant_type_equal(g_settings_schema_key_get_value_type(chiave.get()),
                                  G_VARIANT_TYPE_BOOLEAN)) {
            return false;
        }
        const Oggetto<GSettings> impostazioni(g_settings_new_full(schema.get(), nullptr, nullptr));
        return !g_settings_get_boolean(impostazioni.get(), "show-banners");
    }

private:
    const std::string nome_app_;
    std::mutex mutex_;
};

}  // namespace

std::shared_ptr<ServizioToast> crea_servizio_toast(const std::string& nome_app) {
    return std::make_shared<ServizioToastLinux>(nome_app);
}

}  // namespace lumora::sistema
