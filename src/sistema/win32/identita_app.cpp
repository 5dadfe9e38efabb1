// The application identity of an install without package identity. Windows shows a
// desktop program's toasts under an identity of its own only when that identity is
// known to it: registered for the user under Software\Classes\AppUserModelId (with
// the name and icon the toasts show), or carried by the program's Start-menu shortcut
// (System.AppUserModel.ID). The package does both at install time; each start does
// them again, so that a copy run from elsewhere or a shortcut made by an older
// package gets them too, and gives the identity to the process, which ties its
// taskbar button to that shortcut.

#include "sistema/identita_app.hpp"

#ifndef _WIN32_WINNT
#define _WIN32_WINNT 0x0A00
#endif
#include <windows.h>
// After windows.h, which they build on.
#include <knownfolders.h>
#include <objbase.h>
#include <propidl.h>
#include <propkey.h>
#include <propsys.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <cwchar>
#include <system_error>

#include "sistema/avvio.hpp"
#include "sistema/win32/identita_app_win.hpp"
#include "sistema/win32/maniglia_win.hpp"
#include "sistema/win32/testo_win.hpp"

namespace lumora::sistema {

namespace win32 {

namespace {

bool scrivi_espandibile(HKEY chiave, const wchar_t* nome, const std::wstring& valore) {
    const DWORD byte = static_cast<DWORD>((valore.size() + 1) * sizeof(wchar_t));
    return RegSetValueExW(chiave, nome, 0, REG_EXPAND_SZ,
                          reinterpret_cast<const BYTE*>(valore.c_str()), byte) == ERROR_SUCCESS;
}

/// The shortcut loaded from `collegamento`, or an empty pointer.
Com<IShellLinkW> carica_collegamento(const std::filesystem::path& collegamento, DWORD modo) {
    Com<IShellLinkW> link;
    if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER,
                                __uuidof(IShellLinkW),
                                reinterpret_cast<void**>(link.indirizzo()))) ||
        !link)
        return {};
    Com<IPersistFile> file;
    if (FAILED(link->QueryInterface(__uuidof(IPersistFile),
                                    reinterpret_cast<void**>(file.indirizzo()))) ||
        !file)
        return {};
    if (FAILED(file->Load(collegamento.wstring().c_str(), modo))) return {};
    return link;
}

std::optional<std::string> id_di(IShellLinkW& link) {
    Com<IPropertyStore> proprieta;
    if (FAILED(link.QueryInterface(__uuidof(IPropertyStore),
                                   reinterpret_cast<void**>(proprieta.indirizzo()))) ||
        !proprieta)
        return std::nullopt;
    PROPVARIANT valore;
    PropVariantInit(&valore);
    std::optional<std::string> id;
    if (SUCCEEDED(proprieta->GetValue(PKEY_AppUserModel_ID, &valore))) {
        if (valore.vt == VT_LPWSTR && valore.pwszVal != nullptr && valore.pwszVal[0] != L'\0')
            id = utf16_a_utf8(valore.pwszVal);
        else if (valore.vt == VT_BSTR && valore.bstrVal != nullptr && valore.bstrVal[0] != L'\0')
            id = utf16_a_utf8(valore.bstrVal);
    }
    (void)PropVariantClear(&valore);
    return id;
}

bool stesso_file(const std::filesystem::path& a, const std::filesystem::path& b) {
    std::error_code errore;
    if (std::filesystem::equivalent(a, b, errore)) return true;
    return CompareStringOrdinal(a.c_str(), -1, b.c_str(), -1, TRUE) == CSTR_EQUAL;
}

}  // namespace

std::wstring chiave_identita_app(std::string_view id) {
    return L"Software\\Classes\\AppUserModelId\\" + utf8_a_utf16(id);
}

