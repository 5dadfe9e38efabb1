#pragma once
// The client's application on the in-memory shell, as the client's unit tests build
// it: a fake clock, a fake thread starter and the in-memory backend, and the reset of
// the process-wide values that a test leaves behind. Header-only: the test folders
// that include it link the client, the in-memory shell and a configuration.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "barra/barra.hpp"
#include "configurazione/contesto.hpp"
#include "lib/eventi_finestra.hpp"
#include "base/globali.hpp"
#include "media/lettore.hpp"
#include "media/stato_media.hpp"
#include "menu/finestra_menu.hpp"
#include "shell/app.hpp"
#include "shell/contesto.hpp"
#include "shell/memoria/backend_memoria.hpp"
#include "util/tempo.hpp"

namespace lumora::test {

/// Every process-wide value of the client back at its start value.
inline void azzera_globali() {
    NON_LETTE.store(0);
    AGGIORNAMENTO_STORE.store(false);
    KIOSK.store(false);
    AVVISO_FILM_PIP.store(false);
    AVVISO_CHIUSURA.store(false);
    AVVISO_SENZA_TRAY.store(false);
    LAMPEGGIO_IN_CORSO.store(false);
    {
        std::lock_guard lock(ULTIMA_PAGINA.mutex);
        ULTIMA_PAGINA.percorso.clear();
    }
    {
        std::lock_guard lock(MEDIA_CORRENTE.mutex);
        MEDIA_CORRENTE.stato.reset();
    }
    {
        std::lock_guard lock(VOLUME_PRIMA_DEL_MUTO.mutex);
        VOLUME_PRIMA_DEL_MUTO.volume.reset();
    }
    MENU_DA_APRIRE = false;
    GENERAZIONE_MENU = 0;
    MENU_APERTO_MS = 0;
    MENU_CHIUSO_MS = 0;
    {
        std::lock_guard lock(CLIC_TRAY.mutex);
        CLIC_TRAY.x = 0;
        CLIC_TRAY.y = 0;
    }
    std::lock_guard lock(POSIZIONI_BARRA.mutex);
    POSIZIONI_BARRA.voci.clear();
}

/// An application on the in-memory shell. The clock and the thread starter are
/// declared before the application, which refers to them, and so outlive it.
struct AppMemoria {
    /// Builds (or builds again) the application on a new backend with the arguments
    /// {"lumora"}, this clock and this thread starter; `configura` sets the rest of the
    /// builder (data folder, workers, command handler...) or changes those.
    ::testing::AssertionResult costruisci(
        const std::function<void(shell::Builder&)>& configura = {},
        shell::ContestoApp contesto = configurazione::crea_contesto()) {
        app = {};
        applicazione.reset();
        auto proprio = std::make_unique<shell::memoria::BackendMemoria>();
        backend = proprio.get();
        shell::Builder builder(std::move(proprio));
        builder.argomenti({"lumora"}).orologio(orologio).avviatore(avviatore);
        if (configura) configura(builder);
        auto costruita = builder.costruisci(std::move(contesto));
        if (!costruita.ok()) return ::testing::AssertionFailure() << costruita.testo_errore();
        applicazione.emplace(std::move(costruita.valore()));
        app = applicazione->handle();
        return ::testing::AssertionSuccess();
    }

    util::OrologioFinto orologio;
    util::AvviatoreFinto avviatore;
    shell::memoria::BackendMemoria* backend = nullptr;
    std::optional<shell::Applicazione> applicazione;
    shell::AppHandle app;
};

}  // namespace lumora::test
