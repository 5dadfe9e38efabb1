#pragma once
// Real D-Bus peers for the tray tests: a private bus daemon, a stand-in
// StatusNotifierWatcher and a plain client connection, all on GDBus. Their callbacks
// run on the global default main context, which the test's own thread iterates.

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace lumora::prova {

inline std::string testo_errore(GError* errore) {
    std::string testo = errore != nullptr ? errore->message : "?";
    g_clear_error(&errore);
    return testo;
}

/// Iterates the global default main context until `condizione` holds; false after
/// `limite` (a safety net for a test that would otherwise hang, not a speed check).
inline bool attendi(const std::function<bool()>& condizione,
                    std::chrono::milliseconds limite = std::chrono::seconds(10)) {
    const auto fine = std::chrono::steady_clock::now() + limite;
    while (!condizione()) {
        if (std::chrono::steady_clock::now() > fine) return false;
        if (!g_main_context_iteration(nullptr, FALSE)) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

/// Queues `lavoro` on the global default main context: the "UI thread" of the tests.
inline bool posta_sul_ciclo(std::function<void()> lavoro) {
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer d) -> gboolean {
            (*static_cast<std::function<void()>*>(d))();
            return G_SOURCE_REMOVE;
        },
        new std::function<void()>(std::move(lavoro)),
        [](gpointer d) { delete static_cast<std::function<void()>*>(d); });
    return true;
}

/// A dbus-daemon of its own, listening in a temporary folder, with no activatable
/// services: nothing on it but what the test puts there.
class BusPrivato {
public:
    BusPrivato() {
        GError* errore = nullptr;
        gchar* cartella = g_dir_make_tmp("lumora-bus-XXXXXX", &errore);
        if (cartella == nullptr) {
            ADD_FAILURE() << testo_errore(errore);
            return;
        }
        cartella_ = cartella;
        g_free(cartella);
        const auto configurazione = cartella_ / "bus.conf";
        std::ofstream(configurazione) << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                                         " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                                         "<busconfig>\n"
                                         "  <type>session</type>\n"
                                         "  <listen>unix:dir="
                                      << cartella_.string()
                                      << "</listen>\n"
                                         "  <auth>EXTERNAL</auth>\n"
                                         "  <policy context=\"default\">\n"
                                         "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                                         "    <allow eavesdrop=\"true\"/>\n"
                                         "    <allow own=\"*\"/>\n"
                                         "  </policy>\n"
                                         "</busconfig>\n";
        const std::string opzione = "--config-file=" + configurazione.string();
        // Its warnings (it cannot raise its file limit as a plain user) are noise here; a
        // daemon that fails to start shows as a missing address below.
        demone_ = g_subprocess_new(
            static_cast<GSubprocessFlags>(G_SUBPROCESS_FLAGS_STDOUT_PIPE | G_SUBPROCESS_FLAGS_STDERR_SILENCE), &errore, "dbus-daemon", opzione.c_str(),
                                   "--nofork", "--print-address", nullptr);
        if (demone_ == nullptr) {
            ADD_FAILURE() << "dbus-daemon: " << testo_errore(errore);
            return;
        }
        GDataInputStream* righe = g_data_input_stream_new(g_subprocess_get_stdout_pipe(demone_));
        gchar* riga = g_data_input_stream_read_line(righe, nullptr, nullptr, &errore);
        g_object_unref(righe);
        if (riga == nullptr) {
            ADD_FAILURE() << "no address from dbus-daemon: " << testo_errore(errore);
            return;
        }
        indirizzo_ = riga;
        g_free(riga);
    }

    ~BusPrivato() {
        if (demone_ != nullptr) {
            g_subprocess_force_exit(demone_);
            g_subprocess_wait(demone_, nullptr, nullptr);
            g_object_unref(demone_);
        }
        std::error_code ec;
        if (!cartella_.empty()) std::filesystem::remove_all(cartella_, ec);
    }

    BusPrivato(const BusPrivato&) = delete;
    BusPrivato& operator=(const BusPrivato&) = delete;

    const std::string& indirizzo() const { return indirizzo_; }

    /// A new connection of the test to this bus (callbacks on the default context).
    GDBusConnection* connetti() const {
        GError* errore = nullptr;
        GDBusConnection* c = g_dbus_connection_new_for_address_sync(
            indirizzo_.c_str(),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, &errore);
        if (c == nullptr) {
            ADD_FAILURE() << "cannot connect to the private bus: " << testo_errore(errore);
            return nullptr;
        }
        g_dbus_connection_set_exit_on_close(c, FALSE);
        return c;
    }

    struct Uscita {
        int codice = -1;
        std::string testo;
        std::string errori;
    };

    /// Runs `gdbus` as a process of its own with this bus as its session bus, and
    /// waits for it.
    Uscita gdbus(const std::vector<std::string>& argomenti) const {
        GSubprocessLauncher* avvio = g_subprocess_launcher_new(
            static_cast<GSubprocessFlags>(G_SUBPROCESS_FLAGS_STDOUT_PIPE | G_SUBPROCESS_FLAGS_STDERR_PIPE));
        g_subprocess_launcher_setenv(avvio, "DBUS_SESSION_BUS_ADDRESS", indirizzo_.c_str(), TRUE);
        std::vector<const gchar*> argv{"gdbus"};
        for (const auto& a : argomenti) argv.push_back(a.c_str());
        argv.push_back(nullptr);
        GError* errore = nullptr;
        GSubprocess* processo = g_subprocess_launcher_spawnv(avvio, argv.data(), &errore);
        g_object_unref(avvio);
        Uscita uscita;
        if (processo == nullptr) {
            uscita.errori = testo_errore(errore);
            return uscita;
        }
        gchar* testo = nullptr;
        gchar* errori = nullptr;
        if (g_subprocess_communicate_utf8(processo, nullptr, nullptr, &testo, &errori, &errore)) {
            uscita.codice = g_subprocess_get_exit_status(processo);
        } else {
            uscita.errori = testo_errore(errore);
        }
        uscita.testo = testo != nullptr ? testo : "";
        uscita.errori += errori != nullptr ? errori : "";
        g_free(testo);
        g_free(errori);
        g_object_unref(processo);
        return uscita;
    }

private:
    std::filesystem::path cartella_;
    GSubprocess* demone_ = nullptr;
    std::string indirizzo_;
};

/// A stand-in org.kde.StatusNotifierWatcher: owns the name on its own connection and
/// records every RegisterStatusNotifierItem call. Destroying it closes the connection,
/// so the name goes away.
class OsservatoreFinto {
public:
    struct Registrazione {
        std::string mittente;
        std::string servizio;
    };

    explicit OsservatoreFinto(const BusPrivato& bus) : connessione_(bus.connetti()) { prepara(); }

    ~OsservatoreFinto() {
        if (connessione_ == nullptr) return;
        if (oggetto_ != 0) g_dbus_connection_unregister_object(connessione_, oggetto_);
        g_dbus_connection_close_sync(connessione_, nullptr, nullptr);
        g_object_unref(connessione_);
    }

    OsservatoreFinto(const OsservatoreFinto&) = delete;
    OsservatoreFinto& operator=(const OsservatoreFinto&) = delete;

    const std::vector<Registrazione>& registrazioni() const { return registrazioni_; }

private:
    void prepara() {
        if (connessione_ == nullptr) return;
        static const char* xml = R"(<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
  </interface>
</node>)";
        GError* errore = nullptr;
        GDBusNodeInfo* nodo = g_dbus_node_info_new_for_xml(xml, &errore);
        ASSERT_NE(nodo, nullptr) << testo_errore(errore);
        static const GDBusInterfaceVTable vtable = {
            [](GDBusConnection*, const gchar* mittente, const gchar*, const gchar*, const gchar*,
               GVariant* parametri, GDBusMethodInvocation* chiamata, gpointer dati) {
                const gchar* servizio = nullptr;
                g_variant_get(parametri, "(&s)", &servizio);
                static_cast<OsservatoreFinto*>(dati)->registrazioni_.push_back({mittente, servizio});
                g_dbus_method_invocation_return_value(chiamata, nullptr);
            },
            nullptr, nullptr, {}};
        oggetto_ = g_dbus_connection_register_object(connessione_, "/StatusNotifierWatcher", nodo->interfaces[0],
                                                     &vtable, this, nullptr, &errore);
        g_dbus_node_info_unref(nodo);
        ASSERT_NE(oggetto_, 0u) << testo_errore(errore);
        GVariant* r = g_dbus_connection_call_sync(connessione_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "RequestName",
                                                  g_variant_new("(su)", "org.kde.StatusNotifierWatcher", 4u),
                                                  G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &errore);
        ASSERT_NE(r, nullptr) << testo_errore(errore);
        guint32 esito = 0;
        g_variant_get(r, "(u)", &esito);
        g_variant_unref(r);
        ASSERT_EQ(esito, 1u) << "the watcher name is taken";
    }

    GDBusConnection* connessione_ = nullptr;
    guint oggetto_ = 0;
    std::vector<Registrazione> registrazioni_;
};

}  // namespace lumora::prova
