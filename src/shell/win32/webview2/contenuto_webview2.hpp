#pragma once
// A window's web content on WebView2: one environment for the whole process, made
// once and asynchronously, and one controller per window inside the window's client
// area. What the window asks before its controller exists waits in order and is
// applied once it is ready; when no environment or controller can be made, the
// content keeps what it is asked as the content without an engine does and the window
// shows why.
//
// The page bridge: the page API posts its calls through window.chrome.webview; the
// runtime raises them for the top-level document only, with that document's URL as the
// message's source, which is the page URL the permissions are checked against. The
// answers and the events go back as posted strings. The local pages are answered on
// the local scheme from the application's page table.
//
// UI thread only, like every content.

#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/win32/contenuto_web.hpp"
#include "shell/win32/webview2/ambiente.hpp"
#include "shell/win32/webview2/com.hpp"
#include "shell/win32/webview2/webview2.hpp"

namespace lumora::shell::win32::webview2 {

/// How the process's environment is made.
struct OpzioniWebView2 {
    /// The program's folder: a WebView2Loader.dll there is used first.
    std::filesystem::path cartella_programma;
    /// The language of the engine's own texts; empty leaves the system's.
    std::string lingua;
    Versione versione_minima = VERSIONE_MINIMA;
};

/// The options of the running program: its own folder.
OpzioniWebView2 opzioni_programma();

/// The process's one environment, made on the first request (UI thread).
class AmbienteCondiviso : public std::enable_shared_from_this<AmbienteCondiviso> {
public:
    using Pronto = std::function<void(const EsitoAmbiente&)>;

    explicit AmbienteCondiviso(OpzioniWebView2 opzioni) : opzioni_(std::move(opzioni)) {}

    /// Calls `pronto` once, when the environment is made or has failed (before this
    /// returns when that is known already). The first request starts the creation with
    /// its browser arguments and the user data folder inside `cartella_dati`; later
    /// requests share that environment, whatever they ask.
    void richiedi(const std::string& argomenti_browser,
                  const std::optional<std::filesystem::path>& cartella_dati, Pronto pronto);

    /// `vecchio` lost its browser process: the next request makes a new environment,
    /// once that process has ended when the runtime tells its end (the user data
    /// folder is its until then).
    void scarta(ICoreWebView2Environment* vecchio);

private:
    void avvia();
    void concluso(EsitoAmbiente esito);
    void ascolta_uscita(ICoreWebView2Environment* ambiente);
    void browser_uscito(ICoreWebView2Environment* ambiente,
                        COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND tipo);

    OpzioniWebView2 opzioni_;
    std::optional<ParametriAmbiente> parametri_;
    std::shared_ptr<const EsitoAmbiente> esito_;
    bool in_corso_ = false;
    std::vector<Pronto> in_attesa_;
    /// The environments whose browser process's end the runtime will tell.
    std::vector<Com<ICoreWebView2Environment>> con_uscita_;
    /// The environment discarded whose browser process has not ended yet.
    Com<ICoreWebView2Environment> uscente_;
};

class ContenutoWebView2 final : public ContenutoWeb {
public:
    ContenutoWebView2(const OrigineContenuto& origine, std::shared_ptr<AmbienteCondiviso> ambiente);
    ~ContenutoWebView2() override;

    ContenutoWebView2(const ContenutoWebView2&) = delete;
    ContenutoWebView2& operator=(const ContenutoWebView2&) = delete;

    Esito naviga(const std::string& url) override;
    Esito aggiungi_script_avvio(const std::string& script) override;
    Esito valuta(const std::string& script) override;
    Esito emetti(const std::string& evento, const std::string& json) override;
    std::string url() const override;
    std::string titolo() const override;
    void adatta(const RECT& area) override;
    bool mostra_pagina() const override { return stato_ != Stato::Fallito; }
    std::string messaggio() const override { return messaggio_; }

