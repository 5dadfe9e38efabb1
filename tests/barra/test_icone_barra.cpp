// The four glyphs of the thumbnail toolbar: coverage by 16 samples per pixel, and
// the canvas handed to the system as an icon.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "barra/jump_list.hpp"
#include "banco_barra.hpp"

namespace lumora {
namespace {

using Tela = std::array<std::uint8_t, BYTE_ICONA_BARRA>;

std::uint8_t alfa(const Tela& tela, int x, int y) {
    return tela[(static_cast<std::size_t>(y) * 128) + (static_cast<std::size_t>(x) * 4) + 3];
}

struct Pixel {
    const char* glifo;
    FormaIcona forma;
    int x;
    int y;
    int alfa;
};

class PixelGlifo : public ::testing::TestWithParam<Pixel> {};

TEST_P(PixelGlifo, CoperturaAttesa) {
    const Pixel& p = GetParam();
    const Tela tela = disegna_tela_barra(p.forma);
    EXPECT_EQ(alfa(tela, p.x, p.y), p.alfa) << p.glifo << " (" << p.x << ", " << p.y << ")";
}

INSTANTIATE_TEST_SUITE_P(
    Glifi, PixelGlifo,
    ::testing::Values(
        // The mini player: the inset's right column and bottom row are half covered,
        // their corner a quarter; the frame is full.
        Pixel{"lettore", forma_lettore, 24, 15, 127}, Pixel{"lettore", forma_lettore, 24, 20, 127},
        Pixel{"lettore", forma_lettore, 15, 21, 127}, Pixel{"lettore", forma_lettore, 23, 21, 127},
        Pixel{"lettore", forma_lettore, 24, 21, 63}, Pixel{"lettore", forma_lettore, 4, 6, 255},
        Pixel{"lettore", forma_lettore, 27, 25, 255}, Pixel{"lettore", forma_lettore, 5, 7, 255},
        Pixel{"lettore", forma_lettore, 6, 8, 0}, Pixel{"lettore", forma_lettore, 14, 15, 0},
        // The bell: rim and knob.
        Pixel{"campana", forma_campana, 5, 21, 255}, Pixel{"campana", forma_campana, 26, 22, 255},
        Pixel{"campana", forma_campana, 4, 21, 0}, Pixel{"campana", forma_campana, 27, 22, 0},
        Pixel{"campana", forma_campana, 16, 4, 255}, Pixel{"campana", forma_campana, 0, 0, 0},
        // Play: the left edge is full in the middle and partial towards the tip.
        Pixel{"play", forma_play, 10, 16, 255}, Pixel{"play", forma_play, 10, 7, 191},
        Pixel{"play", forma_play, 9, 16, 0},
        // Pause: two bars.
        Pixel{"pausa", forma_pausa, 9, 8, 255}, Pixel{"pausa", forma_pausa, 13, 24, 255},
        Pixel{"pausa", forma_pausa, 14, 16, 0}, Pixel{"pausa", forma_pausa, 18, 16, 255},
        Pixel{"pausa", forma_pausa, 22, 24, 255}, Pixel{"pausa", forma_pausa, 23, 16, 0},
        Pixel{"pausa", forma_pausa, 10, 25, 0}));

TEST(TelaBarra, BiancaConAlfaDallaCopertura) {
    // Colour stays white where nothing is covered; alpha is (255 x n) >> 4.
    const Tela tela = disegna_tela_barra(forma_play);
    for (std::size_t i = 0; i < tela.size(); i += 4) {
        ASSERT_EQ(tela[i], 255);
        ASSERT_EQ(tela[i + 1], 255);
        ASSERT_EQ(tela[i + 2], 255);
    }
    // A shape covering half of every pixel (the left two sample columns).
    const Tela meta = disegna_tela_barra(
        [](float sx, float) { return sx - static_cast<float>(static_cast<int>(sx)) < 0.5f; });
    for (std::size_t i = 3; i < meta.size(); i += 4) ASSERT_EQ(meta[i], 127);
    const Tela piena = disegna_tela_barra([](float, float) { return true; });
    for (std::size_t i = 3; i < piena.size(); i += 4) ASSERT_EQ(piena[i], 255);
}

TEST(TelaBarra, PlayNonToccaLeColonneDalla25) {
    const Tela tela = disegna_tela_barra(forma_play);
    for (int y = 0; y < 32; ++y) {
        for (int x = 25; x < 32; ++x) ASSERT_EQ(alfa(tela, x, y), 0) << x << "," << y;
    }
}

TEST(TelaBarra, RigheDelBordoDellaCampanaPieneDa5a26) {
    const Tela tela = disegna_tela_barra(forma_campana);
    for (int y = 21; y <= 22; ++y) {
        for (int x = 5; x <= 26; ++x) ASSERT_EQ(alfa(tela, x, y), 255) << x << "," << y;
    }
}

TEST(IconaBarra, LaTelaVaAlSistemaComeIconaDi32) {
    prova::BarraRegistrata barra;
    const sistema::ManigliaIcona icona = disegna_icona_barra(barra, forma_pausa);
    EXPECT_NE(icona, 0u);
    ASSERT_EQ(barra.tele.size(), 1u);
    const Tela attesa = disegna_tela_barra(forma_pausa);
    EXPECT_TRUE(
        std::equal(attesa.begin(), attesa.end(), barra.tele[0].begin(), barra.tele[0].end()));

    barra.icone_disponibili = false;
    EXPECT_EQ(disegna_icona_barra(barra, forma_pausa), 0u);
}

TEST(IconaBarra, SenzaBarraDiSistemaNessunaIcona) {
    // The Linux stand-in makes no native icons.
    EXPECT_EQ(disegna_icona_barra(sistema::barra_applicazioni(), forma_campana), 0u);
}

}  // namespace
}  // namespace lumora
