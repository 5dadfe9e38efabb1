#include "shell/gtk/tray/tray_sni.hpp"

#include <gio/gio.h>
#include <libdbusmenu-glib/menuitem.h>
#include <libdbusmenu-glib/server.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <future>
#include <limits>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "shell/gtk/risorse_glib.hpp"

namespace lumora::shell::gtk {

namespace {

constexpr const char* INTERFACCIA = "org.kde.StatusNotifierItem";
constexpr const char* PERCORSO = "/StatusNotifierItem";
constexpr const char* OSSERVATORE = "org.kde.StatusNotifierWatcher";
constexpr const char* PERCORSO_OSSERVATORE = "/StatusNotifierWatcher";

constexpr const char* XML_INTERFACCIA = R"xml(
<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    @MENU@
    <method name="ContextMenu">
      <arg name="x" type="i" direction="in"/>
      <arg name="y" type="i" direction="in"/>
    </method>
    <method name="Activate">
      <arg name="x" type="i" direction="in"/>
      <arg name="y" type="i" direction="in"/>
    </method>
    <method name="SecondaryActivate">
      <arg name="x" type="i" direction="in"/>
      <arg name="y" type="i" direction="in"/>
    </method>
    <method name="Scroll">
      <arg name="delta" type="i" direction="in"/>
      <arg name="orientation" type="s" direction="in"/>
    </method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewToolTip"/>
  </interface>
</node>)xml";

constexpr const char* INTERFACCIA_MENU = "com.canonical.dbusmenu";

GDBusInterfaceInfo* info_da_xml(bool con_menu) {
    std::string xml = XML_INTERFACCIA;
    const auto segnaposto = xml.find("@MENU@");
    xml.replace(segnaposto, 6, con_menu ? R"(<property name="Menu" type="o" access="read"/>)" : "");
    const NodoDbusG nodo(g_dbus_node_info_new_for_xml(xml.c_str(), nullptr));
    return g_dbus_interface_info_ref(g_dbus_node_info_lookup_interface(nodo.get(), INTERFACCIA));
}

/// The interface description, with or without the Menu property; parsed once and
/// kept for the life of the process.
GDBusInterfaceInfo* info_interfaccia(bool con_menu) {
    static GDBusInterfaceInfo* const con = info_da_xml(true);
    static GDBusInterfaceInfo* const senza = info_da_xml(false);
    return con_menu ? con : senza;
}

/// A label as dbusmenu shows it: an underscore marks a mnemonic, two show one.
std::string etichetta_dbusmenu(const std::string& testo) {
    std::string e;
    for (char c : testo) {
        e += c;
        if (c == '_') e += '_';
    }
    return e;
}

/// The menu as libdbusmenu-glib serves it. Built, used and released on the UI thread
/// (the library works on GLib's global default context).
class MenuUi {
public:
    using Gestore = std::shared_ptr<const std::function<void(const std::string&)>>;

    MenuUi() = default;
    MenuUi(const MenuUi&) = delete;
    MenuUi& operator=(const MenuUi&) = delete;
    ~MenuUi() {
        if (server_ != nullptr) g_object_unref(server_);
    }

