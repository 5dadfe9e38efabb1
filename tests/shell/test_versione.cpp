/*
 * Checks how version strings are parsed, written back and compared. Valid texts go through
 * analizza(), have their fields compared and must come back unchanged from testo(); malformed ones
 * must give an empty optional. The ordering tests then compare parsed values, first along a rising
 * list and then for versions that differ in build metadata.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/contesto.hpp"

namespace {

using lumora::shell::Versione;

TEST(Versione, AnalizzaLeFormeValideEleRendeUguali) {
    struct Caso {
        std::string testo;
        std::uint64_t major, minor, patch;
        std::string pre, build;
    };
    const std::vector<Caso> casi = {
        {"0.6.5", 0, 6, 5, "", ""},
        {"1.2.3-alpha", 1, 2, 3, "alpha", ""},
        {"1.2.3-alpha.1.x-y", 1, 2, 3, "alpha.1.x-y", ""},
        {"1.2.3+build.007", 1, 2, 3, "", "build.007"},
        {"1.2.3-rc.1+exp.sha.5114f85", 1, 2, 3, "rc.1", "exp.sha.5114f85"},
        {"1.0.0-0A.is.legal", 1, 0, 0, "0A.is.legal", ""},
        {"1.0.0+-", 1, 0, 0, "", "-"},
        {"18446744073709551615.0.0", 18446744073709551615ull, 0, 0, "", ""},
    };
    for (const auto& c : casi) {
        SCOPED_TRACE(c.testo);
        const auto v = Versione::analizza(c.testo);
        // Stops the test on a refused text, since the lines below dereference the optional.
        ASSERT_TRUE(v.has_value());
        EXPECT_EQ(v->major, c.major);
        EXPECT_EQ(v->minor, c.minor);
        EXPECT_EQ(v->patch, c.patch);
        EXPECT_EQ(v->pre_release, c.pre);
        EXPECT_EQ(v->build, c.build);
        EXPECT_EQ(v->testo(), c.testo);
    }
}

TEST(Versione, RifiutaLeFormeNonValide) {
    // Leading zeros are refused in the three numbers and in numeric pre-release parts such as
    // "01", though build metadata may have them, as "build.007" above shows. 18446744073709551616
    // is one more than 64 bits can hold, so it must be refused rather than wrap to 0.
    for (const char* testo : {"",
                              "0.6",
                              "0.6.5.1",
                              "v0.6.5",
                              " 0.6.5",
                              "0.6.5 ",
                              "01.6.5",
                              "0.06.5",
                              "0.6.05",
                              "0.6.5-",
                              "0.6.5+",
                              "0.6.5-alpha..1",
                              "0.6.5-01",
                              "0.6.5-alpha_1",
                              "0.6.5+a+b",
                              "0.6.5+a..b",
                              "-1.0.0",
                              "1.-0.0",
                              "18446744073709551616.0.0",
                              "a.b.c",
                              "1..0"}) {
        SCOPED_TRACE(testo);
        EXPECT_FALSE(Versione::analizza(testo).has_value());
    }
}

TEST(Versione, OrdineDiPrecedenza) {
    // Each version ranks strictly below the next one.
    const std::vector<std::string> crescenti = {
        "0.6.4",       "0.6.5-0",       "0.6.5-1",
        "0.6.5-2",     "0.6.5-10",      "0.6.5-99999999999999999999999",
        "0.6.5-alpha", "0.6.5-alpha.1", "0.6.5-alpha.beta",
        "0.6.5-beta",  "0.6.5-beta.2",  "0.6.5-beta.11",
        "0.6.5-rc.1",  "0.6.5",         "0.6.6",
        "0.7.0",       "0.10.0",        "1.0.0",
        "2.0.0",       "10.0.0",
    };
    // Compares neighbours only, 19 pairs from 20 entries. Numeric parts rank by value, so 2 comes
    // before 10, and the 23-digit one must still rank above 10 though it does not fit in 64 bits.
    for (std::size_t i = 0; i + 1 < crescenti.size(); ++i) {
        SCOPED_TRACE(crescenti[i] + " < " + crescenti[i + 1]);
        const auto a = Versione::analizza(crescenti[i]);
        const auto b = Versione::analizza(crescenti[i + 1]);
        ASSERT_TRUE(a && b);
        EXPECT_TRUE(*a < *b);
        EXPECT_TRUE(*b > *a);
        EXPECT_FALSE(*a == *b);
    }
}

TEST(Versione, IlBuildNonContaNellOrdineMaNellUguaglianza) {
    const auto a = *Versione::analizza("1.0.0+a");
    const auto b = *Versione::analizza("1.0.0+b");
    // Ordering and equality disagree on purpose: <=> calls these two equivalent while == tells
    // them apart, so == cannot be derived from <=>.
    EXPECT_TRUE(std::is_eq(a <=> b));
    EXPECT_FALSE(a < b);
    EXPECT_FALSE(b < a);
    EXPECT_NE(a, b);
    EXPECT_EQ(a, *Versione::analizza("1.0.0+a"));
    // The pre-release decides, even though "zzz" sorts after "aaa".
    EXPECT_TRUE(*Versione::analizza("1.0.0-rc.1+zzz") < *Versione::analizza("1.0.0+aaa"));
}

}  // namespace
