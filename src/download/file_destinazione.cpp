#include "download/file_destinazione.hpp"
#include "util/file.hpp"

#include <cerrno>
#include <system_error>

#include "sistema/file_nativi.hpp"

namespace lumora {
namespace fs = std::filesystem;

namespace {

std::FILE* crea_esclusivo(const fs::path& p) {
    const sistema::Descrittore fd = sistema::crea_esclusivo(p, sistema::Accesso::ordinario);
    if (fd < 0) return nullptr;
    return sistema::flusso_in_scrittura(fd);
}

}  // namespace

std::string descrizione_errore(int codice) {
    return std::generic_category().message(codice);
}

util::Risultato<std::unique_ptr<FileDestinazione>> FileDestinazione::apri(
    const fs::path& destinazione) {
    using R = util::Risultato<std::unique_ptr<FileDestinazione>>;
    const fs::path nome = destinazione.filename();
    if (nome.empty() || nome == "." || nome == "..") {
        // Joined to the folder these name a folder, never a file to write.
        return R::errore(std::make_error_code(std::errc::is_a_directory).message());
    }
    // An existing file is opened for writing, without truncating it, so that a file
    // that could not be overwritten fails here, before any byte is fetched. A missing
    // one is not created: the temporary file below meets the folder's own faults.
    // Anything else (a link, a pipe) is only ever replaced by the rename, never
    // written through.
    std::error_code ec;
    const fs::file_status stato = fs::symlink_status(destinazione, ec);
    if (fs::is_directory(stato)) {
        return R::errore(std::make_error_code(std::errc::is_a_directory).message());
    }
    if (fs::is_regular_file(stato)) {
        errno = 0;
        std::FILE* prova = sistema::apri_senza_troncare(destinazione);
        if (prova == nullptr) {
            return R::errore(descrizione_errore(errno != 0 ? errno : EIO));
        }
        std::fclose(prova);
    }

    // ".<name>.<tag>.part" beside the destination, so the rename stays on one file system.
    for (int tentativo = 0; tentativo < 100; ++tentativo) {
        fs::path temporaneo_nome(".");
        temporaneo_nome += nome;
        temporaneo_nome += "." + util::etichetta_casuale() + ".part";
        fs::path temporaneo = destinazione.parent_path() / temporaneo_nome;
        errno = 0;
        std::FILE* f = crea_esclusivo(temporaneo);
        if (f != nullptr) {
            return std::unique_ptr<FileDestinazione>(
                new FileDestinazione(destinazione, std::move(temporaneo), f));
        }
        if (errno != EEXIST) {
            return R::errore(descrizione_errore(errno != 0 ? errno : EIO));
        }
    }
    return R::errore(descrizione_errore(EEXIST));
}

FileDestinazione::~FileDestinazione() {
    if (!concluso_) abbandona(false);
}

util::Esito FileDestinazione::scrivi(std::string_view dati) {
    if (file_ == nullptr) return util::Esito::errore(descrizione_errore(EBADF));
    if (dati.empty()) return {};
    errno = 0;
    if (std::fwrite(dati.data(), 1, dati.size(), file_) != dati.size()) {
        return util::Esito::errore(descrizione_errore(errno != 0 ? errno : EIO));
    }
    return {};
}

bool FileDestinazione::chiudi() {
    if (file_ == nullptr) return true;
    errno = 0;
    const bool ok = std::fflush(file_) == 0;
    const int errore_flush = errno;
    const bool chiuso = std::fclose(file_) == 0;
    file_ = nullptr;
    if (!ok) errno = errore_flush;
    return ok && chiuso;
}

util::Esito FileDestinazione::completa() {
    if (!chiudi()) return util::Esito::errore(descrizione_errore(errno != 0 ? errno : EIO));
    std::error_code ec;
    fs::rename(temporaneo_, destinazione_, ec);
    if (ec) return util::Esito::errore(ec.message());
    concluso_ = true;
    return {};
}

void FileDestinazione::abbandona(bool conserva_parziale) {
    if (concluso_) return;
    concluso_ = true;
    chiudi();
    std::error_code ec;
    if (conserva_parziale) {
        fs::rename(temporaneo_, destinazione_, ec);
    } else {
        fs::remove(temporaneo_, ec);
    }
}

}  // namespace lumora
