/*
 * Gives the tray tests two StatusNotifierWatcher peers that differ in where their callbacks run,
 * plus the helpers both lean on. Each peer opens its own connection through `connetti`, exports
 * the watcher object, asks the bus for the watcher name, and then records the registration calls
 * it receives. OsservatoreFinto is served by the test's thread, so its records grow while that
 * thread iterates the default context, and they need no lock. OsservatoreConHost runs a private
 * context on a second thread and calls back into the item's menu before recording, so a mutex
 * guards its records. Both hand a raw `this` to GDBus, which is why their destructors stop the
 * callbacks before the members go.
 */
#pragma once
// Real D-Bus peers for the tray tests, on a private bus of tests/supporto: a stand-in
// StatusNotifierWatcher and a plain client connection, both on GDBus. Their callbacks
// run on the global default main context, which the test's own thread iterates.

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "supporto/bus_privato.hpp"
#include "supporto/ciclo_glib.hpp"

namespace lumora::prova {

/// Queues `lavoro` on the global default main context: the "UI thread" of the tests.
inline bool posta_sul_ciclo(std::function<void()> lavoro) {
    // The closure is moved to the heap because it outlives this call. The source owns it: GLib
    // runs the destroy callback once the source is gone, whether or not the work ran.
    // G_PRIORITY_DEFAULT puts it on a level with other default-priority sources instead of behind
    // them, as the usual idle priority would.
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer d) -> gboolean {
            (*static_cast<std::function<void()>*>(d))();
            // One shot: the source is removed after the first run, which in turn frees the
            // closure.
            return G_SOURCE_REMOVE;
        },
        new std::function<void()>(std::move(lavoro)),
        [](gpointer d) { delete static_cast<std::function<void()>*>(d); });
    // Reports the work as accepted, which says nothing about whether it has run; that takes an
    // iteration of the default context.
    return true;
}

using lumora::test::BusPrivato;

/// A new connection of the test to `bus` (callbacks on the default context).
inline GDBusConnection* connetti(const BusPrivato& bus) {
    GError* errore = nullptr;
    // Opens a separate connection rather than GLib's shared session one, so each peer has a unique
    // name of its own and can be closed without touching the others. The caller owns the returned
    // reference.
    GDBusConnection* c = g_dbus_connection_new_for_address_sync(
        bus.indirizzo().c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &errore);
    if (c == nullptr) {
        // A failure is recorded without ending the test, so callers must cope with nullptr; both
        // watchers do.
        ADD_FAILURE() << "cannot connect to the private bus: " << testo_errore(errore);
        return nullptr;
    }
    // Closing the bus or losing it must not end the test process.
    g_dbus_connection_set_exit_on_close(c, FALSE);
    return c;
}

/// A stand-in org.kde.StatusNotifierWatcher: owns the name on its own connection and
/// records every RegisterStatusNotifierItem call. Destroying it closes the connection,
/// so the name goes away.
class OsservatoreFinto {
public:
    struct Registrazione {
        std::string mittente;
        std::string servizio;
    };
    struct Opzioni {
        /// Takes the name first and exports its object only at `esporta()`, as a
        /// watcher still starting does: calls meanwhile get UnknownObject.
        bool oggetto_dopo = false;
        /// IsStatusNotifierHostRegistered; none: the property is missing.
        std::optional<bool> host;
    };

    explicit OsservatoreFinto(const BusPrivato& bus) : OsservatoreFinto(bus, Opzioni{}) {}
    OsservatoreFinto(const BusPrivato& bus, Opzioni opzioni)
        : connessione_(connetti(bus)), opzioni_(opzioni) {
        prepara();
    }

    ~OsservatoreFinto() {
        // Without a connection nothing was exported or claimed, so there is nothing to undo.
        if (connessione_ == nullptr) return;
        // Unregister first: the callbacks hold a raw `this`, and no call may reach them once the
        // records are gone.
        if (oggetto_ != 0) g_dbus_connection_unregister_object(connessione_, oggetto_);
        g_dbus_connection_close_sync(connessione_, nullptr, nullptr);
        g_object_unref(connessione_);
    }

    // GDBus keeps the address of this object as callback data, so it must stay where it is and
    // cannot be copied.
    OsservatoreFinto(const OsservatoreFinto&) = delete;
    OsservatoreFinto& operator=(const OsservatoreFinto&) = delete;

    // A reference is enough here: the list changes on the thread that iterates the default
    // context, the same one that reads it. Keep no element across an iteration, since a new record
    // may reallocate the vector.
    const std::vector<Registrazione>& registrazioni() const { return registrazioni_; }

