// Prints the injected scripts as this build composes them, as one JSON object, for
// the tests that run them in a browser engine:
//   script_stampa [--versione TEXT] [--domini a,b,c] [--logo URL]
// Without options the build's own version, domains and logo are used.
#include <algorithm>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "lib/pagina.hpp"
#include "util/json.hpp"

int main(int argc, char** argv) {
    using namespace lumora;
    std::string versione(configurazione::VERSIONE);
    std::vector<std::string> domini = domini_ponte();
    std::optional<std::string> logo;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string opzione = argv[i];
        const std::string valore = argv[i + 1];
        if (opzione == "--versione") {
            versione = valore;
        } else if (opzione == "--domini") {
            domini.clear();
            std::size_t inizio = 0;
            while (inizio <= valore.size()) {
                const std::size_t virgola = std::min(valore.find(',', inizio), valore.size());
                domini.push_back(valore.substr(inizio, virgola - inizio));
                inizio = virgola + 1;
            }
        } else if (opzione == "--logo") {
            logo = valore;
        } else {
            std::cerr << "unknown option " << opzione << "\n";
            return 2;
        }
    }
    if (argc % 2 == 0) {
        std::cerr << "every option takes a value\n";
        return 2;
    }
    util::JsonOrdinato uscita;
    uscita["ponte_sito"] = script_ponte_sito(domini);
    uscita["globali_desktop"] = script_globali_desktop(false, versione);
    uscita["globali_desktop_kiosk"] = script_globali_desktop(true, versione);
    uscita["globali_pagina"] = script_globali_pagina(versione);
    uscita["barra_titolo"] = logo ? script_barra_titolo(*logo) : script_barra_titolo();
    uscita["domini"] = domini;
    uscita["host_discord"] = std::string(HOST_DISCORD);
    uscita["versione"] = versione;
    std::cout << util::json_compatto(uscita) << "\n";
    return 0;
}
