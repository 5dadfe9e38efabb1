#pragma once
// The application's window-event handler.

#include <atomic>
#include <cstdint>
#include <functional>

#include "shell/app.hpp"

namespace lumora {

/// The notices about closing the main window given in this run (managed state of the
/// application, made on first use; never cleared).
struct AvvisiChiusura {
    /// The notice about the hidden main window was sent.
    std::atomic<bool> chiusura{false};
    /// The main window was closed while no tray host showed the icon: it was minimised
    /// and the user told that closing it again ends the client.
    std::atomic<bool> senza_tray{false};
};

/// The notices of `app`.
AvvisiChiusura& avvisi_chiusura(const shell::AppHandle& app);

/// What the handler needs of the tray menu window, given to the application as
/// managed state (app.gestisci<GanciMenu>(...)): closing it, and the Unix time in
/// milliseconds at which it was last opened. Without them a focus loss of the menu
/// window does nothing.
struct GanciMenu {
    std::function<void(const shell::AppHandle&)> chiudi_menu;
    std::function<std::uint64_t(const shell::AppHandle&)> aperto_ms;
};

/// The menu window stays open when it loses the focus sooner than this after opening.
inline constexpr std::uint64_t MENU_TOLLERANZA_FUOCO_MS = 600;

inline constexpr const char* TITOLO_AVVISO_CHIUSURA = "Lumora è ancora aperta";
inline constexpr const char* CORPO_AVVISO_CHIUSURA =
    "La trovi vicino all'orologio: così ricevi le notifiche. Per chiuderla del tutto: tasto destro "
    "sull'icona → Esci.";
inline constexpr const char* CORPO_AVVISO_CHIUSURA_FILM =
    "La finestra principale è nascosta; il PiP del film resta per Discord. Icona vicino "
    "all'orologio → Esci per "
    "spegnere tutto.";

inline constexpr const char* CORPO_AVVISO_SENZA_TRAY =
    "Non c'è un'area di notifica dove mettere la sua icona: la finestra è ridotta a icona e "
    "continui a ricevere le notifiche. Chiudila di nuovo per uscire.";

/// The handler of every window's events: closing the main window hides it (kiosk
/// mode shows it full screen again), the first time with a notice; with no tray host
/// to show the icon it is minimised instead, the first time with a notice, and a
/// later close runs the action "esci"; the film window's
/// destruction re-arms the exit warning; the main window's focus ends the site's rest
/// mode; the menu window closes when it loses the focus.
void su_evento_finestra(const shell::AppHandle& app, const shell::FinestraPtr& finestra,
                        shell::EventoFinestra& evento);

}  // namespace lumora
