#pragma once
// Temporary folders, and a temporary home with its XDG folders for a test process.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "supporto/processo.hpp"

namespace lumora::test {

/// A new empty folder under the system's temporary folder, removed with its
/// contents when the object goes.
class CartellaTemporanea {
public:
    explicit CartellaTemporanea(const std::string& prefisso = "lumora-test");
    ~CartellaTemporanea();
    CartellaTemporanea(const CartellaTemporanea&) = delete;
    CartellaTemporanea& operator=(const CartellaTemporanea&) = delete;

    const std::filesystem::path& percorso() const { return percorso_; }
    std::filesystem::path operator/(const std::filesystem::path& p) const { return percorso_ / p; }

private:
    std::filesystem::path percorso_;
};

/// Points HOME and the XDG base folders (config, data, cache, state, runtime) of the
/// test process at new empty folders, so that nothing the test runs reads or writes
/// the user's own. The previous values come back when the object goes.
class CasaTemporanea {
public:
    CasaTemporanea();
    const std::filesystem::path& casa() const { return cartella_.percorso(); }
    std::filesystem::path config() const { return casa() / ".config"; }
    std::filesystem::path dati() const { return casa() / ".local/share"; }
    std::filesystem::path cache() const { return casa() / ".cache"; }
    std::filesystem::path stato() const { return casa() / ".local/state"; }
    std::filesystem::path runtime() const { return casa() / "runtime"; }

private:
    CartellaTemporanea cartella_;
    std::vector<std::unique_ptr<VariabileAmbiente>> variabili_;
};

/// Writes `contenuto` to `percorso` (creating its folders); false on failure.
bool scrivi_testo(const std::filesystem::path& percorso, const std::string& contenuto);
/// The whole file, none when it cannot be opened. A read that fails part way gives what
/// was read and never throws: nothing, for a /proc file of a process that has gone.
std::optional<std::string> leggi_testo(const std::filesystem::path& percorso);

}  // namespace lumora::test
