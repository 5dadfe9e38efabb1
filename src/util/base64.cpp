#include "util/base64.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

namespace lumora::util {
namespace {

constexpr char kAlfabeto[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr int kNonValido = -1;

constexpr std::array<int, 256> crea_tabella() {
    std::array<int, 256> t{};
    for (int& v : t) v = kNonValido;
    for (int i = 0; i < 64; ++i) t[static_cast<unsigned char>(kAlfabeto[i])] = i;
    return t;
}
constexpr std::array<int, 256> kValori = crea_tabella();

Risultato<std::string> fallito(std::string errore) {
    return Risultato<std::string>::errore(std::move(errore));
}

std::string simbolo(const char* tipo, unsigned char c, std::size_t posizione) {
    return std::string(tipo) + " " + std::to_string(c) + ", offset " + std::to_string(posizione) +
           ".";
}

// Each symbol's value already in its place within a group's 24 bits, so a group
// decodes with four lookups and three ORs.
using TabellaSpostata = std::array<std::uint32_t, 256>;
constexpr std::array<TabellaSpostata, 4> crea_spostati() {
    std::array<TabellaSpostata, 4> t{};
    for (int posto = 0; posto < 4; ++posto) {
        for (int c = 0; c < 256; ++c) {
            const int v = kValori[static_cast<std::size_t>(c)];
            t[static_cast<std::size_t>(posto)][static_cast<std::size_t>(c)] =
                v < 0 ? 0 : static_cast<std::uint32_t>(v) << (18 - 6 * posto);
        }
    }
    return t;
}
constexpr std::array<TabellaSpostata, 4> kSpostati = crea_spostati();

// Whether `c` may appear in a Base64 text at all ("=" included).
constexpr bool ammesso(unsigned char c) {
    const bool lettera = static_cast<unsigned char>((c | 0x20) - 'a') < 26;
    const bool cifra = static_cast<unsigned char>(c - '0') < 10;
    return lettera | cifra | (c == '+') | (c == '/') | (c == '=');
}

#if defined(__GNUC__)
/// Sixteen characters at once, with the compiler's vector types.
using Sedici = unsigned char __attribute__((vector_size(16)));

/// Whether the 64 characters at `p` are all `ammesso`.
bool blocco_ammesso(const unsigned char* p) {
    Sedici estranei = {};
    for (int k = 0; k < 64; k += 16) {
        Sedici c;
        std::memcpy(&c, p + k, sizeof c);
        const Sedici lettera = (c | 0x20) - 'a';
        const Sedici cifra = c - '0';
        const auto buono = (lettera < 26) | (cifra < 10) | (c == '+') | (c == '/') | (c == '=');
        estranei |= ~reinterpret_cast<const Sedici&>(buono);
    }
    std::uint64_t meta[2];
    std::memcpy(meta, &estranei, sizeof meta);
    return (meta[0] | meta[1]) == 0;
}
#else
bool blocco_ammesso(const unsigned char* p) {
    bool estraneo = false;
    for (int k = 0; k < 64; ++k) estraneo |= !ammesso(p[k]);
    return !estraneo;
}
#endif

/// The place of the first character that is neither of the alphabet nor "=".
std::size_t primo_estraneo(std::string_view testo) {
    const auto* p = reinterpret_cast<const unsigned char*>(testo.data());
    std::size_t i = 0;
    // Blocks of 64 until one holds a foreign character, then one by one.
    while (i + 64 <= testo.size() && blocco_ammesso(p + i)) i += 64;
    for (; i < testo.size(); ++i) {
        if (!ammesso(p[i])) return i;
    }
    return std::string_view::npos;
}

std::size_t riempimento(std::string_view testo) {
    std::size_t n = 0;
    while (n < testo.size() && testo[testo.size() - 1 - n] == '=') ++n;
    return n;
}

/// Decodes the groups of four symbols [da, a) of a valid text into `uscita`, giving the
/// number of bytes written (three per group, fewer for a padded last group).
std::size_t decodifica_gruppi(std::string_view testo, std::size_t da, std::size_t a, char* uscita) {
    const auto* p = reinterpret_cast<const unsigned char*>(testo.data());
    auto* u = reinterpret_cast<unsigned char*>(uscita);
    const std::size_t pad = std::min<std::size_t>(riempimento(testo), 2);
    // The padded group, when there is one, is the text's last.
    const std::size_t fine_interi = std::min(a, pad > 0 ? testo.size() / 4 - 1 : a);
    std::size_t n = 0;
    std::size_t g = da;
    for (; g < fine_interi; ++g) {
        const unsigned char* q = p + g * 4;
        const std::uint32_t v =
            kSpostati[0][q[0]] | kSpostati[1][q[1]] | kSpostati[2][q[2]] | kSpostati[3][q[3]];
        u[n] = static_cast<unsigned char>(v >> 16);
        u[n + 1] = static_cast<unsigned char>(v >> 8);
        u[n + 2] = static_cast<unsigned char>(v);
        n += 3;
    }
    if (g < a) {
        // "xx==" gives one byte, "xxx=" two.
        const unsigned char* q = p + g * 4;
        std::uint32_t v = kSpostati[0][q[0]] | kSpostati[1][q[1]];
        if (pad == 1) v |= kSpostati[2][q[2]];
        u[n++] = static_cast<unsigned char>(v >> 16);
        if (pad == 1) u[n++] = static_cast<unsigned char>(v >> 8);
    }
    return n;
}

}  // namespace

std::string codifica_base64(std::string_view dati) {
    std::string out;
    out.reserve((dati.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= dati.size(); i += 3) {
        const unsigned v = (static_cast<unsigned char>(dati[i]) << 16) |
                           (static_cast<unsigned char>(dati[i + 1]) << 8) |
                           static_cast<unsigned char>(dati[i + 2]);
        out += kAlfabeto[(v >> 18) & 63];
        out += kAlfabeto[(v >> 12) & 63];
        out += kAlfabeto[(v >> 6) & 63];
        out += kAlfabeto[v & 63];
    }
    const std::size_t resto = dati.size() - i;
    if (resto > 0) {
        unsigned v = static_cast<unsigned char>(dati[i]) << 16;
        if (resto == 2) v |= static_cast<unsigned char>(dati[i + 1]) << 8;
        out += kAlfabeto[(v >> 18) & 63];
        out += kAlfabeto[(v >> 12) & 63];
        out += resto == 2 ? kAlfabeto[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

Esito verifica_base64(std::string_view testo) {
    // Foreign characters first: naming the character and its place says most.
    if (const std::size_t i = primo_estraneo(testo); i != std::string_view::npos) {
        return Esito::errore(simbolo("Invalid symbol", static_cast<unsigned char>(testo[i]), i));
    }
    if (testo.size() % 4 != 0) return Esito::errore("Invalid input length");

    const std::size_t pad = riempimento(testo);
    const std::size_t significativi = testo.size() - pad;
    if (pad > 2 || testo.substr(0, significativi).find('=') != std::string_view::npos) {
        return Esito::errore("Invalid padding");
    }
    if (pad > 0) {
        // The bits of the last symbol past the final byte must be zero.
        const auto ultimo = static_cast<unsigned char>(testo[significativi - 1]);
        const int bit_inutili = pad == 2 ? 0x0F : 0x03;
        if ((kValori[ultimo] & bit_inutili) != 0) {
            return Esito::errore(simbolo("Invalid last symbol", ultimo, significativi - 1));
        }
    }
    return {};
}

std::size_t dimensione_decodificata_base64(std::string_view testo_valido) {
    return testo_valido.size() / 4 * 3 - std::min<std::size_t>(riempimento(testo_valido), 2);
}

Esito decodifica_base64_a_pezzi(std::string_view testo_valido, std::size_t pezzo,
                                const std::function<Esito(std::string_view)>& ricevi) {
    const std::size_t gruppi = testo_valido.size() / 4;
    const std::size_t gruppi_per_pezzo = std::max<std::size_t>(pezzo / 3, 1);
    std::string buffer(std::min(gruppi, gruppi_per_pezzo) * 3, '\0');
    for (std::size_t g = 0; g < gruppi;) {
        const std::size_t fine = std::min(gruppi, g + gruppi_per_pezzo);
        const std::size_t n = decodifica_gruppi(testo_valido, g, fine, buffer.data());
        g = fine;
        if (Esito e = ricevi(std::string_view(buffer.data(), n)); !e) return e;
    }
    return {};
}

Risultato<std::string> decodifica_base64(std::string_view testo) {
    if (Esito valido = verifica_base64(testo); !valido) return fallito(valido.testo());
    std::string out(dimensione_decodificata_base64(testo), '\0');
    decodifica_gruppi(testo, 0, testo.size() / 4, out.data());
    return out;
}

std::size_t lunghezza_decodificata_base64(std::size_t lunghezza_testo) {
    return lunghezza_testo / 4 * 3 + (lunghezza_testo % 4 != 0 ? 3 : 0);
}

}  // namespace lumora::util
