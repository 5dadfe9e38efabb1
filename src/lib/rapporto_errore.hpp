#pragma once
// The crash record "ultimo-errore.txt" and the paths of the two files that outlive a run.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "shell/app.hpp"
#include "util/fatale.hpp"

namespace lumora {

inline constexpr std::string_view NOME_ULTIMO_ERRORE = "ultimo-errore.txt";
inline constexpr std::string_view NOME_ULTIMA_PAGINA = "ultima-pagina.txt";

/// Most characters (Unicode scalar values) kept of the failure text of a crash record.
inline constexpr std::size_t MASSIMO_CARATTERI_GUASTO = 1200;

/// Operating system and processor words of the crash record, fixed by the build target.
#if defined(_WIN32)
inline constexpr std::string_view SISTEMA_OPERATIVO = "windows";
#elif defined(__linux__)
inline constexpr std::string_view SISTEMA_OPERATIVO = "linux";
#else
#error "unsupported operating system"
#endif

#if defined(__x86_64__) || defined(_M_X64)
inline constexpr std::string_view ARCHITETTURA = "x86_64";
#elif defined(__aarch64__) || defined(_M_ARM64)
inline constexpr std::string_view ARCHITETTURA = "aarch64";
#elif defined(__i386__) || defined(_M_IX86)
inline constexpr std::string_view ARCHITETTURA = "x86";
#elif defined(__arm__) || defined(_M_ARM)
inline constexpr std::string_view ARCHITETTURA = "arm";
#elif defined(__riscv) && __riscv_xlen == 64
inline constexpr std::string_view ARCHITETTURA = "riscv64";
#else
#error "unsupported processor"
#endif

/// The data folder joined with "ultimo-errore.txt"; none when there is no data folder.
std::optional<std::filesystem::path> percorso_ultimo_errore(
    const std::optional<std::filesystem::path>& cartella_dati);

/// The data folder joined with "ultima-pagina.txt"; none when there is no data folder.
std::optional<std::filesystem::path> percorso_ultima_pagina(
    const std::optional<std::filesystem::path>& cartella_dati);

/// The record's fixed beginning: "versione " + version + " · " + system + " " +
/// processor + " · ".
std::string prefisso_rapporto_errore(std::string_view versione);

/// The whole crash record: the prefix, then "panicked at " + file:line:column and, when
/// there is a message, ":\n" + message. That failure text is made valid UTF-8 and cut
/// to its first 1200 characters; the prefix is never cut.
std::string testo_rapporto_errore(std::string_view versione, std::string_view file,
                                  std::uint_least32_t riga, std::uint_least32_t colonna,
                                  std::optional<std::string_view> messaggio);

/// The crash hook's body: writes the record to `percorso`, creating the missing folders.
/// The record goes to a new file renamed over the name, so a link or any other file
/// standing there is replaced, never written through; the file writing itself makes only
/// async-signal-safe calls. `prefisso` comes from `prefisso_rapporto_errore`. Failures
/// are ignored.
void scrivi_rapporto_errore(std::string_view prefisso, const std::filesystem::path& percorso,
                            const util::LuogoErrore& luogo,
                            std::optional<std::string_view> messaggio);

/// Installs the crash hook for the rest of the run, with the version and path fixed
/// now. No path: nothing is installed and fatal errors keep their default report.
void installa_rapporto_errore(const std::string& versione,
                              std::optional<std::filesystem::path> percorso);

/// The same paths from the application's data folder.
std::optional<std::filesystem::path> percorso_ultimo_errore(const shell::AppHandle& app);
std::optional<std::filesystem::path> percorso_ultima_pagina(const shell::AppHandle& app);

/// Installs the crash hook with the application's version and the record's path in
/// its data folder; nothing when the folder cannot be resolved.
void installa_rapporto_errore(const shell::AppHandle& app);

}  // namespace lumora
