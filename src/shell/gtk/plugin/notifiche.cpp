#include "shell/gtk/plugin/notifiche.hpp"

#include <libnotify/notify.h>

#include <mutex>

#include "shell/contesto.hpp"
#include "shell/gtk/risorse_glib.hpp"
#include "sistema/linux/server_notifiche.hpp"
#include "util/utf8.hpp"

namespace lumora::shell::gtk {

namespace {

class ServizioNotifiche final : public Notificatore {
public:
    explicit ServizioNotifiche(const std::string& nome_app) {
        const std::string nome = util::rendi_valido_utf8(nome_app);
        pronto_ = notify_init(nome.c_str());
    }

    Esito mostra(const std::string& titolo, const std::string& corpo) override {
        // libnotify keeps process-wide state: one notification at a time.
        std::lock_guard lock(mutex_);
        if (!pronto_) return Esito::errore("libnotify could not start");
        // Asked first, within bounded times, as the toasts do: without a server the
        // notification fails at once instead of waiting on the bus.
        const auto server = sistema::server_notifiche();
        if (!server) return Esito::errore("no notification server can show it");
        // Text on the bus must be valid UTF-8.
        const std::string sommario = util::rendi_valido_utf8(titolo);
        std::string testo = util::rendi_valido_utf8(corpo);
        if (server->puo("body-markup")) {
            const TestoG protetto(
                g_markup_escape_text(testo.c_str(), static_cast<gssize>(testo.size())));
            testo = protetto.get();
        }
        const OggettoG<NotifyNotification> notifica(
            notify_notification_new(sommario.c_str(), testo.c_str(), nullptr));
        ErroreG errore;
        if (!notify_notification_show(notifica.get(), errore.indirizzo())) {
            sistema::server_notifiche_guasto(
                errore && g_error_matches(errore.get(), G_IO_ERROR, G_IO_ERROR_TIMED_OUT));
            return Esito::errore(std::string("the notification could not be shown: ") +
                                 messaggio(errore));
        }
        return {};
    }

private:
    std::mutex mutex_;
    bool pronto_ = false;
};

class PluginNotifiche final : public Plugin {
public:
    std::string nome() const override { return "notification"; }
    Esito inizializza(const AppHandle& app) override {
        app.registra_servizio<Notificatore>(
            std::make_shared<ServizioNotifiche>(app.contesto().configurazione.nome_prodotto));
        return {};
    }
};

}  // namespace

std::unique_ptr<Plugin> plugin_notifiche() {
    return std::make_unique<PluginNotifiche>();
}

}  // namespace lumora::shell::gtk
