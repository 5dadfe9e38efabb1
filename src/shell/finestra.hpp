#pragma once
// A window of the shell, found by its label, and the settings it is built with.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/esito.hpp"
#include "shell/finestra_nativa.hpp"
#include "shell/geometria.hpp"
#include "util/immagine.hpp"

namespace lumora::util {
class Url;
}

namespace lumora::shell {

/// The scheme of the pages the shell serves itself from the context's page table.
inline constexpr const char* SCHEMA_LOCALE = "lumora-app";
/// Origin of the local pages: a page "index.html" is "lumora-app://localhost/index.html".
inline constexpr const char* ORIGINE_LOCALE = "lumora-app://localhost";

/// What a window shows: a remote URL, or a local page given by its relative path
/// (for instance "index.html?p=/quiz/").
struct ContenutoFinestra {
    enum class Tipo { Remoto, Locale };
    Tipo tipo = Tipo::Locale;
    std::string indirizzo;

    static ContenutoFinestra remoto(std::string url) { return {Tipo::Remoto, std::move(url)}; }
    static ContenutoFinestra locale(std::string pagina) {
        return {Tipo::Locale, std::move(pagina)};
    }
    /// The absolute URL the webview loads.
    std::string url() const;
    bool operator==(const ContenutoFinestra&) const = default;
};

enum class FaseCaricamento { Iniziato, Finito };

class Finestra;
class Nucleo;
struct EventoFinestra;
using FinestraPtr = std::shared_ptr<Finestra>;

/// The user's action behind a navigation or a new-window request, as the window's
/// backend knows it: one of the user's own actions in the window (a press of a
/// button, a key or a touch) that the page's engine names as the cause of the request
/// and that no address has used yet. An action can be used once: at most one address
/// per action leaves the window for elsewhere, whichever frame asks.
class AttivazioneUtente {
public:
    /// No action behind the request.
    AttivazioneUtente() = default;
    /// `usa` uses the action up, telling whether it was still there.
    explicit AttivazioneUtente(std::function<bool()> usa) : usa_(std::move(usa)) {}

    /// Uses the action up; false when there is none or it is used up already.
    bool usa() const { return usa_ && usa_(); }

private:
    std::function<bool()> usa_;
};

/// Top-frame navigation hook: true lets the navigation happen. New-window requests
/// go through it too, and never make a window. A hook that sends an address
/// elsewhere (the system's browser) does so only when it can use the user's action.
using FiltroNavigazione = std::function<bool(const util::Url&, const AttivazioneUtente&)>;
/// Page-load hook of the top frame.
using GestoreCaricamento =
    std::function<void(const FinestraPtr&, FaseCaricamento, const std::string& url)>;

struct ImpostazioniFinestra {
    std::string etichetta;
    ContenutoFinestra contenuto;
    std::string titolo;
    std::optional<DimensioneLogica> dimensione_interna;
    std::optional<DimensioneLogica> dimensione_minima;
    std::optional<DimensioneLogica> dimensione_massima;
    std::optional<PosizioneLogica> posizione;
    bool decorazioni = true;
    bool ombra = true;
    std::optional<Colore> colore_sfondo;
    bool visibile = true;
    bool schermo_intero = false;
    bool nella_barra = true;
    bool sempre_in_primo_piano = false;
    bool trasparente = false;
    bool ridimensionabile = true;
    bool a_fuoco = true;
    /// Whether the page may be drawn with the graphics hardware (GL). A small page that
    /// needs none draws in software and its web process keeps no GL buffers. WebKitGTK
    /// only: WebView2 takes this from its browser arguments, shared by every window.
    bool accelerazione_grafica = true;
    /// Extra arguments for the browser engine (kept for the Windows webview; WebKitGTK has none).
    std::string argomenti_browser;
    /// Scripts run at document start in the top frame, in this order.
    std::vector<std::string> script_avvio;
    FiltroNavigazione filtro_navigazione;
    /// The origins whose documents the top frame may load without a word from the
    /// filter first: "scheme://host[:port]", "scheme://*.domain" for the hosts under
    /// a domain, either ending in ":*" for any port. With a filter, a top-frame document request
    /// elsewhere is stopped before it leaves and its address put to the filter. They are to cover
    /// every origin the filter may allow, which still judges the response. Empty:
    /// the filter judges only the response.
    std::vector<std::string> origini_navigazione;
    GestoreCaricamento su_caricamento;
};

class AppHandle;

/// Fluent builder of a window; `costruisci` fails when a window with the label exists.
class CostruttoreFinestra {
public:
    CostruttoreFinestra(std::string etichetta, ContenutoFinestra contenuto);

    CostruttoreFinestra& argomenti_browser(std::string argomenti);
    CostruttoreFinestra& decorazioni(bool si);
    CostruttoreFinestra& ombra(bool si);
    CostruttoreFinestra& titolo(std::string titolo);
    CostruttoreFinestra& dimensione_interna(double larghezza, double altezza);
    CostruttoreFinestra& dimensione_minima(double larghezza, double altezza);
    CostruttoreFinestra& dimensione_massima(double larghezza, double altezza);
    CostruttoreFinestra& posizione(double x, double y);
    CostruttoreFinestra& colore_sfondo(Colore colore);
    CostruttoreFinestra& visibile(bool si);
    CostruttoreFinestra& schermo_intero(bool si);
    CostruttoreFinestra& nella_barra(bool si);
    CostruttoreFinestra& sempre_in_primo_piano(bool si);
    CostruttoreFinestra& trasparente(bool si);
    CostruttoreFinestra& ridimensionabile(bool si);
    CostruttoreFinestra& a_fuoco(bool si);
    CostruttoreFinestra& accelerazione_grafica(bool si);
    CostruttoreFinestra& script_avvio(std::string script);
    CostruttoreFinestra& filtro_navigazione(FiltroNavigazione filtro);
    CostruttoreFinestra& origini_navigazione(std::vector<std::string> origini);
    CostruttoreFinestra& su_caricamento(GestoreCaricamento gestore);

