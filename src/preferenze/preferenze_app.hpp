#pragma once
// The preferences as managed state of the application: loaded once by the setup
// step, kept under one lock, read as copies, written whole after each change.

#include <filesystem>
#include <mutex>
#include <optional>

#include "preferenze/preferenze.hpp"
#include "shell/app.hpp"

namespace lumora {

/// The managed record: one plain (not re-entrant) lock around one Preferenze.
/// Writers change `valore` and call salva_preferenze while holding `mutex`.
struct PreferenzeGestite {
    explicit PreferenzeGestite(Preferenze iniziali) : valore(std::move(iniziali)) {}
    std::mutex mutex;
    Preferenze valore;
};

/// "preferenze.json" in the data folder; none when the folder cannot be resolved.
std::optional<std::filesystem::path> percorso_preferenze(const shell::AppHandle& app);

/// Reads the file (defaults on any failure; never writes) and registers the record.
void carica_preferenze(const shell::AppHandle& app);

/// A copy of the managed record, or the defaults before it is registered.
Preferenze leggi_preferenze(const shell::AppHandle& app);

/// Writes `preferenze` to the file. Callers hold PreferenzeGestite::mutex and pass
/// the locked record itself, so file writes never interleave.
void salva_preferenze(const shell::AppHandle& app, const Preferenze& preferenze);

}  // namespace lumora