    void esporta(const std::vector<VoceMenuTray>& voci, const Gestore& gestore) {
        DbusmenuMenuitem* radice = dbusmenu_menuitem_new();
        for (const auto& voce : voci) {
            DbusmenuMenuitem* elemento = dbusmenu_menuitem_new();
            if (voce.id.empty() && voce.etichetta.empty()) {
                dbusmenu_menuitem_property_set(elemento, DBUSMENU_MENUITEM_PROP_TYPE, "separator");
            } else {
                dbusmenu_menuitem_property_set(elemento, DBUSMENU_MENUITEM_PROP_LABEL,
                                               etichetta_dbusmenu(voce.etichetta).c_str());
                struct Dati {
                    Gestore gestore;
                    std::string id;
                };
                g_signal_connect_data(
                    elemento, DBUSMENU_MENUITEM_SIGNAL_ITEM_ACTIVATED,
                    G_CALLBACK(+[](DbusmenuMenuitem*, guint, gpointer d) {
                        const auto* dati = static_cast<const Dati*>(d);
                        if (dati->gestore && *dati->gestore) (*dati->gestore)(dati->id);
                    }),
                    new Dati{gestore, voce.id},
                    [](gpointer d, GClosure*) { delete static_cast<Dati*>(d); },
                    static_cast<GConnectFlags>(0));
            }
            dbusmenu_menuitem_child_append(radice, elemento);
            g_object_unref(elemento);
        }
        server_ = dbusmenu_server_new(PERCORSO_MENU_SNI);
        // The server takes the root's reference.
        dbusmenu_server_set_root(server_, radice);
    }

private:
    DbusmenuServer* server_ = nullptr;
};

bool utf8_valido(const std::string& testo) {
    return g_utf8_validate(testo.data(), static_cast<gssize>(testo.size()), nullptr) != FALSE;
}

/// One image as the protocol carries it: ARGB32 pixels, each as the bytes A, R, G, B.
struct PixmapSni {
    std::int32_t larghezza = 0;
    std::int32_t altezza = 0;
    std::vector<std::uint8_t> argb;
};

/// None when the image's size and buffer do not agree or a side is 0.
std::optional<PixmapSni> in_pixmap(const util::ImmagineRgba& immagine) {
    constexpr std::uint32_t massimo = std::numeric_limits<std::int32_t>::max();
    if (immagine.larghezza == 0 || immagine.altezza == 0 || immagine.larghezza > massimo ||
        immagine.altezza > massimo) {
        return std::nullopt;
    }
    const std::uint64_t byte = std::uint64_t{immagine.larghezza} * immagine.altezza * 4;
    if (byte != immagine.pixel.size()) return std::nullopt;
    PixmapSni p;
    p.larghezza = static_cast<std::int32_t>(immagine.larghezza);
    p.altezza = static_cast<std::int32_t>(immagine.altezza);
    p.argb.resize(immagine.pixel.size());
    for (std::size_t i = 0; i < immagine.pixel.size(); i += 4) {
        p.argb[i] = immagine.pixel[i + 3];
        p.argb[i + 1] = immagine.pixel[i];
        p.argb[i + 2] = immagine.pixel[i + 1];
        p.argb[i + 3] = immagine.pixel[i + 2];
    }
    return p;
}

std::atomic<unsigned> contatore_icone{0};

}  // namespace

// ---------------------------------------------------------------- Impl

struct TraySni::Impl {
    // Fixed at build time, read from any thread.
    std::string id;
    std::string titolo;
    std::string nome_bus;
    std::vector<VoceMenuTray> voci;
    std::shared_ptr<const std::function<void(const EventoTray&)>> su_evento;
    MenuUi::Gestore su_menu;
    PostaSuUi posta_su_ui;

    // What the properties show; written by the setters, read on the bus thread.
    mutable std::mutex mutex;
    std::string tooltip;
    std::optional<PixmapSni> icona;

    /// A host shows the icon: written on the bus thread, read anywhere.
    std::atomic<bool> host{false};

    // Owned by the bus thread once it runs.
    ContestoG contesto;
    CicloG ciclo;
    OggettoG<GDBusConnection> connessione;
    OggettoG<GCancellable> annullamento;
    guint id_oggetto = 0;
    guint id_osservazione = 0;
    guint id_segnale_host = 0;
    bool nome_preso = false;
    bool chiusura = false;
    /// The unique name of the watcher that owns the well-known name; empty without one.
    std::string osservatore;
    /// Changes whenever the watcher comes or goes: answers of an older one are dropped.
    std::uint64_t generazione = 0;
    bool registrato = false;
    int tentativi_registrazione = 0;
    /// The menu answers on the bus (always true without a menu).
    bool menu_pronto = true;
    int tentativi_menu = 0;
    SorgenteG attesa_menu;
    SorgenteG attesa_registrazione;
    /// The UI thread's side of the menu; none without entries.
    std::shared_ptr<MenuUi> menu;
    std::thread thread;

    /// Has `sorgente` run `lavoro` once on the bus thread's context.
    void attacca(GSource* sorgente, void (*lavoro)(Impl*)) {
        struct Dati {
            Impl* impl;
            void (*lavoro)(Impl*);
        };
        g_source_set_callback(
            sorgente,
            [](gpointer d) -> gboolean {
                auto* dati = static_cast<Dati*>(d);
                dati->lavoro(dati->impl);
                return G_SOURCE_REMOVE;
            },
            new Dati{this, lavoro}, [](gpointer d) { delete static_cast<Dati*>(d); });
        g_source_attach(sorgente, contesto.get());
    }

