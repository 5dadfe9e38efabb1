// Safe file names for downloads and saves.
#include <array>

#include "download/download.hpp"
#include "sistema/file_nativi.hpp"
#include "util/url.hpp"
#include "util/utf8.hpp"

namespace lumora {
namespace {

bool carattere_ammesso(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '_' || c == '-' || c == ' ' || c == '(' || c == ')';
}

char maiuscola(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

}  // namespace

std::string nome_file_sicuro(std::string_view nome) {
    // Cutting first keeps whole characters; ill-formed bytes come back as U+FFFD, one
    // character each, so the loop below sees well-formed UTF-8 only.
    const std::string taglio = util::taglia_caratteri(nome, LUNGHEZZA_NOME_SICURO);
    std::string sicuro;
    sicuro.reserve(taglio.size());
    for (const char c : taglio) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80) {
            sicuro += carattere_ammesso(byte) ? c : '_';
        } else if (byte >= 0xC0) {
            sicuro += '_';  // the lead byte of a non-ASCII character; its other bytes are skipped
        }
    }
    if (sicuro.find_first_not_of(' ') == std::string::npos) return std::string(NOME_PREDEFINITO);
    if (sistema::nomi_dispositivo_riservati()) sicuro = evita_nome_dispositivo(std::move(sicuro));
    return sicuro;
}

bool nome_dispositivo_windows(std::string_view nome) {
    // Windows ignores the extension and trailing spaces when it looks for a device.
    std::string_view radice = nome.substr(0, nome.find('.'));
    while (!radice.empty() && radice.back() == ' ') radice.remove_suffix(1);
    std::string r;
    for (char c : radice) r += maiuscola(c);
    static constexpr std::array<std::string_view, 4> kFissi = {"CON", "PRN", "AUX", "NUL"};
    for (auto d : kFissi) {
        if (r == d) return true;
    }
    return r.size() == 4 && (r.starts_with("COM") || r.starts_with("LPT")) && r[3] >= '1' &&
           r[3] <= '9';
}

std::string evita_nome_dispositivo(std::string nome) {
    if (!nome_dispositivo_windows(nome)) return nome;
    nome.insert(nome.begin(), '_');
    // Safe names are ASCII here, so one byte is one character.
    if (nome.size() > LUNGHEZZA_NOME_SICURO) nome.resize(LUNGHEZZA_NOME_SICURO);
    return nome;
}

std::string nome_da_url(std::string_view url) {
    const auto analizzato = util::Url::analizza(url);
    if (!analizzato || analizzato->percorso_opaco()) return std::string(NOME_PREDEFINITO);
    const std::string percorso = analizzato->pathname();
    const auto barra = percorso.rfind('/');
    std::string segmento = barra == std::string::npos ? percorso : percorso.substr(barra + 1);
    if (segmento.empty()) return std::string(NOME_PREDEFINITO);
    return segmento;
}

}  // namespace lumora