    const ImpostazioniFinestra& impostazioni() const { return impostazioni_; }
    Risultato<FinestraPtr> costruisci(const AppHandle& app) const;

private:
    ImpostazioniFinestra impostazioni_;
};

/// A window. Every operation may be called from any thread: it runs on the UI
/// thread, directly when called there, otherwise queued there and waited for.
/// Operations fail with an error once the window is destroyed or the event loop
/// has ended.
class Finestra final {
public:
    /// Made by the core, which then attaches the backend's window on the UI thread.
    Finestra(std::string etichetta, std::weak_ptr<Nucleo> nucleo);
    Finestra(const Finestra&) = delete;
    Finestra& operator=(const Finestra&) = delete;
    ~Finestra();

    const std::string& etichetta() const { return etichetta_; }

    /// The document the window shows, as a number no other document of any window
    /// of the process has had: it changes when a new document commits or the page's
    /// web process is lost, so an answer meant for one page can be told from one for
    /// the next. Any thread.
    std::uint64_t documento() const { return documento_.load(); }

    Esito mostra();
    Esito nascondi();
    Esito metti_a_fuoco();
    Esito minimizza();
    Esito ripristina();  ///< un-minimise
    Esito massimizza();
    Esito commuta_massimizzazione();
    Esito imposta_schermo_intero(bool si);
    Esito imposta_decorazioni(bool si);
    Esito imposta_sempre_in_primo_piano(bool si);
    Esito imposta_nella_barra(bool si);
    Esito imposta_titolo(const std::string& titolo);
    Esito imposta_dimensione(DimensioneLogica dimensione);
    Esito imposta_dimensione_minima(std::optional<DimensioneLogica> dimensione);
    Esito imposta_dimensione_massima(std::optional<DimensioneLogica> dimensione);
    Esito imposta_posizione(PosizioneFisica posizione);
    /// Asks the window to close: window-event handlers may prevent it.
    Esito chiudi();
    /// Destroys the window at once, without asking.
    Esito distruggi();
    /// Starts moving the window with the pointer (from a press in a drag region),
    /// once the pointer, the button still down, has left the drag threshold.
    Esito inizia_trascinamento();
    Esito eval(const std::string& script);
    Esito naviga(const std::string& url);
    /// Sends an event to the pages of this window (JSON text payload).
    Esito emetti(const std::string& evento, const std::string& json);
    /// The taskbar overlay badge; none removes it.
    Esito imposta_icona_sovrapposta(std::optional<util::ImmagineRgba> icona);
    Esito richiedi_attenzione(std::optional<TipoAttenzione> tipo);

    Risultato<bool> visibile() const;
    Risultato<bool> a_fuoco() const;
    Risultato<bool> minimizzata() const;
    Risultato<bool> massimizzata() const;
    Risultato<bool> schermo_intero() const;
    Risultato<double> fattore_scala() const;
    Risultato<PosizioneFisica> posizione_esterna() const;
    Risultato<DimensioneFisica> dimensione_esterna() const;
    Risultato<DimensioneFisica> dimensione_interna() const;
    Risultato<std::optional<Monitor>> monitor_corrente() const;
    /// The monitors of the window's screen, in the platform's order.
    Risultato<std::vector<Monitor>> elenco_monitor() const;
    /// The monitor the platform gives for a point of the screen (physical pixels).
    Risultato<std::optional<Monitor>> monitor_al_punto(double x, double y) const;
    Risultato<std::optional<Monitor>> monitor_primario() const;
    Risultato<std::string> url() const;
    Risultato<std::string> titolo() const;

    /// The system's handle of the window (an HWND on Windows) as an integer, for the
    /// system layer's taskbar services; 0 when the backend has none or the window
    /// is gone.
    std::uintptr_t maniglia_nativa() const;

    /// The backend's window; null until the core has attached it. Its methods run on
    /// the UI thread only (backends and their tests reach their own type through it).
    const FinestraNativaPtr& nativa() const { return nativa_; }

private:
    friend class Nucleo;

    /// Runs `operazione` on the backend's window on the UI thread and gives its result.
    template <typename R, typename F>
    R sulla_nativa(F&& operazione) const;

    /// A document number not given out before in this process.
    static std::uint64_t nuovo_documento();

    const std::string etichetta_;
    const std::weak_ptr<Nucleo> nucleo_;
    std::atomic<std::uint64_t> documento_;
    /// Set once, on the UI thread, before the window is handed out.
    FinestraNativaPtr nativa_;
    /// Events the backend reported while building the window, before it was
    /// attached (UI thread): handed to the handlers right after.
    std::vector<EventoFinestra> eventi_in_attesa_;
};

}  // namespace lumora::shell
