// The package identity: asked once, the same answer everywhere.
#include "notifiche/identita.hpp"

#include <gtest/gtest.h>

#include <latch>
#include <thread>
#include <vector>

namespace {

// Releases 16 threads at once into famiglia_pacchetto and compares addresses, not values, so equal
// copies would fail; each thread writes only its own slot of visti, read after the joins.
TEST(FamigliaPacchetto, NessunaSuLinuxStessoValorePerTuttiIThread) {
    constexpr int fili = 16;
    std::latch via(fili);
    std::vector<const std::optional<std::string>*> visti(fili);
    std::vector<std::thread> thread;
    for (int i = 0; i < fili; ++i) {
        thread.emplace_back([&, i] {
            via.arrive_and_wait();
            visti[i] = &lumora::famiglia_pacchetto();
        });
    }
    for (auto& t : thread) t.join();
    for (const auto* v : visti) {
        EXPECT_EQ(v, visti[0]);
        EXPECT_FALSE(v->has_value());
    }
}

}  // namespace