    /// Runs `lavoro` on the bus thread. Any thread; never waits.
    void in_coda(void (*lavoro)(Impl*)) {
        const SorgenteG sorgente(g_idle_source_new());
        g_source_set_priority(sorgente.get(), G_PRIORITY_DEFAULT);
        attacca(sorgente.get(), lavoro);
    }

    // --- bus thread

    void esegui(std::promise<std::string> avvio) {
        g_main_context_push_thread_default(contesto.get());
        const Esito collegato = collega();
        avvio.set_value(collegato.testo());
        if (collegato) g_main_loop_run(ciclo.get());
        scollega();
        g_main_context_pop_thread_default(contesto.get());
    }

    /// Connects, exports the object, owns the name, has the menu built on the UI
    /// thread and starts following the watcher's name.
    Esito collega() {
        ErroreG errore;
        // The process's shared session connection: libdbusmenu-glib serves the menu on
        // it, and the menu must stand beside the item under the same bus name.
        connessione.reimposta(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, errore.indirizzo()));
        if (!connessione) {
            return Esito::errore(std::string("no session bus for the tray icon: ") +
                                 messaggio(errore));
        }
        annullamento.reimposta(g_cancellable_new());

        static const GDBusInterfaceVTable vtable = {
            &Impl::su_chiamata, &Impl::su_proprieta, nullptr, {}};
        id_oggetto = g_dbus_connection_register_object(connessione.get(), PERCORSO,
                                                       info_interfaccia(!voci.empty()), &vtable,
                                                       this, nullptr, errore.indirizzo());
        if (id_oggetto == 0) {
            return Esito::errore(std::string("cannot export the tray icon on the bus: ") +
                                 messaggio(errore));
        }

        constexpr guint32 non_accodare = 4;  // DBUS_NAME_FLAG_DO_NOT_QUEUE
        const VarianteG risposta(g_dbus_connection_call_sync(
            connessione.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus",
            "org.freedesktop.DBus", "RequestName",
            g_variant_new("(su)", nome_bus.c_str(), non_accodare), G_VARIANT_TYPE("(u)"),
            G_DBUS_CALL_FLAGS_NONE, -1, nullptr, errore.indirizzo()));
        if (!risposta)
            return Esito::errore("cannot own the bus name " + nome_bus + ": " + messaggio(errore));
        guint32 esito = 0;
        g_variant_get(risposta.get(), "(u)", &esito);
        constexpr guint32 proprietario_primario = 1;  // DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER
        if (esito != proprietario_primario)
            return Esito::errore("the bus name " + nome_bus + " is already taken");
        nome_preso = true;

        if (!voci.empty()) {
            menu_pronto = false;
            menu = std::make_shared<MenuUi>();
            const bool postato = posta_su_ui(
                [m = menu, voci = voci, gestore = su_menu] { m->esporta(voci, gestore); });
            if (!postato)
                return Esito::errore("the UI thread has ended: no menu for the tray icon");
            verifica_menu();
        }

