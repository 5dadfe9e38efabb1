#include "aggiornamenti/avvio_automatico.hpp"

#include "barra/barra.hpp"
#include "base/pagina_menu.hpp"
#include "notifiche/identita.hpp"

namespace lumora {

namespace {

using sistema::StartupTaskState;

bool abilitata(std::optional<StartupTaskState> stato) {
    return stato == StartupTaskState::Enabled || stato == StartupTaskState::EnabledByPolicy;
}

}  // namespace

SistemaAvvio::SistemaAvvio()
    : pacchetto([] { return famiglia_pacchetto().has_value(); }),
      apri_chiave_run(sistema::apri_chiave_run),
      leggi_valore_run(sistema::leggi_valore_run),
      chiudi_chiave_run(sistema::chiudi_chiave_run),
      scrivi_valore_run(sistema::scrivi_valore_run),
      percorso_eseguibile(sistema::percorso_eseguibile),
      apri_impostazioni_avvio(sistema::apri_impostazioni_avvio),
      attivita_avvio(sistema::attivita_avvio) {}

std::optional<std::string> comando_avvio(const SistemaAvvio& sistema) {
    const auto percorso = sistema.percorso_eseguibile();
    if (!percorso) return std::nullopt;
    return "\"" + *percorso + "\" " + std::string(ARGOMENTO_NASCOSTA);
}

bool avvio_run_presente(const SistemaAvvio& sistema) {
    auto apertura = sistema.apri_chiave_run();
    if (!apertura) {
        sistema.chiudi_chiave_run(std::move(apertura));
        return false;
    }
    const bool presente = sistema.leggi_valore_run(*apertura.valore()).ok();
    sistema.chiudi_chiave_run(std::move(apertura));
    return presente;
}

// A Run value that could not be written is not reported: whoever shows the switch reads
// the state afresh, so the user sees what is really there.
void scrivi_avvio_run(bool attivo, const SistemaAvvio& sistema) {
    if (!attivo) {
        (void)sistema.scrivi_valore_run(std::nullopt);
        return;
    }
    const auto comando = comando_avvio(sistema);
    if (!comando) return;
    (void)sistema.scrivi_valore_run(*comando);
}

bool avvio_attivo(const SistemaAvvio& sistema) {
    if (sistema.pacchetto()) {
        if (auto attivita = sistema.attivita_avvio(ID_ATTIVITA_AVVIO);
            attivita && abilitata(attivita->stato()))
            return true;
    }
    return avvio_run_presente(sistema);
}

void cambia_avvio(const shell::AppHandle& app, const SistemaAvvio& sistema) {
    const bool prima = avvio_attivo(sistema);

    if (sistema.pacchetto()) {
        if (auto attivita = sistema.attivita_avvio(ID_ATTIVITA_AVVIO)) {
            const StartupTaskState stato = attivita->stato().value_or(StartupTaskState::Disabled);
            if (prima) {
                // A task enabled by policy stays enabled.
                // Failures here show as the state read afresh below.
                if (stato == StartupTaskState::Enabled) (void)attivita->disabilita();
            } else if (!abilitata(stato)) {
                (void)attivita->richiedi_abilitazione();
            }
        }
    }

    // The Run value follows the switch in every install.
    scrivi_avvio_run(!prima, sistema);

    // Switching on left it off: the user can still allow it in the system's settings.
    // Without such a page (or when it does not open) there is nothing more to offer.
    if (!prima && !avvio_attivo(sistema)) (void)sistema.apri_impostazioni_avvio();

    (void)app.esegui_su_ui([app] {
        aggiorna_tray(app);
        aggiorna_pagina_menu(app);
    });
}

void ripara_avvio_run(const SistemaAvvio& sistema) {
    if (sistema.pacchetto() || !avvio_run_presente(sistema)) return;
    const auto atteso = comando_avvio(sistema);
    if (!atteso) return;
    auto apertura = sistema.apri_chiave_run();
    if (!apertura) {
        sistema.chiudi_chiave_run(std::move(apertura));
        return;
    }
    // A value that cannot be read counts as the empty text.
    const auto valore = sistema.leggi_valore_run(*apertura.valore());
    const std::string letto = valore ? valore.valore() : std::string();
    if (letto != *atteso) scrivi_avvio_run(true, sistema);
    sistema.chiudi_chiave_run(std::move(apertura));
}

}  // namespace lumora
