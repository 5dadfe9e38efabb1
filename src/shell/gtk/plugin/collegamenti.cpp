/*
 * Makes the program the desktop's handler for URL schemes and announces the link it was started
 * with. The plugin builds one service from the configuration, registers it and announces the
 * initial link; it claims no scheme with the desktop until someone calls registra. That call
 * checks its inputs, writes a desktop entry for the scheme, then makes the entry the default
 * through xdg-mime. Both last steps are skipped when their result is already in place, so
 * repeating the call is cheap.
 */
#include "shell/gtk/plugin/collegamenti.hpp"

#include <glib.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <system_error>
#include <vector>

#include "shell/collegamenti_profondi.hpp"
#include "shell/contesto.hpp"
#include "shell/gtk/risorse_glib.hpp"
#include "util/file.hpp"
#include "util/json.hpp"
#include "util/url.hpp"
#include "util/utf8.hpp"
#include "util/voce_desktop.hpp"

namespace lumora::shell::gtk {

namespace {

class ServizioCollegamenti final : public CollegamentiProfondi {
public:
    ServizioCollegamenti(std::optional<std::vector<std::string>> schemi, std::string identificatore,
                         std::string nome_prodotto, std::optional<std::filesystem::path> eseguibile)
        : schemi_(std::move(schemi)),
          identificatore_(std::move(identificatore)),
          nome_prodotto_(std::move(nome_prodotto)),
          eseguibile_(std::move(eseguibile)) {}

    std::optional<std::vector<std::string>> schemi() const override { return schemi_; }

    Esito registra(std::string_view schema_dato) override {
        const auto schema = schema_valido(schema_dato);
        if (!schema)
            return Esito::errore("not a valid URL scheme: " + util::rendi_valido_utf8(schema_dato));
        // The identifier becomes part of a file name, so a slash must not lead to another folder.
        // For example, com.example.app passes, while com/example, an empty string and ".." are
        // refused.
        const bool identificatore_valido =
            !identificatore_.empty() && identificatore_ != "." && identificatore_ != ".." &&
            std::all_of(identificatore_.begin(), identificatore_.end(), [](char c) {
                return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' ||
                       c == '_';
            });
        if (!identificatore_valido) {
            return Esito::errore("the application identifier cannot name a desktop entry: " +
                                 util::rendi_valido_utf8(identificatore_));
        }

        std::filesystem::path eseguibile;
        if (eseguibile_) {
            eseguibile = *eseguibile_;
        } else {
            std::error_code ec;
            // The error_code overload turns a failed lookup into an Esito instead of an exception.
            eseguibile = std::filesystem::read_symlink("/proc/self/exe", ec);
            if (ec) return Esito::errore("the running executable cannot be found: " + ec.message());
        }
        // The desktop starts the entry later from a working folder of its own, where a relative
        // path would not lead to this executable.
        if (!eseguibile.is_absolute()) return Esito::errore("the executable path is not absolute");
        // Desktop entries are UTF-8 text. Replacing bad bytes, as is done for the displayed name
        // below, would give the path of a different file, so such a path is refused.
        if (!util::utf8_valido(eseguibile.native())) {
            return Esito::errore(
                "the executable path is not valid UTF-8 and cannot go in a desktop entry");
        }

        // $XDG_DATA_HOME/applications, else ~/.local/share/applications.
        const auto cartella = util::cartella_dati("applications");
        if (!cartella) return Esito::errore("the user's applications folder cannot be resolved");
        if (!util::crea_cartelle(*cartella))
            return Esito::errore("cannot create " + cartella->string());

        const std::string tipo = "x-scheme-handler/" + *schema;
        const std::string nome_file = voce_desktop_schema(identificatore_, *schema) + ".desktop";
        // Without a product name the identifier, known by now not to be empty, serves as the
        // displayed name.
        const std::string nome = nome_prodotto_.empty() ? identificatore_ : nome_prodotto_;
        std::string voce = "[Desktop Entry]\nType=Application\n";
        voce += "Name=" + util::valore_stringa_desktop(util::rendi_valido_utf8(nome)) + "\n";
        voce += "Exec=" + exec_desktop(eseguibile.native()) + "\n";
        voce += "Terminal=false\nNoDisplay=true\n";
        // MimeType is a list, hence the closing semicolon. For the scheme "demo" the line is
        // MimeType=x-scheme-handler/demo;
        voce += "MimeType=" + tipo + ";\n";
        // This runs at every start: the entry is written again only when it changed,
        // and xdg-mime (a shell script that runs several programs, on the UI thread
        // while the main page loads) only when the entry is not yet the default.
        const auto percorso = *cartella / nome_file;
        if (util::leggi_file(percorso) != voce && !util::scrivi_file_atomico(percorso, voce)) {
            return Esito::errore("cannot write " + percorso.string());
        }
        // The default refers to the entry by file name, so this comes after the entry is in place.
        if (gia_predefinito(nome_file, tipo)) return {};
        return imposta_predefinito(nome_file, tipo);
    }

private:
    /// Whether the user's mimeapps.list, the file `xdg-mime default` writes
    /// ($XDG_CONFIG_HOME, else ~/.config), already names `nome_file` first for `tipo`.
    static bool gia_predefinito(const std::string& nome_file, const std::string& tipo) {
        std::filesystem::path cartella_config;
        const char* xdg = std::getenv("XDG_CONFIG_HOME");
        const char* casa = std::getenv("HOME");
        // An unset, empty or relative XDG_CONFIG_HOME falls back to HOME. When neither is an
        // absolute path the answer is false, which costs no more than a run of xdg-mime.
        if (xdg && *xdg == '/') {
            cartella_config = xdg;
        } else if (casa && *casa == '/') {
            cartella_config = std::filesystem::path(casa) / ".config";
        } else {
            return false;
        }
        GKeyFile* file = g_key_file_new();
        bool predefinito = false;
        if (g_key_file_load_from_file(file, (cartella_config / "mimeapps.list").c_str(),
                                      G_KEY_FILE_NONE, nullptr)) {
            gchar** voci = g_key_file_get_string_list(file, "Default Applications", tipo.c_str(),
                                                      nullptr, nullptr);
            // The list is null when the group or the key is absent. Only the first name counts:
            // with "other.desktop;ours.desktop;" ours is not the default yet, and xdg-mime has to
            // run.
            predefinito = voci && voci[0] && nome_file == voci[0];
            g_strfreev(voci);
        }
        g_key_file_free(file);
        return predefinito;
    }

