/*
 * Places, opens, closes and resizes the tray icon's menu window, which is built hidden once and
 * then reused. A tray click first stores its position in the shared StatoFinestraMenu, and placing
 * and sizing read it back from there, so the window must be placed after the click is stored and
 * after a new size is set. When the window does not exist yet, the click leaves a flag and starts
 * a build, and the opening is finished by the page's first measure. Openings and closings both
 * advance a generation counter, which tells the watcher of an earlier opening to stop.
 */
#include "menu/finestra_menu.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <utility>

#include "base/argomenti_browser.hpp"
#include "base/principale.hpp"
#include "base/stato_cliente.hpp"
#include "menu/sorveglianza.hpp"
#include "util/fatale.hpp"
#include "util/numeri.hpp"
#include "util/tempo.hpp"

// Window operations fail only once the window is gone or the application has ended;
// their outcomes are dropped here, as nothing is left to act on.

namespace lumora {

namespace {

// Reads both coordinates under one lock, so the pair comes from a single click. The caller must
// not already hold mutex_clic.
std::pair<double, double> leggi_clic(const shell::AppHandle& app) {
    StatoFinestraMenu& stato = stato_finestra_menu(app);
    std::lock_guard lock(stato.mutex_clic);
    return {stato.clic_x, stato.clic_y};
}

// The right and bottom edges are excluded, so a point on a shared border belongs to one monitor:
// with areas starting at x 0 and 1920, x = 1920 is in the second.
bool contiene(const shell::RettangoloFisico& r, double x, double y) {
    const double sinistra = r.posizione.x;
    const double alto = r.posizione.y;
    return sinistra <= x && x < sinistra + r.dimensione.larghezza && alto <= y &&
           y < alto + r.dimensione.altezza;
}

/// The monitor under the click, wherever the menu window stands now: the tray may sit
/// on any monitor. Each query that fails counts as giving nothing.
std::optional<shell::Monitor> monitor_per_clic(const shell::Finestra& finestra, double x,
                                               double y) {
    std::vector<shell::Monitor> elenco;
    if (auto letto = finestra.elenco_monitor(); letto.ok()) elenco = std::move(letto.valore());
    for (const auto& monitor : elenco) {
        if (contiene(monitor.area, x, y)) return monitor;
    }
    // A click outside every listed area, or an empty list, falls back to the platform's own
    // lookup, then to the primary monitor.
    std::optional<shell::Monitor> al_punto;
    if (auto letto = finestra.monitor_al_punto(x, y); letto.ok())
        al_punto = std::move(letto.valore());
    if (al_punto) return al_punto;
    std::optional<shell::Monitor> primario;
    if (auto letto = finestra.monitor_primario(); letto.ok()) primario = std::move(letto.valore());
    return primario;
}

/// Clamps `valore` into [basso, alto], the low bound winning when they cross.
std::int32_t dentro(std::int64_t valore, std::int64_t basso, std::int64_t alto) {
    // The bounds cross when the window and its margins exceed the work area; the top-left corner
    // then stays visible and the far side overflows.
    if (alto < basso) alto = basso;
    const std::int64_t risultato = valore < basso ? basso : std::min(valore, alto);
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(risultato, INT32_MIN, INT32_MAX));
}

}  // namespace

StatoFinestraMenu& stato_finestra_menu(const shell::AppHandle& app) {
    return stato_proprio<StatoFinestraMenu>(app);
}

std::uint64_t ora_unix_ms(const shell::AppHandle& app) {
    return util::millisecondi_unix(app.orologio().adesso());
}

// Work area heights are physical pixels, so they are divided by the scale before the reserve is
// taken off: 1040 at scale 1.25 gives 832 - 24 = 808, while 1040 at scale 1 gives 1016, cut to
// 900. A scale of zero or less counts as 1.
double altezza_massima_menu(const std::optional<shell::Monitor>& monitor) {
    if (!monitor) return ALTEZZA_MASSIMA_SENZA_MONITOR;
    const double scala = monitor->fattore_scala > 0 ? monitor->fattore_scala : 1.0;
    const double logica = monitor->area_lavoro.dimensione.altezza / scala - RISERVA_ALTEZZA_MENU;
    return std::clamp(logica, LIMITE_BASSO_ALTEZZA_MASSIMA, LIMITE_ALTO_ALTEZZA_MASSIMA);
}

double altezza_menu(double altezza, const std::optional<shell::Monitor>& monitor) {
    const double massima = altezza_massima_menu(monitor);
    // NaN fails every comparison and would slip past the minimum, hence its own test. The largest
    // height is at least 280, so the final min cannot go below the minimum.
    if (std::isnan(altezza) || altezza < ALTEZZA_MINIMA_MENU) return ALTEZZA_MINIMA_MENU;
    return std::min(altezza, massima);
}

