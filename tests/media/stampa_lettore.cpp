// Prints the mini-player page exactly as this build serves it: the entry
// "/lettore.html" of the configuration's page table, decoded.
#include <cstdio>
#include <iostream>

#include "configurazione/contesto.hpp"
#include "shell/contesto.hpp"

int main() {
    const auto contesto = lumora::configurazione::crea_contesto();
    const auto pagina = contesto.tabella_risorse.cerca("/lettore.html");
    if (!pagina) {
        std::cerr << "lettore.html is not in the page table\n";
        return 1;
    }
    std::cout << *pagina;
    return std::cout.good() ? 0 : 1;
}
