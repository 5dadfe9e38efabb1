/*
 * Puts a scripted notification server on a bus address and lets a test see what its clients sent.
 * Two threads meet here: the server thread runs a GLib loop on a private context and handles
 * method calls in chiamata, while the test thread sets the behaviour and reads the records. The
 * mutex stands between them, and the readers hand out copies. Signals go the other way, sent
 * straight from the test thread through the shared connection. A test should check pronto before
 * relying on the server.
 */
#pragma once
// Real peers for the toast service, on a private bus of tests/supporto (no activatable
// services): a stand-in notification server that records every Notify call and emits
// ActionInvoked and NotificationClosed on demand. It answers from its own thread at
// once, as a server does; it can be told to answer without "actions" (as notify-osd
// does), to refuse notifications, or to leave GetCapabilities unanswered (a server
// that hangs).

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "supporto/bus_privato.hpp"
#include "supporto/cartelle.hpp"
#include "supporto/ciclo_glib.hpp"

namespace lumora::prova {

using lumora::test::CartellaTemporanea;

using lumora::test::BusPrivato;

/// One Notify call as the server received it.
struct NotificaRicevuta {
    // The id this server gave the call, which invoca_azione and chiudi take to refer to it.
    std::uint32_t id = 0;
    std::string app;
    std::string icona;
    std::string titolo;
    std::string corpo;
    /// (key, label) in the order they were sent.
    std::vector<std::pair<std::string, std::string>> azioni;
    /// Hint name -> its value as GVariant text ("true", "'message'").
    std::map<std::string, std::string> suggerimenti;
};

/// org.freedesktop.Notifications on its own connection, served by its own thread.
class ServerNotificheFinto {
public:
    // Connects, exports the object, claims the name and only then starts the thread. A failed step
    // records a test failure and returns early, which leaves pronto_ false and thread_ not
    // joinable; the destructor copes with both.
    explicit ServerNotificheFinto(const std::string& indirizzo) {
        contesto_ = g_main_context_new();
        ciclo_ = g_main_loop_new(contesto_, FALSE);
        GError* errore = nullptr;
        // An address connection isn't a bus client by itself: the MESSAGE_BUS_CONNECTION flag
        // makes GDBus send the Hello call that the bus demands before anything else.
        connessione_ = g_dbus_connection_new_for_address_sync(
            indirizzo.c_str(),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, &errore);
        if (connessione_ == nullptr) {
            ADD_FAILURE() << testo_errore(errore);
            return;
        }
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
            "<signal name='NotificationClosed'><arg type='u'/><arg type='u'/></signal>"
            "<signal name='ActionInvoked'><arg type='u'/><arg type='s'/></signal>"
            "</interface></node>",
            &errore);
        if (nodo == nullptr) {
            ADD_FAILURE() << testo_errore(errore);
            return;
        }
        static const GDBusInterfaceVTable tabella = {
            &ServerNotificheFinto::chiamata, nullptr, nullptr, {}};
        // GDBus delivers the calls for an object in the context that was the thread default when
        // it was registered. Without this push they would go to the caller's default context, and
        // a test thread blocked in a synchronous Notify could never be answered.
        g_main_context_push_thread_default(contesto_);
        g_dbus_connection_register_object(connessione_, "/org/freedesktop/Notifications",
                                          nodo->interfaces[0], &tabella, this, nullptr, nullptr);
        g_main_context_pop_thread_default(contesto_);
        g_dbus_node_info_unref(nodo);
        // The name is claimed after the object is registered, so a client that sees the name finds
        // the object there. Calls that arrive before the loop runs wait in contesto_.
        GVariant* r = g_dbus_connection_call_sync(
            connessione_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
            "RequestName", g_variant_new("(su)", "org.freedesktop.Notifications", 4u),
            G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &errore);
        if (r == nullptr) {
            ADD_FAILURE() << testo_errore(errore);
            return;
        }
        guint32 esito = 0;
        g_variant_get(r, "(u)", &esito);
        g_variant_unref(r);
        // In the D-Bus protocol, reply 1 means that this connection is now the primary owner. Any
        // other reply leaves pronto_ false, though the thread still starts. The value is set
        // before the thread exists and not changed later, so pronto reads it without the lock.
        pronto_ = esito == 1;
        thread_ = std::thread([this] {
            g_main_context_push_thread_default(contesto_);
            g_main_loop_run(ciclo_);
            g_main_context_pop_thread_default(contesto_);
        });
    }

