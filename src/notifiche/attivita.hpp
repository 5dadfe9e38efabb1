#pragma once
// The activity list: the last notifications accepted, newest first, kept only in
// "attivita.json" in the data folder.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/app.hpp"

namespace lumora {

/// One entry. The declaration order is the key order of the file.
struct Voce {
    std::string title;
    std::string body;
    /// A site path beginning with "/", or "store:" (as written by the pipeline).
    std::string path;
    /// The notification's kind as received, cut to 40 characters.
    std::string kind;
    /// When it was recorded, in seconds since 1970-01-01 UTC.
    std::int64_t at = 0;

    bool operator==(const Voce&) const = default;
};

inline constexpr std::string_view NOME_FILE_ATTIVITA = "attivita.json";
/// Entries kept after each recording.
inline constexpr std::size_t MASSIMO_VOCI = 20;
/// The longest path an entry keeps, in characters. Title, body and kind keep the
/// notification's own limits (120, 300 and 40 characters).
inline constexpr std::size_t MASSIMO_PERCORSO_VOCE = 2048;
/// A larger file is not read: it counts as damaged (an empty list) and the next
/// recording replaces it. Twenty entries at their limits, every character escaped,
/// take about 300 KB.
inline constexpr std::size_t MASSIMO_BYTE_ATTIVITA = 1024 * 1024;

/// "attivita.json" in the data folder; none when the folder cannot be resolved.
std::optional<std::filesystem::path> percorso_attivita(const shell::AppHandle& app);

/// The file's text: a JSON array with one object per entry (keys title, body, path,
/// kind, at), two-space indent, no line break at the end; "[]" when empty.
std::string codifica_attivita(const std::vector<Voce>& voci);

/// Decodes the file's text. Each element is an object holding each of the five keys
/// exactly once (other keys skipped whatever they hold) or an array of the five values
/// in order; the texts are strings and `at` an integer that fits 64 signed bits. Only
/// JSON white space may surround the array. None on any fault anywhere.
std::optional<std::vector<Voce>> decodifica_attivita(std::string_view testo);

/// `voce` with its title, body, path and kind cut to their limits, counted in
/// characters (a UTF-8 sequence is never split).
Voce limita_voce(Voce voce);

/// The list as the file holds it, each entry cut by limita_voce; empty on any problem
/// (no folder, no file, a file above MASSIMO_BYTE_ATTIVITA, not UTF-8, not a valid
/// list). Never fails.
std::vector<Voce> leggi_attivita(const shell::AppHandle& app);

/// Writes the whole list, each entry cut by limita_voce, creating the folder first;
/// the file is replaced atomically, so a reader sees the old or the new list, never a
/// part. Every problem is ignored.
void salva_attivita(const shell::AppHandle& app, const std::vector<Voce>& voci);

/// Records a notification: reads the list, cuts `voce` by limita_voce, removes every
/// entry equal to it in title, body and path, puts it in front, keeps MASSIMO_VOCI
/// entries and writes the list back. The whole read-change-write runs under one
/// process-wide lock (also taken by salva_attivita), so overlapping recordings lose no
/// entry.
void registra_attivita(const shell::AppHandle& app, const Voce& voce);

/// The list as the file now holds it, from the application's copy in memory: loaded
/// from the file by the first call (or by carica_attivita), then replaced by every
/// successful write of this process, so later calls read no file. Meant for readers
/// that must not wait for the disk, such as the menu state on the UI thread.
std::vector<Voce> attivita_in_memoria(const shell::AppHandle& app);

/// True when the copy is loaded, so that attivita_in_memoria reads no file.
bool attivita_in_memoria_pronta(const shell::AppHandle& app);

/// Loads the copy from the file when it is not loaded yet. It reads the disk and may
/// wait for a write in progress: meant for a worker thread.
void carica_attivita(const shell::AppHandle& app);

}  // namespace lumora
