#pragma once
// The core shared by every backend: context, managed state, windows by label,
// command routing (permission check, the shell's own commands, the client's
// handler), page event listeners and window-event dispatch. Backends include this;
// the client uses only app.hpp.

#include <condition_variable>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "shell/app.hpp"
#include "shell/comando.hpp"
#include "shell/contesto.hpp"
#include "shell/lavori.hpp"

namespace lumora::shell {

/// What a backend gives the core. Implementations: GTK3 + WebKitGTK, and in memory.
class Backend {
public:
    virtual ~Backend() = default;
    /// Called once while the application is built, before the plugins.
    virtual Esito avvia(Nucleo& nucleo) = 0;
    /// Makes the backend's window for the shell's window `finestra` (UI thread; the
    /// label is already reserved by the core). The events of the native window name
    /// `finestra`, which owns it: the backend keeps it weak.
    virtual Risultato<FinestraNativaPtr> crea_finestra(const ImpostazioniFinestra& impostazioni,
                                                       std::weak_ptr<Finestra> finestra) = 0;
    virtual bool su_thread_ui() const = 0;
    /// Queues work for the UI thread; false when the loop has ended. Work that will
    /// never run is destroyed, not kept.
    virtual bool posta_su_ui(std::function<void()> lavoro) = 0;
    /// Runs `all_avvio` on the UI thread, then the loop, until `termina`; gives the code.
    virtual int esegui_ciclo(std::function<void()> all_avvio) = 0;
    virtual void termina(int codice) = 0;
    virtual void riavvia(const std::vector<std::string>& argomenti) = 0;
    /// Makes a tray icon whose events reach `impostazioni.su_evento` on the UI thread.
    virtual Risultato<std::shared_ptr<IconaTray>> crea_tray(
        const ImpostazioniTray& impostazioni) = 0;
    /// The setup step failed: a fatal error of the program (the in-memory backend records it).
    virtual void errore_fatale(const std::string& testo) = 0;
};

class Nucleo : public std::enable_shared_from_this<Nucleo> {
public:
    Nucleo(ContestoApp contesto, std::unique_ptr<Backend> backend);
    ~Nucleo();

    const ContestoApp& contesto() const { return contesto_; }
    Backend& backend() { return *backend_; }
    AppHandle handle() { return AppHandle(shared_from_this()); }

    // --- managed state
    void* cerca_stato(std::type_index tipo) const;
    bool registra_stato(std::type_index tipo, std::shared_ptr<void> valore);

    // --- the UI thread
    /// Runs `lavoro` on the UI thread and waits for it: directly when called there,
    /// otherwise queued with the backend. False when it did not run: the event loop
    /// has ended, or ended before it came to it.
    bool esegui_su_ui_e_attendi(const std::function<void()>& lavoro);
    /// The same for work with a result; none when it did not run.
    template <typename F>
    std::optional<std::invoke_result_t<F&>> su_ui(F&& f) {
        std::optional<std::invoke_result_t<F&>> risultato;
        if (!esegui_su_ui_e_attendi([&] { risultato.emplace(f()); })) return std::nullopt;
        return risultato;
    }
    /// The backend's event loop has ended (UI thread): callers waiting for the UI
    /// thread are released with an error, and later ones get it at once.
    void ciclo_finito();

    // --- windows
    FinestraPtr finestra(std::string_view etichetta) const;
    std::vector<FinestraPtr> finestre() const;
    /// Builds a window, from any thread: the backend makes it on the UI thread, where
    /// the plugins then hear of it.
    Risultato<FinestraPtr> costruisci_finestra(const ImpostazioniFinestra& impostazioni);
    /// The backend reports a window event (UI thread): plugins, then the client's
    /// handlers. For RichiestaChiusura the result says whether closing goes on. The
    /// events of a window still being built wait until it is attached.
    bool evento_finestra(const FinestraPtr& finestra, EventoFinestra evento);
    /// The backend reports that a window is gone (UI thread).
    void finestra_distrutta(const std::string& etichetta);
    /// A new document started loading in the window: its page listeners are dropped.
    void documento_nuovo(const std::string& etichetta);

    // --- commands
    /// A page's call, on the UI thread, with its arguments as the page sent them (the
    /// call's own payload is not looked at). In order: the permission check of the
    /// command for the window and page ("Command X not allowed by ACL"); then the
    /// arguments are read: JSON through util::leggi_json, so at most
    /// util::PROFONDITA_MASSIMA_JSON deep ("invalid args for command `X`: not JSON",
    /// "... nested deeper than 128 levels"; an array or a scalar counts as no
    /// arguments), Base64 decoded ("invalid bytes payload: ..."); then the shell's own
    /// commands or the client's handler. Answers it exactly once (now or later).
    void ricevi_chiamata(ChiamataComando chiamata, ArgomentiPagina argomenti);
    /// What a backend asks before it copies or keeps anything of a call but its command
    /// name (UI thread): the permission check of `comando` for the window `etichetta`
    /// and the page `url_pagina`, then the call's announced length `unita` (UTF-16 code
    /// units of its text after the command) against the command's bound
    /// (limite_chiamata). The text to refuse the call with (CanaleRisposta::
    /// rifiuta_testo), or none when it may go on to ricevi_chiamata, which checks both
    /// again on what actually came.
    std::optional<std::string> rifiuto_anticipato(std::string_view comando,
                                                  std::string_view etichetta,
                                                  std::string_view url_pagina,
                                                  std::size_t unita) const;
    /// How a backend hands an answer to the page that called (UI thread only).
    using ConsegnaRisposta = std::function<void(bool ok, std::string json)>;
    /// The answer channel of a page's call (ChiamataComando::risposta), made by the
    /// backend when the call comes. Whichever thread answers, `consegna` runs on the UI
    /// thread: at once when the answer is given there, else queued there (and dropped
    /// once the loop has ended). The answer is dropped, never delivered, once the window
    /// `finestra` shows another document than `documento`, the one that called (see
    /// Finestra::documento): that page is gone, and the next one's calls are its own.
    /// Without a window only the thread is minded, and an answer that comes once the
    /// application is gone is delivered where it is given. What `consegna` holds is let
    /// go on the UI thread once the answer has been handled there.
    std::shared_ptr<CanaleRisposta> canale_risposta(const FinestraPtr& finestra,
                                                    std::uint64_t documento,
                                                    ConsegnaRisposta consegna);

