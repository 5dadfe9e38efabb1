#include "util/file.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <system_error>
#include <thread>
#include <utility>

#include "sistema/file_nativi.hpp"

namespace lumora::util {
namespace fs = std::filesystem;

namespace {

// Temporary names: "." + the target's name + SEGNO_TEMPORANEO + a tag of
// LUNGHEZZA_ETICHETTA characters of [0-9a-z].
constexpr std::string_view SEGNO_TEMPORANEO = ".tmp-";
constexpr std::size_t LUNGHEZZA_ETICHETTA = 12;
constexpr char CIFRE_ETICHETTA[] = "0123456789abcdefghijklmnopqrstuvwxyz";

fs::path da_utf8(std::string_view testo) {
    return fs::path(std::u8string(testo.begin(), testo.end()));
}

bool identificatore_valido(std::string_view id) {
    if (id.empty() || id == "." || id == "..") return false;
    for (char c : id) {
        if (c == '/' || c == '\\' || c == '\0') return false;
        if (sistema::carattere_fuori_cartella(c)) return false;  // a drive or stream name, say
    }
    return true;
}

}  // namespace

// A short random tag for temporary names. Uniqueness itself comes from the exclusive
// creation; the tag only makes a clash unlikely.
std::string etichetta_casuale() {
    thread_local std::mt19937_64 generatore([] {
        std::random_device sorgente;
        std::seed_seq seme{
            sorgente(), sorgente(),
            static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count()),
            static_cast<unsigned>(std::hash<std::thread::id>{}(std::this_thread::get_id()))};
        return std::mt19937_64(seme);
    }());
    std::string out;
    std::uint64_t v = generatore();
    for (std::size_t i = 0; i < LUNGHEZZA_ETICHETTA; ++i) {
        out += CIFRE_ETICHETTA[v % 36];
        v /= 36;
    }
    return out;
}

std::optional<std::string> leggi_file(const fs::path& percorso, std::size_t limite,
                                      Collegamenti collegamenti) {
    // Opened without waiting (a FIFO with no writer would hold the open for ever), then
    // checked on the descriptor itself, so that what is read is what was checked.
    const sistema::Descrittore fd =
        sistema::apri_in_lettura(percorso, collegamenti == Collegamenti::segui);
    if (fd < 0) return std::nullopt;
    const auto dimensione = sistema::dimensione_se_regolare(fd);
    std::optional<std::string> contenuto;
    if (dimensione && *dimensione <= limite) {
        contenuto.emplace();
        contenuto->reserve(static_cast<std::size_t>(*dimensione));
        // The file may grow after the check: never take more than one byte past the limit.
        char buffer[64 * 1024];
        for (;;) {
            const std::size_t resto = limite - contenuto->size();
            const long long letti =
                sistema::leggi(fd, buffer, resto < sizeof buffer ? resto + 1 : sizeof buffer);
            if (letti == 0) break;
            if (letti < 0 || contenuto->size() + static_cast<std::size_t>(letti) > limite) {
                contenuto.reset();
                break;
            }
            contenuto->append(buffer, static_cast<std::size_t>(letti));
        }
    }
    // What was read is whole already; a close of a read-only descriptor loses nothing.
    (void)sistema::chiudi(fd);
    return contenuto;
}

Esito scrivi_file_atomico(const fs::path& percorso, std::string_view contenuto) {
    if (!percorso.has_filename()) return Esito::errore("no file name in " + percorso.string());
    const fs::path cartella = percorso.parent_path();

    fs::path temporaneo;
    int fd = -1;
    for (int tentativo = 0; tentativo < 100 && fd < 0; ++tentativo) {
        // ".<name>.tmp-<tag>" beside the target, so the rename stays within one file system.
        fs::path nome(".");
        nome += percorso.filename();
        nome += da_utf8(std::string(SEGNO_TEMPORANEO) + etichetta_casuale());
        temporaneo = cartella / nome;
        fd = sistema::crea_esclusivo(temporaneo, sistema::Accesso::proprietario);
        if (fd < 0 && errno != EEXIST) {
            const int numero = errno;
            return Esito::errore("cannot create " + temporaneo.string() + ": " +
                                 std::strerror(numero));
        }
    }
    if (fd < 0) return Esito::errore("no free temporary name beside " + percorso.string());

    Esito esito = sistema::scrivi_tutto(fd, contenuto);
    if (esito) esito = sistema::sincronizza(fd);
    // The descriptor goes in any case; its error counts only when the write went well.
    if (Esito chiusura = sistema::chiudi(fd); esito) esito = std::move(chiusura);
    if (esito) {
        std::error_code ec;
        sistema::sostituisci(temporaneo, percorso, ec);
        if (ec) esito = Esito::errore("rename failed: " + ec.message());
    }
    if (!esito) {
        std::error_code ec;
        fs::remove(temporaneo, ec);
        return Esito::errore("writing " + percorso.string() + ": " + esito.testo());
    }
    sistema::sincronizza_cartella(cartella);
    return {};
}

