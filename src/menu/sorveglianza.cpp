#include "menu/sorveglianza.hpp"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <system_error>
#ifdef _WIN32
#include <fstream>
#include <mutex>
#endif

#include "util/file.hpp"
#include "util/numeri.hpp"
#include "util/tempo.hpp"

namespace lumora {

namespace {

#ifndef _WIN32
/// A folder that belongs to this user, is not a link and that no one else may write.
bool cartella_privata(const std::filesystem::path& cartella) {
    struct stat info {};
    if (::lstat(cartella.c_str(), &info) != 0) return false;
    return S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() && (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}
#endif

void chiudi_con(const shell::AppHandle& app, std::string_view motivo) {
    scrivi_log_menu(app, std::string("chiuso: ") + std::string(motivo));
    (void)app.esegui_su_ui([app] { chiudi_menu(app); });
}

}  // namespace

#ifdef _WIN32
// Windows: the temporary folder is the user's own (inside the profile, closed to
// other users), so the log goes there directly; links are never followed.

std::optional<std::filesystem::path> cartella_log_menu() {
    std::error_code errore;
    const auto cartella = util::cartella_temporanea();
    if (cartella.empty() || !std::filesystem::is_directory(std::filesystem::symlink_status(cartella, errore)))
        return std::nullopt;
    return cartella;
}

void scrivi_riga_log(const std::filesystem::path& file, std::uint64_t ms, std::string_view messaggio) {
    // The lines of this process's threads never interleave.
    static std::mutex serializza;
    std::lock_guard lock(serializza);
    std::error_code errore;
    auto stato = std::filesystem::symlink_status(file, errore);
    if (std::filesystem::is_regular_file(stato) && std::filesystem::file_size(file, errore) > LIMITE_LOG_MENU &&
        !errore) {
        std::filesystem::remove(file, errore);
        stato = std::filesystem::symlink_status(file, errore);
    }
    if (std::filesystem::exists(stato) && !std::filesystem::is_regular_file(stato)) return;
    std::ofstream uscita(file, std::ios::binary | std::ios::app);
    if (!uscita) return;
    std::string riga = std::to_string(ms);
    riga += ' ';
    riga += messaggio;
    riga += '\n';
    uscita.write(riga.data(), static_cast<std::streamsize>(riga.size()));
}
#else
std::optional<std::filesystem::path> cartella_log_menu() {
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr && *runtime == '/') {
        const std::filesystem::path cartella(runtime);
        if (cartella_privata(cartella)) return cartella;
    }
    const auto cartella = util::cartella_temporanea() / ("lumora-" + std::to_string(::geteuid()));
    if (::mkdir(cartella.c_str(), 0700) != 0 && errno != EEXIST) return std::nullopt;
    if (!cartella_privata(cartella)) return std::nullopt;
    return cartella;
}

void scrivi_riga_log(const std::filesystem::path& file, std::uint64_t ms, std::string_view messaggio) {
    struct stat info {};
    if (::lstat(file.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
        static_cast<std::uintmax_t>(info.st_size) > LIMITE_LOG_MENU) {
        (void)::unlink(file.c_str());
    }
    const int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (fd < 0) return;
    struct stat aperto {};
    if (::fstat(fd, &aperto) == 0 && S_ISREG(aperto.st_mode)) {
        // One write per line, so that lines of concurrent writers never interleave.
        std::string riga = std::to_string(ms);
        riga += ' ';
        riga += messaggio;
        riga += '\n';
        (void)!::write(fd, riga.data(), riga.size());
    }
    ::close(fd);
}
#endif

void scrivi_log_menu(const shell::AppHandle& app, std::string_view messaggio) {
    const auto cartella = cartella_log_menu();
    if (!cartella) return;
    scrivi_riga_log(*cartella / NOME_LOG_MENU, ora_unix_ms(app), messaggio);
}

std::string riga_apertura(double x, double y, const std::vector<PosizioneBarra>& barre) {
    std::string riga = "aperto in " + util::numero_js(x) + "," + util::numero_js(y) + " barra=[";
    for (std::size_t i = 0; i < barre.size(); ++i) {
        if (i > 0) riga += ", ";
        riga += "(" + std::to_string(barre[i].handle) + ", " + std::to_string(barre[i].sinistra) + ", " +
                std::to_string(barre[i].alto) + ")";
    }
    return riga + "]";
}

void sorveglia_menu(const shell::AppHandle& app, std::uint64_t generazione) {
    auto& orologio = app.orologio();
    auto* sonda = app.stato<SondaMenu>();
    bool premuto_prima = sonda != nullptr && sonda->pulsante_premuto();
    std::optional<util::IstanteMonotono> fuori_da;

    for (;;) {
        orologio.dormi(util::Millisecondi(INTERVALLO_SORVEGLIANZA_MS));
        if (GENERAZIONE_MENU.load() != generazione) return;
        auto finestra = app.finestra(ETICHETTA_MENU);
        if (!finestra) return;
        const auto visibile = finestra->visibile();
        if (!visibile.ok() || !visibile.valore()) return;
        // Without a probe nothing can be told about the pointer: the menu counts as
        // hovered, and only the other closing occasions end it.
        if (sonda == nullptr) continue;

        const shell::PosizioneFisica cursore = sonda->cursore().value_or(shell::PosizioneFisica{});
        bool dentro = true;
        const auto posizione = finestra->posizione_esterna();
        const auto dimensione = finestra->dimensione_esterna();
        if (posizione.ok() && dimensione.ok()) {
            const std::int64_t px = posizione.valore().x;
            const std::int64_t py = posizione.valore().y;
            dentro = px <= cursore.x && cursore.x < px + dimensione.valore().larghezza && py <= cursore.y &&
                     cursore.y < py + dimensione.valore().altezza;
        }
        const bool premuto = sonda->pulsante_premuto();

        if (premuto && !premuto_prima && !dentro) return chiudi_con(app, "clic fuori");
        if (dentro) {
            fuori_da.reset();
            premuto_prima = premuto;
            continue;
        }

        std::vector<PosizioneBarra> barre;
        {
            std::lock_guard lock(POSIZIONI_BARRA.mutex);
            barre = POSIZIONI_BARRA.voci;
        }
        for (const auto& barra : barre) {
            const auto ora = sonda->angolo_barra(barra.handle);
            if (!ora) continue;
            if (std::abs(std::int64_t{ora->x} - barra.sinistra) >= SOGLIA_BARRA_PX ||
                std::abs(std::int64_t{ora->y} - barra.alto) >= SOGLIA_BARRA_PX) {
                return chiudi_con(app, "barra nascosta");
            }
        }

        const auto adesso = orologio.monotono();
        if (!fuori_da) fuori_da = adesso;
        if (std::chrono::duration_cast<std::chrono::seconds>(adesso - *fuori_da).count() > SECONDI_FUORI_TOLLERATI) {
            return chiudi_con(app, "mouse lontano");
        }
        premuto_prima = premuto;
    }
}

}  // namespace lumora
