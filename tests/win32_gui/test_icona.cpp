// The default window icon read from a real icon resource of this program (compiled
// in from icone_prova.rc): a colour icon with alpha, one whose alpha comes from
// its mask, a monochrome one, and a missing one.

#include <gtest/gtest.h>

#include <cstdint>

#include "ambiente_windows.hpp"
#include "sistema/icona.hpp"
#include "sistema/win32/icona_risorsa.hpp"

namespace lumora {
namespace {

// The pixel rules of genera_icone.py.
void alfa_colore(int x, int y, std::uint8_t (&rgba)[4]) {
    rgba[0] = 200;
    rgba[1] = static_cast<std::uint8_t>(y * 8);
    rgba[2] = static_cast<std::uint8_t>(x * 8);
    rgba[3] = (x + y) % 4 == 0 ? 0 : static_cast<std::uint8_t>(64 + x * 4);
}
bool trasparente_da_maschera(int x, int y) {
    return x < 8 || y >= 24;
}

class IconaRisorsa : public ::testing::Test {
protected:
    void SetUp() override {
        if (GetSystemMetrics(SM_CXICON) != 32 || GetSystemMetrics(SM_CYICON) != 32)
            GTEST_SKIP() << "the pixel checks need the standard icon size of 32";
    }
};

TEST_F(IconaRisorsa, ColoreConAlfaTieneLaSuaAlfa) {
    const auto icona = sistema::icona_predefinita();
    ASSERT_TRUE(icona.has_value());
    ASSERT_EQ(icona->larghezza, 32u);
    ASSERT_EQ(icona->altezza, 32u);
    ASSERT_EQ(icona->pixel.size(), 32u * 32u * 4u);
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 32; ++x) {
            std::uint8_t atteso[4];
            alfa_colore(x, y, atteso);
            const std::uint8_t* p = &icona->pixel[static_cast<std::size_t>((y * 32 + x) * 4)];
            ASSERT_EQ(p[3], atteso[3]) << "alpha at " << x << "," << y;
            if (atteso[3] == 0)
                continue;  // the colour of a fully transparent pixel is not kept by every system
            ASSERT_EQ(p[0], atteso[0]) << "R at " << x << "," << y;
            ASSERT_EQ(p[1], atteso[1]) << "G at " << x << "," << y;
            ASSERT_EQ(p[2], atteso[2]) << "B at " << x << "," << y;
        }
    }
}

TEST_F(IconaRisorsa, SenzaAlfaLaTrasparenzaVieneDallaMaschera) {
    const auto icona = sistema::icona_da_risorsa(0, 101);
    ASSERT_TRUE(icona.has_value());
    ASSERT_EQ(icona->pixel.size(), 32u * 32u * 4u);
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 32; ++x) {
            const std::uint8_t* p = &icona->pixel[static_cast<std::size_t>((y * 32 + x) * 4)];
            if (trasparente_da_maschera(x, y)) {
                ASSERT_EQ(p[3], 0) << x << "," << y;
            } else {
                ASSERT_EQ(p[3], 255) << x << "," << y;
                ASSERT_EQ(p[0], x * 8) << "R at " << x << "," << y;
                ASSERT_EQ(p[1], 100) << "G at " << x << "," << y;
                ASSERT_EQ(p[2], y * 8) << "B at " << x << "," << y;
            }
        }
    }
}

TEST(IconaRisorsaMancante, MonocromaOAssenteNessunaIcona) {
    EXPECT_FALSE(sistema::icona_da_risorsa(0, 102).has_value()) << "monochrome";
    EXPECT_FALSE(sistema::icona_da_risorsa(0, 103).has_value()) << "no such resource";
    // A module without icons: the system's own ntdll.
    const auto ntdll = reinterpret_cast<std::uintptr_t>(GetModuleHandleW(L"ntdll.dll"));
    ASSERT_NE(ntdll, 0u);
    EXPECT_FALSE(sistema::icona_da_risorsa(ntdll, 32512).has_value());
}

}  // namespace
}  // namespace lumora
