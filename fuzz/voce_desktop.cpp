// Desktop-entry values: string escapes and Exec command lines. Writing then reading
// gives back what was written, for one value, one argument and a whole command.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "supporto.hpp"
#include "util/voce_desktop.hpp"

using namespace lumora;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dati, std::size_t n) {
    const auto testo = fuzz::testo(dati, n);

    // A string value round trips through its escapes.
    const std::string scritto = util::valore_stringa_desktop(testo);
    LUMORA_FUZZ_VERIFICA(scritto.find('\n') == std::string::npos, scritto);
    LUMORA_FUZZ_VERIFICA(util::leggi_valore_stringa_desktop(scritto) == testo, scritto);

    // Reading an Exec value never fails in a way that loses the parse's verdict.
    const auto letti = util::argomenti_da_exec_desktop(testo);
    const auto comando_letto = util::comando_da_exec_desktop(testo);
    LUMORA_FUZZ_VERIFICA(letti.has_value() == comando_letto.has_value(), testo);
    if (letti) LUMORA_FUZZ_VERIFICA(*comando_letto == util::comando_da_argomenti(*letti), testo);

    // Arguments (the input's NUL-separated fields) written as a command text and as
    // an Exec value come back unchanged.
    std::vector<std::string> argomenti;
    fuzz::Campi campi(testo);
    while (!campi.finiti()) argomenti.emplace_back(campi.prossimo());
    for (const auto& argomento : argomenti) {
        const std::string exec =
            util::valore_stringa_desktop(util::argomento_exec_desktop(argomento));
        const auto uno = util::argomenti_da_exec_desktop(exec);
        LUMORA_FUZZ_VERIFICA(uno && uno->size() == 1 && uno->front() == argomento, exec);
    }

    // A command text of the start command's form (one that splits back into the
    // arguments it was made of; a quotation mark before a space inside the program,
    // or a space inside a later argument, makes the split ambiguous): its Exec value
    // starts the same arguments, and reads back as the same command text.
    const auto dal_comando = util::argomenti_da_comando(testo);
    const std::string comando = util::comando_da_argomenti(dal_comando);
    if (util::argomenti_da_comando(comando) != dal_comando) return 0;
    const std::string exec = util::exec_desktop_da_comando(comando);
    const auto avviati = util::argomenti_da_exec_desktop(exec);
    LUMORA_FUZZ_VERIFICA(avviati && *avviati == dal_comando, exec);
    const auto ritorno = util::comando_da_exec_desktop(exec);
    LUMORA_FUZZ_VERIFICA(ritorno && *ritorno == comando, exec);
    return 0;
}