        // A host that registers later shows the items already registered; one that
        // leaves may leave none behind.
        id_segnale_host = g_dbus_connection_signal_subscribe(
            connessione.get(), OSSERVATORE, OSSERVATORE, nullptr, PERCORSO_OSSERVATORE, nullptr,
            G_DBUS_SIGNAL_FLAGS_NONE, &Impl::su_segnale_osservatore, this, nullptr);
        id_osservazione = g_bus_watch_name_on_connection(
            connessione.get(), OSSERVATORE, G_BUS_NAME_WATCHER_FLAGS_NONE,
            &Impl::osservatore_apparso, &Impl::osservatore_scomparso, this, nullptr);
        return {};
    }

    void scollega() {
        chiusura = true;
        if (annullamento) g_cancellable_cancel(annullamento.get());
        ferma(attesa_menu);
        ferma(attesa_registrazione);
        if (id_osservazione != 0) g_bus_unwatch_name(id_osservazione);
        id_osservazione = 0;
        if (connessione) {
            if (id_segnale_host != 0)
                g_dbus_connection_signal_unsubscribe(connessione.get(), id_segnale_host);
            id_segnale_host = 0;
            if (id_oggetto != 0) g_dbus_connection_unregister_object(connessione.get(), id_oggetto);
            id_oggetto = 0;
            if (nome_preso) {
                // The connection is the process's: give the name back, keep the connection.
                const VarianteG r(g_dbus_connection_call_sync(
                    connessione.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus",
                    "org.freedesktop.DBus", "ReleaseName", g_variant_new("(s)", nome_bus.c_str()),
                    G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr));
                nome_preso = false;
            }
        }
        // Run what is still queued (cancelled answers, setters' signals) so that no
        // source keeps a reference beyond this point.
        while (g_main_context_iteration(contesto.get(), FALSE)) {
        }
        connessione.reimposta();
        host.store(false);
        if (menu) {
            // The menu goes on the UI thread; when that has ended, here.
            auto ultimo = std::move(menu);
            (void)posta_su_ui([m = std::move(ultimo)]() mutable { m.reset(); });
        }
    }

    static void ferma(SorgenteG& sorgente) {
        if (sorgente) g_source_destroy(sorgente.get());
        sorgente.reimposta();
    }

    /// Runs `passo` on the bus thread after `ms` milliseconds, in `slot`.
    void dopo(SorgenteG& slot, guint ms, void (*passo)(Impl*)) {
        ferma(slot);
        slot.reimposta(g_timeout_source_new(ms));
        attacca(slot.get(), passo);
    }

    /// An answer of the bus to one of our calls, with the watcher it was meant for.
    struct Attesa {
        Impl* impl;
        std::uint64_t generazione;
    };

    /// Whether an answer still matters: the call was not cancelled, the icon is not
    /// closing and the watcher it was meant for is still the one followed.
    static bool attuale(const Attesa& attesa, GError* errore) {
        return !annullata(errore) && !attesa.impl->chiusura &&
               attesa.generazione == attesa.impl->generazione;
    }

    static bool annullata(GError* errore) {
        return errore != nullptr && g_error_matches(errore, G_IO_ERROR, G_IO_ERROR_CANCELLED);
    }

    // The menu is built on the UI thread; the item registers once the menu answers.
    // Asked of ourselves over the bus, as a host would ask it.
    static constexpr guint INTERVALLO_MENU_MS = 100;
    static constexpr int TENTATIVI_MENU = 300;

    void verifica_menu() {
        g_dbus_connection_call(
            connessione.get(), g_dbus_connection_get_unique_name(connessione.get()),
            PERCORSO_MENU_SNI, "org.freedesktop.DBus.Properties", "Get",
            g_variant_new("(ss)", INTERFACCIA_MENU, "Version"), G_VARIANT_TYPE("(v)"),
            G_DBUS_CALL_FLAGS_NONE, 5000, annullamento.get(),
            [](GObject* sorgente, GAsyncResult* esito, gpointer d) {
                auto* impl = static_cast<Impl*>(d);
                ErroreG errore;
                const VarianteG r(g_dbus_connection_call_finish(G_DBUS_CONNECTION(sorgente), esito,
                                                                errore.indirizzo()));
                if (annullata(errore.get()) || impl->chiusura) return;
                // Past the limit the UI thread is not serving at all: register all the
                // same, so that the icon shows; the menu answers once that thread runs.
                if (r || ++impl->tentativi_menu >= TENTATIVI_MENU) {
                    impl->menu_pronto = true;
                    impl->registra();
                    return;
                }
                impl->dopo(impl->attesa_menu, INTERVALLO_MENU_MS, [](Impl* i) {
                    i->attesa_menu.reimposta();
                    i->verifica_menu();
                });
            },
            this);
    }

    // A refused registration is tried again after 100 ms, 200 ms, ... up to 3.2 s apart.
    static constexpr int TENTATIVI_REGISTRAZIONE = 10;

    static guint pausa_registrazione(int tentativo) { return 100u << std::min(tentativo - 1, 5); }

    /// Registers with the current watcher, when there is one and the menu is ready.
    void registra() {
        if (osservatore.empty() || !menu_pronto || chiusura) return;
        // Addressed to the watcher's unique name: an answer is the answer of this one.
        g_dbus_connection_call(
            connessione.get(), osservatore.c_str(), PERCORSO_OSSERVATORE, OSSERVATORE,
            "RegisterStatusNotifierItem", g_variant_new("(s)", nome_bus.c_str()), nullptr,
            G_DBUS_CALL_FLAGS_NO_AUTO_START, 10000, annullamento.get(),
            [](GObject* sorgente, GAsyncResult* esito, gpointer d) {
                const std::unique_ptr<Attesa> attesa(static_cast<Attesa*>(d));
                ErroreG errore;
                const VarianteG r(g_dbus_connection_call_finish(G_DBUS_CONNECTION(sorgente), esito,
                                                                errore.indirizzo()));
                if (!attuale(*attesa, errore.get())) return;
                Impl* impl = attesa->impl;
                if (r) {
                    impl->registrato = true;
                    impl->leggi_host();
                    return;
                }
                if (++impl->tentativi_registrazione >= TENTATIVI_REGISTRAZIONE) return;
                impl->dopo(impl->attesa_registrazione,
                           pausa_registrazione(impl->tentativi_registrazione), [](Impl* i) {
                               i->attesa_registrazione.reimposta();
                               i->registra();
                           });
            },
            new Attesa{this, generazione});
    }

    /// Asks the watcher whether a host shows its items.
    void leggi_host() {
        g_dbus_connection_call(
            connessione.get(), osservatore.c_str(), PERCORSO_OSSERVATORE,
            "org.freedesktop.DBus.Properties", "Get",
            g_variant_new("(ss)", OSSERVATORE, "IsStatusNotifierHostRegistered"),
            G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, 5000, annullamento.get(),
            [](GObject* sorgente, GAsyncResult* esito, gpointer d) {
                const std::unique_ptr<Attesa> attesa(static_cast<Attesa*>(d));
                ErroreG errore;
                const VarianteG r(g_dbus_connection_call_finish(G_DBUS_CONNECTION(sorgente), esito,
                                                                errore.indirizzo()));
                Impl* impl = attesa->impl;
                if (!attuale(*attesa, errore.get()) || !impl->registrato) return;
                bool presente = true;  // a watcher that cannot say has accepted the item
                if (r) {
                    GVariant* valore = nullptr;
                    g_variant_get(r.get(), "(v)", &valore);
                    const VarianteG tenuto(valore);
                    if (g_variant_is_of_type(valore, G_VARIANT_TYPE_BOOLEAN))
                        presente = g_variant_get_boolean(valore) != FALSE;
                }
                impl->host.store(presente);
            },
            new Attesa{this, generazione});
    }

    /// A watcher took the name (also at start when one is already there, and when a
    /// new one replaces it): register with it.
    static void osservatore_apparso(GDBusConnection*, const gchar*, const gchar* proprietario,
                                    gpointer dati) {
        auto* impl = static_cast<Impl*>(dati);
        impl->cambia_osservatore(proprietario);
        impl->registra();
    }

    static void osservatore_scomparso(GDBusConnection*, const gchar*, gpointer dati) {
        static_cast<Impl*>(dati)->cambia_osservatore("");
    }

    void cambia_osservatore(const std::string& proprietario) {
        osservatore = proprietario;
        ++generazione;
        registrato = false;
        tentativi_registrazione = 0;
        ferma(attesa_registrazione);
        host.store(false);
    }

    static void su_segnale_osservatore(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                       const gchar* segnale, GVariant*, gpointer dati) {
        auto* impl = static_cast<Impl*>(dati);
        if (!impl->registrato) return;
        if (std::strcmp(segnale, "StatusNotifierHostRegistered") == 0) {
            impl->host.store(true);
        } else if (std::strcmp(segnale, "StatusNotifierHostUnregistered") == 0) {
            impl->leggi_host();
        }
    }

    static void su_chiamata(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                            const gchar* metodo, GVariant* parametri,
                            GDBusMethodInvocation* chiamata, gpointer dati) {
        auto* impl = static_cast<Impl*>(dati);
        std::optional<EventoTray::Pulsante> pulsante;
        if (std::strcmp(metodo, "Activate") == 0) {
            pulsante = EventoTray::Pulsante::Sinistro;
        } else if (std::strcmp(metodo, "ContextMenu") == 0) {
            pulsante = EventoTray::Pulsante::Destro;
        } else if (std::strcmp(metodo, "SecondaryActivate") == 0) {
            pulsante = EventoTray::Pulsante::Centrale;
        }
        if (pulsante) {
            gint32 x = 0;
            gint32 y = 0;
            g_variant_get(parametri, "(ii)", &x, &y);
            EventoTray evento;
            evento.tipo = EventoTray::Tipo::Click;
            evento.pulsante = *pulsante;
            evento.stato = EventoTray::StatoPulsante::Rilasciato;
            evento.x = x;
            evento.y = y;
            impl->notifica(evento);
        }
        g_dbus_method_invocation_return_value(chiamata, nullptr);
    }

    void notifica(const EventoTray& evento) {
        if (!*su_evento) return;
        posta_su_ui([gestore = su_evento, evento] { (*gestore)(evento); });
    }

    static GVariant* su_proprieta(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                  const gchar* nome, GError** errore, gpointer dati) {
        auto* impl = static_cast<Impl*>(dati);
        if (std::strcmp(nome, "Category") == 0) return g_variant_new_string("ApplicationStatus");
        if (std::strcmp(nome, "Id") == 0) return g_variant_new_string(impl->id.c_str());
        if (std::strcmp(nome, "Title") == 0) return g_variant_new_string(impl->titolo.c_str());
        if (std::strcmp(nome, "Status") == 0) return g_variant_new_string("Active");
        if (std::strcmp(nome, "ToolTip") == 0) return impl->variante_tooltip();
        if (std::strcmp(nome, "IconPixmap") == 0) return impl->variante_icona();
        if (std::strcmp(nome, "ItemIsMenu") == 0) return g_variant_new_boolean(FALSE);
        if (std::strcmp(nome, "Menu") == 0 && !impl->voci.empty())
            return g_variant_new_object_path(PERCORSO_MENU_SNI);
        g_set_error(errore, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "No such property: %s",
                    nome);
        return nullptr;
    }

    static GVariant* nessuna_immagine() {
        return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0);
    }

    GVariant* variante_icona() const {
        std::lock_guard lock(mutex);
        if (!icona) return nessuna_immagine();
        GVariant* byte = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, icona->argb.data(),
                                                   icona->argb.size(), 1);
        GVariant* voce = g_variant_new("(ii@ay)", icona->larghezza, icona->altezza, byte);
        return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), &voce, 1);
    }

    GVariant* variante_tooltip() const {
        std::lock_guard lock(mutex);
        return g_variant_new("(s@a(iiay)ss)", "", nessuna_immagine(), tooltip.c_str(), "");
    }

    /// Tells hosts that a property changed: the item's own signal and PropertiesChanged.
    void annuncia(const char* segnale, const char* proprieta, GVariant* valore) {
        const VarianteG tenuto(g_variant_ref_sink(valore));
        if (connessione) {
            GVariantBuilder cambiate;
            g_variant_builder_init(&cambiate, G_VARIANT_TYPE("a{sv}"));
            g_variant_builder_add(&cambiate, "{sv}", proprieta, valore);
            g_dbus_connection_emit_signal(connessione.get(), nullptr, PERCORSO,
                                          "org.freedesktop.DBus.Properties", "PropertiesChanged",
                                          g_variant_new("(sa{sv}@as)", INTERFACCIA, &cambiate,
                                                        g_variant_new_strv(nullptr, 0)),
                                          nullptr);
            g_dbus_connection_emit_signal(connessione.get(), nullptr, PERCORSO, INTERFACCIA,
                                          segnale, nullptr, nullptr);
        }
    }

    static void annuncia_tooltip(Impl* impl) {
        impl->annuncia("NewToolTip", "ToolTip", impl->variante_tooltip());
    }
    static void annuncia_icona(Impl* impl) {
        impl->annuncia("NewIcon", "IconPixmap", impl->variante_icona());
    }
    static void termina(Impl* impl) { g_main_loop_quit(impl->ciclo.get()); }
};

