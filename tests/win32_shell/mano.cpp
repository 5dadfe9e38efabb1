// What the end-to-end scripts do to the client from another Windows process:
//   mano.exe pagina <window title> <command> <JSON>   a page call, as the window's page
//                                                     (the client's test build takes it)
//   mano.exe sposta <window title> <x> <y> <w> <h>    moves and sizes the window, in
//                                                     physical pixels, as a user would
// Ends 0 when the window took it, 1 when no window has that title, 2 when it refused
// or the arguments are wrong.

#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

#include "pagina_prova.hpp"
#include "sistema/win32/testo_win.hpp"

int wmain(int argc, wchar_t** argv) {
    using lumora::sistema::win32::utf16_a_utf8;
    if (argc < 3) return 2;
    // Positions in physical pixels, whatever the monitor's scale.
    SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
    const std::wstring azione = argv[1];
    HWND finestra = FindWindowW(nullptr, argv[2]);
    if (finestra == nullptr) {
        std::fprintf(stderr, "no window titled %s\n", utf16_a_utf8(argv[2]).c_str());
        return 1;
    }
    if (azione == L"pagina" && argc == 5) {
        std::string dati = utf16_a_utf8(argv[3]) + "\n" + utf16_a_utf8(argv[4]);
        COPYDATASTRUCT copia{};
        copia.dwData = lumora::prova::SCRITTO_PAGINA;
        copia.cbData = static_cast<DWORD>(dati.size());
        copia.lpData = dati.data();
        DWORD_PTR esito = 0;
        if (!SendMessageTimeoutW(finestra, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&copia),
                                 SMTO_ABORTIFHUNG, 10000, &esito) ||
            esito != TRUE) {
            std::fprintf(stderr, "the window did not take the call\n");
            return 2;
        }
        return 0;
    }
    if (azione == L"sposta" && argc == 7) {
        const int x = _wtoi(argv[3]), y = _wtoi(argv[4]), l = _wtoi(argv[5]), a = _wtoi(argv[6]);
        if (!SetWindowPos(finestra, nullptr, x, y, l, a, SWP_NOZORDER | SWP_NOACTIVATE)) return 2;
        return 0;
    }
    return 2;
}
