#pragma once
// Shared by the crash-record tests: the prefix of version 1.2.3 on this machine, text
// helpers that count characters independently of the code under test, and a
// temporary folder where the record is written.

#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "lib/rapporto_errore.hpp"
#include "supporto/cartelle.hpp"
#include "util/file.hpp"

namespace lumora::prova_rapporto {

namespace fs = std::filesystem;

inline const std::string PREFISSO_1_2_3 = "versione 1.2.3 \xC2\xB7 " +
                                          std::string(lumora::SISTEMA_OPERATIVO) + " " +
                                          std::string(lumora::ARCHITETTURA) + " \xC2\xB7 ";

// Splits valid UTF-8 into its characters, independently of the code under test.
inline std::vector<std::string> caratteri(const std::string& testo) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < testo.size();) {
        const auto b = static_cast<unsigned char>(testo[i]);
        const std::size_t n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
        out.push_back(testo.substr(i, n));
        i += n;
    }
    return out;
}

inline std::string primi(const std::vector<std::string>& car, std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n && i < car.size(); ++i) out += car[i];
    return out;
}

inline std::string ripeti(std::string_view pezzo, std::size_t volte) {
    std::string out;
    for (std::size_t i = 0; i < volte; ++i) out += pezzo;
    return out;
}

class FileRapporto : public ::testing::Test {
protected:
    lumora::test::CartellaTemporanea cartella;
    fs::path record() const { return cartella.percorso() / "dati" / "app" / "ultimo-errore.txt"; }
    std::string letto() const {
        return lumora::util::leggi_file(record()).value_or("<nessun file>");
    }
    std::vector<std::string> nomi() const {
        std::vector<std::string> out;
        for (const auto& voce : fs::recursive_directory_iterator(cartella.percorso())) {
            out.push_back(fs::relative(voce.path(), cartella.percorso()).generic_string());
        }
        return out;
    }
};

}  // namespace lumora::prova_rapporto
