#pragma once
// What the tests of the shell's plugins share on Linux and Windows: an application on
// the in-memory backend around the plugin under test, and a listener of the links the
// deep-link plugin announces. Header-only: the test folders that include it link the
// in-memory shell.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "shell/app.hpp"
#include "shell/servizi.hpp"
#include "shell/contesto.hpp"
#include "shell/memoria/backend_memoria.hpp"

namespace lumora::test {

/// The identifier the plugin tests give their application.
inline constexpr const char* ID_PROVA = "example.lumora.prova";

/// A context with the identifier ID_PROVA.
inline shell::ContestoApp contesto_prova() {
    shell::ContestoApp contesto;
    contesto.configurazione.identificatore = ID_PROVA;
    return contesto;
}

/// An application on the in-memory backend with no data folder: `prima` (if given)
/// sets the builder first (arguments, plugins that must come before), then `plugin`
/// is added. `backend` (if given) gets the backend.
inline shell::Risultato<shell::Applicazione> app_con_plugin(
    std::unique_ptr<shell::Plugin> plugin, shell::ContestoApp contesto,
    const std::function<void(shell::Builder&)>& prima = {},
    shell::memoria::BackendMemoria** backend = nullptr) {
    auto proprio = std::make_unique<shell::memoria::BackendMemoria>();
    if (backend) *backend = proprio.get();
    shell::Builder builder(std::move(proprio));
    builder.cartella_dati(std::nullopt);
    if (prima) prima(builder);
    builder.plugin(std::move(plugin));
    return builder.costruisci(std::move(contesto));
}

/// Listens to the deep-link event from the start: registered before the deep-link
/// plugin, so it hears what that plugin announces while the application is built.
class Ascoltatore final : public shell::Plugin {
public:
    explicit Ascoltatore(std::vector<std::string>& ricevuti) : ricevuti_(ricevuti) {}
    std::string nome() const override { return "ascoltatore"; }
    shell::Esito inizializza(const shell::AppHandle& app) override {
        app.ascolta(shell::EVENTO_NUOVO_COLLEGAMENTO,
                    [this](const std::string& payload) { ricevuti_.push_back(payload); });
        return {};
    }

private:
    std::vector<std::string>& ricevuti_;
};

/// An application with the deep-link plugin `collegamenti`, started with `argomenti`,
/// and an Ascoltatore before it that keeps in `annunciati` the links announced.
inline shell::Risultato<shell::Applicazione> app_con_collegamenti(
    std::unique_ptr<shell::Plugin> collegamenti, shell::ContestoApp contesto,
    std::vector<std::string> argomenti, std::vector<std::string>& annunciati) {
    return app_con_plugin(std::move(collegamenti), std::move(contesto),
                          [&](shell::Builder& builder) {
                              builder.argomenti(std::move(argomenti))
                                  .plugin(std::make_unique<Ascoltatore>(annunciati));
                          });
}

}  // namespace lumora::test
