// Deep links, from the command line, a second launch and the deep-link plugin's
// event: whatever the link, the main window only goes to pages of the site, the
// system opener gets nothing but the Discord invitation, and the share route's query
// decodes to valid UTF-8.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "configurazione/impostazioni.hpp"
#include "lib/collegamenti.hpp"
#include "supporto.hpp"
#include "util/json.hpp"
#include "util/utf8.hpp"

using namespace lumora;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dati, std::size_t n) {
    fuzz::Client& c = fuzz::client();
    const auto testo = fuzz::testo(dati, n);
    // The input as a link: given as it is, and with the scheme's prefix in front.
    const std::string link(testo);
    const std::string con_prefisso = std::string(PREFISSO_COLLEGAMENTO) + link;

    auto principale = c.backend->finestra("main");
    principale->svuota_registro();
    const std::size_t aperti_prima = c.apritore->aperti().size();

    gestisci_collegamento(c.app, link);
    gestisci_collegamento(c.app, con_prefisso);
    su_seconda_istanza(c.app, {"lumora", "--flag", con_prefisso}, "/");
    su_nuovo_collegamento(c.app, link);
    su_nuovo_collegamento(c.app,
                          "[" + util::stringa_json(util::rendi_valido_utf8(con_prefisso)) + "]");
    c.svuota();

    for (const auto& url : principale->operazioni("naviga")) {
        LUMORA_FUZZ_VERIFICA(fuzz::sul_sito(url), link + " -> " + url);
    }
    const auto aperti = c.apritore->aperti();
    for (std::size_t i = aperti_prima; i < aperti.size(); ++i) {
        LUMORA_FUZZ_VERIFICA(aperti[i] == configurazione::URL_INVITO_DISCORD,
                             link + " opened " + aperti[i]);
    }

    const auto condivisione = analizza_condivisione(testo);
    LUMORA_FUZZ_VERIFICA(util::utf8_valido(condivisione.testo), condivisione.testo);
    LUMORA_FUZZ_VERIFICA(
        fuzz::sul_sito(std::string(configurazione::URL_SITO) + condivisione.destinazione) ||
            condivisione.destinazione.empty(),
        condivisione.destinazione);
    LUMORA_FUZZ_VERIFICA(util::utf8_valido(decodifica_valore(testo)), link);

    if (!c.backend->finestra("main") || c.app.nucleo().lavori().in_coda() > 64) c.smaltisci();
    return 0;
}
