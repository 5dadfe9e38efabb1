#pragma once
// The window-state plugin: keeps each window's size, position, maximised state and
// visibility in a JSON file of the data folder, and restores them when the window
// is made again. It works on any backend: it only uses the Finestra interface.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/app.hpp"
#include "shell/geometria.hpp"

namespace lumora::shell {

struct ImpostazioniStatoFinestre {
    /// File name in the application's data folder.
    std::string nome_file = ".window-state.json";
    /// Labels of the windows that are neither stored nor restored.
    std::vector<std::string> escluse;
    /// Moves and resizes come in bursts (a drag): they are written once the window
    /// has been still for this long. Other changes are written at once. Writes run on
    /// the task runtime, one at a time in one lane, never on the UI thread, except
    /// while the application is closing (see PluginStatoFinestre).
    std::chrono::milliseconds attesa_scrittura{500};
    /// Where a stored outer position (physical pixels) of a window of that outer size
    /// is put back, given the monitors there are now; none keeps it as stored.
    std::function<PosizioneFisica(PosizioneFisica, DimensioneFisica)> posizione_sullo_schermo{};
};

/// How much of a window must lie on a work area for its stored position to be kept:
/// this many pixels of its width and of its height (or all of a smaller window), with
/// its top edge inside the work area, where the client draws its title bar.
inline constexpr std::int32_t LARGHEZZA_VISIBILE_MINIMA = 100;
inline constexpr std::int32_t ALTEZZA_VISIBILE_MINIMA = 50;

/// A stored geometry made to fit the monitors there are now.
struct GeometriaRipristinata {
    DimensioneFisica interna;
    std::optional<PosizioneFisica> posizione;
    bool operator==(const GeometriaRipristinata&) const = default;
};

/// The stored inner size and outer position (physical pixels) of a window whose frame
/// adds `cornice` to its inner size, brought onto the monitors `monitor` (none: kept as
/// stored). The work area is the one holding the stored window's top left corner, else
/// the one it overlaps most, else the nearest one; without a stored position, `predefinita`'s (the
/// monitor the window was built on), else the first. The inner size is cut to what that work area
/// holds with the frame; a position is kept when the window, at that size, shows at least the
/// minimum above on it, otherwise it is moved the least into the work area, as is the
/// position of a window whose size was cut.
GeometriaRipristinata geometria_sullo_schermo(DimensioneFisica interna,
                                              std::optional<PosizioneFisica> posizione,
                                              DimensioneFisica cornice,
                                              const std::vector<Monitor>& monitor,
                                              const std::optional<Monitor>& predefinita);

/// Stored: inner size and outer position (physical pixels, taken only while the
/// window is shown and neither minimised, maximised nor full screen), maximised,
/// visible. Decorations and full screen are never stored.
///
/// Restore, when a window is created: the stored size and position, first fitted to the
/// monitors there are now (geometria_sullo_schermo), maximise when
/// stored maximised, then show and focus when stored visible or when nothing is
/// stored for it; a window stored hidden is left as built.
///
/// Writing: a change is handed to one lane of the task runtime, where one pending write
/// at a time carries the latest state. When the application is closing, or the runtime
/// refuses the work, the latest state is written at once on the calling thread; what a
/// stopped runtime dropped is written when the plugin goes.
///
/// A file that does not parse gives no stored state; its content is first copied to
/// the same name with ".bak" appended. When that copy cannot be written, the file is
/// left untouched for the whole run.
class PluginStatoFinestre final : public Plugin {
public:
    explicit PluginStatoFinestre(ImpostazioniStatoFinestre impostazioni = {});
    ~PluginStatoFinestre() override;

    std::string nome() const override { return "window-state"; }
    Esito inizializza(const AppHandle& app) override;
    void finestra_creata(const AppHandle& app, const FinestraPtr& finestra) override;
    void evento_finestra(const AppHandle& app, const FinestraPtr& finestra,
                         const EventoFinestra& evento) override;

private:
    struct Dati;
    std::shared_ptr<Dati> dati_;
};

}  // namespace lumora::shell
