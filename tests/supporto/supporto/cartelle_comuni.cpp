// What the temporary folders of a test process do alike on every system; each system
// makes the folder itself in a file of its own (cartelle.cpp).

#include "supporto/cartelle.hpp"

#include <fstream>
#include <sstream>

namespace lumora::test {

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
    // The runtime folder must belong to the user alone.
    // (On Windows only the read-only flag follows the mode, and it stays off.)
    std::error_code e;
    std::filesystem::permissions(runtime(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::replace, e);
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

}  // namespace lumora::test
