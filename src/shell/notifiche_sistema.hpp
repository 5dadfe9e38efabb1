#pragma once
// The notification plugin's service, the same on every backend: the system's one
// notification service (sistema/notifiche.hpp) is registered for the client's toasts,
// and the plain notification (Notificatore) goes through that same service.

#include <memory>
#include <string>
#include <utility>

#include "shell/app.hpp"
#include "shell/servizi.hpp"
#include "sistema/notifiche.hpp"

namespace lumora::shell {

/// The plain notification through the system's notification service.
class NotificatoreDiSistema final : public Notificatore {
public:
    explicit NotificatoreDiSistema(std::shared_ptr<sistema::ServizioToast> servizio)
        : servizio_(std::move(servizio)) {}
    Esito mostra(const std::string& titolo, const std::string& corpo) override {
        return servizio_->mostra_semplice(titolo, corpo);
    }

private:
    const std::shared_ptr<sistema::ServizioToast> servizio_;
};

/// Registers `servizio` as the application's notification service and the plain
/// notification over it. A service registered before stays the toasts' one.
inline Esito registra_notifiche(const AppHandle& app,
                                std::shared_ptr<sistema::ServizioToast> servizio) {
    // Either registration is refused when the service is there already, and that one stays.
    (void)app.registra_servizio<sistema::ServizioToast>(servizio);
    (void)app.registra_servizio<Notificatore>(
        std::make_shared<NotificatoreDiSistema>(std::move(servizio)));
    return {};
}

}  // namespace lumora::shell
