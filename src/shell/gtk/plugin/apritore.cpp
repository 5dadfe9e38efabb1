#include "shell/gtk/plugin/apritore.hpp"

#include <gio/gio.h>

#include "util/url.hpp"
#include "util/utf8.hpp"

namespace lumora::shell::gtk {

namespace {

Esito apri_uri(const std::string& uri) {
    GError* errore = nullptr;
    if (g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &errore)) return {};
    std::string messaggio = "cannot open " + util::rendi_valido_utf8(uri) + ": ";
    messaggio += errore ? errore->message : "unknown error";
    g_clear_error(&errore);
    return Esito::errore(messaggio);
}

class ServizioApritore final : public Apritore {
public:
    Esito apri_url(const std::string& url) override {
        // Parsed without a base: a relative reference or a bare path is refused.
        const auto analizzato = util::Url::analizza(url);
        if (!analizzato) {
            return Esito::errore("not an absolute URL (" + analizzato.errore +
                                 "): " + util::rendi_valido_utf8(url));
        }
        return apri_uri(analizzato.url->href());
    }

    Esito apri_percorso(const std::filesystem::path& percorso) override {
        if (!percorso.is_absolute()) {
            return Esito::errore("not an absolute path: " +
                                 util::rendi_valido_utf8(percorso.native()));
        }
        GFile* file = g_file_new_for_path(percorso.c_str());
        gchar* uri = g_file_get_uri(file);
        g_object_unref(file);
        const std::string testo = uri ? uri : "";
        g_free(uri);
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
