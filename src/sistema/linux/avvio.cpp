// Start at login on Linux: the Run value is an XDG autostart entry,
// $XDG_CONFIG_HOME/autostart/LumoraEOrzet.desktop (~/.config when the variable is
// unset or not absolute). The value's text (a quoted program and its arguments) is
// written as an Exec line that starts exactly those arguments, and read back as the
// command the session's launcher would start. There is neither a package start-up
// task nor a settings page of start-up apps.

#include "sistema/avvio.hpp"

#include <system_error>

#include "sistema/file_nativi.hpp"
#include "util/file.hpp"
#include "util/utf8.hpp"
#include "util/voce_desktop.hpp"

namespace lumora::sistema {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view GRUPPO = "[Desktop Entry]";
constexpr std::string_view NOME_VOCE = "Lumora";

std::optional<fs::path> cartella_autostart() {
    if (auto xdg = variabile_percorso_assoluto("XDG_CONFIG_HOME")) return *xdg / "autostart";
    if (auto casa = variabile_percorso_assoluto("HOME")) return *casa / ".config" / "autostart";
    return std::nullopt;
}

fs::path file_voce(const fs::path& cartella) {
    return cartella / (std::string(NOME_VALORE_RUN) + ".desktop");
}

class CartellaAutostart final : public ChiaveRun {
public:
    explicit CartellaAutostart(fs::path percorso) : cartella(std::move(percorso)) {}
    const fs::path cartella;
};

bool spazio(char c) {
    return c == ' ' || c == '\t';
}

/// The raw value of the key Exec in the group "Desktop Entry"; none without one.
std::optional<std::string_view> valore_exec(std::string_view testo) {
    bool nel_gruppo = false;
    while (!testo.empty()) {
        const auto fine = testo.find('\n');
        std::string_view riga = testo.substr(0, fine);
        testo = fine == std::string_view::npos ? std::string_view() : testo.substr(fine + 1);
        if (!riga.empty() && riga.back() == '\r') riga.remove_suffix(1);
        if (riga.empty() || riga.front() == '#') continue;
        if (riga.front() == '[') {
            nel_gruppo = riga == GRUPPO;
            continue;
        }
        if (!nel_gruppo) continue;
        const auto uguale = riga.find('=');
        if (uguale == std::string_view::npos) continue;
        std::string_view chiave = riga.substr(0, uguale);
        while (!chiave.empty() && spazio(chiave.back())) chiave.remove_suffix(1);
        if (chiave != "Exec") continue;
        std::string_view valore = riga.substr(uguale + 1);
        while (!valore.empty() && spazio(valore.front())) valore.remove_prefix(1);
        return valore;
    }
    return std::nullopt;
}

}  // namespace

AperturaChiaveRun apri_chiave_run() {
    const auto cartella = cartella_autostart();
    if (!cartella)
        return AperturaChiaveRun::errore("the autostart folder cannot be resolved (no HOME)");
    std::error_code e;
    if (!fs::is_directory(*cartella, e))
        return AperturaChiaveRun::errore(cartella->string() + " is not a folder");
    return AperturaChiaveRun(std::make_unique<CartellaAutostart>(*cartella));
}

ValoreRun leggi_valore_run(ChiaveRun& chiave) {
    auto* autostart = dynamic_cast<CartellaAutostart*>(&chiave);
    if (autostart == nullptr) return ValoreRun::errore("not an autostart folder");
    const fs::path file = file_voce(autostart->cartella);
    const auto testo = util::leggi_file(file);
    if (!testo) return ValoreRun::errore(file.string() + " cannot be read");
    if (!util::utf8_valido(*testo)) return ValoreRun::errore(file.string() + " is not UTF-8 text");
    const auto exec = valore_exec(*testo);
    if (!exec) return ValoreRun::errore(file.string() + " has no Exec line");
    // The command the session starts, as a start command. An Exec line the launcher
    // cannot parse starts nothing: it reads as an empty command, which differs from
    // every start command, so the setup step's repair writes the entry again.
    return util::comando_da_exec_desktop(*exec).value_or("");
}

void chiudi_chiave_run(AperturaChiaveRun apertura) {
    if (apertura) apertura.valore().reset();
}

util::Esito scrivi_valore_run(std::optional<std::string_view> testo) {
    const auto cartella = cartella_autostart();
    if (!cartella)
        return util::Esito::errore("no autostart folder: neither XDG_CONFIG_HOME nor HOME");
    const fs::path file = file_voce(*cartella);
    if (!testo) {
        std::error_code e;
        fs::remove(file, e);
        if (e && e != std::errc::no_such_file_or_directory)
            return util::Esito::errore("cannot remove " + file.string() + ": " + e.message());
        return {};
    }
    // A key file is UTF-8 text, and no line may hold a NUL.
    if (!util::utf8_valido(*testo) || testo->find('\0') != std::string_view::npos)
        return util::Esito::errore("the start command is not UTF-8 text without NUL");
    if (auto cartelle = util::crea_cartelle(*cartella); !cartelle) return cartelle;
    std::string voce(GRUPPO);
    voce += "\nType=Application\nName=";
    voce += NOME_VOCE;
    voce += "\nExec=" + util::exec_desktop_da_comando(*testo) + "\n";
    return util::scrivi_file_atomico(file, voce);
}

std::optional<std::string> percorso_eseguibile() {
    std::error_code e;
    const fs::path percorso = fs::read_symlink("/proc/self/exe", e);
    if (e || percorso.empty()) return std::nullopt;
    return util::rendi_valido_utf8(percorso.native());
}

util::Esito apri_impostazioni_avvio() {
    return util::Esito::errore("this system has no settings page of start-up apps");
}

std::unique_ptr<AttivitaAvvio> attivita_avvio(std::string_view) {
    return nullptr;
}

}  // namespace lumora::sistema
