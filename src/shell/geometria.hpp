/*
 * Plain value types for sizes, positions, monitors and colours, without behaviour beyond
 * member-wise equality. Logical measures are doubles, since dividing by a scale factor may leave a
 * fraction; physical ones are whole pixels.
 */
#pragma once
// Sizes and positions. Logical pixels are physical pixels divided by the scale factor.

#include <cstdint>
#include <string>

namespace lumora::shell {

struct DimensioneLogica {
    double larghezza = 0;
    double altezza = 0;
    // The doubles are compared exactly, without tolerance: 0.1 + 0.2 differs from 0.3.
    bool operator==(const DimensioneLogica&) const = default;
};

struct PosizioneLogica {
    double x = 0;
    double y = 0;
    bool operator==(const PosizioneLogica&) const = default;
};

struct DimensioneFisica {
    std::int32_t larghezza = 0;
    std::int32_t altezza = 0;
    bool operator==(const DimensioneFisica&) const = default;
};

struct PosizioneFisica {
    std::int32_t x = 0;
    std::int32_t y = 0;
    bool operator==(const PosizioneFisica&) const = default;
};

struct RettangoloFisico {
    PosizioneFisica posizione;
    DimensioneFisica dimensione;
    bool operator==(const RettangoloFisico&) const = default;
};

struct Monitor {
    std::string nome;
    RettangoloFisico area;         ///< the whole monitor
    RettangoloFisico area_lavoro;  ///< without panels and docks
    // At 2.0, an area 1600 physical pixels wide is 800 logical pixels wide.
    double fattore_scala = 1.0;
    bool operator==(const Monitor&) const = default;
};

struct Colore {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
    // Opaque by default: a transparent colour has to give its alpha, as in {0, 0, 0, 0}.
    std::uint8_t a = 255;
    bool operator==(const Colore&) const = default;
};

}  // namespace lumora::shell
