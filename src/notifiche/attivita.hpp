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

/// The list as the file holds it; empty on any problem (no folder, no file, not UTF-8,
/// not a valid list). Never fails.
std::vector<Voce> leggi_attivita(const shell::AppHandle& app);

/// Writes the whole list, creating the folder first; the file is replaced atomically,
/// so a reader sees the old or the new list, never a part. Every problem is ignored.
void salva_attivita(const shell::AppHandle& app, const std::vector<Voce>& voci);

/// Records a notification: reads the list, removes every entry equal to `voce` in
/// title, body and path, puts `voce` in front, keeps MASSIMO_VOCI entries and writes
/// the list back. The whole read-change-write runs under one process-wide lock (also
/// taken by salva_attivita), so overlapping recordings lose no entry.
void registra_attivita(const shell::AppHandle& app, const Voce& voce);

}  // namespace lumora
