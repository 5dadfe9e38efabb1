// The Run value of the current user: written, read in every text type, grown past the
// first buffer, deleted. The fixture puts back whatever value was there before.

#include "sistema/avvio.hpp"

#include <gtest/gtest.h>

#include <windows.h>

#include <optional>
#include <string>
#include <vector>

namespace lumora::sistema {
namespace {

// These two names must reach the same value that scrivi_valore_run and leggi_valore_run work on,
// because the tests write it through one side and check it through the other.
constexpr const wchar_t* CHIAVE = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr const wchar_t* NOME = L"LumoraEOrzet";

// The bytes are kept with their registry type and without conversion, so that a value put back is
// the one that was found, terminator or not.
struct ValoreGrezzo {
    DWORD tipo = 0;
    std::vector<BYTE> dati;
};

// Gives nothing when the key cannot be opened, when the value is missing or when a query fails.
// TearDown takes that answer as "nothing to put back".
std::optional<ValoreGrezzo> leggi_grezzo() {
    HKEY chiave = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, CHIAVE, 0, KEY_READ, &chiave) != ERROR_SUCCESS)
        return std::nullopt;
    DWORD dimensione = 0;
    ValoreGrezzo v;
    std::optional<ValoreGrezzo> esito;
    // With a null data pointer the query fills in just the type and the size in bytes, which sizes
    // the buffer for the second query.
    if (RegQueryValueExW(chiave, NOME, nullptr, &v.tipo, nullptr, &dimensione) == ERROR_SUCCESS) {
        v.dati.resize(dimensione);
        if (RegQueryValueExW(chiave, NOME, nullptr, &v.tipo, v.dati.data(), &dimensione) ==
            ERROR_SUCCESS) {
            // The second query leaves in dimensione the number of bytes it really wrote, so the
            // buffer is cut to that.
            v.dati.resize(dimensione);
            esito = v;
        }
    }
    RegCloseKey(chiave);
    return esito;
}

// Stores exactly the bytes given: the length is in bytes and no terminator is added, which lets a
// test store malformed text. A failing ASSERT leaves this helper alone, and the calling test goes
// on with the failure recorded.
void scrivi_grezzo(DWORD tipo, const void* dati, DWORD byte) {
    HKEY chiave = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, CHIAVE, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                              &chiave, nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExW(chiave, NOME, 0, tipo, static_cast<const BYTE*>(dati), byte),
              ERROR_SUCCESS);
    RegCloseKey(chiave);
}

// size() counts the NULs held inside the string but not the implicit one after it. L"abc" is
// stored as 6 bytes, std::wstring(L"abc\0", 4) as 8.
void scrivi_unita(DWORD tipo, const std::wstring& unita) {
    scrivi_grezzo(tipo, unita.data(), static_cast<DWORD>(unita.size() * sizeof(wchar_t)));
}

void cancella_grezzo() {
    HKEY chiave = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, CHIAVE, 0, KEY_SET_VALUE, &chiave) != ERROR_SUCCESS)
        return;
    // The result is ignored, since a missing value is the usual case when SetUp calls this.
    RegDeleteValueW(chiave, NOME);
    RegCloseKey(chiave);
}

ValoreRun leggi() {
    auto apertura = apri_chiave_run();
    EXPECT_TRUE(apertura) << apertura.testo_errore();
    // An ASSERT cannot be used in a function that returns a value, so the failure is recorded
    // above and the error handed back here.
    if (!apertura) return ValoreRun::errore(apertura.testo_errore());
    auto valore = leggi_valore_run(*apertura.valore());
    // The read must come first: the open key is moved out of apertura here.
    chiudi_chiave_run(std::move(apertura));
    return valore;
}

/// The text read, none on error.
std::optional<std::string> testo_letto(const ValoreRun& valore) {
    if (!valore) return std::nullopt;
    return valore.valore();
}

// Each test starts with no value under the name, whatever the user had, and may leave its own
// behind.
class ValoreRunTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Saved before the deletion, or the user's value would be lost.
        prima_ = leggi_grezzo();
        cancella_grezzo();
    }
    void TearDown() override {
        // Deleting first also removes the test's value when there was none before and nothing is
        // written back.
        cancella_grezzo();
        if (prima_)
            scrivi_grezzo(prima_->tipo, prima_->dati.data(),
                          static_cast<DWORD>(prima_->dati.size()));
    }

private:
    std::optional<ValoreGrezzo> prima_;
};

TEST_F(ValoreRunTest, ScrittoComeRegSzConIlNulTerminale) {
    const std::string comando = "\"C:\\Programmi\\Lumora è qui\\lumora.exe\" --nascosta";
    ASSERT_TRUE(scrivi_valore_run(comando));

    const auto grezzo = leggi_grezzo();
    ASSERT_TRUE(grezzo);
    EXPECT_EQ(grezzo->tipo, static_cast<DWORD>(REG_SZ));
    const std::wstring atteso = L"\"C:\\Programmi\\Lumora \u00e8 qui\\lumora.exe\" --nascosta";
    // One unit more than the text, for the NUL that must be part of the stored size.
    ASSERT_EQ(grezzo->dati.size(), (atteso.size() + 1) * sizeof(wchar_t));
    EXPECT_EQ(std::wstring(reinterpret_cast<const wchar_t*>(grezzo->dati.data()), atteso.size()),
              atteso);
    EXPECT_EQ(reinterpret_cast<const wchar_t*>(grezzo->dati.data())[atteso.size()], L'\0');

    EXPECT_EQ(testo_letto(leggi()), comando);
}

