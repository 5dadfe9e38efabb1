// The client against the bare engine (bench_nudo sito) on the same fixture page,
// served over https on loopback with a test certificate: for each, one after the
// other on the same Xvfb and private session bus,
//   - the time from start to the page loaded (the page's load event reaches the
//     server), split at the moment the server sees the document's request: before it,
//     the program's set-up and the engine's processes; after it, the page's own load,
//   - the memory of the whole process tree (UI, web and network processes) a few
//     seconds after that: anonymous memory (Pss_Anon from /proc/<pid>/smaps_rollup: the
//     heaps and stacks the processes made themselves), PSS (shared pages counted once)
//     and summed RSS. PSS moves with how many other engine processes run elsewhere on
//     the machine (the engine's libraries are shared with them); anonymous memory and
//     RSS do not, so the goals stand on anonymous memory,
//   - the CPU time of the tree (the scheduler's nanoseconds, from /proc) while nothing happens,
//     30 s by default: every web process of the engine reads its own /proc/self/smaps once
//     each 30 s, which costs more than all else an idle bare page does, so a shorter window
//     catches it on one side and not on the other. The window opens 30 s after the page
//     loaded by default, once the client's one-off start-up work is over (the title bar's
//     re-runs in the first ten seconds, the first update check at twenty): idle is what
//     stays when nothing happens.
// A third side, the bare engine doing the engine's part of the client's idle work
// (bench_nudo sito-lavoro), is measured alike and is the floor the memory and idle
// goals stand on: what the hidden menu window with its own web process and the page's
// timers cost in the engine alone. The site's web process (the tree's first) is also
// compared alone with the bare engine's only one.
// The start on the fixture page is also measured in further start-only rounds (15 by
// default), client and bare engine in turn; its figures and goal take all the rounds.
// Last, the start is measured again on a page ten times larger (10,000 table rows),
// start only, client against bare engine and against the floor: the menu window the
// client makes 2 s after its setup (and the floor its hidden one) lands while that
// page still loads.
// Both sides are started once before anything is measured, so that neither pays for
// reading its libraries from disk or making its data folders (the client's first start
// made the first figure alone); then the two run in turn for a number of rounds,
// the side that goes first alternating, and each figure is the median of the rounds
// (the start's goal: the median of the rounds' ratios).
// Prints each figure, the ratios, and one TARGET line per goal.
//
//   bench_cliente [idle seconds] [settle seconds] [rounds] [seconds from load to idle]
//                 [rounds on the large page] [start-only rounds on the fixture page]

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "../comune.hpp"
#include "supporto/blocco_porta.hpp"
#include "supporto/cartelle.hpp"
#include "supporto/processo.hpp"
#include "supporto/server_https.hpp"
#include "supporto/sessione_grafica.hpp"

namespace {

using namespace lumora::test;
using namespace std::chrono_literals;
using Orologio = std::chrono::steady_clock;

/// Fields `primo` to `primo + n - 1` of /proc/<pid>/stat, numbered as proc(5) numbers
/// them (the name may hold spaces and parentheses: the fields go on after the last ')');
/// none when the process has gone.
std::optional<std::vector<unsigned long long>> campi_stat(pid_t pid, int primo, int n) {
    const std::string testo = leggi_testo("/proc/" + std::to_string(pid) + "/stat").value_or("");
    const auto chiusa = testo.rfind(')');
    if (chiusa == std::string::npos) return std::nullopt;
    std::istringstream resto(testo.substr(chiusa + 2));
    std::string campo;
    // After the name, the state is field 3.
    for (int i = 3; i < primo && resto >> campo; ++i) {
    }
    std::vector<unsigned long long> campi(static_cast<std::size_t>(n));
    for (auto& c : campi)
        if (!(resto >> c)) return std::nullopt;
    return campi;
}

/// The process's start, in clock ticks since boot (field 22); 0 when unreadable.
unsigned long long avviato(pid_t pid) {
    const auto campi = campi_stat(pid, 22, 1);
    return campi ? (*campi)[0] : 0;
}

/// A field of /proc/<pid>/smaps_rollup, in KiB; -1 when unreadable.
long campo_smaps(pid_t pid, const std::string& chiave) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/smaps_rollup");
    std::string riga;
    while (std::getline(f, riga)) {
        if (riga.rfind(chiave, 0) == 0)
            return std::strtol(riga.c_str() + chiave.size(), nullptr, 10);
    }
    return -1;
}