// ---------------------------------------------------------------- TraySni

TraySni::TraySni(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

TraySni::~TraySni() {
    impl_->in_coda(&Impl::termina);
    impl_->thread.join();
}

const std::string& TraySni::id() const {
    return impl_->id;
}

const std::string& TraySni::nome_bus() const {
    return impl_->nome_bus;
}

std::string TraySni::tooltip() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->tooltip;
}

bool TraySni::host_presente() const {
    return impl_->host.load();
}

Esito TraySni::imposta_tooltip(const std::string& tooltip) {
    if (!utf8_valido(tooltip)) return Esito::errore("the tray tooltip is not valid UTF-8");
    {
        std::lock_guard lock(impl_->mutex);
        impl_->tooltip = tooltip;
    }
    impl_->in_coda(&Impl::annuncia_tooltip);
    return {};
}

Esito TraySni::imposta_icona(std::optional<util::ImmagineRgba> icona) {
    std::optional<PixmapSni> pixmap;
    if (icona) {
        pixmap = in_pixmap(*icona);
        if (!pixmap) {
            return Esito::errore("the tray image is not a valid RGBA image (" +
                                 std::to_string(icona->larghezza) + " x " +
                                 std::to_string(icona->altezza) + " with " +
                                 std::to_string(icona->pixel.size()) + " bytes)");
        }
    }
    {
        std::lock_guard lock(impl_->mutex);
        impl_->icona = std::move(pixmap);
    }
    impl_->in_coda(&Impl::annuncia_icona);
    return {};
}

