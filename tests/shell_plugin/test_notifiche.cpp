// The notification plugin against a stand-in notification service on a private
// session bus: a GDBus server of this test that records every notification.
#include "shell/gtk/plugin/notifiche.hpp"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <mutex>
#include <thread>

#include "shell/contesto.hpp"
#include "shell/memoria/backend_memoria.hpp"
#include "supporto/app_plugin.hpp"
#include "sistema/linux/server_notifiche.hpp"
#include "supporto.hpp"

using namespace lumora::shell;

namespace {

struct Ricevuta {
    std::string app;
    std::string titolo;
    std::string corpo;
    bool operator==(const Ricevuta&) const = default;
};

/// org.freedesktop.Notifications on its own connection and thread.
class ServizioNotificheFinto {
public:
    ServizioNotificheFinto(const std::string& indirizzo, std::vector<std::string> capacita)
        : capacita_(std::move(capacita)) {
        contesto_ = g_main_context_new();
        ciclo_ = g_main_loop_new(contesto_, FALSE);
        connessione_ = g_dbus_connection_new_for_address_sync(
            indirizzo.c_str(),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, nullptr);
        if (!connessione_) return;
        GDBusNodeInfo* nodo = g_dbus_node_info_new_for_xml(
            "<node><interface name='org.freedesktop.Notifications'>"
            "<method name='Notify'><arg type='s' direction='in'/><arg type='u' direction='in'/>"
            "<arg type='s' direction='in'/><arg type='s' direction='in'/><arg type='s' "
            "direction='in'/>"
            "<arg type='as' direction='in'/><arg type='a{sv}' direction='in'/><arg type='i' "
            "direction='in'/>"
            "<arg type='u' direction='out'/></method>"
            "<method name='GetCapabilities'><arg type='as' direction='out'/></method>"
            "<method name='GetServerInformation'><arg type='s' direction='out'/><arg type='s' "
            "direction='out'/>"
            "<arg type='s' direction='out'/><arg type='s' direction='out'/></method>"
            "<method name='CloseNotification'><arg type='u' direction='in'/></method>"
            "</interface></node>",
            nullptr);
        static const GDBusInterfaceVTable tabella = {
            &ServizioNotificheFinto::chiamata, nullptr, nullptr, {}};
        g_main_context_push_thread_default(contesto_);
        g_dbus_connection_register_object(connessione_, "/org/freedesktop/Notifications",
                                          nodo->interfaces[0], &tabella, this, nullptr, nullptr);
        g_main_context_pop_thread_default(contesto_);
        g_dbus_node_info_unref(nodo);
        GVariant* r = g_dbus_connection_call_sync(
            connessione_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
            "RequestName", g_variant_new("(su)", "org.freedesktop.Notifications", 4u),
            G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
        if (r) {
            guint32 esito = 0;
            g_variant_get(r, "(u)", &esito);
            pronto_ = esito == 1;
            g_variant_unref(r);
        }
        thread_ = std::thread([this] {
            g_main_context_push_thread_default(contesto_);
            g_main_loop_run(ciclo_);
            g_main_context_pop_thread_default(contesto_);
        });
    }

    ~ServizioNotificheFinto() {
        if (thread_.joinable()) {
            GSource* s = g_idle_source_new();
            g_source_set_callback(
                s,
                [](gpointer c) -> gboolean {
                    g_main_loop_quit(static_cast<GMainLoop*>(c));
                    return G_SOURCE_REMOVE;
                },
                ciclo_, nullptr);
            g_source_attach(s, contesto_);
            g_source_unref(s);
            thread_.join();
        }
        if (connessione_) {
            g_dbus_connection_close_sync(connessione_, nullptr, nullptr);
            g_object_unref(connessione_);
        }
        g_main_loop_unref(ciclo_);
        g_main_context_unref(contesto_);
    }

    bool pronto() const { return pronto_; }
    void imposta_capacita(std::vector<std::string> capacita) {
        std::lock_guard lock(mutex_);
        capacita_ = std::move(capacita);
    }
    std::vector<Ricevuta> ricevute() const {
        std::lock_guard lock(mutex_);
        return ricevute_;
    }

private:
    static void chiamata(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                         const gchar* metodo, GVariant* parametri,
                         GDBusMethodInvocation* invocazione, gpointer dati) {
        auto* io = static_cast<ServizioNotificheFinto*>(dati);
        const std::string m = metodo;
        if (m == "Notify") {
            const gchar* app = nullptr;
            const gchar* titolo = nullptr;
            const gchar* corpo = nullptr;
            g_variant_get_child(parametri, 0, "&s", &app);
            g_variant_get_child(parametri, 3, "&s", &titolo);
            g_variant_get_child(parametri, 4, "&s", &corpo);
            {
                std::lock_guard lock(io->mutex_);
                io->ricevute_.push_back({app, titolo, corpo});
            }
            g_dbus_method_invocation_return_value(invocazione, g_variant_new("(u)", 7u));
        } else if (m == "GetCapabilities") {
            GVariantBuilder b;
            g_variant_builder_init(&b, G_VARIANT_TYPE("as"));
            std::lock_guard lock(io->mutex_);
            for (const auto& c : io->capacita_) g_variant_builder_add(&b, "s", c.c_str());
            g_dbus_method_invocation_return_value(invocazione, g_variant_new("(as)", &b));
        } else if (m == "GetServerInformation") {
            g_dbus_method_invocation_return_value(
                invocazione, g_variant_new("(ssss)", "finto", "prova", "1", "1.2"));
        } else {
            g_dbus_method_invocation_return_value(invocazione, nullptr);
        }
    }

    std::vector<std::string> capacita_;
    GMainContext* contesto_ = nullptr;
    GMainLoop* ciclo_ = nullptr;
    GDBusConnection* connessione_ = nullptr;
    bool pronto_ = false;
    std::thread thread_;
    mutable std::mutex mutex_;
    std::vector<Ricevuta> ricevute_;
};

/// libnotify keeps process-wide state (its bus connection and its proxy of the
/// service), so the bus and the service live as long as the suite.
class Notifiche : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        bus_ = prova::BusPrivato::avvia().release();
        ASSERT_NE(bus_, nullptr);
        setenv("DBUS_SESSION_BUS_ADDRESS", bus_->indirizzo().c_str(), 1);
        servizio_ = new ServizioNotificheFinto(bus_->indirizzo(), {"body"});
    }

