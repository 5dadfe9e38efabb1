// The temporary folders of a test process, on POSIX systems.

#include "supporto/cartelle.hpp"

#include <stdlib.h>

#include <stdexcept>

namespace lumora::test {

CartellaTemporanea::CartellaTemporanea(const std::string& prefisso) {
    std::string modello =
        (std::filesystem::temp_directory_path() / (prefisso + "-XXXXXX")).string();
    if (!mkdtemp(modello.data())) throw std::runtime_error("mkdtemp failed for " + modello);
    percorso_ = modello;
}

}  // namespace lumora::test
