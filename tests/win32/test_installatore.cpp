// The installer's hand-over: the package saved privately, and the installer's command
// line read back by the system's own parser.

#include "sistema/installatore.hpp"
#include "sistema/win32/installatore_win.hpp"
#include "win32/wine.hpp"

#include <gtest/gtest.h>

#include <windows.h>
#include <aclapi.h>
#include <sddl.h>
#include <shellapi.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace lumora::sistema {
namespace {

namespace fs = std::filesystem;

// Splits a command line the way a started program would see it, and returns the arguments without
// the program's name.
std::vector<std::wstring> analizza(const std::wstring& riga) {
    // The program's name follows other rules: a stand-in comes first.
    int n = 0;
    LPWSTR* argv = CommandLineToArgvW((L"programma.exe " + riga).c_str(), &n);
    std::vector<std::wstring> argomenti;
    for (int i = 1; i < n; ++i) argomenti.emplace_back(argv[i]);
    LocalFree(argv);
    return argomenti;
}

// Checks the quoting by its round trip rather than by its exact text: whatever form
// quota_argomento picks, the system's parser has to give back the same argument.
TEST(Installatore, ArgomentiTornanoUgualiDalParserDelSistema) {
    // The hard cases are backslashes next to quotes. In a quoted argument that ends with a
    // backslash, that backslash would escape the closing quote unless it is doubled; backslashes
    // elsewhere are literal and must not be doubled.
    const std::vector<std::wstring> casi = {
        L"semplice",
        L"",
        L"con spazio",
        L"C:\\Users\\Anna "
        L"Rossi\\AppData\\Local\\Temp\\lumora-aggiornamento-x\\lumora-aggiornamento.msi",
        L"finisce con barra\\",
        L"finisce con due barre\\\\",
        L"virgolette \" in mezzo",
        L"barre prima \\\" delle virgolette",
        L"\\\\server\\condivisa\\file.msi",
        L"tab\tdentro",
        L"\"",
        L"a\\\\\\b",
        L"\u00e8 accentata",
    };
    for (const auto& a : casi) {
        SCOPED_TRACE(testing::PrintToString(std::string(a.begin(), a.end())));
        const auto letti = analizza(win32::quota_argomento(a));
        // Exactly one argument: an unquoted space or tab would give more, and an empty argument
        // written as nothing would give none.
        ASSERT_EQ(letti.size(), 1u);
        EXPECT_EQ(letti[0], a);
    }
    // Plain arguments stay as they are.
    EXPECT_EQ(win32::quota_argomento(L"/passive"), L"/passive");

    // All the cases on one line show that no argument swallows its neighbour, which a quote left
    // open would cause, and that the empty one keeps its place.
    const auto letti = analizza(win32::riga_di_comando(casi));
    EXPECT_EQ(letti, casi);
}

TEST(Installatore, RigaDellInstallatorePassivo) {
    const fs::path programma = L"C:\\windows\\system32\\msiexec.exe";
    const fs::path pacchetto = L"C:\\Temp\\cartella con spazi\\lumora-aggiornamento.msi";
    const auto argomenti = win32::argomenti_installatore(programma, pacchetto);
    const std::vector<std::wstring> attesi = {programma.wstring(), L"/i", pacchetto.wstring(),
                                              L"/passive", L"/norestart"};
    EXPECT_EQ(argomenti, attesi);
    // The package path contains spaces, so this fails if the joined line splits it into several
    // arguments.
    EXPECT_EQ(analizza(win32::riga_di_comando(argomenti)), attesi);
}

TEST(Installatore, ChiaviDellaPiattaforma) {
    EXPECT_EQ(chiave_piattaforma_aggiornamenti(), "windows-x86_64");
    EXPECT_EQ(nome_pacchetto_aggiornamento(), "lumora-aggiornamento.msi");
}

// Remembers each path that was saved, so that its folder is removed after the test even when an
// assertion ends the test early.
class SalvataggioPrivato : public ::testing::Test {
protected:
    void TearDown() override {
        for (const auto& p : creati_) {
            // The error_code overload keeps a failed deletion from throwing out of the clean-up.
            std::error_code e;
            fs::remove_all(p.parent_path(), e);
        }
    }
    // Tests save through this wrapper, not directly, so that the folder is registered for removal.
    // A refused name gives nullopt and registers nothing.
    std::optional<fs::path> salva(std::string_view dati, std::string_view nome) {
        auto p = salva_pacchetto_privato(dati, nome);
        if (!p) return std::nullopt;
        creati_.push_back(*p);
        return *p;
    }
    std::vector<fs::path> creati_;
};

std::string leggi(const fs::path& p) {
    // Binary mode, because text mode on Windows would turn CR LF into LF and stop at a 0x1A byte,
    // and the pattern compared below contains such values.
    std::ifstream f(p, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

TEST_F(SalvataggioPrivato, FileInUnaCartellaNuovaSottoIlTemporaneo) {
    std::string dati(3 << 20, '\0');
    // The bytes run 0, 31, 62 up to 248, then 28 (279 - 251), and repeat after 251 positions. As
    // 251 is prime, the period never lines up with power-of-two blocks, so a block lost, repeated
    // or swapped during the 3 MiB write changes the content.
    for (std::size_t i = 0; i < dati.size(); ++i) dati[i] = static_cast<char>(i * 31 % 251);
    const auto p = salva(dati, "lumora-aggiornamento.msi");
    ASSERT_TRUE(p);
    EXPECT_EQ(p->filename(), "lumora-aggiornamento.msi");
    EXPECT_EQ(leggi(*p), dati);

    wchar_t temp[MAX_PATH + 1] = {};
    ASSERT_GT(GetTempPathW(MAX_PATH + 1, temp), 0u);
    // Both sides are normalised because GetTempPathW ends its path with a backslash and
    // parent_path does not.
    EXPECT_EQ(fs::weakly_canonical(p->parent_path().parent_path()),
              fs::weakly_canonical(fs::path(temp)));
    // Only the file is in its folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(p->parent_path()), fs::directory_iterator()), 1);

    // A second save never shares the first one's folder.
    const auto q = salva("altro", "lumora-aggiornamento.msi");
    ASSERT_TRUE(q);
    EXPECT_NE(q->parent_path(), p->parent_path());
    // Read again after the second save, to show that the first package was not overwritten.
    EXPECT_EQ(leggi(*p), dati);
}

TEST_F(SalvataggioPrivato, LaCartellaAmmetteSoloLUtente) {
    const auto p = salva("x", "pacchetto.msi");
    ASSERT_TRUE(p);
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR sd = nullptr;
    // `dacl` points inside the descriptor returned in `sd`, so it is not freed on its own and `sd`
    // must live until the last entry has been read.
    ASSERT_EQ(GetNamedSecurityInfoW(p->parent_path().c_str(), SE_FILE_OBJECT,
                                    DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                                    nullptr, nullptr, &dacl, nullptr, &sd),
              static_cast<DWORD>(ERROR_SUCCESS));
    ASSERT_NE(dacl, nullptr);
    wchar_t* sddl = nullptr;
    // The text form serves the failure messages; the checks work on the entries themselves.
    ConvertSecurityDescriptorToStringSecurityDescriptorW(sd, SDDL_REVISION_1,
                                                         DACL_SECURITY_INFORMATION, &sddl, nullptr);
    const std::wstring testo = sddl != nullptr ? sddl : L"";
    LocalFree(sddl);
    HANDLE token = nullptr;
    ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
    DWORD n = 0;
    // This call is expected to fail: with no buffer it just stores the size needed in `n`.
    GetTokenInformation(token, TokenUser, nullptr, 0, &n);
    std::vector<char> buffer(n);
    ASSERT_TRUE(GetTokenInformation(token, TokenUser, buffer.data(), n, &n));
    CloseHandle(token);
    // The SID lies inside `buffer`, which therefore has to stay alive and unchanged until the
    // comparisons are over.
    const PSID utente = reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid;

    // Wine keeps file rights as Unix modes: it reports the owner's entry and one for
    // SYSTEM, never the others' entry; Windows keeps the one entry as it was given.
    std::vector<PSID> ammessi = {utente};
    SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
    PSID sistema = nullptr;
    ASSERT_TRUE(
        AllocateAndInitializeSid(&nt, 1, SECURITY_LOCAL_SYSTEM_RID, 0, 0, 0, 0, 0, 0, 0, &sistema));
    if (prova::sotto_wine())
        ammessi.push_back(sistema);
    else
        EXPECT_EQ(dacl->AceCount, 1) << std::string(testo.begin(), testo.end());

    bool utente_trovato = false;
    for (DWORD i = 0; i < dacl->AceCount; ++i) {
        ACCESS_ALLOWED_ACE* ace = nullptr;
        ASSERT_TRUE(GetAce(dacl, i, reinterpret_cast<void**>(&ace)));
        // Checked before the SID is read, since other entry types can have a different layout. In
        // this one the SID starts in place at SidStart, so the address of that field is the SID's
        // address.
        ASSERT_EQ(ace->Header.AceType, ACCESS_ALLOWED_ACE_TYPE);
        const PSID sid = &ace->SidStart;
        bool ammesso = false;
        for (PSID a : ammessi) ammesso = ammesso || EqualSid(a, sid);
        EXPECT_TRUE(ammesso) << std::string(testo.begin(), testo.end());
        // Needed besides the check above: a list with no entries would pass the loop without
        // granting the user anything.
        utente_trovato = utente_trovato || EqualSid(utente, sid);
    }
    EXPECT_TRUE(utente_trovato);
    FreeSid(sistema);
    LocalFree(sd);
}

TEST_F(SalvataggioPrivato, NomiCheNonSonoUnSempliceNomeDiFile) {
    // Besides separators and dot names, the list has a drive-relative path (C:x.msi) and an
    // alternate data stream (file.msi:flusso), both marked by a colon. The last name needs its
    // explicit length of 3, or the view would end at the NUL and hold a plain "a".
    for (const std::string_view nome :
         {std::string_view(""), std::string_view("."), std::string_view(".."),
          std::string_view("a/b.msi"), std::string_view("a\\b.msi"), std::string_view("..\\su.msi"),
          std::string_view("C:x.msi"), std::string_view("file.msi:flusso"),
          std::string_view("a\0b", 3)}) {
        SCOPED_TRACE(std::string(nome));
        EXPECT_EQ(salva("x", nome), std::nullopt);
    }
}

// Empty data is not an error: a path comes back and the file exists with 0 bytes.
TEST_F(SalvataggioPrivato, PacchettoVuoto) {
    const auto p = salva("", "vuoto.msi");
    ASSERT_TRUE(p);
    EXPECT_EQ(fs::file_size(*p), 0u);
}

}  // namespace
}  // namespace lumora::sistema