    ~ServerNotificheFinto() {
        for (GDBusMethodInvocation* i : senza_risposta_) g_object_unref(i);
        if (thread_.joinable()) {
            // The quit is run as a source inside the loop, not called from here: g_main_loop_run
            // marks the loop as running when it starts, so a direct quit that came before it would
            // be lost and join would wait forever.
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
            // The thread uses the loop and the context until it ends, so they are released only
            // after the join.
            thread_.join();
        }
        if (connessione_ != nullptr) {
            g_dbus_connection_close_sync(connessione_, nullptr, nullptr);
            g_object_unref(connessione_);
        }
        g_main_loop_unref(ciclo_);
        g_main_context_unref(contesto_);
    }

    // The registered object keeps `this` as its user data and the GLib handles are owned as raw
    // pointers, so a copy would release them twice.
    ServerNotificheFinto(const ServerNotificheFinto&) = delete;
    ServerNotificheFinto& operator=(const ServerNotificheFinto&) = delete;

    bool pronto() const { return pronto_; }

    void imposta_capacita(std::vector<std::string> capacita) {
        std::lock_guard lock(mutex_);
        capacita_ = std::move(capacita);
    }
    /// Notify answers with an error (a server that cannot show anything).
    void rifiuta(bool si) {
        std::lock_guard lock(mutex_);
        rifiuta_ = si;
    }
    /// GetCapabilities gets no answer (the calls are kept, unanswered, until the end).
    void muto(bool si) {
        std::lock_guard lock(mutex_);
        muto_ = si;
    }
    /// The ids CloseNotification asked to close, in order.
    std::vector<std::uint32_t> chiusure() const {
        std::lock_guard lock(mutex_);
        return chiusure_;
    }
    /// How many times GetCapabilities was asked.
    int domande_capacita() const {
        std::lock_guard lock(mutex_);
        return domande_capacita_;
    }
    // A snapshot: calls that arrive later don't change it, so a test that waits for one has to ask
    // again. Refused calls are in it too.
    std::vector<NotificaRicevuta> ricevute() const {
        std::lock_guard lock(mutex_);
        return ricevute_;
    }

    /// The user clicked the action `chiave` of notification `id`.
    void invoca_azione(std::uint32_t id, const std::string& chiave) {
        emetti("ActionInvoked", g_variant_new("(us)", id, chiave.c_str()));
    }
    /// The notification `id` went away (2: dismissed by the user).
    void chiudi(std::uint32_t id, std::uint32_t motivo = 2) {
        emetti("NotificationClosed", g_variant_new("(uu)", id, motivo));
    }

private:
    // With no destination the signal is broadcast to whoever subscribed on the bus. The floating
    // `parametri` is consumed by the emit call. The id is sent as given, without a check that such
    // a notification was received.
    void emetti(const char* segnale, GVariant* parametri) {
        GError* errore = nullptr;
        if (!g_dbus_connection_emit_signal(connessione_, nullptr, "/org/freedesktop/Notifications",
                                           "org.freedesktop.Notifications", segnale, parametri,
                                           &errore)) {
            ADD_FAILURE() << testo_errore(errore);
        }
    }

