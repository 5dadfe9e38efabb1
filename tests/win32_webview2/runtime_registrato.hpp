#pragma once
// The stand-in runtime's pieces that need no test framework, shared by the WebView2
// tests and the bridge benchmark: the program's folder, the runtime's registration in
// this prefix's registry, and the lookup of the stand-in's test exports.

#include <windows.h>

#include <filesystem>
#include <string>

#include "shell/win32/webview2/runtime.hpp"

namespace lumora::shell::win32::webview2::banco {

/// The folder of the running program (where runtime_finto.dll is built).
inline std::filesystem::path cartella_programma_di_prova() {
    wchar_t percorso[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, percorso, MAX_PATH);
    return std::filesystem::path(percorso).parent_path();
}

/// Takes every runtime registration away, for the machine and for the user.
inline void cancella_registrazioni() {
    for (const wchar_t* chiave : {CHIAVE_CLIENT, CHIAVE_STATO}) {
        RegDeleteKeyExW(HKEY_LOCAL_MACHINE, chiave, KEY_WOW64_32KEY, 0);
        RegDeleteKeyExW(HKEY_CURRENT_USER, chiave, 0, 0);
    }
}

/// Writes the text value `nome` under `chiave`; false when the registry refused it.
inline bool scrivi_registro(HKEY radice, const wchar_t* chiave, const wchar_t* nome,
                            const std::wstring& valore) {
    const REGSAM vista = radice == HKEY_LOCAL_MACHINE ? KEY_WOW64_32KEY : 0;
    HKEY aperta = nullptr;
    if (RegCreateKeyExW(radice, chiave, 0, nullptr, 0, KEY_SET_VALUE | vista, nullptr, &aperta,
                        nullptr) != ERROR_SUCCESS) {
        return false;
    }
    const bool scritto =
        RegSetValueExW(aperta, nome, 0, REG_SZ, reinterpret_cast<const BYTE*>(valore.c_str()),
                       static_cast<DWORD>((valore.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
    RegCloseKey(aperta);
    return scritto;
}

/// Points `funzione` at the export `nome` of `modulo`; false when there is none.
template <typename F>
bool cerca_export(HMODULE modulo, F& funzione, const char* nome) {
    funzione = reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(modulo, nome)));
    return funzione != nullptr;
}

}  // namespace lumora::shell::win32::webview2::banco
