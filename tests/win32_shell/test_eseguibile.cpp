// What lumora.exe carries: its version information, which says the configuration's
// version, and its application manifest (per-monitor DPI awareness v2, UTF-8 code
// page, common controls v6), read from the built program as Windows reads them.

#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "configurazione/impostazioni.hpp"
#include "sistema/win32/testo_win.hpp"

namespace lumora {
namespace {

// Checks the built executable from outside, without running it, in two independent tests that
// share only this path. The first copies the version block into a buffer and queries the numeric
// and the text fields from it. The second maps the program as data, copies its manifest into a
// string and searches that for exact fragments, then looks up the icon group.
const std::wstring PROGRAMMA = sistema::win32::utf8_a_utf16(LUMORA_DIR_BUILD "/lumora.exe");

TEST(EseguibileLumora, VersioneDellaConfigurazione) {
    DWORD maniglia = 0;
    const DWORD dimensione = GetFileVersionInfoSizeW(PROGRAMMA.c_str(), &maniglia);
    ASSERT_GT(dimensione, 0u) << "no version information in lumora.exe";
    // VerQueryValueW returns pointers into this buffer, so it must outlive fissa, testo and nome.
    std::vector<char> dati(dimensione);
    ASSERT_TRUE(GetFileVersionInfoW(PROGRAMMA.c_str(), 0, dimensione, dati.data()));

    VS_FIXEDFILEINFO* fissa = nullptr;
    UINT lunghezza = 0;
    ASSERT_TRUE(VerQueryValueW(dati.data(), L"\\", reinterpret_cast<void**>(&fissa), &lunghezza));
    // Each DWORD packs two parts, high word first: 1.2.3 is MS 0x00010002 and LS 0x0003xxxx. The
    // fourth part, the low word of LS, is not compared.
    const std::string numerica = std::to_string(HIWORD(fissa->dwFileVersionMS)) + "." +
                                 std::to_string(LOWORD(fissa->dwFileVersionMS)) + "." +
                                 std::to_string(HIWORD(fissa->dwFileVersionLS));
    EXPECT_EQ(numerica, configurazione::VERSIONE);
    EXPECT_EQ(fissa->dwFileType, static_cast<DWORD>(VFT_APP));

    // The eight hex digits name the string table by language and code page; strings stored under
    // another pair are not found.
    for (const wchar_t* voce : {L"\\StringFileInfo\\041004B0\\ProductVersion",
                                L"\\StringFileInfo\\041004B0\\FileVersion"}) {
        wchar_t* testo = nullptr;
        ASSERT_TRUE(VerQueryValueW(dati.data(), voce, reinterpret_cast<void**>(&testo), &lunghezza))
            << voce;
        EXPECT_EQ(sistema::win32::utf16_a_utf8(testo), configurazione::VERSIONE);
    }
    wchar_t* nome = nullptr;
    ASSERT_TRUE(VerQueryValueW(dati.data(), L"\\StringFileInfo\\041004B0\\ProductName",
                               reinterpret_cast<void**>(&nome), &lunghezza));
    EXPECT_EQ(sistema::win32::utf16_a_utf8(nome), configurazione::NOME_PRODOTTO);
}

TEST(EseguibileLumora, ManifestoEIcona) {
    // Mapped as data, the program's resources can be read but none of its code runs.
    HMODULE modulo = LoadLibraryExW(PROGRAMMA.c_str(), nullptr,
                                    LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_NE(modulo, nullptr);
    HRSRC risorsa = FindResourceW(modulo, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
    ASSERT_NE(risorsa, nullptr) << "no application manifest";
    HGLOBAL caricata = LoadResource(modulo, risorsa);
    ASSERT_NE(caricata, nullptr);
    // The resource is not null-terminated, so its length must come from SizeofResource.
    const std::string manifesto(static_cast<const char*>(LockResource(caricata)),
                                SizeofResource(modulo, risorsa));
    // These are plain substring searches: a change of spacing, quoting or attribute order in the
    // manifest fails them, even if the XML means the same.
    for (const char* atteso :
         {"<dpiAwareness "
          "xmlns=\"http://schemas.microsoft.com/SMI/2016/WindowsSettings\">PerMonitorV2<",
          ">UTF-8</activeCodePage>",
          "name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\"",
          "level=\"asInvoker\""}) {
        EXPECT_NE(manifesto.find(atteso), std::string::npos) << atteso;
    }
    // The version in the manifest is the program's own, with four parts.
    EXPECT_NE(manifesto.find("version=\"" + std::string(configurazione::VERSIONE) + ".0\""),
              std::string::npos);
    // The application icon that the default window icon is read from.
    EXPECT_NE(FindResourceW(modulo, MAKEINTRESOURCEW(32512), MAKEINTRESOURCEW(14)),
              nullptr);  // RT_GROUP_ICON
    FreeLibrary(modulo);
}

}  // namespace
}  // namespace lumora