    // Runs on the server thread and holds the mutex for the whole call, so a setter takes effect
    // between two calls and not in the middle of one. GDBus checks the arguments against the
    // registered XML first, so the fixed format strings below match; a change to one needs the
    // same change in the other. The invocation belongs to this function, and each return_ call
    // consumes it.
    static void chiamata(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                         const gchar* metodo, GVariant* parametri,
                         GDBusMethodInvocation* invocazione, gpointer dati) {
        auto* io = static_cast<ServerNotificheFinto*>(dati);
        const std::string m = metodo;
        std::lock_guard lock(io->mutex_);
        if (m == "Notify") {
            NotificaRicevuta r;
            const gchar* app = nullptr;
            const gchar* titolo = nullptr;
            const gchar* corpo = nullptr;
            GVariantIter* azioni = nullptr;
            GVariantIter* suggerimenti = nullptr;
            guint32 sostituisce = 0;
            const gchar* icona = nullptr;
            gint32 scadenza = 0;
            // "&s" lends pointers into `parametri`, valid only during the call, hence the copies
            // into std::string below. The two iterators are allocated and have to be freed here.
            g_variant_get(parametri, "(&su&s&s&sasa{sv}i)", &app, &sostituisce, &icona, &titolo,
                          &corpo, &azioni, &suggerimenti, &scadenza);
            r.app = app;
            r.icona = icona;
            r.titolo = titolo;
            r.corpo = corpo;
            const gchar* chiave = nullptr;
            const gchar* etichetta = nullptr;
            // Actions come as one flat list, key then label: "default", "Open", "later", "Snooze"
            // gives two pairs. A last key without its label ends the loop and is dropped.
            while (g_variant_iter_next(azioni, "&s", &chiave) &&
                   g_variant_iter_next(azioni, "&s", &etichetta)) {
                r.azioni.emplace_back(chiave, etichetta);
            }
            g_variant_iter_free(azioni);
            const gchar* nome = nullptr;
            GVariant* valore = nullptr;
            // Each step returns a new reference to the value, released at the end of the body, and
            // a borrowed name. Printing without type annotations gives 5 and not "uint32 5" for an
            // unsigned hint.
            while (g_variant_iter_next(suggerimenti, "{&sv}", &nome, &valore)) {
                gchar* testo = g_variant_print(valore, FALSE);
                r.suggerimenti[nome] = testo;
                g_free(testo);
                g_variant_unref(valore);
            }
            g_variant_iter_free(suggerimenti);
            // Ids start at 1, and the call is recorded before the refusal is looked at, so a
            // refused call also uses up an id.
            r.id = ++io->ultimo_id_;
            io->ricevute_.push_back(r);
            if (io->rifiuta_) {
                g_dbus_method_invocation_return_dbus_error(
                    invocazione, "org.freedesktop.DBus.Error.Failed", "cannot show notifications");
            } else {
                g_dbus_method_invocation_return_value(invocazione, g_variant_new("(u)", r.id));
            }
        } else if (m == "GetCapabilities") {
            ++io->domande_capacita_;
            // Counted above even when unanswered. Returning without a reply blocks only the
            // caller: the loop goes on and later calls of other methods are still answered.
            if (io->muto_) {
                io->senza_risposta_.push_back(invocazione);  // owned, never answered
                return;
            }
            GVariantBuilder b;
            g_variant_builder_init(&b, G_VARIANT_TYPE("as"));
            for (const auto& c : io->capacita_) g_variant_builder_add(&b, "s", c.c_str());
            g_dbus_method_invocation_return_value(invocazione, g_variant_new("(as)", &b));
        } else if (m == "CloseNotification") {
            guint32 id = 0;
            g_variant_get(parametri, "(u)", &id);
            // Only the request is noted; NotificationClosed isn't sent until the test calls
            // chiudi.
            io->chiusure_.push_back(id);
            g_dbus_method_invocation_return_value(invocazione, nullptr);
        } else if (m == "GetServerInformation") {
            g_dbus_method_invocation_return_value(
                invocazione, g_variant_new("(ssss)", "finto", "prova", "1", "1.2"));
        } else {
            g_dbus_method_invocation_return_value(invocazione, nullptr);
        }
    }

    GMainContext* contesto_ = nullptr;
    GMainLoop* ciclo_ = nullptr;
    GDBusConnection* connessione_ = nullptr;
    bool pronto_ = false;
    std::thread thread_;
    // Taken by chiamata on the server thread and by the setters and readers on the test's; mutable
    // because the readers are const.
    mutable std::mutex mutex_;
    std::vector<std::string> capacita_{"actions", "body", "body-markup"};
    bool rifiuta_ = false;
    bool muto_ = false;
    int domande_capacita_ = 0;
    std::vector<std::uint32_t> chiusure_;
    std::vector<GDBusMethodInvocation*> senza_risposta_;
    std::uint32_t ultimo_id_ = 0;
    std::vector<NotificaRicevuta> ricevute_;
};

}  // namespace lumora::prova
