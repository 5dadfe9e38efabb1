#pragma once
// The in-memory backend: the shell's API without a display. Windows are records,
// every operation, eval and event is logged, the UI thread is a queue that the
// test drains. Tier-1 unit tests run on it.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "shell/nucleo.hpp"

namespace lumora::shell::memoria {

/// One recorded operation on a window: its name and its argument as text
/// ("mostra", ""), ("eval", script), ("imposta_schermo_intero", "true").
struct Operazione {
    std::string nome;
    std::string valore;
    bool operator==(const Operazione&) const = default;
};

class FinestraMemoria final : public FinestraNativa {
public:
    struct Stato {
        bool visibile = true;
        bool a_fuoco = false;
        bool minimizzata = false;
        bool massimizzata = false;
        bool schermo_intero = false;
        bool decorazioni = true;
        bool sempre_in_primo_piano = false;
        bool nella_barra = true;
        bool distrutta = false;
        std::string titolo;
        std::string url;
        DimensioneLogica dimensione{800, 600};
        std::optional<DimensioneLogica> dimensione_minima;
        std::optional<DimensioneLogica> dimensione_massima;
        PosizioneFisica posizione;
        std::optional<util::ImmagineRgba> icona_sovrapposta;
        int richieste_attenzione = 0;
        std::optional<TipoAttenzione> ultima_attenzione;
    };

    FinestraMemoria(Nucleo& nucleo, ImpostazioniFinestra impostazioni,
                    std::weak_ptr<Finestra> finestra);

    /// The in-memory window under a shell's window; null for none.
    static std::shared_ptr<FinestraMemoria> di(const FinestraPtr& finestra);
    /// The shell's window that owns this one; null once it is gone.
    FinestraPtr finestra() const { return finestra_.lock(); }

    // --- what a test reads
    const ImpostazioniFinestra& impostazioni() const { return impostazioni_; }
    Stato stato() const;
    std::vector<Operazione> operazioni() const;
    /// Only the operations with that name, their arguments in order.
    std::vector<std::string> operazioni(std::string_view nome) const;
    std::vector<std::string> eval_eseguiti() const;
    std::vector<std::pair<std::string, std::string>> eventi_emessi() const;
    void svuota_registro();

    // --- what a test sets
    /// The next calls of `operazione` fail with `errore` (empty errore: they succeed again).
    void fallisci(const std::string& operazione, std::string errore);
    void imposta_monitor(std::optional<Monitor> monitor);
    /// The screen's monitors and which is the primary one. Without a screen set, the
    /// window's own monitor is the whole screen; without a monitor of its own, the
    /// window is on the screen's monitor that holds its middle. A point outside every
    /// monitor is given the nearest one, as GDK does.
    void imposta_schermo(std::vector<Monitor> elenco, std::optional<std::size_t> primario = 0);
    /// The handle `maniglia_nativa` gives (default: a distinct non-zero value per window).
    void imposta_maniglia_nativa(std::uintptr_t maniglia);
    void imposta_fattore_scala(double fattore);

    // --- what a user or a page does
    /// A top-frame navigation: asks the navigation hook; when allowed the page
    /// loads (new document, load hooks). True when it was allowed. With
    /// `azione_utente` one action of the user stands behind it (the hook may use it
    /// once); without, a page's own script asked for it.
    bool naviga_utente(const std::string& url, bool azione_utente = true);
    /// The user clicks the close button.
    void chiusura_utente();
    /// The window gains or loses the focus.
    void cambia_fuoco(bool fuoco);

