// The XDG user-dirs file, read as text (portable: the tests read it everywhere).

#include <string>

#include "sistema/cartella_scaricati.hpp"

namespace lumora::sistema {
namespace fs = std::filesystem;

namespace {

fs::path da_utf8(std::string_view testo) {
    return fs::path(std::u8string(testo.begin(), testo.end()));
}

/// The value of one XDG_DOWNLOAD_DIR line, or none when the line is not one or its
/// value cannot be read without a shell.
std::optional<fs::path> valore_riga(std::string_view riga, const fs::path& casa) {
    const auto salta_spazi = [&riga] {
        while (!riga.empty() && (riga.front() == ' ' || riga.front() == '\t'))
            riga.remove_prefix(1);
    };
    salta_spazi();
    constexpr std::string_view kChiave = "XDG_DOWNLOAD_DIR";
    if (!riga.starts_with(kChiave)) return std::nullopt;
    riga.remove_prefix(kChiave.size());
    salta_spazi();
    if (riga.empty() || riga.front() != '=') return std::nullopt;
    riga.remove_prefix(1);
    salta_spazi();
    if (riga.empty() || riga.front() != '"') return std::nullopt;
    riga.remove_prefix(1);

    bool da_casa = false;
    for (std::string_view prefisso : {std::string_view("$HOME"), std::string_view("${HOME}")}) {
        if (riga.starts_with(prefisso) && riga.size() > prefisso.size() &&
            (riga[prefisso.size()] == '/' || riga[prefisso.size()] == '"')) {
            riga.remove_prefix(prefisso.size());
            da_casa = true;
            break;
        }
    }

    // The rest up to the closing quote, with the shell's double-quote escapes undone.
    std::string valore;
    bool chiuso = false;
    for (std::size_t i = 0; i < riga.size(); ++i) {
        const char c = riga[i];
        if (c == '"') {
            chiuso = true;
            break;
        }
        if (c == '\\' && i + 1 < riga.size()) {
            const char dopo = riga[i + 1];
            if (dopo == '"' || dopo == '\\' || dopo == '$' || dopo == '`') {
                valore += dopo;
                ++i;
                continue;
            }
        }
        if (c == '$' || c == '`') return std::nullopt;  // an expansion we do not perform
        valore += c;
    }
    if (!chiuso) return std::nullopt;

    if (da_casa) {
        if (casa.empty()) return std::nullopt;
        while (!valore.empty() && valore.front() == '/') valore.erase(valore.begin());
        return valore.empty() ? casa : casa / da_utf8(valore);
    }
    if (valore.empty() || valore.front() != '/') return std::nullopt;
    return da_utf8(valore);
}
}  // namespace

std::optional<fs::path> cartella_download_da_user_dirs(std::string_view testo,
                                                       const fs::path& casa) {
    std::optional<fs::path> trovata;
    while (!testo.empty()) {
        const auto fine = testo.find('\n');
        const std::string_view riga = testo.substr(0, fine);
        testo.remove_prefix(fine == std::string_view::npos ? testo.size() : fine + 1);
        // The file is sourced by shell scripts too, so the last assignment counts.
        if (auto valore = valore_riga(riga, casa)) trovata = std::move(valore);
    }
    return trovata;
}

}  // namespace lumora::sistema
