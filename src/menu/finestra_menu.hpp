#pragma once
// The tray menu: its pop-up window "menu", opened by a right click on the tray icon
// above the click and closed by a left click, a second right click, the page, the
// focus loss or the auto-close watcher.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

#include "shell/app.hpp"
#include "shell/geometria.hpp"
#include "shell/servizi.hpp"
#include "shell/sonda_menu.hpp"

namespace lumora {

inline constexpr const char* ETICHETTA_MENU = "menu";
inline constexpr const char* PAGINA_MENU = "menu.html";
inline constexpr const char* TITOLO_MENU = "Lumora · menu";
inline constexpr const char* JS_MENU_APRI = "window.__kxMenu && window.__kxMenu.apri()";
inline constexpr const char* JS_MENU_CHIUSO = "window.__kxMenu && window.__kxMenu.chiuso()";
/// Unfolds the settings section of the page.
inline constexpr const char* JS_MENU_IMPOSTAZIONI =
    "window.__kxMenu && window.__kxMenu.impostazioni && window.__kxMenu.impostazioni()";

inline constexpr double LARGHEZZA_MENU = 320;
inline constexpr double ALTEZZA_INIZIALE_MENU = 420;
inline constexpr double ALTEZZA_MINIMA_MENU = 120;
inline constexpr double ALTEZZA_MASSIMA_SENZA_MONITOR = 720;
/// Bounds of the largest height, and what the work area gives up to it.
inline constexpr double LIMITE_BASSO_ALTEZZA_MASSIMA = 280;
inline constexpr double LIMITE_ALTO_ALTEZZA_MASSIMA = 900;
inline constexpr double RISERVA_ALTEZZA_MENU = 24;
/// The window's right edge stands this far right of the click, its bottom edge this
/// far above it, and every edge at least the margin inside the work area.
inline constexpr std::int32_t SCARTO_DESTRO_MENU = 24;
inline constexpr std::int32_t SCARTO_SOPRA_MENU = 10;
inline constexpr std::int32_t MARGINE_MENU = 10;
/// A right click this soon after a close only ends the gesture that closed the menu.
inline constexpr std::uint64_t GUARDIA_CLIC_DESTRO_MS = 300;
inline constexpr std::uint32_t RITARDO_PRECREAZIONE_MS = 2000;
/// Secondary taskbars collected at each open.
using shell::MASSIMO_BARRE_SECONDARIE;
/// A taskbar window and its top-left corner as read at the last open.
using shell::PosizioneBarra;

/// The menu's state in one application (its managed state, made on first use).
struct StatoFinestraMenu {
    /// Screen position (physical pixels) of the last right click that was not ignored.
    std::mutex mutex_clic;
    double clic_x = 0;
    double clic_y = 0;
    /// A right click found no window: the window being built opens at its first measure.
    std::atomic<bool> da_aprire{false};
    /// Increased by every open and every close; a watcher lives while it keeps its value.
    std::atomic<std::uint64_t> generazione{0};
    /// Unix milliseconds of the last open, and of the last close of an existing window.
    std::atomic<std::uint64_t> aperto_ms{0};
    std::atomic<std::uint64_t> chiuso_ms{0};
    /// The taskbars as found at the last open.
    std::mutex mutex_barre;
    std::vector<PosizioneBarra> barre;
};

/// The menu's state of `app`.
StatoFinestraMenu& stato_finestra_menu(const shell::AppHandle& app);

/// The wall clock of the application in Unix milliseconds (0 before 1970).
std::uint64_t ora_unix_ms(const shell::AppHandle& app);

/// The largest height in logical pixels that the menu may take on `monitor`.
double altezza_massima_menu(const std::optional<shell::Monitor>& monitor);
/// The height given to a page that measures `altezza` CSS pixels.
double altezza_menu(double altezza, const std::optional<shell::Monitor>& monitor);
/// Top-left corner of a window of outer size `dimensione` opened by a click at (x, y)
/// inside the work area `area`.
shell::PosizioneFisica posizione_menu(double x, double y, shell::DimensioneFisica dimensione,
                                      const shell::RettangoloFisico& area);

/// The builder of the hidden menu window.
shell::CostruttoreFinestra costruttore_menu();
/// Builds the hidden menu window; a failed build (a racing one won) is dropped.
void crea_finestra_menu(const shell::AppHandle& app);
/// Arms the pre-creation: 2 s later a task of the runtime builds the window when
/// missing. An error when the timer could not be armed.
shell::Esito precrea_finestra_menu(const shell::AppHandle& app);

/// Places the window above the last click (StatoFinestraMenu).
void posiziona_menu(const shell::AppHandle& app, shell::Finestra& finestra);
/// Opens the menu: shows and focuses it, logs the opening and starts its watcher.
void mostra_menu(const shell::AppHandle& app, const shell::FinestraPtr& finestra);
/// Closes the menu (UI thread). Ends any watcher, also when there is no window.
void chiudi_menu(const shell::AppHandle& app);

/// The handler of every event of the tray icon.
void su_evento_tray(const shell::AppHandle& app, const shell::EventoTray& evento);

/// Opens the menu at (x, y) for an entry of the tray icon's own menu, with the
/// settings unfolded when asked. Unlike a right click it never closes an open menu:
/// an open one is placed again and keeps its state. A window still to be built opens
/// when its page first measures itself (folded).
void apri_menu_da_tray(const shell::AppHandle& app, double x, double y, bool impostazioni);

/// "menu_misura": fits the window to the page's height; opens a window that a right
/// click is waiting for.
void menu_misura(const shell::AppHandle& app, double altezza);

}  // namespace lumora
