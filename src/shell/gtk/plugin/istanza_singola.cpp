#include "shell/gtk/plugin/istanza_singola.hpp"

#include <gio/gio.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "shell/contesto.hpp"
#include "shell/gtk/risorse_glib.hpp"
#include "shell/nucleo.hpp"

namespace lumora::shell::gtk {

namespace {

constexpr const char* PERCORSO_OGGETTO = "/lumora/IstanzaSingola";
constexpr const char* INTERFACCIA = "lumora.shell.IstanzaSingola";
constexpr const char* METODO = "Consegna";
constexpr const char* DESCRIZIONE =
    "<node>"
    "  <interface name='lumora.shell.IstanzaSingola'>"
    "    <method name='Consegna'>"
    "      <arg type='aay' name='argomenti' direction='in'/>"
    "      <arg type='ay' name='cartella' direction='in'/>"
    "    </method>"
    "  </interface>"
    "</node>";

// org.freedesktop.DBus.RequestName: the flag and the answers used here.
constexpr guint32 NON_METTERE_IN_CODA = 4;
constexpr guint32 PROPRIETARIO_PRIMARIO = 1;
constexpr guint32 GIA_PROPRIETARIO = 4;

/// How many times a launch that found the name taken tries again when its owner
/// vanished before answering (it may then become the running instance itself).
constexpr int TENTATIVI = 3;

/// Bytes travel as "ay": arguments and folders are not always valid UTF-8.
GVariant* variante_byte(std::string_view testo) {
    return g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, testo.data(), testo.size(), 1);
}

std::string byte_di(GVariant* valore) {
    gsize n = 0;
    const void* dati = g_variant_get_fixed_array(valore, &n, 1);
    return n == 0 ? std::string() : std::string(static_cast<const char*>(dati), n);
}

class PluginIstanzaSingola final : public Plugin {
public:
    PluginIstanzaSingola(GestoreSecondaIstanza gestore, FineProcesso fine)
        : gestore_(std::move(gestore)), fine_(std::move(fine)) {}

    ~PluginIstanzaSingola() override {
        if (servitore_.joinable()) {
            // Quit from inside the loop, so a quit cannot come before the loop starts.
            const SorgenteG sorgente(g_idle_source_new());
            g_source_set_callback(
                sorgente.get(),
                [](gpointer ciclo) -> gboolean {
                    g_main_loop_quit(static_cast<GMainLoop*>(ciclo));
                    return G_SOURCE_REMOVE;
                },
                ciclo_.get(), nullptr);
            g_source_attach(sorgente.get(), contesto_.get());
            servitore_.join();
        }
        smetti_di_servire();
        if (primario_) rilascia_nome();
    }

    std::string nome() const override { return "single-instance"; }

    Esito inizializza(const AppHandle& app) override {
        ErroreG errore;
        connessione_.reimposta(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, errore.indirizzo()));
        // No session bus: nothing to hand over to, this process runs on its own.
        if (!connessione_) return {};
        nucleo_ = app.nucleo().weak_from_this();
        nome_bus_ = nome_bus_istanza(app.contesto().configurazione.identificatore);
        // The method is served before the name is claimed, so a launch that finds the
        // name taken always finds the method behind it.
        if (!servi()) return {};

