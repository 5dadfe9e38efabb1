// Signatures and keys made by minisign itself, checked by our verifier.

#include <gtest/gtest.h>

#include <vector>

#include "aggiornamenti/firma.hpp"
#include "minisign.hpp"

namespace lumora {
namespace {

std::vector<std::string> righe(const std::string& testo) {
    std::vector<std::string> r;
    std::size_t inizio = 0;
    while (inizio < testo.size()) {
        auto fine = testo.find('\n', inizio);
        if (fine == std::string::npos) fine = testo.size();
        r.push_back(testo.substr(inizio, fine - inizio));
        inizio = fine + 1;
    }
    return r;
}

std::string unisci(const std::vector<std::string>& r) {
    std::string t;
    for (const auto& riga : r) t += riga + "\n";
    return t;
}

class Firma : public ::testing::Test {
protected:
    void SetUp() override {
        m = test::Minisign::crea();
        ASSERT_NE(m, nullptr) << "minisign is needed";
        auto letta = leggi_chiave_pubblica(m->chiave_base64());
        ASSERT_TRUE(letta) << letta.testo_errore();
        chiave = letta.valore();
    }
    std::unique_ptr<test::Minisign> m;
    ChiavePubblica chiave;
    const std::string dati = std::string("pacchetto\0binario\xff", 18) + std::string(20000, 'x');
};

TEST_F(Firma, ValidSignaturesInBothFormsVerify) {
    EXPECT_TRUE(verifica_firma(chiave, m->firma_base64(dati, false), dati).ok());
    EXPECT_TRUE(verifica_firma(chiave, m->firma_base64(dati, true), dati).ok());
    EXPECT_TRUE(verifica_firma(chiave, m->firma_base64("", true), "").ok());
}

TEST_F(Firma, LargePackagesVerifyPrehashedAndLegacyIsRefusedPastTheLimit) {
    const std::string grande(3 * 1024 * 1024 + 7, '\x5a');
    EXPECT_TRUE(verifica_firma(chiave, m->firma_base64(grande, false), grande).ok());
    EXPECT_EQ(verifica_firma(chiave, m->firma_base64(grande, true), grande).testo(),
              "firma: forma legacy solo per file piccoli");
}

TEST_F(Firma, OneChangedByteFailsInBothForms) {
    for (bool legacy : {false, true}) {
        const auto firma = m->firma_base64(dati, legacy);
        for (std::size_t pos : {std::size_t{0}, dati.size() / 2, dati.size() - 1}) {
            auto alterati = dati;
            alterati[pos] = static_cast<char>(alterati[pos] ^ 1);
            EXPECT_EQ(verifica_firma(chiave, firma, alterati).testo(),
                      "firma: non corrisponde ai dati")
                << legacy << " " << pos;
        }
        EXPECT_FALSE(verifica_firma(chiave, firma, dati + "x").ok());
        EXPECT_FALSE(verifica_firma(chiave, firma, dati.substr(1)).ok());
    }
}

TEST_F(Firma, ChangedTrustedCommentFails) {
    auto r = righe(m->firma_file(dati));
    ASSERT_EQ(r.size(), 4u);
    r[2] += "X";
    EXPECT_EQ(verifica_firma(chiave, util::codifica_base64(unisci(r)), dati).testo(),
              "firma: commento fidato alterato");
}

TEST_F(Firma, SignatureOfAnotherKeyFails) {
    auto altra = test::Minisign::crea();
    ASSERT_NE(altra, nullptr);
    EXPECT_EQ(verifica_firma(chiave, altra->firma_base64(dati), dati).testo(),
              "firma: fatta con un'altra chiave");

    // Same key id claimed, different key: the signature itself must fail.
    auto r = righe(altra->firma_file(dati));
    auto corpo = util::decodifica_base64(r[1]).valore();
    corpo.replace(2, 8, reinterpret_cast<const char*>(chiave.id.data()), 8);
    r[1] = util::codifica_base64(corpo);
    EXPECT_EQ(verifica_firma(chiave, util::codifica_base64(unisci(r)), dati).testo(),
              "firma: non corrisponde ai dati");
}

TEST_F(Firma, BadTagAndBadEncodingsFail) {
    auto r = righe(m->firma_file(dati));
    auto corpo = util::decodifica_base64(r[1]).valore();
    for (const char* tag : {"Xx", "eD", "BL"}) {
        auto copia = r;
        auto c = corpo;
        c.replace(0, 2, tag);
        copia[1] = util::codifica_base64(c);
        EXPECT_EQ(verifica_firma(chiave, util::codifica_base64(unisci(copia)), dati).testo(),
                  "firma: algoritmo non supportato")
            << tag;
    }
    const auto buona = util::codifica_base64(unisci(r));
    struct Caso {
        std::string firma;
        std::string errore;
    };
    auto riga_rotta = r;
    riga_rotta[3] = "!!" + riga_rotta[3].substr(2);
    auto corta = r;
    corta.pop_back();
    const std::vector<Caso> casi = {
        {"", "firma: formato non valido"},
        {"non base64!", "firma: Base64 non valido"},
        {buona.substr(0, buona.size() - 1), "firma: Base64 non valido"},
        {util::codifica_base64(unisci(riga_rotta)), "firma: formato non valido"},
        {util::codifica_base64(unisci(corta)), "firma: formato non valido"},
        {util::codifica_base64("qualcosa\n"), "firma: formato non valido"},
    };
    for (const auto& c : casi)
        EXPECT_EQ(verifica_firma(chiave, c.firma, dati).testo(), c.errore) << c.firma;
}

TEST(ChiavePubblica, BadKeysAreRejected) {
    EXPECT_FALSE(leggi_chiave_pubblica("%%%").ok());
    EXPECT_FALSE(leggi_chiave_pubblica(util::codifica_base64("untrusted comment: x\n")).ok());
    EXPECT_FALSE(leggi_chiave_pubblica(util::codifica_base64("untrusted comment: x\nRWQ=\n")).ok());
    // A signature-algorithm tag in a key.
    std::string corpo = "ED" + std::string(40, 'a');
    EXPECT_EQ(leggi_chiave_pubblica(
                  util::codifica_base64("untrusted comment: x\n" + util::codifica_base64(corpo)))
                  .testo_errore(),
              "chiave pubblica: algoritmo non supportato");
}

}  // namespace
}  // namespace lumora