bool scrivi_identita_app(HKEY radice, std::string_view id, std::string_view nome,
                         const std::optional<std::filesystem::path>& icona) {
    if (id.empty()) return false;
    ChiaveRegistro chiave;
    if (RegCreateKeyExW(radice, chiave_identita_app(id).c_str(), 0, nullptr, 0, KEY_SET_VALUE,
                        nullptr, chiave.indirizzo(), nullptr) != ERROR_SUCCESS)
        return false;
    bool fatto = scrivi_espandibile(chiave.get(), L"DisplayName", utf8_a_utf16(nome));
    if (icona) fatto = scrivi_espandibile(chiave.get(), L"IconUri", icona->wstring()) && fatto;
    return fatto;
}

std::optional<std::string> id_collegamento(const std::filesystem::path& collegamento) {
    auto link = carica_collegamento(collegamento, STGM_READ);
    if (!link) return std::nullopt;
    return id_di(*link.get());
}

bool imposta_id_collegamento(const std::filesystem::path& collegamento,
                             const std::filesystem::path& programma, std::string_view id) {
    if (id.empty()) return false;
    auto link = carica_collegamento(collegamento, STGM_READWRITE);
    if (!link) return false;
    wchar_t destinazione[MAX_PATH * 4] = {};
    if (FAILED(link->GetPath(destinazione, static_cast<int>(std::size(destinazione)), nullptr,
                             SLGP_RAWPATH)) ||
        !stesso_file(destinazione, programma))
        return false;
    if (id_di(*link.get()) == std::string(id)) return true;
    Com<IPropertyStore> proprieta;
    if (FAILED(link->QueryInterface(__uuidof(IPropertyStore),
                                    reinterpret_cast<void**>(proprieta.indirizzo()))) ||
        !proprieta)
        return false;
    const std::wstring testo = utf8_a_utf16(id);
    PROPVARIANT valore;
    PropVariantInit(&valore);
    valore.vt = VT_LPWSTR;
    const std::size_t byte = (testo.size() + 1) * sizeof(wchar_t);
    valore.pwszVal = static_cast<LPWSTR>(CoTaskMemAlloc(byte));
    if (valore.pwszVal == nullptr) return false;
    std::wmemcpy(valore.pwszVal, testo.c_str(), testo.size() + 1);
    const HRESULT scritto = proprieta->SetValue(PKEY_AppUserModel_ID, valore);
    (void)PropVariantClear(&valore);
    if (FAILED(scritto) || FAILED(proprieta->Commit())) return false;
    Com<IPersistFile> file;
    if (FAILED(link->QueryInterface(__uuidof(IPersistFile),
                                    reinterpret_cast<void**>(file.indirizzo()))) ||
        !file)
        return false;
    // Saved in place: the file it was loaded from.
    if (FAILED(file->Save(nullptr, TRUE))) return false;
    return id_collegamento(collegamento) == std::string(id);
}

}  // namespace win32

void registra_identita_app(std::string_view id, std::string_view nome) {
    if (id.empty()) return;
    const auto programma_utf8 = percorso_eseguibile();
    if (!programma_utf8) return;
    const std::filesystem::path programma(win32::utf8_a_utf16(*programma_utf8));
    // The icon the package puts beside the program.
    std::optional<std::filesystem::path> icona = programma.parent_path() / L"lumora.ico";
    std::error_code errore;
    if (!std::filesystem::is_regular_file(*icona, errore)) icona.reset();
    // Each step stands alone; a failed one leaves toasts to their fallback identity.
    (void)win32::scrivi_identita_app(HKEY_CURRENT_USER, id, nome, icona);

    (void)SetCurrentProcessExplicitAppUserModelID(win32::utf8_a_utf16(id).c_str());

    // The folder's path is given back even when the call fails.
    win32::MemoriaTask<wchar_t> programmi;
    if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_Programs, 0, nullptr, programmi.indirizzo())) &&
        programmi) {
        const std::filesystem::path collegamento =
            std::filesystem::path(programmi.get()) / (win32::utf8_a_utf16(nome) + L".lnk");
        if (std::filesystem::is_regular_file(collegamento, errore))
            (void)win32::imposta_id_collegamento(collegamento, programma, id);
    }
}

}  // namespace lumora::sistema
