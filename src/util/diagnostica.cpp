/*
 * Puts the whole line together in memory before a single fwrite, so that no part of it goes out
 * alone.
 */
#include "util/diagnostica.hpp"

#include <cstdio>
#include <string>

namespace lumora::util {

void segnala_errore(std::string_view cosa, std::string_view testo) {
    std::string riga = "lumora: ";
    riga += cosa;
    riga += ": ";
    riga += testo;
    riga += '\n';
    std::fwrite(riga.data(), 1, riga.size(), stderr);
    // Leaves nothing waiting, even if stderr is buffered.
    std::fflush(stderr);
}

void segnala_se_fallito(const Esito& esito, std::string_view cosa) {
    if (!esito.ok()) segnala_errore(cosa, esito.testo());
}

}  // namespace lumora::util
