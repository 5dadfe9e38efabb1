/*
 * Builds and keeps one application per process on an in-memory backend, inside a temporary folder
 * named after the process id. client() prepares the folder and the environment once, then builds
 * the application whenever none exists; svuota() runs its queued work and smaltisci() ends it, so
 * that the next client() call builds another. sul_sito() judges an address against the origin that
 * origine_sito() computes once.
 */
#include "supporto.hpp"

#include <unistd.h>

#include "configurazione/contesto.hpp"
#include "configurazione/impostazioni.hpp"
#include "lib/comandi.hpp"
#include "lib/eventi_finestra.hpp"
#include "preferenze/preferenze_app.hpp"
#include "sistema/notifiche.hpp"
#include "util/url.hpp"

namespace lumora::fuzz {
namespace {

/// No toast can be shown: every notification falls back to the recording notifier.
class ToastAssente final : public sistema::ServizioToast {
public:
    util::Esito mostra(const sistema::Toast&) override {
        return util::Esito::errore("no notification service");
    }
    util::Esito mostra_semplice(const std::string&, const std::string&) override {
        return util::Esito::errore("no notification service");
    }
    bool utente_occupato() override { return false; }
};

/// HOME and the XDG folders inside `cartella`, so that downloads, saves and logs stay
/// in the private folder.
void ambiente_privato(const std::filesystem::path& cartella) {
    // The folder is made before its variable is set, and a value inherited from the user's
    // environment is overwritten.
    const auto imposta = [&](const char* nome, const std::filesystem::path& valore) {
        std::filesystem::create_directories(valore);
        ::setenv(nome, valore.c_str(), 1);
    };
    imposta("HOME", cartella / "casa");
    imposta("XDG_CONFIG_HOME", cartella / "casa" / ".config");
    imposta("XDG_DATA_HOME", cartella / "casa" / ".local" / "share");
    imposta("XDG_CACHE_HOME", cartella / "casa" / ".cache");
    imposta("XDG_DOWNLOAD_DIR", cartella / "casa" / "Scaricati");
    imposta("XDG_RUNTIME_DIR", cartella / "runtime");
    // The XDG rules ask for a runtime folder that only its owner can enter.
    std::filesystem::permissions(cartella / "runtime", std::filesystem::perms::owner_all);
}

}  // namespace

void Client::svuota() {
    // Work that runs may queue more, so this repeats until a pass runs nothing.
    while (backend->esegui_coda() > 0) {
    }
}

void Client::smaltisci() {
    // Without an application the backend pointer is null, and svuota() would dereference it.
    if (!applicazione) return;
    svuota();
    // The handle is let go before the application it refers to, and the queue is drained before
    // both.
    app = {};
    applicazione.reset();
    backend = nullptr;
}

// The plugin counts only when this call builds the application; otherwise it is dropped unused.
Client& client(std::unique_ptr<shell::Plugin> plugin) {
    // Never destroyed: the application may still be referred to at exit.
    static Client& c = *[] {
        auto* nuovo = new Client;
        nuovo->cartella =
            std::filesystem::temp_directory_path() / ("lumora-fuzz-" + std::to_string(::getpid()));
        // A process id can come round again, so a folder left by an earlier run is cleared first.
        std::filesystem::remove_all(nuovo->cartella);
        ambiente_privato(nuovo->cartella);
        // The private folder goes when the run ends (a crash leaves it for a look).
        std::atexit([] {
            // The error code keeps a failed removal from throwing, which would terminate the
            // process in an exit handler.
            std::error_code e;
            std::filesystem::remove_all(std::filesystem::temp_directory_path() /
                                            ("lumora-fuzz-" + std::to_string(::getpid())),
                                        e);
        });
        return nuovo;
    }();
    // The folder and the clock outlive smaltisci(), so a rebuilt application finds the data its
    // predecessor wrote.
    if (c.applicazione) return c;

    auto backend = std::make_unique<shell::memoria::BackendMemoria>();
    // The builder takes ownership on the next line; this plain pointer stays for svuota().
    c.backend = backend.get();
    shell::Builder builder(std::move(backend));
    builder.gestore_comandi(gestore_comandi)
        .su_evento_finestra(su_evento_finestra)
        .argomenti({"lumora"})
        .cartella_dati(c.cartella / "dati")
        .orologio(c.orologio)
        .lavoratori(0);
    if (plugin) builder.plugin(std::move(plugin));
    auto costruita = builder.costruisci(configurazione::crea_contesto());
    LUMORA_FUZZ_VERIFICA(costruita.ok(), costruita.testo_errore());
    c.applicazione.emplace(std::move(costruita.valore()));
    c.app = c.applicazione->handle();
    c.apritore = std::make_shared<shell::memoria::ApritoreMemoria>();
    c.app.registra_servizio<shell::Apritore>(c.apritore);
    c.notificatore = std::make_shared<shell::memoria::NotificatoreMemoria>();
    c.app.registra_servizio<shell::Notificatore>(c.notificatore);
    c.app.registra_servizio<sistema::ServizioToast>(std::make_shared<ToastAssente>());
    c.app.gestisci<PreferenzeGestite>(preferenze_predefinite());

    shell::CostruttoreFinestra principale(
        "main",
        shell::ContenutoFinestra::remoto(std::string(configurazione::URL_SITO) + "/?app=desktop"));
    principale.visibile(false).a_fuoco(false);
    auto fatta = principale.costruisci(c.app);
    LUMORA_FUZZ_VERIFICA(fatta.ok(), fatta.testo_errore());
    shell::CostruttoreFinestra lettore("lettore", shell::ContenutoFinestra::locale("lettore.html"));
    lettore.visibile(false);
    auto fatto = lettore.costruisci(c.app);
    LUMORA_FUZZ_VERIFICA(fatto.ok(), fatto.testo_errore());
    // Work queued by making the windows runs here, before the caller gets the client.
    c.svuota();
    return c;
}

const std::string& origine_sito() {
    static const std::string origine = [] {
        const auto sito = util::Url::analizza(configurazione::URL_SITO);
        LUMORA_FUZZ_VERIFICA(sito, "the site's address does not parse");
        return sito->origin();
    }();
    return origine;
}

bool sul_sito(const std::string& url) {
    const auto analizzato = util::Url::analizza(url);
    if (!analizzato) return false;
    const util::Url& u = analizzato.valore();
    // The prefix is tested on the raw text, not the parsed form: the bare site address without a
    // slash after it is refused, though its origin matches.
    return u.scheme() == "https" && u.origin() == origine_sito() && u.username().empty() &&
           u.password().empty() && url.starts_with(std::string(configurazione::URL_SITO) + "/");
}

}  // namespace lumora::fuzz
