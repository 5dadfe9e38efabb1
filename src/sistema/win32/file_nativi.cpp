// Files through the C runtime of Windows.

#include "sistema/file_nativi.hpp"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

namespace lumora::sistema {

namespace fs = std::filesystem;

Descrittore crea_esclusivo(const fs::path& percorso, Accesso) noexcept {
    // Files in the user's profile are closed to other users by the folder's own rights.
    return _wopen(percorso.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT,
                  _S_IREAD | _S_IWRITE);
}

Descrittore apri_in_lettura(const fs::path& percorso, bool segui_collegamenti) noexcept {
    if (!segui_collegamenti) {
        // A link as the last component, where the library tells links apart.
        std::error_code errore;
        if (fs::is_symlink(fs::symlink_status(percorso, errore))) return -1;
    }
    return _wopen(percorso.c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
}

std::optional<std::uint64_t> dimensione_se_regolare(Descrittore fd) noexcept {
    struct _stat64 info {};
    if (_fstat64(fd, &info) != 0 || (info.st_mode & _S_IFMT) != _S_IFREG || info.st_size < 0)
        return std::nullopt;
    return static_cast<std::uint64_t>(info.st_size);
}

long long leggi(Descrittore fd, char* dove, std::size_t quanti) noexcept {
    const unsigned pezzo = quanti > (1u << 30) ? (1u << 30) : static_cast<unsigned>(quanti);
    return static_cast<long long>(_read(fd, dove, pezzo));
}

namespace {

/// "<call> failed: <the C runtime's text of errno>".
util::Esito errore_di_sistema(std::string_view chiamata) {
    const int numero = errno;
    return util::Esito::errore(std::string(chiamata) + " failed: " + std::strerror(numero));
}

}  // namespace

util::Esito scrivi_tutto(Descrittore fd, std::string_view dati) {
    while (!dati.empty()) {
        const unsigned pezzo =
            dati.size() > (1u << 30) ? (1u << 30) : static_cast<unsigned>(dati.size());
        const int scritti = _write(fd, dati.data(), pezzo);
        if (scritti < 0) return errore_di_sistema("_write");
        if (scritti == 0) return util::Esito::errore("_write wrote nothing");
        dati.remove_prefix(static_cast<std::size_t>(scritti));
    }
    return {};
}

util::Esito sincronizza(Descrittore fd) {
    if (_commit(fd) != 0) return errore_di_sistema("_commit");
    return {};
}

util::Esito chiudi(Descrittore fd) {
    if (_close(fd) != 0) return errore_di_sistema("_close");
    return {};
}

void sincronizza_cartella(const fs::path&) noexcept {}

void sostituisci(const fs::path& da, const fs::path& a, std::error_code& errore) {
    fs::rename(da, a, errore);
    // Windows refuses to replace a file that another handle has open without delete
    // sharing (any reader of the C runtime): the reader is brief, so try again for up
    // to a second rather than drop the new content.
    for (int attesa = 0; errore && attesa < 100; ++attesa) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        errore.clear();
        fs::rename(da, a, errore);
    }
}

std::FILE* flusso_in_scrittura(Descrittore fd) noexcept {
    std::FILE* flusso = _fdopen(fd, "wb");
    if (flusso == nullptr) {
        const int salvato = errno;
        _close(fd);
        errno = salvato;
    }
    return flusso;
}

std::FILE* apri_senza_troncare(const fs::path& percorso) noexcept {
    return _wfopen(percorso.c_str(), L"r+b");
}

EsitoScritturaDaSegnale scrivi_atomico_da_segnale(const fs::path&, std::string_view,
                                                  std::string_view, std::size_t) noexcept {
    // No signal handler runs a crash hook here.
    return EsitoScritturaDaSegnale::non_disponibile;
}

std::optional<fs::path> variabile_percorso(std::string_view nome) {
    const std::wstring largo(nome.begin(), nome.end());
    const wchar_t* valore = _wgetenv(largo.c_str());
    if (valore == nullptr || *valore == L'\0') return std::nullopt;
    return fs::path(valore);
}

std::optional<fs::path> cartella_dati_utente() {
    auto base = variabile_percorso("APPDATA");
    if (!base || !base->is_absolute()) return std::nullopt;
    return base;
}

fs::path cartella_temporanea() {
    if (auto valore = variabile_percorso("TEMP")) return *valore;
    if (auto valore = variabile_percorso("TMP")) return *valore;
    std::error_code errore;
    fs::path percorso = fs::temp_directory_path(errore);
    return errore ? fs::path(L".") : percorso;
}

bool carattere_fuori_cartella(char carattere) noexcept {
    return carattere == ':';
}

bool nomi_dispositivo_riservati() noexcept {
    return true;
}

std::optional<fs::path> cartella_runtime_privata(std::string_view) {
    // The temporary folder is the user's own (inside the profile, closed to other
    // users); links are never followed.
    std::error_code errore;
    const auto cartella = cartella_temporanea();
    if (cartella.empty() || !fs::is_directory(fs::symlink_status(cartella, errore)))
        return std::nullopt;
    return cartella;
}

void aggiungi_al_log(const fs::path& file, std::string_view riga, std::uintmax_t limite) noexcept {
    try {
        // The lines of this process's threads never interleave.
        static std::mutex serializza;
        std::lock_guard lock(serializza);
        std::error_code errore;
        auto stato = fs::symlink_status(file, errore);
        if (fs::is_regular_file(stato) && fs::file_size(file, errore) > limite && !errore) {
            fs::remove(file, errore);
            stato = fs::symlink_status(file, errore);
        }
        if (fs::exists(stato) && !fs::is_regular_file(stato)) return;
        std::ofstream uscita(file, std::ios::binary | std::ios::app);
        if (!uscita) return;
        uscita.write(riga.data(), static_cast<std::streamsize>(riga.size()));
    } catch (...) {
        // A log line is never worth a failure.
    }
}

}  // namespace lumora::sistema
