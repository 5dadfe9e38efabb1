#pragma once
// A GoogleTest environment that gives a test program its own desktop: a temporary
// home with XDG folders, a private D-Bus session bus, Xvfb and, when asked, a window
// manager. GTK binds to one display per process, so it is set up once per program:
// every test file of a program registers it, and all get the same one. Files that
// ask for different options belong in different programs (A_PARTE in the area's
// CMakeLists); the program stops at start-up otherwise.
//
//   static auto* const ambiente = lumora::test::registra_ambiente_grafico({});

#include <gtest/gtest.h>

#include <memory>

#include "supporto/cartelle.hpp"
#include "supporto/sessione_grafica.hpp"

namespace lumora::test {

class AmbienteGrafico : public ::testing::Environment {
public:
    struct Opzioni {
        bool gestore_finestre = false;  ///< start openbox
        int larghezza = 1280;
        int altezza = 1024;
    };

    explicit AmbienteGrafico(Opzioni opzioni) : opzioni_(opzioni) {}
    const Opzioni& opzioni() const { return opzioni_; }
    void SetUp() override;
    void TearDown() override;

    /// The environment of this program, once set up.
    static AmbienteGrafico* attuale();
    const CasaTemporanea& casa() const { return *casa_; }
    const ServerX& server_x() const { return *server_x_; }

private:
    Opzioni opzioni_;
    std::unique_ptr<CasaTemporanea> casa_;
    std::unique_ptr<BusSessione> bus_;
    std::unique_ptr<ServerX> server_x_;
    std::unique_ptr<GestoreFinestre> gestore_;
    std::vector<std::unique_ptr<VariabileAmbiente>> variabili_;
};

/// The program's environment: made and registered by the first call, returned by the
/// next ones, which must ask for the same options.
AmbienteGrafico* registra_ambiente_grafico(AmbienteGrafico::Opzioni opzioni);

}  // namespace lumora::test
