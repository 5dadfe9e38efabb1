#include "aggiornamenti/aggiornamenti.hpp"

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>

#include "base/stato_cliente.hpp"
#include "configurazione/impostazioni.hpp"
#include "notifiche/identita.hpp"
#include "notifiche/notifiche.hpp"
#include "shell/contesto.hpp"
#include "sistema/http.hpp"
#include "sistema/installatore.hpp"
#include "util/fatale.hpp"
#include "util/json.hpp"
#include "util/url.hpp"

namespace lumora {
namespace {

constexpr std::string_view PERCORSO_NOTIFICA = "/";
constexpr std::string_view TIPO_NOTIFICA = "aggiornamento";
constexpr std::string_view ACCEPT_MANIFESTO = "application/json";
constexpr std::string_view ACCEPT_PACCHETTO = "application/octet-stream";

bool url_ammesso(const std::string& testo, const ReteAggiornamenti& rete) {
    const auto analisi = util::Url::analizza(testo);
    if (!analisi) return false;
    const auto schema = analisi->protocol();
    return schema == "https:" || (schema == "http:" && rete.http_ammesso);
}

std::string user_agent() {
    return std::string(configurazione::NOME_PRODOTTO) + "/" + std::string(configurazione::VERSIONE);
}

/// A response that arrived whole.
struct Risposta {
    long stato = 0;
    std::string corpo;
};

/// GET of `url`, asking for `accept`, into memory, at most `massimo` bytes.
util::Risultato<Risposta> preleva(const std::string& url, std::string_view accept,
                                  std::size_t massimo, const ReteAggiornamenti& rete,
                                  const std::function<bool()>& interrompi) {
    Risposta r;
    sistema::RichiestaHttp richiesta;
    richiesta.url = url;
    richiesta.certificati_ca = rete.certificati_ca;
    richiesta.interrompi = interrompi;
    richiesta.user_agent = user_agent();
    richiesta.accept = std::string(accept);
    sistema::RicevitoreHttp ricevitore;
    ricevitore.inizio = [&](std::optional<std::uint64_t> lunghezza) -> util::Esito {
        if (lunghezza && *lunghezza > massimo) return util::Esito::errore("risposta troppo grande");
        return {};
    };
    ricevitore.pezzo = [&](std::string_view pezzo) -> util::Esito {
        if (pezzo.size() > massimo - r.corpo.size())
            return util::Esito::errore("risposta troppo grande");
        r.corpo.append(pezzo);
        return {};
    };
    const auto esito = sistema::http_get(richiesta, ricevitore);
    if (!esito.ok()) return util::Risultato<Risposta>::errore(esito.errore);
    r.stato = esito.stato;
    return r;
}

/// The platform whose package the top-level "url" and "signature" describe.
constexpr std::string_view PIATTAFORMA_RADICE = "windows-x86_64";

/// A newer version whose manifest lists no package for this platform.
Annuncio senza_pacchetto(std::string versione) {
    Annuncio a;
    a.tipo = Annuncio::Tipo::SenzaPacchetto;
    a.versione = std::move(versione);
    return a;
}

EsitoManifesto fallito(std::string errore) {
    return EsitoManifesto::errore(std::move(errore));
}

/// Tells the user through the UI thread and waits until the pipeline has dealt with
/// it, so the notices of one check keep their order and the notice of an update is
/// out before the install restarts the client. An application that is ending is not
/// waited for.
void notifica(const shell::AppHandle& app, const std::string& titolo, const std::string& corpo) {
    auto fatto = std::make_shared<std::promise<void>>();
    auto futuro = fatto->get_future();
    posta_notifica(app, titolo, corpo, std::string(PERCORSO_NOTIFICA), std::string(TIPO_NOTIFICA),
                   "", [fatto] { fatto->set_value(); });
    while (futuro.wait_for(std::chrono::milliseconds(200)) != std::future_status::ready) {
        if (app.in_chiusura()) return;
    }
}

}  // namespace

EsitoManifesto interpreta_manifesto(long stato, std::string_view corpo, std::string_view corrente) {
    if (stato == 204) return Annuncio{};
    if (stato < 200 || stato > 299) return fallito("stato " + std::to_string(stato));
    if (corpo.size() > MASSIMO_MANIFESTO) return fallito("manifesto troppo grande");
    const auto letto = util::leggi_json(corpo);
    if (!letto || !letto->is_object()) return fallito("manifesto non valido");
    const util::Json& json = *letto;
    const auto versione = json.find("version");
    if (versione == json.end() || !versione->is_string())
        return fallito("manifesto senza versione");
    const auto annunciata = shell::Versione::analizza(versione->get<std::string>());
    const auto attuale = shell::Versione::analizza(corrente);
    if (!annunciata || !attuale) return fallito("versione non valida");

    const auto piattaforme = json.find("platforms");
    if (piattaforme != json.end() && !piattaforme->is_object())
        return fallito("manifesto non valido");

    // Versions first: an up-to-date client needs nothing else from the manifest.
    if (!(*annunciata > *attuale)) return Annuncio{};

    // Where this platform's package lies: its entry under "platforms"; without
    // "platforms", the top level, which holds the Windows x86-64 package.
    const std::string piattaforma(sistema::chiave_piattaforma_aggiornamenti());
    const util::Json* sorgente = &json;
    if (piattaforme != json.end()) {
        const auto voce = piattaforme->find(piattaforma);
        if (voce == piattaforme->end()) return senza_pacchetto(versione->get<std::string>());
        if (!voce->is_object()) return fallito("manifesto non valido");
        sorgente = &*voce;
    } else if (piattaforma != PIATTAFORMA_RADICE) {
        return senza_pacchetto(versione->get<std::string>());
    }
    const auto url = sorgente->find("url");
    const auto firma = sorgente->find("signature");
    if (url == sorgente->end() || !url->is_string() || firma == sorgente->end() ||
        !firma->is_string())
        return fallito("manifesto senza url o firma");

    Annuncio a;
    a.tipo = Annuncio::Tipo::Trovato;
    a.versione = versione->get<std::string>();
    a.url = url->get<std::string>();
    a.firma = firma->get<std::string>();
    return a;
}

EsitoManifesto scarica_manifesto(const std::string& endpoint, std::string_view corrente,
                                 const ReteAggiornamenti& rete,
                                 const std::function<bool()>& interrompi) {
    if (!url_ammesso(endpoint, rete)) return fallito("indirizzo non ammesso");
    auto p = preleva(endpoint, ACCEPT_MANIFESTO, MASSIMO_MANIFESTO, rete, interrompi);
    if (!p) return fallito(p.testo_errore());
    return interpreta_manifesto(p->stato, p->corpo, corrente);
}

util::Esito scarica_e_installa(const Annuncio& aggiornamento, const Aggiornatore& aggiornatore,
                               const std::function<bool()>& interrompi) {
    using util::Esito;
    if (aggiornamento.tipo != Annuncio::Tipo::Trovato) return Esito::errore("nessun aggiornamento");
    if (!url_ammesso(aggiornamento.url, aggiornatore.rete))
        return Esito::errore("indirizzo del pacchetto non ammesso");
    const std::shared_ptr<std::atomic<bool>> in_corso = aggiornatore.installazione_in_corso;
    if (in_corso && in_corso->exchange(true))
        return Esito::errore("un'altra installazione è in corso");
    struct Rilascio {
        std::atomic<bool>* in_corso;
        ~Rilascio() {
            if (in_corso) in_corso->store(false);
        }
    } rilascio{in_corso.get()};

    auto p = preleva(aggiornamento.url, ACCEPT_PACCHETTO, MASSIMO_PACCHETTO, aggiornatore.rete,
                     interrompi);
    if (!p) return Esito::errore(p.testo_errore());
    if (Esito verificata = verifica_firma(aggiornatore.chiave, aggiornamento.firma, p->corpo);
        !verificata) {
        return verificata;
    }
    if (!aggiornatore.installa) return Esito::errore("nessun programma di installazione");
    return aggiornatore.installa(p->corpo);
}

util::Esito installa_con_piattaforma(std::string_view pacchetto) {
    const auto file =
        sistema::salva_pacchetto_privato(pacchetto, sistema::nome_pacchetto_aggiornamento());
    if (!file)
        return util::Esito::errore("impossibile salvare il pacchetto: " + file.testo_errore());
    util::Esito avviato = sistema::avvia_installatore(*file);
    if (!avviato) {
        std::error_code e;
        std::filesystem::remove_all(file->parent_path(), e);
    }
    return avviato;
}

std::optional<Aggiornatore> crea_aggiornatore() {
    const auto chiave = leggi_chiave_pubblica(configurazione::CHIAVE_PUBBLICA);
    if (!chiave) return std::nullopt;
    Aggiornatore a;
    a.endpoint =
        std::string(configurazione::URL_SITO) + std::string(configurazione::PERCORSO_AGGIORNAMENTI);
    a.chiave = chiave.valore();
    a.installa = installa_con_piattaforma;
    a.installatore_riavvia = sistema::installatore_riavvia_il_client();
    return a;
}

namespace {

/// The application's one running check. A request that arrives while it runs joins it
/// instead of starting a second check beside it.
struct ControlloInCorso {
    std::mutex mutex;
    bool attivo = false;
    /// Someone asked from the menu: every outcome of the running check is told.
    bool manuale = false;
    /// The update the running check found and is installing, once announced.
    std::optional<std::string> versione;
};

ControlloInCorso& controllo_in_corso(const shell::AppHandle& app) {
    return stato_proprio<ControlloInCorso>(app);
}

/// The application's own updater, made by crea_aggiornatore() on first use; its copies
/// share one install guard.
struct AggiornatoreProprio {
    std::once_flag fatto;
    std::optional<Aggiornatore> valore;
};

const std::optional<Aggiornatore>& aggiornatore_proprio(const shell::AppHandle& app) {
    AggiornatoreProprio& proprio = stato_proprio<AggiornatoreProprio>(app);
    std::call_once(proprio.fatto, [&proprio] { proprio.valore = crea_aggiornatore(); });
    return proprio.valore;
}

void annuncia(const shell::AppHandle& app, const std::string& versione) {
    notifica(app, "Lumora si sta aggiornando",
             "Arriva la versione " + versione + ": l'app si riapre da sola tra poco.");
}

/// The running check has its outcome: it ends, and says whether anyone asked for it
/// from the menu, up to this moment. A request after it starts a check of its own.
bool concludi(ControlloInCorso& controllo) {
    std::lock_guard lock(controllo.mutex);
    controllo.attivo = false;
    controllo.versione.reset();
    return controllo.manuale;
}

}  // namespace

void controlla_aggiornamenti(const shell::AppHandle& app, bool manuale,
                             const Aggiornatore& aggiornatore) {
    ControlloInCorso& controllo = controllo_in_corso(app);
    {
        std::unique_lock lock(controllo.mutex);
        if (controllo.attivo) {
            // One check at a time. An automatic one adds nothing to it; a request from
            // the menu makes it tell the user every outcome, and hears at once of the
            // update it is already installing.
            if (!manuale) return;
            controllo.manuale = true;
            const auto versione = controllo.versione;
            lock.unlock();
            if (versione) annuncia(app, *versione);
            return;
        }
        controllo.attivo = true;
        controllo.manuale = manuale;
        controllo.versione.reset();
    }
    // The end of the program stops a transfer under way: nothing waits for it.
    const auto in_chiusura = [app] { return app.lavori_fermati(); };
    const std::string corrente(configurazione::VERSIONE);
    const auto esito =
        scarica_manifesto(aggiornatore.endpoint, corrente, aggiornatore.rete, in_chiusura);
    if (!esito) {
        if (concludi(controllo))
            notifica(app, "Controllo non riuscito",
                     "Non riesco a controllare gli aggiornamenti: verifica la connessione.");
        return;
    }
    const Annuncio& annuncio = *esito;
    switch (annuncio.tipo) {
        case Annuncio::Tipo::Nessuno:
        case Annuncio::Tipo::SenzaPacchetto:
            // Nothing this client can install: for it, there is no update.
            if (concludi(controllo))
                notifica(app, "Lumora è aggiornata",
                         "Hai già l'ultima versione (" + corrente + ").");
            return;
        case Annuncio::Tipo::Trovato:
            break;
    }
    {
        std::lock_guard lock(controllo.mutex);
        controllo.versione = annuncio.versione;
    }
    annuncia(app, annuncio.versione);
    if (!scarica_e_installa(annuncio, aggiornatore, in_chiusura)) {
        if (concludi(controllo))
            notifica(app, "Aggiornamento non riuscito",
                     "Riprova più tardi dal menu dell'icona vicino all'orologio.");
        return;
    }
    // Whoever asked hears of it by the restart, not by a notice.
    (void)concludi(controllo);
    // The installer is running and needs the program's files: leave it the field.
    if (aggiornatore.installatore_riavvia) {
        app.esci(0);
        return;
    }
    app.riavvia();
}

void controlla_aggiornamenti(const shell::AppHandle& app, bool manuale) {
    const auto& aggiornatore = aggiornatore_proprio(app);
    if (!aggiornatore) return;
    controlla_aggiornamenti(app, manuale, *aggiornatore);
}

void avvia_controllo_aggiornamenti(shell::AppHandle app, bool manuale) {
    avvia_controllo_aggiornamenti(std::move(app), manuale, std::nullopt);
}

void avvia_controllo_aggiornamenti(shell::AppHandle app, bool manuale,
                                   std::optional<Aggiornatore> aggiornatore) {
    if (famiglia_pacchetto()) return;
    const shell::Esito avviato =
        app.esegui_lungo(CORSIA_AGGIORNAMENTI, CONTROLLI_CONTEMPORANEI,
                         [app, manuale, aggiornatore = std::move(aggiornatore)] {
                             if (aggiornatore) {
                                 controlla_aggiornamenti(app, manuale, *aggiornatore);
                             } else {
                                 controlla_aggiornamenti(app, manuale);
                             }
                         });
    // A refusal while the application ends drops the check with the rest.
    if (!avviato && !app.in_chiusura())
        util::errore_fatale("impossibile avviare il controllo degli aggiornamenti");
}

namespace {

constexpr util::Millisecondi PRIMO_CONTROLLO{std::chrono::seconds(20)};
constexpr util::Millisecondi TRA_I_CONTROLLI{std::chrono::seconds(21600)};

/// Arms the timer of the next check; a refusal means the application is ending.
void arma_controllo(const shell::AppHandle& app, util::Millisecondi attesa,
                    const std::shared_ptr<const std::function<void()>>& controlla) {
    (void)app.dopo(attesa, [app, controlla] {
        if (app.in_chiusura()) return;
        arma_controllo(app, TRA_I_CONTROLLI, controlla);
        (*controlla)();
    });
}

}  // namespace

void pianifica_aggiornamenti(shell::AppHandle app, std::function<void()> controlla) {
    if (!controlla) controlla = [app] { avvia_controllo_aggiornamenti(app, false); };
    arma_controllo(app, PRIMO_CONTROLLO,
                   std::make_shared<const std::function<void()>>(std::move(controlla)));
}

}  // namespace lumora
