#include "shell/gtk/tray/tray_sni.hpp"

#include <gio/gio.h>
#include <unistd.h>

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
    <property name="Menu" type="o" access="read"/>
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

/// The interface description, parsed once and kept for the life of the process.
GDBusInterfaceInfo* info_interfaccia() {
    static GDBusInterfaceInfo* const info = [] {
        const NodoDbusG nodo(g_dbus_node_info_new_for_xml(XML_INTERFACCIA, nullptr));
        return g_dbus_interface_info_ref(
            g_dbus_node_info_lookup_interface(nodo.get(), INTERFACCIA));
    }();
    return info;
}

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
    std::string indirizzo_bus;
    std::string nome_bus;
    std::shared_ptr<const std::function<void(const EventoTray&)>> su_evento;
    PostaSuUi posta_su_ui;

    // What the properties show; written by the setters, read on the bus thread.
    mutable std::mutex mutex;
    std::string tooltip;
    std::optional<PixmapSni> icona;

    // Owned by the bus thread once it runs.
    ContestoG contesto;
    CicloG ciclo;
    OggettoG<GDBusConnection> connessione;
    guint id_oggetto = 0;
    guint id_osservazione = 0;
    std::thread thread;

    /// Runs `lavoro` on the bus thread. Any thread; never waits.
    void in_coda(void (*lavoro)(Impl*)) {
        struct Dati {
            Impl* impl;
            void (*lavoro)(Impl*);
        };
        const SorgenteG sorgente(g_idle_source_new());
        g_source_set_priority(sorgente.get(), G_PRIORITY_DEFAULT);
        g_source_set_callback(
            sorgente.get(),
            [](gpointer d) -> gboolean {
                auto* dati = static_cast<Dati*>(d);
                dati->lavoro(dati->impl);
                return G_SOURCE_REMOVE;
            },
            new Dati{this, lavoro}, [](gpointer d) { delete static_cast<Dati*>(d); });
        g_source_attach(sorgente.get(), contesto.get());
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

    /// Connects, exports the object, owns the name and starts watching for a watcher.
    Esito collega() {
        ErroreG errore;
        TestoG indirizzo;
        if (indirizzo_bus.empty()) {
            indirizzo.reimposta(
                g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, errore.indirizzo()));
            if (!indirizzo)
                return Esito::errore(std::string("no session bus for the tray icon: ") +
                                     messaggio(errore));
        } else {
            indirizzo.reimposta(g_strdup(indirizzo_bus.c_str()));
        }
        connessione.reimposta(g_dbus_connection_new_for_address_sync(
            indirizzo.get(),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, errore.indirizzo()));
        if (!connessione) {
            return Esito::errore(
                std::string("cannot connect to the session bus for the tray icon: ") +
                messaggio(errore));
        }
        g_dbus_connection_set_exit_on_close(connessione.get(), FALSE);

        static const GDBusInterfaceVTable vtable = {
            &Impl::su_chiamata, &Impl::su_proprieta, nullptr, {}};
        id_oggetto =
            g_dbus_connection_register_object(connessione.get(), PERCORSO, info_interfaccia(),
                                              &vtable, this, nullptr, errore.indirizzo());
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

        id_osservazione = g_bus_watch_name_on_connection(
            connessione.get(), OSSERVATORE, G_BUS_NAME_WATCHER_FLAGS_NONE,
            &Impl::osservatore_apparso, nullptr, this, nullptr);
        return {};
    }

    void scollega() {
        if (id_osservazione != 0) g_bus_unwatch_name(id_osservazione);
        id_osservazione = 0;
        if (connessione) {
            if (id_oggetto != 0) g_dbus_connection_unregister_object(connessione.get(), id_oggetto);
            id_oggetto = 0;
            // Closing the connection also gives the bus name back.
            g_dbus_connection_close_sync(connessione.get(), nullptr, nullptr);
            connessione.reimposta();
        }
        // Run what is still queued (setters' signals find no connection and stop) so
        // that no source keeps a reference beyond this point.
        while (g_main_context_iteration(contesto.get(), FALSE)) {
        }
    }

    /// A watcher appeared (also at start when one is already there): register with it.
    static void osservatore_apparso(GDBusConnection* connessione, const gchar* nome, const gchar*,
                                    gpointer dati) {
        auto* impl = static_cast<Impl*>(dati);
        // No reply wanted: a watcher that refuses leaves nothing to do but wait for the next one.
        g_dbus_connection_call(connessione, nome, PERCORSO_OSSERVATORE, OSSERVATORE,
                               "RegisterStatusNotifierItem",
                               g_variant_new("(s)", impl->nome_bus.c_str()), nullptr,
                               G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, nullptr, nullptr, nullptr);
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
        if (std::strcmp(nome, "Menu") == 0) return g_variant_new_object_path("/NO_DBUSMENU");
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
    PostaSuUi posta_su_ui, OpzioniTraySni opzioni) {
    using R = Risultato<std::shared_ptr<IconaTray>>;
    if (!posta_su_ui) return R::errore("the tray icon needs a way to reach the UI thread");
    if (!utf8_valido(impostazioni.id)) return R::errore("the tray id is not valid UTF-8");
    if (!utf8_valido(impostazioni.tooltip)) return R::errore("the tray tooltip is not valid UTF-8");
    if (!utf8_valido(opzioni.titolo)) return R::errore("the tray title is not valid UTF-8");

    auto impl = std::make_unique<TraySni::Impl>();
    impl->id = impostazioni.id;
    impl->titolo = std::move(opzioni.titolo);
    impl->indirizzo_bus = std::move(opzioni.indirizzo_bus);
    impl->nome_bus = "org.kde.StatusNotifierItem-" + std::to_string(::getpid()) + "-" +
                     std::to_string(contatore_icone.fetch_add(1) + 1);
    impl->su_evento =
        std::make_shared<const std::function<void(const EventoTray&)>>(std::move(su_evento_ui));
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
