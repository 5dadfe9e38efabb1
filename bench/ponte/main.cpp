// Round trips through the page bridge of the GTK backend: a local page calls a
// command 10,000 times in a row, each call waiting for the answer of the one
// before. The native side stamps the arrival of every call with its own clock;
// the time between two arrivals is one full round trip (answer to the page, next
// call back to the native side). Then the bare engine does the same with a script
// message handler with reply that echoes (bench_nudo eco, on the same Xvfb). Runs
// under its own Xvfb; prints the median and the 99th percentile of both, and their
// ratios.
//
//   bench_ponte [calls]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

/// The figure after `chiave` in the output of the bare engine's run; negative when absent.
double valore_dopo(const std::string& testo, const char* chiave) {
    const auto i = testo.find(chiave);
    return i == std::string::npos ? -1.0
                                  : std::strtod(testo.c_str() + i + std::strlen(chiave), nullptr);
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
    const int chiamate = argc > 1 ? std::atoi(argv[1]) : 10000;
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

    const int totale = RISCALDAMENTO + chiamate + 1;
    const std::string pagina =
        "<!doctype html><meta charset=utf-8><script>(async function () {"
        "for (let i = 0; i < " +
        std::to_string(totale) +
        "; i++) {"
        "  await window.__kxShell.invoke('eco', { i: i, testo: 'andata e ritorno' });"
        "}"
        "window.__kxShell.invoke('fine', {});"
        "})();</script>";

    shell::ContestoApp contesto;
    contesto.configurazione.identificatore = "example.lumora.bench";
    contesto.pacchetto.versione = *shell::Versione::analizza("1.0.0");
    contesto.tabella_risorse.aggiungi("/index.html", test::comprimi_brotli(pagina));
    for (const char* c : {"eco", "fine"}) {
        contesto.tabella_capacita[c].push_back(
            shell::Concessione{{"bench"}, {}, shell::OrigineLocale{}});
    }

    std::vector<Orologio::time_point> arrivi;
    arrivi.reserve(static_cast<std::size_t>(totale));
    shell::Builder builder(shell::crea_backend_gtk());
    builder.gestore_comandi([&](const shell::AppHandle& app, shell::ChiamataComando& c) {
        if (c.comando == "eco") {
            arrivi.push_back(Orologio::now());
            c.risposta->risolvi(util::json_compatto(std::get<util::JsonOrdinato>(c.payload)));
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
    auto app = builder.costruisci(std::move(contesto));
    if (!app) {
        std::fprintf(stderr, "build: %s\n", app.testo_errore().c_str());
        return 1;
    }
    const int codice = app.valore().esegui();
    if (codice != 0 || static_cast<int>(arrivi.size()) != totale) {
        std::fprintf(stderr, "the page made %zu of %d calls\n", arrivi.size(), totale);
        return 1;
    }

    std::vector<double> giri;
    for (std::size_t i = RISCALDAMENTO + 1; i < arrivi.size(); ++i) {
        giri.push_back(
            std::chrono::duration<double, std::micro>(arrivi[i] - arrivi[i - 1]).count());
    }
    const double mediana = percentile(giri, 0.50);
    const double p99 = percentile(giri, 0.99);
    std::printf("page -> native -> page round trips: %zu\n", giri.size());
    std::printf("median: %.1f us\n", mediana);
    std::printf("p99:    %.1f us\n", p99);
    std::printf("min:    %.1f us   max: %.1f us\n", *std::min_element(giri.begin(), giri.end()),
                *std::max_element(giri.begin(), giri.end()));

    const std::string nudo = esegui_nudo(chiamate);
    const double mediana_nudo = valore_dopo(nudo, "median:");
    const double p99_nudo = valore_dopo(nudo, "p99:");
    if (mediana_nudo <= 0 || p99_nudo <= 0) {
        std::fprintf(stderr, "the bare engine's run failed:\n%s\n", nudo.c_str());
        return 1;
    }
    std::printf(
        "bare engine (script message handler with reply, echo): median %.1f us, p99 %.1f us\n",
        mediana_nudo, p99_nudo);
    std::printf("ratio median ours/bare: %.2f\n", mediana / mediana_nudo);
    std::printf("ratio p99 ours/bare:    %.2f\n", p99 / p99_nudo);
    std::printf("TARGET ponte_mediana %.3f <= 1.15\n", mediana / mediana_nudo);
    std::printf("TARGET ponte_p99 %.3f <= 1.3\n", p99 / p99_nudo);
    return 0;
}
