// "salva_media", its download and the progress record's writer.
#include "download/download.hpp"

#include <algorithm>
#include <memory>
#include <utility>

#include "barra/barra.hpp"
#include "download/file_destinazione.hpp"
#include "download/scaricamento.hpp"
#include "download/stato_download.hpp"
#include "sistema/http.hpp"
#include "util/file.hpp"
#include "util/json.hpp"
#include "util/url.hpp"
#include "util/utf8.hpp"

namespace lumora {
namespace fs = std::filesystem;

namespace {

void rifiuta(const shell::ChiamataComando& chiamata, std::string_view testo) {
    if (chiamata.risposta) chiamata.risposta->rifiuta_testo(testo);
}

}  // namespace

std::int32_t percentuale_download(std::uint64_t ricevuti, std::uint64_t totale) {
    if (totale == 0 || ricevuti >= totale) return 99;
    // ricevuti < totale here, so the result is below 100.
    if (ricevuti <= UINT64_MAX / 100) return static_cast<std::int32_t>(ricevuti * 100 / totale);
#ifdef __SIZEOF_INT128__
    return static_cast<std::int32_t>(static_cast<unsigned __int128>(ricevuti) * 100 / totale);
#else
    // Lengths beyond any real file: close enough.
    return static_cast<std::int32_t>(std::min<std::uint64_t>(ricevuti / (totale / 100), 99));
#endif
}

std::string messaggio_avanzamento(std::int32_t percentuale) {
    return "Download " + std::to_string(percentuale) + "%\u2026";
}

std::string testo_percorso(const fs::path& percorso) {
    const std::u8string u8 = percorso.u8string();
    return util::rendi_valido_utf8(
        std::string_view(reinterpret_cast<const char*>(u8.data()), u8.size()));
}

fs::path percorso_da_utf8(std::string_view testo) {
    return fs::path(std::u8string(testo.begin(), testo.end()));
}

void imposta_stato_download(const shell::AppHandle& app, std::int32_t percentuale,
                            std::string_view messaggio, std::string_view percorso) {
    if (auto* stato = app.stato<StatoDownload>()) {
        std::string nuovo_messaggio(messaggio);
        std::string nuovo_percorso(percorso);
        std::lock_guard lock(stato->mutex);
        stato->percentuale = percentuale;
        stato->messaggio = std::move(nuovo_messaggio);
        stato->percorso = std::move(nuovo_percorso);
    }
    aggiorna_tray(app);
}

void scarica_media(const RichiestaDownload& richiesta, const RiportaStato& riporta) {
    const auto fallito = [&riporta](const std::string& errore) {
        riporta(-1, "Download fallito: " + errore, std::string());
    };

    const auto analizzato = util::Url::analizza(richiesta.url);
    if (!analizzato) {
        fallito(analizzato.testo_errore());
        return;
    }
    sistema::RichiestaHttp http;
    http.url = analizzato->href();
    // The fragment never goes on the wire; in the serialisation the first "#" starts it.
    if (const auto cancelletto = http.url.find('#'); cancelletto != std::string::npos) {
        http.url.resize(cancelletto);
    }
    http.user_agent = std::string(USER_AGENT_DOWNLOAD);
    http.limite_lettura = richiesta.limite_lettura;
    if (richiesta.app.valido()) {
        const shell::AppHandle app = richiesta.app;
        http.interrompi = [app] { return app.in_chiusura(); };
        if (const auto* impostazioni = app.stato<ImpostazioniDownload>())
            http.certificati_ca = impostazioni->certificati_ca;
    }

    std::unique_ptr<FileDestinazione> file;
    std::uint64_t totale = 0;
    std::uint64_t ricevuti = 0;
    std::optional<std::int32_t> ultima;

    sistema::RicevitoreHttp ricevitore;
    ricevitore.inizio = [&](std::optional<std::uint64_t> lunghezza) -> util::Esito {
        // The destination is touched only now, once a good response has arrived.
        totale = lunghezza.value_or(0);
        auto aperto = FileDestinazione::apri(richiesta.destinazione);
        if (!aperto) return aperto.esito();
        file = std::move(aperto.valore());
        return {};
    };
    ricevitore.pezzo = [&](std::string_view pezzo) -> util::Esito {
        if (util::Esito scritto = file->scrivi(pezzo); !scritto) return scritto;
        ricevuti += pezzo.size();
        if (totale == 0) return {};
        const std::int32_t percentuale = percentuale_download(ricevuti, totale);
        if (percentuale != ultima) {
            riporta(percentuale, messaggio_avanzamento(percentuale), std::string());
            ultima = percentuale;
        }
        return {};
    };

    const sistema::EsitoHttp esito = sistema::http_get(http, ricevitore);
    if (!esito.ok()) {
        // What arrived stays on disk, under the destination's name.
        if (file) file->abbandona(true);
        fallito(esito.errore);
        return;
    }
    if (!file) {
        fallito("no response");
        return;
    }
    if (const util::Esito completato = file->completa(); !completato) {
        file->abbandona(true);
        fallito(completato.testo());
        return;
    }
    riporta(100, "Download completato", richiesta.destinazione_testo);
}

void scarica_media(const RichiestaDownload& richiesta) {
    const shell::AppHandle app = richiesta.app;
    scarica_media(richiesta, [&app](std::int32_t percentuale, const std::string& messaggio,
                                    const std::string& percorso) {
        imposta_stato_download(app, percentuale, messaggio, percorso);
    });
}

namespace {

/// The rest of "salva_media" once the address has passed, off the calling thread: finds the
/// download folder, then marks the record, queues the download and answers.
void accoda_download(const shell::AppHandle& app,
                     const std::shared_ptr<shell::CanaleRisposta>& risposta,
                     const std::string& indirizzo, const std::optional<std::string>& nome) {
    const auto cartella = cartella_download();
    if (!cartella) {
        if (risposta) risposta->rifiuta_testo("cartella Download non trovata");
        return;
    }
    const std::string scelto = nome ? *nome : nome_da_url(indirizzo);
    const fs::path destinazione = *cartella / percorso_da_utf8(nome_file_sicuro(scelto));

    imposta_stato_download(app, 0, "Download in corso\u2026", "");

    RichiestaDownload richiesta{app, indirizzo, destinazione, testo_percorso(destinazione)};
    if (const auto* impostazioni = app.stato<ImpostazioniDownload>())
        richiesta.limite_lettura = impostazioni->lettura;
    const std::string percorso = richiesta.destinazione_testo;
    // A few downloads at a time: each holds a connection and a file, and a flood of
    // them must not use up the process's descriptors or threads.
    const shell::Esito accodato = app.esegui_lungo(
        CORSIA_DOWNLOAD, DOWNLOAD_CONTEMPORANEI, [richiesta = std::move(richiesta)] {
            // A folder that cannot be made shows when the download creates the file.
            (void)util::crea_cartelle(richiesta.destinazione.parent_path());
            scarica_media(richiesta);
        });
    if (!accodato) imposta_stato_download(app, -1, "Download fallito: " + accodato.testo(), "");
    if (risposta) risposta->risolvi(util::json_compatto(util::JsonOrdinato(percorso)));
}

}  // namespace

void salva_media(const shell::AppHandle& app, const shell::ChiamataComando& chiamata) {
    auto url = shell::argomenti::testo(chiamata, "url");
    if (!url) return rifiuta(chiamata, url.testo_errore());
    auto nome = shell::argomenti::testo_opzionale(chiamata, "nome");
    if (!nome) return rifiuta(chiamata, nome.testo_errore());

    const std::string& indirizzo = url.valore();
    if (!indirizzo.starts_with("https://") && !indirizzo.starts_with("http://")) {
        return rifiuta(chiamata, "solo http(s)");
    }
    // Finding the user's download folder may read the user's settings files: off the
    // calling (UI) thread, one call at a time so that downloads keep the order asked.
    auto cerca = [app, risposta = chiamata.risposta, indirizzo, nome = std::move(nome.valore())] {
        accoda_download(app, risposta, indirizzo, nome);
    };
    // When the runtime takes no work at all, the call goes on here, and its download
    // fails for the same reason.
    if (!app.esegui_lungo(CORSIA_CARTELLA_DOWNLOAD, 1, cerca).ok()) cerca();
}

}  // namespace lumora
