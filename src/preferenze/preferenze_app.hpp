#pragma once
// The preferences as managed state of the application: loaded once by the setup
// step, kept under one lock, read as copies, written whole after each change.

#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string_view>

#include "preferenze/preferenze.hpp"
#include "shell/app.hpp"

namespace lumora {

/// The lane of the task runtime that writes "preferenze.json", one write at a time.
inline constexpr std::string_view CORSIA_PREFERENZE = "preferenze";

/// The managed record: one plain (not re-entrant) lock around one Preferenze.
/// Writers change `valore` under `mutex`, then have it written with
/// salva_preferenze_gestite (or call salva_preferenze while holding `mutex`).
struct PreferenzeGestite {
    explicit PreferenzeGestite(const Preferenze& iniziali) : valore(iniziali), su_disco(iniziali) {}
    /// The end of the application: a change whose write was still queued when the
    /// task runtime stopped is written now.
    ~PreferenzeGestite();
    PreferenzeGestite(const PreferenzeGestite&) = delete;
    PreferenzeGestite& operator=(const PreferenzeGestite&) = delete;

    std::mutex mutex;
    Preferenze valore;
    /// What the file holds: the record read at start, then the last one written.
    Preferenze su_disco;
    /// The file, once a write was asked for with salva_preferenze_gestite.
    std::optional<std::filesystem::path> file;
};

/// "preferenze.json" in the data folder; none when the folder cannot be resolved.
std::optional<std::filesystem::path> percorso_preferenze(const shell::AppHandle& app);

/// Reads the file (defaults on any failure; never writes) and registers the record.
void carica_preferenze(const shell::AppHandle& app);

/// A copy of the managed record, or the defaults before it is registered.
Preferenze leggi_preferenze(const shell::AppHandle& app);

/// Writes `preferenze` to the file, on the calling thread. Callers hold
/// PreferenzeGestite::mutex and pass the locked record itself, so file writes never
/// interleave.
void salva_preferenze(const shell::AppHandle& app, const Preferenze& preferenze);

/// Has the managed record written to the file off the calling thread (the UI thread
/// does no file I/O): on the lane CORSIA_PREFERENZE, one write at a time, each of the
/// record as it is when the write runs, so the last write holds the last change.
/// Called without the record's lock. When a write fails, the record goes back to
/// what the file holds, so that the running client and the next start agree, and
/// `non_salvate` runs (on the worker, without the lock) to tell the user and refresh
/// what follows the record. Nothing happens without a managed record.
void salva_preferenze_gestite(const shell::AppHandle& app,
                              const std::function<void()>& non_salvate);

}  // namespace lumora