TEST_F(ValoreRunTest, TipiLettiComeTesto) {
    struct Caso {
        const char* nome;
        DWORD tipo;
        std::wstring unita;
        std::string atteso;
    };
    // Lengths are given by hand because a wstring built from a bare pointer stops at the first
    // NUL. In a multi-string the parts are joined by newlines and the closing NULs dropped, so a,
    // NUL, b, NUL, NUL gives "a\nb". A surrogate without its partner becomes U+FFFD, the bytes EF
    // BF BD.
    const std::vector<Caso> casi = {
        {"sz con NUL", REG_SZ, std::wstring(L"abc\0", 4), "abc"},
        {"sz senza NUL", REG_SZ, L"abc", "abc"},
        {"sz con molti NUL finali", REG_SZ, std::wstring(L"abc\0\0\0", 6), "abc"},
        {"sz vuoto", REG_SZ, std::wstring(L"\0", 1), ""},
        {"expand non espanso", REG_EXPAND_SZ, std::wstring(L"%APPDATA%\\x.exe\0", 16),
         "%APPDATA%\\x.exe"},
        {"multi a b", REG_MULTI_SZ, std::wstring(L"a\0b\0\0", 5), "a\nb"},
        {"multi con vuoto in mezzo", REG_MULTI_SZ, std::wstring(L"a\0\0b\0\0", 6), "a\n\nb"},
        {"surrogato alto spaiato", REG_SZ, std::wstring(L"x\xD800y\0", 4), "x\xEF\xBF\xBDy"},
        {"surrogato basso spaiato alla fine", REG_SZ, std::wstring(L"x\xDC00", 2), "x\xEF\xBF\xBD"},
        {"coppia di surrogati", REG_SZ, std::wstring(L"\xD83D\xDE00\0", 3), "\xF0\x9F\x98\x80"},
    };
    for (const auto& c : casi) {
        SCOPED_TRACE(c.nome);
        scrivi_unita(c.tipo, c.unita);
        const auto valore = leggi();
        ASSERT_TRUE(valore) << valore.testo_errore();
        EXPECT_EQ(valore.valore(), c.atteso);
    }
}

TEST_F(ValoreRunTest, ByteDispariFinaleIgnorato) {
    // Five bytes are two whole UTF-16 units, a and b, and half of a third, which is dropped.
    const char dati[] = {'a', 0, 'b', 0, 'c'};
    scrivi_grezzo(REG_SZ, dati, sizeof(dati));
    EXPECT_EQ(testo_letto(leggi()), "ab");
}

TEST_F(ValoreRunTest, TipiNonTestualiEMancanteSonoErrori) {
    const DWORD numero = 7;
    scrivi_grezzo(REG_DWORD, &numero, sizeof(numero));
    auto valore = leggi();
    EXPECT_FALSE(valore);
    EXPECT_FALSE(valore.testo_errore().empty());

    // Two bytes would make one valid UTF-16 unit, so it is the type that must cause the refusal,
    // not the size.
    scrivi_grezzo(REG_BINARY, "ab", 2);
    valore = leggi();
    EXPECT_FALSE(valore);
    EXPECT_FALSE(valore.testo_errore().empty());

    cancella_grezzo();
    valore = leggi();
    EXPECT_FALSE(valore);
    EXPECT_FALSE(valore.testo_errore().empty());
}

TEST_F(ValoreRunTest, ValoreOltreIlPrimoBufferLettoIntero) {
    // The lengths step across 1024 units: 1023 characters and the NUL fill exactly 1024, and 1024
    // characters need one more.
    for (const std::size_t caratteri : {1023u, 1024u, 1025u, 5000u, 40000u}) {
        SCOPED_TRACE(caratteri);
        std::string testo;
        for (std::size_t i = 0; i < caratteri; ++i)
            testo.push_back(static_cast<char>('a' + i % 26));
        ASSERT_TRUE(scrivi_valore_run(testo));
        EXPECT_EQ(testo_letto(leggi()), testo);
    }
}

TEST_F(ValoreRunTest, CancellazioneETestoNullo) {
    ASSERT_TRUE(scrivi_valore_run("\"C:\\a.exe\" --nascosta"));
    ASSERT_TRUE(testo_letto(leggi()));

    // No text means deletion, which the raw read confirms without going through the code under
    // test.
    EXPECT_TRUE(scrivi_valore_run(std::nullopt));
    EXPECT_FALSE(leggi_grezzo());
    EXPECT_FALSE(testo_letto(leggi()));

    // Deleting a value that is not there is no failure.
    EXPECT_TRUE(scrivi_valore_run(std::nullopt));
}

TEST_F(ValoreRunTest, TestoVuotoScrittoColSoloNul) {
    ASSERT_TRUE(scrivi_valore_run(""));
    const auto grezzo = leggi_grezzo();
    ASSERT_TRUE(grezzo);
    // An empty text is not the same as no text: the value exists and holds a single NUL, two
    // bytes.
    EXPECT_EQ(grezzo->dati.size(), sizeof(wchar_t));
    EXPECT_EQ(testo_letto(leggi()), "");
}

TEST(PercorsoEseguibile, NomeDelProgrammaInCorso) {
    const auto percorso = percorso_eseguibile();
    ASSERT_TRUE(percorso);
    std::wstring atteso(32768, L'\0');
    // The call returns the length without the NUL, which cuts the buffer to the path. On failure
    // it returns 0, and the check below stops the test.
    atteso.resize(GetModuleFileNameW(nullptr, atteso.data(), static_cast<DWORD>(atteso.size())));
    ASSERT_FALSE(atteso.empty());
    // The test program's path is ASCII, so the UTF-8 text is the same characters.
    EXPECT_EQ(*percorso, std::string(atteso.begin(), atteso.end()));
    EXPECT_TRUE(percorso->ends_with(".exe")) << *percorso;
    EXPECT_EQ(percorso->find('\0'), std::string::npos);
}

}  // namespace
}  // namespace lumora::sistema
