// WHATWG URL parser: the basic URL parser state machine, the host parser
// (domain, IPv4, IPv6, opaque host) and the serializer.
//
// The parser works on the UTF-8 bytes of the input. Every decision of the state
// machine is taken on ASCII code points, and every percent-encode set includes
// all code points above U+007E, so encoding byte by byte gives the same result
// as encoding code point by code point. Invalid UTF-8 is first replaced by
// U+FFFD, as a browser does when it decodes the text.
//
// It reads the input in place (a cleaned copy is made only when the input holds
// tabs, newlines or invalid UTF-8), writes each component straight into the URL
// and decides what depends on the scheme once, when the scheme is known.

#include "util/url.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <utility>

#include "util/tabelle_unicode.hpp"

namespace lumora::util {

namespace {

namespace uni = unicode;

constexpr int kFine = -1;  // end of input

// ---------------------------------------------------------------------------
// Character classes

constexpr bool alfa(int c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
constexpr bool cifra(int c) {
    return c >= '0' && c <= '9';
}
constexpr bool alfanumerico(int c) {
    return alfa(c) || cifra(c);
}
constexpr bool esadecimale(int c) {
    return cifra(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
constexpr int valore_esadecimale(int c) {
    if (cifra(c)) return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return c - 'A' + 10;
}
constexpr char minuscola(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
}

bool uguali_senza_maiuscole(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (minuscola(a[i]) != minuscola(b[i])) return false;
    return true;
}

// ---------------------------------------------------------------------------
// Percent-encode sets, one bit each in a table of the 256 byte values.

enum Insieme : std::uint8_t {
    controlli_c0 = 1,
    frammento = 2,
    query = 4,
    query_speciale = 8,
    percorso = 16,
    userinfo = 32,
};

constexpr std::array<std::uint8_t, 256> crea_tabella_insiemi() {
    std::array<std::uint8_t, 256> t{};
    for (int c = 0; c < 256; ++c) {
        std::uint8_t bit = 0;
        if (c < 0x20 || c > 0x7E) {
            bit = 0xFF;
        } else {
            const bool q = c == ' ' || c == '"' || c == '#' || c == '<' || c == '>';
            if (c == ' ' || c == '"' || c == '<' || c == '>' || c == '`') bit |= frammento;
            if (q) bit |= query;
            if (q || c == '\'') bit |= query_speciale;
            const bool p = q || c == '?' || c == '^' || c == '`' || c == '{' || c == '}';
            if (p) bit |= percorso;
            if (p || c == '/' || c == ':' || c == ';' || c == '=' || c == '@' ||
                (c >= '[' && c <= ']') || c == '|')
                bit |= userinfo;
        }
        t[static_cast<std::size_t>(c)] = bit;
    }
    return t;
}

constexpr std::array<std::uint8_t, 256> kInsiemi = crea_tabella_insiemi();
constexpr char kCifreMaiuscole[] = "0123456789ABCDEF";

inline void aggiungi_codificato(std::string& out, unsigned char c, Insieme insieme) {
    if (kInsiemi[c] & insieme) {
        const char tripla[3] = {'%', kCifreMaiuscole[c >> 4], kCifreMaiuscole[c & 0x0F]};
        out.append(tripla, 3);
    } else {
        out += static_cast<char>(c);
    }
}

// Appends `s` encoded, copying the runs that need no encoding in one go.
void aggiungi_codificati(std::string& out, std::string_view s, Insieme insieme) {
    std::size_t da = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (kInsiemi[c] & insieme) {
            out.append(s.data() + da, i - da);
            aggiungi_codificato(out, c, insieme);
            da = i + 1;
        }
    }
    out.append(s.data() + da, s.size() - da);
}

std::string decodifica_percentuale(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size() && esadecimale(s[i + 1]) && esadecimale(s[i + 2])) {
            out +=
                static_cast<char>(valore_esadecimale(s[i + 1]) * 16 + valore_esadecimale(s[i + 2]));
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

// Whether `s` is well-formed UTF-8 (the decoder above would change nothing).
bool utf8_valido(std::string_view s) {
    std::size_t i = 0;
    const std::size_t n = s.size();
    while (i < n) {
        const unsigned char b = static_cast<unsigned char>(s[i]);
        if (b < 0x80) {
            ++i;
            continue;
        }
        int seguito;
        unsigned char minimo = 0x80, massimo = 0xBF;
        if (b >= 0xC2 && b <= 0xDF) {
            seguito = 1;
        } else if (b >= 0xE0 && b <= 0xEF) {
            seguito = 2;
            if (b == 0xE0) minimo = 0xA0;
            if (b == 0xED) massimo = 0x9F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            seguito = 3;
            if (b == 0xF0) minimo = 0x90;
            if (b == 0xF4) massimo = 0x8F;
        } else {
            return false;
        }
        if (i + static_cast<std::size_t>(seguito) >= n) return false;
        for (int k = 1; k <= seguito; ++k) {
            const unsigned char t = static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]);
            if (t < minimo || t > massimo) return false;
            minimo = 0x80;
            massimo = 0xBF;
        }
        i += static_cast<std::size_t>(seguito) + 1;
    }
    return true;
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

char cifra_punycode(std::uint32_t d) {
    return static_cast<char>(d < 26 ? 'a' + d : '0' + (d - 26));
}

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
                    const std::uint32_t t =
                        k <= bias ? kTmin : (k >= bias + kTmax ? kTmax : k - bias);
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
            if (c >= 'a' && c <= 'z')
                cifra_v = static_cast<std::uint32_t>(c - 'a');
            else if (c >= 'A' && c <= 'Z')
                cifra_v = static_cast<std::uint32_t>(c - 'A');
            else if (c >= '0' && c <= '9')
                cifra_v = static_cast<std::uint32_t>(c - '0' + 26);
            else
                return std::nullopt;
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
// NFC (Unicode normalization form C), on the generated tables.

constexpr char32_t kSBase = 0xAC00, kLBase = 0x1100, kVBase = 0x1161, kTBase = 0x11A7;
constexpr char32_t kLCount = 19, kVCount = 21, kTCount = 28, kNCount = kVCount * kTCount,
                   kSCount = kLCount * kNCount;

void scomponi(char32_t c, std::u32string& out) {
    if (c >= kSBase && c < kSBase + kSCount) {
        const char32_t s = c - kSBase;
        out += static_cast<char32_t>(kLBase + s / kNCount);
        out += static_cast<char32_t>(kVBase + (s % kNCount) / kTCount);
        if (s % kTCount != 0) out += static_cast<char32_t>(kTBase + s % kTCount);
        return;
    }
    if (c < 0xC0) {
        out += c;
        return;
    }
    const auto* fine = uni::kScomposizioni + uni::kScomposizioniVoci;
    const auto* it =
        std::lower_bound(uni::kScomposizioni, fine, c,
                         [](const uni::Scomposizione& s, char32_t v) { return s.cp < v; });
    if (it == fine || it->cp != c) {
        out += c;
        return;
    }
    out.append(uni::kScomposti + it->inizio, it->lunghezza);
}

bool componi(char32_t a, char32_t b, char32_t& composto) {
    if (a >= kLBase && a < kLBase + kLCount && b >= kVBase && b < kVBase + kVCount) {
        composto = kSBase + ((a - kLBase) * kVCount + (b - kVBase)) * kTCount;
        return true;
    }
    if (a >= kSBase && a < kSBase + kSCount && (a - kSBase) % kTCount == 0 && b > kTBase &&
        b < kTBase + kTCount) {
        composto = a + (b - kTBase);
        return true;
    }
    const auto* fine = uni::kComposizioni + uni::kComposizioniVoci;
    const auto* it = std::lower_bound(
        uni::kComposizioni, fine, std::pair{a, b},
        [](const uni::Composizione& c, std::pair<char32_t, char32_t> v) {
            return c.prima < v.first || (c.prima == v.first && c.seconda < v.second);
        });
    if (it == fine || it->prima != a || it->seconda != b) return false;
    composto = it->composta;
    return true;
}

std::u32string nfc(std::u32string_view s) {
    std::u32string d;
    d.reserve(s.size());
    for (char32_t c : s) scomponi(c, d);
    // Canonical ordering: marks sorted by combining class, stably, between starters.
    for (std::size_t i = 1; i < d.size(); ++i) {
        const auto classe = uni::classe_combinante(d[i]);
        if (classe == 0) continue;
        std::size_t j = i;
        while (j > 0 && uni::classe_combinante(d[j - 1]) > classe) {
            std::swap(d[j], d[j - 1]);
            --j;
        }
    }
    if (d.empty()) return d;
    // Canonical composition.
    std::size_t iniziale = 0, scritti = 1;
    int ultima_classe = uni::classe_combinante(d[0]) == 0 ? 0 : 256;
    for (std::size_t i = 1; i < d.size(); ++i) {
        const char32_t c = d[i];
        const int classe = uni::classe_combinante(c);
        char32_t composto;
        if ((ultima_classe < classe || ultima_classe == 0) && componi(d[iniziale], c, composto)) {
            d[iniziale] = composto;
            continue;
        }
        if (classe == 0) iniziale = scritti;
        ultima_classe = classe;
        d[scritti++] = c;
    }
    d.resize(scritti);
    return d;
}

// ---------------------------------------------------------------------------
// Domain to ASCII: UTS #46 ToASCII with CheckHyphens off, CheckBidi and
// CheckJoiners on, UseSTD3ASCIIRules off, nontransitional processing,
// VerifyDnsLength off, and invalid Punycode an error.

bool da_destra_a_sinistra(uni::Bidi b) {
    return b == uni::Bidi::R || b == uni::Bidi::AL || b == uni::Bidi::AN;
}

// The bidi rule of IDNA2008 on one label of a domain that holds right-to-left
// text: a label starts with R or AL (right-to-left) or L (left-to-right); a
// right-to-left label holds only R, AL, AN, EN, ES, CS, ET, ON, BN and NSM,
// ends (before any NSM) with R, AL, EN or AN, and does not mix EN and AN; a
// left-to-right label holds only L, EN, ES, CS, ET, ON, BN and NSM and ends
// (before any NSM) with L or EN.
bool etichetta_bidi_valida(std::u32string_view etichetta) {
    using uni::Bidi;
    if (etichetta.empty()) return true;
    const Bidi prima = uni::classe_bidi(etichetta.front());
    if (prima != Bidi::L && prima != Bidi::R && prima != Bidi::AL) return false;
    const bool rtl = prima != Bidi::L;
    bool en = false, an = false;
    Bidi ultima = prima;
    for (char32_t c : etichetta) {
        const Bidi b = uni::classe_bidi(c);
        switch (b) {
            case Bidi::EN:
            case Bidi::ES:
            case Bidi::CS:
            case Bidi::ET:
            case Bidi::ON:
            case Bidi::BN:
                break;
            case Bidi::NSM:
                continue;
            case Bidi::L:
                if (rtl) return false;
                break;
            case Bidi::R:
            case Bidi::AL:
            case Bidi::AN:
                if (!rtl) return false;
                break;
            default:
                return false;
        }
        if (b == Bidi::EN) en = true;
        if (b == Bidi::AN) an = true;
        ultima = b;
    }
    if (!rtl) return ultima == Bidi::L || ultima == Bidi::EN;
    if (en && an) return false;
    return da_destra_a_sinistra(ultima) || ultima == Bidi::EN;
}

// The context rules of the joiners (IDNA2008 CONTEXTJ): ZERO WIDTH JOINER only
// after a virama; ZERO WIDTH NON-JOINER after a virama or between a left- or
// dual-joining letter and a right- or dual-joining one (transparent ones
// between them allowed).
bool joiner_validi(std::u32string_view e) {
    constexpr std::uint8_t kVirama = 9;
    for (std::size_t i = 0; i < e.size(); ++i) {
        const char32_t c = e[i];
        if (c != 0x200C && c != 0x200D) continue;
        if (i > 0 && uni::classe_combinante(e[i - 1]) == kVirama) continue;
        if (c == 0x200D) return false;
        bool sinistra = false, destra = false;
        for (std::size_t j = i; j-- > 0;) {
            const auto t = uni::tipo_unione(e[j]);
            if (t == uni::Unione::T) continue;
            sinistra = t == uni::Unione::L || t == uni::Unione::D;
            break;
        }
        for (std::size_t j = i + 1; j < e.size(); ++j) {
            const auto t = uni::tipo_unione(e[j]);
            if (t == uni::Unione::T) continue;
            destra = t == uni::Unione::R || t == uni::Unione::D;
            break;
        }
        if (!sinistra || !destra) return false;
    }
    return true;
}

bool inizia_con_xn(std::u32string_view e) {
    return e.size() >= 4 && e[0] == 'x' && e[1] == 'n' && e[2] == '-' && e[3] == '-';
}

// The validity criteria of a label (empty labels pass: no DNS length check).
bool etichetta_valida(std::u32string_view e, bool da_punycode) {
    if (e.empty()) return true;
    if (da_punycode && nfc(e) != e) return false;
    if (inizia_con_xn(e)) return false;
    if (uni::segno(e.front())) return false;
    for (char32_t c : e) {
        if (c == '.') return false;
        if (uni::mappatura_idna(c).stato != uni::StatoIdna::valido) return false;
    }
    return joiner_validi(e);
}

// Domains that are ASCII and hold no "xn--" label only need lower-casing.
bool ascii_senza_xn(std::string_view dominio) {
    for (std::size_t i = 0; i < dominio.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(dominio[i]);
        if (c >= 0x80) return false;
        if ((i == 0 || dominio[i - 1] == '.') && i + 3 < dominio.size() &&
            minuscola(dominio[i]) == 'x' && minuscola(dominio[i + 1]) == 'n' &&
            dominio[i + 2] == '-' && dominio[i + 3] == '-')
            return false;
    }
    return true;
}

bool dominio_in_ascii(std::string_view dominio, std::string& out) {
    if (ascii_senza_xn(dominio)) {
        out.resize(dominio.size());
        for (std::size_t i = 0; i < dominio.size(); ++i) out[i] = minuscola(dominio[i]);
        return !out.empty();
    }

    // Map, then normalize.
    std::u32string mappato;
    for (char32_t c : decodifica_utf8(dominio)) {
        const auto m = uni::mappatura_idna(c);
        switch (m.stato) {
            case uni::StatoIdna::valido:
            case uni::StatoIdna::vietato:  // refused below, after normalization
                mappato += c;
                break;
            case uni::StatoIdna::mappato:
                mappato.append(m.dati, m.lunghezza);
                break;
            case uni::StatoIdna::ignorato:
                break;
        }
    }
    const std::u32string normale = nfc(mappato);

    // Convert and validate each label.
    std::vector<std::u32string> etichette;
    bool dominio_bidi = false;
    std::size_t inizio = 0;
    while (true) {
        std::size_t fine = normale.find(U'.', inizio);
        if (fine == std::u32string::npos) fine = normale.size();
        std::u32string_view etichetta(normale.data() + inizio, fine - inizio);
        if (inizia_con_xn(etichetta)) {
            std::string testo;
            for (char32_t c : etichetta.substr(4)) {
                if (c >= 0x80) return false;
                testo += static_cast<char>(c);
            }
            auto decodificata = punycode_decodifica(testo);
            if (!decodificata || decodificata->empty()) return false;
            if (std::all_of(decodificata->begin(), decodificata->end(),
                            [](char32_t c) { return c < 0x80; }))
                return false;
            if (!etichetta_valida(*decodificata, true)) return false;
            etichette.push_back(std::move(*decodificata));
        } else {
            if (!etichetta_valida(etichetta, false)) return false;
            etichette.emplace_back(etichetta);
        }
        for (char32_t c : etichette.back())
            if (c >= 0x590 && da_destra_a_sinistra(uni::classe_bidi(c))) dominio_bidi = true;
        if (fine == normale.size()) break;
        inizio = fine + 1;
    }
    if (dominio_bidi) {
        // A label of ASCII digits before every right-to-left label is allowed
        // (the LDH labels that the bidi rule's section on domain names accepts).
        bool rtl_visto = false;
        for (const auto& e : etichette) {
            const bool cifre = !e.empty() && std::all_of(e.begin(), e.end(), [](char32_t c) {
                return cifra(static_cast<int>(c));
            });
            if (!(cifre && !rtl_visto) && !etichetta_bidi_valida(e)) return false;
            if (!e.empty() && da_destra_a_sinistra(uni::classe_bidi(e.front()))) rtl_visto = true;
        }
    }

    out.clear();
    for (std::size_t i = 0; i < etichette.size(); ++i) {
        if (i > 0) out += '.';
        const auto& e = etichette[i];
        if (std::all_of(e.begin(), e.end(), [](char32_t c) { return c < 0x80; })) {
            for (char32_t c : e) out += static_cast<char>(c);
        } else {
            const auto codificata = punycode_codifica(e);
            if (!codificata) return false;
            out += "xn--";
            out += *codificata;
        }
    }
    return !out.empty();
}

// ---------------------------------------------------------------------------
// Hosts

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
        if (base == 16 && esadecimale(c))
            d = static_cast<unsigned>(valore_esadecimale(c));
        else if ((base == 10 && cifra(c)) || (base == 8 && c >= '0' && c <= '7'))
            d = static_cast<unsigned>(c - '0');
        else
            return std::nullopt;
        valore = valore * base + d;
        if (valore > (1ull << 40)) valore = 1ull << 40;
    }
    return valore;
}

// Whether the last label (a trailing empty one aside) is a number.
bool termina_con_numero(std::string_view s) {
    if (!s.empty() && s.back() == '.') s.remove_suffix(1);
    const std::size_t punto = s.rfind('.');
    const std::string_view ultima = punto == std::string_view::npos ? s : s.substr(punto + 1);
    if (ultima.empty()) return false;
    if (std::all_of(ultima.begin(), ultima.end(), [](char c) { return cifra(c); })) return true;
    return numero_ipv4(ultima).has_value();
}

void aggiungi_decimale(std::string& out, unsigned v) {
    char cifre[10];
    int n = 0;
    do {
        cifre[n++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v != 0);
    while (n > 0) out += cifre[--n];
}

bool analizza_ipv4(std::string_view s, std::string& out) {
    if (!s.empty() && s.back() == '.' && s.size() > 1) s.remove_suffix(1);
    std::uint64_t numeri[4];
    std::size_t quanti = 0;
    std::size_t inizio = 0;
    while (true) {
        const std::size_t fine = std::min(s.find('.', inizio), s.size());
        if (quanti == 4) return false;
        const auto n = numero_ipv4(s.substr(inizio, fine - inizio));
        if (!n) return false;
        numeri[quanti++] = *n;
        if (fine == s.size()) break;
        inizio = fine + 1;
    }
    for (std::size_t i = 0; i + 1 < quanti; ++i)
        if (numeri[i] > 255) return false;
    if (numeri[quanti - 1] >= (1ull << (8 * (5 - quanti)))) return false;
    std::uint64_t indirizzo = numeri[quanti - 1];
    for (std::size_t i = 0; i + 1 < quanti; ++i) indirizzo += numeri[i] << (8 * (3 - i));
    out.clear();
    for (int i = 3; i >= 0; --i) {
        aggiungi_decimale(out, static_cast<unsigned>((indirizzo >> (8 * i)) & 0xFF));
        if (i > 0) out += '.';
    }
    return true;
}

std::optional<std::string> analizza_ipv6(std::string_view s) {
    std::array<std::uint16_t, 8> indirizzo{};
    std::size_t pezzo = 0;
    std::optional<std::size_t> compressione;
    std::size_t p = 0;
    const auto c = [&](std::size_t i) -> int {
        return i < s.size() ? static_cast<unsigned char>(s[i]) : kFine;
    };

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
                    if (c(p) == '.' && numeri_visti < 4)
                        ++p;
                    else
                        return std::nullopt;
                }
                if (!cifra(c(p))) return std::nullopt;
                while (cifra(c(p))) {
                    const unsigned numero = static_cast<unsigned>(c(p) - '0');
                    if (!parte)
                        parte = numero;
                    else if (*parte == 0)
                        return std::nullopt;
                    else
                        parte = *parte * 10 + numero;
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

constexpr std::array<bool, 256> crea_vietati(bool dominio) {
    std::array<bool, 256> t{};
    for (unsigned char c :
         {'\0', '\t', '\n', '\r', ' ', '#', '/', ':', '<', '>', '?', '@', '[', '\\', ']', '^', '|'})
        t[c] = true;
    if (dominio) {
        for (int c = 0; c <= 0x1F; ++c) t[static_cast<std::size_t>(c)] = true;
        t['%'] = true;
        t[0x7F] = true;
    }
    return t;
}
constexpr std::array<bool, 256> kVietatiHost = crea_vietati(false);
constexpr std::array<bool, 256> kVietatiDominio = crea_vietati(true);

// The host parser; writes the serialized host into `out` and returns null, or
// returns the reason of the failure.
const char* analizza_host(std::string_view ingresso, bool non_speciale, std::string& out) {
    if (!ingresso.empty() && ingresso.front() == '[') {
        if (ingresso.back() != ']' || ingresso.size() < 2) return "invalid IPv6 address";
        auto v6 = analizza_ipv6(ingresso.substr(1, ingresso.size() - 2));
        if (!v6) return "invalid IPv6 address";
        out = std::move(*v6);
        return nullptr;
    }
    if (non_speciale) {
        for (char c : ingresso)
            if (kVietatiHost[static_cast<unsigned char>(c)]) return "invalid host";
        out.clear();
        aggiungi_codificati(out, ingresso, controlli_c0);
        return nullptr;
    }
    bool ok;
    if (ingresso.find('%') == std::string_view::npos) {
        ok = dominio_in_ascii(ingresso, out);
    } else {
        ok = dominio_in_ascii(decodifica_percentuale(ingresso), out);
    }
    if (!ok) return "invalid host";
    for (char c : out)
        if (kVietatiDominio[static_cast<unsigned char>(c)]) return "invalid host";
    if (termina_con_numero(out)) {
        std::string v4;
        if (!analizza_ipv4(out, v4)) return "invalid IPv4 address";
        out = std::move(v4);
    }
    return nullptr;
}

// ---------------------------------------------------------------------------
// Schemes and path helpers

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

bool segmento_punto(std::string_view s) {
    return s == "." || uguali_senza_maiuscole(s, "%2e");
}

bool segmento_due_punti(std::string_view s) {
    return s == ".." || uguali_senza_maiuscole(s, ".%2e") || uguali_senza_maiuscole(s, "%2e.") ||
           uguali_senza_maiuscole(s, "%2e%2e");
}

// The first segment of a serialized path ("/c:/x" -> "c:").
std::string_view primo_segmento(std::string_view percorso) {
    if (percorso.empty()) return {};
    const std::size_t fine = percorso.find('/', 1);
    return percorso.substr(1, (fine == std::string_view::npos ? percorso.size() : fine) - 1);
}

// Leading and trailing C0 controls and spaces go; tabs and newlines go
// everywhere; invalid UTF-8 becomes U+FFFD. The result is a view of the input
// when nothing else changes, else of `copia`.
std::string_view pulisci(std::string_view ingresso, std::string& copia) {
    std::size_t inizio = 0, fine = ingresso.size();
    while (inizio < fine && static_cast<unsigned char>(ingresso[inizio]) <= 0x20) ++inizio;
    while (fine > inizio && static_cast<unsigned char>(ingresso[fine - 1]) <= 0x20) --fine;
    std::string_view s = ingresso.substr(inizio, fine - inizio);
    bool tab_o_a_capo = false, non_ascii = false;
    for (char c : s) {
        const auto b = static_cast<unsigned char>(c);
        if (b == '\t' || b == '\n' || b == '\r') tab_o_a_capo = true;
        if (b >= 0x80) non_ascii = true;
    }
    if (!tab_o_a_capo && (!non_ascii || utf8_valido(s))) return s;
    if (tab_o_a_capo) {
        copia.reserve(s.size());
        for (char c : s)
            if (c != '\t' && c != '\n' && c != '\r') copia += c;
    } else {
        copia.assign(s);
    }
    if (non_ascii && !utf8_valido(copia)) copia = codifica_utf8(decodifica_utf8(copia));
    return copia;
}

}  // namespace

// ---------------------------------------------------------------------------
// The state machine

class AnalizzatoreUrl {
public:
    static Risultato<Url> analizza(std::string_view ingresso, const Url* base);

private:
    using Tipo = Url::TipoSchema;

    enum class Stato {
        inizio_schema,
        schema,
        senza_schema,
        speciale_relativo_o_autorita,
        percorso_o_autorita,
        relativo,
        barra_relativa,
        barre_autorita_speciale,
        ignora_barre_autorita_speciale,
        autorita,
        host,
        porta,
        file,
        barra_file,
        host_file,
        inizio_percorso,
        percorso,
        percorso_opaco,
        query,
        frammento
    };

    static Tipo tipo_schema(std::string_view s) {
        switch (s.size()) {
            case 2:
                if (s == "ws") return Tipo::ws;
                break;
            case 3:
                if (s == "wss") return Tipo::wss;
                if (s == "ftp") return Tipo::ftp;
                break;
            case 4:
                if (s == "http") return Tipo::http;
                if (s == "file") return Tipo::file;
                break;
            case 5:
                if (s == "https") return Tipo::https;
                break;
            default:
                break;
        }
        return Tipo::altro;
    }

    static int porta_predefinita(Tipo t) {
        switch (t) {
            case Tipo::http:
            case Tipo::ws:
                return 80;
            case Tipo::https:
            case Tipo::wss:
                return 443;
            case Tipo::ftp:
                return 21;
            default:
                return -1;
        }
    }

    static void imposta_schema(Url& url, Tipo tipo, std::string_view schema) {
        url.tipo_ = tipo;
        url.scheme_.assign(schema);
    }

    // Removes the last path segment, but not a lone drive letter of a file URL.
    static void accorcia_percorso(Url& url) {
        std::string& p = url.percorso_;
        if (p.empty()) return;
        const std::size_t ultima = p.rfind('/');
        if (url.tipo_ == Tipo::file && ultima == 0 &&
            lettera_di_unita_normalizzata(std::string_view(p).substr(1)))
            return;
        p.resize(ultima);
    }

    static Risultato<Url> fallimento(const char* errore) { return Risultato<Url>::errore(errore); }
};

Risultato<Url> AnalizzatoreUrl::analizza(std::string_view ingresso_grezzo, const Url* base) {
    std::string copia;
    const std::string_view s = pulisci(ingresso_grezzo, copia);
    const char* const dati = s.data();
    const std::int64_t n = static_cast<std::int64_t>(s.size());
    Url url;
    Stato stato = Stato::inizio_schema;
    bool speciale = false;
    // Start of the text the current state collects (scheme, authority, host,
    // port, file host): the parser reads those parts in place.
    std::int64_t inizio_buffer = 0;
    // Start in url.percorso_ of the path segment being written (its '/'), or
    // npos when none is open.
    constexpr std::size_t kNessuno = std::string::npos;
    std::size_t inizio_segmento = kNessuno;
    bool chiocciola_vista = false, dentro_parentesi = false, password_vista = false;

    const auto carattere = [&](std::int64_t i) -> int {
        return (i >= 0 && i < n) ? static_cast<unsigned char>(dati[i]) : kFine;
    };
    const auto resto = [&](std::int64_t i) -> std::string_view {
        const std::int64_t da = std::min(std::max<std::int64_t>(i + 1, 0), n);
        return s.substr(static_cast<std::size_t>(da));
    };
    const auto testo = [&](std::int64_t da, std::int64_t a) -> std::string_view {
        return s.substr(static_cast<std::size_t>(da), static_cast<std::size_t>(a - da));
    };
    const auto prossimo_e = [&](std::int64_t i, char atteso) {
        return i + 1 < n && dati[i + 1] == atteso;
    };
    const auto copia_base = [&](bool con_percorso) {
        url.username_ = base->username_;
        url.password_ = base->password_;
        url.host_ = base->host_;
        url.porta_ = base->porta_;
        if (con_percorso) url.percorso_ = base->percorso_;
    };

    for (std::int64_t p = 0;; ++p) {
        const int c = carattere(p);
        switch (stato) {
            case Stato::inizio_schema:
                if (alfa(c)) {
                    inizio_buffer = p;
                    stato = Stato::schema;
                } else {
                    stato = Stato::senza_schema;
                    --p;
                }
                break;

            case Stato::schema:
                if (alfanumerico(c) || c == '+' || c == '-' || c == '.') {
                    break;
                } else if (c == ':') {
                    url.scheme_.resize(static_cast<std::size_t>(p - inizio_buffer));
                    for (std::int64_t i = inizio_buffer; i < p; ++i)
                        url.scheme_[static_cast<std::size_t>(i - inizio_buffer)] =
                            minuscola(dati[i]);
                    url.tipo_ = tipo_schema(url.scheme_);
                    speciale = url.tipo_ != Tipo::altro;
                    if (url.tipo_ == Tipo::file) {
                        stato = Stato::file;
                    } else if (speciale && base && base->tipo_ == url.tipo_) {
                        stato = Stato::speciale_relativo_o_autorita;
                    } else if (speciale) {
                        stato = Stato::barre_autorita_speciale;
                    } else if (prossimo_e(p, '/')) {
                        stato = Stato::percorso_o_autorita;
                        ++p;
                    } else {
                        url.percorso_opaco_ = true;
                        url.percorso_.reserve(static_cast<std::size_t>(n - p));
                        stato = Stato::percorso_opaco;
                    }
                } else {
                    stato = Stato::senza_schema;
                    p = -1;
                }
                break;

            case Stato::senza_schema:
                if (!base || (base->percorso_opaco_ && c != '#'))
                    return fallimento("missing scheme");
                if (base->percorso_opaco_ && c == '#') {
                    imposta_schema(url, base->tipo_, base->scheme_);
                    speciale = url.tipo_ != Tipo::altro;
                    url.percorso_opaco_ = true;
                    url.percorso_ = base->percorso_;
                    url.query_ = base->query_;
                    url.frammento_.emplace();
                    stato = Stato::frammento;
                } else if (base->tipo_ != Tipo::file) {
                    stato = Stato::relativo;
                    --p;
                } else {
                    stato = Stato::file;
                    --p;
                }
                break;

            case Stato::speciale_relativo_o_autorita:
                if (c == '/' && prossimo_e(p, '/')) {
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
                    inizio_buffer = p + 1;
                } else {
                    stato = Stato::percorso;
                    --p;
                }
                break;

            case Stato::relativo:
                imposta_schema(url, base->tipo_, base->scheme_);
                speciale = url.tipo_ != Tipo::altro;
                if (c == '/' || (speciale && c == '\\')) {
                    stato = Stato::barra_relativa;
                } else {
                    copia_base(true);
                    url.query_ = base->query_;
                    if (c == '?') {
                        url.query_.emplace();
                        stato = Stato::query;
                    } else if (c == '#') {
                        url.frammento_.emplace();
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
                    inizio_buffer = p + 1;
                } else {
                    copia_base(false);
                    stato = Stato::percorso;
                    --p;
                }
                break;

            case Stato::barre_autorita_speciale:
                stato = Stato::ignora_barre_autorita_speciale;
                if (c == '/' && prossimo_e(p, '/'))
                    ++p;
                else
                    --p;
                break;

            case Stato::ignora_barre_autorita_speciale:
                if (c != '/' && c != '\\') {
                    stato = Stato::autorita;
                    inizio_buffer = p;
                    --p;
                }
                break;

            case Stato::autorita:
                if (c == '@') {
                    std::string* destinazione = password_vista ? &url.password_ : &url.username_;
                    if (chiocciola_vista) destinazione->append("%40");
                    chiocciola_vista = true;
                    for (std::int64_t i = inizio_buffer; i < p; ++i) {
                        const auto b = static_cast<unsigned char>(dati[i]);
                        if (b == ':' && !password_vista) {
                            password_vista = true;
                            destinazione = &url.password_;
                            continue;
                        }
                        aggiungi_codificato(*destinazione, b, userinfo);
                    }
                    inizio_buffer = p + 1;
                } else if (c == kFine || c == '/' || c == '?' || c == '#' ||
                           (speciale && c == '\\')) {
                    if (chiocciola_vista && p == inizio_buffer) return fallimento("missing host");
                    p = inizio_buffer - 1;
                    stato = Stato::host;
                }
                break;

            case Stato::host:
                if (c == ':' && !dentro_parentesi) {
                    if (p == inizio_buffer) return fallimento("missing host");
                    if (const char* e =
                            analizza_host(testo(inizio_buffer, p), !speciale, url.host_.emplace()))
                        return fallimento(e);
                    inizio_buffer = p + 1;
                    stato = Stato::porta;
                } else if (c == kFine || c == '/' || c == '?' || c == '#' ||
                           (speciale && c == '\\')) {
                    if (speciale && p == inizio_buffer) return fallimento("missing host");
                    if (const char* e =
                            analizza_host(testo(inizio_buffer, p), !speciale, url.host_.emplace()))
                        return fallimento(e);
                    --p;
                    stato = Stato::inizio_percorso;
                } else {
                    if (c == '[') dentro_parentesi = true;
                    if (c == ']') dentro_parentesi = false;
                }
                break;

            case Stato::porta:
                if (cifra(c)) {
                    break;
                } else if (c == kFine || c == '/' || c == '?' || c == '#' ||
                           (speciale && c == '\\')) {
                    if (p > inizio_buffer) {
                        std::uint32_t valore = 0;
                        for (std::int64_t i = inizio_buffer; i < p; ++i) {
                            valore = valore * 10 + static_cast<std::uint32_t>(dati[i] - '0');
                            if (valore > 65535) return fallimento("invalid port");
                        }
                        if (porta_predefinita(url.tipo_) == static_cast<int>(valore))
                            url.porta_.reset();
                        else
                            url.porta_ = static_cast<std::uint16_t>(valore);
                    }
                    stato = Stato::inizio_percorso;
                    --p;
                } else {
                    return fallimento("invalid port");
                }
                break;

            case Stato::file:
                if (url.tipo_ != Tipo::file) imposta_schema(url, Tipo::file, "file");
                speciale = true;
                url.host_.emplace();
                if (c == '/' || c == '\\') {
                    stato = Stato::barra_file;
                } else if (base && base->tipo_ == Tipo::file) {
                    url.host_ = base->host_;
                    url.percorso_ = base->percorso_;
                    url.query_ = base->query_;
                    if (c == '?') {
                        url.query_.emplace();
                        stato = Stato::query;
                    } else if (c == '#') {
                        url.frammento_.emplace();
                        stato = Stato::frammento;
                    } else if (c != kFine) {
                        url.query_.reset();
                        if (!inizia_con_lettera_di_unita(resto(p - 1)))
                            accorcia_percorso(url);
                        else
                            url.percorso_.clear();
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
                    inizio_buffer = p + 1;
                } else {
                    if (base && base->tipo_ == Tipo::file) {
                        url.host_ = base->host_;
                        if (!inizia_con_lettera_di_unita(resto(p - 1))) {
                            const std::string_view primo = primo_segmento(base->percorso_);
                            if (lettera_di_unita_normalizzata(primo)) {
                                url.percorso_ += '/';
                                url.percorso_ += primo;
                            }
                        }
                    }
                    stato = Stato::percorso;
                    --p;
                }
                break;

            case Stato::host_file:
                if (c == kFine || c == '/' || c == '\\' || c == '?' || c == '#') {
                    const std::string_view buffer = testo(inizio_buffer, p);
                    --p;
                    if (lettera_di_unita(buffer)) {
                        // "file://C:/x": the drive letter starts the path.
                        inizio_segmento = url.percorso_.size();
                        url.percorso_ += '/';
                        url.percorso_ += buffer;
                        stato = Stato::percorso;
                    } else if (buffer.empty()) {
                        url.host_.emplace();
                        stato = Stato::inizio_percorso;
                    } else {
                        std::string& host = url.host_.emplace();
                        if (const char* e = analizza_host(buffer, false, host))
                            return fallimento(e);
                        if (host == "localhost") host.clear();
                        stato = Stato::inizio_percorso;
                    }
                }
                break;

            case Stato::inizio_percorso:
                if (speciale) {
                    stato = Stato::percorso;
                    if (c != '/' && c != '\\') --p;
                } else if (c == '?') {
                    url.query_.emplace();
                    stato = Stato::query;
                } else if (c == '#') {
                    url.frammento_.emplace();
                    stato = Stato::frammento;
                } else if (c != kFine) {
                    stato = Stato::percorso;
                    if (c != '/') --p;
                }
                if (stato == Stato::percorso)
                    url.percorso_.reserve(url.percorso_.size() + static_cast<std::size_t>(n - p));
                break;

            case Stato::percorso:
                if (c == kFine || c == '/' || (speciale && c == '\\') || c == '?' || c == '#') {
                    const bool barra = c == '/' || (speciale && c == '\\');
                    std::string& percorso = url.percorso_;
                    if (inizio_segmento == kNessuno) {
                        inizio_segmento = percorso.size();
                        percorso += '/';
                    }
                    const std::string_view segmento =
                        std::string_view(percorso).substr(inizio_segmento + 1);
                    if (segmento_due_punti(segmento)) {
                        percorso.resize(inizio_segmento);
                        accorcia_percorso(url);
                        if (!barra) percorso += '/';
                    } else if (segmento_punto(segmento)) {
                        percorso.resize(inizio_segmento + (barra ? 0 : 1));
                    } else if (url.tipo_ == Tipo::file && inizio_segmento == 0 &&
                               lettera_di_unita(segmento)) {
                        percorso[2] = ':';
                    }
                    inizio_segmento = kNessuno;
                    if (c == '?') {
                        url.query_.emplace();
                        stato = Stato::query;
                    } else if (c == '#') {
                        url.frammento_.emplace();
                        stato = Stato::frammento;
                    }
                } else {
                    if (inizio_segmento == kNessuno) {
                        inizio_segmento = url.percorso_.size();
                        url.percorso_ += '/';
                    }
                    aggiungi_codificato(url.percorso_, static_cast<unsigned char>(c), percorso);
                }
                break;

            case Stato::percorso_opaco:
                if (c == '?') {
                    url.query_.emplace();
                    stato = Stato::query;
                } else if (c == '#') {
                    url.frammento_.emplace();
                    stato = Stato::frammento;
                } else if (c == ' ') {
                    // A space that would end up last in the path stays visible.
                    if (prossimo_e(p, '?') || prossimo_e(p, '#'))
                        url.percorso_ += "%20";
                    else
                        url.percorso_ += ' ';
                } else if (c != kFine) {
                    aggiungi_codificato(url.percorso_, static_cast<unsigned char>(c), controlli_c0);
                }
                break;

            case Stato::query: {
                // The rest up to '#' in one go.
                const std::int64_t da = p;
                std::int64_t a = p;
                while (a < n && dati[a] != '#') ++a;
                std::string& q = *url.query_;
                q.reserve(q.size() + static_cast<std::size_t>(a - da));
                aggiungi_codificati(q, testo(da, a), speciale ? query_speciale : query);
                p = a;
                if (p < n) {
                    url.frammento_.emplace();
                    stato = Stato::frammento;
                }
                break;
            }

            case Stato::frammento:
                if (c != kFine) {
                    std::string& f = *url.frammento_;
                    f.reserve(f.size() + static_cast<std::size_t>(n - p));
                    aggiungi_codificati(f, testo(p, n), frammento);
                    p = n;
                }
                break;
        }
        if (p >= n) break;
    }
    return Risultato<Url>(std::move(url));
}

Risultato<Url> Url::analizza(std::string_view input, const Url* base) {
    return AnalizzatoreUrl::analizza(input, base);
}

// ---------------------------------------------------------------------------
// Serialization and getters

std::string Url::href() const {
    std::string out;
    out.reserve(scheme_.size() + username_.size() + password_.size() +
                (host_ ? host_->size() + 8 : 0) + percorso_.size() +
                (query_ ? query_->size() + 1 : 0) + (frammento_ ? frammento_->size() + 1 : 0) + 8);
    out += scheme_;
    out += ':';
    if (host_) {
        out += "//";
        if (!username_.empty() || !password_.empty()) {
            out += username_;
            if (!password_.empty()) {
                out += ':';
                out += password_;
            }
            out += '@';
        }
        out += *host_;
        if (porta_) {
            out += ':';
            out += std::to_string(*porta_);
        }
    } else if (!percorso_opaco_ && percorso_.size() > 1 && percorso_[0] == '/' &&
               percorso_[1] == '/') {
        out += "/.";
    }
    out += percorso_;
    if (query_) {
        out += '?';
        out += *query_;
    }
    if (frammento_) {
        out += '#';
        out += *frammento_;
    }
    return out;
}

std::string Url::protocol() const {
    return scheme_ + ":";
}
std::string Url::username() const {
    return username_;
}
std::string Url::password() const {
    return password_;
}

std::string Url::host() const {
    if (!host_) return std::string();
    if (!porta_) return *host_;
    return *host_ + ":" + std::to_string(*porta_);
}

std::string Url::hostname() const {
    return host_ ? *host_ : std::string();
}
std::string Url::port() const {
    return porta_ ? std::to_string(*porta_) : std::string();
}
std::string Url::pathname() const {
    return percorso_;
}

std::string Url::search() const {
    return (query_ && !query_->empty()) ? "?" + *query_ : std::string();
}
std::string Url::hash() const {
    return (frammento_ && !frammento_->empty()) ? "#" + *frammento_ : std::string();
}

std::string Url::origin() const {
    if (scheme_ == "blob") {
        // The origin of the URL the blob was made from, when that is http(s).
        auto interno = Url::analizza(pathname());
        if (interno && (interno->tipo_ == TipoSchema::http || interno->tipo_ == TipoSchema::https))
            return interno->origin();
        return "null";
    }
    if (special() && tipo_ != TipoSchema::file) return scheme_ + "://" + host();
    return "null";
}

}  // namespace lumora::util
