// Temporary folders and environment variables of a test process, on Windows.

#include "supporto/cartelle.hpp"

#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "supporto/processo.hpp"

namespace lumora::test {

namespace {

/// A name part that no other folder of this run or of another process takes.
std::string etichetta_unica() {
    static std::atomic<unsigned> contatore{0};
    const auto ora = std::chrono::steady_clock::now().time_since_epoch().count();
    return std::to_string(_getpid()) + "-" + std::to_string(ora) + "-" +
           std::to_string(contatore++);
}

}  // namespace

CartellaTemporanea::CartellaTemporanea(const std::string& prefisso) {
    for (int tentativo = 0; tentativo < 100; ++tentativo) {
        auto candidato =
            std::filesystem::temp_directory_path() / (prefisso + "-" + etichetta_unica());
        std::error_code e;
        // create_directory is false for a folder that already exists: try another name.
        if (std::filesystem::create_directory(candidato, e)) {
            percorso_ = std::move(candidato);
            return;
        }
    }
    throw std::runtime_error("no temporary folder could be made for " + prefisso);
}

CartellaTemporanea::~CartellaTemporanea() {
    std::error_code e;
    // A test may have taken the write right away from the folder itself.
    std::filesystem::permissions(percorso_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, e);
    std::filesystem::remove_all(percorso_, e);
}

CasaTemporanea::CasaTemporanea() : cartella_("lumora-casa") {
    for (const auto& c : {config(), dati(), cache(), stato(), runtime()})
        std::filesystem::create_directories(c);
    const std::pair<const char*, std::filesystem::path> voci[] = {
        {"HOME", casa()},
        {"XDG_CONFIG_HOME", config()},
        {"XDG_DATA_HOME", dati()},
        {"XDG_CACHE_HOME", cache()},
        {"XDG_STATE_HOME", stato()},
        {"XDG_RUNTIME_DIR", runtime()},
    };
    for (const auto& [nome, valore] : voci) {
        variabili_.push_back(std::make_unique<VariabileAmbiente>(nome, valore.string()));
    }
}

bool scrivi_testo(const std::filesystem::path& percorso, const std::string& contenuto) {
    std::error_code e;
    if (percorso.has_parent_path()) std::filesystem::create_directories(percorso.parent_path(), e);
    std::ofstream f(percorso, std::ios::binary | std::ios::trunc);
    f << contenuto;
    return static_cast<bool>(f.flush());
}

std::optional<std::string> leggi_testo(const std::filesystem::path& percorso) {
    std::ifstream f(percorso, std::ios::binary);
    if (!f) return std::nullopt;
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

VariabileAmbiente::VariabileAmbiente(std::string nome, std::optional<std::string> valore)
    : nome_(std::move(nome)) {
    if (const char* attuale = std::getenv(nome_.c_str())) precedente_ = attuale;
    // An empty value removes the variable on Windows: a removal is asked the same way.
    (void)_putenv_s(nome_.c_str(), valore ? valore->c_str() : "");
}

VariabileAmbiente::~VariabileAmbiente() {
    (void)_putenv_s(nome_.c_str(), precedente_ ? precedente_->c_str() : "");
}

}  // namespace lumora::test
