#include "util/file.hpp"

#include <cerrno>
#include <chrono>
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
    static constexpr char kCifre[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::string out;
    std::uint64_t v = generatore();
    for (int i = 0; i < 12; ++i) {
        out += kCifre[v % 36];
        v /= 36;
    }
    return out;
}

std::optional<std::string> leggi_file(const fs::path& percorso) {
#ifdef _WIN32
    std::FILE* f = _wfopen(percorso.c_str(), L"rb");
#else
    std::FILE* f = std::fopen(percorso.c_str(), "rbe");
#endif
    if (f == nullptr) return std::nullopt;
    std::string contenuto;
    char buffer[64 * 1024];
    for (;;) {
        const std::size_t letti = std::fread(buffer, 1, sizeof buffer, f);
        contenuto.append(buffer, letti);
        if (letti < sizeof buffer) break;
    }
    // A folder opens but fails on read, which shows here.
    const bool errore = std::ferror(f) != 0;
    std::fclose(f);
    if (errore) return std::nullopt;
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
        nome += da_utf8(".tmp-" + etichetta_casuale());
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
