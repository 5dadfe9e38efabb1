// A stand-in of the client for the single-instance tests: an application on the
// in-memory backend with the single-instance plugin, its arguments being this
// program's own. The running instance prints "PRIMARIA"; for each hand-over, run on
// its UI thread, it prints "CONSEGNA <n>", the n arguments one per line in
// hexadecimal, and "CARTELLA <hexadecimal>". It ends when its standard input closes
// (at most after two minutes). A second launch ends inside the plugin.
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <thread>

#include "shell/contesto.hpp"
#include "shell/gtk/plugin/istanza_singola.hpp"
#include "shell/memoria/backend_memoria.hpp"
#include "supporto.hpp"

using namespace lumora::shell;

namespace {
std::atomic<bool> ingresso_chiuso{false};
}

int main(int argc, char** argv) {
    auto backend = std::make_unique<memoria::BackendMemoria>();
    memoria::BackendMemoria* coda = backend.get();
    Builder builder(std::move(backend));
    builder.argomenti(std::vector<std::string>(argv, argv + argc));
    builder.cartella_dati(std::nullopt);
    builder.plugin(
        gtk::plugin_istanza_singola([](const AppHandle&, const std::vector<std::string>& argomenti,
                                       const std::string& cartella) {
            std::cout << "CONSEGNA " << argomenti.size() << "\n";
            for (const auto& a : argomenti) std::cout << prova::esadecimale(a) << "\n";
            std::cout << "CARTELLA " << prova::esadecimale(cartella) << std::endl;
        }));
    ContestoApp contesto;
    const char* id = std::getenv("LUMORA_PROVA_ID");
    contesto.configurazione.identificatore = id ? id : "example.lumora.prova";
    auto costruita = builder.costruisci(std::move(contesto));
    if (!costruita) {
        std::cerr << "build failed: " << costruita.testo_errore() << std::endl;
        return 2;
    }
    std::cout << "PRIMARIA" << std::endl;

    std::thread([] {
        char c;
        while (read(0, &c, 1) > 0) {
        }
        ingresso_chiuso = true;
    }).detach();
    const auto limite = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (!ingresso_chiuso && std::chrono::steady_clock::now() < limite) {
        coda->esegui_coda();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    coda->esegui_coda();
    return 0;
}
