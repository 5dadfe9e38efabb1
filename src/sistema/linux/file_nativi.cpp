// Files through the POSIX calls.

#include "sistema/file_nativi.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

namespace lumora::sistema {

namespace fs = std::filesystem;

namespace {

// Repeats the open while signals interrupt it, so a negative result means a real failure, with
// errno still set for the caller. `modo` counts only with O_CREAT, and the umask still trims it.
int apri_ripetendo(const char* percorso, int opzioni, mode_t modo = 0) noexcept {
    int fd;
    do {
        fd = ::open(percorso, opzioni, modo);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

/// A folder that belongs to this user, is not a link and that no one else may write.
bool cartella_privata(const fs::path& cartella) {
    struct stat info {};
    // lstat describes a link itself, so a link to a folder fails S_ISDIR here even if its target
    // would pass.
    if (::lstat(cartella.c_str(), &info) != 0) return false;
    return S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() &&
           (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

constexpr char CIFRE_ETICHETTA[] = "0123456789abcdefghijklmnopqrstuvwxyz";

/// Writes all of `dati` with async-signal-safe calls only; false with errno set.
bool scrivi_tutto_da_segnale(int fd, std::string_view dati) noexcept {
    // write may take fewer bytes than asked: the view shrinks by what was taken and the rest goes
    // round again. Empty data succeeds without any call.
    while (!dati.empty()) {
        const ssize_t scritti = ::write(fd, dati.data(), dati.size());
        if (scritti < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        // A zero return leaves errno unset; EIO gives the caller a reason and keeps the loop from
        // spinning without progress.
        if (scritti == 0) {
            errno = EIO;
            return false;
        }
        dati.remove_prefix(static_cast<std::size_t>(scritti));
    }
    return true;
}

/// "<call> failed: <the system's text of errno>".
util::Esito errore_di_sistema(std::string_view chiamata) {
    // Copied before the strings are built, since an allocation may change errno.
    const int numero = errno;
    return util::Esito::errore(std::string(chiamata) + " failed: " + std::strerror(numero));
}

}  // namespace

// O_EXCL makes an existing name fail with EEXIST, even when it is a dangling link, so nothing
// already there is overwritten.
Descrittore crea_esclusivo(const fs::path& percorso, Accesso accesso) noexcept {
    return apri_ripetendo(percorso.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                          accesso == Accesso::proprietario ? 0600 : 0666);
}

Descrittore apri_in_lettura(const fs::path& percorso, bool segui_collegamenti) noexcept {
    // O_NONBLOCK keeps the open of a FIFO without a writer from hanging; O_NOCTTY keeps a terminal
    // from becoming the controlling one.
    int opzioni = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    if (!segui_collegamenti) opzioni |= O_NOFOLLOW;
    return apri_ripetendo(percorso.c_str(), opzioni);
}

// Asks the open descriptor, not the path, so the answer holds for the file that will be read even
// if the name is replaced meanwhile.
std::optional<std::uint64_t> dimensione_se_regolare(Descrittore fd) noexcept {
    struct stat info {};
    // O_NONBLOCK changes nothing for a regular file, the only kind read.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size < 0) return std::nullopt;
    return static_cast<std::uint64_t>(info.st_size);
}

// Returns 0 at end of file and a negative value on error; a count below `quanti` is not an error.
long long leggi(Descrittore fd, char* dove, std::size_t quanti) noexcept {
    ssize_t letti;
    do {
        letti = ::read(fd, dove, quanti);
    } while (letti < 0 && errno == EINTR);
    return static_cast<long long>(letti);
}

util::Esito scrivi_tutto(Descrittore fd, std::string_view dati) {
    if (!scrivi_tutto_da_segnale(fd, dati)) return errore_di_sistema("write");
    return {};
}

util::Esito sincronizza(Descrittore fd) {
    if (::fsync(fd) != 0) return errore_di_sistema("fsync");
    return {};
}

// Not repeated on EINTR: Linux releases the descriptor even then, and a second close could hit one
// just opened by another thread.
util::Esito chiudi(Descrittore fd) {
    if (::close(fd) != 0) return errore_di_sistema("close");
    return {};
}

// A new or renamed entry survives a power loss only once its folder is synced too. An empty path,
// the parent of a bare file name, means the current folder.
void sincronizza_cartella(const fs::path& cartella) noexcept {
    const int fd =
        ::open(cartella.empty() ? "." : cartella.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

void sostituisci(const fs::path& da, const fs::path& a, std::error_code& errore) {
    fs::rename(da, a, errore);
}

// Takes over `fd` in both outcomes: the stream owns it on success, and on failure it is closed
// here with fdopen's errno kept.
std::FILE* flusso_in_scrittura(Descrittore fd) noexcept {
    std::FILE* flusso = ::fdopen(fd, "wb");
    if (flusso == nullptr) {
        const int salvato = errno;
        ::close(fd);
        errno = salvato;
    }
    return flusso;
}

// "r+" needs an existing file and keeps its contents; "e" sets close-on-exec.
std::FILE* apri_senza_troncare(const fs::path& percorso) noexcept {
    return std::fopen(percorso.c_str(), "r+be");
}

// Fills a temporary file beside the destination, syncs it and renames it over, so a reader finds
// either the old contents or the whole new ones.
EsitoScritturaDaSegnale scrivi_atomico_da_segnale(const fs::path& percorso,
                                                  std::string_view contenuto,
                                                  std::string_view segno,
                                                  std::size_t lunghezza_etichetta) noexcept {
    // Everything below is async-signal-safe: the paths are built in buffers on the stack,
    // the tag comes from the process id and the clock, and the calls are open, write,
    // fsync, close, rename, unlink, mkdir, getpid and clock_gettime.
    constexpr std::size_t kMassimo = 4096;
    constexpr std::size_t kPercorsoMassimo = 4000;
    const auto fallita = EsitoScritturaDaSegnale::fallita;
    const std::string& nativo = percorso.native();
    if (nativo.empty() || nativo.size() >= kPercorsoMassimo) return fallita;
    // The path stays under 4000 bytes, leaving 96 for the dot, `segno`, tag and terminator: a
    // 4-byte `segno` with an 8-character tag counts as 15.
    if (2 + segno.size() + lunghezza_etichetta + 1 > kMassimo - kPercorsoMassimo) return fallita;
    for (char c : nativo) {
        if (c == '\0') return fallita;
    }
    const std::size_t barra = nativo.rfind('/');
    // "/a/b.txt" gives 3 and "b.txt" gives 0; "/a/" gives its own size, has no file name and is
    // refused.
    const std::size_t inizio_nome = barra == std::string::npos ? 0 : barra + 1;
    if (inizio_nome == nativo.size()) return fallita;

    char destinazione[kMassimo];
    nativo.copy(destinazione, nativo.size());
    destinazione[nativo.size()] = '\0';

    // The missing folders, from the top down; the ones that exist refuse quietly.
    for (std::size_t i = 1; barra != std::string::npos && i <= barra; ++i) {
        // For "/a/b/c" this makes "/a", then "/a/b"; starting at 1 skips the root. A folder that
        // could not be made shows up when the temporary file fails to open.
        if (destinazione[i] != '/') continue;
        destinazione[i] = '\0';
        ::mkdir(destinazione, 0777);
        destinazione[i] = '/';
    }

    // "<folder>/.<name><segno><tag>".
    char temporaneo[kMassimo];
    // With `segno` ".tmp", "/a/b.txt" becomes "/a/.b.txt.tmp" plus the tag. Sharing the folder
    // keeps the rename within one directory.
    std::size_t n = nativo.copy(temporaneo, inizio_nome);
    temporaneo[n++] = '.';
    n += nativo.copy(temporaneo + n, std::string::npos, inizio_nome);
    n += segno.copy(temporaneo + n, segno.size());
    char* const etichetta = temporaneo + n;
    temporaneo[n + lunghezza_etichetta] = '\0';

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
        for (std::size_t i = 0; i < lunghezza_etichetta; ++i) {
            // Base 36, lowest digit first: 71 gives 'z' (35), then '1'. A 64-bit value is used up
            // after 13 digits, so later positions are '0'.
            etichetta[i] = CIFRE_ETICHETTA[v % 36];
            v /= 36;
        }
        fd = apri_ripetendo(temporaneo, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0 && errno != EEXIST) return fallita;
    }
    if (fd < 0) return fallita;

    bool riuscito = scrivi_tutto_da_segnale(fd, contenuto) && ::fsync(fd) == 0;
    // close stands first in the condition so that the descriptor is released even after a failed
    // write.
    riuscito = ::close(fd) == 0 && riuscito;
    if (riuscito) riuscito = ::rename(temporaneo, destinazione) == 0;
    if (!riuscito) {
        ::unlink(temporaneo);
        return fallita;
    }
    // The rename made durable, best effort.
    if (barra != std::string::npos) destinazione[barra == 0 ? 1 : barra] = '\0';
    // "/a/b" was cut to "/a"; for "/b" the cut falls at 1 to keep the root slash. A failure here
    // leaves the result as success, since the rename is already done.
    const int cartella =
        ::open(barra == std::string::npos ? "." : destinazione, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (cartella >= 0) {
        ::fsync(cartella);
        ::close(cartella);
    }
    return EsitoScritturaDaSegnale::riuscita;
}

std::optional<fs::path> variabile_percorso(std::string_view nome) {
    const char* valore = std::getenv(std::string(nome).c_str());
    if (valore == nullptr || *valore == '\0') return std::nullopt;
    return fs::path(valore);
}

std::optional<fs::path> cartella_dati_utente() {
    if (auto xdg = variabile_percorso_assoluto("XDG_DATA_HOME")) return xdg;
    const auto casa = variabile_percorso_assoluto("HOME");
    if (!casa) return std::nullopt;
    return *casa / ".local" / "share";
}

fs::path cartella_temporanea() {
    if (auto valore = variabile_percorso("TMPDIR")) return *valore;
    return fs::path("/tmp");
}

bool carattere_fuori_cartella(char) noexcept {
    return false;
}

bool nomi_dispositivo_riservati() noexcept {
    return false;
}

// Prefers XDG_RUNTIME_DIR when it is absolute and private, otherwise makes a folder per user:
// prefix "app-" and user 1000 give "/tmp/app-1000" when TMPDIR is unset.
std::optional<fs::path> cartella_runtime_privata(std::string_view prefisso) {
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR");
        runtime != nullptr && *runtime == '/') {
        const fs::path cartella(runtime);
        if (cartella_privata(cartella)) return cartella;
    }
    const auto cartella =
        cartella_temporanea() / (std::string(prefisso) + std::to_string(::geteuid()));
    if (::mkdir(cartella.c_str(), 0700) != 0 && errno != EEXIST) return std::nullopt;
    // EEXIST was accepted above, so the name may be an earlier run's folder, a link or someone
    // else's; this check decides.
    if (!cartella_privata(cartella)) return std::nullopt;
    return cartella;
}

// A log already over `limite` is deleted whole before the line is added; one exactly at the limit
// is kept, so the file can end up larger than the limit.
void aggiungi_al_log(const fs::path& file, std::string_view riga, std::uintmax_t limite) noexcept {
    struct stat info {};
    if (::lstat(file.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
        static_cast<std::uintmax_t>(info.st_size) > limite) {
        (void)::unlink(file.c_str());  // not removed: the line is appended all the same
    }
    // O_APPEND places each write at the current end, even with several writers. O_NONBLOCK makes a
    // FIFO without a reader fail instead of blocking.
    const int fd = ::open(
        file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (fd < 0) return;
    struct stat aperto {};
    if (::fstat(fd, &aperto) == 0 && S_ISREG(aperto.st_mode))
        (void)!::write(fd, riga.data(), riga.size());  // a lost log line has nowhere to go
    ::close(fd);
}

}  // namespace lumora::sistema
