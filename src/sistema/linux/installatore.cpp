#include "sistema/installatore.hpp"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

#include "util/file.hpp"

namespace lumora::sistema {

std::optional<std::filesystem::path> salva_pacchetto_privato(std::string_view pacchetto,
                                                             std::string_view nome) {
    if (nome.empty() || nome == "." || nome == ".." || nome.find('/') != std::string_view::npos ||
        nome.find('\0') != std::string_view::npos)
        return std::nullopt;
    std::string modello = (util::cartella_temporanea() / "lumora-aggiornamento-XXXXXX").string();
    if (mkdtemp(modello.data()) == nullptr) return std::nullopt;  // created with mode 0700
    const std::filesystem::path cartella(modello);
    const auto file = cartella / std::string(nome);
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    bool ok = fd >= 0;
    std::size_t scritti = 0;
    while (ok && scritti < pacchetto.size()) {
        const auto n = ::write(fd, pacchetto.data() + scritti, pacchetto.size() - scritti);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0)
            ok = false;
        else
            scritti += static_cast<std::size_t>(n);
    }
    if (fd >= 0) {
        if (ok && ::fsync(fd) != 0) ok = false;
        if (::close(fd) != 0) ok = false;
    }
    if (!ok) {
        std::error_code e;
        std::filesystem::remove_all(cartella, e);
        return std::nullopt;
    }
    return file;
}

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
