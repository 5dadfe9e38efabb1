#pragma once
// An image as plain RGBA bytes.

#include <cstdint>
#include <vector>

namespace lumora::util {

/// `larghezza` x `altezza` pixels, each the four bytes R, G, B, A (straight alpha,
/// not premultiplied), rows from top to bottom with no padding between them:
/// `pixel.size() == larghezza * altezza * 4`.
struct ImmagineRgba {
    std::uint32_t larghezza = 0;
    std::uint32_t altezza = 0;
    std::vector<std::uint8_t> pixel;

    friend bool operator==(const ImmagineRgba&, const ImmagineRgba&) = default;
};

}  // namespace lumora::util
