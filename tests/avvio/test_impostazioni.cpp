// The build settings the start-up hands on have the form the client relies on.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "configurazione/impostazioni.hpp"

namespace {

TEST(Impostazioni, IdApplicazioneDiscordDi19Cifre) {
    const std::string id(lumora::configurazione::DISCORD_APP_ID);
    EXPECT_EQ(id.size(), 19u) << id;
    EXPECT_TRUE(std::all_of(id.begin(), id.end(), [](char c) { return c >= '0' && c <= '9'; }))
        << id;
}

}  // namespace
