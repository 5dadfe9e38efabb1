/*
 * Starts a dbus-daemon of its own for a test and runs gdbus against it. Both public ways of
 * starting end in one routine, which gives the daemon a pipe as descriptor 3 and waits for the
 * address printed there, so a bus object exists only once its address is known. That object owns
 * the folder, the daemon and the address, and passes the address to gdbus through the environment.
 */
#include "supporto/bus_privato.hpp"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <fstream>

namespace lumora::test {

namespace {

using namespace std::chrono_literals;

/// A session bus that listens in `cartella`, lets every peer own any name and talk
/// to any other, and has no activatable services.
std::string configurazione_chiusa(const std::filesystem::path& cartella) {
    return "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
           " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
           "<busconfig>\n"
           "  <type>session</type>\n"
           "  <listen>unix:dir=" +
           cartella.string() +
           "</listen>\n"
           "  <auth>EXTERNAL</auth>\n"
           "  <policy context=\"default\">\n"
           "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
           "    <allow eavesdrop=\"true\"/>\n"
           "    <allow own=\"*\"/>\n"
           "  </policy>\n"
           "</busconfig>\n";
}

}  // namespace

// Members are destroyed in reverse order of declaration: the daemon is ended before the folder
// that holds its log is removed.
BusPrivato::BusPrivato(std::unique_ptr<CartellaTemporanea> cartella, Processo demone,
                       std::string indirizzo)
    : cartella_(std::move(cartella)),
      demone_(std::move(demone)),
      indirizzo_(std::move(indirizzo)) {}

std::unique_ptr<BusPrivato> BusPrivato::avvia(Servizi servizi, std::string* errore) {
    auto cartella = std::make_unique<CartellaTemporanea>("lumora-bus");
    if (servizi == Servizi::sessione) return avvia_demone(std::move(cartella), "--session", errore);
    const auto file = *cartella / "bus.conf";
    if (!scrivi_testo(file, configurazione_chiusa(cartella->percorso()))) {
        if (errore) *errore = "cannot write " + file.string();
        return nullptr;
    }
    return avvia_demone(std::move(cartella), "--config-file=" + file.string(), errore);
}

std::unique_ptr<BusPrivato> BusPrivato::avvia_con_configurazione(
    const std::filesystem::path& configurazione, std::string* errore) {
    return avvia_demone(std::make_unique<CartellaTemporanea>("lumora-bus"),
                        "--config-file=" + configurazione.string(), errore);
}

std::unique_ptr<BusPrivato> BusPrivato::avvia_demone(std::unique_ptr<CartellaTemporanea> cartella,
                                                     std::string opzione_configurazione,
                                                     std::string* errore) {
    std::array<int, 2> tubo{-1, -1};
    // Close-on-exec keeps both original ends out of the daemon; the copy made as descriptor 3 does
    // not carry the flag and stays open.
    if (pipe2(tubo.data(), O_CLOEXEC) != 0) {
        if (errore) *errore = "pipe failed";
        return nullptr;
    }
    Processo::Opzioni opzioni;
    // Its warnings (it cannot raise its file limit as a plain user) go to a file of the bus.
    opzioni.argv = {"dbus-daemon", std::move(opzione_configurazione), "--nofork", "--nopidfile",
                    "--print-address=3"};
    opzioni.fd_3 = tubo[1];
    opzioni.registro = *cartella / "dbus-daemon.log";
    auto processo = Processo::avvia(opzioni, errore);
    // With the test's own write end closed, a daemon that exits without printing gives end of file
    // at once instead of using up the twenty seconds.
    close(tubo[1]);
    const auto indirizzo = processo ? leggi_riga(tubo[0], 20s) : std::nullopt;
    close(tubo[0]);
    // Checked only after both pipe ends are closed, so no return leaks them; the start has already
    // filled the error.
    if (!processo) return nullptr;
    if (!indirizzo || indirizzo->empty()) {
        if (errore) {
            *errore = "dbus-daemon did not report an address: " +
                      leggi_testo(*cartella / "dbus-daemon.log").value_or("");
        }
        return nullptr;
    }
    return std::unique_ptr<BusPrivato>(
        new BusPrivato(std::move(cartella), std::move(*processo), *indirizzo));
}

BusPrivato::Uscita BusPrivato::gdbus(const std::vector<std::string>& argomenti,
                                     std::chrono::milliseconds limite) const {
    // Shared by all buses of the process: output files are opened for appending, so two runs must
    // not meet on one name.
    static std::atomic<unsigned> contatore{0};
    const auto file = *cartella_ / ("gdbus-" + std::to_string(contatore.fetch_add(1)) + ".txt");
    Processo::Opzioni opzioni;
    opzioni.argv = {"gdbus"};
    opzioni.argv.insert(opzioni.argv.end(), argomenti.begin(), argomenti.end());
    opzioni.ambiente["DBUS_SESSION_BUS_ADDRESS"] = indirizzo_;
    opzioni.registro = file;
    Uscita uscita;
    std::string errore;
    auto processo = Processo::avvia(opzioni, &errore);
    if (!processo) {
        uscita.testo = errore;
        return uscita;
    }
    const auto stato = processo->attendi(limite);
    if (!stato) {
        // Ended before its file is read; whatever it had printed follows the time-out line, and
        // the code stays -1.
        processo->termina();
        uscita.testo = "gdbus timed out\n";
    } else if (WIFEXITED(*stato)) {
        uscita.codice = WEXITSTATUS(*stato);
    }
    uscita.testo += leggi_testo(file).value_or("");
    std::filesystem::remove(file);
    return uscita;
}

}  // namespace lumora::test
