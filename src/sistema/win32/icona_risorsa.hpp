#pragma once
// Reading an icon resource of a module as an RGBA image (Windows only).

#include <cstdint>
#include <optional>

#include "util/immagine.hpp"

namespace lumora::sistema {

/// The icon group `id` of the module `modulo` (an HMODULE; 0 is the executable),
/// loaded at the system's standard icon size and read through GDI: rows top to
/// bottom, R, G, B, A. When no pixel of the colour bitmap carries alpha, the alpha
/// comes from the mask (opaque where the mask is 0). None when the module or the
/// icon is missing, the icon is monochrome, or a bitmap cannot be read.
std::optional<util::ImmagineRgba> icona_da_risorsa(std::uintptr_t modulo, std::uint16_t id);

}  // namespace lumora::sistema
