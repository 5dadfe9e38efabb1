// Round trips through the page bridge of the GTK backend against the bare engine,
// interleaved: a local page calls a command in blocks, each call waiting for the
// answer of the one before; the native side stamps the arrival of every call with
// its own clock, the time between two arrivals being one full round trip (answer to
// the page, next call back to the native side). After each block, while the page
// waits for the answer of a pause command, the bare engine does a block of the same
// with a script message handler with reply that echoes (bench_nudo eco, on the same
// Xvfb), so that both sides meet the same load of the machine. Runs under its own
// Xvfb; prints the median and the 99th percentile of all the round trips of each
// side, and their ratios. A 99th percentile says something only over many samples
// and under the same load on both sides: the default run makes 60,000 calls a side in
// 20 blocks, and the p99 goal is the median over the blocks of each block's p99 ratio
// against the bare block that ran right after it (its spread is printed too).
//
//   bench_ponte [calls]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "../comune.hpp"
#include "shell/app.hpp"
#include "shell/contesto.hpp"
#include "shell/gtk/backend_gtk.hpp"
#include "supporto/brotli.hpp"
#include "supporto/cartelle.hpp"
#include "supporto/sessione_grafica.hpp"
#include "util/json.hpp"

namespace {

using namespace lumora;
using Orologio = std::chrono::steady_clock;

constexpr int RISCALDAMENTO = 200;

using lumora::bench::percentile;

constexpr int BLOCCHI = 20;

/// The round trips that the bare engine's run prints after `chiave`.
std::vector<double> giri_dopo(const std::string& testo, const char* chiave) {
    std::vector<double> giri;
    const auto i = testo.find(chiave);
    if (i == std::string::npos) return giri;
    const auto fine = testo.find('\n', i);
    std::istringstream righe(testo.substr(i + std::strlen(chiave), fine - i - std::strlen(chiave)));
    for (double g = 0; righe >> g;) giri.push_back(g);
    return giri;
}

/// Runs `bench_nudo eco <calls>`; its standard output, empty when it failed.
std::string esegui_nudo(int chiamate) {
    const std::string comando = std::string("'") + BENCH_NUDO + "' eco " + std::to_string(chiamate);
    FILE* uscita = popen(comando.c_str(), "r");
    if (!uscita) return {};
    std::string testo;
    char blocco[512];
    while (std::size_t n = std::fread(blocco, 1, sizeof blocco, uscita)) testo.append(blocco, n);
    return pclose(uscita) == 0 ? testo : std::string();
}

}  // namespace

