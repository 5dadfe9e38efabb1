// What the client's files get from the shell's public header: the application API
// without the JSON library, which only the files that use it include.
#include "shell/app.hpp"

#include <gtest/gtest.h>

#if defined(NLOHMANN_JSON_VERSION_MAJOR) || defined(INCLUDE_NLOHMANN_JSON_HPP_)
#error "shell/app.hpp must not include the JSON library"
#endif

TEST(Intestazioni, LApplicazioneSiUsaSenzaLaLibreriaJson) {
    // A handler is declared with the call type still incomplete here.
    lumora::shell::GestoreComandi gestore = [](const lumora::shell::AppHandle&,
                                               lumora::shell::ChiamataComando&) { return false; };
    EXPECT_TRUE(static_cast<bool>(gestore));
}
