#pragma once
// A window of the GTK backend: a GtkWindow holding one WebKitWebView with its own
// WebKitUserContentManager, so that a page's message names its window.

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "shell/gtk/interno.hpp"
#include "shell/gtk/risorse_glib.hpp"

namespace lumora::shell::gtk {

/// A call longer than one of the relay's pieces, let through and arriving in pieces.
struct RicezioneLunga {
    std::uint64_t gettone = 0;
    ponte::MessaggioPonte messaggio;  ///< its header; the body once complete
    std::string corpo;
    std::size_t attese = 0;  ///< UTF-16 code units announced
    std::size_t ricevute = 0;
};

class FinestraGtk final : public FinestraNativa, public std::enable_shared_from_this<FinestraGtk> {
public:
    /// `involucro` is the shell's window that owns this one, named by its events.
    FinestraGtk(std::shared_ptr<Condiviso> condiviso, const ImpostazioniFinestra& impostazioni,
                std::weak_ptr<Finestra> involucro);
    ~FinestraGtk() override;

    /// Makes the window and starts loading its content (UI thread).
    Esito costruisci(const ImpostazioniFinestra& impostazioni);
    /// Destroys the window at the end of the loop (UI thread).
    void distruggi_ora();
    /// Whether the window still exists (UI thread).
    bool viva() const override;

    const std::string& etichetta() const { return etichetta_; }
    /// The GTK window, null once destroyed (UI thread; for the tests of this backend).
    GtkWindow* finestra_gtk() const { return finestra_; }

    Esito mostra() override;
    Esito nascondi() override;
    Esito metti_a_fuoco() override;
    Esito minimizza() override;
    Esito ripristina() override;
    Esito massimizza() override;
    Esito commuta_massimizzazione() override;
    Esito imposta_schermo_intero(bool si) override;
    Esito imposta_decorazioni(bool si) override;
    Esito imposta_sempre_in_primo_piano(bool si) override;
    Esito imposta_nella_barra(bool si) override;
    Esito imposta_titolo(const std::string& titolo) override;
    Esito imposta_dimensione(DimensioneLogica dimensione) override;
    Esito imposta_dimensione_minima(std::optional<DimensioneLogica> dimensione) override;
    Esito imposta_dimensione_massima(std::optional<DimensioneLogica> dimensione) override;
    Esito imposta_posizione(PosizioneFisica posizione) override;
    Esito chiudi() override;
    Esito distruggi() override;
    Esito inizia_trascinamento() override;
    Esito eval(const std::string& script) override;
    Esito naviga(const std::string& url) override;
    Esito emetti(const std::string& evento, const std::string& json) override;
    Esito imposta_icona_sovrapposta(std::optional<util::ImmagineRgba> icona) override;
    Esito richiedi_attenzione(std::optional<TipoAttenzione> tipo) override;

    Risultato<bool> visibile() const override;
    Risultato<bool> a_fuoco() const override;
    Risultato<bool> minimizzata() const override;
    Risultato<bool> massimizzata() const override;
    Risultato<bool> schermo_intero() const override;
    Risultato<double> fattore_scala() const override;
    Risultato<PosizioneFisica> posizione_esterna() const override;
    Risultato<DimensioneFisica> dimensione_esterna() const override;
    Risultato<DimensioneFisica> dimensione_interna() const override;
    Risultato<std::optional<Monitor>> monitor_corrente() const override;
    Risultato<std::vector<Monitor>> elenco_monitor() const override;
    Risultato<std::optional<Monitor>> monitor_al_punto(double x, double y) const override;
    Risultato<std::optional<Monitor>> monitor_primario() const override;
    Risultato<std::string> url() const override;
    Risultato<std::string> titolo() const override;

private:
    // Signal handlers (UI thread).
    static gboolean su_richiesta_chiusura(GtkWidget*, GdkEvent*, gpointer);
    static void su_distruzione(GtkWidget*, gpointer);
    static gboolean su_fuoco(GtkWidget*, GdkEventFocus*, gpointer);
    static gboolean su_configurazione(GtkWidget*, GdkEventConfigure*, gpointer);
    static void su_visibilita(GtkWidget*, gpointer);
    static gboolean su_decisione(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType,
                                 gpointer);
    static void su_caricamento(WebKitWebView*, WebKitLoadEvent, gpointer);
    static gboolean su_caricamento_fallito(WebKitWebView*, WebKitLoadEvent, gchar*, GError*,
                                           gpointer);
    static GtkWidget* su_nuova_webview(WebKitWebView*, WebKitNavigationAction*, gpointer);
    static gboolean su_input(GtkWidget*, GdkEvent*, gpointer);
    static void su_processo_terminato(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer);
    static gboolean su_messaggio(WebKitUserContentManager*, JSCValue*, WebKitScriptMessageReply*,
                                 gpointer);

    void richiesta_chiusura();
    void distrutta();
    void messaggio(JSCValue* valore, WebKitScriptMessageReply* risposta);
    /// A message of a call longer than one piece: its opening or one of its pieces.
    void messaggio_lungo(JSCValue* valore, WebKitScriptMessageReply* risposta);
    /// Hands a call read whole to the core; `risposta` settles it.
    void chiama(ponte::MessaggioPonte messaggio, WebKitScriptMessageReply* risposta,
                JSCContext* contesto);
    /// A page asks for a new window: the hook hears of it with the user's action
    /// when the engine names one behind it.
    void nuova_finestra(WebKitNavigationAction* azione);
    /// Asks the navigation hook about a URL; true without a hook.
    bool consentita(const char* uri, const AttivazioneUtente& azione = {});
    /// The user's last action in the window, for a request the engine says a user's
    /// gesture caused (none otherwise).
    AttivazioneUtente azione_utente(bool gesto);
    /// Uses up the user's last action: true when there was one, recent and unused.
    bool usa_azione();
    /// Whether the engine said a user's gesture caused the latest navigation to `uri`.
    bool gesto_della_navigazione(const std::string& uri) const;
    void applica_limiti();
    void applica_colore(const Colore& colore);
    int scala() const;

    const std::shared_ptr<Condiviso> condiviso_;
    const std::string etichetta_;
    const std::weak_ptr<Finestra> involucro_;
    FiltroNavigazione filtro_;
    GestoreCaricamento su_caricamento_;

    GtkWindow* finestra_ = nullptr;
    WebKitWebView* webview_ = nullptr;
    WebKitUserContentManager* contenuti_ = nullptr;
    OggettoG<GtkCssProvider> stile_;

    std::optional<DimensioneLogica> minima_;
    std::optional<DimensioneLogica> massima_;
    /// The size of a window that the user cannot resize.
    std::optional<DimensioneLogica> dimensione_fissa_;
    std::optional<util::ImmagineRgba> icona_sovrapposta_;
    GdkRectangle ultima_geometria_{0, 0, 0, 0};
    /// The address of the last navigation let through, until its load starts.
    std::optional<std::string> navigazione_;
    /// The long call arriving, at most one (the relay sends them one at a time).
    std::unique_ptr<RicezioneLunga> ricezione_;
    std::uint64_t ultimo_gettone_ = 0;
    /// When the user last pressed a button, a key or touched the window (monotonic
    /// microseconds), until an address uses it.
    std::optional<gint64> azione_;
    /// The latest navigations the engine asked about, newest last: address and
    /// whether a user's gesture caused it. A top-frame request that the web process
    /// stopped comes back by its address alone.
    std::deque<std::pair<std::string, bool>> gesti_;
};

}  // namespace lumora::shell::gtk
