#pragma once
// Writing a download or a save into its destination without ever mixing two writers'
// bytes: each writer fills a temporary file of its own beside the destination and
// renames it over the destination at the end, so the last one to finish wins and the
// destination always holds one writer's bytes.

#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "util/esito.hpp"

namespace lumora {

class FileDestinazione {
public:
    /// Checks that the destination could be overwritten, as opening it for writing would
    /// (a folder, or a file that cannot be written, fails; nothing is created or
    /// truncated), then creates the temporary file. A destination named "." or ".." is
    /// refused as a folder. On failure, the file system's description.
    static util::Risultato<std::unique_ptr<FileDestinazione>> apri(
        const std::filesystem::path& destinazione);

    ~FileDestinazione();
    FileDestinazione(const FileDestinazione&) = delete;
    FileDestinazione& operator=(const FileDestinazione&) = delete;

    /// Appends to the temporary file; the file system's description on failure.
    util::Esito scrivi(std::string_view dati);
    /// Closes the temporary file and renames it over the destination. On failure the
    /// caller decides with `abbandona`.
    util::Esito completa();
    /// After a failure (of a write or of `completa`): closes the temporary file and either moves
    /// what it holds over the destination (`conserva_parziale`; when that move fails it stays under
    /// its temporary name) or deletes it. Without either call, the destructor deletes it.
    void abbandona(bool conserva_parziale);

    const std::filesystem::path& temporaneo() const { return temporaneo_; }

private:
    FileDestinazione(std::filesystem::path destinazione, std::filesystem::path temporaneo,
                     std::FILE* file)
        : destinazione_(std::move(destinazione)), temporaneo_(std::move(temporaneo)), file_(file) {}
    bool chiudi();

    std::filesystem::path destinazione_;
    std::filesystem::path temporaneo_;
    std::FILE* file_ = nullptr;
    bool concluso_ = false;
};

/// The file system's description of an errno value ("No such file or directory").
std::string descrizione_errore(int codice);

}  // namespace lumora
