#pragma once
// Numbers as scripts read them, and saturating conversions.

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <type_traits>

namespace lumora::util {

/// The shortest decimal text that reads back as the same double, in plain notation
/// (never an exponent; no fraction when the value is whole): 0.5, 12, -0.25,
/// 1e21 as "1000000000000000000000". "null" for NaN and infinities. Independent of the
/// process locale.
std::string numero_js(double valore);

/// `valore` truncated toward zero into T; NaN gives 0, values beyond T's range (and the
/// infinities) give T's nearest bound. For std::int32_t, std::int64_t, std::uint32_t,
/// std::uint64_t.
template <typename T>
T a_intero_saturato(double valore) {
    static_assert(std::is_same_v<T, std::int32_t> || std::is_same_v<T, std::int64_t> ||
                      std::is_same_v<T, std::uint32_t> || std::is_same_v<T, std::uint64_t>,
                  "a_intero_saturato: int32, int64, uint32 or uint64");
    if (std::isnan(valore)) return 0;
    // 2^digits is one past the maximum and exact as a double; for signed types
    // -2^digits is the minimum itself.
    const double oltre_massimo = std::ldexp(1.0, std::numeric_limits<T>::digits);
    if (valore >= oltre_massimo) return std::numeric_limits<T>::max();
    if constexpr (std::is_signed_v<T>) {
        if (valore <= -oltre_massimo) return std::numeric_limits<T>::min();
    } else {
        if (valore <= 0.0) return 0;
    }
    return static_cast<T>(valore);
}

}  // namespace lumora::util
