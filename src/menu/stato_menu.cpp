#include "menu/stato_menu.hpp"

#include <cstdint>
#include <exception>
#include <mutex>
#include <string>

#include "configurazione/impostazioni.hpp"
#include "download/stato_download.hpp"
#include "base/ganci_azioni.hpp"
#include "base/stato_cliente.hpp"
#include "base/principale.hpp"
#include "base/voci_scorciatoie.hpp"
#include "media/stato_media.hpp"
#include "menu/finestra_menu.hpp"
#include "notifiche/attivita.hpp"
#include "notifiche/categorie.hpp"
#include "notifiche/identita.hpp"
#include "notifiche/silenzio.hpp"
#include "preferenze/preferenze_app.hpp"

// Work handed to the UI thread is refused only once the application has ended, when
// it has nothing left to do.

namespace lumora {

namespace {

/// The menu state; without `leggi_attivita` the activity list is the copy in memory
/// when loaded, else empty, and no file is read for it.
util::Json componi_stato(const shell::AppHandle& app, bool leggi_attivita) {
    const Preferenze preferenze = leggi_preferenze(app);
    const StatoMedia media = leggi_stato_media(app);

    std::int32_t percentuale = -1;
    std::string messaggio;
    std::string percorso;
    if (auto* download = app.stato<StatoDownload>()) {
        std::lock_guard lock(download->mutex);
        percentuale = download->percentuale;
        messaggio = download->messaggio;
        percorso = download->percorso;
    }

    // util::Json keeps its members sorted by key, so the text lists them in byte order.
    util::Json stato = util::Json::object();
    stato["nonLette"] = stato_cliente(app).non_lette.load();
    stato["store"] = famiglia_pacchetto().has_value();
    stato["nuovaVersione"] = stato_cliente(app).aggiornamento_store.load();
    stato["avvio"] = avvio_attivo_per_menu(app);

    util::Json gruppi = util::Json::array();
    for (const auto& gruppo : GRUPPI_NOTIFICHE) {
        gruppi.push_back({{"id", std::string(gruppo.id)},
                          {"label", std::string(gruppo.etichetta)},
                          {"on", categoria_attiva(preferenze, gruppo.id)}});
    }
    stato["gruppi"] = std::move(gruppi);
    stato["suoni"] = preferenze.suoni;

    util::Json orari = util::Json::array();
    for (const auto& fascia : FASCE_SILENZIO) orari.push_back(std::string(fascia.etichetta));
    stato["orari"] = std::move(orari);
    stato["silenzio"] = preferenze.silenzio;
    stato["discord"] = preferenze.discord;
    stato["kiosk"] = kiosk_attivo(app);

    util::Json scorciatoie = util::Json::array();
    for (const auto& voce : SCORCIATOIE) {
        scorciatoie.push_back({{"id", std::string(voce.id)},
                               {"label", std::string(voce.etichetta)},
                               {"on", scorciatoia_attiva(preferenze, voce.id)},
                               {"sc", std::string(voce.acceleratore)}});
    }
    stato["scorciatoie"] = std::move(scorciatoie);

    util::Json attivita = util::Json::array();
    // The copy in memory: the page asks every 1.5 s, and this runs on the UI thread.
    const bool in_memoria = leggi_attivita || attivita_in_memoria_pronta(app);
    for (const auto& voce : in_memoria ? attivita_in_memoria(app) : std::vector<Voce>{}) {
        attivita.push_back({{"at", voce.at},
                            {"body", voce.body},
                            {"kind", voce.kind},
                            {"path", voce.path},
                            {"title", voce.title}});
    }
    stato["attivita"] = std::move(attivita);
    stato["download"] = {
        {"messaggio", messaggio}, {"percentuale", percentuale}, {"percorso", percorso}};
    stato["musica"] = {{"artista", media.artista},
                       {"copertina", media.copertina},
                       {"suona", media.suona},
                       {"titolo", media.titolo}};
    stato["versione"] = std::string(configurazione::VERSIONE);
    return stato;
}

}  // namespace

util::Json stato_menu(const shell::AppHandle& app) {
    return componi_stato(app, true);
}

namespace {

/// The last whole state "menu_stato" answered, the document it went to and the
/// menu's generation then (each opening and each closing counts one).
struct StatoMenuInviato {
    std::mutex mutex;
    std::uint64_t documento = 0;  ///< 0: none yet
    std::uint64_t generazione = 0;
    std::string testo;
};

StatoMenuInviato& stato_inviato(const shell::AppHandle& app) {
    return stato_proprio<StatoMenuInviato>(app);
}

/// Whether `finestra` is hidden; a window that cannot tell counts as shown.
bool nascosta(const shell::FinestraPtr& finestra) {
    if (!finestra) return false;
    const auto visibile = finestra->visibile();
    return visibile.ok() && !visibile.valore();
}

/// Answers with the whole state, or with null when the hidden menu's page, still on
/// the document `documento`, was last sent this very state since the menu was last
/// opened or closed: it shows it already, and a null answer leaves it as it is without
/// drawing or measuring anything. A shown menu always gets the whole state, and so does
/// the first reading after an opening or a closing, whatever the window's visibility
/// reads when it arrives: every opening draws and measures.
void rispondi_stato(const shell::AppHandle& app, shell::CanaleRisposta& risposta,
                    const shell::FinestraPtr& finestra, std::uint64_t documento,
                    bool leggi_attivita = true) {
    std::string testo;
    try {
        testo = util::json_compatto(componi_stato(app, leggi_attivita));
    } catch (const std::exception& errore) {
        risposta.rifiuta_testo(errore.what());
        return;
    }
    if (documento != 0) {
        auto& inviato = stato_inviato(app);
        const std::uint64_t generazione = stato_finestra_menu(app).generazione.load();
        const bool invariato = [&] {
            std::lock_guard lock(inviato.mutex);
            return inviato.documento == documento && inviato.generazione == generazione &&
                   inviato.testo == testo;
        }();
        if (invariato && nascosta(finestra) && documento == finestra->documento()) {
            risposta.risolvi("null");
            return;
        }
        std::lock_guard lock(inviato.mutex);
        inviato.documento = documento;
        inviato.generazione = generazione;
        inviato.testo = testo;
    }
    risposta.risolvi(testo);
}

}  // namespace

void menu_stato(const shell::AppHandle& app, shell::ChiamataComando& chiamata) {
    // The document that asked: answers to it are compared with what it was sent.
    const shell::FinestraPtr finestra = chiamata.finestra;
    const std::uint64_t documento = finestra ? finestra->documento() : 0;
    if (!attivita_in_memoria_pronta(app)) {
        // The activity list is not in memory yet: a worker loads it from the file, then
        // the answer is built on the UI thread like every later one.
        auto risposta = chiamata.risposta;
        const shell::Esito avviato = app.esegui([app, risposta, finestra, documento] {
            carica_attivita(app);
            (void)app.esegui_su_ui([app, risposta, finestra, documento] {
                rispondi_stato(app, *risposta, finestra, documento);
            });
        });
        if (avviato) return;
        // No task runs any more (the application is ending) or none could be started:
        // the page is answered at once, without the list, rather than left waiting;
        // the UI thread reads no file.
        rispondi_stato(app, *chiamata.risposta, finestra, documento, false);
        return;
    }
    rispondi_stato(app, *chiamata.risposta, finestra, documento);
}

}  // namespace lumora