bool scrivi_file_atomico_in_emergenza(const fs::path& percorso,
                                      std::string_view contenuto) noexcept {
    switch (sistema::scrivi_atomico_da_segnale(percorso, contenuto, SEGNO_TEMPORANEO,
                                               LUNGHEZZA_ETICHETTA)) {
        case sistema::EsitoScritturaDaSegnale::riuscita:
            return true;
        case sistema::EsitoScritturaDaSegnale::fallita:
            return false;
        case sistema::EsitoScritturaDaSegnale::non_disponibile:
            break;
    }
    // No signal handler runs the hook here: the ordinary road.
    try {
        const fs::path cartella = percorso.parent_path();
        if (!cartella.empty() && !crea_cartelle(cartella)) return false;
        return scrivi_file_atomico(percorso, contenuto).ok();
    } catch (...) {
        return false;
    }
}

bool nome_temporaneo(std::string_view nome) {
    // "." + a name of at least one byte + ".tmp-" + the tag.
    const std::size_t coda = SEGNO_TEMPORANEO.size() + LUNGHEZZA_ETICHETTA;
    if (nome.size() < 2 + coda || nome.front() != '.') return false;
    for (char c : nome.substr(nome.size() - LUNGHEZZA_ETICHETTA)) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z'))) return false;
    }
    return nome.substr(nome.size() - coda, SEGNO_TEMPORANEO.size()) == SEGNO_TEMPORANEO;
}

std::size_t rimuovi_temporanei_abbandonati(const fs::path& cartella,
                                           std::chrono::seconds eta_minima) {
    std::size_t rimossi = 0;
    try {
        std::error_code ec;
        fs::directory_iterator voce(cartella, ec);
        const auto adesso = fs::file_time_type::clock::now();
        for (; !ec && voce != fs::directory_iterator(); voce.increment(ec)) {
            const fs::path& p = voce->path();
            const std::u8string nome = p.filename().u8string();
            const std::string_view testo(reinterpret_cast<const char*>(nome.data()), nome.size());
            if (!nome_temporaneo(testo)) continue;
            // The entry itself, never what a link points at.
            std::error_code e;
            if (!fs::is_regular_file(voce->symlink_status(e)) || e) continue;
            const auto cambiato = fs::last_write_time(p, e);
            if (e || adesso - cambiato < eta_minima) continue;
            if (fs::remove(p, e) && !e) ++rimossi;
        }
    } catch (...) {
        // A name that does not convert, or no memory: what is left goes at a later start.
    }
    return rimossi;
}

Esito crea_cartelle(const fs::path& cartella) {
    if (cartella.empty()) return Esito::errore("no folder to create");
    std::error_code ec;
    fs::create_directories(cartella, ec);
    std::error_code stato;
    if (fs::is_directory(cartella, stato)) return {};
    if (!ec) ec = std::make_error_code(std::errc::not_a_directory);
    return Esito::errore("cannot create folder " + cartella.string() + ": " + ec.message());
}

std::optional<fs::path> cartella_dati(std::string_view identificatore) {
    if (!identificatore_valido(identificatore)) return std::nullopt;
    const auto base = sistema::cartella_dati_utente();
    if (!base) return std::nullopt;
    return *base / da_utf8(identificatore);
}

fs::path cartella_temporanea() {
    return sistema::cartella_temporanea();
}

}  // namespace lumora::util
