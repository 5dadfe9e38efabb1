#pragma once
// The application's default window icon.

#include <optional>

#include "util/immagine.hpp"

namespace lumora::sistema {

/// The application icon as a 32 x 32 RGBA image (straight alpha, rows top to
/// bottom); none when it cannot be loaded.
std::optional<util::ImmagineRgba> icona_predefinita();

}  // namespace lumora::sistema
