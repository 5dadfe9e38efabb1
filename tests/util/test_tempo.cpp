/*
 * Checks that the fake clock holds sleepers until its time is advanced, or advances by itself, and
 * that Unix times are clamped and truncated.
 */
#include "util/tempo.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace lumora::util;
using namespace std::chrono_literals;

TEST(OrologioFinto, DormiAttendeCheIlTempoAvanzi) {
    OrologioFinto orologio;
    std::atomic<bool> sveglio{false};
    std::thread dormiente([&] {
        orologio.dormi(3600s);
        sveglio = true;
    });
    // Time may move only once the thread is asleep; otherwise the sleep could start after the
    // first advance and outlast both.
    ASSERT_TRUE(orologio.attendi_dormienti(1));
    orologio.avanza(3599s);
    EXPECT_FALSE(sveglio.load());
    orologio.avanza(1s);
    dormiente.join();
    EXPECT_TRUE(sveglio.load());
    EXPECT_EQ(orologio.sonni(), std::vector<Millisecondi>{Millisecondi(3600s)});
}

TEST(OrologioFinto, SvegliaSubitoFaAvanzareIlTempo) {
    OrologioFinto orologio;
    orologio.sveglia_subito(true);
    const auto prima = orologio.adesso();
    const auto prima_m = orologio.monotono();
    orologio.dormi(450ms);
    orologio.dormi(450ms);
    EXPECT_EQ(orologio.adesso() - prima, 900ms);
    EXPECT_EQ(orologio.monotono() - prima_m, 900ms);
}

TEST(Tempo, MillisecondiUnixNonScendonoSottoZero) {
    // The result is unsigned, so an instant before the epoch must become 0 instead of wrapping.
    EXPECT_EQ(millisecondi_unix(Istante{} - 5s), 0u);
    EXPECT_EQ(millisecondi_unix(Istante{} + 1500ms), 1500u);
    EXPECT_EQ(secondi_unix(Istante{} + 1500ms), 1);
}
