#pragma once
// A D-Bus bus of a test's own: a dbus-daemon started by the test, listening in a
// temporary folder, ended (by its own id) when the object goes.

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "supporto/cartelle.hpp"
#include "supporto/processo.hpp"

namespace lumora::test {

class BusPrivato {
public:
    /// What the bus may start on demand.
    enum class Servizi {
        nessuno,   ///< nothing: only what the test puts on the bus is there
        sessione,  ///< the system's session configuration (its activatable services)
    };

    /// None (with `errore` set) when dbus-daemon cannot be started.
    static std::unique_ptr<BusPrivato> avvia(Servizi servizi = Servizi::nessuno,
                                             std::string* errore = nullptr);
    /// A bus with this configuration file in place of ours.
    static std::unique_ptr<BusPrivato> avvia_con_configurazione(
        const std::filesystem::path& configurazione, std::string* errore = nullptr);

    /// The address to connect to (what DBUS_SESSION_BUS_ADDRESS would hold).
    const std::string& indirizzo() const { return indirizzo_; }

    struct Uscita {
        int codice = -1;    ///< exit code; -1 when it could not run, was killed or timed out
        std::string testo;  ///< standard output and error together
    };
    /// Runs `gdbus` with these arguments and this bus as its session bus.
    Uscita gdbus(const std::vector<std::string>& argomenti,
                 std::chrono::milliseconds limite = std::chrono::seconds(30)) const;

private:
    BusPrivato(std::unique_ptr<CartellaTemporanea> cartella, Processo demone,
               std::string indirizzo);
    static std::unique_ptr<BusPrivato> avvia_demone(std::unique_ptr<CartellaTemporanea> cartella,
                                                    std::string opzione_configurazione,
                                                    std::string* errore);

    std::unique_ptr<CartellaTemporanea> cartella_;
    Processo demone_;
    std::string indirizzo_;
};

}  // namespace lumora::test
