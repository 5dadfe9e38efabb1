// Deep links on Windows: the scheme's registration in the current user's registry
// classes (Wine's registry of the test prefix), refused schemes, and the announcement
// of the program's own command-line link.
#include "shell/win32/plugin/collegamenti.hpp"

#include <windows.h>

#include <gtest/gtest.h>

#include "shell/contesto.hpp"
#include "shell/memoria/backend_memoria.hpp"
#include "supporto/app_plugin.hpp"
#include "sistema/win32/testo_win.hpp"
#include "util/json.hpp"

using namespace lumora;
using namespace lumora::shell;
using sistema::win32::utf8_a_utf16;

namespace {

/// A registry text value; none when missing or not a text.
std::optional<std::wstring> leggi(const std::wstring& chiave, const wchar_t* nome) {
    // The size is passed in bytes, not characters: 1024 wide characters are 2048 bytes. A longer
    // value makes the call fail and so reads as none. A null `nome` asks for the key's default
    // value.
    wchar_t buffer[1024];
    DWORD dimensione = sizeof(buffer);
    DWORD tipo = 0;
    if (RegGetValueW(HKEY_CURRENT_USER, chiave.c_str(), nome, RRF_RT_REG_SZ, &tipo, buffer,
                     &dimensione) != ERROR_SUCCESS)
        return std::nullopt;
    // RegGetValueW ends a text with a zero even when the stored one lacks it, so the buffer can be
    // read as a plain wide string.
    return std::wstring(buffer);
}

// Any failure to open counts as absent, not only a missing key.
bool esiste(const std::wstring& chiave) {
    HKEY h = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, chiave.c_str(), 0, KEY_READ, &h) != ERROR_SUCCESS)
        return false;
    RegCloseKey(h);
    return true;
}

// These tests write to the real classes of the current user. The process id in the scheme keeps
// parallel runs apart: process 1234 works under `lumoraprova1234`. Tests of one process share that
// key, which is why each one deletes it at its end.
class CollegamentiWin32 : public ::testing::Test {
protected:
    void SetUp() override {
        schema_ = "lumoraprova" + std::to_string(GetCurrentProcessId());
        radice_ = L"Software\\Classes\\" + utf8_a_utf16(schema_);
    }
    // Deletes the key with its subkeys. The result is ignored because some tests leave no key
    // behind.
    void TearDown() override { RegDeleteTreeW(HKEY_CURRENT_USER, radice_.c_str()); }

    // Builds an application around the plugin and takes the service from it. A failed ASSERT in
    // here leaves only this function, not the calling test.
    void costruisci(std::vector<std::string> argomenti,
                    std::optional<std::filesystem::path> eseguibile) {
        ContestoApp contesto;
        contesto.configurazione.nome_prodotto = "Lumora Prova";
        contesto.configurazione.impostazioni_plugin["deep-link"]["desktop"]["schemes"] =
            util::JsonOrdinato::array({schema_});
        auto fatta =
            test::app_con_collegamenti(win32::plugin_collegamenti(std::move(eseguibile)),
                                       std::move(contesto), std::move(argomenti), annunciati_);
        ASSERT_TRUE(fatta.ok()) << fatta.testo_errore();
        // The new application is complete before `emplace` would destroy an older one, so a test
        // that builds twice resets `applicazione_` first.
        applicazione_.emplace(std::move(fatta.valore()));
        servizio_ = applicazione_->handle().stato<CollegamentiProfondi>();
        ASSERT_NE(servizio_, nullptr);
    }

    std::string schema_;
    std::wstring radice_;
    std::optional<Applicazione> applicazione_;
    CollegamentiProfondi* servizio_ = nullptr;
    std::vector<std::string> annunciati_;
};