    static void TearDownTestSuite() {
        delete servizio_;
        delete bus_;
        servizio_ = nullptr;
        bus_ = nullptr;
    }

    void SetUp() override {
        ASSERT_NE(bus_, nullptr);
        ASSERT_TRUE(servizio_->pronto());
        servizio_->imposta_capacita({"body", "body-markup"});
        lumora::sistema::dimentica_server_notifiche();
        auto contesto = lumora::test::contesto_prova();
        contesto.configurazione.nome_prodotto = "Lumora Prova";
        auto fatta = lumora::test::app_con_plugin(gtk::plugin_notifiche(), std::move(contesto));
        ASSERT_TRUE(fatta.ok()) << fatta.testo_errore();
        applicazione_.emplace(std::move(fatta.valore()));
        notificatore_ = applicazione_->handle().stato<Notificatore>();
        ASSERT_NE(notificatore_, nullptr);
        gia_ricevute_ = servizio_->ricevute().size();
    }

    /// What the service received during this test.
    std::vector<Ricevuta> ricevute() const {
        auto tutte = servizio_->ricevute();
        return {tutte.begin() + static_cast<std::ptrdiff_t>(gia_ricevute_), tutte.end()};
    }

    static prova::BusPrivato* bus_;
    static ServizioNotificheFinto* servizio_;
    std::optional<Applicazione> applicazione_;
    Notificatore* notificatore_ = nullptr;
    std::size_t gia_ricevute_ = 0;
};

prova::BusPrivato* Notifiche::bus_ = nullptr;
ServizioNotificheFinto* Notifiche::servizio_ = nullptr;

TEST_F(Notifiche, ArrivanoAlServizioColNomeDelProdotto) {
    const Esito esito =
        notificatore_->mostra("Lumora è ancora aperta", "Per chiuderla: tasto destro → Esci.");
    ASSERT_TRUE(esito.ok()) << esito.testo();
    // Text on the bus is UTF-8: an invalid byte becomes U+FFFD instead of breaking the call.
    ASSERT_TRUE(notificatore_->mostra("Titolo \xff", "corpo").ok());
    EXPECT_EQ(ricevute(),
              (std::vector<Ricevuta>{
                  {"Lumora Prova", "Lumora è ancora aperta", "Per chiuderla: tasto destro → Esci."},
                  {"Lumora Prova", "Titolo \xef\xbf\xbd", "corpo"},
              }));
}

TEST_F(Notifiche, IlCorpoEMostratoComeTesto) {
    struct Caso {
        std::vector<std::string> capacita;
        std::string atteso;
    };
    const std::vector<Caso> casi = {
        {{"body", "body-markup"}, "a &lt;b&gt;x&lt;/b&gt; &amp; y"},
        {{"body"}, "a <b>x</b> & y"},
    };
    for (const auto& c : casi) {
        SCOPED_TRACE(c.atteso);
        // Another server, as far as the client can tell: what it learned is forgotten.
        servizio_->imposta_capacita(c.capacita);
        lumora::sistema::dimentica_server_notifiche();
        ASSERT_TRUE(notificatore_->mostra("T", "a <b>x</b> & y").ok());
        ASSERT_FALSE(ricevute().empty());
        EXPECT_EQ(ricevute().back().corpo, c.atteso);
    }
}

}  // namespace
