#include "util/base64.hpp"

#include <array>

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

Risultato<std::string> decodifica_base64(std::string_view testo) {
    // Foreign characters first: naming the character and its place says most.
    for (std::size_t i = 0; i < testo.size(); ++i) {
        const auto c = static_cast<unsigned char>(testo[i]);
        if (c != '=' && kValori[c] == kNonValido) return fallito(simbolo("Invalid symbol", c, i));
    }
    if (testo.size() % 4 != 0) return fallito("Invalid input length");

    std::size_t riempimento = 0;
    while (riempimento < testo.size() && testo[testo.size() - 1 - riempimento] == '=') {
        ++riempimento;
    }
    const std::size_t significativi = testo.size() - riempimento;
    if (riempimento > 2 || testo.substr(0, significativi).find('=') != std::string_view::npos) {
        return fallito("Invalid padding");
    }

    if (riempimento > 0) {
        // The bits of the last symbol past the final byte must be zero.
        const auto ultimo = static_cast<unsigned char>(testo[significativi - 1]);
        const int bit_inutili = riempimento == 2 ? 0x0F : 0x03;
        if ((kValori[ultimo] & bit_inutili) != 0) {
            return fallito(simbolo("Invalid last symbol", ultimo, significativi - 1));
        }
    }

    std::string out;
    out.reserve(testo.size() / 4 * 3);
    unsigned accumulo = 0;
    int bit = 0;
    for (std::size_t i = 0; i < significativi; ++i) {
        accumulo = ((accumulo << 6) |
                    static_cast<unsigned>(kValori[static_cast<unsigned char>(testo[i])])) &
                   0xFFFF;
        bit += 6;
        if (bit >= 8) {
            bit -= 8;
            out += static_cast<char>((accumulo >> bit) & 0xFF);
        }
    }
    return out;
}

std::size_t lunghezza_decodificata_base64(std::size_t lunghezza_testo) {
    return lunghezza_testo / 4 * 3 + (lunghezza_testo % 4 != 0 ? 3 : 0);
}

}  // namespace lumora::util
