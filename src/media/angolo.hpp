#pragma once
// The bottom-right corner of a monitor's work area, where the mini player and the
// film window sit.

#include <cstdint>

#include "shell/finestra.hpp"
#include "shell/geometria.hpp"

namespace lumora {

/// Distance from the right and bottom edges of the work area, in physical pixels
/// (not scaled with the display).
inline constexpr std::int32_t MARGINE_ANGOLO = 16;

/// The outer top-left corner that puts a window of outer size `esterna` in the
/// bottom-right corner of `area_lavoro`, `margine` pixels from both edges. Physical
/// pixels; a result beyond the 32-bit range is held at its bound.
shell::PosizioneFisica posizione_angolo(const shell::RettangoloFisico& area_lavoro,
                                        const shell::DimensioneFisica& esterna,
                                        std::int32_t margine = MARGINE_ANGOLO);

/// Moves `finestra` into the bottom-right corner of the work area of its monitor.
/// Does nothing when its monitor or its outer size cannot be read; a failed move is
/// dropped.
void porta_in_angolo(shell::Finestra& finestra);

}  // namespace lumora
