// A 200 MiB download on loopback: the client's download thread body (libcurl, the
// temporary file and its rename, the progress record and the tray refresh) against
// `curl -o` of the same URL from the same in-process server. Prints the times of
// each run, the ratio of the medians and the client's peak memory above what the
// process held before (VmHWM, reset before each client run).
//
//   bench_download [MiB] [runs]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "../comune.hpp"
#include "download/download.hpp"
#include "download/stato_download.hpp"
#include "download/server_prova.hpp"
#include "shell/contesto.hpp"
#include "shell/memoria/backend_memoria.hpp"

// Each round performs the same transfer twice in sequence, first through scarica_media inside this
// process, then through a spawned curl, both writing into one folder under the temporary
// directory. The application is built once, before the rounds, and holds the StatoDownload that is
// checked after each client transfer. A round's times enter the medians only when both files have
// the full size; the first failed check ends the program with 1.
extern char** environ;

namespace {

using namespace lumora;
namespace fs = std::filesystem;
using Orologio = std::chrono::steady_clock;

using lumora::bench::memoria_kib;

// Writing 5 sets VmHWM back to the current resident size. The temporary stream closes at the end
// of the statement, so the reset is done before the caller reads the peak.
void azzera_picco() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

double secondi(Orologio::duration d) {
    return std::chrono::duration<double>(d).count();
}

// Takes the middle element without interpolating, unlike percentile in comune.hpp: with 4 runs it
// is index 2, the third smallest.
double mediana(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Returns curl's exit code, or -1 when it could not be started or was ended by a signal. The -f
// option turns an HTTP error into a non-zero code instead of a saved error page.
int esegui_curl(const std::string& url, const fs::path& uscita) {
    std::vector<std::string> argomenti = {"curl", "-s", "-S", "-f", "-o", uscita.string(), url};
    std::vector<char*> argv;
    // These pointers refer to the strings in argomenti, which must stay unchanged until the spawn.
    for (auto& a : argomenti) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, "curl", nullptr, nullptr, argv.data(), environ) != 0) return -1;
    int stato = 0;
    waitpid(pid, &stato, 0);
    return WIFEXITED(stato) ? WEXITSTATUS(stato) : -1;
}

}  // namespace

int main(int argc, char** argv) {
    const std::size_t mib = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 200;
    const int giri = argc > 2 ? std::atoi(argv[2]) : 5;
    // Widened before multiplying, so the product is computed in 64 bits: 200 MiB gives 209,715,200
    // bytes.
    const std::uint64_t totale = static_cast<std::uint64_t>(mib) * 1024 * 1024;

    const fs::path cartella =
        fs::temp_directory_path() / ("lumora-bench-download-" + std::to_string(getpid()));
    fs::create_directories(cartella);

    test::ServerProva server;
    server.gestisci("/grande.bin", [totale](test::Connessione& c) {
        static const std::string blocco(64 * 1024, 'z');
        if (!c.invia("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(totale) +
                     "\r\nConnection: close\r\n\r\n")) {
            return;
        }
        // The body goes out in 64 KiB blocks, 3,200 of them for 200 MiB; a failed send ends the
        // response early.
        for (std::uint64_t inviati = 0; inviati < totale; inviati += blocco.size()) {
            const auto n =
                static_cast<std::size_t>(std::min<std::uint64_t>(blocco.size(), totale - inviati));
            if (!c.invia(std::string_view(blocco).substr(0, n))) return;
        }
    });
    const std::string url = server.url("/grande.bin");

    shell::Builder builder(std::make_unique<shell::memoria::BackendMemoria>());
    builder.cartella_dati(cartella / "dati");
    builder.gestisci<StatoDownload>();
    auto costruita = builder.costruisci(shell::ContestoApp{});
    if (!costruita.ok()) {
        std::fprintf(stderr, "app: %s\n", costruita.testo_errore().c_str());
        return 1;
    }
    auto applicazione = std::move(costruita.valore());
    const shell::AppHandle app = applicazione.handle();
    shell::ImpostazioniTray tray;
    tray.id = "kx-tray";
    (void)app.costruisci_tray(tray);

    std::vector<double> nostri;
    std::vector<double> di_curl;
    long picco_massimo = 0;
    const long base = memoria_kib("VmRSS:");
    for (int giro = 0; giro < giri; ++giro) {
        const fs::path nostro = cartella / "nostro.bin";
        // The reset must come before this round's baseline is read, or an earlier round's peak
        // would hide the growth of this one.
        azzera_picco();
        const long prima = memoria_kib("VmHWM:");
        const auto t0 = Orologio::now();
        scarica_media(RichiestaDownload{app, url, nostro, nostro.string()});
        const auto t1 = Orologio::now();
        const long picco = memoria_kib("VmHWM:") - prima;
        picco_massimo = std::max(picco_massimo, picco);
        {
            // The block releases the lock before curl starts; percentage and message are both read
            // under it.
            auto* s = app.stato<StatoDownload>();
            std::lock_guard lock(s->mutex);
            if (s->percentuale != 100 || fs::file_size(nostro) != totale) {
                std::fprintf(stderr, "download failed: %s\n", s->messaggio.c_str());
                return 1;
            }
        }
        fs::remove(nostro);

        const fs::path loro = cartella / "curl.bin";
        // This time includes starting the curl process and waiting for its exit.
        const auto t2 = Orologio::now();
        const int esito = esegui_curl(url, loro);
        const auto t3 = Orologio::now();
        if (esito != 0 || fs::file_size(loro) != totale) {
            std::fprintf(stderr, "curl failed (%d)\n", esito);
            return 1;
        }
        fs::remove(loro);

        nostri.push_back(secondi(t1 - t0));
        di_curl.push_back(secondi(t3 - t2));
        std::printf(
            "run %d: client %.3f s (%.0f MiB/s, peak +%ld KiB), curl -o %.3f s (%.0f MiB/s)\n",
            giro + 1, nostri.back(), mib / nostri.back(), picco, di_curl.back(),
            mib / di_curl.back());
    }
    // Medians of 2.0 s for the client and 1.9 s for curl print a ratio of 1.05, while the TARGET
    // line divides the other way and shows 0.950.
    const double m_nostri = mediana(nostri);
    const double m_curl = mediana(di_curl);
    std::printf("median: client %.3f s, curl -o %.3f s, ratio client/curl %.2f\n", m_nostri, m_curl,
                m_nostri / m_curl);
    std::printf("client peak memory above the process's resident %ld KiB: at most +%ld KiB\n", base,
                picco_massimo);
    // Throughput: the client's speed against curl's.
    std::printf("TARGET download_velocita %.3f >= 0.95\n", m_curl / m_nostri);
    fs::remove_all(cartella);
    return 0;
}
