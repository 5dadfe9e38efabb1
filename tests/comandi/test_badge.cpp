// The unread badge, pixel by pixel.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "barra/barra.hpp"

using namespace lumora;

namespace {

struct Pixel {
    std::uint8_t r, g, b, a;
    bool operator==(const Pixel&) const = default;
};

Pixel pixel(const util::ImmagineRgba& immagine, int x, int y) {
    const std::size_t i = (static_cast<std::size_t>(y) * 32 + static_cast<std::size_t>(x)) * 4;
    return {immagine.pixel[i], immagine.pixel[i + 1], immagine.pixel[i + 2], immagine.pixel[i + 3]};
}

constexpr Pixel BIANCO{255, 255, 255, 255};
constexpr Pixel VUOTO{0, 0, 0, 0};
constexpr Pixel DISCO{226, 85, 255, 255};

/// The glyphs as pictures, written independently of the code's bit table.
const std::array<std::array<const char*, 5>, 11> DISEGNI = {{
    {"###", "#.#", "#.#", "#.#", "###"},
    {".#.", "##.", ".#.", ".#.", "###"},
    {"###", "..#", "###", "#..", "###"},
    {"###", "..#", "###", "..#", "###"},
    {"#.#", "#.#", "###", "..#", "..#"},
    {"###", "#..", "###", "..#", "###"},
    {"###", "#..", "###", "#.#", "###"},
    {"###", "..#", ".#.", ".#.", ".#."},
    {"###", "#.#", "###", "#.#", "###"},
    {"###", "#.#", "###", "..#", "###"},
    {"...", ".#.", "###", ".#.", "..."},
}};

/// Whether (x, y) is inked for the glyphs `glifi` drawn at (x0, y0) with cells of `s` pixels.
bool inchiostrato(const std::vector<int>& glifi, int x0, int y0, int s, int x, int y) {
    for (std::size_t k = 0; k < glifi.size(); ++k) {
        const int gx = x0 + static_cast<int>(k) * 4 * s;
        if (x < gx || x >= gx + 3 * s || y < y0 || y >= y0 + 5 * s) continue;
        const int cella = (x - gx) / s;
        const int riga = (y - y0) / s;
        if (DISEGNI[static_cast<std::size_t>(glifi[k])][static_cast<std::size_t>(riga)][cella] ==
            '#')
            return true;
    }
    return false;
}

/// Checks every pixel: ink where the font says, the disc (or its rim, or nothing) elsewhere.
void controlla_testo(const util::ImmagineRgba& immagine, const std::vector<int>& glifi, int x0,
                     int y0, int s) {
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 32; ++x) {
            const Pixel p = pixel(immagine, x, y);
            if (inchiostrato(glifi, x0, y0, s, x, y)) {
                EXPECT_EQ(p, BIANCO) << "(" << x << ", " << y << ")";
            } else {
                EXPECT_NE(p, BIANCO) << "(" << x << ", " << y << ")";
            }
        }
    }
}

std::size_t non_trasparenti(const util::ImmagineRgba& immagine) {
    std::size_t n = 0;
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 32; ++x) n += pixel(immagine, x, y) != VUOTO;
    }
    return n;
}

}  // namespace

TEST(Badge, FormaEBordi) {
    for (const std::uint32_t n : {0u, 1u, 5u, 9u, 10u, 99u, 4294967295u}) {
        SCOPED_TRACE(n);
        const auto immagine = crea_badge(n);
        EXPECT_EQ(immagine.larghezza, 32u);
        EXPECT_EQ(immagine.altezza, 32u);
        ASSERT_EQ(immagine.pixel.size(), 4096u);
        for (int i = 0; i < 32; ++i) {
            EXPECT_EQ(pixel(immagine, i, 0), VUOTO);
            EXPECT_EQ(pixel(immagine, i, 31), VUOTO);
            EXPECT_EQ(pixel(immagine, 0, i), VUOTO);
            EXPECT_EQ(pixel(immagine, 31, i), VUOTO);
        }
        // The disc, whatever the count; the glyphs lie inside its opaque part.
        EXPECT_EQ(non_trasparenti(immagine), 740u);
        EXPECT_EQ(pixel(immagine, 15, 2), DISCO);
    }
}

TEST(Badge, BordoMorbido) {
    const auto immagine = crea_badge(3);
    EXPECT_EQ(pixel(immagine, 1, 15), (Pixel{226, 85, 255, 252}));
    EXPECT_EQ(pixel(immagine, 11, 1), (Pixel{226, 85, 255, 81}));
    EXPECT_EQ(pixel(immagine, 2, 8), (Pixel{226, 85, 255, 14}));
    EXPECT_EQ(pixel(immagine, 15, 0), VUOTO);
}

TEST(Badge, UnaCifraInScalaQuattro) {
    for (std::uint32_t n = 0; n <= 9; ++n) {
        SCOPED_TRACE(n);
        controlla_testo(crea_badge(n), {static_cast<int>(n)}, 10, 6, 4);
    }
    // The digit area tells the digits apart.
    EXPECT_NE(crea_badge(1), crea_badge(8));
    EXPECT_NE(crea_badge(6), crea_badge(9));
}

TEST(Badge, NovePiuSopraNove) {
    const auto nove_piu = crea_badge(10);
    controlla_testo(nove_piu, {9, 10}, 5, 8, 3);
    for (const std::uint32_t n : {11u, 42u, 99u, 100u, 4294967295u}) {
        SCOPED_TRACE(n);
        EXPECT_EQ(crea_badge(n), nove_piu);
    }
    EXPECT_NE(crea_badge(9), nove_piu);
    // The plus: its bar on row 2 of the glyph, nothing on its first row.
    EXPECT_EQ(pixel(nove_piu, 17, 14), BIANCO);
    EXPECT_EQ(pixel(nove_piu, 25, 16), BIANCO);
    EXPECT_NE(pixel(nove_piu, 17, 8), BIANCO);
}
