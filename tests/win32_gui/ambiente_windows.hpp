#pragma once
// What the Windows GUI tests share: whether they run under Wine, and COM on the
// test's thread.

#include <windows.h>
#include <objbase.h>

namespace lumora::prova {

/// True under Wine (its ntdll exports wine_get_version).
inline bool sotto_wine() {
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

/// COM in a single-threaded apartment for the scope, as the UI thread has it.
class ComSulThread {
public:
    ComSulThread() : esito_(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)) {}
    ~ComSulThread() {
        if (SUCCEEDED(esito_)) CoUninitialize();
    }
    ComSulThread(const ComSulThread&) = delete;
    ComSulThread& operator=(const ComSulThread&) = delete;
    bool ok() const { return SUCCEEDED(esito_); }

private:
    HRESULT esito_;
};

}  // namespace lumora::prova
