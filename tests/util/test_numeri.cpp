/*
 * Checks the conversion of doubles to text and to integers. numero_js must give the shortest
 * digits that read back to the same double, with no exponent and whatever the process locale;
 * fixed cases cover the extremes and random bit patterns the range between. a_intero_saturato must
 * truncate toward zero, turn NaN into 0 and clamp to the limits of the type, where a plain cast of
 * an out-of-range value is undefined behaviour.
 */
#include "util/numeri.hpp"

#include <gtest/gtest.h>

#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>

namespace {

using namespace lumora::util;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

struct CasoNumero {
    double valore;
    std::string atteso;
};

TEST(NumeroJs, FormaPiuCortaSenzaEsponente) {
    // Places beyond the shortest digits are filled with zeros, not with the exact binary value.
    // The largest double has 309 integer digits: 17 significant ones and 292 zeros. For 5e-324 the
    // digit sits in the 324th decimal place, after 323 zeros.
    const CasoNumero casi[] = {
        {0.0, "0"},
        {-0.0, "0"},
        {0.5, "0.5"},
        {12.0, "12"},
        {-0.25, "-0.25"},
        {0.1, "0.1"},
        {0.1 + 0.2, "0.30000000000000004"},
        {1.0 / 3.0, "0.3333333333333333"},
        {-1234.5678, "-1234.5678"},
        {100.0, "100"},
        {1e21, "1000000000000000000000"},
        {-1e21, "-1000000000000000000000"},
        {1.2345678901234568e20, "123456789012345680000"},
        {123e-20, "0.00000000000000000123"},
        {1e-7, "0.0000001"},
        {9007199254740992.0, "9007199254740992"},  // 2^53
        {9007199254740994.0, "9007199254740994"},
        {4294967295.0, "4294967295"},
        {kNaN, "null"},
        {kInf, "null"},
        {-kInf, "null"},
        {5e-324, "0." + std::string(323, '0') + "5"},
        {std::numeric_limits<double>::max(), "17976931348623157" + std::string(292, '0')},
        {-std::numeric_limits<double>::min(), "-0." + std::string(307, '0') + "22250738585072014"},
    };
    for (const auto& c : casi) {
        EXPECT_EQ(numero_js(c.valore), c.atteso) << c.atteso;
    }
}

double rileggi(const std::string& testo) {
    double v = 0;
    // from_chars ignores the locale and may stop early, so the end pointer is checked too. EXPECT
    // is used because ASSERT cannot return from a function that yields a value.
    const auto [fine, errore] = std::from_chars(testo.data(), testo.data() + testo.size(), v);
    EXPECT_EQ(errore, std::errc{}) << testo;
    EXPECT_EQ(fine, testo.data() + testo.size()) << testo;
    return v;
}

TEST(NumeroJs, SiRileggeComeLoStessoDouble) {
    std::mt19937_64 generatore(20240601);
    for (int i = 0; i < 20000; ++i) {
        std::uint64_t bit = generatore();
        double v;
        // Copying raw bits reaches every exponent, from subnormals to the largest values, where a
        // uniform range would yield almost only large ones. NaN and the infinities turn up as well
        // and are skipped, since they become "null".
        std::memcpy(&v, &bit, sizeof v);
        if (!std::isfinite(v)) continue;
        const std::string testo = numero_js(v);
        ASSERT_EQ(testo.find_first_of("eE"), std::string::npos) << testo;
        // Minus zero equals zero here, so this comparison cannot notice a lost sign.
        ASSERT_EQ(rileggi(testo), v) << testo;
        if (v == std::trunc(v)) {
            ASSERT_EQ(testo.find('.'), std::string::npos) << testo;
        } else {
            ASSERT_NE(testo.back(), '0') << testo;  // no trailing zeros in a fraction
        }
    }
    // Values scripts see every day: integers and short decimals.
    for (int i = -100000; i <= 100000; i += 7) {
        EXPECT_EQ(numero_js(i), std::to_string(i));
        EXPECT_EQ(rileggi(numero_js(i / 100.0)), i / 100.0);
    }
}

TEST(NumeroJs, NonDipendeDalLocaleDelProcesso) {
    const char* candidati[] = {"it_IT.UTF-8", "de_DE.UTF-8", "fr_FR.UTF-8", "it_IT", "de_DE"};
    const char* trovato = nullptr;
    for (const char* nome : candidati) {
        if (std::setlocale(LC_ALL, nome) != nullptr) {
            trovato = nome;
            break;
        }
    }
    if (trovato == nullptr) GTEST_SKIP() << "no locale with a decimal comma is installed";
    const std::string mezzo = numero_js(0.5);
    const std::string grande = numero_js(1234567.25);
    // The locale belongs to the whole process, so it is restored before the checks, once both
    // texts have been made under it. A failed setlocale changes nothing, so the skip above needs
    // no restore.
    std::setlocale(LC_ALL, "C");
    EXPECT_EQ(mezzo, "0.5");
    EXPECT_EQ(grande, "1234567.25");
}

template <typename T>
struct CasoSaturato {
    double valore;
    T atteso;
};

template <typename T>
void verifica(std::initializer_list<CasoSaturato<T>> casi) {
    for (const auto& c : casi) {
        // to_string prints six decimals, so a tiny input such as 5e-324 shows as 0.000000 in a
        // failure.
        EXPECT_EQ(a_intero_saturato<T>(c.valore), c.atteso) << std::to_string(c.valore);
    }
}

TEST(InteroSaturato, Int32) {
    using L = std::numeric_limits<std::int32_t>;
    verifica<std::int32_t>({
        {kNaN, 0},
        {kInf, L::max()},
        {-kInf, L::min()},
        {0.0, 0},
        {-0.0, 0},
        {1.9, 1},
        {-1.9, -1},
        {5e-324, 0},
        {2147483647.0, L::max()},
        {2147483647.9, L::max()},
        {2147483648.0, L::max()},
        {1e300, L::max()},
        {-2147483648.0, L::min()},
        {-2147483648.9, L::min()},
        {-2147483649.0, L::min()},
        {-1e300, L::min()},
    });
}

TEST(InteroSaturato, Int64) {
    using L = std::numeric_limits<std::int64_t>;
    // The type's maximum, 2^63 - 1, has no double of its own and rounds up to 2^63, so a bound
    // check that lets 2^63 through would overflow the cast. Likewise the literal
    // 9007199254740993.0 is already 9007199254740992 before the call.
    verifica<std::int64_t>({
        {kNaN, 0},
        {kInf, L::max()},
        {-kInf, L::min()},
        {-2.5, -2},
        {9007199254740993.0, 9007199254740992},
        {9223372036854774784.0, 9223372036854774784},  // largest double below 2^63
        {9223372036854775808.0, L::max()},             // 2^63
        {-9223372036854775808.0, L::min()},
        {-9223372036854777856.0, L::min()},  // next double below -2^63
        {1e19, L::max()},
    });
}

TEST(InteroSaturato, UInt32) {
    using L = std::numeric_limits<std::uint32_t>;
    verifica<std::uint32_t>({
        {kNaN, 0},
        {kInf, L::max()},
        {-kInf, 0},
        {-1.0, 0},
        {-0.5, 0},
        {0.99, 0},
        {4294967295.0, L::max()},
        {4294967295.5, L::max()},
        {4294967296.0, L::max()},
        {3000000000.7, 3000000000u},
    });
}

TEST(InteroSaturato, UInt64) {
    using L = std::numeric_limits<std::uint64_t>;
    // 2^63 must come out exact, which a conversion by way of int64_t could not do.
    verifica<std::uint64_t>({
        {kNaN, 0},
        {kInf, L::max()},
        {-kInf, 0},
        {-1.0, 0},
        {1e-300, 0},
        {9223372036854775808.0, 9223372036854775808ull},
        {18446744073709549568.0, 18446744073709549568ull},  // largest double below 2^64
        {18446744073709551616.0, L::max()},                 // 2^64
        {1e20, L::max()},
    });
}

}  // namespace
