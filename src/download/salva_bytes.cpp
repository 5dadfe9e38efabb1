// "salva_bytes": a file whose bytes the page already holds, sent as Base64.
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "download/download.hpp"
#include "download/file_destinazione.hpp"
#include "download/scaricamento.hpp"
#include "util/base64.hpp"
#include "util/file.hpp"
#include "util/json.hpp"
#include "util/utf8.hpp"

namespace lumora {
namespace {

/// Decoded bytes written at a time: the only buffer of a save besides the text.
constexpr std::size_t PEZZO_SCRITTURA = std::size_t{768} * 1024;

/// What the saves lane of one application holds: the saves taken and not yet ended,
/// and their texts.
struct CodaSalvataggi {
    std::mutex mutex;
    std::size_t quanti = 0;
    std::size_t byte = 0;
};

/// The application's record, as managed state: shared, so that a place given back
/// while the application goes still finds it.
struct CodaSalvataggiApp {
    std::shared_ptr<CodaSalvataggi> coda = std::make_shared<CodaSalvataggi>();
};

std::shared_ptr<CodaSalvataggi> coda_salvataggi(const shell::AppHandle& app) {
    // The first registration is kept: two racing callers share one record.
    if (app.stato<CodaSalvataggiApp>() == nullptr) (void)app.gestisci<CodaSalvataggiApp>();
    return app.stato<CodaSalvataggiApp>()->coda;
}

/// A save's place in the lane, given back when the save ends (or is dropped).
class PostoInCoda {
public:
    /// A place in the lane of `app` for a text of `byte`; none when the lane is full.
    static std::unique_ptr<PostoInCoda> prendi(const shell::AppHandle& app, std::size_t byte) {
        std::shared_ptr<CodaSalvataggi> coda = coda_salvataggi(app);
        std::lock_guard lock(coda->mutex);
        if (coda->quanti >= SALVATAGGI_IN_CODA || byte > BYTE_SALVATAGGI_IN_CODA - coda->byte)
            return nullptr;
        ++coda->quanti;
        coda->byte += byte;
        return std::unique_ptr<PostoInCoda>(new PostoInCoda(coda, byte));
    }
    PostoInCoda(const PostoInCoda&) = delete;
    PostoInCoda& operator=(const PostoInCoda&) = delete;
    ~PostoInCoda() {
        std::lock_guard lock(coda_->mutex);
        --coda_->quanti;
        coda_->byte -= byte_;
    }

private:
    PostoInCoda(std::shared_ptr<CodaSalvataggi> coda, std::size_t byte)
        : coda_(std::move(coda)), byte_(byte) {}
    const std::shared_ptr<CodaSalvataggi> coda_;
    const std::size_t byte_;
};

/// What a save takes from the page's call.
struct RichiestaSalvataggio {
    std::string nome;
    std::string base64;
    std::shared_ptr<shell::CanaleRisposta> risposta;
    /// Its place in the saves lane (accoda_salva_bytes), none on the caller's thread.
    std::unique_ptr<PostoInCoda> posto;
};

/// Takes the two arguments, the Base64 text moved out of the payload; on failure
/// rejects the call with the shell's text.
std::optional<RichiestaSalvataggio> prendi_richiesta(shell::ChiamataComando& chiamata) {
    const auto rifiuta = [&chiamata](const std::string& testo) {
        if (chiamata.risposta) chiamata.risposta->rifiuta_testo(testo);
        return std::nullopt;
    };
    auto nome = shell::argomenti::testo(chiamata, "nome");
    if (!nome) return rifiuta(nome.testo_errore());
    auto base64 = shell::argomenti::prendi_testo(chiamata, "base64");
    if (!base64) return rifiuta(base64.testo_errore());
    return RichiestaSalvataggio{std::move(nome.valore()), std::move(base64.valore()),
                                chiamata.risposta, nullptr};
}

/// Writes the valid Base64 `testo` decoded into `destinazione`, through a temporary
/// file renamed over it at the end; a failed save leaves the destination as it was.
util::Esito scrivi_decodificato(const std::filesystem::path& destinazione, std::string_view testo) {
    auto aperto = FileDestinazione::apri(destinazione);
    if (!aperto) return aperto.esito();
    FileDestinazione& file = *aperto.valore();
    util::Esito salvato = util::decodifica_base64_a_pezzi(
        testo, PEZZO_SCRITTURA, [&file](std::string_view dati) { return file.scrivi(dati); });
    if (salvato) salvato = file.completa();
    if (!salvato) file.abbandona(false);
    return salvato;
}

/// The save: the saved file's path as display text, or the reply's error text. The
/// Base64 text is released once written.
util::Risultato<std::string> salva(const shell::AppHandle& app, std::string_view nome,
                                   std::string base64) {
    using R = util::Risultato<std::string>;
    const auto cartella = cartella_download();
    if (!cartella) return R::errore("cartella Download non trovata");
    // A failure here shows as the write's failure.
    (void)util::crea_cartelle(*cartella);
    const std::filesystem::path destinazione = *cartella / percorso_da_utf8(nome_file_sicuro(nome));

    // Only the ends are trimmed; the text is checked whole before anything is written,
    // so a malformed or oversized payload leaves the record and the disk alone.
    const std::string_view testo = util::rifila(base64);
    if (util::Esito valido = util::verifica_base64(testo); !valido)
        return R::errore(valido.testo());
    if (util::dimensione_decodificata_base64(testo) > LIMITE_SALVATAGGIO)
        return R::errore("file troppo grande");

    imposta_stato_download(app, 50, "Salvataggio\u2026", "");
    const util::Esito salvato = scrivi_decodificato(destinazione, testo);
    base64 = std::string();
    if (!salvato) {
        imposta_stato_download(app, -1, "Download fallito: " + salvato.testo(), "");
        return R::errore(salvato.testo());
    }
    std::string percorso = testo_percorso(destinazione);
    imposta_stato_download(app, 100, "Salvato", percorso);
    return percorso;
}

void esegui(const shell::AppHandle& app, RichiestaSalvataggio richiesta) {
    const auto esito = salva(app, richiesta.nome, std::move(richiesta.base64));
    if (!richiesta.risposta) return;
    if (esito) {
        richiesta.risposta->risolvi(util::json_compatto(util::JsonOrdinato(esito.valore())));
    } else {
        richiesta.risposta->rifiuta_testo(esito.testo_errore());
    }
}

}  // namespace

void salva_bytes(const shell::AppHandle& app, shell::ChiamataComando& chiamata) {
    if (auto richiesta = prendi_richiesta(chiamata)) esegui(app, std::move(*richiesta));
}

void accoda_salva_bytes(const shell::AppHandle& app, shell::ChiamataComando& chiamata) {
    auto richiesta = prendi_richiesta(chiamata);
    if (!richiesta) return;
    // A full lane refuses the save at once: nothing written, the saves it holds go on.
    richiesta->posto = PostoInCoda::prendi(app, richiesta->base64.size() + richiesta->nome.size());
    if (!richiesta->posto) {
        if (richiesta->risposta) richiesta->risposta->rifiuta_testo(TESTO_CODA_SALVATAGGI_PIENA);
        return;
    }
    // The request, its text of up to some 56 MB included, moves to the worker.
    auto spostata = std::make_shared<RichiestaSalvataggio>(std::move(*richiesta));
    auto lavoro = [app, spostata] { esegui(app, std::move(*spostata)); };
    if (!app.esegui_in_corsia(CORSIA_SALVATAGGI, 1, lavoro).ok()) lavoro();
}

}  // namespace lumora