/// Nanoseconds on a CPU of each live thread of a process, by thread id (the first
/// field of /proc/<pid>/task/<tid>/schedstat). The scheduler counts in nanoseconds,
/// where utime + stime count in 10 ms ticks and an idle process shows none.
std::map<long, long long> tempo_cpu_ns(pid_t pid) {
    std::map<long, long long> fili;
    const std::string cartella = "/proc/" + std::to_string(pid) + "/task";
    DIR* d = opendir(cartella.c_str());
    if (d == nullptr) return fili;
    while (const dirent* e = readdir(d)) {
        if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
        std::ifstream stat(cartella + "/" + e->d_name + "/schedstat");
        long long ns = 0;
        if (stat >> ns) fili[std::atol(e->d_name)] = ns;
    }
    closedir(d);
    return fili;
}

/// CPU time a process has spent, its threads that have ended included (utime + stime,
/// fields 14 and 15), in ms; -1 when unreadable.
double cpu_processo_ms(pid_t pid) {
    const auto campi = campi_stat(pid, 14, 2);
    if (!campi) return -1;
    return static_cast<double>((*campi)[0] + (*campi)[1]) * 1000.0 /
           static_cast<double>(sysconf(_SC_CLK_TCK));
}

struct Misura {
    double avvio_ms = -1;
    /// From start to the site's document requested (the server sees "GET /?app="): the
    /// program's own set-up and the engine's processes; the rest of the start is the page.
    double documento_ms = -1;
    /// CPU time of the whole tree from start to the page loaded, and by process (name and
    /// order of start), in ms: work done, which a busy machine delays but does not add to.
    double cpu_avvio_ms = 0;
    std::string cpu_avvio_per_processo;
    long pss_kib = 0;
    long rss_kib = 0;
    long anon_kib = 0;
    /// Anonymous memory of the site's web process: the first web process started.
    long anon_sito_kib = 0;
    double cpu_ms = 0;
    /// Each process: its name, anonymous memory, PSS, RSS and private memory (pages no
    /// other process maps).
    std::string processi;
    /// The idle CPU by process and thread name, largest first, in ms.
    std::string fili;
};

/// The requests the server has seen that begin with `inizio`.
std::size_t conta_richieste(const ServerHttps& server, std::string_view inizio) {
    std::size_t n = 0;
    for (const auto& r : server.richieste()) {
        if (r.starts_with(inizio)) ++n;
    }
    return n;
}

/// The page's load events (the fixture reports each one) and the site's document requests.
std::size_t caricamenti(const ServerHttps& server) {
    return conta_richieste(server, "GET /caricata");
}
std::size_t richieste_documento(const ServerHttps& server) {
    return conta_richieste(server, "GET /?app=");
}

