/*
 * Checks an RGBA image's shape, then hands a channel-swapped copy to the platform's
 * crea_icona_bgra.
 */
#include "sistema/barra_applicazioni.hpp"

#include <cstddef>
#include <vector>

namespace lumora::sistema {

ManigliaIcona BarraApplicazioni::crea_icona_rgba(const util::ImmagineRgba& immagine) {
    const std::uint32_t lato = immagine.larghezza;
    // A side of 16 needs exactly 16 * 16 * 4 = 1024 bytes.
    if (lato == 0 || immagine.altezza != lato ||
        immagine.pixel.size() != static_cast<std::size_t>(lato) * lato * 4)
        return 0;
    std::vector<std::uint8_t> bgra(immagine.pixel);
    // Green and alpha stay put: 1, 2, 3, 4 becomes 3, 2, 1, 4.
    for (std::size_t i = 0; i + 3 < bgra.size(); i += 4) std::swap(bgra[i], bgra[i + 2]);
    return crea_icona_bgra(lato, bgra);
}

}  // namespace lumora::sistema
