// A program for the restart test: an application on the Win32 backend that appends
// one line to the file named by its first argument (its process id, a tab, then its
// arguments after the program's name, each followed by a unit separator) and then,
// when that line is the file's first, restarts through the shell, otherwise ends
// with status 0. The arguments are read as lumora.exe reads them.

#include <windows.h>
#include <shellapi.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "banco_win32.hpp"
#include "sistema/win32/testo_win.hpp"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    using namespace lumora;
    int quanti = 0;
    LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &quanti);
    if (argv == nullptr || quanti < 2) return 2;
    std::vector<std::string> argomenti;
    for (int i = 0; i < quanti; ++i) argomenti.push_back(sistema::win32::utf16_a_utf8(argv[i]));
    const std::filesystem::path file(argv[1]);
    LocalFree(argv);

    std::string riga = std::to_string(GetCurrentProcessId()) + "\t";
    for (std::size_t i = 1; i < argomenti.size(); ++i) riga += argomenti[i] + "\x1f";
    std::size_t righe = 0;
    {
        std::ofstream uscita(file, std::ios::app | std::ios::binary);
        uscita << riga << '\n';
        if (!uscita.flush()) return 2;
    }
    {
        std::ifstream letto(file, std::ios::binary);
        const std::string tutto{std::istreambuf_iterator<char>(letto), {}};
        for (const char c : tutto) righe += c == '\n' ? 1 : 0;
    }

    shell::Builder builder(shell::crea_backend_win32());
    builder.lavoratori(1);
    builder.argomenti(argomenti);
    builder.preparazione([righe](const shell::AppHandle& app) -> shell::Esito {
        if (righe == 1) {
            app.riavvia();
        } else {
            app.esci(0);
        }
        return {};
    });
    auto app = builder.costruisci(prova::contesto_win32());
    if (!app) return 2;
    return app.valore().esegui();
}
