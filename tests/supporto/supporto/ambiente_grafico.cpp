#include "supporto/ambiente_grafico.hpp"

#include <cstdio>
#include <cstdlib>

namespace lumora::test {

namespace {
AmbienteGrafico* ambiente_attuale = nullptr;
}

AmbienteGrafico* AmbienteGrafico::attuale() {
    return ambiente_attuale;
}

void AmbienteGrafico::SetUp() {
    casa_ = std::make_unique<CasaTemporanea>();
    // No accessibility bus, and the X11 backend of GTK whatever the host has.
    variabili_.push_back(std::make_unique<VariabileAmbiente>("NO_AT_BRIDGE", "1"));
    variabili_.push_back(std::make_unique<VariabileAmbiente>("GDK_BACKEND", "x11"));
    variabili_.push_back(std::make_unique<VariabileAmbiente>("WAYLAND_DISPLAY", std::nullopt));
    // Helper processes may outlive the temporary home by a moment: no shader cache in it.
    variabili_.push_back(std::make_unique<VariabileAmbiente>("MESA_SHADER_CACHE_DISABLE", "true"));
    std::string errore;
    bus_ = BusSessione::avvia(&errore);
    ASSERT_TRUE(bus_) << errore;
    server_x_ = ServerX::avvia(opzioni_.larghezza, opzioni_.altezza, &errore);
    ASSERT_TRUE(server_x_) << errore;
    if (opzioni_.gestore_finestre) {
        gestore_ = GestoreFinestre::avvia(&errore);
        ASSERT_TRUE(gestore_) << errore;
    }
    ambiente_attuale = this;
}

void AmbienteGrafico::TearDown() {
    ambiente_attuale = nullptr;
    gestore_.reset();
    server_x_.reset();
    bus_.reset();
    variabili_.clear();
    casa_.reset();
}

AmbienteGrafico* registra_ambiente_grafico(AmbienteGrafico::Opzioni opzioni) {
    // Called from the test files' static initialisers: a function-local static is
    // made on first use, whatever the order of those files.
    static AmbienteGrafico* registrato = nullptr;
    if (registrato == nullptr) {
        registrato = new AmbienteGrafico(opzioni);
        ::testing::AddGlobalTestEnvironment(registrato);
        return registrato;
    }
    const auto& gia = registrato->opzioni();
    if (gia.gestore_finestre != opzioni.gestore_finestre || gia.larghezza != opzioni.larghezza ||
        gia.altezza != opzioni.altezza) {
        std::fputs(
            "two test files of this program ask for different desktops: give one a program of its "
            "own\n",
            stderr);
        std::abort();
    }
    return registrato;
}

}  // namespace lumora::test