    /// `xdg-mime default <file> <type>`, run directly (no shell).
    static Esito imposta_predefinito(const std::string& nome_file, const std::string& tipo) {
        // GLib wants a null-terminated array of mutable pointers, hence the casts. The pointers
        // into both strings stay valid because the call below returns only after the child has
        // ended.
        std::vector<char*> argv = {const_cast<char*>("xdg-mime"), const_cast<char*>("default"),
                                   const_cast<char*>(nome_file.c_str()),
                                   const_cast<char*>(tipo.c_str()), nullptr};
        TestoG errori;
        gint stato = 0;
        ErroreG errore;
        // Blocks the calling thread until xdg-mime exits. Its output is discarded, while its error
        // text is kept for the message below.
        const gboolean avviato =
            g_spawn_sync(nullptr, argv.data(), nullptr,
                         static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_STDOUT_TO_DEV_NULL |
                                                  G_SPAWN_CLOEXEC_PIPES),
                         nullptr, nullptr, nullptr, errori.indirizzo(), &stato, errore.indirizzo());
        if (!avviato)
            return Esito::errore(std::string("xdg-mime could not be run: ") +
                                 messaggio(errore, ""));
        const std::string uscita_errori = errori ? errori.get() : "";
        // A started program may still have failed: this turns a non-zero exit or a death by signal
        // into an error. The same error holder can be used again, since a successful spawn leaves
        // it unset.
        if (!g_spawn_check_wait_status(stato, errore.indirizzo())) {
            std::string testo = std::string("xdg-mime failed: ") + messaggio(errore, "");
            if (!uscita_errori.empty()) testo += ": " + util::rendi_valido_utf8(uscita_errori);
            return Esito::errore(testo);
        }
        return {};
    }

    const std::optional<std::vector<std::string>> schemi_;
    const std::string identificatore_;
    const std::string nome_prodotto_;
    // When empty, each call of registra looks up the running executable anew.
    const std::optional<std::filesystem::path> eseguibile_;
};

class PluginCollegamenti final : public Plugin {
public:
    explicit PluginCollegamenti(std::optional<std::filesystem::path> eseguibile)
        : eseguibile_(std::move(eseguibile)) {}

    std::string nome() const override { return "deep-link"; }

    Esito inizializza(const AppHandle& app) override {
        const auto& configurazione = app.contesto().configurazione;
        auto servizio = std::make_shared<ServizioCollegamenti>(
            schemi_configurati(app.contesto()), configurazione.identificatore,
            configurazione.nome_prodotto, eseguibile_);
        // The service is registered first, so it is already in place when the initial link is
        // announced.
        app.registra_servizio<CollegamentiProfondi>(servizio);
        annuncia_collegamento_iniziale(app, servizio->schemi());
        return {};
    }

private:
    const std::optional<std::filesystem::path> eseguibile_;
};

}  // namespace

std::string exec_desktop(std::string_view eseguibile) {
    // The path is quoted as an argument first, then the whole value is escaped as a string, so a
    // '$' in the path becomes \$ and then \\$ in the file. The %u stays outside the quotes, where
    // the desktop replaces it with the link: /opt/my app/run gives "/opt/my app/run" %u.
    return util::valore_stringa_desktop(util::argomento_exec_desktop(eseguibile) + " %u");
}

std::unique_ptr<Plugin> plugin_collegamenti(std::optional<std::filesystem::path> eseguibile) {
    return std::make_unique<PluginCollegamenti>(std::move(eseguibile));
}

}  // namespace lumora::shell::gtk
