#include "sistema/linux/server_notifiche.hpp"

#include <gio/gio.h>

#include <algorithm>
#include <mutex>

#include "util/risorsa.hpp"

namespace lumora::sistema {

namespace {

using Valore = util::Risorsa<util::TrattiFunzione<GVariant*, g_variant_unref>>;

constexpr const char* NOME_SERVER = "org.freedesktop.Notifications";
constexpr const char* PERCORSO_SERVER = "/org/freedesktop/Notifications";

using Orologio = std::chrono::steady_clock;

/// What was learned, for the bus connection it was learned on.
struct Conosciuto {
    std::mutex mutex;
    /// The session bus, held: what was learned holds for this connection only.
    GDBusConnection* connessione = nullptr;
    std::optional<ServerNotifiche> server;
    /// No new connection to the session bus is tried before this time.
    Orologio::time_point riprova_bus{};
    /// No start of a server is asked for before this time.
    Orologio::time_point riprova_avvio{};
    /// The server with this unique name is not asked before `riprova_muto`.
    std::string muto;
    Orologio::time_point riprova_muto{};
};

/// Never destroyed: callers may come from any thread until the process ends.
Conosciuto& conosciuto() {
    static auto* c = new Conosciuto;
    return *c;
}

int millisecondi(std::chrono::milliseconds durata) {
    return static_cast<int>(durata.count());
}

/// The unique name that owns the server's name; none when nobody does. Answered by
/// the bus itself, which never starts anything for it.
std::optional<std::string> proprietario(GDBusConnection* connessione) {
    const Valore risposta(g_dbus_connection_call_sync(
        connessione, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "GetNameOwner", g_variant_new("(s)", NOME_SERVER), G_VARIANT_TYPE("(s)"),
        G_DBUS_CALL_FLAGS_NO_AUTO_START, millisecondi(LIMITE_RISPOSTA_SERVER), nullptr, nullptr));
    if (!risposta) return std::nullopt;
    const gchar* nome = nullptr;
    g_variant_get(risposta.get(), "(&s)", &nome);
    return std::string(nome);
}

/// Asks the bus to start the server (an activatable service); true once one runs.
bool avvia_server(GDBusConnection* connessione) {
    const Valore risposta(g_dbus_connection_call_sync(
        connessione, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "StartServiceByName", g_variant_new("(su)", NOME_SERVER, 0u), G_VARIANT_TYPE("(u)"),
        G_DBUS_CALL_FLAGS_NONE, millisecondi(LIMITE_AVVIO_SERVER), nullptr, nullptr));
    return static_cast<bool>(risposta);
}

/// GetCapabilities, asked of that server alone (its unique name: nothing is started).
std::optional<std::vector<std::string>> capacita(GDBusConnection* connessione,
                                                 const std::string& server) {
    const Valore risposta(g_dbus_connection_call_sync(
        connessione, server.c_str(), PERCORSO_SERVER, NOME_SERVER, "GetCapabilities", nullptr,
        G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NO_AUTO_START,
        millisecondi(LIMITE_RISPOSTA_SERVER), nullptr, nullptr));
    if (!risposta) return std::nullopt;
    std::vector<std::string> elenco;
    GVariantIter* iter = nullptr;
    g_variant_get(risposta.get(), "(as)", &iter);
    const gchar* voce = nullptr;
    while (g_variant_iter_next(iter, "&s", &voce)) elenco.emplace_back(voce);
    g_variant_iter_free(iter);
    return elenco;
}

}  // namespace

bool ServerNotifiche::puo(std::string_view richiesta) const {
    return std::find(capacita.begin(), capacita.end(), richiesta) != capacita.end();
}

std::optional<ServerNotifiche> server_notifiche() {
    Conosciuto& c = conosciuto();
    std::lock_guard lock(c.mutex);
    if (c.connessione == nullptr || g_dbus_connection_is_closed(c.connessione)) {
        // A new connection (the bus went away, or was never reached): nothing learned
        // on the last one holds.
        if (Orologio::now() < c.riprova_bus) return std::nullopt;
        if (c.connessione != nullptr) g_object_unref(c.connessione);
        c.connessione = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
        c.server.reset();
        c.riprova_avvio = {};
        c.muto.clear();
        if (c.connessione == nullptr) {
            c.riprova_bus = Orologio::now() + PAUSA_SERVER_ASSENTE;
            return std::nullopt;
        }
    }
    GDBusConnection* const connessione = c.connessione;

    const auto ora = Orologio::now();
    auto nome = proprietario(connessione);
    if (!nome) {
        c.server.reset();
        if (ora < c.riprova_avvio) return std::nullopt;
        if (avvia_server(connessione)) nome = proprietario(connessione);
        if (!nome) {
            c.riprova_avvio = Orologio::now() + PAUSA_SERVER_ASSENTE;
            return std::nullopt;
        }
    }
    if (c.server && c.server->proprietario == *nome) return c.server;
    c.server.reset();
    if (*nome == c.muto && ora < c.riprova_muto) return std::nullopt;
    auto elenco = capacita(connessione, *nome);
    if (!elenco) {
        c.muto = *nome;
        c.riprova_muto = Orologio::now() + PAUSA_SERVER_ASSENTE;
        return std::nullopt;
    }
    c.server = ServerNotifiche{*nome, std::move(*elenco)};
    return c.server;
}

void server_notifiche_guasto(bool senza_risposta) {
    Conosciuto& c = conosciuto();
    std::lock_guard lock(c.mutex);
    if (senza_risposta && c.server) {
        c.muto = c.server->proprietario;
        c.riprova_muto = Orologio::now() + PAUSA_SERVER_ASSENTE;
    }
    c.server.reset();
}

void dimentica_server_notifiche() {
    Conosciuto& c = conosciuto();
    std::lock_guard lock(c.mutex);
    if (c.connessione != nullptr) g_object_unref(c.connessione);
    c.connessione = nullptr;
    c.server.reset();
    c.riprova_bus = {};
    c.riprova_avvio = {};
    c.muto.clear();
    c.riprova_muto = {};
}

}  // namespace lumora::sistema
