#pragma once
// What the benchmarks do alike: percentiles of a sample, this process's memory
// figures, and running an application of the shell they built.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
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

/// Builds the application from `builder` and runs its loop: the loop's exit code;
/// none, said on stderr, when it could not be built.
template <typename Builder, typename Contesto>
std::optional<int> costruisci_ed_esegui(Builder& builder, Contesto contesto) {
    auto app = builder.costruisci(std::move(contesto));
    if (!app) {
        std::fprintf(stderr, "build: %s\n", app.testo_errore().c_str());
        return std::nullopt;
    }
    return app.valore().esegui();
}

}  // namespace lumora::bench
