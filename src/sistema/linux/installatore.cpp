/*
 * Stores an update package in a fresh private temporary folder and gives this platform's fixed
 * answers about updates, where no installer can be started. Failures come back as values carrying
 * a message.
 */
#include "sistema/installatore.hpp"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>
#include <utility>

#include "sistema/file_nativi.hpp"
#include "util/file.hpp"

namespace lumora::sistema {

// On success the folder and file stay on disk, and nothing here removes them later.
util::Risultato<std::filesystem::path> salva_pacchetto_privato(std::string_view pacchetto,
                                                               std::string_view nome) {
    using Percorso = util::Risultato<std::filesystem::path>;
    // A name such as "../x" would leave the folder, and an embedded NUL would cut the path short
    // at c_str().
    if (nome.empty() || nome == "." || nome == ".." || nome.find('/') != std::string_view::npos ||
        nome.find('\0') != std::string_view::npos)
        return Percorso::errore("not a plain file name");
    // mkdtemp overwrites the six X in place, so this string then holds the real path.
    std::string modello = (util::cartella_temporanea() / "lumora-aggiornamento-XXXXXX").string();
    if (mkdtemp(modello.data()) == nullptr) {  // created with mode 0700
        // Copied at once, because building the message may change errno.
        const int numero = errno;
        return Percorso::errore("cannot create a private folder: " +
                                std::string(std::strerror(numero)));
    }
    const std::filesystem::path cartella(modello);
    const auto file = cartella / std::string(nome);
    // O_EXCL makes an existing name fail instead of being overwritten.
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    util::Esito esito;
    if (fd < 0) {
        const int numero = errno;
        esito =
            util::Esito::errore("cannot create " + file.string() + ": " + std::strerror(numero));
    } else {
        esito = scrivi_tutto(fd, pacchetto);
        if (esito) esito = sincronizza(fd);
        // The descriptor goes in any case; its error counts only when the write went well.
        if (util::Esito chiusura = chiudi(fd); esito) esito = std::move(chiusura);
    }
    // The error_code overload keeps a failed cleanup from replacing the first error.
    if (!esito) {
        std::error_code e;
        std::filesystem::remove_all(cartella, e);
        return Percorso::errore(esito.testo());
    }
    return file;
}

// The path is ignored and every call fails.
util::Esito avvia_installatore(const std::filesystem::path&) {
    return util::Esito::errore("nessun programma di installazione su questa piattaforma");
}

bool installatore_riavvia_il_client() {
    return false;
}

std::string_view chiave_piattaforma_aggiornamenti() {
    return "linux-x86_64";
}

std::string_view nome_pacchetto_aggiornamento() {
    return "lumora-aggiornamento.pkg";
}

}  // namespace lumora::sistema
