#include "media/angolo.hpp"

#include <algorithm>
#include <limits>

// Window operations fail only once the window is gone or the application has ended;
// their outcomes are dropped here, as nothing is left to act on.

namespace lumora {

namespace {

std::int32_t in_32_bit(std::int64_t valore) {
    return static_cast<std::int32_t>(
        std::clamp<std::int64_t>(valore, std::numeric_limits<std::int32_t>::min(),
                                 std::numeric_limits<std::int32_t>::max()));
}

}  // namespace

shell::PosizioneFisica posizione_angolo(const shell::RettangoloFisico& area_lavoro,
                                        const shell::DimensioneFisica& esterna,
                                        std::int32_t margine) {
    // Computed in 64 bits: the sum of four 32-bit values cannot overflow there.
    const std::int64_t x = std::int64_t{area_lavoro.posizione.x} +
                           area_lavoro.dimensione.larghezza - esterna.larghezza - margine;
    const std::int64_t y = std::int64_t{area_lavoro.posizione.y} + area_lavoro.dimensione.altezza -
                           esterna.altezza - margine;
    return {in_32_bit(x), in_32_bit(y)};
}

void porta_in_angolo(shell::Finestra& finestra) {
    const auto monitor = finestra.monitor_corrente();
    if (!monitor || !monitor.valore()) return;
    const auto esterna = finestra.dimensione_esterna();
    if (!esterna) return;
    (void)finestra.imposta_posizione(
        posizione_angolo(monitor.valore()->area_lavoro, esterna.valore()));
}

}  // namespace lumora