    /// The webview, once its controller exists (for the tests).
    ICoreWebView2* webview() const { return webview_.get(); }
    bool pronto() const { return stato_ == Stato::Pronto; }

private:
    enum class Stato { InAttesa, Pronto, Fallito };

    struct Operazione {
        enum class Tipo { Naviga, Script, Valuta, Emetti } tipo;
        std::string primo;
        std::string secondo;
    };

    void richiedi_ambiente();
    void ambiente_pronto(const EsitoAmbiente& esito);
    void controller_creato(HRESULT codice, ICoreWebView2Controller* controller);
    HRESULT prepara_webview();
    void collega_eventi();
    void fallisci(std::string testo);
    void chiudi_controller();
    /// Runs or queues `operazione`, keeping the order of everything asked.
    Esito accoda(Operazione operazione);
    /// Applies the waiting operations in order while the webview can take them.
    void svuota_coda();
    Esito esegui(const Operazione& operazione);
    /// Runs an operation that waited in the queue; its failure goes to the log.
    void esegui_accodata(const Operazione& operazione);
    /// Whether `operazione` waits for the document a navigation is making.
    bool aspetta_documento(const Operazione& operazione) const;
    /// A navigation was asked: scripts and events wait for its document.
    void attendi_documento();
    /// The document awaited has loaded, or will not come: what waited runs.
    void documento_pronto();
    void aggiungi_script(const std::string& script);
    void applica_limiti();

    // Events of the webview.
    void navigazione_iniziata(ICoreWebView2NavigationStartingEventArgs* argomenti);
    void navigazione_completata(ICoreWebView2NavigationCompletedEventArgs* argomenti);
    void nuova_finestra(ICoreWebView2NewWindowRequestedEventArgs* argomenti);
    void messaggio_ricevuto(ICoreWebView2WebMessageReceivedEventArgs* argomenti);
    void risorsa_richiesta(ICoreWebView2WebResourceRequestedEventArgs* argomenti);
    void processo_fallito(ICoreWebView2ProcessFailedEventArgs* argomenti);

    /// True while this content lives (a callback of the runtime may outlive it).
    std::weak_ptr<int> vita() const { return vita_; }

    OrigineContenuto origine_;
    OspiteContenuto& ospite_;
    std::shared_ptr<AmbienteCondiviso> ambiente_;
    std::shared_ptr<int> vita_ = std::make_shared<int>(0);

    Stato stato_ = Stato::InAttesa;
    std::string messaggio_;
    /// Takes over what is asked once no engine can be had.
    std::unique_ptr<ContenutoMemoria> riserva_;

    Com<ICoreWebView2Environment> ambiente_webview_;
    Com<ICoreWebView2Controller> controller_;
    Com<ICoreWebView2> webview_;

    std::deque<Operazione> coda_;
    /// Start-up scripts handed to the webview whose completion has not come yet: a
    /// navigation waits for them, so that they run in the document it makes.
    int script_in_volo_ = 0;
    /// Every start-up script asked, in order, for a webview made again.
    std::vector<std::string> script_;

    /// The navigations announced as started, by the runtime's id, with their URL.
    std::map<UINT64, std::string> navigazioni_;
    /// A navigation asked has not made its document yet (the runtime raises its events
    /// later): scripts to run and events for the page wait.
    bool attesa_documento_ = false;
    /// The runtime's id of the navigation awaited, once it has started.
    std::optional<UINT64> navigazione_attesa_;
    std::string url_;
    std::string titolo_;
    /// Counts the webviews closed: a completion for one of them is dropped.
    std::uint64_t generazione_ = 0;
    RECT area_{};
    std::optional<bool> visibile_;
};

/// The factory of ContenutoWebView2: every window it makes shares one environment.
FabbricaContenuto fabbrica_webview2(OpzioniWebView2 opzioni);

}  // namespace lumora::shell::win32::webview2
