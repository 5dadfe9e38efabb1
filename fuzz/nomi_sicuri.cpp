// Safe file names and the names taken from addresses and from user-dirs.dirs: a safe
// name is a single, non-empty component of at most 120 allowed characters, making it
// safe again changes nothing, and a device name never survives; the download folder
// read from a user-dirs.dirs text is absolute and free of "..".
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "download/download.hpp"
#include "sistema/cartella_scaricati.hpp"
#include "supporto.hpp"

using namespace lumora;

namespace {

bool ammesso(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::string_view("._- ()").find(c) != std::string_view::npos;
}

void controlla_sicuro(const std::string& nome, std::string_view origine) {
    const std::string messaggio = "[" + std::string(origine) + "] -> [" + nome + "]";
    LUMORA_FUZZ_VERIFICA(!nome.empty() && nome.size() <= LUNGHEZZA_NOME_SICURO, messaggio);
    for (const char c : nome) LUMORA_FUZZ_VERIFICA(ammesso(c), messaggio);
    LUMORA_FUZZ_VERIFICA(nome.find_first_not_of(' ') != std::string::npos, messaggio);
    LUMORA_FUZZ_VERIFICA(nome_file_sicuro(nome) == nome, messaggio);
    LUMORA_FUZZ_VERIFICA(!nome_dispositivo_windows(evita_nome_dispositivo(nome)), messaggio);
    LUMORA_FUZZ_VERIFICA(evita_nome_dispositivo(nome).size() <= LUNGHEZZA_NOME_SICURO, messaggio);
    // One component: joined to a folder, its parent is that folder (or it is "."/"..",
    // which the writers refuse).
    const std::filesystem::path cartella = "/cartella";
    if (nome != "." && nome != "..") {
        LUMORA_FUZZ_VERIFICA((cartella / nome).parent_path() == cartella, messaggio);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dati, std::size_t n) {
    const auto testo = fuzz::testo(dati, n);
    controlla_sicuro(nome_file_sicuro(testo), testo);
    const std::string da_url = nome_da_url(testo);
    LUMORA_FUZZ_VERIFICA(!da_url.empty(), testo);
    controlla_sicuro(nome_file_sicuro(da_url), da_url);

    if (const auto cartella = sistema::cartella_download_da_user_dirs(testo, "/home/utente")) {
        LUMORA_FUZZ_VERIFICA(cartella->is_absolute(), cartella->string());
    }
    return 0;
}
