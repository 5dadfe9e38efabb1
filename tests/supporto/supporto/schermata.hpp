#pragma once
// Screenshots of the X screen of the test, and reading their pixels.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

namespace lumora::test {

struct ImmagineRgb {
    int larghezza = 0;
    int altezza = 0;
    std::vector<std::uint8_t> pixel;  ///< R, G, B per pixel, rows top to bottom

    struct Colore {
        std::uint8_t r = 0, g = 0, b = 0;
    };
    Colore a(int x, int y) const;
    /// Whether the pixel at (x, y) is within `tolleranza` of the colour in every channel.
    bool simile(int x, int y, Colore atteso, int tolleranza = 2) const;
};

/// Saves the whole screen of the current DISPLAY as a PNG file; false on failure.
bool cattura_schermo(const std::filesystem::path& png);
/// Reads a PNG (or any image ImageMagick reads); none on failure.
std::optional<ImmagineRgb> leggi_immagine(const std::filesystem::path& file);

}  // namespace lumora::test