        std::string ultimo_errore;
        for (int tentativo = 0; tentativo < TENTATIVI; ++tentativo) {
            const auto risposta = richiedi_nome();
            if (!risposta) {
                ultimo_errore = risposta.testo_errore();
                break;
            }
            if (risposta.valore() == PROPRIETARIO_PRIMARIO ||
                risposta.valore() == GIA_PROPRIETARIO) {
                primario_ = true;
                try {
                    servitore_ = std::thread([this] {
                        g_main_context_push_thread_default(contesto_.get());
                        g_main_loop_run(ciclo_.get());
                        g_main_context_pop_thread_default(contesto_.get());
                    });
                } catch (const std::system_error&) {
                    // Nobody could serve later launches: do not keep the name for nothing.
                    smetti_di_servire();
                    rilascia_nome();
                    primario_ = false;
                }
                return {};
            }
            smetti_di_servire();
            bool svanito = false;
            if (consegna(app, ultimo_errore, svanito)) {
                termina(0);
                return Esito::errore("the arguments were handed over to the running instance");
            }
            if (!svanito) break;
            // The running instance ended in the meantime: try to take its place.
            if (!servi()) return {};
        }
        if (registrazione_ != 0) {
            // The bus refused the request, or the name's owners kept vanishing: run on our own.
            smetti_di_servire();
            return {};
        }
        std::fprintf(stderr, "The running instance could not be reached: %s\n",
                     ultimo_errore.c_str());
        termina(1);
        return Esito::errore("the running instance could not be reached: " + ultimo_errore);
    }

private:
    bool servi() {
        if (!contesto_) {
            contesto_.reimposta(g_main_context_new());
            ciclo_.reimposta(g_main_loop_new(contesto_.get(), FALSE));
        }
        ErroreG errore;
        const NodoDbusG nodo(g_dbus_node_info_new_for_xml(DESCRIZIONE, errore.indirizzo()));
        if (!nodo) return false;
        static const GDBusInterfaceVTable tabella = {
            &PluginIstanzaSingola::su_chiamata, nullptr, nullptr, {}};
        // Calls are dispatched to the context that is the thread default now: ours,
        // run by the plugin's own thread, so they never wait for the UI thread.
        g_main_context_push_thread_default(contesto_.get());
        registrazione_ = g_dbus_connection_register_object(connessione_.get(), PERCORSO_OGGETTO,
                                                           nodo->interfaces[0], &tabella, this,
                                                           nullptr, errore.indirizzo());
        g_main_context_pop_thread_default(contesto_.get());
        return registrazione_ != 0;
    }

    void smetti_di_servire() {
        if (registrazione_ != 0)
            g_dbus_connection_unregister_object(connessione_.get(), registrazione_);
        registrazione_ = 0;
    }

    /// The bus's answer to the request for the name.
    Risultato<guint32> richiedi_nome() {
        ErroreG errore;
        const VarianteG risposta(g_dbus_connection_call_sync(
            connessione_.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus",
            "org.freedesktop.DBus", "RequestName",
            g_variant_new("(su)", nome_bus_.c_str(), NON_METTERE_IN_CODA), G_VARIANT_TYPE("(u)"),
            G_DBUS_CALL_FLAGS_NONE, -1, nullptr, errore.indirizzo()));
        if (!risposta) return Risultato<guint32>::errore(messaggio(errore));
        guint32 valore = 0;
        g_variant_get(risposta.get(), "(u)", &valore);
        return valore;
    }

    void rilascia_nome() {
        // Best effort on the way out: the bus frees the name anyway when the connection closes.
        const VarianteG risposta(g_dbus_connection_call_sync(
            connessione_.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus",
            "org.freedesktop.DBus", "ReleaseName", g_variant_new("(s)", nome_bus_.c_str()),
            G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr));
    }

    /// Hands this launch's arguments and working folder to the name's owner.
    /// `svanito`: the owner disappeared before answering.
    bool consegna(const AppHandle& app, std::string& errore_testo, bool& svanito) {
        GVariantBuilder argomenti;
        g_variant_builder_init(&argomenti, G_VARIANT_TYPE("aay"));
        for (const std::string& argomento : app.argomenti()) {
            g_variant_builder_add_value(&argomenti, variante_byte(argomento));
        }
        std::error_code ec;
        const std::string cartella = std::filesystem::current_path(ec).string();
        ErroreG errore;
        const VarianteG risposta(g_dbus_connection_call_sync(
            connessione_.get(), nome_bus_.c_str(), PERCORSO_OGGETTO, INTERFACCIA, METODO,
            g_variant_new("(@aay@ay)", g_variant_builder_end(&argomenti), variante_byte(cartella)),
            nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, nullptr, errore.indirizzo()));
        if (risposta) return true;
        svanito = g_error_matches(errore.get(), G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) ||
                  g_error_matches(errore.get(), G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER) ||
                  g_error_matches(errore.get(), G_DBUS_ERROR, G_DBUS_ERROR_NO_REPLY);
        errore_testo = messaggio(errore);
        return false;
    }

