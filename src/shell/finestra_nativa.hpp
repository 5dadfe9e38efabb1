#pragma once
// The window as a backend makes it. The shell's own `Finestra` wraps one and brings
// every call to the UI thread, so a backend writes each operation once, for the UI
// thread only.
//
// How a backend makes one:
//     Risultato<FinestraNativaPtr> Backend::crea_finestra(const ImpostazioniFinestra& impostazioni,
//                                                         std::weak_ptr<Finestra> finestra);
// is called by the core on the UI thread and gives the native window, or an error.
// `finestra` is the shell's window that will own it: the events the native window
// reports to the core (Nucleo::evento_finestra, a page's calls) name that window.
// The backend keeps it as the weak pointer it is, since the shell's window owns
// the native one.
//
// The shell reaches the UI thread with Backend::su_thread_ui and Backend::posta_su_ui
// alone. A backend destroys the work it will never run (so that callers waiting
// for it are released), and calls Nucleo::ciclo_finito on the UI thread once its
// loop has ended.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/esito.hpp"
#include "shell/geometria.hpp"
#include "util/immagine.hpp"

namespace lumora::shell {

enum class TipoAttenzione { Informativa, Critica };

/// A backend's window. Every method is called on the UI thread only, and only
/// while `viva()` is true: the shell answers for a destroyed window itself.
class FinestraNativa {
public:
    FinestraNativa() = default;
    FinestraNativa(const FinestraNativa&) = delete;
    FinestraNativa& operator=(const FinestraNativa&) = delete;
    virtual ~FinestraNativa() = default;

    /// False once the system's window is gone (destroyed by the user, by
    /// `distruggi`, or at the end of the loop).
    virtual bool viva() const = 0;

    virtual Esito mostra() = 0;
    virtual Esito nascondi() = 0;
    virtual Esito metti_a_fuoco() = 0;
    virtual Esito minimizza() = 0;
    virtual Esito ripristina() = 0;  ///< un-minimise
    virtual Esito massimizza() = 0;
    virtual Esito commuta_massimizzazione() = 0;
    virtual Esito imposta_schermo_intero(bool si) = 0;
    virtual Esito imposta_decorazioni(bool si) = 0;
    virtual Esito imposta_sempre_in_primo_piano(bool si) = 0;
    virtual Esito imposta_nella_barra(bool si) = 0;
    virtual Esito imposta_titolo(const std::string& titolo) = 0;
    virtual Esito imposta_dimensione(DimensioneLogica dimensione) = 0;
    virtual Esito imposta_dimensione_minima(std::optional<DimensioneLogica> dimensione) = 0;
    virtual Esito imposta_dimensione_massima(std::optional<DimensioneLogica> dimensione) = 0;
    virtual Esito imposta_posizione(PosizioneFisica posizione) = 0;
    /// Asks the window to close: window-event handlers may prevent it.
    virtual Esito chiudi() = 0;
    /// Destroys the window at once, without asking.
    virtual Esito distruggi() = 0;
    /// Starts moving the window with the pointer (from a press in a drag region). A
    /// backend may start the system's move only once the pointer, the button still
    /// down, has left the drag threshold, so that a press released in place (half of
    /// a double click) stays a click of the page.
    virtual Esito inizia_trascinamento() = 0;
    virtual Esito eval(const std::string& script) = 0;
    virtual Esito naviga(const std::string& url) = 0;
    /// Hands an event to the pages of this window (JSON text payload).
    virtual Esito emetti(const std::string& evento, const std::string& json) = 0;
    /// The taskbar overlay badge; none removes it.
    virtual Esito imposta_icona_sovrapposta(std::optional<util::ImmagineRgba> icona) = 0;
    virtual Esito richiedi_attenzione(std::optional<TipoAttenzione> tipo) = 0;

    virtual Risultato<bool> visibile() const = 0;
    virtual Risultato<bool> a_fuoco() const = 0;
    virtual Risultato<bool> minimizzata() const = 0;
    virtual Risultato<bool> massimizzata() const = 0;
    virtual Risultato<bool> schermo_intero() const = 0;
    virtual Risultato<double> fattore_scala() const = 0;
    virtual Risultato<PosizioneFisica> posizione_esterna() const = 0;
    virtual Risultato<DimensioneFisica> dimensione_esterna() const = 0;
    virtual Risultato<DimensioneFisica> dimensione_interna() const = 0;
    virtual Risultato<std::optional<Monitor>> monitor_corrente() const = 0;
    /// The monitors of the window's screen, in the platform's order.
    virtual Risultato<std::vector<Monitor>> elenco_monitor() const = 0;
    /// The monitor the platform gives for a point of the screen (physical pixels).
    virtual Risultato<std::optional<Monitor>> monitor_al_punto(double x, double y) const = 0;
    virtual Risultato<std::optional<Monitor>> monitor_primario() const = 0;
    virtual Risultato<std::string> url() const = 0;
    virtual Risultato<std::string> titolo() const = 0;

    /// The system's handle of the window (an HWND on Windows) as an integer; 0 when
    /// the backend has none.
    virtual std::uintptr_t maniglia_nativa() const { return 0; }
};

using FinestraNativaPtr = std::shared_ptr<FinestraNativa>;

}  // namespace lumora::shell
