#pragma once
// Whether the tests run under Wine, which only stubs some Windows services.

#include <windows.h>

namespace lumora::prova {

inline bool sotto_wine() {
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

}  // namespace lumora::prova
