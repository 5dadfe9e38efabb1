// The notification plugin on a session bus where no notification service runs:
// an error comes back, nothing crashes. (A file of its own: libnotify keeps
// process-wide state about the service it once found.)
#include <gtest/gtest.h>

#include "shell/contesto.hpp"
#include "shell/gtk/plugin/notifiche.hpp"
#include "shell/memoria/backend_memoria.hpp"
#include "supporto.hpp"
#include "supporto/app_plugin.hpp"

using namespace lumora::shell;

namespace {

TEST(NotificheSenzaServizio, UnErroreENessunCrash) {
    auto bus = prova::BusPrivato::avvia();
    ASSERT_TRUE(bus);
    setenv("DBUS_SESSION_BUS_ADDRESS", bus->indirizzo().c_str(), 1);
    auto contesto = lumora::test::contesto_prova();
    contesto.configurazione.nome_prodotto = "Lumora Prova";
    auto fatta = lumora::test::app_con_plugin(gtk::plugin_notifiche(), std::move(contesto));
    ASSERT_TRUE(fatta.ok()) << fatta.testo_errore();
    auto* notificatore = fatta.valore().handle().stato<Notificatore>();
    ASSERT_NE(notificatore, nullptr);
    const Esito esito = notificatore->mostra("T", "C");
    EXPECT_FALSE(esito.ok());
    EXPECT_FALSE(esito.testo().empty());
}

}  // namespace
