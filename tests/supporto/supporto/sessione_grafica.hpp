#pragma once
// A private desktop for a test process: an X server (Xvfb), a window manager
// (openbox) and a D-Bus session bus, each started by the test and ended with it.

#include <memory>
#include <optional>
#include <string>

#include "supporto/bus_privato.hpp"
#include "supporto/cartelle.hpp"
#include "supporto/processo.hpp"

namespace lumora::test {

/// Xvfb on a free display number (chosen by Xvfb itself through -displayfd), with
/// one 24-bit screen. `DISPLAY` of the test process points at it while it lives.
class ServerX {
public:
    /// None (with `errore` set) when Xvfb cannot be started.
    static std::unique_ptr<ServerX> avvia(int larghezza = 1280, int altezza = 1024,
                                          std::string* errore = nullptr);
    const std::string& display() const { return display_; }
    int larghezza() const { return larghezza_; }
    int altezza() const { return altezza_; }

private:
    ServerX(Processo processo, std::string display, int larghezza, int altezza);
    Processo processo_;
    std::string display_;
    int larghezza_;
    int altezza_;
    VariabileAmbiente variabile_;
};

/// openbox on the current `DISPLAY`; `avvia` returns once it manages windows.
class GestoreFinestre {
public:
    static std::unique_ptr<GestoreFinestre> avvia(std::string* errore = nullptr);

private:
    GestoreFinestre(Processo processo, std::unique_ptr<CartellaTemporanea> cartella);
    std::unique_ptr<CartellaTemporanea> cartella_;
    Processo processo_;
};

/// A private session bus with the system's session services;
/// `DBUS_SESSION_BUS_ADDRESS` of the test process points at it while it lives.
class BusSessione {
public:
    static std::unique_ptr<BusSessione> avvia(std::string* errore = nullptr);
    const std::string& indirizzo() const { return bus_->indirizzo(); }
    const BusPrivato& bus() const { return *bus_; }

private:
    explicit BusSessione(std::unique_ptr<BusPrivato> bus);
    std::unique_ptr<BusPrivato> bus_;
    VariabileAmbiente variabile_;
};

}  // namespace lumora::test
