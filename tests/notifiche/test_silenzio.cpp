// Quiet hours by local hour, across midnight, and on the application's clock.
#include "notifiche/silenzio.hpp"

#include <gtest/gtest.h>

#include "banco_notifiche.hpp"

namespace {

// One row of the table: which quiet-hours choice, at which local hour, and whether that hour must
// be quiet.
struct CasoOra {
    int indice;
    int ora;
    bool quieta;
};

class FasceSilenzio : public ::testing::TestWithParam<CasoOra> {};

// Each range includes its first hour and excludes its last. Index 1 is quiet at 22 and no longer
// at 7. A range across midnight must join both ends, so hours 23 and 0 are tested as well as the
// edges.
TEST_P(FasceSilenzio, Tabella) {
    const CasoOra& c = GetParam();
    EXPECT_EQ(lumora::in_silenzio_all_ora(static_cast<std::uint8_t>(c.indice), c.ora), c.quieta)
        << "index " << c.indice << " at " << c.ora;
}

INSTANTIATE_TEST_SUITE_P(PerOra, FasceSilenzio,
                         ::testing::Values(
                             // 22 to 7, across midnight.
                             CasoOra{1, 21, false}, CasoOra{1, 22, true}, CasoOra{1, 23, true},
                             CasoOra{1, 0, true}, CasoOra{1, 6, true}, CasoOra{1, 7, false},
                             CasoOra{1, 12, false},
                             // 23 to 8.
                             CasoOra{2, 22, false}, CasoOra{2, 23, true}, CasoOra{2, 0, true},
                             CasoOra{2, 7, true}, CasoOra{2, 8, false},
                             // 0 to 9, not crossing midnight.
                             CasoOra{3, 23, false}, CasoOra{3, 0, true}, CasoOra{3, 8, true},
                             CasoOra{3, 9, false}));

// Checks all 24 hours for indices that have no range. 4 is the first past the last range and 255
// the largest a std::uint8_t holds, so the cast loses nothing.
TEST(FasceSilenzioFuori, IndiciSenzaFasciaMaiQuieti) {
    for (int indice : {0, 4, 7, 255}) {
        for (int ora = 0; ora < 24; ++ora) {
            EXPECT_FALSE(lumora::in_silenzio_all_ora(static_cast<std::uint8_t>(indice), ora))
                << "index " << indice << " at " << ora;
        }
    }
}

class SilenzioSullOrologio : public lumora::prova::BancoNotifiche {};

// Only the hour counts: 06:59 is still quiet for index 1 and 07:00 is not. The clock must be set
// before each query.
TEST_F(SilenzioSullOrologio, LeggeLOraLocaleDellOrologioDellApp) {
    using lumora::prova::alle;
    orologio_.imposta(alle(6, 59));
    EXPECT_TRUE(lumora::in_silenzio(app_, 1));
    orologio_.imposta(alle(7, 0));
    EXPECT_FALSE(lumora::in_silenzio(app_, 1));
    orologio_.imposta(alle(22, 0));
    EXPECT_TRUE(lumora::in_silenzio(app_, 1));
    orologio_.imposta(alle(0, 0));
    EXPECT_TRUE(lumora::in_silenzio(app_, 3));
    EXPECT_FALSE(lumora::in_silenzio(app_, 0));
    EXPECT_FALSE(lumora::in_silenzio(app_, 7));
}

}  // namespace
