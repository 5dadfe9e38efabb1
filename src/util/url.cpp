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

// Negative, so it cannot equal a byte value (0 to 255), and the letter and digit tests below are
// false for it.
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
// Expects a character that esadecimale has accepted; others fall into the last branch and give a
// meaningless number.
constexpr int valore_esadecimale(int c) {
    if (cifra(c)) return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return c - 'A' + 10;
}
constexpr char minuscola(char c) {
    // Touches ASCII letters only, so the bytes of a multi-byte UTF-8 sequence pass through
    // unchanged.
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
    // The values are separate bits, so one table byte answers for all six sets: the entry for '#'
    // is 4 + 8 + 16 + 32 = 60, without the frammento bit.
    controlli_c0 = 1,
    frammento = 2,
    query = 4,
    query_speciale = 8,
    percorso = 16,
    userinfo = 32,
};

// The sets nest: percorso contains query, and userinfo contains percorso, which is why `q` feeds
// `p` and `p` feeds the last test. The frammento set stands apart, with the backquote but without
// '#'.
constexpr std::array<std::uint8_t, 256> crea_tabella_insiemi() {
    std::array<std::uint8_t, 256> t{};
    for (int c = 0; c < 256; ++c) {
        std::uint8_t bit = 0;
        if (c < 0x20 || c > 0x7E) {
            // Sets every bit, so control bytes, DEL and each byte of a non-ASCII character are
            // escaped whichever set is asked for.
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

// Escapes one byte when its table entry shares a bit with `insieme`. '%' is in no set, so an
// escape already present in the input is not escaped a second time: "%20" stays "%20".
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
    // `da` marks the first byte not yet written. For "a b" in the query set, the space flushes
    // "a", writes "%20" and sets `da` to 2; the final append writes "b".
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

// A '%' without two hexadecimal digits after it is kept, so "%4" and "%zz" pass through. The
// result is raw bytes and may be invalid UTF-8, which dominio_in_ascii deals with when it decodes
// them.
std::string decodifica_percentuale(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size() && esadecimale(s[i + 1]) && esadecimale(s[i + 2])) {
            out +=
                static_cast<char>(valore_esadecimale(s[i + 1]) * 16 + valore_esadecimale(s[i + 2]));
            // With the loop's own increment this passes the whole escape, so decoded text is not
            // decoded again: "%2541" gives "%41".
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
    // Each branch puts the high bits in the lead byte and six bits in each continuation byte:
    // U+00E9 gives C3 A9. The value is not checked, so callers must pass no surrogate and nothing
    // above U+10FFFF.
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
        // The range allowed for the next continuation byte. Some lead bytes narrow it for the
        // first one; the loop then widens it again.
        unsigned char minimo = 0x80, massimo = 0xBF;
        // C0 and C1 could only start overlong forms, so they fall to the last branch and are
        // replaced alone.
        if (b >= 0xC2 && b <= 0xDF) {
            seguito = 1;
            cp = b & 0x1F;
        } else if (b >= 0xE0 && b <= 0xEF) {
            seguito = 2;
            cp = b & 0x0F;
            // After E0 a second byte below A0 would be overlong; after ED one above 9F would
            // encode a surrogate.
            if (b == 0xE0) minimo = 0xA0;
            if (b == 0xED) massimo = 0x9F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            seguito = 3;
            cp = b & 0x07;
            // After F0 a second byte below 90 would be overlong; after F4 one above 8F would pass
            // U+10FFFF.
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
        // The offending byte is not consumed and is decoded afresh: E2 82 41 gives one U+FFFD and
        // then 'A'. As j is at least i + 1, the loop still advances.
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
    // Applies the same lead-byte and range tests as decodifica_utf8. The two must change together,
    // or pulisci could pass on text that the decoder would alter.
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
        // Checks once that the last continuation byte lies inside the view, so the loop below
        // needs no end test.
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
// Both directions below must start from these values and call adatta with matching arguments, or
// the decoder would read other digits than the encoder wrote.
constexpr std::uint32_t kBiasIniziale = 72, kNIniziale = 128;

// Computes the bias for the next number from the last delta. `punti` includes the code point just
// handled, so it is at least 1. With delta = 1000, `punti` = 5 and `primo` set: 1000 / 700 = 1, 1
// / 5 adds 0, the loop is skipped, and the result is 36 * 1 / 39 = 0.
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

// Expects a digit below 36: 0 to 25 give 'a' to 'z', 26 to 35 give '0' to '9'.
char cifra_punycode(std::uint32_t d) {
    return static_cast<char>(d < 26 ? 'a' + d : '0' + (d - 26));
}

// Writes the ASCII code points first, then the others in ascending order, each as a delta that
// counts the steps a decoder takes to reach it. "bücher" gives "bcher-kva"; dominio_in_ascii adds
// the "xn--". Returns none when a delta would not fit in 32 bits.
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
        // Going from n to m passes m - n full rounds of h + 1 insertion places. For "bücher" that
        // is (252 - 128) * 6 = 744, and the 'b' before the letter then makes delta 745.
        const std::uint64_t incremento = static_cast<std::uint64_t>(m - n) * (h + 1);
        // Compares with the room left in delta, so the addition itself cannot wrap.
        if (incremento > 0xFFFFFFFFull - delta) return std::nullopt;
        delta += static_cast<std::uint32_t>(incremento);
        n = m;
        for (char32_t c : ingresso) {
            if (c < n) {
                if (++delta == 0) return std::nullopt;
            }
            if (c == n) {
                // Writes delta as a variable-length number, least significant digit first; a digit
                // below the threshold t ends it. The 745 of "bücher" gives the digits 10, 21 and
                // 0, written "kva".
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
        // Counts the place after the last code point and moves n past the value just handled, so
        // the next search finds a larger one.
        ++delta;
        ++n;
    }
    return out;
}

// Reverses punycode_codifica on a label without its "xn--": text before the last '-' is literal
// ASCII, the rest a series of deltas, each giving a code point and where to insert it. Returns
// none for a non-ASCII literal, a character that is no digit, a truncated number, an overflow or a
// code point out of range.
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
            // A number must end with a digit below its threshold, so input that stops in the
            // middle is refused.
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
        // The quotient by the new length advances n, and the remainder is the insertion place. For
        // "bcher-kva", i = 745 and the length is 6, so n = 128 + 124 = 252 and the place is 1.
        if (i / lunghezza > 0x10FFFF - n) return std::nullopt;
        n += i / lunghezza;
        i %= lunghezza;
        if (n < 0x80 || n > 0x10FFFF || (n >= 0xD800 && n <= 0xDFFF)) return std::nullopt;
        out.insert(out.begin() + i, static_cast<char32_t>(n));
        // The next delta counts from the place after the one just filled.
        ++i;
    }
    return out;
}

// ---------------------------------------------------------------------------
// NFC (Unicode normalization form C), on the generated tables.

constexpr char32_t kSBase = 0xAC00, kLBase = 0x1100, kVBase = 0x1161, kTBase = 0x11A7;
// kNCount is 21 * 28 = 588 and kSCount is 19 * 588 = 11172. kTBase lies one before the first
// trailing consonant, so index 0 means there is none.
constexpr char32_t kLCount = 19, kVCount = 21, kTCount = 28, kNCount = kVCount * kTCount,
                   kSCount = kLCount * kNCount;

// Appends the canonical decomposition of one code point, or the code point itself when it has
// none. Table entries are copied without being decomposed again, so they must be full
// decompositions, and the binary search needs them sorted by cp.
void scomponi(char32_t c, std::u32string& out) {
    if (c >= kSBase && c < kSBase + kSCount) {
        // Hangul syllables are computed: U+AC01 has s = 1 and gives U+1100, U+1161, U+11A8.
        const char32_t s = c - kSBase;
        out += static_cast<char32_t>(kLBase + s / kNCount);
        out += static_cast<char32_t>(kVBase + (s % kNCount) / kTCount);
        if (s % kTCount != 0) out += static_cast<char32_t>(kTBase + s % kTCount);
        return;
    }
    // No code point below U+00C0 has a canonical decomposition, so ASCII skips the search.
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

// On false `composto` is left unwritten. The table must be sorted by `prima`, then `seconda`, to
// match the comparison below. Hangul is computed in two joins: U+1100 with U+1161 gives U+AC00,
// and that with U+11A8 gives U+AC01. The remainder test admits only syllables that have no
// trailing consonant yet.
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

// Decomposes, sorts the marks, then composes in place. The sort has to come first, because a mark
// may join its starter only if no mark of the same or a higher class stands between them.
std::u32string nfc(std::u32string_view s) {
    std::u32string d;
    d.reserve(s.size());
    for (char32_t c : s) scomponi(c, d);
    // Canonical ordering: marks sorted by combining class, stably, between starters.
    for (std::size_t i = 1; i < d.size(); ++i) {
        // An insertion sort: the strict comparison keeps marks of equal class in order, and a
        // starter stops the walk because class 0 is never greater.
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
    // `scritti` is the length of the composed prefix and never passes the read index, so unread
    // text is not overwritten. 256 exceeds each combining class, so the code point right after a
    // leading mark is not tried against it.
    int ultima_classe = uni::classe_combinante(d[0]) == 0 ? 0 : 256;
    for (std::size_t i = 1; i < d.size(); ++i) {
        const char32_t c = d[i];
        const int classe = uni::classe_combinante(c);
        char32_t composto;
        // Class 0 means that the starter itself was kept last; an equal or higher class blocks the
        // join. For 'a', U+0323, U+0302 the first join gives U+1EA1, and that joins U+0302 to give
        // U+1EAD.
        if ((ultima_classe < classe || ultima_classe == 0) && componi(d[iniziale], c, composto)) {
            d[iniziale] = composto;
            // `ultima_classe` stays as it was, since an absorbed mark blocks nothing.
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
    // AN counts too, so Arabic digits alone make the whole domain subject to the bidi rule.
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
    // Empty labels get this far, and front() below needs a code point.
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
                // Leaves `ultima` alone, so trailing nonspacing marks do not count as the label's
                // end.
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
    // The canonical combining class of viramas.
    constexpr std::uint8_t kVirama = 9;
    for (std::size_t i = 0; i < e.size(); ++i) {
        const char32_t c = e[i];
        if (c != 0x200C && c != 0x200D) continue;
        if (i > 0 && uni::classe_combinante(e[i - 1]) == kVirama) continue;
        if (c == 0x200D) return false;
        bool sinistra = false, destra = false;
        // The test comes before the decrement, so the body sees i - 1 down to 0. If nothing but
        // transparent code points lies on this side, `sinistra` stays false and the label fails.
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

// Tests lower case only, since the UTS #46 mapping has already lowered ASCII letters when labels
// are split.
bool inizia_con_xn(std::u32string_view e) {
    return e.size() >= 4 && e[0] == 'x' && e[1] == 'n' && e[2] == '-' && e[3] == '-';
}

// The validity criteria of a label (empty labels pass: no DNS length check).
bool etichetta_valida(std::u32string_view e, bool da_punycode) {
    if (e.empty()) return true;
    // Other labels come from text that was normalized as a whole, so only decoded ones need this
    // test.
    if (da_punycode && nfc(e) != e) return false;
    // Bites on decoded labels only: dominio_in_ascii sends every other label with this prefix
    // through the decoder.
    if (inizia_con_xn(e)) return false;
    if (uni::segno(e.front())) return false;
    for (char32_t c : e) {
        // A dot can come out of Punycode, and would change how the domain splits once written out.
        if (c == '.') return false;
        // Refuses the code points that mapping kept as `vietato`, and also decoded text that
        // mapping would have changed, such as an upper-case letter.
        if (uni::mappatura_idna(c).stato != uni::StatoIdna::valido) return false;
    }
    return joiner_validi(e);
}

// Domains that are ASCII and hold no "xn--" label only need lower-casing.
bool ascii_senza_xn(std::string_view dominio) {
    // The prefix is tested at the start of each label and without regard to case, so "a.XN--b"
    // takes the long way.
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

// Writes the ASCII form of `dominio`, and returns false for an invalid or empty name, when `out`
// may be untouched, empty or partly written. Characters such as '/' can pass here; analizza_host
// scans the result for them.
bool dominio_in_ascii(std::string_view dominio, std::string& out) {
    if (ascii_senza_xn(dominio)) {
        out.resize(dominio.size());
        for (std::size_t i = 0; i < dominio.size(); ++i) out[i] = minuscola(dominio[i]);
        return !out.empty();
    }

    // Map, then normalize.
    std::u32string mappato;
    // Invalid UTF-8 left by percent-decoding becomes U+FFFD here, which the status check refuses
    // later.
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
    // Labels are split after this because mapping can create dots: U+3002 is mapped to '.'.
    const std::u32string normale = nfc(mappato);

    // Convert and validate each label.
    std::vector<std::u32string> etichette;
    bool dominio_bidi = false;
    std::size_t inizio = 0;
    // A trailing dot gives a final empty label, which etichetta_valida accepts and the join below
    // writes back.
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
            // A label that decodes to plain ASCII would be a second spelling of a name that needs
            // no Punycode.
            if (std::all_of(decodificata->begin(), decodificata->end(),
                            [](char32_t c) { return c < 0x80; }))
                return false;
            if (!etichetta_valida(*decodificata, true)) return false;
            etichette.push_back(std::move(*decodificata));
        } else {
            if (!etichetta_valida(etichetta, false)) return false;
            etichette.emplace_back(etichetta);
        }
        // The bidi check waits until all labels are known, because one right-to-left label
        // subjects the others to the rule too. No right-to-left character lies below U+0590, so
        // those skip the lookup.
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
            // The exemption ends with the first label that starts right-to-left. Digits after it
            // go to etichetta_bidi_valida, which refuses them because their first class is EN.
            if (!(cifre && !rtl_visto) && !etichetta_bidi_valida(e)) return false;
            if (!e.empty() && da_destra_a_sinistra(uni::classe_bidi(e.front()))) rtl_visto = true;
        }
    }

    out.clear();
    for (std::size_t i = 0; i < etichette.size(); ++i) {
        if (i > 0) out += '.';
        const auto& e = etichette[i];
        // Decoded labels are encoded again here, so "bücher.de" and "xn--bcher-kva.de" both come
        // out as the latter.
        if (std::all_of(e.begin(), e.end(), [](char32_t c) { return c < 0x80; })) {
            for (char32_t c : e) out += static_cast<char>(c);
        } else {
            const auto codificata = punycode_codifica(e);
            if (!codificata) return false;
            out += "xn--";
            out += *codificata;
        }
    }
    // A name made only of ignored code points, such as a lone soft hyphen, ends up empty and is
    // refused.
    return !out.empty();
}

// ---------------------------------------------------------------------------
// Hosts

// One part of an IPv4 address; none when it is not a number. Values saturate
// above 2^32, which is out of range anyway.
std::optional<std::uint64_t> numero_ipv4(std::string_view s) {
    if (s.empty()) return std::nullopt;
    unsigned base = 10;
    // The prefix selects the base: "0x1F" is 31, "010" is 8, and "08" is refused because 8 is no
    // octal digit. A bare "0x" leaves no digits and counts as 0.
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
        // Capping keeps the next product within 64 bits however long the input is, and the cap
        // lies above each limit that analizza_ipv4 tests.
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
    // Needed beside numero_ipv4: "09" is all digits but no octal number, so the host then fails as
    // an address and does not pass as a name.
    if (std::all_of(ultima.begin(), ultima.end(), [](char c) { return cifra(c); })) return true;
    return numero_ipv4(ultima).has_value();
}

// Collects the digits from the last to the first and writes them reversed. Ten places hold the
// largest 32-bit value, and the do-while prints zero as "0".
void aggiungi_decimale(std::string& out, unsigned v) {
    char cifre[10];
    int n = 0;
    do {
        cifre[n++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v != 0);
    while (n > 0) out += cifre[--n];
}

// Accepts one to four parts. Each but the last fills one byte, and the last fills the bytes that
// remain: "127.1" becomes 127.0.0.1.
bool analizza_ipv4(std::string_view s, std::string& out) {
    if (!s.empty() && s.back() == '.' && s.size() > 1) s.remove_suffix(1);
    std::uint64_t numeri[4];
    std::size_t quanti = 0;
    std::size_t inizio = 0;
    while (true) {
        const std::size_t fine = std::min(s.find('.', inizio), s.size());
        // Tested before storing, so a fifth part cannot write past `numeri`.
        if (quanti == 4) return false;
        const auto n = numero_ipv4(s.substr(inizio, fine - inizio));
        if (!n) return false;
        numeri[quanti++] = *n;
        if (fine == s.size()) break;
        inizio = fine + 1;
    }
    for (std::size_t i = 0; i + 1 < quanti; ++i)
        if (numeri[i] > 255) return false;
    // The last of three parts may use two bytes, so its limit is 2^16: "1.2.65535" passes and
    // gives 1.2.255.255.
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

// Takes the text between the brackets and returns the address with its brackets, or none. It fills
// eight 16-bit pieces from the left, moves those after "::" to the end, then writes the result.
std::optional<std::string> analizza_ipv6(std::string_view s) {
    std::array<std::uint16_t, 8> indirizzo{};
    std::size_t pezzo = 0;
    std::optional<std::size_t> compressione;
    std::size_t p = 0;
    // Positions past the end give kFine, so the look-ahead below needs no bounds tests.
    const auto c = [&](std::size_t i) -> int {
        return i < s.size() ? static_cast<unsigned char>(s[i]) : kFine;
    };

    // A leading colon is valid only as half of "::". The gap takes up one piece here, and
    // `compressione` is the index just after it.
    if (c(p) == ':') {
        if (c(p + 1) != ':') return std::nullopt;
        p += 2;
        ++pezzo;
        compressione = pezzo;
    }
    while (c(p) != kFine) {
        if (pezzo == 8) return std::nullopt;
        if (c(p) == ':') {
            // A colon where a piece should start belongs to a "::". A second gap is refused, since
            // the lengths of the two could not be told.
            if (compressione) return std::nullopt;
            ++p;
            ++pezzo;
            compressione = pezzo;
            continue;
        }
        unsigned valore = 0;
        std::size_t lunghezza = 0;
        // A fifth digit is neither colon, dot nor end, so it fails in the tests below.
        while (lunghezza < 4 && esadecimale(c(p))) {
            valore = valore * 16 + static_cast<unsigned>(valore_esadecimale(c(p)));
            ++p;
            ++lunghezza;
        }
        if (c(p) == '.') {
            if (lunghezza == 0) return std::nullopt;
            // The digits just read as hexadecimal are the first decimal part, so they are read
            // again.
            p -= lunghezza;
            // The dotted form fills two pieces, so it has to start at piece 6 or earlier.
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
                    // An empty `parte` marks the first digit. A digit after a leading 0 is
                    // refused, so "0" passes and "01" fails.
                    if (!parte)
                        parte = numero;
                    else if (*parte == 0)
                        return std::nullopt;
                    else
                        parte = *parte * 10 + numero;
                    if (*parte > 255) return std::nullopt;
                    ++p;
                }
                // Two decimal parts share a piece: 192 and 168 give 192 * 256 + 168 = 49320, which
                // is c0a8.
                indirizzo[pezzo] = static_cast<std::uint16_t>(indirizzo[pezzo] * 0x100 + *parte);
                ++numeri_visti;
                if (numeri_visti == 2 || numeri_visti == 4) ++pezzo;
            }
            if (numeri_visti != 4) return std::nullopt;
            break;
        } else if (c(p) == ':') {
            ++p;
            // A single trailing colon announces a piece that does not come. "1::" passes, because
            // its second colon is still there to read.
            if (c(p) == kFine) return std::nullopt;
        } else if (c(p) != kFine) {
            return std::nullopt;
        }
        indirizzo[pezzo] = static_cast<std::uint16_t>(valore);
        ++pezzo;
    }
    if (compressione) {
        // Swaps the pieces after the gap to the end, last first, which leaves zeros in the gap.
        // "1::2" has pezzo = 3 and compressione = 2, so the one piece at index 2 goes to index 7.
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
    // Starting at 1 demands a run of two, and the strict comparison below keeps the first of equal
    // runs.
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
            // The piece before has already written a colon, so only a run at the very start needs
            // both.
            out += (i == 0) ? "::" : ":";
            ignora_zeri = true;
            continue;
        }
        std::string pezzo_testo;
        unsigned v = indirizzo[i];
        // Digits come least significant first and are put in front, so leading zeros vanish while
        // a zero piece still gives "0".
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

// '%' is refused in domains, which are checked after percent-decoding; an opaque host is not
// decoded and may keep its escapes.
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
    // The bracket form goes first, since the tables below refuse its brackets and colons.
    if (!ingresso.empty() && ingresso.front() == '[') {
        if (ingresso.back() != ']' || ingresso.size() < 2) return "invalid IPv6 address";
        auto v6 = analizza_ipv6(ingresso.substr(1, ingresso.size() - 2));
        if (!v6) return "invalid IPv6 address";
        out = std::move(*v6);
        return nullptr;
    }
    if (non_speciale) {
        // Hosts of other schemes are neither decoded, lower-cased nor read as IPv4, and an empty
        // one is accepted.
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
    // Runs on the result, so characters that came out of escapes or mapping are caught too:
    // "a%2Fb" decodes to "a/b" and is refused.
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

// The letter must be followed by the end or a delimiter: "C:" and "C:/x" count, "C:x" does not.
bool inizia_con_lettera_di_unita(std::string_view s) {
    if (s.size() < 2 || !lettera_di_unita(s.substr(0, 2))) return false;
    if (s.size() == 2) return true;
    const char c = s[2];
    return c == '/' || c == '\\' || c == '?' || c == '#';
}

bool segmento_punto(std::string_view s) {
    // Escapes in a path are not decoded, so the escaped dot has to be recognized here, or it would
    // survive as an ordinary segment.
    return s == "." || uguali_senza_maiuscole(s, "%2e");
}

bool segmento_due_punti(std::string_view s) {
    return s == ".." || uguali_senza_maiuscole(s, ".%2e") || uguali_senza_maiuscole(s, "%2e.") ||
           uguali_senza_maiuscole(s, "%2e%2e");
}

// The first segment of a serialized path ("/c:/x" -> "c:").
std::string_view primo_segmento(std::string_view percorso) {
    if (percorso.empty()) return {};
    // The search starts at 1 to pass the leading '/'. In "/c:/x" the end is 3, and 3 - 1 is the
    // length of "c:".
    const std::size_t fine = percorso.find('/', 1);
    return percorso.substr(1, (fine == std::string_view::npos ? percorso.size() : fine) - 1);
}

// Leading and trailing C0 controls and spaces go; tabs and newlines go
// everywhere; invalid UTF-8 becomes U+FFFD. The result is a view of the input
// when nothing else changes, else of `copia`.
std::string_view pulisci(std::string_view ingresso, std::string& copia) {
    // The view borrows from the input or from `copia`, so both must outlive its use; analizza
    // keeps `copia` for the whole parse.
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
    // Tested on the copy, because taking out a tab can bring the bytes of one character back
    // together: C3, tab, A9 becomes a valid C3 A9.
    if (non_ascii && !utf8_valido(copia)) copia = codifica_utf8(decodifica_utf8(copia));
    return copia;
}

}  // namespace

// ---------------------------------------------------------------------------
// The state machine

// One parse: the input, the URL being written and the machine's state. Each state
// has its own step, which reads the code point at p_ (kFine past the end) and may
// move p_: back one to read the same code point again in the next state, forward
// to skip, or anywhere to read a stretch again.
class AnalizzatoreUrl {
public:
    static Risultato<Url> analizza(std::string_view ingresso, const Url* base);

private:
    using Tipo = Url::TipoSchema;

    enum class Stato : std::uint8_t {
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

    // Start in url_.percorso_ of the path segment being written (its '/'), or
    // kNessuno when none is open.
    static constexpr std::size_t kNessuno = std::string::npos;

    // Keeps pointers to the text and to `base` and a reference to `url`, so all three must outlive
    // the parser. `base` may be null.
    AnalizzatoreUrl(std::string_view s, const Url* base, Url& url)
        : dati_(s.data()), n_(static_cast<std::int64_t>(s.size())), base_(base), url_(url) {}

    // Expects lower case, which passo_schema has made. A scheme not listed gives `altro`, the
    // value that speciale_ is derived from.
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

    // -1 equals no port, so a scheme without a default keeps the port it is given.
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
        // Segments lie in one string, each with its '/' in front, so cutting at the last '/'
        // removes one: "/a/b" becomes "/a", and "/a" becomes empty.
        std::string& p = url.percorso_;
        if (p.empty()) return;
        const std::size_t ultima = p.rfind('/');
        if (url.tipo_ == Tipo::file && ultima == 0 &&
            lettera_di_unita_normalizzata(std::string_view(p).substr(1)))
            return;
        p.resize(ultima);
    }

    // --- reading the input
    int carattere(std::int64_t i) const {
        return (i >= 0 && i < n_) ? static_cast<unsigned char>(dati_[i]) : kFine;
    }
    // What follows position i.
    std::string_view resto(std::int64_t i) const {
        // Clamped, so a position at the end gives an empty view. Callers pass p_ - 1 to get the
        // text from p_ on.
        const std::int64_t da = std::min(std::max<std::int64_t>(i + 1, 0), n_);
        return std::string_view(dati_ + da, static_cast<std::size_t>(n_ - da));
    }
    std::string_view testo(std::int64_t da, std::int64_t a) const {
        return std::string_view(dati_ + da, static_cast<std::size_t>(a - da));
    }
    bool prossimo_e(std::int64_t i, char atteso) const {
        return i + 1 < n_ && dati_[i + 1] == atteso;
    }
    // The end of the authority, host or port: end of input, '/', '?', '#', and '\' in
    // a special URL.
    bool fine_autorita(int c) const {
        return c == kFine || c == '/' || c == '?' || c == '#' || (speciale_ && c == '\\');
    }

    // --- writing the URL
    void copia_base(bool con_percorso) {
        url_.username_ = base_->username_;
        url_.password_ = base_->password_;
        url_.host_ = base_->host_;
        url_.porta_ = base_->porta_;
        if (con_percorso) url_.percorso_ = base_->percorso_;
    }
    void apri_query() {
        // Creates an empty string in place of an inherited query, so "?" with nothing after it
        // stays distinct from no query and href writes it back.
        url_.query_.emplace();
        stato_ = Stato::query;
    }
    void apri_frammento() {
        url_.frammento_.emplace();
        stato_ = Stato::frammento;
    }
    // Moves p_ over the code points after it for which `continua` holds: the ones the
    // current state would only pass over, one step each.
    template <typename F>
    void salta(F continua) {
        // Stops on the last accepted code point, not after it, because the loop in analizza adds
        // one before the next step. `continua` runs once per code point, in order, so it may also
        // write what it accepts.
        const char* const dati = dati_;
        const std::int64_t n = n_;
        std::int64_t i = p_ + 1;
        while (i < n && continua(static_cast<unsigned char>(dati[i]))) ++i;
        p_ = i - 1;
    }
    // Goes to `stato` reading the same code point again.
    void rileggi_in(Stato stato) {
        stato_ = stato;
        // Cancels the increment in analizza. At the end of input p_ falls to n_ - 1, so the loop
        // goes on and the next state receives kFine too.
        --p_;
    }

    // One step on the code point `c`: an error text ends the parse.
    const char* passo(int c);
    const char* passo_inizio_schema(int c);
    const char* passo_schema(int c);
    const char* passo_senza_schema(int c);
    const char* passo_speciale_relativo_o_autorita(int c);
    const char* passo_percorso_o_autorita(int c);
    // This step and passo_barra_relativa dereference base_ without a test: they are entered only
    // after passo_schema or passo_senza_schema has found a base.
    const char* passo_relativo(int c);
    const char* passo_barra_relativa(int c);
    const char* passo_barre_autorita_speciale(int c);
    const char* passo_ignora_barre_autorita_speciale(int c);
    const char* passo_autorita(int c);
    const char* passo_host(int c);
    const char* passo_porta(int c);
    const char* passo_file(int c);
    const char* passo_barra_file(int c);
    const char* passo_host_file(int c);
    const char* passo_inizio_percorso(int c);
    const char* passo_percorso(int c);
    const char* passo_percorso_opaco(int c);
    const char* passo_query();
    const char* passo_frammento(int c);

    // Closes the path segment that `c` ends: "." and ".." segments, a drive letter.
    void chiudi_segmento(int c);

    const char* const dati_;
    // Signed like p_, which drops to -1 when the input is read again from the start.
    const std::int64_t n_;
    const Url* const base_;
    // Apart from the parse's state, so that the state can stay in registers while the
    // URL's strings are written.
    Url& url_;
    // The position read.
    std::int64_t p_ = 0;
    // Start of the text the current state collects (scheme, authority, host,
    // port, file host): the parser reads those parts in place.
    std::int64_t inizio_buffer_ = 0;
    std::size_t inizio_segmento_ = kNessuno;
    Stato stato_ = Stato::inizio_schema;
    // Must follow url_.tipo_: a step that sets the scheme sets this as well.
    bool speciale_ = false;
    bool chiocciola_vista_ = false;
    // Inside "[...]", where a colon belongs to the host and does not begin a port.
    bool dentro_parentesi_ = false;
    // The first ':' of the credentials has been passed, so what follows, colons included, is
    // password.
    bool password_vista_ = false;
};

// The steps below are inline, so that the compiler folds them into this loop and keeps
// the parse's state (a small object, apart from the URL it writes) in registers.
Risultato<Url> AnalizzatoreUrl::analizza(std::string_view ingresso_grezzo, const Url* base) {
    std::string copia;
    Url url;
    AnalizzatoreUrl analizzatore(pulisci(ingresso_grezzo, copia), base, url);
    const char* const dati = analizzatore.dati_;
    const std::int64_t n = analizzatore.n_;
    // A step leaves p_ on the last code point it used, and this increment moves on. The end test
    // comes after the step, so the last state can close what it has open on kFine.
    for (;; ++analizzatore.p_) {
        const std::int64_t p = analizzatore.p_;
        const int c = p >= 0 && p < n ? static_cast<unsigned char>(dati[p]) : kFine;
        if (const char* errore = analizzatore.passo(c)) return Risultato<Url>::errore(errore);
        if (analizzatore.p_ >= n) break;
    }
    return Risultato<Url>(std::move(url));
}

inline const char* AnalizzatoreUrl::passo(int c) {
    switch (stato_) {
        case Stato::inizio_schema:
            return passo_inizio_schema(c);
        case Stato::schema:
            return passo_schema(c);
        case Stato::senza_schema:
            return passo_senza_schema(c);
        case Stato::speciale_relativo_o_autorita:
            return passo_speciale_relativo_o_autorita(c);
        case Stato::percorso_o_autorita:
            return passo_percorso_o_autorita(c);
        case Stato::relativo:
            return passo_relativo(c);
        case Stato::barra_relativa:
            return passo_barra_relativa(c);
        case Stato::barre_autorita_speciale:
            return passo_barre_autorita_speciale(c);
        case Stato::ignora_barre_autorita_speciale:
            return passo_ignora_barre_autorita_speciale(c);
        case Stato::autorita:
            return passo_autorita(c);
        case Stato::host:
            return passo_host(c);
        case Stato::porta:
            return passo_porta(c);
        case Stato::file:
            return passo_file(c);
        case Stato::barra_file:
            return passo_barra_file(c);
        case Stato::host_file:
            return passo_host_file(c);
        case Stato::inizio_percorso:
            return passo_inizio_percorso(c);
        case Stato::percorso:
            return passo_percorso(c);
        case Stato::percorso_opaco:
            return passo_percorso_opaco(c);
        case Stato::query:
            return passo_query();
        case Stato::frammento:
            return passo_frammento(c);
    }
    return nullptr;
}

inline const char* AnalizzatoreUrl::passo_inizio_schema(int c) {
    // A scheme starts with a letter, so "1a:b" goes straight to the handling without one.
    if (alfa(c)) {
        inizio_buffer_ = p_;
        stato_ = Stato::schema;
    } else {
        rileggi_in(Stato::senza_schema);
    }
    return nullptr;
}

inline const char* AnalizzatoreUrl::passo_schema(int c) {
    const auto di_schema = [](int d) {
        return alfanumerico(d) || d == '+' || d == '-' || d == '.';
    };
    if (di_schema(c)) {
        salta(di_schema);
        return nullptr;
    }
    if (c != ':') {
        // Not a scheme after all: the whole input again, without one.
        stato_ = Stato::senza_schema;
        // The loop adds one, so reading restarts at 0: "foo/bar" stops at '/' and becomes a
        // relative path.
        p_ = -1;
        return nullptr;
    }
    // Nothing goes into the URL before the ':' is found, so the restart above has nothing to undo.
    url_.scheme_.resize(static_cast<std::size_t>(p_ - inizio_buffer_));
    for (std::int64_t i = inizio_buffer_; i < p_; ++i)
        url_.scheme_[static_cast<std::size_t>(i - inizio_buffer_)] = minuscola(dati_[i]);
    url_.tipo_ = tipo_schema(url_.scheme_);
    speciale_ = url_.tipo_ != Tipo::altro;
    // The order matters: `file` is special too and must be taken out first. With a base of the
    // same special scheme, "http:x" may still be a relative reference.
    if (url_.tipo_ == Tipo::file) {
        stato_ = Stato::file;
    } else if (speciale_ && base_ && base_->tipo_ == url_.tipo_) {
        stato_ = Stato::speciale_relativo_o_autorita;
    } else if (speciale_) {
        stato_ = Stato::barre_autorita_speciale;
    } else if (prossimo_e(p_, '/')) {
        stato_ = Stato::percorso_o_autorita;
        ++p_;
    } else {
        // Without a slash after the colon, as in "mailto:a", the path is one string that is not
        // split into segments.
        url_.percorso_opaco_ = true;
        url_.percorso_.reserve(static_cast<std::size_t>(n_ - p_));
        stato_ = Stato::percorso_opaco;
    }
    return nullptr;
}

inline const char* AnalizzatoreUrl::passo_senza_schema(int c) {
    // An opaque path has no segments to resolve against, so such a base serves only a reference
    // that starts with '#'.
    if (!base_ || (base_->percorso_opaco_ && c != '#')) return "missing scheme";
    if (base_->percorso_opaco_ && c == '#') {
        imposta_schema(url_, base_->tipo_, base_->scheme_);
        speciale_ = url_.tipo_ != Tipo::altro;
        url_.percorso_opaco_ = true;
        url_.percorso_ = base_->percorso_;
        url_.query_ = base_->query_;
        apri_frammento();
    } else if (base_->tipo_ != Tipo::file) {
        rileggi_in(Stato::relativo);
    } else {
        rileggi_in(Stato::file);
    }
    return nullptr;
}

inline const char* AnalizzatoreUrl::passo_speciale_relativo_o_autorita(int c) {
    // Under the base's own scheme only "//" starts an authority; "http:x" and "http:/x" are
    // resolved against the base.
    if (c == '/' && prossimo_e(p_, '/')) {
        stato_ = Stato::ignora_barre_autorita_speciale;
        ++p_;
    } else {
        rileggi_in(Stato::relativo);
    }
    return nullptr;
}

inline const char* AnalizzatoreUrl::passo_percorso_o_autorita(int c) {
    if (c == '/') {
        stato_ = Stato::autorita;
        inizio_buffer_ = p_ + 1;
    } else {
        // The slash already consumed is not lost: passo_percorso writes a '/' when it opens the
        // segment.
        rileggi_in(Stato::percorso);
    }
    return nullptr;
}

inline const char* AnalizzatoreUrl::passo_relativo(int c) {
    // Set before anything else, since the backslash test here and the path steps depend on
    // speciale_.
    imposta_schema(url_, base_->tipo_, base_->scheme_);
    speciale_ = url_.tipo_ != Tipo::altro;
    if (c == '/' || (speciale_ && c == '\\')) {
        stato_ = Stato::barra_relativa;
        return nullptr;
    }
    copia_base(true);
    url_.query_ = base_->query_;
    if (c == '?') {
        apri_query();
    } else if (c == '#') {
        apri_frammento();
    } else if (c != kFine) {
        url_.query_.reset();
        // Drops the base's last segment, which the reference replaces: "/a/b" with "c" gives
        // "/a/c".
        accorcia_percorso(url_);
        rileggi_in(Stato::percorso);
    }
    return nullptr;
}

inline const char* AnalizzatoreUrl::passo_barra_relativa(int c) {
    // A second slash means that the reference brings its own host, so nothing but the scheme is
    // taken from the base.
    if (speciale_ && (c == '/' || c == '\\')) {
        stato_ = Stato::ignora_barre_autorita_speciale;
    } else if (c == '/') {
        stato_ = Stato::autorita;
        inizio_buffer_ = p_ + 1;
    } else {
        copia_base(false);
        rileggi_in(Stato::percorso);
    }
    return nullptr;
}

inline const char* AnalizzatoreUrl::passo_barre_autorita_speciale(int c) {
    stato_ = Stato::ignora_barre_autorita_speciale;
    // The slashes are optional: without a base of that scheme, "http:h" and "http:/h" both get the
    // host "h".
    if (c == '/' && prossimo_e(p_, '/'))
        ++p_;
    else
        --p_;
    return nullptr;
}

inline const char* AnalizzatoreUrl::passo_ignora_barre_autorita_speciale(int c) {
    if (c != '/' && c != '\\') {
        inizio_buffer_ = p_;
        rileggi_in(Stato::autorita);
    }
    return nullptr;
}

inline const char* AnalizzatoreUrl::passo_autorita(int c) {
    // Each '@' settles the text since the previous one as credentials. In "a@b@h" the username
    // becomes "a", then "a%40b", and the host text starts at 'h'.
    if (c == '@') {
        // What came before is credentials: an earlier '@' belonged to them too.
        std::string* destinazione = password_vista_ ? &url_.password_ : &url_.username_;
        if (chiocciola_vista_) destinazione->append("%40");
        chiocciola_vista_ = true;
        for (std::int64_t i = inizio_buffer_; i < p_; ++i) {
            const auto b = static_cast<unsigned char>(dati_[i]);
            // Only the first ':' separates; later ones go into the password as "%3A".
            if (b == ':' && !password_vista_) {
                password_vista_ = true;
                destinazione = &url_.password_;
                continue;
            }
            aggiungi_codificato(*destinazione, b, userinfo);
        }
        inizio_buffer_ = p_ + 1;
    } else if (fine_autorita(c)) {
        if (chiocciola_vista_ && p_ == inizio_buffer_) return "missing host";
        // The host is read from the start of what follows the credentials.
        p_ = inizio_buffer_ - 1;
        stato_ = Stato::host;
        return nullptr;
    }
    const bool speciale = speciale_;
    salta([speciale](int d) {
        return d != '@' && d != '/' && d != '?' && d != '#' && !(speciale && d == '\\');
    });
    return nullptr;
}

inline const char* AnalizzatoreUrl::passo_host(int c) {
    if (c == ':' && !dentro_parentesi_) {
        if (p_ == inizio_buffer_) return "missing host";
        if (const char* e =
                analizza_host(testo(inizio_buffer_, p_), !speciale_, url_.host_.emplace()))
            return e;
        inizio_buffer_ = p_ + 1;
        stato_ = Stato::porta;
    } else if (fine_autorita(c)) {
        if (speciale_ && p_ == inizio_buffer_) return "missing host";
        if (const char* e =
                analizza_host(testo(inizio_buffer_, p_), !speciale_, url_.host_.emplace()))
            return e;
        rileggi_in(Stato::inizio_percorso);
    } else {
        if (c == '[') dentro_parentesi_ = true;
        if (c == ']') dentro_parentesi_ = false;
        const bool speciale = speciale_;
        // Stops at each bracket and colon, so that dentro_parentesi_ is up to date when the next
        // colon is judged.
        salta([speciale](int d) {
            return d != ':' && d != '[' && d != ']' && d != '/' && d != '?' && d != '#' &&
                   !(speciale && d == '\\');
        });
    }
    return nullptr;
}

inline const char* AnalizzatoreUrl::passo_porta(int c) {
    if (cifra(c)) {
        salta(cifra);
        return nullptr;
    }
    // The digits must reach the end of the authority, so "h:8a" is refused.
    if (!fine_autorita(c)) return "invalid port";
    if (p_ > inizio_buffer_) {
        std::uint32_t valore = 0;
        for (std::int64_t i = inizio_buffer_; i < p_; ++i) {
            valore = valore * 10 + static_cast<std::uint32_t>(dati_[i] - '0');
            // Tested at each digit, so `valore` stays at or below 655359 and cannot overflow,
            // however many digits come.
            if (valore > 65535) return "invalid port";
        }
        if (porta_predefinita(url_.tipo_) == static_cast<int>(valore))
            url_.porta_.reset();
        else
            url_.porta_ = static_cast<std::uint16_t>(valore);
    }
    rileggi_in(Stato::inizio_percorso);
    return nullptr;
}

inline const char* AnalizzatoreUrl::passo_file(int c) {
    // The type is not yet `file` when passo_senza_schema leads here for a reference against a file
    // base.
    if (url_.tipo_ != Tipo::file) imposta_schema(url_, Tipo::file, "file");
    speciale_ = true;
    url_.host_.emplace();
    if (c == '/' || c == '\\') {
        stato_ = Stato::barra_file;
    } else if (base_ && base_->tipo_ == Tipo::file) {
        url_.host_ = base_->host_;
        url_.percorso_ = base_->percorso_;
        url_.query_ = base_->query_;
        if (c == '?') {
            apri_query();
        } else if (c == '#') {
            apri_frammento();
        } else if (c != kFine) {
            url_.query_.reset();
            // A reference that starts with a drive letter replaces the base's whole path; another
            // one replaces just its last segment.
            if (!inizia_con_lettera_di_unita(resto(p_ - 1)))
                accorcia_percorso(url_);
            else
                url_.percorso_.clear();
            rileggi_in(Stato::percorso);
        }
    } else {
        rileggi_in(Stato::percorso);
    }
    return nullptr;
}

inline const char* AnalizzatoreUrl::passo_barra_file(int c) {
    if (c == '/' || c == '\\') {
        stato_ = Stato::host_file;
        inizio_buffer_ = p_ + 1;
        return nullptr;
    }
    if (base_ && base_->tipo_ == Tipo::file) {
        url_.host_ = base_->host_;
        if (!inizia_con_lettera_di_unita(resto(p_ - 1))) {
            const std::string_view primo = primo_segmento(base_->percorso_);
            if (lettera_di_unita_normalizzata(primo)) {
                url_.percorso_ += '/';
                url_.percorso_ += primo;
            }
        }
    }
    rileggi_in(Stato::percorso);
    return nullptr;
}

inline const char* AnalizzatoreUrl::passo_host_file(int c) {
    if (c != kFine && c != '/' && c != '\\' && c != '?' && c != '#') return nullptr;
    const std::string_view buffer = testo(inizio_buffer_, p_);
    // Each branch below changes state, and the new state has to read the delimiter again.
    --p_;
    if (lettera_di_unita(buffer)) {
        // "file://C:/x": the drive letter starts the path.
        inizio_segmento_ = url_.percorso_.size();
        url_.percorso_ += '/';
        // The segment stays open, so chiudi_segmento handles it like a drive letter from an
        // ordinary path and turns "C|" into "C:".
        url_.percorso_ += buffer;
        stato_ = Stato::percorso;
    } else if (buffer.empty()) {
        url_.host_.emplace();
        stato_ = Stato::inizio_percorso;
    } else {
        std::string& host = url_.host_.emplace();
        if (const char* e = analizza_host(buffer, false, host)) return e;
        if (host == "localhost") host.clear();
        stato_ = Stato::inizio_percorso;
    }
    return nullptr;
}

inline const char* AnalizzatoreUrl::passo_inizio_percorso(int c) {
    if (speciale_) {
        stato_ = Stato::percorso;
        if (c != '/' && c != '\\') --p_;
    } else if (c == '?') {
        apri_query();
    } else if (c == '#') {
        apri_frammento();
    } else if (c != kFine) {
        stato_ = Stato::percorso;
        if (c != '/') --p_;
    }
    if (stato_ == Stato::percorso)
        url_.percorso_.reserve(url_.percorso_.size() + static_cast<std::size_t>(n_ - p_));
    return nullptr;
}

// Called at each slash, '?', '#' or end, when the segment already stands encoded in percorso_;
// afterwards no segment is open. A segment that is neither a dot form nor a drive letter stays as
// written.
inline void AnalizzatoreUrl::chiudi_segmento(int c) {
    const bool barra = c == '/' || (speciale_ && c == '\\');
    std::string& percorso = url_.percorso_;
    // Nothing was written since the last slash, so an empty segment is recorded; this is what
    // keeps the final '/' of "/a/".
    if (inizio_segmento_ == kNessuno) {
        inizio_segmento_ = percorso.size();
        percorso += '/';
    }
    const std::string_view segmento = std::string_view(percorso).substr(inizio_segmento_ + 1);
    // "/a/b/.." is cut to "/a/b" and then to "/a". If no slash follows, the '/' added here gives
    // "/a/"; otherwise the next segment brings its own.
    if (segmento_due_punti(segmento)) {
        percorso.resize(inizio_segmento_);
        accorcia_percorso(url_);
        if (!barra) percorso += '/';
    } else if (segmento_punto(segmento)) {
        // "/a/." gives "/a/", while in "/a/./b" the whole "/." goes and "/b" follows.
        percorso.resize(inizio_segmento_ + (barra ? 0 : 1));
    } else if (url_.tipo_ == Tipo::file && inizio_segmento_ == 0 && lettera_di_unita(segmento)) {
        // In "/C|" index 2 is the '|'. Only the first segment of a file URL counts as a drive.
        percorso[2] = ':';
    }
    inizio_segmento_ = kNessuno;
}

inline const char* AnalizzatoreUrl::passo_percorso(int c) {
    if (c == kFine || c == '/' || (speciale_ && c == '\\') || c == '?' || c == '#') {
        chiudi_segmento(c);
        if (c == '?')
            apri_query();
        else if (c == '#')
            apri_frammento();
        // After a slash the state stays the same, and the next code point opens a new segment.
        return nullptr;
    }
    std::string& testo_percorso = url_.percorso_;
    if (inizio_segmento_ == kNessuno) {
        inizio_segmento_ = testo_percorso.size();
        testo_percorso += '/';
    }
    // This code point and the rest of the segment.
    aggiungi_codificato(testo_percorso, static_cast<unsigned char>(c), percorso);
    const bool speciale = speciale_;
    // The predicate encodes each code point it accepts and returns false before writing a
    // delimiter, which the next step then handles.
    salta([&](int d) {
        if (d == '/' || d == '?' || d == '#' || (speciale && d == '\\')) return false;
        aggiungi_codificato(testo_percorso, static_cast<unsigned char>(d), percorso);
        return true;
    });
    return nullptr;
}

inline const char* AnalizzatoreUrl::passo_percorso_opaco(int c) {
    if (c == '?') {
        apri_query();
    } else if (c == '#') {
        apri_frammento();
    } else if (c == ' ') {
        // A space that would end up last in the path stays visible.
        if (prossimo_e(p_, '?') || prossimo_e(p_, '#'))
            url_.percorso_ += "%20";
        else
            url_.percorso_ += ' ';
    } else if (c != kFine) {
        std::string& opaco = url_.percorso_;
        aggiungi_codificato(opaco, static_cast<unsigned char>(c), controlli_c0);
        // Stops at a space as well, because each one needs the look-ahead above.
        salta([&opaco](int d) {
            if (d == '?' || d == '#' || d == ' ') return false;
            aggiungi_codificato(opaco, static_cast<unsigned char>(d), controlli_c0);
            return true;
        });
    }
    return nullptr;
}

inline const char* AnalizzatoreUrl::passo_query() {
    // The rest up to '#' in one go.
    const std::int64_t da = p_;
    std::int64_t a = p_;
    while (a < n_ && dati_[a] != '#') ++a;
    std::string& q = *url_.query_;
    q.reserve(q.size() + static_cast<std::size_t>(a - da));
    aggiungi_codificati(q, testo(da, a), speciale_ ? query_speciale : query);
    // Leaves p_ on the '#', which the loop then passes, or at n_, which ends the parse.
    p_ = a;
    if (p_ < n_) apri_frammento();
    return nullptr;
}

inline const char* AnalizzatoreUrl::passo_frammento(int c) {
    if (c != kFine) {
        // The rest in one go.
        std::string& f = *url_.frammento_;
        f.reserve(f.size() + static_cast<std::size_t>(n_ - p_));
        aggiungi_codificati(f, testo(p_, n_), frammento);
        // Ends the loop at once. A further '#' in the text is kept as it is, since the frammento
        // set does not hold it.
        p_ = n_;
    }
    return nullptr;
}

Risultato<Url> Url::analizza(std::string_view input, const Url* base) {
    return AnalizzatoreUrl::analizza(input, base);
}

// ---------------------------------------------------------------------------
// Serialization and getters

std::string Url::href() const {
    std::string out;
    // The 8 added for the host covers "//" plus a colon and five port digits; the final 8 covers
    // the remaining separators.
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
        // Without a host, a path that starts with "//" would be read back as an authority. The
        // "/." prevents this and disappears as a dot segment when the text is parsed again.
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
    // A query that is present but empty gives "", just like none, though href still shows its '?'.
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
    // A file URL is special yet gives "null", like the schemes that are not special. host() adds
    // the port when it is not the default.
    if (special() && tipo_ != TipoSchema::file) return scheme_ + "://" + host();
    return "null";
}

}  // namespace lumora::util
