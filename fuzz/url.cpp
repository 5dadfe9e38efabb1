// The URL parser: any input, alone and against a base. A parsed URL's href parses
// again to the same href, its getters put together give the href back, and its
// origin depends on nothing but scheme, host and port.
#include <cstddef>
#include <cstdint>
#include <string>

#include "supporto.hpp"
#include "util/url.hpp"

using lumora::util::Url;

namespace {

void controlla(const Url& url) {
    const std::string href = url.href();
    const auto di_nuovo = Url::analizza(href);
    LUMORA_FUZZ_VERIFICA(di_nuovo, href + " -> " + di_nuovo.testo_errore());
    LUMORA_FUZZ_VERIFICA(di_nuovo->href() == href, href + " -> " + di_nuovo->href());
    LUMORA_FUZZ_VERIFICA(di_nuovo->origin() == url.origin(), href);

    // The getters, put together, are the serialization.
    std::string composto = url.protocol();
    if (url.ha_host()) {
        composto += "//";
        if (!url.username().empty() || !url.password().empty()) {
            composto += url.username();
            if (!url.password().empty()) composto += ":" + url.password();
            composto += "@";
        }
        composto += url.host();
    } else if (!url.percorso_opaco() && url.pathname().starts_with("//")) {
        composto += "/.";
    }
    composto += url.pathname();
    LUMORA_FUZZ_VERIFICA(href.starts_with(composto), href + " vs " + composto);
    // After the path: the query and the fragment, each of which may be present but
    // empty (a lone "?" or "#"), which search() and hash() give as "".
    const std::string resto = href.substr(composto.size());
    LUMORA_FUZZ_VERIFICA(resto.starts_with(url.search()), href);
    LUMORA_FUZZ_VERIFICA(resto.ends_with(url.hash()), href);
    LUMORA_FUZZ_VERIFICA(resto.empty() || resto[0] == '?' || resto[0] == '#', href);
    if (url.special()) LUMORA_FUZZ_VERIFICA(!url.percorso_opaco(), href);
    if (url.scheme() == "https" || url.scheme() == "http" || url.scheme() == "ws" ||
        url.scheme() == "wss") {
        LUMORA_FUZZ_VERIFICA(url.ha_host() && !url.hostname().empty(), href);
        LUMORA_FUZZ_VERIFICA(url.origin() == url.protocol() + "//" + url.host(),
                             href + " origin " + url.origin());
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dati, std::size_t n) {
    // Field one is parsed alone; when a second field follows, it is parsed against
    // the first as its base.
    lumora::fuzz::Campi campi(lumora::fuzz::testo(dati, n));
    const auto primo = campi.prossimo();
    const auto base = Url::analizza(primo);
    if (base) {
        controlla(base.valore());
    } else {
        LUMORA_FUZZ_VERIFICA(!base.testo_errore().empty(), primo);
    }
    if (!campi.finiti()) {
        const auto relativo = campi.prossimo();
        const auto risolto = Url::analizza(relativo, base ? &base.valore() : nullptr);
        if (risolto) controlla(risolto.valore());
    }
    return 0;
}
