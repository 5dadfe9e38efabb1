/*
 * Opens absolute URLs and absolute paths with the desktop's default application through GIO. Both
 * service methods reduce their input to one URI string and end in the same launch helper, so
 * launch failures read alike. Starting the plugin only registers the service, and nothing is
 * opened until a caller asks.
 */
#include "shell/gtk/plugin/apritore.hpp"

#include <gio/gio.h>

#include "shell/gtk/risorse_glib.hpp"
#include "util/url.hpp"
#include "util/utf8.hpp"

namespace lumora::shell::gtk {

namespace {

Esito apri_uri(const std::string& uri) {
    ErroreG errore;
    if (g_app_info_launch_default_for_uri(uri.c_str(), nullptr, errore.indirizzo())) return {};
    return Esito::errore("cannot open " + util::rendi_valido_utf8(uri) + ": " + messaggio(errore));
}

class ServizioApritore final : public Apritore {
public:
    Esito apri_url(const std::string& url) override {
        // Parsed without a base: a relative reference or a bare path is refused.
        const auto analizzato = util::Url::analizza(url);
        if (!analizzato) {
            return Esito::errore("not an absolute URL (" + analizzato.testo_errore() +
                                 "): " + util::rendi_valido_utf8(url));
        }
        // What is launched is the parsed URL written out again, not the caller's text, so GIO gets
        // exactly what the parser accepted.
        return apri_uri(analizzato->href());
    }

    Esito apri_percorso(const std::filesystem::path& percorso) override {
        if (!percorso.is_absolute()) {
            return Esito::errore("not an absolute path: " +
                                 util::rendi_valido_utf8(percorso.native()));
        }
        const OggettoG<GFile> file(g_file_new_for_path(percorso.c_str()));
        const TestoG uri(g_file_get_uri(file.get()));
        const std::string testo = uri ? uri.get() : "";
        if (testo.empty())
            return Esito::errore("no URI for " + util::rendi_valido_utf8(percorso.native()));
        return apri_uri(testo);
    }
};

class PluginApritore final : public Plugin {
public:
    std::string nome() const override { return "opener"; }
    Esito inizializza(const AppHandle& app) override {
        app.registra_servizio<Apritore>(std::make_shared<ServizioApritore>());
        return {};
    }
};

}  // namespace

std::unique_ptr<Plugin> plugin_apritore() {
    return std::make_unique<PluginApritore>();
}

}  // namespace lumora::shell::gtk
