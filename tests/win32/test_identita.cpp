// Package identity: the real system (a test process has no package) and every answer
// of GetCurrentPackageFamilyName through stand-in functions.

#include "sistema/identita.hpp"
#include "sistema/win32/identita_win.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace lumora::sistema::win32 {
namespace {

// What the stand-in answers; a test sets it before each lookup.
struct Risposta {
    long prima = FAMIGLIA_BUFFER_PICCOLO;
    std::uint32_t lunghezza = 0;
    long seconda = FAMIGLIA_OK;
    std::wstring nome;  // copied into the buffer, at most `lunghezza` units
    int chiamate = 0;
    bool buffer_azzerato = true;
};
Risposta risposta;

// Plays both steps of the lookup: with a null buffer it reports `lunghezza` and returns `prima`,
// with a real one it fills it and returns `seconda`. Both kinds of call are counted, so a test can
// tell whether the second step was reached.
long __stdcall finta(std::uint32_t* lunghezza, wchar_t* nome) {
    ++risposta.chiamate;
    if (nome == nullptr) {
        *lunghezza = risposta.lunghezza;
        return risposta.prima;
    }
    // Runs before the copy, while the buffer still holds what the caller put there; one non-zero
    // unit is enough to clear the flag.
    for (std::uint32_t i = 0; i < *lunghezza; ++i) {
        if (nome[i] != L'\0') risposta.buffer_azzerato = false;
    }
    // The smaller size keeps the copy inside the buffer. With a length of 10 and the 5 units of
    // "tagliato al primo NUL", units 5 to 9 stay as the caller left them.
    const std::size_t n = std::min<std::size_t>(*lunghezza, risposta.nome.size());
    std::memcpy(nome, risposta.nome.data(), n * sizeof(wchar_t));
    return risposta.seconda;
}

TEST(Identita, ProcessoSenzaPacchettoNonHaNome) {
    EXPECT_EQ(leggi_famiglia_pacchetto(), std::nullopt);
    EXPECT_EQ(famiglia_pacchetto_con(nullptr), std::nullopt);
}

TEST(Identita, RisposteDelSistema) {
    struct Caso {
        const char* nome;
        Risposta r;
        std::optional<std::string> atteso;
        int chiamate;
    };
    // 28 units without a terminator: a length of n + 1 = 29 leaves room for the NUL, while n = 28
    // fills the buffer with no NUL to stop at.
    const std::wstring famiglia = L"Esempio.Lumora_8wekyb3d8bbwe";
    const auto n = static_cast<std::uint32_t>(famiglia.size());
    // Where one call is expected, the size query alone settles the answer. The unpaired 0xD800 has
    // no UTF-8 form and comes back as EF BF BD, which is U+FFFD.
    const std::vector<Caso> casi = {
        {"nessun pacchetto",
         {FAMIGLIA_NESSUN_PACCHETTO, 0, FAMIGLIA_OK, L"", 0, true},
         std::nullopt,
         1},
        {"riuscita alla prima",
         {FAMIGLIA_OK, n + 1, FAMIGLIA_OK, famiglia, 0, true},
         std::nullopt,
         1},
        {"lunghezza zero",
         {FAMIGLIA_BUFFER_PICCOLO, 0, FAMIGLIA_OK, L"", 0, true},
         std::nullopt,
         1},
        {"nome con NUL",
         {FAMIGLIA_BUFFER_PICCOLO, n + 1, FAMIGLIA_OK, famiglia + L'\0', 0, true},
         "Esempio.Lumora_8wekyb3d8bbwe",
         2},
        {"nome che riempie il buffer",
         {FAMIGLIA_BUFFER_PICCOLO, n, FAMIGLIA_OK, famiglia, 0, true},
         "Esempio.Lumora_8wekyb3d8bbwe",
         2},
        {"tagliato al primo NUL",
         {FAMIGLIA_BUFFER_PICCOLO, 10, FAMIGLIA_OK, std::wstring(L"ab\0cd", 5), 0, true},
         "ab",
         2},
        {"seconda chiamata fallita",
         {FAMIGLIA_BUFFER_PICCOLO, n + 1, FAMIGLIA_BUFFER_PICCOLO, famiglia, 0, true},
         std::nullopt,
         2},
        {"surrogato spaiato",
         {FAMIGLIA_BUFFER_PICCOLO, 3, FAMIGLIA_OK, std::wstring(L"a\xD800\0", 3), 0, true},
         "a\xEF\xBF\xBD",
         2},
    };
    for (const auto& c : casi) {
        SCOPED_TRACE(c.nome);
        // Copying the whole struct also puts the call count back to 0 and the flag back to true,
        // so no case inherits the previous one's results.
        risposta = c.r;
        EXPECT_EQ(famiglia_pacchetto_con(&finta), c.atteso);
        EXPECT_EQ(risposta.chiamate, c.chiamate);
        EXPECT_TRUE(risposta.buffer_azzerato);
    }
}

}  // namespace
}  // namespace lumora::sistema::win32
