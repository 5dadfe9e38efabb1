// Parsing speed of util::Url over the valid inputs of the URL corpus
// (tests/util/dati/url_atteso.json): every input, with its base when it has
// one, parsed the way `new URL(input, base)` does (the base string is parsed
// on every call too). Prints the rate in URLs per second; bench/url/node.mjs
// measures Node's URL on the same inputs and esegui.sh compares the two.
//
//   bench_url [rounds] [corpus file]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "util/url.hpp"

namespace {

using lumora::util::Url;
using Orologio = std::chrono::steady_clock;

struct Voce {
    std::string input;
    std::string base;
    bool con_base = false;
};

std::vector<Voce> leggi_voci(const std::string& percorso) {
    std::ifstream f(percorso, std::ios::binary);
    if (!f) return {};
    std::stringstream testo;
    testo << f.rdbuf();
    std::vector<Voce> voci;
    for (const auto& v : nlohmann::json::parse(testo.str())) {
        if (v.value("fallisce", false)) continue;
        Voce voce{v["input"].get<std::string>(), std::string(), v.contains("base")};
        if (voce.con_base) voce.base = v["base"].get<std::string>();
        voci.push_back(std::move(voce));
    }
    return voci;
}

// One round over every input; returns how many parsed (keeps the work observable).
std::size_t giro(const std::vector<Voce>& voci) {
    std::size_t riusciti = 0;
    for (const Voce& v : voci) {
        if (v.con_base) {
            const auto base = Url::analizza(v.base);
            if (!base) continue;
            riusciti += Url::analizza(v.input, &base.valore()).ok();
        } else {
            riusciti += Url::analizza(v.input).ok();
        }
    }
    return riusciti;
}

}  // namespace

int main(int argc, char** argv) {
    const int giri = argc > 1 ? std::atoi(argv[1]) : 2000;
    const std::string percorso =
        argc > 2 ? argv[2] : std::string(LUMORA_DIR_SORGENTI) + "/tests/util/dati/url_atteso.json";
    const auto voci = leggi_voci(percorso);
    if (voci.empty() || giri <= 0) {
        std::fprintf(stderr, "no inputs in %s (or no rounds)\n", percorso.c_str());
        return 1;
    }
    // Warm-up: a tenth of the rounds, at least one.
    std::size_t controllo = 0;
    for (int i = 0; i < std::max(1, giri / 10); ++i) controllo += giro(voci);
    const auto inizio = Orologio::now();
    for (int i = 0; i < giri; ++i) controllo += giro(voci);
    const double secondi = std::chrono::duration<double>(Orologio::now() - inizio).count();
    const double al_secondo = static_cast<double>(voci.size()) * giri / secondi;
    std::printf("util::Url   %zu inputs x %d rounds: %.0f URLs/s (%.1f ns each) [%zu]\n",
                voci.size(), giri, al_secondo, 1e9 / al_secondo, controllo % 10);
    std::printf("RATE %.0f\n", al_secondo);
    return 0;
}