std::optional<Misura> misura(const std::string& etichetta, const Processo::Opzioni& opzioni,
                             const ServerHttps& server, std::chrono::milliseconds assestamento,
                             std::chrono::milliseconds inattivo,
                             std::chrono::milliseconds quiete = 0ms) {
    const std::size_t prima = caricamenti(server);
    const std::size_t documenti_prima = richieste_documento(server);
    std::string errore;
    const auto t0 = Orologio::now();
    auto processo = Processo::avvia(opzioni, &errore);
    if (!processo) {
        std::fprintf(stderr, "%s: %s\n", etichetta.c_str(), errore.c_str());
        return std::nullopt;
    }
    std::optional<Orologio::time_point> documento;
    if (!attendi_che(
            [&] {
                if (!documento && richieste_documento(server) > documenti_prima)
                    documento = Orologio::now();
                return caricamenti(server) > prima;
            },
            60s, 2ms)) {
        std::fprintf(stderr, "%s: the page did not load\n", etichetta.c_str());
        return std::nullopt;
    }
    const auto caricata = Orologio::now();
    Misura m;
    m.avvio_ms = std::chrono::duration<double, std::milli>(caricata - t0).count();
    m.documento_ms =
        std::chrono::duration<double, std::milli>(documento.value_or(caricata) - t0).count();
    {
        std::vector<std::pair<unsigned long long, pid_t>> per_avvio;
        for (pid_t pid : albero_processi(processo->pid()))
            per_avvio.emplace_back(avviato(pid), pid);
        std::sort(per_avvio.begin(), per_avvio.end());
        for (const auto& [quando, pid] : per_avvio) {
            const double ms = cpu_processo_ms(pid);
            if (ms < 0) continue;
            m.cpu_avvio_ms += ms;
            char voce[96];
            std::snprintf(voce, sizeof voce, " %s=%.0f", nome_processo(pid).c_str(), ms);
            m.cpu_avvio_per_processo += voce;
        }
    }

    // The settling time is part of what is measured, not a wait for a state.
    std::this_thread::sleep_for(assestamento);
    if (assestamento > 0ms) {
        unsigned long long primo_web = ~0ULL;
        for (pid_t pid : albero_processi(processo->pid())) {
            const long pss = campo_smaps(pid, "Pss:");
            const long rss = campo_smaps(pid, "Rss:");
            const long anon = campo_smaps(pid, "Pss_Anon:");
            const long privata =
                campo_smaps(pid, "Private_Clean:") + campo_smaps(pid, "Private_Dirty:");
            if (pss < 0 || rss < 0 || anon < 0) continue;
            m.pss_kib += pss;
            m.rss_kib += rss;
            m.anon_kib += anon;
            const std::string chi = nome_processo(pid);
            if (chi == "WebKitWebProces" && avviato(pid) < primo_web) {
                primo_web = avviato(pid);
                m.anon_sito_kib = anon;
            }
            char voce[160];
            std::snprintf(voce, sizeof voce, " %s(%ld/%ld/%ld/%ld)", chi.c_str(), anon / 1024,
                          pss / 1024, rss / 1024, privata / 1024);
            m.processi += voce;
        }
    }

    std::this_thread::sleep_until(caricata + quiete);
    // Per thread: a thread started meanwhile counts whole; one ended meanwhile is lost
    // (a few microseconds at most for the short-lived helpers of either side).
    std::map<long, long long> inizio;
    for (pid_t pid : albero_processi(processo->pid()))
        for (const auto& [tid, ns] : tempo_cpu_ns(pid)) inizio[tid] = ns;
    std::this_thread::sleep_for(inattivo);
    long long ns = 0;
    std::map<std::string, long long> per_nome;
    for (pid_t pid : albero_processi(processo->pid())) {
        const std::string processo_nome = nome_processo(pid) + "(" + std::to_string(pid) + ")";
        for (const auto& [tid, ora] : tempo_cpu_ns(pid)) {
            const auto it = inizio.find(tid);
            const long long d = ora - (it != inizio.end() ? it->second : 0);
            ns += d;
            std::ifstream comm("/proc/" + std::to_string(pid) + "/task/" + std::to_string(tid) +
                               "/comm");
            std::string filo;
            std::getline(comm, filo);
            per_nome[processo_nome + ":" + filo] += d;
        }
    }
    m.cpu_ms = static_cast<double>(ns) / 1e6;
    std::vector<std::pair<long long, std::string>> ordinati;
    for (const auto& [n, d] : per_nome)
        if (d >= 50000) ordinati.emplace_back(d, n);
    std::sort(ordinati.rbegin(), ordinati.rend());
    for (const auto& [d, n] : ordinati) {
        char voce[160];
        std::snprintf(voce, sizeof voce, " %s=%.1f", n.c_str(), static_cast<double>(d) / 1e6);
        m.fili += voce;
    }
    processo->termina();
    return m;
}

