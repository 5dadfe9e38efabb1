// "salva_bytes": a file whose bytes the page already holds, sent as Base64.
#include <algorithm>
#include <array>
#include <memory>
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

constexpr std::string_view kAlfabeto =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::array<int, 256> crea_valori() {
    std::array<int, 256> t{};
    for (int& v : t) v = -1;
    for (std::size_t i = 0; i < kAlfabeto.size(); ++i)
        t[static_cast<unsigned char>(kAlfabeto[i])] = static_cast<int>(i);
    return t;
}
constexpr std::array<int, 256> kValori = crea_valori();

std::string simbolo(const char* tipo, unsigned char c, std::size_t posizione) {
    return std::string(tipo) + " " + std::to_string(c) + ", offset " + std::to_string(posizione) +
           ".";
}

std::size_t riempimento(std::string_view testo) {
    std::size_t n = 0;
    while (n < testo.size() && testo[testo.size() - 1 - n] == '=') ++n;
    return n;
}

void rifiuta(const shell::ChiamataComando& chiamata, std::string_view testo) {
    if (chiamata.risposta) chiamata.risposta->rifiuta_testo(testo);
}

}  // namespace

util::Esito verifica_base64(std::string_view testo) {
    for (std::size_t i = 0; i < testo.size(); ++i) {
        const auto c = static_cast<unsigned char>(testo[i]);
        if (c != '=' && kValori[c] < 0) return util::Esito::errore(simbolo("Invalid symbol", c, i));
    }
    if (testo.size() % 4 != 0) return util::Esito::errore("Invalid input length");
    const std::size_t pad = riempimento(testo);
    const std::size_t significativi = testo.size() - pad;
    if (pad > 2 || testo.substr(0, significativi).find('=') != std::string_view::npos) {
        return util::Esito::errore("Invalid padding");
    }
    if (pad > 0) {
        const auto ultimo = static_cast<unsigned char>(testo[significativi - 1]);
        const int bit_inutili = pad == 2 ? 0x0F : 0x03;
        if ((kValori[ultimo] & bit_inutili) != 0) {
            return util::Esito::errore(simbolo("Invalid last symbol", ultimo, significativi - 1));
        }
    }
    return {};
}

std::size_t dimensione_decodificata(std::string_view testo) {
    const std::size_t pad = std::min<std::size_t>(riempimento(testo), 2);
    const std::size_t gruppi = testo.size() / 4 * 3;
    return testo.size() % 4 == 0 ? gruppi - pad : util::lunghezza_decodificata_base64(testo.size());
}

void salva_bytes(const shell::AppHandle& app, const shell::ChiamataComando& chiamata) {
    auto nome = shell::argomenti::testo(chiamata, "nome");
    if (!nome) return rifiuta(chiamata, nome.testo_errore());
    auto base64 = shell::argomenti::testo(chiamata, "base64");
    if (!base64) return rifiuta(chiamata, base64.testo_errore());

    const auto cartella = cartella_download();
    if (!cartella) return rifiuta(chiamata, "cartella Download non trovata");
    // A failure here shows as the write's failure.
    (void)util::crea_cartelle(*cartella);
    const std::filesystem::path destinazione =
        *cartella / percorso_da_utf8(nome_file_sicuro(nome.valore()));

    const std::string_view testo = util::rifila(base64.valore());
    // The size is known from the text alone, so an oversized payload is refused before
    // anything is decoded or allocated; a malformed one still gets the decoder's fault.
    if (dimensione_decodificata(testo) > LIMITE_SALVATAGGIO) {
        if (const util::Esito valido = verifica_base64(testo); !valido)
            return rifiuta(chiamata, valido.testo());
        return rifiuta(chiamata, "file troppo grande");
    }
    const util::Risultato<std::string> decodificato = util::decodifica_base64(testo);
    if (!decodificato) return rifiuta(chiamata, decodificato.testo_errore());
    const std::string& dati = decodificato.valore();
    if (dati.size() > LIMITE_SALVATAGGIO) return rifiuta(chiamata, "file troppo grande");

    imposta_stato_download(app, 50, "Salvataggio\u2026", "");

    auto aperto = FileDestinazione::apri(destinazione);
    util::Esito salvato = aperto.esito();
    if (aperto) {
        FileDestinazione& file = *aperto.valore();
        salvato = file.scrivi(dati);
        if (salvato) salvato = file.completa();
        // A failed save leaves the destination as it was.
        if (!salvato) file.abbandona(false);
    }
    if (!salvato) {
        imposta_stato_download(app, -1, "Download fallito: " + salvato.testo(), "");
        return rifiuta(chiamata, salvato.testo());
    }

    const std::string percorso = testo_percorso(destinazione);
    imposta_stato_download(app, 100, "Salvato", percorso);
    if (chiamata.risposta)
        chiamata.risposta->risolvi(util::json_compatto(util::JsonOrdinato(percorso)));
}

void accoda_salva_bytes(const shell::AppHandle& app, shell::ChiamataComando& chiamata) {
    // The call, its payload (up to some 56 MB of text) included, moves to the worker.
    auto spostata = std::make_shared<shell::ChiamataComando>(std::move(chiamata));
    auto lavoro = [app, spostata] { salva_bytes(app, *spostata); };
    if (!app.esegui_in_corsia(CORSIA_SALVATAGGI, 1, lavoro).ok()) lavoro();
}

}  // namespace lumora
