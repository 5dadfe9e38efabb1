#pragma once
// The client's application on the in-memory shell, as the client's unit tests build
// it: a fake clock and the in-memory backend; and the monitors those tests give it.
// The client's state lives in the application, so each application starts from
// nothing. Header-only: the test folders that include it link the client, the
// in-memory shell and a configuration.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "configurazione/contesto.hpp"
#include "shell/app.hpp"
#include "shell/contesto.hpp"
#include "shell/geometria.hpp"
#include "shell/memoria/backend_memoria.hpp"
#include "util/tempo.hpp"

namespace lumora::test {

/// The monitor whose work area is (x, y, w x h); the whole monitor is 40 px taller.
inline shell::Monitor monitor_con_area(std::int32_t x, std::int32_t y, std::int32_t w,
                                       std::int32_t h, double scala = 1.0) {
    shell::Monitor m;
    m.nome = "prova";
    m.area = {{x, y}, {w, h + 40}};
    m.area_lavoro = {{x, y}, {w, h}};
    m.fattore_scala = scala;
    return m;
}

/// An application on the in-memory shell. The clock is declared before the
/// application, which refers to it, and so outlives it.
struct AppMemoria {
    /// Builds (or builds again) the application on a new backend with the arguments
    /// {"lumora"} and this clock; `configura` sets the rest of the
    /// builder (data folder, workers, command handler...) or changes those.
    ::testing::AssertionResult costruisci(
        const std::function<void(shell::Builder&)>& configura = {},
        shell::ContestoApp contesto = configurazione::crea_contesto()) {
        app = {};
        applicazione.reset();
        auto proprio = std::make_unique<shell::memoria::BackendMemoria>();
        backend = proprio.get();
        shell::Builder builder(std::move(proprio));
        builder.argomenti({"lumora"}).orologio(orologio);
        if (configura) configura(builder);
        auto costruita = builder.costruisci(std::move(contesto));
        if (!costruita.ok()) return ::testing::AssertionFailure() << costruita.testo_errore();
        applicazione.emplace(std::move(costruita.valore()));
        app = applicazione->handle();
        return ::testing::AssertionSuccess();
    }

    util::OrologioFinto orologio;
    shell::memoria::BackendMemoria* backend = nullptr;
    std::optional<shell::Applicazione> applicazione;
    shell::AppHandle app;
};

}  // namespace lumora::test
