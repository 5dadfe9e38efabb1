#include "util/utf8.hpp"

namespace lumora::util {
namespace {

constexpr char32_t kSostituto = 0xFFFD;

// One step of decoding at `inizio`: the bytes taken and, when they form a well-formed
// sequence, its code point. An ill-formed step takes the maximal subpart: the longest
// prefix of a well-formed sequence found there, or one byte when the first byte can
// start no sequence.
struct Passo {
    std::size_t lunghezza;
    char32_t punto;
    bool valido;
};

Passo decodifica(std::string_view s, std::size_t inizio) {
    const auto primo = static_cast<unsigned char>(s[inizio]);
    if (primo < 0x80) return {1, primo, true};

    std::size_t attesi = 0;
    char32_t punto = 0;
    // Range of the second byte: it rules out overlongs (E0, F0), surrogates (ED) and
    // code points above U+10FFFF (F4).
    unsigned char basso = 0x80;
    unsigned char alto = 0xBF;
    if (primo >= 0xC2 && primo <= 0xDF) {
        attesi = 2;
        punto = primo & 0x1F;
    } else if (primo >= 0xE0 && primo <= 0xEF) {
        attesi = 3;
        punto = primo & 0x0F;
        if (primo == 0xE0) basso = 0xA0;
        if (primo == 0xED) alto = 0x9F;
    } else if (primo >= 0xF0 && primo <= 0xF4) {
        attesi = 4;
        punto = primo & 0x07;
        if (primo == 0xF0) basso = 0x90;
        if (primo == 0xF4) alto = 0x8F;
    } else {
        return {1, kSostituto, false};
    }

    for (std::size_t k = 1; k < attesi; ++k) {
        if (inizio + k >= s.size()) return {k, kSostituto, false};
        const auto c = static_cast<unsigned char>(s[inizio + k]);
        if (c < basso || c > alto) return {k, kSostituto, false};
        basso = 0x80;
        alto = 0xBF;
        punto = (punto << 6) | (c & 0x3F);
    }
    return {attesi, punto, true};
}

void aggiungi_sostituto(std::string& out) {
    out.append("\xEF\xBF\xBD");
}

bool spazio_bianco(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

}  // namespace

bool utf8_valido(std::string_view testo) {
    for (std::size_t i = 0; i < testo.size();) {
        const Passo p = decodifica(testo, i);
        if (!p.valido) return false;
        i += p.lunghezza;
    }
    return true;
}

std::string rendi_valido_utf8(std::string_view testo) {
    std::string out;
    out.reserve(testo.size());
    for (std::size_t i = 0; i < testo.size();) {
        const Passo p = decodifica(testo, i);
        if (p.valido) {
            out.append(testo.substr(i, p.lunghezza));
        } else {
            aggiungi_sostituto(out);
        }
        i += p.lunghezza;
    }
    return out;
}

std::string taglia_caratteri(std::string_view testo, std::size_t n) {
    std::string out;
    std::size_t i = 0;
    for (std::size_t contati = 0; contati < n && i < testo.size(); ++contati) {
        const Passo p = decodifica(testo, i);
        if (p.valido) {
            out.append(testo.substr(i, p.lunghezza));
        } else {
            aggiungi_sostituto(out);
        }
        i += p.lunghezza;
    }
    return out;
}

std::size_t conta_caratteri(std::string_view testo) {
    std::size_t contati = 0;
    for (std::size_t i = 0; i < testo.size(); ++contati) i += decodifica(testo, i).lunghezza;
    return contati;
}

std::string_view rifila(std::string_view testo) {
    // Only the two ends are read, so a long text costs what its white space costs.
    std::size_t inizio = 0;
    while (inizio < testo.size()) {
        const Passo p = decodifica(testo, inizio);
        // Ill-formed bytes are never white space.
        if (!p.valido || !spazio_bianco(p.punto)) break;
        inizio += p.lunghezza;
    }
    std::size_t fine = testo.size();
    while (fine > inizio) {
        // The last character starts at the last byte that is not a continuation byte,
        // at most three bytes back. A well-formed sequence is read the same way from
        // either end: no ill-formed part before it can take its first byte.
        std::size_t primo = fine - 1;
        while (primo > inizio && fine - primo < 4 &&
               (static_cast<unsigned char>(testo[primo]) & 0xC0) == 0x80) {
            --primo;
        }
        const Passo p = decodifica(testo, primo);
        if (!p.valido || primo + p.lunghezza != fine || !spazio_bianco(p.punto)) break;
        fine = primo;
    }
    return testo.substr(inizio, fine - inizio);
}

// ------------------------------------------------------------------ UTF-16

namespace {

void aggiungi_utf8(std::string& uscita, char32_t c) {
    if (c < 0x80) {
        uscita.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        uscita.push_back(static_cast<char>(0xC0 | (c >> 6)));
        uscita.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        uscita.push_back(static_cast<char>(0xE0 | (c >> 12)));
        uscita.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        uscita.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        uscita.push_back(static_cast<char>(0xF0 | (c >> 18)));
        uscita.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        uscita.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        uscita.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

bool surrogato_alto(char32_t u) {
    return u >= 0xD800 && u <= 0xDBFF;
}
bool surrogato_basso(char32_t u) {
    return u >= 0xDC00 && u <= 0xDFFF;
}

}  // namespace

std::u16string utf8_a_utf16(std::string_view testo) {
    std::u16string uscita;
    uscita.reserve(testo.size());
    for (std::size_t i = 0; i < testo.size();) {
        const Passo p = decodifica(testo, i);
        i += p.lunghezza;
        if (p.punto >= 0x10000) {
            const char32_t resto = p.punto - 0x10000;
            uscita.push_back(static_cast<char16_t>(0xD800 + (resto >> 10)));
            uscita.push_back(static_cast<char16_t>(0xDC00 + (resto & 0x3FF)));
        } else {
            uscita.push_back(static_cast<char16_t>(p.punto));
        }
    }
    return uscita;
}

std::string utf16_a_utf8(std::u16string_view testo) {
    std::string uscita;
    accoda_utf16_a_utf8(uscita, testo);
    return uscita;
}

void accoda_utf16_a_utf8(std::string& uscita, std::u16string_view testo) {
    uscita.reserve(uscita.size() + testo.size());
    for (std::size_t i = 0; i < testo.size(); ++i) {
        const char32_t u = testo[i];
        if (surrogato_alto(u) && i + 1 < testo.size() && surrogato_basso(testo[i + 1])) {
            aggiungi_utf8(uscita, 0x10000 + ((u - 0xD800) << 10) + (testo[i + 1] - 0xDC00));
            ++i;
        } else if (surrogato_alto(u) || surrogato_basso(u)) {
            aggiungi_utf8(uscita, kSostituto);
        } else {
            aggiungi_utf8(uscita, u);
        }
    }
}

std::size_t conta_unita_utf16(std::string_view testo) {
    // Every byte but a continuation starts a unit; a four-byte sequence makes a pair.
    std::size_t unita = 0;
    for (const char c : testo) {
        const auto b = static_cast<unsigned char>(c);
        unita += static_cast<std::size_t>((b & 0xC0) != 0x80) + static_cast<std::size_t>(b >= 0xF0);
    }
    return unita;
}

}  // namespace lumora::util
