/*
 * Starts the parts of a private desktop as child processes and points the test's environment at
 * them. Each avvia returns an object only once its part has answered: Xvfb through a pipe, openbox
 * through a file that it creates. ServerX has to come before GestoreFinestre, which needs a
 * display to manage; BusSessione depends on neither.
 */
#include "supporto/sessione_grafica.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <chrono>

namespace lumora::test {

namespace {

using namespace std::chrono_literals;

/// A pipe whose ends close on exec (the child gets the write end as descriptor 3).
struct Tubo {
    std::array<int, 2> fd{-1, -1};
    Tubo() {
        // On failure both ends stay at -1, which avvia tests and the destructor skips.
        if (pipe2(fd.data(), O_CLOEXEC) != 0) fd = {-1, -1};
    }
    ~Tubo() {
        for (int f : fd) {
            if (f >= 0) close(f);
        }
    }
    void chiudi_scrittura() {
        if (fd[1] >= 0) close(fd[1]);
        // Forgetting the number keeps the destructor from closing it again, when it may already
        // belong to another file.
        fd[1] = -1;
    }
};

}  // namespace

// Members are set in the order of their declaration, so display_ is ready for variabile_, while
// the parameter has been moved from. variabile_, declared last, is also destroyed first, before
// the process.
ServerX::ServerX(Processo processo, std::string display, int larghezza, int altezza)
    : processo_(std::move(processo)),
      display_(std::move(display)),
      larghezza_(larghezza),
      altezza_(altezza),
      variabile_("DISPLAY", display_) {}

std::unique_ptr<ServerX> ServerX::avvia(int larghezza, int altezza, std::string* errore) {
    Tubo tubo;
    if (tubo.fd[0] < 0) {
        if (errore) *errore = "pipe failed";
        return nullptr;
    }
    Processo::Opzioni opzioni;
    opzioni.argv = {"Xvfb",
                    "-displayfd",
                    "3",
                    "-noreset",
                    "-nolisten",
                    "tcp",
                    "-screen",
                    "0",
                    std::to_string(larghezza) + "x" + std::to_string(altezza) + "x24"};
    // Must agree with the "3" given to -displayfd.
    opzioni.fd_3 = tubo.fd[1];
    auto processo = Processo::avvia(opzioni, errore);
    if (!processo) return nullptr;
    // While the parent kept its write end open, the pipe could not reach end of file if Xvfb died.
    tubo.chiudi_scrittura();
    // Xvfb writes its display number once it accepts connections.
    const auto numero = leggi_riga(tubo.fd[0], 15s);
    if (!numero || numero->empty()) {
        if (errore) *errore = "Xvfb did not report a display";
        return nullptr;
    }
    // A reported "99" becomes the display ":99".
    return std::unique_ptr<ServerX>(
        new ServerX(std::move(*processo), ":" + *numero, larghezza, altezza));
}

// processo_ is declared after cartella_, so it goes first and the folder last.
GestoreFinestre::GestoreFinestre(Processo processo, std::unique_ptr<CartellaTemporanea> cartella)
    : cartella_(std::move(cartella)), processo_(std::move(processo)) {}

std::unique_ptr<GestoreFinestre> GestoreFinestre::avvia(std::string* errore) {
    auto cartella = std::make_unique<CartellaTemporanea>("lumora-wm");
    const auto segnale = cartella->percorso() / "pronto";
    Processo::Opzioni opzioni;
    // openbox runs the start-up command once it has taken the screen; it splits the
    // command line itself (no shell), and the temporary path holds no blank.
    opzioni.argv = {"openbox", "--sm-disable", "--startup", "touch " + segnale.string()};
    auto processo = Processo::avvia(opzioni, errore);
    if (!processo) return nullptr;
    // The start-up file is the only sign of readiness; without it in 15 seconds the start counts
    // as failed.
    if (!attendi_che([&] { return std::filesystem::exists(segnale); }, 15s)) {
        if (errore) *errore = "openbox did not start";
        return nullptr;
    }
    return std::unique_ptr<GestoreFinestre>(
        new GestoreFinestre(std::move(*processo), std::move(cartella)));
}

// Reads the address from bus_, as the parameter is already empty by then; `bus` must not be null,
// which avvia ensures.
BusSessione::BusSessione(std::unique_ptr<BusPrivato> bus)
    : bus_(std::move(bus)), variabile_("DBUS_SESSION_BUS_ADDRESS", bus_->indirizzo()) {}

std::unique_ptr<BusSessione> BusSessione::avvia(std::string* errore) {
    auto bus = BusPrivato::avvia(BusPrivato::Servizi::sessione, errore);
    if (!bus) return nullptr;
    return std::unique_ptr<BusSessione>(new BusSessione(std::move(bus)));
}

}  // namespace lumora::test
