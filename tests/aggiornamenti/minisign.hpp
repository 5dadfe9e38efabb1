#pragma once
// Keys and signatures made by the real minisign program, in a temporary folder.

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "supporto/cartelle.hpp"
#include "util/base64.hpp"
#include "util/file.hpp"

namespace lumora::test {

class Minisign {
public:
    /// A new key pair without a password; none when minisign fails.
    static std::unique_ptr<Minisign> crea() {
        std::unique_ptr<Minisign> m(new Minisign);
        const auto comando = "minisign -G -W -p '" + (m->cartella_ / "k.pub").string() + "' -s '" +
                             (m->cartella_ / "k.sec").string() + "' </dev/null >/dev/null 2>&1";
        if (std::system(comando.c_str()) != 0) return nullptr;
        return m;
    }

    /// Base64 of the public-key file, as the configuration holds it.
    std::string chiave_base64() const {
        return util::codifica_base64(*util::leggi_file(cartella_ / "k.pub"));
    }

    /// The signature file of `dati` (prehashed unless `legacy`), as its own bytes.
    std::string firma_file(const std::string& dati, bool legacy = false,
                           const std::string& commento = "timestamp:1700000000\tfile:pacchetto") {
        const auto f = cartella_ / ("d" + std::to_string(n_++));
        EXPECT_TRUE(util::scrivi_file_atomico(f, dati));
        const auto comando = std::string("minisign -S ") + (legacy ? "-l " : "") + "-s '" +
                             (cartella_ / "k.sec").string() + "' -m '" + f.string() + "' -x '" +
                             f.string() + ".sig' -t '" + commento + "' </dev/null >/dev/null 2>&1";
        EXPECT_EQ(std::system(comando.c_str()), 0);
        return util::leggi_file(f.string() + ".sig").value_or("");
    }

    std::string firma_base64(const std::string& dati, bool legacy = false) {
        return util::codifica_base64(firma_file(dati, legacy));
    }

private:
    Minisign() = default;
    CartellaTemporanea cartella_{"lumora-minisign"};
    int n_ = 0;
};

}  // namespace lumora::test