// Works in 64 bits because a saturated click coordinate minus the window size can leave the 32-bit
// range. Example: a click at (1800, 1060) on a taskbar, a 320 x 420 window and a 1920 x 1040 work
// area at the origin give x0 = 1504 and y0 = 630; y may go up to 610, so the corner is (1504,
// 610).
shell::PosizioneFisica posizione_menu(double x, double y, shell::DimensioneFisica dimensione,
                                      const shell::RettangoloFisico& area) {
    const std::int64_t l = area.posizione.x;
    const std::int64_t t = area.posizione.y;
    const std::int64_t x0 = std::int64_t{util::a_intero_saturato<std::int32_t>(x)} -
                            dimensione.larghezza + SCARTO_DESTRO_MENU;
    const std::int64_t y0 = std::int64_t{util::a_intero_saturato<std::int32_t>(y)} -
                            dimensione.altezza - SCARTO_SOPRA_MENU;
    return {dentro(x0, l + MARGINE_MENU,
                   l + area.dimensione.larghezza - dimensione.larghezza - MARGINE_MENU),
            dentro(y0, t + MARGINE_MENU,
                   t + area.dimensione.altezza - dimensione.altezza - MARGINE_MENU)};
}

shell::CostruttoreFinestra costruttore_menu() {
    shell::CostruttoreFinestra costruttore(ETICHETTA_MENU,
                                           shell::ContenutoFinestra::locale(PAGINA_MENU));
    // The initial height is provisional: menu_misura replaces it once the page reports its own.
    imposta_argomenti_browser(costruttore)
        .titolo(TITOLO_MENU)
        .dimensione_interna(LARGHEZZA_MENU, ALTEZZA_INIZIALE_MENU)
        .ridimensionabile(false)
        .decorazioni(false)
        .trasparente(true)
        .sempre_in_primo_piano(true)
        .nella_barra(false)
        .ombra(false)
        .visibile(false)
        // A small page kept hidden most of the time: drawn in software, its web
        // process holds no GL buffers.
        .accelerazione_grafica(false);
    return costruttore;
}

void crea_finestra_menu(const shell::AppHandle& app) {
    // A failed build (two makers raced, or the platform refused) leaves things as they
    // were, unreported; the next click makes the window.
    (void)costruttore_menu().costruisci(app);
}

shell::Esito precrea_finestra_menu(const shell::AppHandle& app) {
    return app.dopo(util::Millisecondi(RITARDO_PRECREAZIONE_MS), [app] {
        // Checked when the timer fires, not when it is armed, since a click may have had the
        // window built in the meantime.
        if (!app.finestra(ETICHETTA_MENU)) crea_finestra_menu(app);
    });
}

// Uses the outer size the window has now, so a resize must come first. Without a size or a monitor
// the window stays where it is.
void posiziona_menu(const shell::AppHandle& app, shell::Finestra& finestra) {
    const auto [x, y] = leggi_clic(app);
    const auto dimensione = finestra.dimensione_esterna();
    if (!dimensione) return;
    const auto monitor = monitor_per_clic(finestra, x, y);
    if (!monitor) return;
    (void)finestra.imposta_posizione(
        posizione_menu(x, y, dimensione.valore(), monitor->area_lavoro));
}

void mostra_menu(const shell::AppHandle& app, const shell::FinestraPtr& finestra) {
    StatoFinestraMenu& stato = stato_finestra_menu(app);
    stato.aperto_ms.store(ora_unix_ms(app));
    const auto [x, y] = leggi_clic(app);

    std::vector<PosizioneBarra> barre;
    if (auto* sonda = app.stato<SondaMenu>()) barre = sonda->barre();
    if (barre.size() > 1 + MASSIMO_BARRE_SECONDARIE) barre.resize(1 + MASSIMO_BARRE_SECONDARIE);
    {
        // Stored before the watcher is armed, which compares the taskbars' later corners with
        // these to notice one sliding away. The probe is queried outside the lock.
        std::lock_guard lock(stato.mutex_barre);
        stato.barre = barre;
    }

    (void)finestra->mostra();
    (void)finestra->metti_a_fuoco();
    if (auto* sonda = app.stato<SondaMenu>()) {
        if (const auto maniglia = finestra->maniglia_nativa(); maniglia != 0)
            sonda->porta_in_primo_piano(maniglia);
    }

    {
        std::lock_guard lock(stato.mutex_barre);
        barre = stato.barre;
    }
    scrivi_log_menu(app, riga_apertura(x, y, barre));

    // fetch_add returns the previous value, so 4 becomes 5 and this opening owns 5; a watcher
    // still holding 4 ends at its next poll. Reopening a menu that is already open thus replaces
    // its watcher instead of adding a second.
    const std::uint64_t generazione = stato.generazione.fetch_add(1) + 1;
    const shell::Esito armato = sorveglia_menu(app, generazione);
    if (!armato && !app.in_chiusura()) util::errore_fatale("failed to spawn thread");
}

