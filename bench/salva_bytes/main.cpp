// "salva_bytes" from the page: a local page builds the Base64 text of 40 MiB and
// calls the command through the GTK backend's bridge and the client's command
// table, timing the call from the page until its answer. The reference is
// `base64 -d` of the same text into a file. Prints both times and their ratio (for
// reference: the hand-over through the engine alone costs more than base64 -d), and
// the peak memory growth of this (UI) process during the call against the payload
// (VmHWM, reset right before the call and read as soon as it has answered), the one
// goal. The same call also goes to a command that answers at once, before (once the
// page has built the text, the first call of that size pays for both processes
// growing: printed, not part of the goal; the memory the engine and the allocators
// keep from it serves the calls after) and after it, timed and measured alike (what
// the engine and the bridge cost to hand the text over, a floor that no work on the
// text itself can go under). Runs under its own Xvfb.
//
// Given more than 40 MiB, it measures the refusal instead: the page calls the command
// once with that much data, which must be refused ("file troppo grande"), and the
// time and the peak growth of the refusal are printed.
//
//   bench_salva_bytes [MiB]

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include "../comune.hpp"
#include "configurazione/capacita.hpp"
#include "download/download.hpp"
#include "download/stato_download.hpp"
#include "lib/comandi.hpp"
#include "shell/app.hpp"
#include "shell/contesto.hpp"
#include "shell/gtk/backend_gtk.hpp"
#include "supporto/brotli.hpp"
#include "supporto/cartelle.hpp"
#include "supporto/sessione_grafica.hpp"
#include "util/base64.hpp"
#include "util/file.hpp"
#include "util/json.hpp"

extern char** environ;

