// Toasts and the plain notification on Linux: freedesktop notifications through
// libnotify, sent only to a server that is there (server_notifiche.hpp) and in the
// form it reads: body markup where its capabilities say so, the client's icon and
// desktop entry on every one; a toast adds actions where the server has them, and its
// class and urgency as hints. The user's do-not-disturb switch is GNOME's "show-banners"
// setting, read through GSettings where that schema is installed.

#include "sistema/notifiche.hpp"

#include <gio/gio.h>
#include <libnotify/notify.h>

#include <algorithm>
#include <deque>
#include <filesystem>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "sistema/linux/classe_notifica.hpp"
#include "sistema/linux/server_notifiche.hpp"
#include "util/file.hpp"
#include "util/risorsa.hpp"
#include "util/utf8.hpp"

namespace lumora::sistema {

namespace incorporato {
extern const unsigned char ICONA_32_PNG[];
extern const std::size_t ICONA_32_PNG_DIMENSIONE;
}  // namespace incorporato

namespace {

template <typename T>
using Oggetto = util::Risorsa<util::TrattiFunzione<T*, g_object_unref>>;
using Testo = util::Risorsa<util::TrattiFunzione<gchar*, g_free>>;
using Errore = util::Risorsa<util::TrattiFunzione<GError*, g_error_free>>;
using Schema = util::Risorsa<util::TrattiFunzione<GSettingsSchema*, g_settings_schema_unref>>;
using ChiaveSchema =
    util::Risorsa<util::TrattiFunzione<GSettingsSchemaKey*, g_settings_schema_key_unref>>;

/// Action key of a click on the notification itself.
constexpr const char* AZIONE_PREDEFINITA = "default";

struct Viva {
    NotifyNotification* notifica;
    /// The unique bus name of the server that showed it.
    std::string server;
};

/// Process-wide, like libnotify's own state: a notification may outlive the service
/// that showed it. Never destroyed, so a late signal never meets a dead list.
struct NotificheVive {
    std::mutex mutex;
    std::deque<Viva> elenco;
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

/// Asks the server to close the notification, without waiting for its answer.
void chiudi_sul_server(NotifyNotification* notifica, const std::string& server) {
    gint id = 0;
    g_object_get(notifica, "id", &id, nullptr);
    const Oggetto<GDBusConnection> connessione(
        g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
    if (id <= 0 || !connessione) return;
    g_dbus_connection_call(connessione.get(), server.c_str(), "/org/freedesktop/Notifications",
                           "org.freedesktop.Notifications", "CloseNotification",
                           g_variant_new("(u)", static_cast<guint32>(id)), nullptr,
                           G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, nullptr, nullptr, nullptr);
}

void su_chiusa(NotifyNotification* notifica, gpointer) {
    bool trovata = false;
    {
        std::lock_guard lock(vive().mutex);
        auto& elenco = vive().elenco;
        for (auto it = elenco.begin(); it != elenco.end(); ++it) {
            if (it->notifica == notifica) {
                elenco.erase(it);
                trovata = true;
                break;
            }
        }
    }
    if (trovata) rilascia_sul_ciclo(notifica);
}

void conserva(NotifyNotification* notifica, const std::string& server) {
    std::vector<Viva> uscite;
    std::vector<Viva> da_chiudere;
    {
        std::lock_guard lock(vive().mutex);
        auto& elenco = vive().elenco;
        for (auto it = elenco.begin(); it != elenco.end();) {
            if (it->server != server) {
                uscite.push_back(std::move(*it));
                it = elenco.erase(it);
            } else {
                ++it;
            }
        }
        elenco.push_back({notifica, server});
        while (elenco.size() > MASSIMO_NOTIFICHE_VIVE) {
            da_chiudere.push_back(std::move(elenco.front()));
            elenco.pop_front();
        }
    }
    for (const Viva& v : da_chiudere) chiudi_sul_server(v.notifica, v.server);
    for (const Viva& v : uscite) rilascia_sul_ciclo(v.notifica);
    for (const Viva& v : da_chiudere) rilascia_sul_ciclo(v.notifica);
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

/// The client's icon as a file the server can read (the notification's application
/// icon), written once into the user's cache folder; empty when it cannot be written.
std::string uri_icona(const std::string& nome_cartella) {
    static std::mutex mutex;
    static std::optional<std::string> uri;
    std::lock_guard lock(mutex);
    if (uri) return *uri;
    uri = std::string();
    const bool nome_valido =
        !nome_cartella.empty() && nome_cartella != "." && nome_cartella != ".." &&
        std::all_of(nome_cartella.begin(), nome_cartella.end(),
                    [](char c) { return g_ascii_isalnum(c) || c == '.' || c == '-' || c == '_'; });
    const char* cache = g_get_user_cache_dir();
    if (!nome_valido || cache == nullptr || *cache != '/') return *uri;
    const auto percorso = std::filesystem::path(cache) / nome_cartella / "icona-notifiche.png";
    const std::string_view png(reinterpret_cast<const char*>(incorporato::ICONA_32_PNG),
                               incorporato::ICONA_32_PNG_DIMENSIONE);
    if (util::leggi_file(percorso) != png) {
        std::error_code ec;
        std::filesystem::create_directories(percorso.parent_path(), ec);
        if (!util::scrivi_file_atomico(percorso, png)) return *uri;
    }
    const Testo testo(g_filename_to_uri(percorso.c_str(), nullptr, nullptr));
    if (testo) uri = testo.get();
    return *uri;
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
    ServizioToastLinux(const std::string& nome_app, const std::string& voce_desktop)
        : nome_app_(util::rendi_valido_utf8(nome_app)),
          voce_desktop_(util::rendi_valido_utf8(voce_desktop)) {}

    // The toast's identity is not sent: a freedesktop server knows its sender by the
    // application name given to libnotify and by its desktop entry.
    util::Esito mostra(const Toast& toast) override {
        // libnotify's process-wide state is not meant for concurrent callers.
        std::lock_guard lock(mutex_);
        std::optional<ServerNotifiche> server;
        util::Esito esito;
        Oggetto<NotifyNotification> notifica = prepara(toast.titolo, toast.corpo, server, esito);
        if (!notifica) return esito;
        if (toast.suono == SuonoToast::Silenzioso) {
            notify_notification_set_hint(notifica.get(), "suppress-sound",
                                         g_variant_new_boolean(TRUE));
        } else if (const char* nome = nome_suono(toast.suono)) {
            notify_notification_set_hint(notifica.get(), "sound-name", g_variant_new_string(nome));
        }
        const ClasseNotifica classe = classe_notifica(toast.categoria);
        notify_notification_set_category(notifica.get(), std::string(classe.categoria).c_str());
        notify_notification_set_urgency(notifica.get(), static_cast<NotifyUrgency>(classe.urgenza));

        // A server without actions (notify-osd) would turn the notification into a
        // dialog window with buttons: it gets none, and nothing can come back.
        const bool con_azioni = server->puo("actions");
        if (con_azioni) {
            // A click on the notification itself acts like its first button.
            aggiungi_azione(notifica.get(), AZIONE_PREDEFINITA,
                            toast.pulsanti.empty() ? "" : toast.pulsanti.front().etichetta,
                            toast.su_attivazione, ARGOMENTO_CLIC_TOAST);
            for (const PulsanteToast& pulsante : toast.pulsanti) {
                aggiungi_azione(notifica.get(), pulsante.argomento, pulsante.etichetta,
                                toast.su_attivazione, pulsante.argomento);
            }
            g_signal_connect(notifica.get(), "closed", G_CALLBACK(su_chiusa), nullptr);
        }

        esito = invia(notifica.get());
        if (esito && con_azioni) {
            conserva(notifica.cedi(), server->proprietario);
        } else {
            rilascia_sul_ciclo(notifica.cedi());
        }
        return esito;
    }

    util::Esito mostra_semplice(const std::string& titolo, const std::string& corpo) override {
        std::lock_guard lock(mutex_);
        std::optional<ServerNotifiche> server;
        util::Esito esito;
        // Without actions nothing of ours is connected to it: the reference goes here.
        const Oggetto<NotifyNotification> notifica = prepara(titolo, corpo, server, esito);
        return notifica ? invia(notifica.get()) : esito;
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
    /// A notification of `titolo` and `corpo` for the server there is, with the hints
    /// every notification of the program carries (its icon and desktop entry); none
    /// when no server can show it or libnotify cannot start (why, in `errore`).
    /// Under `mutex_`.
    Oggetto<NotifyNotification> prepara(const std::string& titolo, const std::string& corpo,
                                        std::optional<ServerNotifiche>& server,
                                        util::Esito& errore) {
        // Asked first, within bounded times: without a server that can show it, the
        // notification fails at once instead of waiting on the bus.
        server = server_notifiche();
        if (!server) {
            errore = util::Esito::errore("no notification server can show it");
            return {};
        }
        if (!notify_is_initted() && !notify_init(nome_app_.c_str())) {
            errore = util::Esito::errore("libnotify could not start");
            return {};
        }
        // The summary is plain text by protocol; the body may be read as markup.
        const std::string sommario = util::rendi_valido_utf8(titolo);
        std::string testo = util::rendi_valido_utf8(corpo);
        if (!testo.empty() && server->puo("body-markup")) {
            const Testo protetto(
                g_markup_escape_text(testo.c_str(), static_cast<gssize>(testo.size())));
            testo = protetto.get();
        }
        const std::string icona = uri_icona(voce_desktop_.empty() ? nome_app_ : voce_desktop_);
        Oggetto<NotifyNotification> notifica(notify_notification_new(
            sommario.c_str(), testo.c_str(), icona.empty() ? nullptr : icona.c_str()));
        if (!voce_desktop_.empty()) {
            notify_notification_set_hint(notifica.get(), "desktop-entry",
                                         g_variant_new_string(voce_desktop_.c_str()));
        }
        return notifica;
    }

    /// Sends the notification; after a failure the server is asked for again next
    /// time (server_notifiche_guasto).
    static util::Esito invia(NotifyNotification* notifica) {
        Errore errore;
        if (notify_notification_show(notifica, errore.indirizzo())) return {};
        server_notifiche_guasto(errore &&
                                g_error_matches(errore.get(), G_IO_ERROR, G_IO_ERROR_TIMED_OUT));
        return util::Esito::errore(std::string("the notification could not be shown: ") +
                                   (errore ? errore->message : "unknown error"));
    }

    const std::string nome_app_;
    const std::string voce_desktop_;
    std::mutex mutex_;
};

}  // namespace

ClasseNotifica classe_notifica(std::string_view categoria) {
    if (categoria == "menzioni") return {"im.received", Urgenza::Normale};
    if (categoria == "ticket") return {"x-lumora.ticket", Urgenza::Normale};
    if (categoria == "bacheca") return {"x-lumora.bacheca", Urgenza::Normale};
    if (categoria == "eventi") return {"x-lumora.eventi", Urgenza::Normale};
    if (categoria == "voti") return {"x-lumora.voti", Urgenza::Bassa};
    return {"x-lumora.altro", Urgenza::Normale};
}

std::shared_ptr<ServizioToast> crea_servizio_toast(const std::string& nome_app,
                                                   const std::string& voce_desktop,
                                                   const std::optional<util::ImmagineRgba>&) {
    return std::make_shared<ServizioToastLinux>(nome_app, voce_desktop);
}

}  // namespace lumora::sistema
