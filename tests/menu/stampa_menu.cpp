// Prints the menu page exactly as this build serves it: the entry "/menu.html" of the
// configuration's page table, decoded.
#include <iostream>

#include "configurazione/contesto.hpp"
#include "shell/contesto.hpp"

int main() {
    const auto contesto = lumora::configurazione::crea_contesto();
    const auto pagina = contesto.tabella_risorse.cerca("/menu.html");
    if (!pagina) {
        std::cerr << "menu.html is not in the page table\n";
        return 1;
    }
    std::cout << *pagina;
    return std::cout.good() ? 0 : 1;
}
