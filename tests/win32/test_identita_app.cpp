// The application identity of an install without package identity, read back from
// where Windows looks for it: the user's AppUserModelId key in the registry, the
// System.AppUserModel.ID property of a shortcut (through the shell's own shortcut
// object and its property store, on a file saved and loaded again) and the identity
// of the process.

#include "sistema/identita_app.hpp"
#include "sistema/win32/identita_app_win.hpp"
#include "wine.hpp"

#include <gtest/gtest.h>

#include <windows.h>
// After windows.h, which they build on.
#include <knownfolders.h>
#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <filesystem>
#include <optional>
#include <string>

namespace lumora::sistema::win32 {
namespace {

std::filesystem::path programma_corrente() {
    wchar_t percorso[MAX_PATH * 4] = {};
    GetModuleFileNameW(nullptr, percorso, static_cast<DWORD>(std::size(percorso)));
    return percorso;
}

/// A value of HKEY_CURRENT_USER\<chiave>: its type and text; none when missing.
std::optional<std::pair<DWORD, std::wstring>> leggi(const std::wstring& chiave,
                                                    const wchar_t* nome) {
    DWORD tipo = 0;
    DWORD byte = 0;
    if (RegGetValueW(HKEY_CURRENT_USER, chiave.c_str(), nome, RRF_RT_ANY | RRF_NOEXPAND, &tipo,
                     nullptr, &byte) != ERROR_SUCCESS)
        return std::nullopt;
    std::wstring testo(byte / sizeof(wchar_t), L'\0');
    if (RegGetValueW(HKEY_CURRENT_USER, chiave.c_str(), nome, RRF_RT_ANY | RRF_NOEXPAND, &tipo,
                     testo.data(), &byte) != ERROR_SUCCESS)
        return std::nullopt;
    testo.resize(wcsnlen(testo.c_str(), testo.size()));
    return std::make_pair(tipo, testo);
}

/// Saves a shortcut to `destinazione` at `percorso` through the shell's object.
bool crea_collegamento(const std::filesystem::path& percorso,
                       const std::filesystem::path& destinazione) {
    IShellLinkW* link = nullptr;
    if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER,
                                __uuidof(IShellLinkW), reinterpret_cast<void**>(&link))))
        return false;
    bool fatto = SUCCEEDED(link->SetPath(destinazione.c_str()));
    IPersistFile* file = nullptr;
    if (fatto &&
        SUCCEEDED(link->QueryInterface(__uuidof(IPersistFile), reinterpret_cast<void**>(&file)))) {
        fatto = SUCCEEDED(file->Save(percorso.c_str(), TRUE));
        file->Release();
    } else {
        fatto = false;
    }
    link->Release();
    return fatto;
}

class IdentitaApp : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
        id_ = "Lumora.Prova.Identita" + std::to_string(GetCurrentProcessId());
        cartella_ = std::filesystem::temp_directory_path() /
                    (L"lumora-identita-" + std::to_wstring(GetCurrentProcessId()));
        std::filesystem::create_directories(cartella_);
    }
    void TearDown() override {
        RegDeleteTreeW(HKEY_CURRENT_USER, chiave_identita_app(id_).c_str());
        std::error_code errore;
        std::filesystem::remove_all(cartella_, errore);
        CoUninitialize();
    }

    std::string id_;
    std::filesystem::path cartella_;
};

TEST_F(IdentitaApp, RegistroConNomeEIconaComeStringheEspandibili) {
    const std::filesystem::path icona = L"C:\\Programmi utente\\Lumora \u00e8\\lumora.ico";
    ASSERT_TRUE(scrivi_identita_app(HKEY_CURRENT_USER, id_, "Lumora", icona));
    const std::wstring chiave =
        L"Software\\Classes\\AppUserModelId\\" + std::wstring(id_.begin(), id_.end());
    EXPECT_EQ(leggi(chiave, L"DisplayName"),
              std::make_pair(DWORD{REG_EXPAND_SZ}, std::wstring(L"Lumora")));
    EXPECT_EQ(leggi(chiave, L"IconUri"), std::make_pair(DWORD{REG_EXPAND_SZ}, icona.wstring()));

    // Without an icon file only the name is written.
    RegDeleteTreeW(HKEY_CURRENT_USER, chiave.c_str());
    ASSERT_TRUE(scrivi_identita_app(HKEY_CURRENT_USER, id_, "Lumora", std::nullopt));
    EXPECT_TRUE(leggi(chiave, L"DisplayName").has_value());
    EXPECT_FALSE(leggi(chiave, L"IconUri").has_value());
    EXPECT_FALSE(scrivi_identita_app(HKEY_CURRENT_USER, "", "Lumora", std::nullopt));
}

