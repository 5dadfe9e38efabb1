// The Windows entry point: the wide command line as UTF-8 arguments, then the
// portable start-up.

#include <windows.h>
#include <shellapi.h>

#include <string>
#include <vector>

#include "avvia.hpp"
#include "sistema/win32/maniglia_win.hpp"
#include "sistema/win32/testo_win.hpp"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    int quanti = 0;
    const lumora::sistema::win32::MemoriaLocale<LPWSTR> argv(
        CommandLineToArgvW(GetCommandLineW(), &quanti));
    std::vector<std::string> argomenti;
    // On failure CommandLineToArgvW gives null; the list then stays empty and start-up receives a
    // count of 0.
    if (argv) {
        for (int i = 0; i < quanti; ++i)
            argomenti.push_back(lumora::sistema::win32::utf16_a_utf8(argv.get()[i]));
    }
    // Pointers are taken only once the list is complete, since its growth could move the strings;
    // they stay valid while `argomenti` is unchanged.
    std::vector<char*> puntatori;
    for (auto& a : argomenti) puntatori.push_back(a.data());
    // As in a standard argv, a null ends the array and is not counted.
    puntatori.push_back(nullptr);
    return lumora::avvia(static_cast<int>(argomenti.size()), puntatori.data());
}