/// Each figure's median over the rounds; the process list of the round whose anonymous
/// memory is the median.
Misura mediana(std::vector<Misura> giri) {
    const auto mezzo = [&giri](auto campo) {
        std::vector<double> v;
        for (const auto& m : giri) v.push_back(static_cast<double>(m.*campo));
        return lumora::bench::percentile(v, 0.5);
    };
    Misura m;
    m.avvio_ms = mezzo(&Misura::avvio_ms);
    m.documento_ms = mezzo(&Misura::documento_ms);
    m.pss_kib = static_cast<long>(mezzo(&Misura::pss_kib));
    m.rss_kib = static_cast<long>(mezzo(&Misura::rss_kib));
    m.anon_kib = static_cast<long>(mezzo(&Misura::anon_kib));
    m.anon_sito_kib = static_cast<long>(mezzo(&Misura::anon_sito_kib));
    m.cpu_ms = mezzo(&Misura::cpu_ms);
    std::sort(giri.begin(), giri.end(),
              [](const Misura& a, const Misura& b) { return a.anon_kib < b.anon_kib; });
    m.processi = giri[giri.size() / 2].processi;
    std::sort(giri.begin(), giri.end(),
              [](const Misura& a, const Misura& b) { return a.cpu_ms < b.cpu_ms; });
    m.fili = giri[giri.size() / 2].fili;
    return m;
}

double rapporto(double a, double b) {
    return b > 0 ? a / b : 0.0;
}

/// Where the start goes, each side's median: to the document's request, then the page's
/// own load. `altro` names the side the client is compared with.
void stampa_ripartizione_avvio(const char* pagina, const std::vector<Misura>& cliente,
                               const std::vector<Misura>& nudo, const char* altro = "bare") {
    if (cliente.empty() || nudo.empty()) return;
    const auto mezzo = [](const std::vector<Misura>& giri, auto calcolo) {
        std::vector<double> v;
        for (const auto& m : giri) v.push_back(calcolo(m));
        return lumora::bench::percentile(v, 0.5);
    };
    const auto al_documento = [](const Misura& m) { return m.documento_ms; };
    const auto al_caricamento = [](const Misura& m) { return m.avvio_ms - m.documento_ms; };
    std::printf(
        "start split, %s (medians): document requested client %.0f ms %s %.0f ms; document to "
        "load client %.0f ms %s %.0f ms\n",
        pagina, mezzo(cliente, al_documento), altro, mezzo(nudo, al_documento),
        mezzo(cliente, al_caricamento), altro, mezzo(nudo, al_caricamento));
}

/// The CPU time to the page loaded: each side's median, and the processes of the round
/// whose total is the median.
void stampa_cpu_avvio(const char* pagina, std::vector<Misura> cliente, std::vector<Misura> nudo) {
    if (cliente.empty() || nudo.empty()) return;
    const auto per_cpu = [](const Misura& a, const Misura& b) {
        return a.cpu_avvio_ms < b.cpu_avvio_ms;
    };
    std::sort(cliente.begin(), cliente.end(), per_cpu);
    std::sort(nudo.begin(), nudo.end(), per_cpu);
    const Misura& c = cliente[cliente.size() / 2];
    const Misura& n = nudo[nudo.size() / 2];
    std::printf("CPU to page loaded, %s: client %.0f ms (%s ) bare %.0f ms (%s ), ratio %.2f\n",
                pagina, c.cpu_avvio_ms, c.cpu_avvio_per_processo.c_str(), n.cpu_avvio_ms,
                n.cpu_avvio_per_processo.c_str(), rapporto(c.cpu_avvio_ms, n.cpu_avvio_ms));
}

}  // namespace