    // --- events to pages
    bool ascoltato(const std::string& etichetta, const std::string& evento) const;
    Esito emetti_a(std::string_view etichetta, const std::string& evento, const std::string& json);

    // --- native events
    std::uint64_t ascolta(std::string evento, std::function<void(const std::string&)> gestore);
    void smetti_di_ascoltare(std::uint64_t id);
    void emetti(const std::string& evento, const std::string& json);

    // --- tray
    Risultato<std::shared_ptr<IconaTray>> costruisci_tray(const ImpostazioniTray& impostazioni);
    std::shared_ptr<IconaTray> tray(std::string_view id) const;

    // --- configuration set by the builder
    void imposta_plugin(std::vector<std::unique_ptr<Plugin>> plugin) {
        plugin_ = std::move(plugin);
    }
    const std::vector<std::unique_ptr<Plugin>>& plugin() const { return plugin_; }
    void imposta_gestore_comandi(GestoreComandi g) { gestore_comandi_ = std::move(g); }
    void imposta_preparazione(Preparazione p) { preparazione_ = std::move(p); }
    const Preparazione& preparazione() const { return preparazione_; }
    void imposta_gestori_eventi(std::vector<GestoreEventiFinestra> g) {
        gestori_eventi_ = std::move(g);
    }
    void imposta_argomenti(std::vector<std::string> a) { argomenti_ = std::move(a); }
    const std::vector<std::string>& argomenti() const { return argomenti_; }
    void imposta_cartella_dati(std::optional<std::filesystem::path> c) {
        cartella_dati_ = std::move(c);
    }
    const std::optional<std::filesystem::path>& cartella_dati() const { return cartella_dati_; }
    void imposta_orologio(util::Orologio& o) { orologio_ = &o; }
    util::Orologio& orologio() const { return *orologio_; }
    void imposta_lavori(std::unique_ptr<Lavori> l) { lavori_ = std::move(l); }
    /// The task runtime; set by the builder, stopped when the application ends.
    Lavori& lavori() const { return *lavori_; }

    /// True once `esci` was asked.
    bool terminato() const;
    void esci(int codice);
    void errore_preparazione(const std::string& testo);

private:
    /// One row of the shell's own command table: the whole name and its executor,
    /// which takes the arguments from the call and answers it.
    struct VoceComandoShell {
        std::string_view nome;
        std::function<void(Nucleo&, ChiamataComando&)> esegui;
    };
    static const std::vector<VoceComandoShell>& comandi_shell();
    /// Runs one of the shell's own commands; false when the table has no such name.
    bool comando_della_shell(ChiamataComando& chiamata);
    void cambia_ascolto(ChiamataComando& chiamata, bool ascolta);
    /// Emits a page's event to every window that listens, or to the one it names.
    void emetti_da_pagina(ChiamataComando& chiamata, bool a_una);
    /// Builds the backend's window for `finestra` and hands it out (UI thread).
    Risultato<FinestraPtr> crea_sul_thread_ui(const ImpostazioniFinestra& impostazioni,
                                              const FinestraPtr& finestra);

    /// A caller waiting for work on the UI thread.
    struct Attesa;
    std::mutex mutex_attese_;
    std::vector<std::shared_ptr<Attesa>> attese_;
    bool ciclo_finito_ = false;

    ContestoApp contesto_;
    std::unique_ptr<Backend> backend_;

    mutable std::mutex mutex_stati_;
    std::unordered_map<std::type_index, std::shared_ptr<void>> stati_;

    mutable std::mutex mutex_finestre_;
    std::map<std::string, FinestraPtr, std::less<>> finestre_;
    std::set<std::string, std::less<>> in_costruzione_;
    std::map<std::string, std::set<std::string>, std::less<>> ascolti_;

    struct Ascoltatore {
        std::uint64_t id;
        std::string evento;
        std::shared_ptr<std::function<void(const std::string&)>> gestore;
    };
    mutable std::mutex mutex_eventi_;
    std::vector<Ascoltatore> ascoltatori_;
    std::uint64_t prossimo_ascoltatore_ = 1;
    std::map<std::string, std::shared_ptr<IconaTray>, std::less<>> tray_;

    std::vector<std::unique_ptr<Plugin>> plugin_;
    GestoreComandi gestore_comandi_;
    Preparazione preparazione_;
    std::vector<GestoreEventiFinestra> gestori_eventi_;
    std::vector<std::string> argomenti_;
    std::optional<std::filesystem::path> cartella_dati_;
    util::Orologio* orologio_ = nullptr;
    std::atomic<bool> terminato_{false};
    // Last, so that it stops before anything its work may reach goes away.
    std::unique_ptr<Lavori> lavori_;
};

}  // namespace lumora::shell
