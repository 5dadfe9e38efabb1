// Page commands through the shell and the client's dispatcher, as the main window's
// page would call them: any name, any argument text. Every answer that comes is JSON;
// the main window only ever goes to pages of the site; the system opener only gets
// http(s) addresses; a saved file lands in the download folder.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "configurazione/impostazioni.hpp"
#include "download/download.hpp"
#include "supporto.hpp"
#include "util/json.hpp"
#include "util/url.hpp"

using namespace lumora;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dati, std::size_t n) {
    fuzz::Client& c = fuzz::client();
    fuzz::Campi campi(fuzz::testo(dati, n));
    const std::string comando(campi.prossimo());
    const std::string argomenti(campi.prossimo());

    auto principale = c.backend->finestra("main");
    principale->svuota_registro();
    const std::size_t aperti_prima = c.apritore->aperti().size();

    const auto risposta = c.backend->invoca("main", comando, argomenti);
    c.svuota();

    if (risposta->arrivata() && risposta->ok()) {
        LUMORA_FUZZ_VERIFICA(util::json_valido(risposta->json()),
                             comando + " -> " + risposta->json());
        if (comando == "salva_bytes" || comando == "salva_media") {
            const auto percorso = util::leggi_json(risposta->json());
            LUMORA_FUZZ_VERIFICA(percorso && percorso->is_string(), risposta->json());
            const auto cartella = cartella_download();
            LUMORA_FUZZ_VERIFICA(
                cartella &&
                    std::filesystem::path(percorso->get<std::string>()).parent_path() == *cartella,
                risposta->json());
        }
    }
    for (const auto& url : principale->operazioni("naviga")) {
        LUMORA_FUZZ_VERIFICA(fuzz::sul_sito(url), comando + " " + argomenti + " -> " + url);
    }
    const auto aperti = c.apritore->aperti();
    for (std::size_t i = aperti_prima; i < aperti.size(); ++i) {
        const auto url = util::Url::analizza(aperti[i]);
        const bool store = aperti[i] == "ms-windows-store://pdp/?productid=" +
                                            std::string(configurazione::ID_PRODOTTO_STORE);
        LUMORA_FUZZ_VERIFICA(
            store || (url && (url->scheme() == "https" || url->scheme() == "http")),
            comando + " opened " + aperti[i]);
    }

    // Saved files are not kept between inputs.
    if (const auto cartella = cartella_download()) {
        std::error_code e;
        std::filesystem::remove_all(*cartella, e);
    }
    // A closed main window or work piling up in the task runtime (nothing runs it
    // here): the next input gets a new client.
    if (!c.backend->finestra("main") || c.app.nucleo().lavori().in_coda() > 64 ||
        c.app.nucleo().lavori().timer_in_attesa() > 64) {
        c.smaltisci();
    }
    return 0;
}
