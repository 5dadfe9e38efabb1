/*
 * Captures the X screen and turns images into 8-bit RGB pixels that a test can compare, with
 * ImageMagick doing the capture and the decoding in child processes. leggi_immagine has the image
 * converted to PPM in a temporary folder, parses the header and copies the pixels out, so the
 * result no longer depends on a file. Colours are then checked with simile, which tests the range
 * before it calls a.
 */
#include "supporto/schermata.hpp"

#include <cstdlib>
#include <string>

#include "supporto/cartelle.hpp"
#include "supporto/processo.hpp"

namespace lumora::test {

namespace {

/// ImageMagick's own programs, not whatever else answers to the name on PATH.
std::string programma(const char* nome) {
    const std::filesystem::path sistema = std::filesystem::path("/usr/bin") / nome;
    return std::filesystem::exists(sistema) ? sistema.string() : std::string(nome);
}

}  // namespace

ImmagineRgb::Colore ImmagineRgb::a(int x, int y) const {
    // Row by row, three bytes a pixel: with larghezza 4, (1, 2) starts at (2 * 4 + 1) * 3 = 27.
    // Nothing is checked here, so the caller must keep x and y inside the image.
    const std::size_t i = (static_cast<std::size_t>(y) * static_cast<std::size_t>(larghezza) +
                           static_cast<std::size_t>(x)) *
                          3;
    return Colore{pixel[i], pixel[i + 1], pixel[i + 2]};
}

bool ImmagineRgb::simile(int x, int y, Colore atteso, int tolleranza) const {
    if (x < 0 || y < 0 || x >= larghezza || y >= altezza) return false;
    const Colore c = a(x, y);
    // The channels are promoted to int before the subtraction, so 10 - 12 gives -2 and not a
    // wrapped byte.
    return std::abs(c.r - atteso.r) <= tolleranza && std::abs(c.g - atteso.g) <= tolleranza &&
           std::abs(c.b - atteso.b) <= tolleranza;
}

bool cattura_schermo(const std::filesystem::path& png) {
    const auto esito = esegui_comando({programma("import"), "-window", "root", png.string()});
    return esito && *esito == 0 && std::filesystem::exists(png);
}

std::optional<ImmagineRgb> leggi_immagine(const std::filesystem::path& file) {
    CartellaTemporanea cartella("lumora-img");
    const auto ppm = cartella / "immagine.ppm";
    // Depth 8 makes the maximum value 255 and each channel one byte, which the header check below
    // insists on.
    const auto esito =
        esegui_comando({programma("convert"), file.string(), "-depth", "8", ppm.string()});
    if (!esito || *esito != 0) return std::nullopt;
    const auto dati = leggi_testo(ppm);
    if (!dati) return std::nullopt;
    // Binary PPM: "P6", width, height, maximum value, one blank, then the pixels.
    std::size_t pos = 0;
    const auto prossimo = [&]() -> std::optional<long> {
        while (pos < dati->size()) {
            const char c = (*dati)[pos];
            if (c == '#') {
                while (pos < dati->size() && (*dati)[pos] != '\n') ++pos;
            } else if (c == ' ' || c == '\n' || c == '\r' || c == '\t') {
                ++pos;
            } else {
                break;
            }
        }
        const std::size_t inizio = pos;
        while (pos < dati->size() && (*dati)[pos] > ' ') ++pos;
        const std::string parola = dati->substr(inizio, pos - inizio);
        if (parola.empty()) return std::nullopt;
        if (parola == "P6") return 6;
        char* fine = nullptr;
        const long v = std::strtol(parola.c_str(), &fine, 10);
        // Text left after the digits, as in "12x", rejects the header.
        if (!fine || *fine) return std::nullopt;
        return v;
    };
    const auto magia = prossimo();
    const auto w = prossimo();
    const auto h = prossimo();
    const auto massimo = prossimo();
    if (!magia || *magia != 6 || !w || !h || !massimo || *massimo != 255 || *w <= 0 || *h <= 0)
        return std::nullopt;
    // Skipping blanks with prossimo here would eat pixels, since a channel may well hold 10 or 32.
    ++pos;  // the single blank after the maximum value
    const std::size_t byte = static_cast<std::size_t>(*w) * static_cast<std::size_t>(*h) * 3;
    if (dati->size() < pos + byte) return std::nullopt;
    ImmagineRgb immagine;
    immagine.larghezza = static_cast<int>(*w);
    immagine.altezza = static_cast<int>(*h);
    immagine.pixel.assign(dati->begin() + static_cast<std::ptrdiff_t>(pos),
                          dati->begin() + static_cast<std::ptrdiff_t>(pos + byte));
    return immagine;
}

}  // namespace lumora::test