    void termina(int codice) {
        g_dbus_connection_flush_sync(connessione_.get(), nullptr, nullptr);
        if (fine_) {
            fine_(codice);
            return;
        }
        std::fflush(nullptr);
        std::exit(codice);
    }

    /// Whether the caller's connection belongs to the user this process runs as.
    bool stesso_utente(const gchar* mittente) {
        if (!mittente) return false;
        const VarianteG risposta(g_dbus_connection_call_sync(
            connessione_.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus",
            "org.freedesktop.DBus", "GetConnectionUnixUser", g_variant_new("(s)", mittente),
            G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr));
        if (!risposta) return false;
        guint32 uid = 0;
        g_variant_get(risposta.get(), "(u)", &uid);
        return uid == static_cast<guint32>(geteuid());
    }

    /// A second launch calls (on the plugin's thread).
    static void su_chiamata(GDBusConnection*, const gchar* mittente, const gchar*, const gchar*,
                            const gchar* metodo, GVariant* parametri,
                            GDBusMethodInvocation* invocazione, gpointer dati) {
        auto* io = static_cast<PluginIstanzaSingola*>(dati);
        if (g_strcmp0(metodo, METODO) != 0) {
            g_dbus_method_invocation_return_error(invocazione, G_DBUS_ERROR,
                                                  G_DBUS_ERROR_UNKNOWN_METHOD, "unknown method");
            return;
        }
        if (!io->stesso_utente(mittente)) {
            g_dbus_method_invocation_return_error(invocazione, G_DBUS_ERROR,
                                                  G_DBUS_ERROR_ACCESS_DENIED,
                                                  "only a launch of the same user may hand over");
            return;
        }
        std::vector<std::string> argomenti;
        const VarianteG lista(g_variant_get_child_value(parametri, 0));
        const gsize n = g_variant_n_children(lista.get());
        argomenti.reserve(n);
        for (gsize i = 0; i < n; ++i) {
            const VarianteG elemento(g_variant_get_child_value(lista.get(), i));
            argomenti.push_back(byte_di(elemento.get()));
        }
        std::string cartella = byte_di(VarianteG(g_variant_get_child_value(parametri, 1)).get());

        const auto nucleo = io->nucleo_.lock();
        const AppHandle app(nucleo);
        const bool accettata =
            nucleo &&
            app.esegui_su_ui([app, gestore = io->gestore_, argomenti = std::move(argomenti),
                              cartella = std::move(cartella)]() mutable {
                if (gestore) gestore(app, std::move(argomenti), std::move(cartella));
            });
        if (!accettata) {
            g_dbus_method_invocation_return_error(invocazione, G_DBUS_ERROR, G_DBUS_ERROR_FAILED,
                                                  "the application has ended");
            return;
        }
        g_dbus_method_invocation_return_value(invocazione, nullptr);
    }

    const GestoreSecondaIstanza gestore_;
    const FineProcesso fine_;
    std::weak_ptr<Nucleo> nucleo_;
    std::string nome_bus_;
    OggettoG<GDBusConnection> connessione_;
    ContestoG contesto_;
    CicloG ciclo_;
    guint registrazione_ = 0;
    bool primario_ = false;
    std::thread servitore_;
};

}  // namespace

std::string nome_bus_istanza(std::string_view identificatore) {
    std::string nome;
    std::string elemento;
    const auto chiudi_elemento = [&] {
        if (elemento.empty() || std::isdigit(static_cast<unsigned char>(elemento.front())))
            elemento.insert(0, "_");
        if (!nome.empty()) nome += '.';
        nome += elemento;
        elemento.clear();
    };
    // A bus name holds at most 255 characters: the identifier gives at most 200.
    for (const char c : identificatore.substr(0, 200)) {
        if (c == '.') {
            chiudi_elemento();
            continue;
        }
        const bool ammesso = std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-';
        elemento += ammesso ? c : '_';
    }
    chiudi_elemento();
    return nome + ".IstanzaSingola";
}

std::unique_ptr<Plugin> plugin_istanza_singola(GestoreSecondaIstanza gestore, FineProcesso fine) {
    return std::make_unique<PluginIstanzaSingola>(std::move(gestore), std::move(fine));
}

}  // namespace lumora::shell::gtk
