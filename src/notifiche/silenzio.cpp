/*
 * Tests whether an hour falls in a quiet band, taking the current one from the application's
 * clock, and asks the toast service whether the user is busy.
 */
#include "notifiche/silenzio.hpp"

#include <ctime>

#include "notifiche/toast.hpp"
#include "sistema/processo_nativo.hpp"

namespace lumora {

bool in_silenzio_all_ora(std::uint8_t indice, int ora) {
    if (indice < 1 || indice > 3) return false;
    const FasciaSilenzio& fascia = FASCE_SILENZIO[indice];
    // The band 0 to 9 is quiet at 0 and 8 but not at 9; 22 to 7 fails this test.
    if (fascia.inizio <= fascia.fine) return fascia.inizio <= ora && ora < fascia.fine;
    // The band crosses midnight.
    return ora >= fascia.inizio || ora < fascia.fine;
}

int ora_locale(util::Istante istante) {
    const auto locale = sistema::tempo_locale(std::chrono::system_clock::to_time_t(istante));
    return locale ? locale->tm_hour : 0;
}

bool in_silenzio(const shell::AppHandle& app, std::uint8_t indice) {
    if (indice < 1 || indice > 3) return false;
    return in_silenzio_all_ora(indice, ora_locale(app.orologio().adesso()));
}

bool utente_occupato(const shell::AppHandle& app) {
    return servizio_toast(app).utente_occupato();
}

}  // namespace lumora
