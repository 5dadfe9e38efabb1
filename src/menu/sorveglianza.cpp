#include "menu/sorveglianza.hpp"

#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "sistema/file_nativi.hpp"
#include "util/file.hpp"
#include "util/numeri.hpp"
#include "util/tempo.hpp"

// Work handed to the UI thread is refused only once the application has ended, when
// it has nothing left to do.

namespace lumora {

namespace {

void chiudi_con(const shell::AppHandle& app, std::string_view motivo) {
    scrivi_log_menu(app, std::string("chiuso: ") + std::string(motivo));
    (void)app.esegui_su_ui([app] { chiudi_menu(app); });
}

}  // namespace

std::optional<std::filesystem::path> cartella_log_menu() {
    return sistema::cartella_runtime_privata("lumora-");
}

void scrivi_riga_log(const std::filesystem::path& file, std::uint64_t ms,
                     std::string_view messaggio) {
    std::string riga = std::to_string(ms);
    riga += ' ';
    riga += messaggio;
    riga += '\n';
    sistema::aggiungi_al_log(file, riga, LIMITE_LOG_MENU);
}

void scrivi_log_menu(const shell::AppHandle& app, std::string_view messaggio) {
    const std::uint64_t ms = ora_unix_ms(app);
    // Refused, the line is lost, as on any failure of the log's file.
    (void)app.esegui_in_corsia(CORSIA_LOG_MENU, 1, [ms, riga = std::string(messaggio)] {
        if (const auto cartella = cartella_log_menu())
            scrivi_riga_log(*cartella / NOME_LOG_MENU, ms, riga);
    });
}

std::string riga_apertura(double x, double y, const std::vector<PosizioneBarra>& barre) {
    std::string riga = "aperto in " + util::numero_js(x) + "," + util::numero_js(y) + " barra=[";
    for (std::size_t i = 0; i < barre.size(); ++i) {
        if (i > 0) riga += ", ";
        riga += "(" + std::to_string(barre[i].handle) + ", " + std::to_string(barre[i].sinistra) +
                ", " + std::to_string(barre[i].alto) + ")";
    }
    return riga + "]";
}

namespace {

/// What the watcher of one opening carries from one poll to the next.
struct StatoSorveglianza {
    std::uint64_t generazione = 0;
    bool premuto_prima = false;
    std::optional<util::IstanteMonotono> fuori_da;
};

/// One poll of the watcher; false when its watch ends.
bool sorveglia_una_volta(const shell::AppHandle& app, StatoSorveglianza& stato) {
    if (stato_finestra_menu(app).generazione.load() != stato.generazione) return false;
    auto finestra = app.finestra(ETICHETTA_MENU);
    if (!finestra) return false;
    const auto visibile = finestra->visibile();
    if (!visibile.ok() || !visibile.valore()) return false;
    // Without a probe nothing can be told about the pointer: the menu counts as
    // hovered, and only the other closing occasions end it.
    auto* sonda = app.stato<SondaMenu>();
    if (sonda == nullptr) return true;

    const shell::PosizioneFisica cursore = sonda->cursore().value_or(shell::PosizioneFisica{});
    bool dentro = true;
    const auto posizione = finestra->posizione_esterna();
    const auto dimensione = finestra->dimensione_esterna();
    if (posizione.ok() && dimensione.ok()) {
        const std::int64_t px = posizione.valore().x;
        const std::int64_t py = posizione.valore().y;
        dentro = px <= cursore.x && cursore.x < px + dimensione.valore().larghezza &&
                 py <= cursore.y && cursore.y < py + dimensione.valore().altezza;
    }
    const bool premuto = sonda->pulsante_premuto();

    if (premuto && !stato.premuto_prima && !dentro) {
        chiudi_con(app, "clic fuori");
        return false;
    }
    if (dentro) {
        stato.fuori_da.reset();
        stato.premuto_prima = premuto;
        return true;
    }

    std::vector<PosizioneBarra> barre;
    {
        StatoFinestraMenu& menu = stato_finestra_menu(app);
        std::lock_guard lock(menu.mutex_barre);
        barre = menu.barre;
    }
    for (const auto& barra : barre) {
        const auto ora = sonda->angolo_barra(barra.handle);
        if (!ora) continue;
        if (std::abs(std::int64_t{ora->x} - barra.sinistra) >= SOGLIA_BARRA_PX ||
            std::abs(std::int64_t{ora->y} - barra.alto) >= SOGLIA_BARRA_PX) {
            chiudi_con(app, "barra nascosta");
            return false;
        }
    }

    const auto adesso = app.orologio().monotono();
    if (!stato.fuori_da) stato.fuori_da = adesso;
    if (std::chrono::duration_cast<std::chrono::seconds>(adesso - *stato.fuori_da).count() >
        SECONDI_FUORI_TOLLERATI) {
        chiudi_con(app, "mouse lontano");
        return false;
    }
    stato.premuto_prima = premuto;
    return true;
}

shell::Esito arma_sorveglianza(const shell::AppHandle& app,
                               const std::shared_ptr<StatoSorveglianza>& stato) {
    return app.dopo(util::Millisecondi(INTERVALLO_SORVEGLIANZA_MS), [app, stato] {
        // A refusal means the application is ending: the watch ends with it.
        if (sorveglia_una_volta(app, *stato)) (void)arma_sorveglianza(app, stato);
    });
}

}  // namespace

shell::Esito sorveglia_menu(const shell::AppHandle& app, std::uint64_t generazione) {
    auto* sonda = app.stato<SondaMenu>();
    auto stato = std::make_shared<StatoSorveglianza>();
    stato->generazione = generazione;
    stato->premuto_prima = sonda != nullptr && sonda->pulsante_premuto();
    return arma_sorveglianza(app, stato);
}

}  // namespace lumora