// ---------------------------------------------------------------- factory

Risultato<std::shared_ptr<IconaTray>> crea_tray_sni(
    const ImpostazioniTray& impostazioni, std::function<void(const EventoTray&)> su_evento_ui,
    std::function<void(const std::string& id)> su_menu_ui, PostaSuUi posta_su_ui,
    OpzioniTraySni opzioni) {
    using R = Risultato<std::shared_ptr<IconaTray>>;
    if (!posta_su_ui) return R::errore("the tray icon needs a way to reach the UI thread");
    if (!utf8_valido(impostazioni.id)) return R::errore("the tray id is not valid UTF-8");
    if (!utf8_valido(impostazioni.tooltip)) return R::errore("the tray tooltip is not valid UTF-8");
    if (!utf8_valido(opzioni.titolo)) return R::errore("the tray title is not valid UTF-8");
    for (const auto& voce : impostazioni.menu) {
        if (!utf8_valido(voce.etichetta)) return R::errore("a tray menu label is not valid UTF-8");
    }

    auto impl = std::make_unique<TraySni::Impl>();
    impl->id = impostazioni.id;
    impl->titolo = std::move(opzioni.titolo);
    impl->voci = impostazioni.menu;
    impl->nome_bus = "org.kde.StatusNotifierItem-" + std::to_string(::getpid()) + "-" +
                     std::to_string(contatore_icone.fetch_add(1) + 1);
    impl->su_evento =
        std::make_shared<const std::function<void(const EventoTray&)>>(std::move(su_evento_ui));
    impl->su_menu =
        std::make_shared<const std::function<void(const std::string&)>>(std::move(su_menu_ui));
    impl->posta_su_ui = std::move(posta_su_ui);
    impl->tooltip = impostazioni.tooltip;
    // An image that cannot be turned into a tray image is left out.
    if (impostazioni.icona) impl->icona = in_pixmap(*impostazioni.icona);

    impl->contesto.reimposta(g_main_context_new());
    impl->ciclo.reimposta(g_main_loop_new(impl->contesto.get(), FALSE));

    std::promise<std::string> avvio;
    std::future<std::string> esito = avvio.get_future();
    TraySni::Impl* p = impl.get();
    try {
        impl->thread =
            std::thread([p, avvio = std::move(avvio)]() mutable { p->esegui(std::move(avvio)); });
    } catch (const std::system_error& e) {
        return R::errore(std::string("cannot start the tray icon's thread: ") + e.what());
    }
    std::string errore = esito.get();
    if (!errore.empty()) {
        impl->thread.join();
        return R::errore(std::move(errore));
    }
    return std::shared_ptr<IconaTray>(std::make_shared<TraySni>(std::move(impl)));
}

}  // namespace lumora::shell::gtk
