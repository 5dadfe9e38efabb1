#pragma once
// Downloads and saves into the client's download folder: the commands "salva_media"
// and "salva_bytes", the download thread, the progress record's writer, the folder
// and the safe file names.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "shell/app.hpp"
#include "shell/comando.hpp"

namespace lumora {

/// The "User-Agent" of every download.
inline constexpr std::string_view USER_AGENT_DOWNLOAD = "LumoraEOrzetDesktop/0.5.7";
/// The most decoded bytes "salva_bytes" writes (40 MiB).
inline constexpr std::size_t LIMITE_SALVATAGGIO = 41'943'040;
/// The name used when nothing usable is left of the given one.
inline constexpr std::string_view NOME_PREDEFINITO = "download.bin";
/// Characters of a safe file name, at most.
inline constexpr std::size_t LUNGHEZZA_NOME_SICURO = 120;
/// A download on which nothing arrives for this long fails.
inline constexpr std::chrono::milliseconds LIMITE_LETTURA_DOWNLOAD{30000};
/// Downloads that run at once; the others wait their turn in order.
inline constexpr std::size_t DOWNLOAD_CONTEMPORANEI = 3;
/// The long lane of the task runtime that downloads run in: on threads of its own,
/// so a stalled download never keeps other background work from a worker.
inline constexpr std::string_view CORSIA_DOWNLOAD = "download";

/// The downloads' settings, when registered in managed state (tests): the read limit,
/// and the CA certificates (PEM file) https servers are verified with instead of the
/// system's store (a test server's own CA).
struct ImpostazioniDownload {
    std::chrono::milliseconds lettura = LIMITE_LETTURA_DOWNLOAD;
    std::optional<std::filesystem::path> certificati_ca;
};

/// The client's download folder: "Lumora" inside the user's download folder
/// (sistema::cartella_scaricati_utente); none when that cannot be found. Nothing is
/// created.
std::optional<std::filesystem::path> cartella_download();

/// A safe file name: the first 120 characters of `nome`, each ASCII letter, digit and
/// one of "._- ()" kept and every other character (control, punctuation, any non-ASCII
/// character) turned into one "_"; "download.bin" when that leaves nothing but spaces.
/// It holds no path separator; "." and ".." are left as they are and refused by the
/// writers. Built for Windows, a device name also gets "_" in front.
std::string nome_file_sicuro(std::string_view nome);

/// Whether Windows takes `nome` for a device (CON, PRN, AUX, NUL, COM1-COM9, LPT1-LPT9,
/// in any letter case, alone or followed by spaces or by an extension).
bool nome_dispositivo_windows(std::string_view nome);
/// `nome` with "_" in front when it is a device name, kept within 120 characters.
std::string evita_nome_dispositivo(std::string nome);

/// The name a download takes from its address when the page gives none: the last
/// segment of the path of the address parsed as a URL (percent escapes kept), or
/// "download.bin" when it does not parse or that segment is empty. Not yet made safe.
std::string nome_da_url(std::string_view url);

/// Replaces the three fields of the managed StatoDownload (when registered) under its
/// lock, then refreshes the tray and the menu page with `aggiorna_tray`.
void imposta_stato_download(const shell::AppHandle& app, std::int32_t percentuale,
                            std::string_view messaggio, std::string_view percorso);

/// What "salva_media" hands to its download.
struct RichiestaDownload {
    shell::AppHandle app;
    /// The address exactly as the page gave it.
    std::string url;
    std::filesystem::path destinazione;
    /// `destinazione` as display text.
    std::string destinazione_testo;
    /// Nothing arriving for this long fails the download.
    std::chrono::milliseconds limite_lettura = LIMITE_LETTURA_DOWNLOAD;
};

/// The download's body, on a worker of the task runtime: fetches `url` into
/// `destinazione` and reports progress and outcome in StatoDownload. A transfer still
/// running when the application ends stops (and fails) within about a second.
void scarica_media(const RichiestaDownload& richiesta);

/// The long lane of the task runtime where "salva_media" finds the download folder: one
/// call at a time, in the order asked, on a thread of its own, so that a slow read of
/// the user's settings never holds a worker that prompt work needs.
inline constexpr std::string_view CORSIA_CARTELLA_DOWNLOAD = "cartella-download";

/// Command "salva_media" (`url` text, `nome` optional text): rejects at once with
/// "solo http(s)"; otherwise finds the download folder in the lane
/// CORSIA_CARTELLA_DOWNLOAD, then answers with the destination path as a JSON string
/// and queues the download in the download lane (DOWNLOAD_CONTEMPORANEI at once), or
/// rejects with "cartella Download non trovata". A download that cannot be queued (no
/// worker thread could be started, the application is ending) fails in StatoDownload
/// like any other; when the runtime takes no work at all, the folder is found on the
/// calling thread.
void salva_media(const shell::AppHandle& app, const shell::ChiamataComando& chiamata);

/// Command "salva_bytes" (`nome` text, `base64` text) on the calling thread: takes the
/// Base64 text out of the call (moved, not copied), checks it whole, then decodes it in
/// pieces straight into the file and answers with the file's path as a JSON string; or
/// rejects with "cartella Download non trovata", the decoder's message, "file troppo
/// grande" or the file system's message.
void salva_bytes(const shell::AppHandle& app, shell::ChiamataComando& chiamata);

/// The lane of the task runtime that runs the saves of `accoda_salva_bytes`: one at a
/// time, in the order they were asked, so the progress record moves through each save
/// in turn.
inline constexpr std::string_view CORSIA_SALVATAGGI = "salvataggi";

/// The saves that the lane holds at most, running and waiting, and the bytes of their
/// texts (two of the longest, 56 MiB each, and some room).
inline constexpr std::size_t SALVATAGGI_IN_CODA = 16;
inline constexpr std::size_t BYTE_SALVATAGGI_IN_CODA = std::size_t{128} * 1024 * 1024;
/// The refusal of a save that would pass either bound.
inline constexpr std::string_view TESTO_CODA_SALVATAGGI_PIENA =
    "troppi salvataggi in attesa: riprova tra poco";

/// Command "salva_bytes" off the caller's thread: the arguments are taken (and a
/// missing or mistyped one refused) on the caller's thread, then the save, with the
/// Base64 text and the answer channel, moves to a worker of the application's task
/// runtime, in the lane CORSIA_SALVATAGGI, where it decodes, writes and answers as
/// `salva_bytes` does. A save that would make the lane hold more than
/// SALVATAGGI_IN_CODA saves or BYTE_SALVATAGGI_IN_CODA bytes of texts is refused at
/// once with TESTO_CODA_SALVATAGGI_PIENA (nothing written, the record untouched, the
/// saves already taken go on). When the runtime cannot take it (the application is
/// ending), it runs on the caller's thread.
void accoda_salva_bytes(const shell::AppHandle& app, shell::ChiamataComando& chiamata);

}  // namespace lumora
