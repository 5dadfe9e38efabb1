#pragma once
// What the benchmarks measure alike: percentiles of a sample and this process's
// memory figures.

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace lumora::bench {

/// The `p` quantile (0..1) of `v`, interpolated between neighbours.
inline double percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    const double posizione = p * static_cast<double>(v.size() - 1);
    const auto i = static_cast<std::size_t>(posizione);
    const double resto = posizione - static_cast<double>(i);
    return i + 1 < v.size() ? v[i] + resto * (v[i + 1] - v[i]) : v[i];
}

/// A figure in KiB of /proc/self/status ("VmRSS:", "VmHWM:"); -1 when absent.
inline long memoria_kib(const char* chiave) {
    std::ifstream stato("/proc/self/status");
    std::string riga;
    while (std::getline(stato, riga)) {
        if (riga.rfind(chiave, 0) == 0)
            return std::strtol(riga.c_str() + std::strlen(chiave), nullptr, 10);
    }
    return -1;
}

}  // namespace lumora::bench