namespace {

using namespace lumora;
namespace fs = std::filesystem;
using Orologio = std::chrono::steady_clock;

using lumora::bench::memoria_kib;

/// The payload, the same on both sides: byte i is (i * 7 + 3) mod 256.
std::string dati_di_prova(std::size_t n) {
    std::string dati(n, '\0');
    for (std::size_t i = 0; i < n; ++i) dati[i] = static_cast<char>((i * 7 + 3) & 0xff);
    return dati;
}

/// `base64 -d <ingresso> > <uscita>`; the exit code, -1 when it did not run.
int base64_d(const fs::path& ingresso, const fs::path& uscita) {
    posix_spawn_file_actions_t azioni;
    posix_spawn_file_actions_init(&azioni);
    posix_spawn_file_actions_addopen(&azioni, 1, uscita.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    std::vector<std::string> argomenti = {"base64", "-d", ingresso.string()};
    std::vector<char*> argv;
    for (auto& a : argomenti) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int esito = posix_spawnp(&pid, "base64", &azioni, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&azioni);
    if (esito != 0) return -1;
    int stato = 0;
    waitpid(pid, &stato, 0);
    return WIFEXITED(stato) ? WEXITSTATUS(stato) : -1;
}

}  // namespace

int main(int argc, char** argv) {
    const std::size_t mib = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 40;
    const std::size_t byte = mib * 1024 * 1024;
    if (mib < 1 || mib > 1024) {
        std::fprintf(stderr, "usage: bench_salva_bytes [MiB, 1 to 40; more: the refusal]\n");
        return 2;
    }
    const bool rifiuto = byte > LIMITE_SALVATAGGIO;
    test::CasaTemporanea casa;
    test::VariabileAmbiente a11y("NO_AT_BRIDGE", "1");
    test::VariabileAmbiente backend("GDK_BACKEND", "x11");
    std::string errore;
    auto server_x = test::ServerX::avvia(1280, 1024, &errore);
    if (!server_x) {
        std::fprintf(stderr, "Xvfb: %s\n", errore.c_str());
        return 1;
    }

    // The page makes the same bytes as dati_di_prova and encodes them with btoa.
    const std::string pagina =
        "<!doctype html><meta charset=utf-8><script>(async function () {"
        "const n = " +
        std::to_string(byte) +
        ";"
        "let pezzi = [];"
        "for (let i = 0; i < n; i += 30720) {"
        "  let s = '';"
        "  for (let j = i; j < Math.min(n, i + 30720); j++) s += String.fromCharCode((j * 7 + 3) & "
        "255);"
        "  pezzi.push(btoa(s));"
        "}"
        "const testo = pezzi.join(''); pezzi = null;" +
        std::string(rifiuto ? "await window.__kxShell.invoke('azzera', {});"
                              "const r0 = performance.now();"
                              "let rifiuto = 'accettato';"
                              "try { await window.__kxShell.invoke('salva_bytes', { nome: "
                              "'bench.bin', base64: testo }); }"
                              "catch (e) { rifiuto = String(e); }"
                              "window.__kxShell.invoke('fine', { ms: performance.now() - r0, "
                              "consegna: 0, fredda: 0, esito: rifiuto });"
                              "return;"
                            : "") +
        "await window.__kxShell.invoke('azzera', {});"
        "const v0 = performance.now();"
        "await window.__kxShell.invoke('consegna', { nome: 'bench.bin', base64: testo });"
        "const fredda = performance.now() - v0;"
        "await window.__kxShell.invoke('picco', { di: 'fredda' });"
        "await window.__kxShell.invoke('azzera', {});"
        "const t0 = performance.now();"
        "let esito = 'ok';"
        "try { await window.__kxShell.invoke('salva_bytes', { nome: 'bench.bin', base64: testo }); "
        "}"
        "catch (e) { esito = String(e); }"
        "const t1 = performance.now();"
        "await window.__kxShell.invoke('picco', { di: 'salva_bytes' });"
        "await window.__kxShell.invoke('azzera', {});"
        "const t2 = performance.now();"
        "await window.__kxShell.invoke('consegna', { nome: 'bench.bin', base64: testo });"
        "const consegna = performance.now() - t2;"
        "await window.__kxShell.invoke('picco', { di: 'consegna' });"
        "window.__kxShell.invoke('fine', { ms: t1 - t0, consegna: consegna, fredda: fredda, esito: "
        "esito });"
        "})();</script>";

    shell::ContestoApp contesto;
    contesto.configurazione.identificatore = "example.lumora.bench";
    contesto.pacchetto.versione = *shell::Versione::analizza("1.0.0");
    contesto.tabella_risorse.aggiungi("/index.html", test::comprimi_brotli(pagina));
    for (const char* c : {"azzera", "picco", "consegna", "salva_bytes", "fine"}) {
        contesto.tabella_capacita[c].push_back(
            shell::Concessione{{"bench"}, {}, shell::OrigineLocale{}});
    }
    // The client's bound of the command, and the same for the hand-over that answers
    // at once.
    for (const char* c : {"consegna", "salva_bytes"}) {
        contesto.limiti_chiamata.emplace(
            c, shell::LimiteChiamata{configurazione::LIMITE_CHIAMATA_SALVA_BYTES,
                                     std::string(configurazione::TESTO_SALVATAGGIO_TROPPO_GRANDE)});
    }

    long base = -1;
    long picco = -1;
    // The hand-over's own peak, measured alike right after the save.
    long base_consegna = -1;
    long picco_consegna = -1;
    // The first hand-over of that size: what the process grows by the first time.
    long picco_fredda = -1;
    double ms = -1;
    double ms_consegna = -1;
    double ms_fredda = -1;
    std::string esito;
    shell::Builder builder(shell::crea_backend_gtk());
    builder.gestisci<StatoDownload>();
    builder.gestore_comandi([&](const shell::AppHandle& app, shell::ChiamataComando& c) {
        if (c.comando == "azzera") {
            std::ofstream("/proc/self/clear_refs") << "5";
            base = memoria_kib("VmRSS:");
            c.risposta->risolvi("null");
            return true;
        }
        if (c.comando == "picco") {
            // Read as soon as the call it follows has answered: the next call's pieces
            // are not part of it.
            const auto& a = std::get<util::JsonOrdinato>(c.payload);
            if (a.value("di", "") == "fredda") {
                picco_fredda = memoria_kib("VmHWM:") - base;
            } else if (a.value("di", "") == "consegna") {
                base_consegna = base;
                picco_consegna = memoria_kib("VmHWM:");
            } else {
                picco = memoria_kib("VmHWM:");
            }
            c.risposta->risolvi("null");
            return true;
        }
        if (c.comando == "consegna") {
            c.risposta->risolvi("null");
            return true;
        }
        if (c.comando == "fine") {
            // A refused save's page goes straight here.
            if (picco < 0) picco = memoria_kib("VmHWM:");
            const auto& a = std::get<util::JsonOrdinato>(c.payload);
            ms = a.at("ms").get<double>();
            ms_consegna = a.at("consegna").get<double>();
            ms_fredda = a.at("fredda").get<double>();
            esito = a.at("esito").get<std::string>();
            c.risposta->risolvi("null");
            app.esci(0);
            return true;
        }
        return gestore_comandi(app, c);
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
    if (rifiuto) {
        if (codice != 0 || esito != "file troppo grande") {
            std::fprintf(stderr, "the oversized save was not refused: %s\n", esito.c_str());
            return 1;
        }
        const double crescita = static_cast<double>(picco - base) * 1024.0;
        std::printf("refusal of a salva_bytes of %zu MiB from the page: %.1f ms\n", mib, ms);
        std::printf("UI process peak growth: %.1f MiB (resident before %ld KiB), %.3f x payload\n",
                    crescita / 1048576.0, base, crescita / static_cast<double>(byte));
        return 0;
    }
    const auto cartella = cartella_download();
    const std::string atteso = dati_di_prova(byte);
    if (codice != 0 || esito != "ok" || !cartella ||
        util::leggi_file(*cartella / "bench.bin", byte + 1).value_or("") != atteso) {
        std::fprintf(stderr, "the save failed: %s\n", esito.c_str());
        return 1;
    }

    const fs::path ingresso = casa.casa() / "bench.b64";
    const fs::path uscita = casa.casa() / "bench.bin";
    { std::ofstream(ingresso, std::ios::binary) << util::codifica_base64(atteso); }
    const auto t0 = Orologio::now();
    const int esito_base64 = base64_d(ingresso, uscita);
    const double ms_base64 =
        std::chrono::duration<double, std::milli>(Orologio::now() - t0).count();
    if (esito_base64 != 0 || fs::file_size(uscita) != byte) {
        std::fprintf(stderr, "base64 -d failed (%d)\n", esito_base64);
        return 1;
    }

    const double crescita = static_cast<double>(picco - base) * 1024.0;
    std::printf("salva_bytes of %zu MiB from the page: %.1f ms\n", mib, ms);
    std::printf("base64 -d of the same text into a file: %.1f ms\n", ms_base64);
    std::printf("ratio time salva_bytes/base64 -d: %.2f\n", ms / ms_base64);
    std::printf(
        "first call of that size, to a command that answers at once: %.1f ms, UI process peak "
        "growth %.1f MiB (%.2f x payload)\n",
        ms_fredda, static_cast<double>(picco_fredda) / 1024.0,
        static_cast<double>(picco_fredda) * 1024.0 / static_cast<double>(byte));
    std::printf(
        "the same call to a command that answers at once: %.1f ms (%.2f x base64 -d): "
        "the hand-over of the text through the engine and the bridge\n",
        ms_consegna, ms_consegna / ms_base64);
    std::printf("ratio time salva_bytes/that hand-over: %.2f\n", ms / ms_consegna);
    std::printf("UI process peak growth: %.1f MiB (resident before %ld KiB), %.2f x payload\n",
                crescita / 1048576.0, base, crescita / static_cast<double>(byte));
    const double crescita_consegna = static_cast<double>(picco_consegna - base_consegna) * 1024.0;
    std::printf(
        "UI process peak growth of the hand-over alone: %.1f MiB, %.2f x payload (what the engine "
        "and the bridge hold of the text)\n",
        crescita_consegna / 1048576.0, crescita_consegna / static_cast<double>(byte));
    std::printf("TARGET salva_bytes_picco %.3f <= 2\n", crescita / static_cast<double>(byte));
    return 0;
}
