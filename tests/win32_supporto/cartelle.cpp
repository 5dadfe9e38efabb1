// Temporary folders and environment variables of a test process, on Windows.

#include "supporto/cartelle.hpp"

#include <stdlib.h>

#include <atomic>
#include <chrono>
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
