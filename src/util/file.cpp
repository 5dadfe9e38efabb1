#include "util/file.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>

#ifdef _WIN32
#include <io.h>
#else
#include <time.h>
#include <unistd.h>
#endif

namespace lumora::util {
namespace fs = std::filesystem;

namespace {

#ifdef _WIN32
std::optional<fs::path> variabile(const wchar_t* nome) {
    const wchar_t* v = _wgetenv(nome);
    if (v == nullptr || *v == L'\0') return std::nullopt;
    return fs::path(v);
}
#else
std::optional<fs::path> variabile(const char* nome) {
    const char* v = std::getenv(nome);
    if (v == nullptr || *v == '\0') return std::nullopt;
    return fs::path(v);
}
#endif


#ifdef _WIN32
int apri_esclusivo(const fs::path& p) {
    return _wopen(p.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT,
                  _S_IREAD | _S_IWRITE);
}
bool scrivi_tutto(int fd, std::string_view dati) {
    while (!dati.empty()) {
        const unsigned pezzo = dati.size() > (1u << 30) ? (1u << 30) : static_cast<unsigned>(dati.size());
        const int scritti = _write(fd, dati.data(), pezzo);
        if (scritti <= 0) return false;
        dati.remove_prefix(static_cast<std::size_t>(scritti));
    }
    return true;
}
bool sincronizza(int fd) { return _commit(fd) == 0; }
bool chiudi(int fd) { return _close(fd) == 0; }
void sincronizza_cartella(const fs::path&) {}
#else
int apri_esclusivo(const fs::path& p) {
    int fd;
    do {
        fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    } while (fd < 0 && errno == EINTR);
    return fd;
}
bool scrivi_tutto(int fd, std::string_view dati) {
    while (!dati.empty()) {
        const ssize_t scritti = ::write(fd, dati.data(), dati.size());
        if (scritti < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (scritti == 0) return false;
        dati.remove_prefix(static_cast<std::size_t>(scritti));
    }
    return true;
}
// Only async-signal-safe calls: used by the crash hook.
int apri_esclusivo_emergenza(const char* p) {
    int fd;
    do {
        fd = ::open(p, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    } while (fd < 0 && errno == EINTR);
    return fd;
}
bool sincronizza(int fd) { return ::fsync(fd) == 0; }
bool chiudi(int fd) { return ::close(fd) == 0; }
// Makes the rename itself durable; best effort.
void sincronizza_cartella(const fs::path& cartella) {
    const int fd = ::open(cartella.empty() ? "." : cartella.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}
#endif

// Temporary names: "." + the target's name + SEGNO_TEMPORANEO + a tag of
// LUNGHEZZA_ETICHETTA characters of [0-9a-z].
constexpr std::string_view SEGNO_TEMPORANEO = ".tmp-";
constexpr std::size_t LUNGHEZZA_ETICHETTA = 12;
constexpr char CIFRE_ETICHETTA[] = "0123456789abcdefghijklmnopqrstuvwxyz";

fs::path da_utf8(std::string_view testo) {
    return fs::path(std::u8string(testo.begin(), testo.end()));
}

bool identificatore_valido(std::string_view id) {
    if (id.empty() || id == "." || id == "..") return false;
    for (char c : id) {
        if (c == '/' || c == '\\' || c == '\0') return false;
#ifdef _WIN32
        if (c == ':') return false;  // a drive or stream name would leave the base folder
#endif
    }
    return true;
}

}  // namespace

// A short random tag for temporary names. Uniqueness itself comes from the exclusive
// creation; the tag only makes a clash unlikely.
std::string etichetta_casuale() {
    thread_local std::mt19937_64 generatore([] {
        std::random_device sorgente;
        std::seed_seq seme{
            sorgente(), sorgente(),
            static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count()),
            static_cast<unsigned>(std::hash<std::thread::id>{}(std::this_thread::get_id()))};
        return std::mt19937_64(seme);
    }());
    std::string out;
    std::uint64_t v = generatore();
    for (std::size_t i = 0; i < LUNGHEZZA_ETICHETTA; ++i) {
        out += CIFRE_ETICHETTA[v % 36];
        v /= 36;
    }
    return out;
}

std::optional<std::string> leggi_file(const fs::path& percorso, std::size_t limite, Collegamenti collegamenti) {
    // Opened without waiting (a FIFO with no writer would hold the open for ever), then
    // checked on the descriptor itself, so that what is read is what was checked.
#ifdef _WIN32
    if (collegamenti == Collegamenti::rifiuta) {
        // A link as the last component, where the library tells links apart.
        std::error_code ec;
        if (fs::is_symlink(fs::symlink_status(percorso, ec))) return std::nullopt;
    }
    const int fd = _wopen(percorso.c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
    if (fd < 0) return std::nullopt;
    struct _stat64 info {};
    const bool regolare = _fstat64(fd, &info) == 0 && (info.st_mode & _S_IFMT) == _S_IFREG;
    const auto leggi = [fd](char* dove, std::size_t quanti) {
        return static_cast<long long>(_read(fd, dove, static_cast<unsigned>(quanti)));
    };
#else
    int opzioni = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    if (collegamenti == Collegamenti::rifiuta) opzioni |= O_NOFOLLOW;
    int fd;
    do {
        fd = ::open(percorso.c_str(), opzioni);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return std::nullopt;
    struct stat info {};
    // O_NONBLOCK changes nothing for a regular file, the only kind read.
    const bool regolare = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    const auto leggi = [fd](char* dove, std::size_t quanti) {
        ssize_t letti;
        do {
            letti = ::read(fd, dove, quanti);
        } while (letti < 0 && errno == EINTR);
        return static_cast<long long>(letti);
    };
#endif
    std::optional<std::string> contenuto;
    if (regolare && info.st_size >= 0 && static_cast<std::uint64_t>(info.st_size) <= limite) {
        contenuto.emplace();
        contenuto->reserve(static_cast<std::size_t>(info.st_size));
        // The file may grow after the check: never take more than one byte past the limit.
        char buffer[64 * 1024];
        for (;;) {
            const std::size_t resto = limite - contenuto->size();
            const long long letti = leggi(buffer, resto < sizeof buffer ? resto + 1 : sizeof buffer);
            if (letti == 0) break;
            if (letti < 0 || contenuto->size() + static_cast<std::size_t>(letti) > limite) {
                contenuto.reset();
                break;
            }
            contenuto->append(buffer, static_cast<std::size_t>(letti));
        }
    }
#ifdef _WIN32
    _close(fd);
#else
    ::close(fd);
#endif
    return contenuto;
}

bool scrivi_file_atomico(const fs::path& percorso, std::string_view contenuto) {
    if (!percorso.has_filename()) return false;
    const fs::path cartella = percorso.parent_path();

    fs::path temporaneo;
    int fd = -1;
    for (int tentativo = 0; tentativo < 100 && fd < 0; ++tentativo) {
        // ".<name>.tmp-<tag>" beside the target, so the rename stays within one file system.
        fs::path nome(".");
        nome += percorso.filename();
        nome += da_utf8(std::string(SEGNO_TEMPORANEO) + etichetta_casuale());
        temporaneo = cartella / nome;
        fd = apri_esclusivo(temporaneo);
        if (fd < 0 && errno != EEXIST) return false;
    }
    if (fd < 0) return false;

    bool riuscito = scrivi_tutto(fd, contenuto) && sincronizza(fd);
    riuscito = chiudi(fd) && riuscito;
    std::error_code ec;
    if (riuscito) {
        fs::rename(temporaneo, percorso, ec);
#ifdef _WIN32
        // Windows refuses to replace a file that another handle has open without
        // delete sharing (any reader of the C runtime): the reader is brief, so try
        // again for up to a second rather than drop the new content.
        for (int attesa = 0; ec && attesa < 100; ++attesa) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            ec.clear();
            fs::rename(temporaneo, percorso, ec);
        }
#endif
        riuscito = !ec;
    }
    if (!riuscito) {
        fs::remove(temporaneo, ec);
        return false;
    }
    sincronizza_cartella(cartella);
    return true;
}

#ifdef _WIN32
bool scrivi_file_atomico_in_emergenza(const fs::path& percorso, std::string_view contenuto) noexcept {
    // No signal handler runs the hook here: the ordinary road.
    try {
        const fs::path cartella = percorso.parent_path();
        if (!cartella.empty()) crea_cartelle(cartella);
        return scrivi_file_atomico(percorso, contenuto);
    } catch (...) {
        return false;
    }
}
#else
bool scrivi_file_atomico_in_emergenza(const fs::path& percorso, std::string_view contenuto) noexcept {
    // Everything below is async-signal-safe: the paths are built in buffers on the stack,
    // the tag comes from the process id and the clock, and the calls are open, write,
    // fsync, close, rename, unlink, mkdir, getpid and clock_gettime.
    constexpr std::size_t kMassimo = 4096;
    const std::string& nativo = percorso.native();
    static_assert(4000 + 2 + SEGNO_TEMPORANEO.size() + LUNGHEZZA_ETICHETTA + 1 <= kMassimo);
    if (nativo.empty() || nativo.size() >= 4000) return false;
    for (char c : nativo) {
        if (c == '\0') return false;
    }
    const std::size_t barra = nativo.rfind('/');
    const std::size_t inizio_nome = barra == std::string::npos ? 0 : barra + 1;
    if (inizio_nome == nativo.size()) return false;

    char destinazione[kMassimo];
    nativo.copy(destinazione, nativo.size());
    destinazione[nativo.size()] = '\0';

    // The missing folders, from the top down; the ones that exist refuse quietly.
    for (std::size_t i = 1; barra != std::string::npos && i <= barra; ++i) {
        if (destinazione[i] != '/') continue;
        destinazione[i] = '\0';
        ::mkdir(destinazione, 0777);
        destinazione[i] = '/';
    }

    // "<folder>/.<name>.tmp-<tag>", as scrivi_file_atomico names it.
    char temporaneo[kMassimo];
    std::size_t n = nativo.copy(temporaneo, inizio_nome);
    temporaneo[n++] = '.';
    n += nativo.copy(temporaneo + n, std::string::npos, inizio_nome);
    n += SEGNO_TEMPORANEO.copy(temporaneo + n, SEGNO_TEMPORANEO.size());
    char* const etichetta = temporaneo + n;
    temporaneo[n + LUNGHEZZA_ETICHETTA] = '\0';

    timespec adesso{};
    ::clock_gettime(CLOCK_REALTIME, &adesso);
    std::uint64_t seme = (static_cast<std::uint64_t>(::getpid()) << 32) ^
                         static_cast<std::uint64_t>(adesso.tv_sec) * 1000000007u ^
                         static_cast<std::uint64_t>(adesso.tv_nsec);
    int fd = -1;
    for (int tentativo = 0; tentativo < 100 && fd < 0; ++tentativo) {
        // splitmix64: a clash with a name in use only costs another attempt.
        seme += 0x9E3779B97F4A7C15ull;
        std::uint64_t v = seme;
        v = (v ^ (v >> 30)) * 0xBF58476D1CE4E5B9ull;
        v = (v ^ (v >> 27)) * 0x94D049BB133111EBull;
        v ^= v >> 31;
        for (std::size_t i = 0; i < LUNGHEZZA_ETICHETTA; ++i) {
            etichetta[i] = CIFRE_ETICHETTA[v % 36];
            v /= 36;
        }
        fd = apri_esclusivo_emergenza(temporaneo);
        if (fd < 0 && errno != EEXIST) return false;
    }
    if (fd < 0) return false;

    bool riuscito = scrivi_tutto(fd, contenuto) && sincronizza(fd);
    riuscito = chiudi(fd) && riuscito;
    if (riuscito) riuscito = ::rename(temporaneo, destinazione) == 0;
    if (!riuscito) {
        ::unlink(temporaneo);
        return false;
    }
    // The rename made durable, best effort.
    if (barra != std::string::npos) destinazione[barra == 0 ? 1 : barra] = '\0';
    const int cartella =
        ::open(barra == std::string::npos ? "." : destinazione, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (cartella >= 0) {
        ::fsync(cartella);
        ::close(cartella);
    }
    return true;
}
#endif

bool nome_temporaneo(std::string_view nome) {
    // "." + a name of at least one byte + ".tmp-" + the tag.
    const std::size_t coda = SEGNO_TEMPORANEO.size() + LUNGHEZZA_ETICHETTA;
    if (nome.size() < 2 + coda || nome.front() != '.') return false;
    for (char c : nome.substr(nome.size() - LUNGHEZZA_ETICHETTA)) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z'))) return false;
    }
    return nome.substr(nome.size() - coda, SEGNO_TEMPORANEO.size()) == SEGNO_TEMPORANEO;
}

std::size_t rimuovi_temporanei_abbandonati(const fs::path& cartella, std::chrono::seconds eta_minima) {
    std::size_t rimossi = 0;
    try {
        std::error_code ec;
        fs::directory_iterator voce(cartella, ec);
        const auto adesso = fs::file_time_type::clock::now();
        for (; !ec && voce != fs::directory_iterator(); voce.increment(ec)) {
            const fs::path& p = voce->path();
            const std::u8string nome = p.filename().u8string();
            const std::string_view testo(reinterpret_cast<const char*>(nome.data()), nome.size());
            if (!nome_temporaneo(testo)) continue;
            // The entry itself, never what a link points at.
            std::error_code e;
            if (!fs::is_regular_file(voce->symlink_status(e)) || e) continue;
            const auto cambiato = fs::last_write_time(p, e);
            if (e || adesso - cambiato < eta_minima) continue;
            if (fs::remove(p, e) && !e) ++rimossi;
        }
    } catch (...) {
        // A name that does not convert, or no memory: what is left goes at a later start.
    }
    return rimossi;
}

bool crea_cartelle(const fs::path& cartella) {
    if (cartella.empty()) return false;
    std::error_code ec;
    fs::create_directories(cartella, ec);
    return fs::is_directory(cartella, ec);
}

std::optional<fs::path> cartella_dati(std::string_view identificatore) {
    if (!identificatore_valido(identificatore)) return std::nullopt;
#ifdef _WIN32
    const auto base = variabile(L"APPDATA");
    if (!base || !base->is_absolute()) return std::nullopt;
    return *base / da_utf8(identificatore);
#else
    if (const auto xdg = variabile("XDG_DATA_HOME"); xdg && xdg->is_absolute()) {
        return *xdg / da_utf8(identificatore);
    }
    const auto casa = variabile("HOME");
    if (!casa || !casa->is_absolute()) return std::nullopt;
    return *casa / ".local" / "share" / da_utf8(identificatore);
#endif
}

fs::path cartella_temporanea() {
#ifdef _WIN32
    if (auto v = variabile(L"TEMP")) return *v;
    if (auto v = variabile(L"TMP")) return *v;
    std::error_code ec;
    fs::path p = fs::temp_directory_path(ec);
    return ec ? fs::path(L".") : p;
#else
    if (auto v = variabile("TMPDIR")) return *v;
    return fs::path("/tmp");
#endif
}

}  // namespace lumora::util