TEST_F(CollegamentiWin32, RegistraLoSchemaPerLEseguibile) {
    // The space shows that the path gets quoted, the accented letter that it stays UTF-16 on its
    // way into the registry.
    const std::filesystem::path eseguibile = L"C:\\Programmi utente\\Lumora \u00e8\\lumora.exe";
    costruisci({"lumora.exe"}, eseguibile);
    ASSERT_EQ(servizio_->schemi(), (std::vector<std::string>{schema_}));
    // Upper case in the given scheme names the same scheme.
    std::string maiuscolo = schema_;
    maiuscolo[0] = 'L';
    ASSERT_TRUE(servizio_->registra(maiuscolo));
    // "URL:", the scheme as registered (lower case) and " protocol".
    EXPECT_EQ(leggi(radice_, nullptr),
              L"URL:" + std::wstring(schema_.begin(), schema_.end()) + L" protocol");
    // The value has to exist: `leggi` gives none for a missing one, and none equals no text.
    EXPECT_EQ(leggi(radice_, L"URL Protocol"), L"");
    // Windows puts the opened link in place of %1. The quotes keep the path, with its space, and
    // the link one argument each.
    EXPECT_EQ(leggi(radice_ + L"\\shell\\open\\command", nullptr),
              L"\"C:\\Programmi utente\\Lumora \u00e8\\lumora.exe\" \"%1\"");
    EXPECT_EQ(leggi(radice_ + L"\\DefaultIcon", nullptr),
              L"\"C:\\Programmi utente\\Lumora \u00e8\\lumora.exe\",0");
    // Registering again rewrites the same values.
    ASSERT_TRUE(servizio_->registra(schema_));
    EXPECT_EQ(leggi(radice_ + L"\\shell\\open\\command", nullptr),
              L"\"C:\\Programmi utente\\Lumora \u00e8\\lumora.exe\" \"%1\"");
}

TEST_F(CollegamentiWin32, SenzaEseguibileDatoUsaQuelloInEsecuzione) {
    costruisci({"lumora.exe"}, std::nullopt);
    ASSERT_TRUE(servizio_->registra(schema_));
    // A null module means the executable of the current process, here the test program itself.
    wchar_t proprio[MAX_PATH];
    ASSERT_GT(GetModuleFileNameW(nullptr, proprio, MAX_PATH), 0u);
    EXPECT_EQ(leggi(radice_ + L"\\shell\\open\\command", nullptr),
              L"\"" + std::wstring(proprio) + L"\" \"%1\"");
}

TEST_F(CollegamentiWin32, SchemiNonValidiNonToccanoIlRegistro) {
    costruisci({"lumora.exe"}, std::filesystem::path(L"C:\\lumora.exe"));
    // A scheme starts with an ASCII letter, followed by letters, digits, plus, minus or dot. These
    // break that rule with a leading digit, a space, slashes, a non-ASCII letter or a colon.
    for (const char* schema : {"", "1abc", "con spazio", "a/b", "a\\b", "\xC3\xA8schema", "a:b"}) {
        EXPECT_FALSE(servizio_->registra(schema)) << schema;
    }
    // A backslash separates registry levels, so an unchecked `a\b` would have created key `b`
    // below `a`.
    EXPECT_FALSE(esiste(L"Software\\Classes\\a\\b"));
    EXPECT_FALSE(esiste(L"Software\\Classes\\1abc"));
    // A relative program path is refused too.
    applicazione_.reset();
    costruisci({"lumora.exe"}, std::filesystem::path(L"lumora.exe"));
    // The scheme is valid here, so only the path can be the reason for the refusal.
    EXPECT_FALSE(servizio_->registra(schema_));
    EXPECT_FALSE(esiste(radice_));
}

TEST_F(CollegamentiWin32, AnnunciaIlCollegamentoDellaRigaDiComando) {
    // SCHEMA stands for the fixture's scheme, which is known only at run time. A link counts only
    // as the sole argument after the program name and only with a registered scheme.
    const struct {
        std::vector<std::string> argomenti;
        bool annunciato;
    } casi[] = {
        {{"lumora.exe", "SCHEMA://quiz/"}, true},
        {{"lumora.exe", "SCHEMA://quiz/", "altro"}, false},
        {{"lumora.exe", "https://example.org/"}, false},
        {{"lumora.exe", "--nascosta"}, false},
        {{"lumora.exe"}, false},
    };
    for (const auto& caso : casi) {
        std::vector<std::string> argomenti = caso.argomenti;
        for (auto& a : argomenti) {
            if (a.starts_with("SCHEMA")) a = schema_ + a.substr(6);
        }
        // The list outlives each application, so a link announced in the previous case would
        // otherwise still be in it.
        annunciati_.clear();
        applicazione_.reset();
        costruisci(argomenti, std::filesystem::path(L"C:\\lumora.exe"));
        if (caso.annunciato) {
            EXPECT_EQ(annunciati_, (std::vector<std::string>{"[\"" + schema_ + "://quiz/\"]"}));
        } else {
            EXPECT_TRUE(annunciati_.empty()) << argomenti.back();
        }
    }
}

}  // namespace