    // --- FinestraNativa (the test's thread counts as the UI thread)
    const std::string& etichetta() const { return impostazioni_.etichetta; }
    bool viva() const override;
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
    std::uintptr_t maniglia_nativa() const override;

private:
    /// Records the operation; gives the error to return when it must fail.
    std::optional<std::string> registra(const std::string& nome, std::string valore = {});
    template <typename F>
    Esito modifica(const std::string& nome, std::string valore, F cambia);
    template <typename T, typename F>
    Risultato<T> leggi(F lettura) const;
    /// The screen's monitors and primary index (mutex_ held).
    std::pair<std::vector<Monitor>, std::optional<std::size_t>> schermo() const;
    /// The screen's monitor that holds the point, else the nearest one (mutex_ held).
    std::optional<Monitor> monitor_vicino(double x, double y) const;
    /// The error a read of the screen must give, when a test made it fail (mutex_ held).
    std::optional<std::string> guasto(const std::string& lettura) const;
    void carica(const std::string& url);

    Nucleo& nucleo_;
    const ImpostazioniFinestra impostazioni_;
    const std::weak_ptr<Finestra> finestra_;
    mutable std::mutex mutex_;
    Stato stato_;
    double fattore_scala_ = 1.0;
    std::optional<Monitor> monitor_;
    std::optional<std::pair<std::vector<Monitor>, std::optional<std::size_t>>> schermo_;
    std::vector<Operazione> operazioni_;
    std::vector<std::pair<std::string, std::string>> eventi_;
    std::map<std::string, std::string> guasti_;
    std::uintptr_t maniglia_nativa_;
};

/// A tray icon in memory: keeps its tooltip and icon history; a test clicks it.
class TrayMemoria final : public IconaTray {
public:
    TrayMemoria(Nucleo& nucleo, ImpostazioniTray impostazioni);

    const std::string& id() const override { return impostazioni_.id; }
    Esito imposta_tooltip(const std::string& tooltip) override;
    Esito imposta_icona(std::optional<util::ImmagineRgba> icona) override;
    std::string tooltip() const override;
    bool host_presente() const override { return host_presente_.load(); }
    /// A test takes the tray host away (or brings it back); there is one at first.
    void imposta_host_presente(bool presente) { host_presente_.store(presente); }

    const ImpostazioniTray& impostazioni() const { return impostazioni_; }
    std::vector<std::string> tooltip_impostati() const;
    /// Every image set after the build, in order (none = removed).
    std::vector<std::optional<util::ImmagineRgba>> icone_impostate() const;
    std::optional<util::ImmagineRgba> icona() const;
    /// The user acts on the icon: runs the event handler on the calling thread.
    void evento(const EventoTray& evento);
    /// The user chooses an entry of the icon's own menu, with the pointer there.
    void menu(const std::string& id, std::optional<PosizioneFisica> puntatore = std::nullopt);

private:
    Nucleo& nucleo_;
    const ImpostazioniTray impostazioni_;
    mutable std::mutex mutex_;
    std::string tooltip_;
    std::optional<util::ImmagineRgba> icona_;
    std::vector<std::string> tooltip_impostati_;
    std::vector<std::optional<util::ImmagineRgba>> icone_impostate_;
    std::atomic<bool> host_presente_{true};
};

/// The page's side of a call: settled when the shell answered.
class RispostaPagina {
public:
    void imposta(bool ok, std::string json);
    bool arrivata() const;
    /// Waits (really) until the answer arrives; false on timeout.
    bool attendi(std::chrono::milliseconds limite = std::chrono::milliseconds(5000)) const;
    bool ok() const;
    std::string json() const;
    /// The rejection text when the answer is a rejection with a JSON string.
    std::string errore() const;

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable arrivo_;
    std::optional<std::pair<bool, std::string>> valore_;
};

/// By default every thread counts as the UI thread: window operations and builds
/// run on the calling thread, as the test drives them, and only `esegui_su_ui` work
/// waits in the queue. With a strict UI thread only the thread that last ran the queue
/// (or sent a page's call) is the UI thread: the shell then queues window work from
/// other threads and waits for the test to run it, and the debug checks of the UI
/// thread apply.
class BackendMemoria : public Backend {
public:
    BackendMemoria();

    /// From now on only the UI thread is (see above); it is the calling thread until
    /// another runs the queue.
    void thread_ui_rigoroso();

