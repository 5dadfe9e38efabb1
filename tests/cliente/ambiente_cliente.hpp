#pragma once
// What the program of the client's end-to-end tests (cliente_test) takes once for all
// its files, each of which includes this: the site's fixed port, held against other
// test runs, and a graphical session of its own.

#include "supporto/ambiente_grafico.hpp"
#include "supporto/blocco_porta.hpp"

namespace lumora::test {

// The test build's site port is fixed: this program holds it against other test runs.
[[maybe_unused]] inline const auto* const porta_sito = registra_tieni_porta(CLIENTE_PORTA);

[[maybe_unused]] inline auto* const ambiente_cliente = registra_ambiente_grafico({});

}  // namespace lumora::test
