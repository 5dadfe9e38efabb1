#pragma once
// The window-state plugin: keeps each window's size, position, maximised state and
// visibility in a JSON file of the data folder, and restores them when the window
// is made again. It works on any backend: it only uses the Finestra interface.

#include <chrono>
#include <functional>
#include <memory>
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
    /// has been still for this long. Other changes are written at once.
    std::chrono::milliseconds attesa_scrittura{500};
    /// Where a stored outer position (physical pixels) of a window of that outer size
    /// is put back, given the monitors there are now; none keeps it as stored.
    std::function<PosizioneFisica(PosizioneFisica, DimensioneFisica)> posizione_sullo_schermo{};
};

/// Stored: inner size and outer position (physical pixels, taken only while the
/// window is shown and neither minimised, maximised nor full screen), maximised,
/// visible. Decorations and full screen are never stored.
///
/// Restore, when a window is created: the stored size and position, maximise when
/// stored maximised, then show and focus when stored visible or when nothing is
/// stored for it; a window stored hidden is left as built.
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
