// WHATWG URL parser: the basic URL parser state machine, the host parser
// (domain, IPv4, IPv6, opaque host) and the serializer.
//
// The parser works on the UTF-8 bytes of the input. Every decision of the state
// machine is taken on ASCII code points, and every percent-encode set includes
// all code points above U+007E, so encoding byte by byte gives the same result
// as encoding code point by code point. Invalid UTF-8 is first replaced by
// U+FFFD, as a browser does when it decodes the text.

#include "util/url.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <utility>

namespace lumora::util {

namespace {

constexpr int kFine = -1;  // end of input

// ---------------------------------------------------------------------------
// Character classes

bool alfa(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool cifra(int c) { return c >= '0' && c <= '9'; }
bool alfanumerico(int c) { return alfa(c) || cifra(c); }
bool esadecimale(int c) {
    return cifra(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
int valore_esadecimale(int c) {
    if (cifra(c)) return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return c - 'A' + 10;
}
char minuscola(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

std::string in_minuscolo(std::string_view s) {
    std::string r(s);
    for (char& c : r) c = minuscola(c);
    return r;
}

bool uguali_senza_maiuscole(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (minuscola(a[i]) != minuscola(b[i])) return false;
    return true;
}

bool inizia_senza_maiuscole(std::string_view s, std::string_view prefisso) {
    return s.size() >= prefisso.size() && uguali_senza_maiuscole(s.substr(0, prefisso.size()), prefisso);
}

// ---------------------------------------------------------------------------
// Percent-encode sets

enum class Insieme { controlli_c0, frammento, query, query_speciale, percorso, userinfo };

bool da_codificare(unsigned char c, Insieme insieme) {
    if (c < 0x20 || c > 0x7E) return true;
    switch (insieme) {
    case Insieme::controlli_c0:
        return false;
    case Insieme::frammento:
        return c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
    case Insieme::query:
        return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>';
    case Insieme::query_speciale:
        return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>' || c == '\'';
    case Insieme::percorso:
        return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>' || c == '?' || c == '`' ||
               c == '{' || c == '}';
    case Insieme::userinfo:
        return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>' || c == '?' || c == '`' ||
               c == '{' || c == '}' || c == '/' || c == ':' || c == ';' || c == '=' || c == '@' ||
               (c >= '[' && c <= '^') || c == '|';
    }
    return true;
}

void aggiungi_codificato(std::string& out, unsigned char c, Insieme insieme) {
    static constexpr char kCifre[] = "0123456789ABCDEF";
    if (da_codificare(c, insieme)) {
        out += '%';
        out += kCifre[c >> 4];
        out += kCifre[c & 0x0F];
    } else {
        out += static_cast<char>(c);
    }
}

std::string codifica(std::string_view s, Insieme insieme) {
    std::string out;
    out.reserve(s.size());
    for (char c : s) aggiungi_codificato(out, static_cast<unsigned char>(c), insieme);
    return out;
}

std::string decodifica_percentuale(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size() && esadecimale(s[i + 1]) && esadecimale(s[i + 2])) {
            out += static_cast<char>(valore_esadecimale(s[i + 1]) * 16 + valore_esadecimale(s[i + 2]));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

// ---------------------------------------------------------------------------
// UTF-8

void aggiungi_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Decodes UTF-8 the way the Encoding Standard's decoder does: each maximal
// invalid subsequence becomes one U+FFFD.
std::u32string decodifica_utf8(std::string_view s) {
    std::u32string out;
    std::size_t i = 0;
    const std::size_t n = s.size();
    while (i < n) {
        const unsigned char b = static_cast<unsigned char>(s[i]);
        if (b < 0x80) {
            out += static_cast<char32_t>(b);
            ++i;
            continue;
        }
        int seguito = 0;
        char32_t cp = 0;
        unsigned char minimo = 0x80, massimo = 0xBF;
        if (b >= 0xC2 && b <= 0xDF) {
            seguito = 1;
            cp = b & 0x1F;
        } else if (b >= 0xE0 && b <= 0xEF) {
            seguito = 2;
            cp = b & 0x0F;
            if (b == 0xE0) minimo = 0xA0;
            if (b == 0xED) massimo = 0x9F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            seguito = 3;
            cp = b & 0x07;
            if (b == 0xF0) minimo = 0x90;
            if (b == 0xF4) massimo = 0x8F;
        } else {
            out += U'\uFFFD';
            ++i;
            continue;
        }
        std::size_t j = i + 1;
        bool valido = true;
        for (int k = 0; k < seguito; ++k, ++j) {
            if (j >= n) {
                valido = false;
                break;
            }
            const unsigned char t = static_cast<unsigned char>(s[j]);
            if (t < minimo || t > massimo) {
                valido = false;
                break;
            }
            minimo = 0x80;
            massimo = 0xBF;
            cp = (cp << 6) | (t & 0x3F);
        }
        if (!valido) {
            out += U'\uFFFD';
            i = j;  // the bytes consumed so far form the maximal subpart
            continue;
        }
        out += cp;
        i = j;
    }
    return out;
}

std::string codifica_utf8(std::u32string_view s) {
    std::string out;
    for (char32_t c : s) aggiungi_utf8(out, c);
    return out;
}

std::string ripara_utf8(std::string_view s) {
    bool ascii = std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (ascii) return std::string(s);
    return codifica_utf8(decodifica_utf8(s));
}

// ---------------------------------------------------------------------------
// Punycode (RFC 3492)

constexpr std::uint32_t kBase = 36, kTmin = 1, kTmax = 26, kSkew = 38, kDamp = 700;
constexpr std::uint32_t kBiasIniziale = 72, kNIniziale = 128;

std::uint32_t adatta(std::uint32_t delta, std::uint32_t punti, bool primo) {
    delta = primo ? delta / kDamp : delta / 2;
    delta += delta / punti;
    std::uint32_t k = 0;
    while (delta > ((kBase - kTmin) * kTmax) / 2) {
        delta /= kBase - kTmin;
        k += kBase;
    }
    return k + (kBase - kTmin + 1) * delta / (delta + kSkew);
}

char cifra_punycode(std::uint32_t d) { return static_cast<char>(d < 26 ? 'a' + d : '0' + (d - 26)); }

std::optional<std::string> punycode_codifica(std::u32string_view ingresso) {
    std::string out;
    for (char32_t c : ingresso)
        if (c < 0x80) out += static_cast<char>(c);
    const std::uint32_t base_len = static_cast<std::uint32_t>(out.size());
    std::uint32_t h = base_len;
    if (base_len > 0) out += '-';
    std::uint32_t n = kNIniziale, delta = 0, bias = kBiasIniziale;
    const std::uint32_t totale = static_cast<std::uint32_t>(ingresso.size());
    while (h < totale) {
        std::uint32_t m = 0xFFFFFFFF;
        for (char32_t c : ingresso)
            if (c >= n && c < m) m = c;
        const std::uint64_t incremento = static_cast<std::uint64_t>(m - n) * (h + 1);
        if (incremento > 0xFFFFFFFFull - delta) return std::nullopt;
        delta += static_cast<std::uint32_t>(incremento);
        n = m;
        for (char32_t c : ingresso) {
            if (c < n) {
                if (++delta == 0) return std::nullopt;
            }
            if (c == n) {
                std::uint32_t q = delta;
                for (std::uint32_t k = kBase;; k += kBase) {
                    const std::uint32_t t = k <= bias ? kTmin : (k >= bias + kTmax ? kTmax : k - bias);
                    if (q < t) break;
                    out += cifra_punycode(t + (q - t) % (kBase - t));
                    q = (q - t) / (kBase - t);
                }
                out += cifra_punycode(q);
                bias = adatta(delta, h + 1, h == base_len);
                delta = 0;
                ++h;
            }
        }
        ++delta;
        ++n;
    }
    return out;
}

std::optional<std::u32string> punycode_decodifica(std::string_view ingresso) {
    std::u32string out;
    std::size_t inizio = 0;
    const std::size_t trattino = ingresso.rfind('-');
    if (trattino != std::string_view::npos) {
        for (std::size_t i = 0; i < trattino; ++i) {
            const unsigned char c = static_cast<unsigned char>(ingresso[i]);
            if (c >= 0x80) return std::nullopt;
            out += static_cast<char32_t>(c);
        }
        inizio = trattino + 1;
    }
    std::uint32_t n = kNIniziale, i = 0, bias = kBiasIniziale;
    std::size_t pos = inizio;
    while (pos < ingresso.size()) {
        const std::uint32_t vecchio_i = i;
        std::uint32_t w = 1;
        for (std::uint32_t k = kBase;; k += kBase) {
            if (pos >= ingresso.size()) return std::nullopt;
            const char c = ingresso[pos++];
            std::uint32_t cifra_v;
            if (c >= 'a' && c <= 'z') cifra_v = static_cast<std::uint32_t>(c - 'a');
            else if (c >= 'A' && c <= 'Z') cifra_v = static_cast<std::uint32_t>(c - 'A');
            else if (c >= '0' && c <= '9') cifra_v = static_cast<std::uint32_t>(c - '0' + 26);
            else return std::nullopt;
            const std::uint64_t aggiunta = static_cast<std::uint64_t>(cifra_v) * w;
            if (aggiunta > 0xFFFFFFFFull - i) return std::nullopt;
            i += static_cast<std::uint32_t>(aggiunta);
            const std::uint32_t t = k <= bias ? kTmin : (k >= bias + kTmax ? kTmax : k - bias);
            if (cifra_v < t) break;
            const std::uint64_t nuovo_w = static_cast<std::uint64_t>(w) * (kBase - t);
            if (nuovo_w > 0xFFFFFFFFull) return std::nullopt;
            w = static_cast<std::uint32_t>(nuovo_w);
        }
        const std::uint32_t lunghezza = static_cast<std::uint32_t>(out.size()) + 1;
        bias = adatta(i - vecchio_i, lunghezza, vecchio_i == 0);
        if (i / lunghezza > 0x10FFFF - n) return std::nullopt;
        n += i / lunghezza;
        i %= lunghezza;
        if (n < 0x80 || n > 0x10FFFF || (n >= 0xD800 && n <= 0xDFFF)) return std::nullopt;
        out.insert(out.begin() + i, static_cast<char32_t>(n));
        ++i;
    }
    return out;
}

// ---------------------------------------------------------------------------
// Domain to ASCII: a reduced UTS #46 processing (non-transitional, no STD3 rules,
// no DNS length check). See url.hpp for what it leaves out.

// Lower case of the letters of Latin-1, Latin Extended-A, Greek and Cyrillic.
char32_t minuscola_unicode(char32_t c) {
    if (c < 0x80) return (c >= 'A' && c <= 'Z') ? c + 32 : c;
    if ((c >= 0xC0 && c <= 0xDE) && c != 0xD7) return c + 0x20;
    if (c >= 0x100 && c <= 0x17F) {
        if (c == 0x178) return 0xFF;
        if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) return (c % 2 == 1) ? c + 1 : c;
        if (c == 0x138 || c == 0x149 || c == 0x17F) return c;
        return (c % 2 == 0) ? c + 1 : c;
    }
    if (c >= 0x391 && c <= 0x3A9 && c != 0x3A2) return c + 0x20;
    if (c >= 0x410 && c <= 0x42F) return c + 0x20;
    if (c >= 0x400 && c <= 0x40F) return c + 0x50;
    if (c == 0x1E9E) return 0xDF;  // capital sharp s
    return c;
}

bool segno_combinante(char32_t c) {
    return (c >= 0x300 && c <= 0x36F) || (c >= 0x483 && c <= 0x489) || (c >= 0x591 && c <= 0x5BD) ||
           (c >= 0x610 && c <= 0x61A) || (c >= 0x64B && c <= 0x65F) || (c >= 0x1AB0 && c <= 0x1AFF) ||
           (c >= 0x1DC0 && c <= 0x1DFF) || (c >= 0x20D0 && c <= 0x20FF) || (c >= 0xFE20 && c <= 0xFE2F);
}

// Bidi classes as far as the check on right-to-left labels needs them. The
// ranges cover the Hebrew, Arabic and the other right-to-left blocks in detail;
// elsewhere they are coarse (letters L, symbols ON).
enum class Bidi { L, R, AL, AN, EN, ES, CS, ET, ON, BN, NSM };

struct IntervalloBidi {
    char32_t da, a;
    Bidi classe;
};

// Sorted, non-overlapping; code points outside every interval are L.
constexpr IntervalloBidi kIntervalliBidi[] = {
    {0x00, 0x08, Bidi::BN}, {0x0E, 0x1B, Bidi::BN}, {0x21, 0x22, Bidi::ON}, {0x23, 0x25, Bidi::ET},
    {0x26, 0x2A, Bidi::ON}, {0x2B, 0x2B, Bidi::ES}, {0x2C, 0x2C, Bidi::CS}, {0x2D, 0x2D, Bidi::ES},
    {0x2E, 0x2F, Bidi::CS}, {0x30, 0x39, Bidi::EN}, {0x3A, 0x3A, Bidi::CS}, {0x3B, 0x40, Bidi::ON},
    {0x5B, 0x60, Bidi::ON}, {0x7B, 0x7E, Bidi::ON}, {0x7F, 0x9F, Bidi::BN}, {0xA0, 0xA0, Bidi::CS},
    {0xA1, 0xA1, Bidi::ON}, {0xA2, 0xA5, Bidi::ET}, {0xA6, 0xA9, Bidi::ON}, {0xAB, 0xAC, Bidi::ON},
    {0xAD, 0xAD, Bidi::BN}, {0xAE, 0xAF, Bidi::ON}, {0xB0, 0xB1, Bidi::ET}, {0xB2, 0xB3, Bidi::EN},
    {0xB4, 0xB4, Bidi::ON}, {0xB6, 0xB8, Bidi::ON}, {0xB9, 0xB9, Bidi::EN}, {0xBB, 0xBF, Bidi::ON},
    {0xD7, 0xD7, Bidi::ON}, {0xF7, 0xF7, Bidi::ON}, {0x2B9, 0x2FF, Bidi::ON}, {0x300, 0x36F, Bidi::NSM},
    {0x483, 0x489, Bidi::NSM}, {0x58A, 0x58A, Bidi::ON}, {0x58D, 0x58F, Bidi::ON}, {0x590, 0x590, Bidi::R},
    {0x591, 0x5BD, Bidi::NSM}, {0x5BE, 0x5BE, Bidi::R}, {0x5BF, 0x5BF, Bidi::NSM}, {0x5C0, 0x5C0, Bidi::R},
    {0x5C1, 0x5C2, Bidi::NSM}, {0x5C3, 0x5C3, Bidi::R}, {0x5C4, 0x5C5, Bidi::NSM}, {0x5C6, 0x5C6, Bidi::R},
    {0x5C7, 0x5C7, Bidi::NSM}, {0x5C8, 0x5FF, Bidi::R}, {0x600, 0x605, Bidi::AN}, {0x606, 0x607, Bidi::ON},
    {0x608, 0x608, Bidi::AL}, {0x609, 0x60A, Bidi::ET}, {0x60B, 0x60B, Bidi::AL}, {0x60C, 0x60C, Bidi::CS},
    {0x60D, 0x60D, Bidi::AL}, {0x60E, 0x60F, Bidi::ON}, {0x610, 0x61A, Bidi::NSM}, {0x61B, 0x64A, Bidi::AL},
    {0x64B, 0x65F, Bidi::NSM}, {0x660, 0x669, Bidi::AN}, {0x66A, 0x66A, Bidi::ET}, {0x66B, 0x66C, Bidi::AN},
    {0x66D, 0x66F, Bidi::AL}, {0x670, 0x670, Bidi::NSM}, {0x671, 0x6D5, Bidi::AL}, {0x6D6, 0x6DC, Bidi::NSM},
    {0x6DD, 0x6DD, Bidi::AN}, {0x6DE, 0x6DE, Bidi::ON}, {0x6DF, 0x6E4, Bidi::NSM}, {0x6E5, 0x6E6, Bidi::AL},
    {0x6E7, 0x6E8, Bidi::NSM}, {0x6E9, 0x6E9, Bidi::ON}, {0x6EA, 0x6ED, Bidi::NSM}, {0x6EE, 0x6EF, Bidi::AL},
    {0x6F0, 0x6F9, Bidi::EN}, {0x6FA, 0x710, Bidi::AL}, {0x711, 0x711, Bidi::NSM}, {0x712, 0x72F, Bidi::AL},
    {0x730, 0x74A, Bidi::NSM}, {0x74B, 0x7A5, Bidi::AL}, {0x7A6, 0x7B0, Bidi::NSM}, {0x7B1, 0x7BF, Bidi::AL},
    {0x7C0, 0x7EA, Bidi::R}, {0x7EB, 0x7F3, Bidi::NSM}, {0x7F4, 0x7F5, Bidi::R}, {0x7F6, 0x7F9, Bidi::ON},
    {0x7FA, 0x7FC, Bidi::R}, {0x7FD, 0x7FD, Bidi::NSM}, {0x7FE, 0x815, Bidi::R}, {0x816, 0x819, Bidi::NSM},
    {0x81A, 0x81A, Bidi::R}, {0x81B, 0x823, Bidi::NSM}, {0x824, 0x824, Bidi::R}, {0x825, 0x827, Bidi::NSM},
    {0x828, 0x828, Bidi::R}, {0x829, 0x82D, Bidi::NSM}, {0x82E, 0x858, Bidi::R}, {0x859, 0x85B, Bidi::NSM},
    {0x85C, 0x85F, Bidi::R}, {0x860, 0x88F, Bidi::AL}, {0x890, 0x891, Bidi::AN}, {0x892, 0x897, Bidi::AL},
    {0x898, 0x89F, Bidi::NSM}, {0x8A0, 0x8C9, Bidi::AL}, {0x8CA, 0x8E1, Bidi::NSM}, {0x8E2, 0x8E2, Bidi::AN},
    {0x8E3, 0x902, Bidi::NSM}, {0x200B, 0x200D, Bidi::BN}, {0x2010, 0x2BFF, Bidi::ON},
    {0x2E00, 0x2FFF, Bidi::ON}, {0x3000, 0x3004, Bidi::ON}, {0x3008, 0x3020, Bidi::ON},
    {0x302A, 0x302D, Bidi::NSM}, {0x3099, 0x309A, Bidi::NSM}, {0x309B, 0x309C, Bidi::ON},
    {0x30A0, 0x30A0, Bidi::ON}, {0x30FB, 0x30FB, Bidi::ON}, {0xFB1D, 0xFB1D, Bidi::R},
    {0xFB1E, 0xFB1E, Bidi::NSM}, {0xFB1F, 0xFB28, Bidi::R}, {0xFB29, 0xFB29, Bidi::ES},
    {0xFB2A, 0xFB4F, Bidi::R}, {0xFB50, 0xFD3D, Bidi::AL}, {0xFD3E, 0xFD4F, Bidi::ON},
    {0xFD50, 0xFDCF, Bidi::AL}, {0xFDF0, 0xFDFF, Bidi::AL}, {0xFE00, 0xFE0F, Bidi::NSM},
    {0xFE10, 0xFE19, Bidi::ON}, {0xFE20, 0xFE2F, Bidi::NSM}, {0xFE30, 0xFE6F, Bidi::ON},
    {0xFE70, 0xFEFE, Bidi::AL}, {0xFEFF, 0xFEFF, Bidi::BN}, {0x10800, 0x10CFF, Bidi::R},
    {0x10D00, 0x10D23, Bidi::AL}, {0x10D24, 0x10D27, Bidi::NSM}, {0x10D30, 0x10D39, Bidi::AN},
    {0x10D3A, 0x10E5F, Bidi::R}, {0x10E60, 0x10E7E, Bidi::AN}, {0x10E7F, 0x10F2F, Bidi::R},
    {0x10F30, 0x10F45, Bidi::AL}, {0x10F46, 0x10F50, Bidi::NSM}, {0x10F51, 0x10F6F, Bidi::AL},
    {0x10F70, 0x10FFF, Bidi::R}, {0x1E800, 0x1E943, Bidi::R}, {0x1E944, 0x1E94A, Bidi::NSM},
    {0x1E94B, 0x1EC6F, Bidi::R}, {0x1EC70, 0x1ECBF, Bidi::AL}, {0x1ECC0, 0x1ECFF, Bidi::R},
    {0x1ED00, 0x1ED4F, Bidi::AL}, {0x1ED50, 0x1EDFF, Bidi::R}, {0x1EE00, 0x1EEFF, Bidi::AL},
    {0x1EF00, 0x1EFFF, Bidi::R}, {0x1F000, 0x1FAFF, Bidi::ON},
};

Bidi classe_bidi(char32_t c) {
    const auto* fine = std::end(kIntervalliBidi);
    const auto* it = std::upper_bound(std::begin(kIntervalliBidi), fine, c,
                                      [](char32_t v, const IntervalloBidi& i) { return v < i.da; });
    if (it == std::begin(kIntervalliBidi)) return Bidi::L;
    --it;
    return c <= it->a ? it->classe : Bidi::L;
}

bool da_destra_a_sinistra(Bidi b) { return b == Bidi::R || b == Bidi::AL || b == Bidi::AN; }

// The bidi rule, applied to every label of a domain that holds right-to-left
// text (a code point of class R, AL or AN). A label starts with R or AL (a
// right-to-left label) or L (left-to-right). A right-to-left label holds no L,
// ends (before any marks) with R, AL, EN or AN, and does not mix European and
// Arabic-Indic digits; a left-to-right label holds no R, AL or AN and ends
// with L or EN.
bool etichetta_bidi_valida(std::u32string_view etichetta) {
    if (etichetta.empty()) return true;
    const Bidi prima = classe_bidi(etichetta.front());
    if (prima != Bidi::L && prima != Bidi::R && prima != Bidi::AL) return false;
    const bool rtl = prima != Bidi::L;
    bool en = false, an = false;
    Bidi ultima = prima;
    for (char32_t c : etichetta) {
        const Bidi b = classe_bidi(c);
        if (rtl ? b == Bidi::L : da_destra_a_sinistra(b)) return false;
        if (b == Bidi::EN) en = true;
        if (b == Bidi::AN) an = true;
        if (b != Bidi::NSM) ultima = b;
    }
    if (!rtl) return ultima == Bidi::L || ultima == Bidi::EN;
    if (en && an) return false;
    return da_destra_a_sinistra(ultima) || ultima == Bidi::EN;
}

enum class Mappatura { valido, ignorato, vietato };

// Maps one code point; appends the result to `out`.
Mappatura mappa(char32_t c, std::u32string& out) {
    if (c == 0xAD || c == 0x34F || (c >= 0x180B && c <= 0x180D) || c == 0x200B || c == 0x2060 ||
        (c >= 0xFE00 && c <= 0xFE0F) || c == 0xFEFF)
        return Mappatura::ignorato;
    if (c == 0x200C || c == 0x200D) return Mappatura::vietato;  // joiners outside their scripts
    if ((c >= 0x80 && c <= 0x9F) || c == 0xFFFD || (c >= 0xE000 && c <= 0xF8FF) ||
        (c >= 0xFDD0 && c <= 0xFDEF) || (c & 0xFFFE) == 0xFFFE || c >= 0xF0000)
        return Mappatura::vietato;
    if (c == 0x3002 || c == 0xFF0E || c == 0xFF61) {
        out += U'.';
        return Mappatura::valido;
    }
    if (c == 0x130) {  // capital I with dot above: "i" and a combining dot
        out += U'i';
        out += char32_t{0x307};
        return Mappatura::valido;
    }
    if (c >= 0xFF01 && c <= 0xFF5E) c -= 0xFEE0;  // full-width ASCII
    if (c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x202F || c == 0x205F ||
        c == 0x3000)
        c = U' ';
    out += minuscola_unicode(c);
    return Mappatura::valido;
}

bool vietato_nell_host(unsigned char c) {
    switch (c) {
    case 0x00: case '\t': case '\n': case '\r': case ' ': case '#': case '/': case ':': case '<':
    case '>': case '?': case '@': case '[': case '\\': case ']': case '^': case '|':
        return true;
    default:
        return false;
    }
}

bool vietato_nel_dominio(unsigned char c) {
    return vietato_nell_host(c) || c <= 0x1F || c == '%' || c == 0x7F;
}

// Checks a label decoded from Punycode: it must already be in mapped form.
bool etichetta_decodificata_valida(const std::u32string& etichetta) {
    if (etichetta.empty()) return false;
    if (segno_combinante(etichetta.front())) return false;
    for (char32_t c : etichetta) {
        std::u32string m;
        if (mappa(c, m) != Mappatura::valido) return false;
        if (m.size() != 1 || m[0] != c) return false;
        // A dot or a forbidden character hidden in Punycode would change the host.
        if (c == '.' || (c < 0x80 && vietato_nel_dominio(static_cast<unsigned char>(c)))) return false;
    }
    if (etichetta.size() >= 4 && etichetta[0] == 'x' && etichetta[1] == 'n' && etichetta[2] == '-' &&
        etichetta[3] == '-')
        return false;
    return true;
}

std::optional<std::string> dominio_in_ascii(std::string_view dominio) {
    const bool ascii =
        std::all_of(dominio.begin(), dominio.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (ascii) {
        bool ha_xn = false;
        std::size_t inizio = 0;
        while (inizio <= dominio.size()) {
            std::size_t fine = dominio.find('.', inizio);
            if (fine == std::string_view::npos) fine = dominio.size();
            if (inizia_senza_maiuscole(dominio.substr(inizio, fine - inizio), "xn--")) ha_xn = true;
            inizio = fine + 1;
        }
        if (!ha_xn) {
            if (dominio.empty()) return std::nullopt;
            return in_minuscolo(dominio);
        }
    }

    std::u32string mappato;
    for (char32_t c : decodifica_utf8(dominio))
        if (mappa(c, mappato) == Mappatura::vietato) return std::nullopt;

    std::string risultato;
    std::vector<std::u32string> etichette_unicode;
    std::size_t inizio = 0;
    while (inizio <= mappato.size()) {
        std::size_t fine = mappato.find(U'.', inizio);
        if (fine == std::u32string::npos) fine = mappato.size();
        const std::u32string etichetta = mappato.substr(inizio, fine - inizio);
        if (inizio > 0) risultato += '.';
        const bool etichetta_ascii = std::all_of(etichetta.begin(), etichetta.end(), [](char32_t c) { return c < 0x80; });
        if (etichetta.size() >= 4 && etichetta.compare(0, 4, U"xn--") == 0) {
            if (!etichetta_ascii) return std::nullopt;
            const std::string testo = codifica_utf8(etichetta);
            const auto decodificata = punycode_decodifica(std::string_view(testo).substr(4));
            if (!decodificata || !etichetta_decodificata_valida(*decodificata)) return std::nullopt;
            risultato += testo;
            etichette_unicode.push_back(*decodificata);
        } else if (etichetta_ascii) {
            risultato += codifica_utf8(etichetta);
            etichette_unicode.push_back(etichetta);
        } else {
            if (segno_combinante(etichetta.front())) return std::nullopt;
            etichette_unicode.push_back(etichetta);
            const auto codificata = punycode_codifica(etichetta);
            if (!codificata) return std::nullopt;
            risultato += "xn--";
            risultato += *codificata;
        }
        inizio = fine + 1;
    }
    if (risultato.empty()) return std::nullopt;
    const bool dominio_bidi = std::any_of(etichette_unicode.begin(), etichette_unicode.end(), [](const auto& e) {
        return std::any_of(e.begin(), e.end(), [](char32_t c) { return da_destra_a_sinistra(classe_bidi(c)); });
    });
    if (dominio_bidi)
        for (const auto& e : etichette_unicode)
            if (!etichetta_bidi_valida(e)) return std::nullopt;
    return risultato;
}

// ---------------------------------------------------------------------------
// Hosts

std::vector<std::string_view> dividi(std::string_view s, char separatore) {
    std::vector<std::string_view> parti;
    std::size_t inizio = 0;
    while (true) {
        const std::size_t fine = s.find(separatore, inizio);
        if (fine == std::string_view::npos) {
            parti.push_back(s.substr(inizio));
            return parti;
        }
        parti.push_back(s.substr(inizio, fine - inizio));
        inizio = fine + 1;
    }
}

// One part of an IPv4 address; none when it is not a number. Values saturate
// above 2^32, which is out of range anyway.
std::optional<std::uint64_t> numero_ipv4(std::string_view s) {
    if (s.empty()) return std::nullopt;
    unsigned base = 10;
    if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        s.remove_prefix(2);
        base = 16;
    } else if (s.size() >= 2 && s[0] == '0') {
        s.remove_prefix(1);
        base = 8;
    }
    std::uint64_t valore = 0;
    for (char c : s) {
        unsigned d;
        if (base == 16 && esadecimale(c)) d = static_cast<unsigned>(valore_esadecimale(c));
        else if (base == 10 && cifra(c)) d = static_cast<unsigned>(c - '0');
        else if (base == 8 && c >= '0' && c <= '7') d = static_cast<unsigned>(c - '0');
        else return std::nullopt;
        valore = valore * base + d;
        if (valore > (1ull << 40)) valore = 1ull << 40;
    }
    return valore;
}

bool termina_con_numero(std::string_view s) {
    auto parti = dividi(s, '.');
    if (parti.back().empty()) {
        if (parti.size() == 1) return false;
        parti.pop_back();
    }
    const std::string_view ultima = parti.back();
    if (!ultima.empty() && std::all_of(ultima.begin(), ultima.end(), [](char c) { return cifra(c); }))
        return true;
    return numero_ipv4(ultima).has_value();
}

std::optional<std::string> analizza_ipv4(std::string_view s) {
    auto parti = dividi(s, '.');
    if (parti.back().empty() && parti.size() > 1) parti.pop_back();
    if (parti.size() > 4) return std::nullopt;
    std::vector<std::uint64_t> numeri;
    for (std::string_view p : parti) {
        const auto n = numero_ipv4(p);
        if (!n) return std::nullopt;
        numeri.push_back(*n);
    }
    for (std::size_t i = 0; i + 1 < numeri.size(); ++i)
        if (numeri[i] > 255) return std::nullopt;
    const std::uint64_t limite = 1ull << (8 * (5 - numeri.size()));
    if (numeri.back() >= limite) return std::nullopt;
    std::uint64_t indirizzo = numeri.back();
    for (std::size_t i = 0; i + 1 < numeri.size(); ++i) indirizzo += numeri[i] << (8 * (3 - i));
    std::string out;
    for (int i = 3; i >= 0; --i) {
        out += std::to_string((indirizzo >> (8 * i)) & 0xFF);
        if (i > 0) out += '.';
    }
    return out;
}

std::optional<std::string> analizza_ipv6(std::string_view s) {
    std::array<std::uint16_t, 8> indirizzo{};
    std::size_t pezzo = 0;
    std::optional<std::size_t> compressione;
    std::size_t p = 0;
    const auto c = [&](std::size_t i) -> int { return i < s.size() ? static_cast<unsigned char>(s[i]) : kFine; };

    if (c(p) == ':') {
        if (c(p + 1) != ':') return std::nullopt;
        p += 2;
        ++pezzo;
        compressione = pezzo;
    }
    while (c(p) != kFine) {
        if (pezzo == 8) return std::nullopt;
        if (c(p) == ':') {
            if (compressione) return std::nullopt;
            ++p;
            ++pezzo;
            compressione = pezzo;
            continue;
        }
        unsigned valore = 0;
        std::size_t lunghezza = 0;
        while (lunghezza < 4 && esadecimale(c(p))) {
            valore = valore * 16 + static_cast<unsigned>(valore_esadecimale(c(p)));
            ++p;
            ++lunghezza;
        }
        if (c(p) == '.') {
            if (lunghezza == 0) return std::nullopt;
            p -= lunghezza;
            if (pezzo > 6) return std::nullopt;
            int numeri_visti = 0;
            while (c(p) != kFine) {
                std::optional<unsigned> parte;
                if (numeri_visti > 0) {
                    if (c(p) == '.' && numeri_visti < 4) ++p;
                    else return std::nullopt;
                }
                if (!cifra(c(p))) return std::nullopt;
                while (cifra(c(p))) {
                    const unsigned numero = static_cast<unsigned>(c(p) - '0');
                    if (!parte) parte = numero;
                    else if (*parte == 0) return std::nullopt;
                    else parte = *parte * 10 + numero;
                    if (*parte > 255) return std::nullopt;
                    ++p;
                }
                indirizzo[pezzo] = static_cast<std::uint16_t>(indirizzo[pezzo] * 0x100 + *parte);
                ++numeri_visti;
                if (numeri_visti == 2 || numeri_visti == 4) ++pezzo;
            }
            if (numeri_visti != 4) return std::nullopt;
            break;
        } else if (c(p) == ':') {
            ++p;
            if (c(p) == kFine) return std::nullopt;
        } else if (c(p) != kFine) {
            return std::nullopt;
        }
        indirizzo[pezzo] = static_cast<std::uint16_t>(valore);
        ++pezzo;
    }
    if (compressione) {
        std::size_t scambi = pezzo - *compressione;
        pezzo = 7;
        while (pezzo != 0 && scambi > 0) {
            std::swap(indirizzo[pezzo], indirizzo[*compressione + scambi - 1]);
            --pezzo;
            --scambi;
        }
    } else if (pezzo != 8) {
        return std::nullopt;
    }

    // Serialization: the first longest run of two or more zero pieces becomes "::".
    std::optional<std::size_t> comprimi;
    std::size_t migliore = 1;
    for (std::size_t i = 0; i < 8;) {
        if (indirizzo[i] != 0) {
            ++i;
            continue;
        }
        std::size_t j = i;
        while (j < 8 && indirizzo[j] == 0) ++j;
        if (j - i > migliore) {
            migliore = j - i;
            comprimi = i;
        }
        i = j;
    }
    static constexpr char kCifre[] = "0123456789abcdef";
    std::string out = "[";
    bool ignora_zeri = false;
    for (std::size_t i = 0; i < 8; ++i) {
        if (ignora_zeri && indirizzo[i] == 0) continue;
        ignora_zeri = false;
        if (comprimi && *comprimi == i) {
            out += (i == 0) ? "::" : ":";
            ignora_zeri = true;
            continue;
        }
        std::string pezzo_testo;
        unsigned v = indirizzo[i];
        do {
            pezzo_testo.insert(pezzo_testo.begin(), kCifre[v & 0xF]);
            v >>= 4;
        } while (v != 0);
        out += pezzo_testo;
        if (i != 7) out += ':';
    }
    out += ']';
    return out;
}

struct EsitoHost {
    std::optional<std::string> host;
    const char* errore = nullptr;
};

EsitoHost analizza_host(std::string_view ingresso, bool non_speciale) {
    if (!ingresso.empty() && ingresso.front() == '[') {
        if (ingresso.back() != ']' || ingresso.size() < 2) return {std::nullopt, "invalid IPv6 address"};
        auto v6 = analizza_ipv6(ingresso.substr(1, ingresso.size() - 2));
        if (!v6) return {std::nullopt, "invalid IPv6 address"};
        return {std::move(v6), nullptr};
    }
    if (non_speciale) {
        for (char c : ingresso)
            if (vietato_nell_host(static_cast<unsigned char>(c))) return {std::nullopt, "invalid host"};
        return {codifica(ingresso, Insieme::controlli_c0), nullptr};
    }
    const std::string dominio = decodifica_percentuale(ingresso);
    auto ascii = dominio_in_ascii(dominio);
    if (!ascii) return {std::nullopt, "invalid host"};
    for (char c : *ascii)
        if (vietato_nel_dominio(static_cast<unsigned char>(c))) return {std::nullopt, "invalid host"};
    if (termina_con_numero(*ascii)) {
        auto v4 = analizza_ipv4(*ascii);
        if (!v4) return {std::nullopt, "invalid IPv4 address"};
        return {std::move(v4), nullptr};
    }
    return {std::move(ascii), nullptr};
}

// ---------------------------------------------------------------------------
// Schemes and path helpers

std::optional<std::uint16_t> porta_predefinita(std::string_view schema) {
    if (schema == "http" || schema == "ws") return 80;
    if (schema == "https" || schema == "wss") return 443;
    if (schema == "ftp") return 21;
    return std::nullopt;
}

bool schema_speciale(std::string_view schema) {
    return schema == "http" || schema == "https" || schema == "ws" || schema == "wss" || schema == "ftp" ||
           schema == "file";
}

bool lettera_di_unita(std::string_view s) {
    return s.size() == 2 && alfa(s[0]) && (s[1] == ':' || s[1] == '|');
}

bool lettera_di_unita_normalizzata(std::string_view s) {
    return s.size() == 2 && alfa(s[0]) && s[1] == ':';
}

bool inizia_con_lettera_di_unita(std::string_view s) {
    if (s.size() < 2 || !lettera_di_unita(s.substr(0, 2))) return false;
    if (s.size() == 2) return true;
    const char c = s[2];
    return c == '/' || c == '\\' || c == '?' || c == '#';
}

bool segmento_punto(std::string_view s) { return s == "." || uguali_senza_maiuscole(s, "%2e"); }

bool segmento_due_punti(std::string_view s) {
    return s == ".." || uguali_senza_maiuscole(s, ".%2e") || uguali_senza_maiuscole(s, "%2e.") ||
           uguali_senza_maiuscole(s, "%2e%2e");
}

// Leading and trailing C0 controls and spaces go; tabs and newlines go everywhere.
std::string pulisci(std::string_view ingresso) {
    std::size_t inizio = 0, fine = ingresso.size();
    while (inizio < fine && static_cast<unsigned char>(ingresso[inizio]) <= 0x20) ++inizio;
    while (fine > inizio && static_cast<unsigned char>(ingresso[fine - 1]) <= 0x20) --fine;
    std::string out;
    out.reserve(fine - inizio);
    for (std::size_t i = inizio; i < fine; ++i) {
        const char c = ingresso[i];
        if (c != '\t' && c != '\n' && c != '\r') out += c;
    }
    return ripara_utf8(out);
}

}  // namespace

// ---------------------------------------------------------------------------
// The state machine

class AnalizzatoreUrl {
public:
    static RisultatoUrl analizza(std::string_view ingresso, const Url* base);

private:
    enum class Stato {
        inizio_schema, schema, senza_schema, speciale_relativo_o_autorita, percorso_o_autorita,
        relativo, barra_relativa, barre_autorita_speciale, ignora_barre_autorita_speciale, autorita,
        host, porta, file, barra_file, host_file, inizio_percorso, percorso, percorso_opaco, query,
        frammento
    };

    static void accorcia_percorso(Url& url) {
        if (url.scheme_ == "file" && url.segmenti_.size() == 1 &&
            lettera_di_unita_normalizzata(url.segmenti_[0]))
            return;
        if (!url.segmenti_.empty()) url.segmenti_.pop_back();
    }

    static RisultatoUrl fallimento(const char* errore) { return RisultatoUrl{std::nullopt, errore}; }
};

RisultatoUrl AnalizzatoreUrl::analizza(std::string_view ingresso_grezzo, const Url* base) {
    const std::string s = pulisci(ingresso_grezzo);
    const std::int64_t n = static_cast<std::int64_t>(s.size());
    Url url;
    Stato stato = Stato::inizio_schema;
    std::string buffer;
    bool chiocciola_vista = false, dentro_parentesi = false, password_vista = false;

    const auto carattere = [&](std::int64_t i) -> int {
        return (i >= 0 && i < n) ? static_cast<unsigned char>(s[static_cast<std::size_t>(i)]) : kFine;
    };
    const auto resto = [&](std::int64_t i) -> std::string_view {
        const std::int64_t da = std::min(std::max<std::int64_t>(i + 1, 0), n);
        return std::string_view(s).substr(static_cast<std::size_t>(da));
    };

    for (std::int64_t p = 0;; ++p) {
        const int c = carattere(p);
        const bool speciale = schema_speciale(url.scheme_);
        switch (stato) {
        case Stato::inizio_schema:
            if (alfa(c)) {
                buffer += minuscola(static_cast<char>(c));
                stato = Stato::schema;
            } else {
                stato = Stato::senza_schema;
                --p;
            }
            break;

        case Stato::schema:
            if (alfanumerico(c) || c == '+' || c == '-' || c == '.') {
                buffer += minuscola(static_cast<char>(c));
            } else if (c == ':') {
                url.scheme_ = buffer;
                buffer.clear();
                if (url.scheme_ == "file") {
                    stato = Stato::file;
                } else if (schema_speciale(url.scheme_) && base && base->scheme_ == url.scheme_) {
                    stato = Stato::speciale_relativo_o_autorita;
                } else if (schema_speciale(url.scheme_)) {
                    stato = Stato::barre_autorita_speciale;
                } else if (!resto(p).empty() && resto(p).front() == '/') {
                    stato = Stato::percorso_o_autorita;
                    ++p;
                } else {
                    url.percorso_opaco_ = true;
                    stato = Stato::percorso_opaco;
                }
            } else {
                buffer.clear();
                stato = Stato::senza_schema;
                p = -1;
            }
            break;

        case Stato::senza_schema:
            if (!base || (base->percorso_opaco_ && c != '#')) return fallimento("missing scheme");
            if (base->percorso_opaco_ && c == '#') {
                url.scheme_ = base->scheme_;
                url.percorso_opaco_ = true;
                url.percorso_opaco_testo_ = base->percorso_opaco_testo_;
                url.query_ = base->query_;
                url.frammento_ = std::string();
                stato = Stato::frammento;
            } else if (base->scheme_ != "file") {
                stato = Stato::relativo;
                --p;
            } else {
                stato = Stato::file;
                --p;
            }
            break;

        case Stato::speciale_relativo_o_autorita:
            if (c == '/' && !resto(p).empty() && resto(p).front() == '/') {
                stato = Stato::ignora_barre_autorita_speciale;
                ++p;
            } else {
                stato = Stato::relativo;
                --p;
            }
            break;

        case Stato::percorso_o_autorita:
            if (c == '/') {
                stato = Stato::autorita;
            } else {
                stato = Stato::percorso;
                --p;
            }
            break;

        case Stato::relativo:
            url.scheme_ = base->scheme_;
            if (c == '/' || (schema_speciale(url.scheme_) && c == '\\')) {
                stato = Stato::barra_relativa;
            } else {
                url.username_ = base->username_;
                url.password_ = base->password_;
                url.host_ = base->host_;
                url.porta_ = base->porta_;
                url.segmenti_ = base->segmenti_;
                url.query_ = base->query_;
                if (c == '?') {
                    url.query_ = std::string();
                    stato = Stato::query;
                } else if (c == '#') {
                    url.frammento_ = std::string();
                    stato = Stato::frammento;
                } else if (c != kFine) {
                    url.query_.reset();
                    accorcia_percorso(url);
                    stato = Stato::percorso;
                    --p;
                }
            }
            break;

        case Stato::barra_relativa:
            if (speciale && (c == '/' || c == '\\')) {
                stato = Stato::ignora_barre_autorita_speciale;
            } else if (c == '/') {
                stato = Stato::autorita;
            } else {
                url.username_ = base->username_;
                url.password_ = base->password_;
                url.host_ = base->host_;
                url.porta_ = base->porta_;
                stato = Stato::percorso;
                --p;
            }
            break;

        case Stato::barre_autorita_speciale:
            if (c == '/' && !resto(p).empty() && resto(p).front() == '/') {
                stato = Stato::ignora_barre_autorita_speciale;
                ++p;
            } else {
                stato = Stato::ignora_barre_autorita_speciale;
                --p;
            }
            break;

        case Stato::ignora_barre_autorita_speciale:
            if (c != '/' && c != '\\') {
                stato = Stato::autorita;
                --p;
            }
            break;

        case Stato::autorita:
            if (c == '@') {
                if (chiocciola_vista) buffer.insert(0, "%40");
                chiocciola_vista = true;
                for (char b : buffer) {
                    if (b == ':' && !password_vista) {
                        password_vista = true;
                        continue;
                    }
                    aggiungi_codificato(password_vista ? url.password_ : url.username_,
                                        static_cast<unsigned char>(b), Insieme::userinfo);
                }
                buffer.clear();
            } else if (c == kFine || c == '/' || c == '?' || c == '#' || (speciale && c == '\\')) {
                if (chiocciola_vista && buffer.empty()) return fallimento("missing host");
                p -= static_cast<std::int64_t>(buffer.size()) + 1;
                buffer.clear();
                stato = Stato::host;
            } else {
                buffer += static_cast<char>(c);
            }
            break;

        case Stato::host:
            if (c == ':' && !dentro_parentesi) {
                if (buffer.empty()) return fallimento("missing host");
                auto esito = analizza_host(buffer, !speciale);
                if (!esito.host) return fallimento(esito.errore);
                url.host_ = std::move(esito.host);
                buffer.clear();
                stato = Stato::porta;
            } else if (c == kFine || c == '/' || c == '?' || c == '#' || (speciale && c == '\\')) {
                --p;
                if (speciale && buffer.empty()) return fallimento("missing host");
                auto esito = analizza_host(buffer, !speciale);
                if (!esito.host) return fallimento(esito.errore);
                url.host_ = std::move(esito.host);
                buffer.clear();
                stato = Stato::inizio_percorso;
            } else {
                if (c == '[') dentro_parentesi = true;
                if (c == ']') dentro_parentesi = false;
                buffer += static_cast<char>(c);
            }
            break;

        case Stato::porta:
            if (cifra(c)) {
                buffer += static_cast<char>(c);
            } else if (c == kFine || c == '/' || c == '?' || c == '#' || (speciale && c == '\\')) {
                if (!buffer.empty()) {
                    std::uint32_t valore = 0;
                    for (char d : buffer) {
                        valore = valore * 10 + static_cast<std::uint32_t>(d - '0');
                        if (valore > 65535) return fallimento("invalid port");
                    }
                    const auto predefinita = porta_predefinita(url.scheme_);
                    if (predefinita && *predefinita == valore) url.porta_.reset();
                    else url.porta_ = static_cast<std::uint16_t>(valore);
                    buffer.clear();
                }
                stato = Stato::inizio_percorso;
                --p;
            } else {
                return fallimento("invalid port");
            }
            break;

        case Stato::file:
            url.scheme_ = "file";
            url.host_ = std::string();
            if (c == '/' || c == '\\') {
                stato = Stato::barra_file;
            } else if (base && base->scheme_ == "file") {
                url.host_ = base->host_;
                url.segmenti_ = base->segmenti_;
                url.query_ = base->query_;
                if (c == '?') {
                    url.query_ = std::string();
                    stato = Stato::query;
                } else if (c == '#') {
                    url.frammento_ = std::string();
                    stato = Stato::frammento;
                } else if (c != kFine) {
                    url.query_.reset();
                    if (!inizia_con_lettera_di_unita(resto(p - 1))) accorcia_percorso(url);
                    else url.segmenti_.clear();
                    stato = Stato::percorso;
                    --p;
                }
            } else {
                stato = Stato::percorso;
                --p;
            }
            break;

        case Stato::barra_file:
            if (c == '/' || c == '\\') {
                stato = Stato::host_file;
            } else {
                if (base && base->scheme_ == "file") {
                    url.host_ = base->host_;
                    if (!inizia_con_lettera_di_unita(resto(p - 1)) && !base->segmenti_.empty() &&
                        lettera_di_unita_normalizzata(base->segmenti_[0]))
                        url.segmenti_.push_back(base->segmenti_[0]);
                }
                stato = Stato::percorso;
                --p;
            }
            break;

        case Stato::host_file:
            if (c == kFine || c == '/' || c == '\\' || c == '?' || c == '#') {
                --p;
                if (lettera_di_unita(buffer)) {
                    // "file://C:/x": the drive letter stays in the buffer and starts the path.
                    stato = Stato::percorso;
                } else if (buffer.empty()) {
                    url.host_ = std::string();
                    stato = Stato::inizio_percorso;
                } else {
                    auto esito = analizza_host(buffer, false);
                    if (!esito.host) return fallimento(esito.errore);
                    if (*esito.host == "localhost") esito.host = std::string();
                    url.host_ = std::move(esito.host);
                    buffer.clear();
                    stato = Stato::inizio_percorso;
                }
            } else {
                buffer += static_cast<char>(c);
            }
            break;

        case Stato::inizio_percorso:
            if (speciale) {
                stato = Stato::percorso;
                if (c != '/' && c != '\\') --p;
            } else if (c == '?') {
                url.query_ = std::string();
                stato = Stato::query;
            } else if (c == '#') {
                url.frammento_ = std::string();
                stato = Stato::frammento;
            } else if (c != kFine) {
                stato = Stato::percorso;
                if (c != '/') --p;
            }
            break;

        case Stato::percorso:
            if (c == kFine || c == '/' || (speciale && c == '\\') || c == '?' || c == '#') {
                const bool barra = c == '/' || (speciale && c == '\\');
                if (segmento_due_punti(buffer)) {
                    accorcia_percorso(url);
                    if (!barra) url.segmenti_.emplace_back();
                } else if (segmento_punto(buffer) && !barra) {
                    url.segmenti_.emplace_back();
                } else if (!segmento_punto(buffer)) {
                    if (url.scheme_ == "file" && url.segmenti_.empty() && lettera_di_unita(buffer))
                        buffer[1] = ':';
                    url.segmenti_.push_back(buffer);
                }
                buffer.clear();
                if (c == '?') {
                    url.query_ = std::string();
                    stato = Stato::query;
                } else if (c == '#') {
                    url.frammento_ = std::string();
                    stato = Stato::frammento;
                }
            } else {
                aggiungi_codificato(buffer, static_cast<unsigned char>(c), Insieme::percorso);
            }
            break;

        case Stato::percorso_opaco:
            if (c == '?') {
                url.query_ = std::string();
                stato = Stato::query;
            } else if (c == '#') {
                url.frammento_ = std::string();
                stato = Stato::frammento;
            } else if (c != kFine) {
                aggiungi_codificato(url.percorso_opaco_testo_, static_cast<unsigned char>(c),
                                    Insieme::controlli_c0);
            }
            break;

        case Stato::query:
            if (c == '#' || c == kFine) {
                *url.query_ += codifica(buffer, speciale ? Insieme::query_speciale : Insieme::query);
                buffer.clear();
                if (c == '#') {
                    url.frammento_ = std::string();
                    stato = Stato::frammento;
                }
            } else {
                buffer += static_cast<char>(c);
            }
            break;

        case Stato::frammento:
            if (c != kFine) aggiungi_codificato(*url.frammento_, static_cast<unsigned char>(c), Insieme::frammento);
            break;
        }
        if (p >= n) break;
    }
    return RisultatoUrl{std::move(url), std::string()};
}

RisultatoUrl Url::analizza(std::string_view input, const Url* base) {
    return AnalizzatoreUrl::analizza(input, base);
}

// ---------------------------------------------------------------------------
// Serialization and getters

bool Url::special() const { return schema_speciale(scheme_); }

std::string Url::href() const {
    std::string out = scheme_ + ":";
    if (host_) {
        out += "//";
        if (!username_.empty() || !password_.empty()) {
            out += username_;
            if (!password_.empty()) out += ":" + password_;
            out += "@";
        }
        out += host();
    } else if (!percorso_opaco_ && segmenti_.size() > 1 && segmenti_[0].empty()) {
        out += "/.";
    }
    out += pathname();
    if (query_) out += "?" + *query_;
    if (frammento_) out += "#" + *frammento_;
    return out;
}

std::string Url::protocol() const { return scheme_ + ":"; }
std::string Url::username() const { return username_; }
std::string Url::password() const { return password_; }

std::string Url::host() const {
    if (!host_) return std::string();
    if (!porta_) return *host_;
    return *host_ + ":" + std::to_string(*porta_);
}

std::string Url::hostname() const { return host_ ? *host_ : std::string(); }
std::string Url::port() const { return porta_ ? std::to_string(*porta_) : std::string(); }

std::string Url::pathname() const {
    if (percorso_opaco_) return percorso_opaco_testo_;
    std::string out;
    for (const auto& segmento : segmenti_) out += "/" + segmento;
    return out;
}

std::string Url::search() const { return (query_ && !query_->empty()) ? "?" + *query_ : std::string(); }
std::string Url::hash() const { return (frammento_ && !frammento_->empty()) ? "#" + *frammento_ : std::string(); }

std::string Url::origin() const {
    if (scheme_ == "blob") {
        // The origin of the URL the blob was made from, when that is http(s).
        auto interno = Url::analizza(pathname());
        if (interno && (interno.url->scheme_ == "http" || interno.url->scheme_ == "https"))
            return interno.url->origin();
        return "null";
    }
    if (scheme_ == "http" || scheme_ == "https" || scheme_ == "ws" || scheme_ == "wss" || scheme_ == "ftp")
        return scheme_ + "://" + host();
    return "null";
}

}  // namespace lumora::util
