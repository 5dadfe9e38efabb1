// The window-state file, read when the application starts. A file that is not a JSON
// object is kept whole in the ".bak" copy; a window restored from any file gets a
// positive size; and the file written back after a window moves holds what a second
// start reads the same way (writing it once more changes nothing).
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "configurazione/contesto.hpp"
#include "shell/stato_finestre.hpp"
#include "supporto.hpp"
#include "util/file.hpp"
#include "util/json.hpp"

using namespace lumora;

namespace {

const std::filesystem::path& cartella() {
    static const std::filesystem::path c = [] {
        std::atexit([] {
            std::error_code e;
            std::filesystem::remove_all(cartella(), e);
        });
        return std::filesystem::temp_directory_path() /
               ("lumora-fuzz-stato-" + std::to_string(::getpid()));
    }();
    return c;
}

/// Starts an application on `cartella()` with the plugin, makes the windows "main"
/// and "lettore", moves "main" and ends the application. Gives the window "main".
std::shared_ptr<shell::memoria::FinestraMemoria> avvia_e_chiudi() {
    util::OrologioFinto orologio;
    auto backend = std::make_unique<shell::memoria::BackendMemoria>();
    auto* b = backend.get();
    shell::ImpostazioniStatoFinestre impostazioni;
    impostazioni.attesa_scrittura = std::chrono::milliseconds(0);
    shell::Builder builder(std::move(backend));
    builder.cartella_dati(cartella()).orologio(orologio).lavoratori(0);
    builder.plugin(std::make_unique<shell::PluginStatoFinestre>(impostazioni));
    auto costruita = builder.costruisci(configurazione::crea_contesto());
    LUMORA_FUZZ_VERIFICA(costruita.ok(), costruita.testo_errore());
    std::optional<shell::Applicazione> applicazione(std::move(costruita.valore()));
    auto app = applicazione->handle();
    for (const char* etichetta : {"main", "lettore"}) {
        auto fatta =
            shell::CostruttoreFinestra(etichetta, shell::ContenutoFinestra::locale("index.html"))
                .visibile(false)
                .costruisci(app);
        LUMORA_FUZZ_VERIFICA(fatta.ok(), fatta.testo_errore());
    }
    while (b->esegui_coda() > 0) {
    }
    auto principale = b->finestra("main");
    for (const auto& valore : principale->operazioni("imposta_dimensione")) {
        const auto dimensione = util::leggi_json(valore);
        LUMORA_FUZZ_VERIFICA(dimensione && dimensione->value("larghezza", 0.0) > 0 &&
                                 dimensione->value("altezza", 0.0) > 0,
                             valore);
    }
    (void)principale->mostra();
    (void)principale->imposta_posizione(shell::PosizioneFisica{12, 34});
    while (b->esegui_coda() > 0) {
    }
    app = {};
    applicazione.reset();
    return principale;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dati, std::size_t n) {
    const auto testo = fuzz::testo(dati, n);
    std::filesystem::remove_all(cartella());
    std::filesystem::create_directories(cartella());
    const auto file = cartella() / ".window-state.json";
    LUMORA_FUZZ_VERIFICA(util::scrivi_file_atomico(file, testo), file.string());

    avvia_e_chiudi();
    const auto letto = util::leggi_json(testo);
    if (!letto || !letto->is_object()) {
        const auto copia = util::leggi_file(cartella() / ".window-state.json.bak");
        LUMORA_FUZZ_VERIFICA(copia && *copia == testo, "the .bak copy differs from the file");
    }

    // The file written at the end reads back the same way: a second run writes it
    // again unchanged.
    const auto primo = util::leggi_file(file);
    LUMORA_FUZZ_VERIFICA(primo.has_value(), "no file written");
    avvia_e_chiudi();
    const auto secondo = util::leggi_file(file);
    LUMORA_FUZZ_VERIFICA(secondo && *secondo == *primo, *primo + " then " + secondo.value_or(""));
    return 0;
}
