// A stand-in for the client's program (the package's content while there is no
// client program, and the next version in the package's tests): it records its command line to the file named by LUMORA_MSI_TRACCIA
// (when set) and ends with status 0.

#include <windows.h>

#include <cstdio>
#include <cwchar>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR riga, int) {
    wchar_t traccia[MAX_PATH];
    const DWORD n = GetEnvironmentVariableW(L"LUMORA_MSI_TRACCIA", traccia, MAX_PATH);
    if (n > 0 && n < MAX_PATH) {
        if (FILE* f = _wfopen(traccia, L"a")) {
            std::fwprintf(f, L"avviato %ls\n", riga ? riga : L"");
            std::fclose(f);
        }
    }
    return 0;
}
