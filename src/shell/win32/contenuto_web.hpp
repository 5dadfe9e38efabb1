#pragma once
// The web content of a Win32 window, behind one narrow interface so that the
// window code does not depend on the engine that renders it.
//
// The window (the host) makes one content per window through a factory, on the UI
// thread, and calls it only there. The content calls the host back, also only on
// the UI thread, through OspiteContenuto. Every call of either side is quick: none
// waits for the page.
//
// Protocol between the two sides:
//  - `naviga` loads a URL in the top frame. Before a top-frame navigation starts
//    (the host's own included) the content asks `consenti_navigazione`; a page's
//    request for a new window is asked the same way with `nuova_finestra` set, and
//    never opens a window. `azione_utente` says that the engine names one of the
//    user's own actions as the request's cause (the host lets it send at most one
//    address elsewhere); never for the host's own navigations. A navigation allowed
//    starts loading: `caricamento(Iniziato, url)`; `documento_nuovo` once its document
//    takes the old one's place (the engine commits it); `caricamento(Finito, url)` once
//    loaded. The page's process lost is a new document too (`documento_nuovo`).
//  - `aggiungi_script_avvio` adds a script run at the start of every later top-frame
//    document, in the order added.
//  - `valuta` runs a script in the current top-frame document; the result is not
//    awaited.
//  - A page's call of the shell arrives through `chiamata_pagina` with the page's
//    URL, the host's number of the document that called (`documento`, asked when the
//    call came) and the arguments unread; its answer goes back through the `rispondi`
//    it carries, at most once and on the UI thread, only while that document stays
//    (the host sees to it). `emetti` delivers an event to the listeners of the page.
//  - `titolo_cambiato` tells the document's title; `richiesta_schermo_intero` a
//    page's request to enter or leave full screen (the host decides).
//  - `adatta` gives the content's rectangle in the host's client area (physical
//    pixels) whenever the window's size changes.
//  - `mostra_pagina` false means the content draws nothing: the host draws its own
//    message in the window instead (no engine installed, or none built in yet): the
//    content's `messaggio` when it has one, else the host's. The content asks the
//    host window to repaint when that changes.

#include <windows.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/comando.hpp"
#include "shell/contesto.hpp"
#include "shell/esito.hpp"
#include "shell/finestra.hpp"
#include "shell/geometria.hpp"

namespace lumora::shell::win32 {

/// A page's call to the shell, as the content hands it to its window.
struct ChiamataPagina {
    std::string comando;
    ArgomentiPagina argomenti;
    std::string url_pagina;
    /// When set, the arguments are read by it (in place of `argomenti`) only once the
    /// call may go on: the permission of the command and its length `unita` (UTF-16
    /// code units of the call's text after the command) checked. None: not a call.
    std::function<std::optional<ArgomentiPagina>()> leggi_argomenti;
    std::size_t unita = 0;
    /// The document that called, as the host numbered it when the call came
    /// (OspiteContenuto::documento); none: the one the host shows when the call reaches it.
    std::optional<std::uint64_t> documento;
    /// Settles the page's pending call (ok or rejected, with a JSON text).
    std::function<void(bool ok, std::string json)> rispondi;
};

/// What the content tells its window (UI thread).
class OspiteContenuto {
public:
    virtual ~OspiteContenuto() = default;
    virtual bool consenti_navigazione(const std::string& url, bool nuova_finestra,
                                      bool azione_utente) = 0;
    virtual void caricamento(FaseCaricamento fase, const std::string& url) = 0;
    /// A new document has taken the old one's place.
    virtual void documento_nuovo() = 0;
    /// The number of the document shown now (Finestra::documento).
    virtual std::uint64_t documento() const = 0;
    virtual void chiamata_pagina(ChiamataPagina chiamata) = 0;
    virtual void titolo_cambiato(const std::string& titolo) = 0;
    virtual void richiesta_schermo_intero(bool si) = 0;
};

/// The web content of one window (UI thread only).
class ContenutoWeb {
public:
    virtual ~ContenutoWeb() = default;
    virtual Esito naviga(const std::string& url) = 0;
    virtual Esito aggiungi_script_avvio(const std::string& script) = 0;
    virtual Esito valuta(const std::string& script) = 0;
    virtual Esito emetti(const std::string& evento, const std::string& json) = 0;
    virtual std::string url() const = 0;
    virtual std::string titolo() const = 0;
    virtual void adatta(const RECT& area) = 0;
    virtual bool mostra_pagina() const = 0;
    /// What the host shows instead of the page when `mostra_pagina` is false; empty
    /// for the host's own message.
    virtual std::string messaggio() const { return {}; }
};

/// What a factory is given to make a window's content.
struct OrigineContenuto {
    HWND finestra = nullptr;            ///< the host window
    OspiteContenuto* ospite = nullptr;  ///< outlives the content
    std::string argomenti_browser;      ///< the window's extra engine arguments
    std::string etichetta;              ///< the window's label
    /// A see-through window: the page's background stays transparent.
    bool trasparente = false;
    /// The window's background colour, for the content's own background too.
    std::optional<Colore> colore_sfondo;
    /// The application's context (the local pages); outlives the content.
    const ContestoApp* contesto = nullptr;
    /// The client's data folder, where the engine keeps its own; none when unknown.
    std::optional<std::filesystem::path> cartella_dati;
};

using FabbricaContenuto =
    std::function<Risultato<std::unique_ptr<ContenutoWeb>>(const OrigineContenuto&)>;

/// Content without an engine: it keeps what it is asked (navigations go through the
/// navigation hook and give both load phases at once), runs no script and draws
/// nothing, so the host shows its message. Used until a real engine is built in, and
/// by the tests.
class ContenutoMemoria final : public ContenutoWeb {
public:
    explicit ContenutoMemoria(OspiteContenuto& ospite) : ospite_(ospite) {}

    Esito naviga(const std::string& url) override;
    Esito aggiungi_script_avvio(const std::string& script) override;
    Esito valuta(const std::string& script) override;
    Esito emetti(const std::string& evento, const std::string& json) override;
    std::string url() const override { return url_; }
    std::string titolo() const override { return titolo_; }
    void adatta(const RECT& area) override { area_ = area; }
    bool mostra_pagina() const override { return false; }

    // --- what a test reads or does as the page would
    const std::vector<std::string>& script_avvio() const { return script_avvio_; }
    const std::vector<std::string>& valutati() const { return valutati_; }
    const std::vector<std::pair<std::string, std::string>>& emessi() const { return emessi_; }
    const RECT& area() const { return area_; }
    void imposta_titolo(const std::string& titolo);
    OspiteContenuto& ospite() { return ospite_; }

private:
    OspiteContenuto& ospite_;
    std::string url_;
    std::string titolo_;
    RECT area_{};
    std::vector<std::string> script_avvio_;
    std::vector<std::string> valutati_;
    std::vector<std::pair<std::string, std::string>> emessi_;
};

/// The factory of ContenutoMemoria.
FabbricaContenuto fabbrica_memoria();

}  // namespace lumora::shell::win32
