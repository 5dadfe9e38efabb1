// The client's download folder.
#include <cstdlib>

#include "download/download.hpp"
#include "util/file.hpp"

namespace lumora {
namespace fs = std::filesystem;

namespace {

#ifndef _WIN32
fs::path da_utf8(std::string_view testo) {
    return fs::path(std::u8string(testo.begin(), testo.end()));
}

std::optional<fs::path> variabile_assoluta(const char* nome) {
    const char* v = std::getenv(nome);
    if (v == nullptr || *v == '\0') return std::nullopt;
    fs::path p(v);
    if (!p.is_absolute()) return std::nullopt;
    return p;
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
#endif

}  // namespace

std::optional<fs::path> cartella_download_da_user_dirs(std::string_view testo,
                                                       const fs::path& casa) {
#ifdef _WIN32
    (void)testo;
    (void)casa;
    return std::nullopt;
#else
    std::optional<fs::path> trovata;
    while (!testo.empty()) {
        const auto fine = testo.find('\n');
        const std::string_view riga = testo.substr(0, fine);
        testo.remove_prefix(fine == std::string_view::npos ? testo.size() : fine + 1);
        // The file is sourced by shell scripts too, so the last assignment counts.
        if (auto valore = valore_riga(riga, casa)) trovata = std::move(valore);
    }
    return trovata;
#endif
}

std::optional<fs::path> cartella_download() {
#ifdef _WIN32
    const wchar_t* profilo = _wgetenv(L"USERPROFILE");
    if (profilo == nullptr) return std::nullopt;
    return fs::path(profilo) / "Downloads" / "Lumora";
#else
    if (auto diretta = variabile_assoluta("XDG_DOWNLOAD_DIR")) return *diretta / "Lumora";
    const auto casa = variabile_assoluta("HOME");
    std::optional<fs::path> config = variabile_assoluta("XDG_CONFIG_HOME");
    if (!config && casa) config = *casa / ".config";
    if (config) {
        // Often a link kept by a dotfile manager: followed.
        if (const auto testo = util::leggi_file(*config / "user-dirs.dirs", util::LIMITE_LETTURA,
                                                util::Collegamenti::segui)) {
            if (auto base = cartella_download_da_user_dirs(*testo, casa.value_or(fs::path()))) {
                return *base / "Lumora";
            }
        }
    }
    if (!casa) return std::nullopt;
    return *casa / "Downloads" / "Lumora";
#endif
}

}  // namespace lumora
