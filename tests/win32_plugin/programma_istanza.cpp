// The second launch of the single-instance tests: an application on the in-memory
// backend with the single-instance plugin, its arguments being this program's own and
// its identifier taken from LUMORA_PROVA_ID. When it finds a running instance it hands
// over and the plugin ends it (status 0, or 1 when the hand-over failed); when it is
// the running instance itself it prints "PRIMARIA" and ends with status 3.
#include <windows.h>

#include <shellapi.h>

#include <cstdio>
#include <cstdlib>

#include "shell/contesto.hpp"
#include "shell/memoria/backend_memoria.hpp"
#include "shell/win32/plugin/istanza_singola.hpp"
#include "sistema/win32/testo_win.hpp"

using namespace lumora::shell;

int main() {
    int n = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &n);
    std::vector<std::string> argomenti;
    for (int i = 0; i < n; ++i) argomenti.push_back(lumora::sistema::win32::utf16_a_utf8(argv[i]));
    LocalFree(argv);

    Builder builder(std::make_unique<memoria::BackendMemoria>());
    builder.argomenti(std::move(argomenti)).cartella_dati(std::nullopt);
    builder.plugin(win32::plugin_istanza_singola(
        [](const AppHandle&, std::vector<std::string>, std::string) {}));
    ContestoApp contesto;
    const char* id = std::getenv("LUMORA_PROVA_ID");
    contesto.configurazione.identificatore = id ? id : "example.lumora.prova";
    auto costruita = builder.costruisci(std::move(contesto));
    if (!costruita) {
        std::fprintf(stderr, "build failed: %s\n", costruita.testo_errore().c_str());
        return 2;
    }
    std::printf("PRIMARIA\n");
    return 3;
}
