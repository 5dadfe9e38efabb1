#include "barra/barra.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>

namespace lumora {

namespace {

constexpr std::uint32_t LATO = 32;

/// The badge font: digits 0 to 9, then the plus sign. Five rows of three cells per
/// glyph, top row first; bit 2 is the left cell, bit 0 the right one.
constexpr std::array<std::array<std::uint8_t, 5>, 11> CIFRE_BADGE = {{
    {7, 5, 5, 5, 7},  // 0
    {2, 6, 2, 2, 7},  // 1
    {7, 1, 7, 4, 7},  // 2
    {7, 1, 7, 1, 7},  // 3
    {5, 5, 7, 1, 1},  // 4
    {7, 4, 7, 1, 7},  // 5
    {7, 4, 7, 5, 7},  // 6
    {7, 1, 2, 2, 2},  // 7
    {7, 5, 7, 5, 7},  // 8
    {7, 5, 7, 1, 7},  // 9
    {0, 2, 7, 2, 0},  // +
}};
constexpr std::size_t INDICE_PIU = 10;

void colora(util::ImmagineRgba& immagine, std::uint32_t x, std::uint32_t y, std::uint8_t r,
            std::uint8_t g, std::uint8_t b, std::uint8_t a) {
    const std::size_t i = (static_cast<std::size_t>(y) * LATO + x) * 4;
    immagine.pixel[i] = r;
    immagine.pixel[i + 1] = g;
    immagine.pixel[i + 2] = b;
    immagine.pixel[i + 3] = a;
}

}  // namespace

util::ImmagineRgba crea_badge(std::uint32_t n) {
    util::ImmagineRgba immagine;
    immagine.larghezza = LATO;
    immagine.altezza = LATO;
    immagine.pixel.assign(static_cast<std::size_t>(LATO) * LATO * 4, 0);

    // The disc, with a one-pixel soft rim.
    for (std::uint32_t y = 0; y < LATO; ++y) {
        for (std::uint32_t x = 0; x < LATO; ++x) {
            const float dx = static_cast<float>(x) - 15.5f;
            const float dy = static_cast<float>(y) - 15.5f;
            const float d = std::sqrt(dx * dx + dy * dy);
            if (d > 15.5f) continue;
            std::uint8_t alfa = 255;
            if (d > 14.5f) {
                const float a = std::clamp((15.5f - d) * 255.0f, 0.0f, 255.0f);
                alfa = static_cast<std::uint8_t>(a);  // truncated toward zero
            }
            colora(immagine, x, y, 226, 85, 255, alfa);
        }
    }

    // One digit at scale 4, or "9+" at scale 3 above nine.
    std::array<std::size_t, 2> glifi{};
    std::size_t numero_glifi = 0;
    std::uint32_t scala = 0;
    if (n > 9) {
        glifi = {9, INDICE_PIU};
        numero_glifi = 2;
        scala = 3;
    } else {
        glifi = {n, 0};
        numero_glifi = 1;
        scala = 4;
    }
    const auto larghezza_testo = static_cast<std::uint32_t>(4 * numero_glifi - 1) * scala;
    const std::uint32_t x0 = (LATO - larghezza_testo) / 2;
    const std::uint32_t y0 = (LATO - 5 * scala) / 2;

    for (std::size_t k = 0; k < numero_glifi; ++k) {
        const auto& glifo = CIFRE_BADGE[glifi[k]];
        const auto inizio_glifo = x0 + static_cast<std::uint32_t>(k) * 4 * scala;
        for (std::uint32_t riga = 0; riga < 5; ++riga) {
            for (std::uint32_t cella = 0; cella < 3; ++cella) {
                if ((glifo[riga] & (1u << (2 - cella))) == 0) continue;
                for (std::uint32_t dy = 0; dy < scala; ++dy) {
                    for (std::uint32_t dx = 0; dx < scala; ++dx) {
                        colora(immagine, inizio_glifo + cella * scala + dx, y0 + riga * scala + dy,
                               255, 255, 255, 255);
                    }
                }
            }
        }
    }
    return immagine;
}

}  // namespace lumora