TEST_F(IdentitaApp, IlCollegamentoAlProgrammaPrendeLIdentita) {
    const std::filesystem::path nostro = cartella_ / L"Lumora.lnk";
    const std::filesystem::path altrui = cartella_ / L"Altro.lnk";
    ASSERT_TRUE(crea_collegamento(nostro, programma_corrente()));
    ASSERT_TRUE(crea_collegamento(altrui, L"C:\\windows\\notepad.exe"));
    EXPECT_EQ(id_collegamento(nostro), std::nullopt);

    if (prova::sotto_wine()) {
        // Wine's shortcut keeps no properties (its property store is a stub): the
        // write is seen not to hold and said so, and the shortcut stays usable.
        EXPECT_FALSE(imposta_id_collegamento(nostro, programma_corrente(), id_));
        EXPECT_EQ(id_collegamento(nostro), std::nullopt);
        IShellLinkW* link = nullptr;
        ASSERT_TRUE(
            SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER,
                                       __uuidof(IShellLinkW), reinterpret_cast<void**>(&link))));
        IPersistFile* file = nullptr;
        ASSERT_TRUE(SUCCEEDED(
            link->QueryInterface(__uuidof(IPersistFile), reinterpret_cast<void**>(&file))));
        EXPECT_TRUE(SUCCEEDED(file->Load(nostro.c_str(), STGM_READ)));
        wchar_t destinazione[MAX_PATH * 4] = {};
        EXPECT_TRUE(SUCCEEDED(link->GetPath(destinazione, MAX_PATH * 4, nullptr, SLGP_RAWPATH)));
        EXPECT_TRUE(std::filesystem::equivalent(destinazione, programma_corrente()));
        file->Release();
        link->Release();
        GTEST_SKIP() << "the property itself is kept only by Windows' shortcuts";
    }
    EXPECT_TRUE(imposta_id_collegamento(nostro, programma_corrente(), id_));
    // Read from the file again, by a new shortcut object.
    EXPECT_EQ(id_collegamento(nostro), id_);
    // Again: already there, nothing to change.
    EXPECT_TRUE(imposta_id_collegamento(nostro, programma_corrente(), id_));
    EXPECT_EQ(id_collegamento(nostro), id_);

    // A shortcut to another program is left as it is.
    EXPECT_FALSE(imposta_id_collegamento(altrui, programma_corrente(), id_));
    EXPECT_EQ(id_collegamento(altrui), std::nullopt);
    // No shortcut there: nothing.
    EXPECT_FALSE(imposta_id_collegamento(cartella_ / L"manca.lnk", programma_corrente(), id_));
    EXPECT_EQ(id_collegamento(cartella_ / L"manca.lnk"), std::nullopt);
}

TEST_F(IdentitaApp, LAvvioRegistraLIdentitaEDaLaAlProcessoEAlCollegamentoDelMenu) {
    // A Start-menu shortcut of this program under a name of the test's own.
    const std::string nome = "Lumora prova " + std::to_string(GetCurrentProcessId());
    PWSTR programmi = nullptr;
    ASSERT_TRUE(
        SUCCEEDED(SHGetKnownFolderPath(FOLDERID_Programs, KF_FLAG_CREATE, nullptr, &programmi)));
    const std::filesystem::path collegamento =
        std::filesystem::path(programmi) / (std::wstring(nome.begin(), nome.end()) + L".lnk");
    CoTaskMemFree(programmi);
    ASSERT_TRUE(crea_collegamento(collegamento, programma_corrente()));

    registra_identita_app(id_, nome);

    const std::wstring chiave =
        L"Software\\Classes\\AppUserModelId\\" + std::wstring(id_.begin(), id_.end());
    EXPECT_EQ(leggi(chiave, L"DisplayName"),
              std::make_pair(DWORD{REG_EXPAND_SZ}, std::wstring(nome.begin(), nome.end())));
    std::error_code errore;
    if (prova::sotto_wine()) {
        // Wine keeps neither the process's identity nor a shortcut's properties.
        std::filesystem::remove(collegamento, errore);
        GTEST_SKIP() << "the process's and the shortcut's identity are kept only by Windows";
    }
    PWSTR del_processo = nullptr;
    ASSERT_TRUE(SUCCEEDED(GetCurrentProcessExplicitAppUserModelID(&del_processo)));
    EXPECT_EQ(std::wstring(del_processo), std::wstring(id_.begin(), id_.end()));
    CoTaskMemFree(del_processo);
    EXPECT_EQ(id_collegamento(collegamento), id_);
    std::filesystem::remove(collegamento, errore);
}

}  // namespace
}  // namespace lumora::sistema::win32