int main(int argc, char** argv) {
    const int chiamate = argc > 1 ? std::atoi(argv[1]) : 60000;
    if (chiamate < 1) {
        std::fprintf(stderr, "usage: bench_ponte [calls]\n");
        return 2;
    }
    test::CasaTemporanea casa;
    test::VariabileAmbiente a11y("NO_AT_BRIDGE", "1");
    test::VariabileAmbiente backend("GDK_BACKEND", "x11");
    std::string errore;
    auto server_x = test::ServerX::avvia(1280, 1024, &errore);
    if (!server_x) {
        std::fprintf(stderr, "Xvfb: %s\n", errore.c_str());
        return 1;
    }

    const int per_blocco = std::max(1, chiamate / BLOCCHI);
    const std::string pagina =
        "<!doctype html><meta charset=utf-8><script>(async function () {"
        "for (let b = 0; b < " +
        std::to_string(BLOCCHI) +
        "; b++) {"
        "  const n = (b === 0 ? " +
        std::to_string(RISCALDAMENTO) + " : 0) + " + std::to_string(per_blocco) +
        " + 1;"
        "  for (let i = 0; i < n; i++) {"
        "    await window.__kxShell.invoke('eco', { i: i, testo: 'andata e ritorno' });"
        "  }"
        "  await window.__kxShell.invoke('pausa', {});"
        "}"
        "window.__kxShell.invoke('fine', {});"
        "})();</script>";

    shell::ContestoApp contesto;
    contesto.configurazione.identificatore = "example.lumora.bench";
    contesto.pacchetto.versione = *shell::Versione::analizza("1.0.0");
    contesto.tabella_risorse.aggiungi("/index.html", test::comprimi_brotli(pagina));
    for (const char* c : {"eco", "pausa", "fine"}) {
        contesto.tabella_capacita[c].push_back(
            shell::Concessione{{"bench"}, {}, shell::OrigineLocale{}});
    }

    std::vector<std::vector<Orologio::time_point>> arrivi(1);
    std::vector<double> giri_nudo;
    std::vector<std::vector<double>> blocchi_nudo;
    bool nudo_fallito = false;
    shell::Builder builder(shell::crea_backend_gtk());
    builder.gestore_comandi([&](const shell::AppHandle& app, shell::ChiamataComando& c) {
        if (c.comando == "eco") {
            arrivi.back().push_back(Orologio::now());
            c.risposta->risolvi(util::json_compatto(std::get<util::JsonOrdinato>(c.payload)));
            return true;
        }
        if (c.comando == "pausa") {
            // The bare engine's block, this side standing still meanwhile.
            const std::string nudo = esegui_nudo(per_blocco);
            const auto giri = giri_dopo(nudo, "round trips (us):");
            if (giri.empty()) {
                std::fprintf(stderr, "the bare engine's run failed:\n%s\n", nudo.c_str());
                nudo_fallito = true;
            }
            giri_nudo.insert(giri_nudo.end(), giri.begin(), giri.end());
            blocchi_nudo.push_back(giri);
            arrivi.emplace_back();
            c.risposta->risolvi("null");
            return true;
        }
        if (c.comando == "fine") {
            c.risposta->risolvi("null");
            app.esci(0);
            return true;
        }
        return false;
    });
    builder.preparazione([](const shell::AppHandle& app) -> shell::Esito {
        shell::ImpostazioniFinestra f;
        f.etichetta = "bench";
        f.contenuto = shell::ContenutoFinestra::locale("index.html");
        f.dimensione_interna = shell::DimensioneLogica{320, 240};
        auto fatta = app.costruisci_finestra(f);
        if (!fatta) return shell::Esito::errore(fatta.testo_errore());
        return {};
    });
    const auto eseguita = lumora::bench::costruisci_ed_esegui(builder, std::move(contesto));
    if (!eseguita) return 1;
    const int codice = *eseguita;
    if (codice != 0 || static_cast<int>(arrivi.size()) != BLOCCHI + 1 || nudo_fallito) {
        std::fprintf(stderr, "the page made %zu of %d blocks\n", arrivi.size() - 1, BLOCCHI);
        return 1;
    }

    std::vector<double> giri;
    // Each block's p99 against the bare block that ran right after it.
    std::vector<double> rapporti_p99;
    for (std::size_t b = 0; b < BLOCCHI; ++b) {
        const auto& blocco = arrivi[b];
        const std::size_t primo = b == 0 ? RISCALDAMENTO + 1 : 1;
        std::vector<double> questo;
        for (std::size_t i = primo; i < blocco.size(); ++i) {
            questo.push_back(
                std::chrono::duration<double, std::micro>(blocco[i] - blocco[i - 1]).count());
        }
        giri.insert(giri.end(), questo.begin(), questo.end());
        if (!questo.empty() && b < blocchi_nudo.size() && !blocchi_nudo[b].empty())
            rapporti_p99.push_back(percentile(questo, 0.99) / percentile(blocchi_nudo[b], 0.99));
    }
    const double mediana = percentile(giri, 0.50);
    const double p99 = percentile(giri, 0.99);
    const double mediana_nudo = percentile(giri_nudo, 0.50);
    const double p99_nudo = percentile(giri_nudo, 0.99);
    std::printf("page -> native -> page round trips: %zu in %d blocks\n", giri.size(), BLOCCHI);
    std::printf("median: %.1f us\n", mediana);
    std::printf("p99:    %.1f us\n", p99);
    std::printf("min:    %.1f us   max: %.1f us\n", *std::min_element(giri.begin(), giri.end()),
                *std::max_element(giri.begin(), giri.end()));
    std::printf(
        "bare engine (script message handler with reply, echo; %zu round trips in blocks "
        "between ours): median %.1f us, p99 %.1f us\n",
        giri_nudo.size(), mediana_nudo, p99_nudo);
    std::printf(
        "percentiles 90 / 95 / 99.9, ours: %.1f / %.1f / %.1f us, bare: %.1f / %.1f / %.1f us\n",
        percentile(giri, 0.90), percentile(giri, 0.95), percentile(giri, 0.999),
        percentile(giri_nudo, 0.90), percentile(giri_nudo, 0.95), percentile(giri_nudo, 0.999));
    std::printf("ratio median ours/bare: %.2f\n", mediana / mediana_nudo);
    std::printf("ratio p99 ours/bare:    %.2f (all round trips of each side)\n", p99 / p99_nudo);
    const double p99_blocchi = percentile(rapporti_p99, 0.5);
    std::printf(
        "ratio p99 ours/bare by block: median %.2f, quartiles %.2f / %.2f, range %.2f - %.2f "
        "(%zu blocks of %d calls)\n",
        p99_blocchi, percentile(rapporti_p99, 0.25), percentile(rapporti_p99, 0.75),
        *std::min_element(rapporti_p99.begin(), rapporti_p99.end()),
        *std::max_element(rapporti_p99.begin(), rapporti_p99.end()), rapporti_p99.size(),
        per_blocco);
    std::printf("TARGET ponte_mediana %.3f <= 1.15\n", mediana / mediana_nudo);
    std::printf("TARGET ponte_p99 %.3f <= 1.3\n", p99_blocchi);
    return 0;
}