    /// Exports the watcher's object (with `oggetto_dopo`).
    void esporta() {
        // A second call does nothing, as 0 is the mark of "not exported yet".
        if (oggetto_ != 0) return;
        GError* errore = nullptr;
        GDBusNodeInfo* nodo = g_dbus_node_info_new_for_xml(xml(), &errore);
        ASSERT_NE(nodo, nullptr) << testo_errore(errore);
        static const GDBusInterfaceVTable vtable = {
            [](GDBusConnection*, const gchar* mittente, const gchar*, const gchar*, const gchar*,
               GVariant* parametri, GDBusMethodInvocation* chiamata, gpointer dati) {
                const gchar* servizio = nullptr;
                // `&s` borrows the string from `parametri`; the record below copies it into a
                // std::string before the call ends.
                g_variant_get(parametri, "(&s)", &servizio);
                static_cast<OsservatoreFinto*>(dati)->registrazioni_.push_back(
                    {mittente, servizio});
                g_dbus_method_invocation_return_value(chiamata, nullptr);
            },
            [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GError**,
               gpointer dati) -> GVariant* {
                // The dereference relies on `xml()`: the property is declared just when `host` has
                // a value, so GDBus has no reason to call this getter for a watcher built without
                // one.
                return g_variant_new_boolean(*static_cast<OsservatoreFinto*>(dati)->opzioni_.host);
            },
            nullptr,
            {}};
        oggetto_ =
            g_dbus_connection_register_object(connessione_, "/StatusNotifierWatcher",
                                              nodo->interfaces[0], &vtable, this, nullptr, &errore);
        // The registration holds its own reference to the interface description, so the parsed
        // node can be released at once.
        g_dbus_node_info_unref(nodo);
        ASSERT_NE(oggetto_, 0u) << testo_errore(errore);
    }

    /// A host registered with the watcher: the property turns true and the signal goes.
    void annuncia_host() {
        // The value is set before the signal goes, so an item that reacts by reading the property
        // finds true. If the object was exported without the property, setting it here does not
        // add it: the interface is fixed at export.
        opzioni_.host = true;
        g_dbus_connection_emit_signal(connessione_, nullptr, "/StatusNotifierWatcher",
                                      "org.kde.StatusNotifierWatcher",
                                      "StatusNotifierHostRegistered", nullptr, nullptr);
    }

private:
    const char* xml() const {
        if (opzioni_.host) {
            return R"(<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
</node>)";
        }
        return R"(<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
  </interface>
</node>)";
    }

    void prepara() {
        if (connessione_ == nullptr) return;
        // In the normal order the object exists before the name does, so an item that reacts to
        // the name finds something to call. `oggetto_dopo` leaves the export out and opens exactly
        // that gap.
        if (!opzioni_.oggetto_dopo) esporta();
        GError* errore = nullptr;
        GVariant* r = g_dbus_connection_call_sync(
            connessione_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
            "RequestName", g_variant_new("(su)", "org.kde.StatusNotifierWatcher", 4u),
            G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &errore);
        ASSERT_NE(r, nullptr) << testo_errore(errore);
        guint32 esito = 0;
        g_variant_get(r, "(u)", &esito);
        g_variant_unref(r);
        // Any other answer means this peer does not hold the name, for instance because an earlier
        // watcher is still alive on the same bus.
        ASSERT_EQ(esito, 1u) << "the watcher name is taken";
    }

    GDBusConnection* connessione_ = nullptr;
    Opzioni opzioni_;
    guint oggetto_ = 0;
    std::vector<Registrazione> registrazioni_;
};

/// A stand-in watcher served on a thread of its own, which asks every item that
/// registers for its menu's layout at once, as a host does, and records whether the
/// menu answered. Its thread keeps serving while the test's loop (where the item's menu
/// lives) does not run.
class OsservatoreConHost {
public:
    struct Registrazione {
        std::string servizio;
        bool menu_risponde = false;
        std::string risposta;
    };

    explicit OsservatoreConHost(const BusPrivato& bus) : contesto_(g_main_context_new()) {
        // GDBus delivers method calls to the context that was the thread default at registration.
        // Connecting and exporting between push and pop therefore ties the callbacks to
        // `contesto_` instead of the default context.
        g_main_context_push_thread_default(contesto_);
        connessione_ = connetti(bus);
        if (connessione_ != nullptr) prepara();
        // Must come before the thread starts: pushing a context also acquires it, and one thread
        // at a time can own it.
        g_main_context_pop_thread_default(contesto_);
        ciclo_ = g_main_loop_new(contesto_, FALSE);
        // Starts even when the connection failed, so the destructor has one path: stop the loop,
        // join, release.
        thread_ = std::thread([this] {
            g_main_context_push_thread_default(contesto_);
            g_main_loop_run(ciclo_);
            g_main_context_pop_thread_default(contesto_);
        });
    }

