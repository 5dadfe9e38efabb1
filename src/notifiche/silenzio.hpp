#pragma once
// Quiet hours (toasts without sound) and the busy test (no toast, no attention).

#include <array>
#include <cstdint>
#include <string_view>

#include "shell/app.hpp"
#include "util/tempo.hpp"

namespace lumora {

/// One quiet-hours band: quiet from the hour `inizio` up to, not including, `fine`.
struct FasciaSilenzio {
    std::string_view etichetta;
    std::uint8_t inizio;
    std::uint8_t fine;
};

/// The bands, indexed by Preferenze::silenzio; index 0 means none.
inline constexpr std::array<FasciaSilenzio, 4> FASCE_SILENZIO{{
    {"Mai", 0, 0},
    {"Dalle 22 alle 7", 22, 7},
    {"Dalle 23 alle 8", 23, 8},
    {"Da mezzanotte alle 9", 0, 9},
}};

/// Whether the local hour `ora` (0 to 23) lies in the band of `indice`. Only indices
/// 1 to 3 are ever quiet.
bool in_silenzio_all_ora(std::uint8_t indice, int ora);

/// The local hour (0 to 23) of `istante`.
int ora_locale(util::Istante istante);

/// Whether the current local hour (the application's clock) lies in the band of `indice`.
bool in_silenzio(const shell::AppHandle& app, std::uint8_t indice);

/// The user asked not to be disturbed (the system's do-not-disturb state). A failed
/// query counts as not busy. Callable from any thread.
bool utente_occupato(const shell::AppHandle& app);

}  // namespace lumora