int main(int argc, char** argv) {
    const double inattivo_s = argc > 1 ? std::atof(argv[1]) : 30.0;
    const double assestamento_s = argc > 2 ? std::atof(argv[2]) : 3.0;
    const auto inattivo = std::chrono::milliseconds(static_cast<long>(inattivo_s * 1000));
    const auto assestamento = std::chrono::milliseconds(static_cast<long>(assestamento_s * 1000));
    const double quiete_s = argc > 4 ? std::atof(argv[4]) : 30.0;
    const auto quiete = std::chrono::milliseconds(static_cast<long>(quiete_s * 1000));
    const int giri = argc > 3 ? std::max(1, std::atoi(argv[3])) : 5;
    const int giri_grande = argc > 5 ? std::max(0, std::atoi(argv[5])) : 5;
    const int giri_avvio = argc > 6 ? std::max(0, std::atoi(argv[6])) : 15;

    // The benchmark build's port is fixed: wait for any other run that holds it.
    std::string errore;
    const auto porta = BloccoPorta::prendi(BENCH_PORTA, &errore);
    if (!porta) {
        std::fprintf(stderr, "port %d: %s\n", BENCH_PORTA, errore.c_str());
        return 1;
    }
    CasaTemporanea casa;
    VariabileAmbiente a11y("NO_AT_BRIDGE", "1");
    VariabileAmbiente backend("GDK_BACKEND", "x11");
    auto server_x = ServerX::avvia(1280, 1024, &errore);
    if (!server_x) {
        std::fprintf(stderr, "Xvfb: %s\n", errore.c_str());
        return 1;
    }
    auto bus = BusSessione::avvia(&errore);
    if (!bus) {
        std::fprintf(stderr, "D-Bus: %s\n", errore.c_str());
        return 1;
    }
    const auto certificato = Certificato::crea("127.0.0.1");
    if (!certificato) {
        std::fprintf(stderr, "certificate: openssl failed\n");
        return 1;
    }
    const auto server = ServerHttps::avvia(*certificato, &errore, BENCH_PORTA);
    if (!server) {
        std::fprintf(stderr, "https server: %s\n", errore.c_str());
        return 1;
    }
    const auto pagina = leggi_testo(BENCH_SITO);
    if (!pagina || !server->pubblica("/index.html", *pagina)) {
        std::fprintf(stderr, "fixture page: cannot publish %s\n", BENCH_SITO);
        return 1;
    }
    // The large page: the same page with 10,000 table rows after its heading.
    std::string grande = *pagina;
    {
        std::string righe = "<table>";
        for (int i = 0; i < 10000; ++i) {
            const std::string n = std::to_string(i);
            righe += "<tr><td>" + n + "</td><td>Voce della bacheca numero " + n +
                     "</td><td><a href=\"/voce/" + n + "\">apri</a></td></tr>";
        }
        righe += "</table>";
        const auto dopo = grande.find("</h1>");
        if (dopo == std::string::npos) {
            std::fprintf(stderr, "fixture page: no heading in %s\n", BENCH_SITO);
            return 1;
        }
        grande.insert(dopo + 5, righe);
    }

    Processo::Opzioni cliente;
    cliente.argv = {BENCH_CLIENTE};
    cliente.ambiente["LUMORA_PROVA_CERTIFICATO"] = certificato->pem().string();
    cliente.ambiente["LUMORA_PROVA_HOST"] = "127.0.0.1";
    cliente.registro = casa.casa() / "cliente.log";
    Processo::Opzioni nudo;
    nudo.argv = {BENCH_NUDO, "sito", server->origine() + "/?app=desktop",
                 certificato->pem().string(), "127.0.0.1"};
    nudo.registro = casa.casa() / "nudo.log";
    Processo::Opzioni lavoro = nudo;
    lavoro.argv[1] = "sito-lavoro";
    lavoro.registro = casa.casa() / "lavoro.log";

    // Each side once first, so that neither pays for loading its libraries from disk.
    const auto primo_nudo = misura("warm-up", nudo, *server, 0ms, 0ms);
    const auto primo_cliente = misura("warm-up", cliente, *server, 0ms, 0ms);
    if (!primo_nudo || !primo_cliente) return 1;
    struct Lato {
        const char* nome;
        const Processo::Opzioni* opzioni;
        const char* registro;
        std::vector<Misura> giri;
    };
    std::array<Lato, 3> lati = {Lato{"client", &cliente, "cliente.log", {}},
                                Lato{"bare engine", &nudo, "nudo.log", {}},
                                Lato{"bare engine with the idle work", &lavoro, "lavoro.log", {}}};
    // `quanti` rounds of the sides in turn; false (the side's log printed) when one fails.
    const auto in_turno =
        [&](std::span<Lato> lati_giro, int quanti, std::chrono::milliseconds assestamento_giro,
            std::chrono::milliseconds inattivo_giro, std::chrono::milliseconds quiete_giro) {
            for (int giro = 0; giro < quanti; ++giro) {
                // The side that goes first turns round, so that none always follows another.
                for (std::size_t i = 0; i < lati_giro.size(); ++i) {
                    Lato& lato = lati_giro[(i + static_cast<std::size_t>(giro)) % lati_giro.size()];
                    const auto m = misura(lato.nome, *lato.opzioni, *server, assestamento_giro,
                                          inattivo_giro, quiete_giro);
                    if (!m) {
                        std::fprintf(stderr, "%s\n",
                                     leggi_testo(casa.casa() / lato.registro).value_or("").c_str());
                        return false;
                    }
                    lato.giri.push_back(*m);
                }
            }
            return true;
        };
    if (!in_turno(lati, giri, assestamento, inattivo, quiete)) return 1;
    // More starts on the fixture page, start only, client and bare engine in turn: a
    // start's rounds spread by more than a tenth on this machine, and a few rounds'
    // median moves by as much as the goal's margin.
    std::array<Lato, 2> avvii = {Lato{"client, start", &cliente, "cliente.log", {}},
                                 Lato{"bare engine, start", &nudo, "nudo.log", {}}};
    if (!in_turno(avvii, giri_avvio, 0ms, 0ms, 0ms)) return 1;
    // The start on the large page: client, bare engine and floor in turn. The floor makes
    // its hidden window 2 s after its start, as the client makes its menu window 2 s after
    // its setup: on this page that lands while the page still loads.
    if (giri_grande > 0 && !server->pubblica("/index.html", grande)) {
        std::fprintf(stderr, "large page: cannot publish\n");
        return 1;
    }
    std::array<Lato, 3> grandi = {Lato{"client, large page", &cliente, "cliente.log", {}},
                                  Lato{"bare engine, large page", &nudo, "nudo.log", {}},
                                  Lato{"floor, large page", &lavoro, "lavoro.log", {}}};
    if (!in_turno(grandi, giri_grande, 0ms, 0ms, 0ms)) return 1;
    const std::vector<Misura>& grande_cliente_giri = grandi[0].giri;
    const std::vector<Misura>& grande_nudo_giri = grandi[1].giri;
    const std::vector<Misura>& grande_pavimento_giri = grandi[2].giri;
    std::vector<double> grande_cliente, grande_nudo, rapporti_grande, rapporti_grande_pavimento;
    for (std::size_t i = 0; i < grande_cliente_giri.size(); ++i) {
        grande_cliente.push_back(grande_cliente_giri[i].avvio_ms);
        grande_nudo.push_back(grande_nudo_giri[i].avvio_ms);
        rapporti_grande.push_back(rapporto(grande_cliente[i], grande_nudo[i]));
        rapporti_grande_pavimento.push_back(
            rapporto(grande_cliente[i], grande_pavimento_giri[i].avvio_ms));
    }

    const std::vector<Misura>& nostre = lati[0].giri;
    const std::vector<Misura>& riferimenti = lati[1].giri;
    const auto nostro = mediana(nostre);
    const auto riferimento = mediana(riferimenti);
    const auto pavimento = mediana(lati[2].giri);
    // The starts on the fixture page: the main rounds' and the start-only ones.
    std::vector<Misura> avvii_cliente = nostre;
    std::vector<Misura> avvii_nudo = riferimenti;
    avvii_cliente.insert(avvii_cliente.end(), avvii[0].giri.begin(), avvii[0].giri.end());
    avvii_nudo.insert(avvii_nudo.end(), avvii[1].giri.begin(), avvii[1].giri.end());
    // The start's ratio is the median of each round's own ratio: the two starts of a
    // round run side by side in time, so a load that other programs put on the machine
    // weighs on both alike.
    std::vector<double> rapporti_avvio;
    for (std::size_t i = 0; i < avvii_cliente.size(); ++i)
        rapporti_avvio.push_back(rapporto(avvii_cliente[i].avvio_ms, avvii_nudo[i].avvio_ms));
    const double rapporto_avvio = lumora::bench::percentile(rapporti_avvio, 0.5);
    // The main rounds come first.
    const double rapporto_avvio_principali = lumora::bench::percentile(
        {rapporti_avvio.begin(),
         rapporti_avvio.begin() + static_cast<std::ptrdiff_t>(nostre.size())},
        0.5);
    // The idle CPU's ratio to the floor likewise, round by round: the floor's own idle CPU
    // moves from one run to the next by more than the goal's margin.
    std::vector<double> rapporti_inattivi;
    for (std::size_t i = 0; i < nostre.size(); ++i)
        rapporti_inattivi.push_back(rapporto(nostre[i].cpu_ms, lati[2].giri[i].cpu_ms));
    const double rapporto_inattivo = lumora::bench::percentile(rapporti_inattivi, 0.5);

    const auto riga = [](const char* cosa, double a, double b, const char* unita) {
        std::printf("%-34s client %9.1f %s   bare %9.1f %s   ratio %.2f\n", cosa, a, unita, b,
                    unita, rapporto(a, b));
    };
    std::printf("medians of %d rounds; each process as name(anonymous/PSS/RSS/private MiB)\n",
                giri);
    std::printf("client tree:%s\n", nostro.processi.c_str());
    std::printf("bare tree:  %s\n", riferimento.processi.c_str());
    riga("first start (warm-up, not a goal)", primo_cliente->avvio_ms, primo_nudo->avvio_ms, "ms");
    riga("start to page loaded", mediana(avvii_cliente).avvio_ms, mediana(avvii_nudo).avvio_ms,
         "ms");
    std::printf("%-34s %.2f (%zu rounds; the %d above alone %.2f)\n",
                "start, median of the rounds' ratios", rapporto_avvio, avvii_cliente.size(), giri,
                rapporto_avvio_principali);
    stampa_ripartizione_avvio("fixture page", avvii_cliente, avvii_nudo);
    stampa_cpu_avvio("fixture page", avvii_cliente, avvii_nudo);
    riga("tree anonymous after settling", nostro.anon_kib / 1024.0, riferimento.anon_kib / 1024.0,
         "MiB");
    riga("site web process anonymous", nostro.anon_sito_kib / 1024.0,
         riferimento.anon_sito_kib / 1024.0, "MiB");
    riga("tree PSS after settling", nostro.pss_kib / 1024.0, riferimento.pss_kib / 1024.0, "MiB");
    riga("tree summed RSS after settling", nostro.rss_kib / 1024.0, riferimento.rss_kib / 1024.0,
         "MiB");
    char titolo[64];
    std::snprintf(titolo, sizeof titolo, "idle CPU, %.0f-%.0f s after load", quiete_s,
                  quiete_s + inattivo_s);
    riga(titolo, nostro.cpu_ms, riferimento.cpu_ms, "ms");
    std::printf("client idle CPU by process:thread (ms, round of the median):%s\n",
                nostro.fili.c_str());
    std::printf("bare idle CPU by process:thread (ms, round of the median):%s\n",
                riferimento.fili.c_str());
    // The floor: the bare engine doing the engine's part of the client's idle work (a
    // hidden second window with its own web process, the page's timers), none of our code.
    std::printf("bare engine with the idle work (floor), tree:%s\n", pavimento.processi.c_str());
    std::printf(
        "  anonymous %.1f MiB (client/floor %.2f, floor/bare %.2f), site web process %.1f MiB "
        "(client %+.1f MiB)\n",
        pavimento.anon_kib / 1024.0, rapporto(nostro.anon_kib, pavimento.anon_kib),
        rapporto(pavimento.anon_kib, riferimento.anon_kib), pavimento.anon_sito_kib / 1024.0,
        (nostro.anon_sito_kib - pavimento.anon_sito_kib) / 1024.0);
    std::printf(
        "  PSS %.1f MiB (client/floor %.2f, floor/bare %.2f), summed RSS %.1f MiB "
        "(client/floor %.2f, floor/bare %.2f)\n",
        pavimento.pss_kib / 1024.0, rapporto(nostro.pss_kib, pavimento.pss_kib),
        rapporto(pavimento.pss_kib, riferimento.pss_kib), pavimento.rss_kib / 1024.0,
        rapporto(nostro.rss_kib, pavimento.rss_kib),
        rapporto(pavimento.rss_kib, riferimento.rss_kib));
    std::printf("  idle CPU %.1f ms (client/floor %.2f, floor/bare %.2f);%s\n", pavimento.cpu_ms,
                rapporto(nostro.cpu_ms, pavimento.cpu_ms),
                rapporto(pavimento.cpu_ms, riferimento.cpu_ms), pavimento.fili.c_str());
    std::printf("  idle CPU client/floor, median of the rounds' ratios %.2f (rounds:",
                rapporto_inattivo);
    for (std::size_t i = 0; i < nostre.size(); ++i)
        std::printf(" %.0f/%.0f", nostre[i].cpu_ms, lati[2].giri[i].cpu_ms);
    std::printf(" ms)\n");
    if (giri_grande > 0) {
        riga("start to page loaded, large page", lumora::bench::percentile(grande_cliente, 0.5),
             lumora::bench::percentile(grande_nudo, 0.5), "ms");
        std::printf("%-34s %.2f\n", "large page, median of the ratios",
                    lumora::bench::percentile(rapporti_grande, 0.5));
        stampa_ripartizione_avvio("large page", grande_cliente_giri, grande_nudo_giri);
        stampa_cpu_avvio("large page", grande_cliente_giri, grande_nudo_giri);
        std::printf("%-34s %.2f (floor's start %.0f ms)\n", "large page, client/floor, median",
                    lumora::bench::percentile(rapporti_grande_pavimento, 0.5),
                    mediana(grande_pavimento_giri).avvio_ms);
        stampa_ripartizione_avvio("large page", grande_cliente_giri, grande_pavimento_giri,
                                  "floor");
    }
    // The goals: the start against the bare engine; memory and idle CPU against the floor,
    // which holds what the client must do in the engine; the site's web process against
    // the bare engine's only one.
    std::printf("TARGET avvio %.3f <= 1.10\n", rapporto_avvio);
    if (giri_grande > 0)
        std::printf("TARGET avvio_pagina_grande %.3f <= 1.10\n",
                    lumora::bench::percentile(rapporti_grande, 0.5));
    std::printf("TARGET memoria_anonima %.3f <= 1.10\n",
                rapporto(nostro.anon_kib, pavimento.anon_kib));
    std::printf("TARGET processo_sito_anonima_mib %.1f <= 10\n",
                (nostro.anon_sito_kib - riferimento.anon_sito_kib) / 1024.0);
    std::printf("TARGET cpu_inattiva %.3f <= 1.2\n", rapporto_inattivo);
    return 0;
}