    // --- UI thread
    /// Runs the queued UI work on the calling thread (which counts as the UI thread
    /// meanwhile), including work queued by it. Returns how many ran.
    std::size_t esegui_coda();
    std::size_t in_coda() const;
    /// Runs the queued UI work on the calling thread as it arrives, until `fatto` is
    /// true (looked at after each round and whenever work is queued, at least every
    /// few milliseconds) or `limite` has passed; false on timeout. For other threads
    /// that wait for the UI thread meanwhile.
    bool esegui_coda_finche(const std::function<bool()>& fatto,
                            std::chrono::milliseconds limite = std::chrono::milliseconds(5000));

    // --- what a test reads
    std::shared_ptr<FinestraMemoria> finestra(std::string_view etichetta) const;
    std::shared_ptr<TrayMemoria> tray(std::string_view id) const;
    /// Every window ever made, in order, destroyed ones included.
    std::vector<std::shared_ptr<FinestraMemoria>> finestre_create() const;
    std::optional<int> codice_uscita() const;
    int riavvii() const;
    std::optional<std::string> errore_fatale_registrato() const;

    // --- what a test sets
    /// The next build of a window with that label fails with `errore`.
    void fallisci_creazione(const std::string& etichetta, std::string errore);
    /// The next tray build fails with `errore`.
    void fallisci_tray(std::string errore);

    // --- a page calls a command
    /// Sends the command from the page of window `etichetta` (JSON text arguments,
    /// read by the core as a real page's are: after the permission check, bounded in
    /// depth, invalid JSON rejected), as the page at `url_pagina` (default: the
    /// window's current URL), on the calling thread as if it were the UI thread. The
    /// calling page is the window's current document: as a real page's, its answer is
    /// dropped once the window has moved to another document.
    std::shared_ptr<RispostaPagina> invoca(const std::string& etichetta, const std::string& comando,
                                           const std::string& argomenti_json = "{}",
                                           std::optional<std::string> url_pagina = std::nullopt);
    /// The same call with a raw byte payload.
    std::shared_ptr<RispostaPagina> invoca_byte(const std::string& etichetta,
                                                const std::string& comando, std::string byte);

    // --- Backend
    Esito avvia(Nucleo& nucleo) override;
    Risultato<FinestraNativaPtr> crea_finestra(const ImpostazioniFinestra& impostazioni,
                                               std::weak_ptr<Finestra> finestra) override;
    bool su_thread_ui() const override;
    bool posta_su_ui(std::function<void()> lavoro) override;
    /// Runs `all_avvio` and the queue once, then returns at once: the test drives the rest.
    int esegui_ciclo(std::function<void()> all_avvio) override;
    void termina(int codice) override;
    void riavvia(const std::vector<std::string>& argomenti) override;
    void errore_fatale(const std::string& testo) override;
    Risultato<std::shared_ptr<IconaTray>> crea_tray(const ImpostazioniTray& impostazioni) override;

private:
    /// Hands the call to the core with its arguments unread, as a real page's call is.
    std::shared_ptr<RispostaPagina> invia(const std::string& etichetta, ChiamataComando chiamata,
                                          ArgomentiPagina argomenti,
                                          std::optional<std::string> url_pagina);

    Nucleo* nucleo_ = nullptr;
    mutable std::mutex mutex_;
    std::deque<std::function<void()>> coda_;
    std::condition_variable in_coda_;
    std::thread::id thread_ui_;
    bool rigoroso_ = false;
    bool terminato_ = false;
    std::optional<int> codice_uscita_;
    int riavvii_ = 0;
    std::optional<std::string> errore_fatale_;
    std::vector<std::shared_ptr<FinestraMemoria>> create_;
    std::map<std::string, std::string, std::less<>> guasti_creazione_;
    std::optional<std::string> guasto_tray_;
};

}  // namespace lumora::shell::memoria
