#include "notifiche/silenzio.hpp"

#include <ctime>

#include "notifiche/toast.hpp"

namespace lumora {

bool in_silenzio_all_ora(std::uint8_t indice, int ora) {
    if (indice < 1 || indice > 3) return false;
    const FasciaSilenzio& fascia = FASCE_SILENZIO[indice];
    if (fascia.inizio <= fascia.fine) return fascia.inizio <= ora && ora < fascia.fine;
    // The band crosses midnight.
    return ora >= fascia.inizio || ora < fascia.fine;
}

int ora_locale(util::Istante istante) {
    const std::time_t t = std::chrono::system_clock::to_time_t(istante);
    std::tm locale{};
#ifdef _WIN32
    if (localtime_s(&locale, &t) != 0) return 0;
#else
    if (localtime_r(&t, &locale) == nullptr) return 0;
#endif
    return locale.tm_hour;
}

bool in_silenzio(const shell::AppHandle& app, std::uint8_t indice) {
    if (indice < 1 || indice > 3) return false;
    return in_silenzio_all_ora(indice, ora_locale(app.orologio().adesso()));
}

bool utente_occupato(const shell::AppHandle& app) {
    return servizio_toast(app).utente_occupato();
}

}  // namespace lumora
