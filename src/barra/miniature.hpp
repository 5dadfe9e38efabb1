#pragma once
// The thumbnail toolbar of the main window's taskbar button: three buttons
// ("Notifiche", "Play"/"Pausa", "Mini lettore"), the state behind them on the UI
// thread, and the main window's subclass procedure that receives their clicks.

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "shell/app.hpp"
#include "sistema/barra_applicazioni.hpp"

namespace lumora {

/// The toolbar state, held in a thread-local slot of the UI thread: absent until
/// `prepara_barra_miniature` fills it, then used by one operation at a time.
struct BarraMiniature {
    sistema::ManigliaFinestra finestra_principale = 0;
    sistema::ManigliaIcona icona_notifiche = 0;
    sistema::ManigliaIcona icona_play = 0;
    sistema::ManigliaIcona icona_pausa = 0;
    sistema::ManigliaIcona icona_lettore = 0;
    /// The taskbar list; its one reference is released with the state.
    std::unique_ptr<sistema::ElencoBarra> elenco;
    /// The buttons are on the current taskbar button.
    bool pulsanti_aggiunti = false;
    /// The site's player is playing.
    bool suona = false;
};

/// What the state shows, for reading (tests, diagnostics).
struct VistaBarraMiniature {
    sistema::ManigliaFinestra finestra_principale = 0;
    sistema::ManigliaIcona icona_notifiche = 0;
    sistema::ManigliaIcona icona_play = 0;
    sistema::ManigliaIcona icona_pausa = 0;
    sistema::ManigliaIcona icona_lettore = 0;
    bool pulsanti_aggiunti = false;
    bool suona = false;
};

/// The main window's subclass id ("kx").
inline constexpr std::uintptr_t ID_SOTTOCLASSE_BARRA = 0x6B78;

/// What the main window's subclass carries as its reference data, one per application
/// (its managed state, made by `prepara_barra_miniature`): the application, held weakly
/// so that the window never keeps it alive, the taskbar services that installed the
/// subclass, and the id of the registered message "TaskbarButtonCreated". The window
/// is destroyed before the application's state goes.
struct CollegamentoBarra {
    std::weak_ptr<shell::Nucleo> nucleo;
    sistema::BarraApplicazioni* servizi = nullptr;
    std::uint32_t messaggio_pulsante_creato = 0;
};

/// The id of "TaskbarButtonCreated" as `app` registered it; 0 while unregistered.
std::uint32_t messaggio_pulsante_creato(const shell::AppHandle& app);

/// The window message of a command, and the notification code of a toolbar click.
inline constexpr std::uint32_t MESSAGGIO_COMANDO = 0x0111;
inline constexpr std::uint32_t CLIC_PULSANTE_BARRA = 0x1800;

/// The buttons' ids.
inline constexpr std::uint32_t PULSANTE_NOTIFICHE = 1;
inline constexpr std::uint32_t PULSANTE_SUONA = 2;
inline constexpr std::uint32_t PULSANTE_LETTORE = 3;

/// The taskbar services the toolbar and the jump list use: the service the application
/// was given under sistema::BarraApplicazioni (a test's stand-in), else the system's.
sistema::BarraApplicazioni& servizi_barra(const shell::AppHandle& app);

/// One button: icon, tooltip and flags given, enabled; the tooltip in UTF-16, cut
/// to 259 units and always zero-terminated.
sistema::PulsanteMiniatura prepara_pulsante_barra(std::uint32_t id, sistema::ManigliaIcona icona,
                                                  std::string_view suggerimento);

/// Adds the three buttons, or updates them once added. UI thread only; nothing
/// while the state is absent. A failed add is tried again on the next call.
void aggiorna_pulsanti_barra();

/// Switches button 2 between "Play" and "Pausa" when the playing flag changed.
void imposta_suona_barra(bool suona);

/// The main window's subclass procedure, whose `dati` is the address of the
/// application's CollegamentoBarra: posts a toolbar click to that application's UI
/// thread (answering 0; without `dati` or once the application is gone the click is
/// dropped), adds the buttons anew on "TaskbarButtonCreated", and passes every other
/// message on.
std::intptr_t su_messaggio_finestra(sistema::ManigliaFinestra finestra, std::uint32_t messaggio,
                                    std::uintptr_t wparam, std::intptr_t lparam,
                                    std::uintptr_t id_sottoclasse, std::uintptr_t dati);

/// Carries out a click of button `id` (run on the UI thread).
void su_pulsante_barra(shell::AppHandle app, std::uint32_t id);

/// Releases the state for good on this thread (its taskbar list with it); the
/// state's thread-local slot runs it when the thread ends.
void rilascia_barra_miniature();

/// Run by the setup step once the main window exists: on its native handle, registers
/// "TaskbarButtonCreated", creates the taskbar list, draws the four icons, fills the
/// state, installs the subclass, adds the buttons, and hands `imposta_suona_barra`
/// to "media_state" (managed state PulsanteSuonaBarra). Without a main window, a
/// native handle or a taskbar list the rest is left out: no buttons, no subclass.
void prepara_barra_miniature(const shell::AppHandle& app);

/// A copy of what the state holds on this thread; none while it is absent.
std::optional<VistaBarraMiniature> leggi_barra_miniature();

}  // namespace lumora