    ~OsservatoreConHost() {
        // The quit is queued as a source on the thread's own context. A direct g_main_loop_quit
        // could come before g_main_loop_run has begun and be lost, leaving the join below waiting
        // for good.
        GSource* fine = g_idle_source_new();
        g_source_set_callback(
            fine,
            [](gpointer c) -> gboolean {
                g_main_loop_quit(static_cast<GMainLoop*>(c));
                return G_SOURCE_REMOVE;
            },
            ciclo_, nullptr);
        g_source_attach(fine, contesto_);
        g_source_unref(fine);
        // After the join no callback can be running, so the connection, the loop and the records
        // can be taken down without a lock.
        thread_.join();
        if (connessione_ != nullptr) {
            if (oggetto_ != 0) g_dbus_connection_unregister_object(connessione_, oggetto_);
            g_dbus_connection_close_sync(connessione_, nullptr, nullptr);
            g_object_unref(connessione_);
        }
        g_main_loop_unref(ciclo_);
        g_main_context_unref(contesto_);
    }

    OsservatoreConHost(const OsservatoreConHost&) = delete;
    OsservatoreConHost& operator=(const OsservatoreConHost&) = delete;

    // Returns a copy made under the lock, because the serving thread may append while the caller
    // is reading.
    std::vector<Registrazione> registrazioni() const {
        std::lock_guard lock(mutex_);
        return registrazioni_;
    }

private:
    void prepara() {
        static const char* xml = R"(<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
  </interface>
</node>)";
        GError* errore = nullptr;
        GDBusNodeInfo* nodo = g_dbus_node_info_new_for_xml(xml, &errore);
        ASSERT_NE(nodo, nullptr) << testo_errore(errore);
        static const GDBusInterfaceVTable vtable = {
            [](GDBusConnection* c, const gchar* mittente, const gchar*, const gchar*, const gchar*,
               GVariant* parametri, GDBusMethodInvocation* chiamata, gpointer dati) {
                auto* io = static_cast<OsservatoreConHost*>(dati);
                const gchar* servizio = nullptr;
                g_variant_get(parametri, "(&s)", &servizio);
                Registrazione r;
                r.servizio = servizio;
                // The registration is answered before the menu is requested, so the item's call
                // completes whatever the menu does.
                g_dbus_method_invocation_return_value(chiamata, nullptr);
                // What a host does next: read the item's menu.
                GError* e = nullptr;
                // Blocks the watcher's thread for up to 10 seconds, while the test's loop stays
                // free to serve the menu. The arguments ask for the tree from the root 0, at full
                // depth (-1), with an empty list of property names, which means no filter.
                GVariant* layout = g_dbus_connection_call_sync(
                    c, mittente, "/MenuBar", "com.canonical.dbusmenu", "GetLayout",
                    g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)), nullptr,
                    G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, &e);
                r.menu_risponde = layout != nullptr;
                if (layout != nullptr) {
                    gchar* testo = g_variant_print(layout, FALSE);
                    r.risposta = testo;
                    g_free(testo);
                    g_variant_unref(layout);
                } else {
                    r.risposta = testo_errore(e);
                }
                // Locked after the menu call, so `registrazioni()` does not wait for the menu. A
                // listed record already carries its verdict and text.
                std::lock_guard lock(io->mutex_);
                io->registrazioni_.push_back(std::move(r));
            },
            nullptr,
            nullptr,
            {}};
        oggetto_ =
            g_dbus_connection_register_object(connessione_, "/StatusNotifierWatcher",
                                              nodo->interfaces[0], &vtable, this, nullptr, &errore);
        g_dbus_node_info_unref(nodo);
        ASSERT_NE(oggetto_, 0u) << testo_errore(errore);
        GVariant* r = g_dbus_connection_call_sync(
            connessione_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
            "RequestName", g_variant_new("(su)", "org.kde.StatusNotifierWatcher", 4u),
            G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &errore);
        ASSERT_NE(r, nullptr) << testo_errore(errore);
        g_variant_unref(r);
    }

    GMainContext* contesto_ = nullptr;
    GMainLoop* ciclo_ = nullptr;
    GDBusConnection* connessione_ = nullptr;
    guint oggetto_ = 0;
    // Started in the constructor's body, when the mutex and the list declared below already exist.
    std::thread thread_;
    mutable std::mutex mutex_;
    std::vector<Registrazione> registrazioni_;
};

}  // namespace lumora::prova
