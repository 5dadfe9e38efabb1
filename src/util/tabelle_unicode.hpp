#pragma once
// Unicode tables used by the URL parser's domain processing (UTS #46 mapping,
// NFC, bidi classes, joining types). The data is generated at build time by
// genera_tabelle_unicode.py from the Unicode Character Database; the lookups
// below search it.

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace lumora::util::unicode {

/// IDNA status of a code point with UseSTD3ASCIIRules off and nontransitional
/// processing (deviations count as valid).
enum class StatoIdna : std::uint8_t { valido = 0, mappato = 1, ignorato = 2, vietato = 3 };

enum class Bidi : std::uint8_t {
    L,
    R,
    AL,
    EN,
    ES,
    ET,
    AN,
    CS,
    NSM,
    BN,
    B,
    S,
    WS,
    ON,
    LRE,
    LRO,
    RLE,
    RLO,
    PDF,
    LRI,
    RLI,
    FSI,
    PDI
};

/// Joining_Type: non-joining, join-causing, dual, left, right, transparent.
enum class Unione : std::uint8_t { U, C, D, L, R, T };

struct VoceIdna {
    char32_t inizio;       // the entry covers up to the next entry's start
    std::uint32_t valore;  // status | length << 2 | offset << 7
};

struct Intervallo {
    char32_t inizio;  // the run goes up to the next entry's start
    std::uint8_t valore;
};

struct Scomposizione {
    char32_t cp;
    std::uint16_t inizio;  // into kScomposti
    std::uint8_t lunghezza;
};

struct Composizione {
    char32_t prima, seconda, composta;
};

extern const char* const kVersioneIdna;
extern const VoceIdna kIdna[];
extern const std::size_t kIdnaVoci;
extern const char32_t kMappatureIdna[];
extern const Intervallo kBidi[];
extern const std::size_t kBidiVoci;
extern const Intervallo kUnione[];
extern const std::size_t kUnioneVoci;
extern const Intervallo kClassiCombinanti[];
extern const std::size_t kClassiCombinantiVoci;
extern const Intervallo kSegni[];
extern const std::size_t kSegniVoci;
extern const Scomposizione kScomposizioni[];
extern const std::size_t kScomposizioniVoci;
extern const char32_t kScomposti[];
extern const Composizione kComposizioni[];
extern const std::size_t kComposizioniVoci;

namespace dettaglio {
template <typename T>
const T& cerca_intervallo(const T* tabella, std::size_t n, char32_t c) {
    // The first entry starts at U+0000, so the one before upper_bound exists.
    const T* it = std::upper_bound(tabella, tabella + n, c,
                                   [](char32_t v, const T& e) { return v < e.inizio; });
    return *(it - 1);
}
}  // namespace dettaglio

struct MappaturaIdna {
    StatoIdna stato;
    const char32_t* dati;  // the replacement when mapped
    std::size_t lunghezza;
};

inline MappaturaIdna mappatura_idna(char32_t c) {
    const VoceIdna& v = dettaglio::cerca_intervallo(kIdna, kIdnaVoci, c);
    return {static_cast<StatoIdna>(v.valore & 3), kMappatureIdna + (v.valore >> 7),
            (v.valore >> 2) & 31};
}

inline Bidi classe_bidi(char32_t c) {
    return static_cast<Bidi>(dettaglio::cerca_intervallo(kBidi, kBidiVoci, c).valore);
}

inline Unione tipo_unione(char32_t c) {
    return static_cast<Unione>(dettaglio::cerca_intervallo(kUnione, kUnioneVoci, c).valore);
}

inline std::uint8_t classe_combinante(char32_t c) {
    if (c < 0x300) return 0;
    return dettaglio::cerca_intervallo(kClassiCombinanti, kClassiCombinantiVoci, c).valore;
}

/// General_Category Mark (Mn, Mc, Me).
inline bool segno(char32_t c) {
    if (c < 0x300) return false;
    return dettaglio::cerca_intervallo(kSegni, kSegniVoci, c).valore != 0;
}

}  // namespace lumora::util::unicode
