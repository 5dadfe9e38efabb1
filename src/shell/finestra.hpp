#pragma once
// A window of the shell, found by its label, and the settings it is built with.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/esito.hpp"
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
    static ContenutoFinestra locale(std::string pagina) { return {Tipo::Locale, std::move(pagina)}; }
    /// The absolute URL the webview loads.
    std::string url() const;
    bool operator==(const ContenutoFinestra&) const = default;
};

enum class FaseCaricamento { Iniziato, Finito };

class Finestra;
using FinestraPtr = std::shared_ptr<Finestra>;

/// Top-frame navigation hook: true lets the navigation happen. New-window requests
/// go through it too, and never make a window.
using FiltroNavigazione = std::function<bool(const util::Url&)>;
/// Page-load hook of the top frame.
using GestoreCaricamento = std::function<void(const FinestraPtr&, FaseCaricamento, const std::string& url)>;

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
    /// Extra arguments for the browser engine (kept for the Windows webview; WebKitGTK has none).
    std::string argomenti_browser;
    /// Scripts run at document start in the top frame, in this order.
    std::vector<std::string> script_avvio;
    FiltroNavigazione filtro_navigazione;
    /// The origins whose documents the top frame may load without a word from the
    /// filter first: "scheme://host[:port]", "scheme://*.domain" for the hosts under
    /// a domain, either ending in ":*" for any port. With a filter, a top-frame document request elsewhere is
    /// stopped before it leaves and its address put to the filter. They are to cover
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
    CostruttoreFinestra& script_avvio(std::string script);
    CostruttoreFinestra& filtro_navigazione(FiltroNavigazione filtro);
    CostruttoreFinestra& origini_navigazione(std::vector<std::string> origini);
    CostruttoreFinestra& su_caricamento(GestoreCaricamento gestore);

    const ImpostazioniFinestra& impostazioni() const { return impostazioni_; }
    Risultato<FinestraPtr> costruisci(const AppHandle& app) const;

private:
    ImpostazioniFinestra impostazioni_;
};

enum class TipoAttenzione { Informativa, Critica };

/// A window. Every operation may be called from any thread: the backend runs it on
/// the UI thread and waits for it when called elsewhere. Operations on a destroyed
/// window fail with an error.
class Finestra {
public:
    virtual ~Finestra() = default;

    virtual const std::string& etichetta() const = 0;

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
    /// Sends an event to the pages of this window (JSON text payload).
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

    /// The system's handle of the window (an HWND on Windows) as an integer, for the
    /// system layer's taskbar services; 0 when the backend has none.
    virtual std::uintptr_t maniglia_nativa() const { return 0; }
};

}  // namespace lumora::shell