void chiudi_menu(const shell::AppHandle& app) {
    StatoFinestraMenu& stato = stato_finestra_menu(app);
    // Done before the window is looked up, so a close also cancels an opening that still waits for
    // its window to be built.
    stato.da_aprire.store(false);
    stato.generazione.fetch_add(1);
    auto finestra = app.finestra(ETICHETTA_MENU);
    if (!finestra) return;
    // Starts the period in which su_evento_tray ignores right clicks.
    stato.chiuso_ms.store(ora_unix_ms(app));
    (void)finestra->nascondi();
    (void)finestra->eval(JS_MENU_CHIUSO);
}

namespace {

/// Remembers where the user clicked and gives the menu window; when it does not exist
/// yet, has it made (it opens once made) and gives none.
shell::FinestraPtr menu_al_clic(const shell::AppHandle& app, double x, double y) {
    StatoFinestraMenu& stato = stato_finestra_menu(app);
    {
        std::lock_guard lock(stato.mutex_clic);
        stato.clic_x = x;
        stato.clic_y = y;
    }
    auto finestra = app.finestra(ETICHETTA_MENU);
    if (!finestra) {
        // Set before the build starts, so that the new page's first measure finds it.
        stato.da_aprire.store(true);
        const shell::Esito avviato = app.esegui([app] { crea_finestra_menu(app); });
        if (!avviato && !app.in_chiusura()) util::errore_fatale("failed to spawn thread");
    }
    return finestra;
}

}  // namespace

void su_evento_tray(const shell::AppHandle& app, const shell::EventoTray& evento) {
    using shell::EventoTray;
    // Acting on the release alone makes a press and release count as one click.
    if (evento.tipo != EventoTray::Tipo::Click ||
        evento.stato != EventoTray::StatoPulsante::Rilasciato)
        return;
    if (evento.pulsante == EventoTray::Pulsante::Sinistro) {
        chiudi_menu(app);
        mostra_principale(app);
        return;
    }
    if (evento.pulsante != EventoTray::Pulsante::Destro) return;

    const std::uint64_t adesso = ora_unix_ms(app);
    const std::uint64_t chiuso = stato_finestra_menu(app).chiuso_ms.load();
    // The difference is unsigned, so a clock set back is taken as 0 instead of wrapping to a huge
    // value. After a close at 10000, a click at 10200 is ignored and one at 10300 goes on; an
    // ignored click leaves the stored position unchanged.
    const std::uint64_t trascorsi = adesso > chiuso ? adesso - chiuso : 0;
    if (trascorsi < GUARDIA_CLIC_DESTRO_MS) return;

    auto finestra = menu_al_clic(app, evento.x, evento.y);
    if (!finestra) return;
    const auto visibile = finestra->visibile();
    // A failed visibility query counts as hidden, so the click opens the menu.
    if (visibile.ok() && visibile.valore()) {
        chiudi_menu(app);
        return;
    }
    (void)finestra->eval(JS_MENU_APRI);
    posiziona_menu(app, *finestra);
    mostra_menu(app, finestra);
}

void apri_menu_da_tray(const shell::AppHandle& app, double x, double y, bool impostazioni) {
    auto finestra = menu_al_clic(app, x, y);
    if (!finestra) return;
    const auto visibile = finestra->visibile();
    // Skipped for a menu known to be visible, so its page is not told to open again.
    if (!visibile.ok() || !visibile.valore()) (void)finestra->eval(JS_MENU_APRI);
    if (impostazioni) (void)finestra->eval(JS_MENU_IMPOSTAZIONI);
    posiziona_menu(app, *finestra);
    mostra_menu(app, finestra);
}

void menu_misura(const shell::AppHandle& app, double altezza) {
    auto finestra = app.finestra(ETICHETTA_MENU);
    if (!finestra) return;
    const auto letta = finestra->visibile();
    const bool visibile = letta.ok() && letta.valore();

    const auto [x, y] = leggi_clic(app);
    const double nuova = altezza_menu(altezza, monitor_per_clic(*finestra, x, y));
    (void)finestra->imposta_dimensione({LARGHEZZA_MENU, nuova});

    // The corner is computed from the height, so a resized open menu must be placed again to keep
    // its bottom edge by the click: 100 pixels more height move the top up by 100, within the
    // margins.
    if (visibile) {
        posiziona_menu(app, *finestra);
        return;
    }
    // exchange reads and clears the flag in one step, so one waiting click opens the menu once.
    // With no click waiting, as after the pre-creation, the window is only resized and stays
    // hidden.
    if (stato_finestra_menu(app).da_aprire.exchange(false)) {
        posiziona_menu(app, *finestra);
        mostra_menu(app, finestra);
    }
}

}  // namespace lumora
