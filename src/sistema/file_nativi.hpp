#pragma once
// Files through the system's own calls: exclusive creation with the owner's modes,
// reads that refuse a symbolic link and never wait on a special file, descriptors
// flushed to disk, the user's folders, a private runtime folder, and the appending of
// one line to a bounded log. Linux in linux/file_nativi.cpp, Windows in
// win32/file_nativi.cpp. This part depends on nothing else of the project, so that
// the portable helpers (src/util) build on it.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string_view>
#include <system_error>

#include "util/esito.hpp"

namespace lumora::sistema {

/// A file descriptor of the C runtime; negative for none.
using Descrittore = int;

/// Who may read and write a file that `crea_esclusivo` creates.
enum class Accesso {
    /// Only the owner (0600 on POSIX).
    proprietario,
    /// As the process's file-mode mask allows (0666 less the mask on POSIX).
    ordinario,
};

/// Creates `percorso` for writing; it must not exist yet (errno EEXIST when the name is
/// taken). Binary, not inherited by child processes. Negative on failure, errno set.
Descrittore crea_esclusivo(const std::filesystem::path& percorso, Accesso accesso) noexcept;

/// Opens `percorso` for reading without waiting (a FIFO without a writer answers at
/// once) and without taking a controlling terminal. Unless `segui_collegamenti`, a
/// symbolic link as the last component is refused. Negative on failure.
Descrittore apri_in_lettura(const std::filesystem::path& percorso,
                            bool segui_collegamenti) noexcept;

/// The size of the regular file open as `fd`; none for anything else or on error.
std::optional<std::uint64_t> dimensione_se_regolare(Descrittore fd) noexcept;

/// Reads at most `quanti` bytes: how many were read, 0 at the end, negative on error.
long long leggi(Descrittore fd, char* dove, std::size_t quanti) noexcept;

/// Writes all of `dati`; on any error, the system's reason.
util::Esito scrivi_tutto(Descrittore fd, std::string_view dati);

/// Flushes the file's data to the disk.
util::Esito sincronizza(Descrittore fd);

/// Closes `fd`; the descriptor is gone even when the answer is an error (a write that the
/// system could only report at the close).
util::Esito chiudi(Descrittore fd);

/// Makes a rename inside `cartella` durable, best effort ("" is the working folder);
/// nothing where the system needs no such step.
void sincronizza_cartella(const std::filesystem::path& cartella) noexcept;

/// Renames `da` over `a`. Where the system refuses to replace a file that a brief
/// reader holds open, tries again for up to a second before giving up.
void sostituisci(const std::filesystem::path& da, const std::filesystem::path& a,
                 std::error_code& errore);

/// A C stream for writing over `fd`, which it then owns; on failure `fd` is closed and
/// errno kept.
std::FILE* flusso_in_scrittura(Descrittore fd) noexcept;

/// Opens an existing file for reading and writing without truncating it; null on
/// failure, errno set.
std::FILE* apri_senza_troncare(const std::filesystem::path& percorso) noexcept;

/// What `scrivi_atomico_da_segnale` did.
enum class EsitoScritturaDaSegnale { riuscita, fallita, non_disponibile };

/// The atomic write of a crash hook that may run inside a signal handler: makes the
/// missing folders above `percorso`, fills "<folder>/.<name><segno><tag>" (a tag of
/// `lunghezza_etichetta` characters of [0-9a-z]) created exclusively for the owner,
/// flushes it, renames it over `percorso` and flushes the folder, with
/// async-signal-safe calls only (no allocation, no lock). Paths of 4000 bytes or more
/// fail. Where signal handlers do not run crash hooks (Windows) nothing is done and
/// the answer is `non_disponibile`: the caller takes the ordinary road.
EsitoScritturaDaSegnale scrivi_atomico_da_segnale(const std::filesystem::path& percorso,
                                                  std::string_view contenuto,
                                                  std::string_view segno,
                                                  std::size_t lunghezza_etichetta) noexcept;

/// The value of the environment variable `nome` as a path; none when unset or empty.
std::optional<std::filesystem::path> variabile_percorso(std::string_view nome);

/// The same, only when it is an absolute path: a relative base would be resolved
/// against whatever the working folder is.
inline std::optional<std::filesystem::path> variabile_percorso_assoluto(std::string_view nome) {
    auto percorso = variabile_percorso(nome);
    if (percorso && !percorso->is_absolute()) return std::nullopt;
    return percorso;
}

/// The base of the user's application data: on Linux $XDG_DATA_HOME when absolute,
/// else $HOME/.local/share; on Windows %APPDATA%. None when no absolute base resolves.
std::optional<std::filesystem::path> cartella_dati_utente();

/// The folder for temporary files: $TMPDIR else /tmp on Linux; %TEMP% else %TMP% on
/// Windows.
std::filesystem::path cartella_temporanea();

/// The character, besides '/', '\\' and NUL, that makes a file name reach outside its
/// folder on this system (':' for a drive or stream on Windows).
bool carattere_fuori_cartella(char carattere) noexcept;

/// Whether the system reserves device names (CON, NUL, COM1 …) in every folder, so that
/// a file cannot take one of them as its name (Windows).
bool nomi_dispositivo_riservati() noexcept;

/// A folder for the user's own runtime files that no one else can write or swap: on
/// Linux $XDG_RUNTIME_DIR when it is such a folder, else "<temporary folder>/<prefisso>
/// <user id>", created with mode 0700 and checked (owned by the user, not a link, not
/// writable by group or others); on Windows the temporary folder, which lies inside the
/// user's profile, when it is a folder and not a link. None otherwise.
std::optional<std::filesystem::path> cartella_runtime_privata(std::string_view prefisso);

/// Appends `riga` to the log `file` in one write, so that lines of concurrent writers
/// never interleave. A regular file already larger than `limite` bytes is removed
/// first. A new file is the owner's only; a link or anything but a regular file at
/// `file` is never written through. Errors are dropped.
void aggiungi_al_log(const std::filesystem::path& file, std::string_view riga,
                     std::uintmax_t limite) noexcept;

}  // namespace lumora::sistema
