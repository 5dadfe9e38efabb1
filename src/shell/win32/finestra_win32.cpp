/*
 * Drives one top-level window and acts as host of the web content inside it. costruisci makes the
 * system window, then the content, then shows the window and loads the first page; from then on
 * operations and queries work on hwnd_ and return an error once distrutta has cleared it. The
 * styles are computed from the member flags, so a change of decorations, full screen or taskbar
 * button sets its flag first and then lets applica_stili bring the live window into line. In the
 * other direction, navigations pass through the filter, and the page's calls go to the core with
 * an answer channel tied to the document that made them.
 */
#include "shell/win32/finestra_win32.hpp"

#include <dwmapi.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <utility>

#include "shell/win32/schermo.hpp"
#include "sistema/barra_applicazioni.hpp"
#include "sistema/win32/testo_win.hpp"
#include "util/url.hpp"
#include "util/diagnostica.hpp"

namespace lumora::shell::win32 {

namespace {

using sistema::win32::utf16_a_utf8;
using sistema::win32::utf8_a_utf16;

const std::string TESTO_DISTRUTTA = "the window was destroyed";
const std::string TESTO_FINITA = "the application has ended";

/// The inner size of a window built without one, in logical pixels.
constexpr DimensioneLogica DIMENSIONE_PREDEFINITA{800, 600};
/// How often a title-bar drag waiting for the pointer looks at it.
constexpr UINT INTERVALLO_TRASCINAMENTO_MS = 10;

}  // namespace

// Copies what later calls need of the settings and makes no system window: costruisci does that,
// as it has to hand `this` to the window procedure and to the content.
FinestraWin32::FinestraWin32(std::shared_ptr<Condiviso> condiviso,
                             const ImpostazioniFinestra& impostazioni,
                             std::weak_ptr<Finestra> involucro)
    : condiviso_(std::move(condiviso)),
      etichetta_(impostazioni.etichetta),
      involucro_(std::move(involucro)),
      filtro_(impostazioni.filtro_navigazione),
      su_caricamento_(impostazioni.su_caricamento),
      titolo_(impostazioni.titolo),
      decorazioni_(impostazioni.decorazioni),
      ombra_(impostazioni.ombra),
      nella_barra_(impostazioni.nella_barra),
      sempre_in_primo_piano_(impostazioni.sempre_in_primo_piano),
      trasparente_(impostazioni.trasparente),
      ridimensionabile_(impostazioni.ridimensionabile),
      colore_sfondo_(impostazioni.colore_sfondo),
      minima_(impostazioni.dimensione_minima),
      massima_(impostazioni.dimensione_massima) {}

// Destroys no system window itself: that is left to distruggi and distruggi_ora.
FinestraWin32::~FinestraWin32() = default;

Esito FinestraWin32::registra_classe() {
    WNDCLASSEXW classe{};
    classe.cbSize = sizeof(classe);
    classe.style = CS_HREDRAW | CS_VREDRAW;
    classe.lpfnWndProc = procedura;
    classe.hInstance = GetModuleHandleW(nullptr);
    classe.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    // The application icon of the executable, when it carries one.
    classe.hIcon = LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(32512));
    classe.lpszClassName = CLASSE_FINESTRA;
    // Runs for each window built. From the second one on the class is already there, and that
    // failure counts as success.
    if (!RegisterClassExW(&classe) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
        return Esito::errore("cannot register the window class (error " +
                             std::to_string(GetLastError()) + ")");
    }
    return {};
}

DWORD FinestraWin32::stile() const {
    // Neither caption nor sizing frame, so that the client area can fill the whole monitor.
    if (schermo_intero_) return WS_POPUP | WS_CLIPCHILDREN;
    DWORD s = WS_CLIPCHILDREN | WS_SYSMENU | WS_MINIMIZEBOX;
    s |= decorazioni_ ? (WS_OVERLAPPED | WS_CAPTION) : WS_POPUP;
    // The frame the system needs to draw its shadow; WM_NCCALCSIZE keeps it out of sight.
    if (con_ombra()) s |= WS_CAPTION;
    // A frameless, resizable window with a shadow thus ends up with WS_POPUP, WS_CAPTION,
    // WS_THICKFRAME and WS_MAXIMIZEBOX besides the common bits.
    if (ridimensionabile_) s |= WS_THICKFRAME | WS_MAXIMIZEBOX;
    return s;
}

DWORD FinestraWin32::stile_esteso() const {
    // WS_EX_APPWINDOW gives the window a taskbar button, WS_EX_TOOLWINDOW keeps it off the taskbar
    // and out of Alt+Tab. Exactly one of the two is set, which applica_stili relies on to see a
    // change.
    DWORD s = nella_barra_ ? WS_EX_APPWINDOW : WS_EX_TOOLWINDOW;
    if (sempre_in_primo_piano_) s |= WS_EX_TOPMOST;
    if (trasparente_) s |= WS_EX_LAYERED;
    return s;
}

SIZE FinestraWin32::esterna_per(SIZE interna, UINT dpi) const {
    // Without decorations the client area covers the whole window, even when the style carries a
    // caption for the shadow, so adding a frame here would make the window too large.
    if (!decorazioni_ || schermo_intero_) return interna;
    return esterna_da_interna(interna, stile(), stile_esteso(), dpi);
}

double FinestraWin32::scala() const {
    return scala_da_dpi(dpi_finestra(hwnd_));
}

Esito FinestraWin32::costruisci(const ImpostazioniFinestra& imp) {
    if (Esito e = registra_classe(); !e) return e;

    // Where: the given position (logical pixels of the primary monitor's scale), or
    // centred in the primary monitor's work area.
    const auto primario = win32::monitor_primario();
    // With no primary monitor to ask, sizes are taken at scale 1 and the window goes to the origin
    // below.
    const double scala_primario = primario ? primario->fattore_scala : 1.0;
    POINT angolo{CW_USEDEFAULT, CW_USEDEFAULT};
    if (imp.posizione)
        angolo = {in_fisici(imp.posizione->x, scala_primario),
                  in_fisici(imp.posizione->y, scala_primario)};
    // The size must use the scale of the monitor the window lands on, which may not be the primary
    // one. At 150% the dpi is 144, and an inner size of 800 by 600 becomes 1200 by 900 pixels
    // before the frame is added.
    const UINT dpi =
        imp.posizione ? dpi_al_punto(angolo) : static_cast<UINT>(std::lround(scala_primario * 96));
    const double scala_finestra = scala_da_dpi(dpi);
    const DimensioneLogica interna = imp.dimensione_interna.value_or(DIMENSIONE_PREDEFINITA);
    const SIZE esterna = esterna_per(
        {in_fisici(interna.larghezza, scala_finestra), in_fisici(interna.altezza, scala_finestra)},
        dpi);
    if (!imp.posizione) {
        if (primario) {
            const auto& a = primario->area_lavoro;
            // A window of 816 by 639 in a work area of 1920 by 1040 at the origin goes to (552,
            // 200).
            angolo = {a.posizione.x + (a.dimensione.larghezza - esterna.cx) / 2,
                      a.posizione.y + (a.dimensione.altezza - esterna.cy) / 2};
            // A window larger than the work area would start outside it: 1200 pixels of height in
            // 1040 give -80, brought back to 0 so that the top left corner stays within reach.
            angolo.x = std::max<LONG>(angolo.x, a.posizione.x);
            angolo.y = std::max<LONG>(angolo.y, a.posizione.y);
        } else {
            angolo = {0, 0};
        }
    }

    const std::wstring titolo = utf8_a_utf16(imp.titolo);
    // `this` travels as the creation parameter because the window procedure gets messages before
    // this call returns. WS_VISIBLE is not among the styles, so nothing shows until ShowWindow
    // below.
    hwnd_ = CreateWindowExW(stile_esteso(), CLASSE_FINESTRA, titolo.c_str(), stile(), angolo.x,
                            angolo.y, esterna.cx, esterna.cy, nullptr, nullptr,
                            GetModuleHandleW(nullptr), this);
    if (hwnd_ == nullptr)
        return Esito::errore("cannot create the window (error " + std::to_string(GetLastError()) +
                             ")");
    // A layered window is not drawn until its attributes are set. With LWA_COLORKEY alone, pixels
    // of the key colour are see-through and the 255 has no effect.
    if (trasparente_) SetLayeredWindowAttributes(hwnd_, CHIAVE_TRASPARENZA, 255, LWA_COLORKEY);
    if (condiviso_->icona_grande) {
        SendMessageW(hwnd_, WM_SETICON, ICON_BIG,
                     reinterpret_cast<LPARAM>(condiviso_->icona_grande.get()));
    }
    if (condiviso_->icona_piccola) {
        SendMessageW(hwnd_, WM_SETICON, ICON_SMALL,
                     reinterpret_cast<LPARAM>(condiviso_->icona_piccola.get()));
    }
    // A frameless window recomputes its client area now that it can answer for it.
    if (!decorazioni_) {
        // SWP_FRAMECHANGED makes the system send WM_NCCALCSIZE again; the other flags leave place,
        // size, order and activation alone.
        SetWindowPos(hwnd_, nullptr, 0, 0, 0, 0,
                     SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    applica_ombra();

    // The content; without an engine the window shows its message instead.
    OrigineContenuto origine;
    origine.finestra = hwnd_;
    origine.ospite = this;
    origine.argomenti_browser = imp.argomenti_browser;
    origine.etichetta = etichetta_;
    origine.trasparente = trasparente_;
    origine.colore_sfondo = colore_sfondo_;
    // Without a core the content is still made, but it gets neither the application's context nor
    // a data folder.
    if (Nucleo* nucleo = condiviso_->nucleo) {
        origine.contesto = &nucleo->contesto();
        origine.cartella_dati = nucleo->cartella_dati();
    }
    auto fatto = condiviso_->fabbrica
                     ? condiviso_->fabbrica(origine)
                     : Risultato<std::unique_ptr<ContenutoWeb>>::errore("no content factory");
    // An error and a null content are treated alike. Once this is past contenuto_ is set, which
    // eval, naviga, emetti and url rely on without checking it.
    if (fatto && fatto.valore()) {
        contenuto_ = std::move(fatto.valore());
    } else {
        contenuto_ = std::make_unique<ContenutoMemoria>(*this);
    }
    // Start-up scripts are only recorded until a page exists: nothing to refuse.
    for (const auto& script : imp.script_avvio) (void)contenuto_->aggiungi_script_avvio(script);
    // Sizes told while the window was being created had no content to reach, so the first
    // rectangle is given here.
    adatta_contenuto();
    GetWindowRect(hwnd_, &ultima_geometria_);

    // Fails only on a destroyed window, and this one has just been made.
    if (imp.schermo_intero) (void)imposta_schermo_intero(true);
    // Comes after the full-screen step, so that such a window appears at its final size at once.
    // Without focus, SW_SHOWNOACTIVATE leaves the active window active.
    if (imp.visibile) {
        ShowWindow(hwnd_, imp.a_fuoco ? SW_SHOW : SW_SHOWNOACTIVATE);
        if (imp.a_fuoco) SetForegroundWindow(hwnd_);
    }
    // The window stands whatever its first page does: a refusal can only be told.
    util::segnala_se_fallito(contenuto_->naviga(imp.contenuto.url()),
                             "window " + etichetta_ + ": the first page");
    return {};
}

// Unlike distruggi, it takes a window already gone as nothing to do rather than as an error.
void FinestraWin32::distruggi_ora() {
    if (hwnd_ != nullptr) DestroyWindow(hwnd_);
}

std::optional<std::string> FinestraWin32::errore_se_distrutta() const {
    if (hwnd_ == nullptr) return TESTO_DISTRUTTA;
    return std::nullopt;
}

// With no core or no outer window left there is nobody to ask, and the answer is true; otherwise
// the core's answer is passed back as it is.
bool FinestraWin32::evento(EventoFinestra e) {
    Nucleo* nucleo = condiviso_->nucleo;
    const FinestraPtr involucro = involucro_.lock();
    if (nucleo == nullptr || !involucro) return true;
    return nucleo->evento_finestra(involucro, e);
}

void FinestraWin32::distrutta() {
    // A second call finds the handle cleared and does nothing, so the core is told once.
    if (hwnd_ == nullptr) return;
    // Taking the window off the list of live ones may drop the last reference to it; this one
    // keeps the object alive until the method returns.
    const auto io = shared_from_this();
    // The content goes while the handle is still set, because it was made inside that window and
    // refers to this object as its host.
    contenuto_.reset();
    icona_sovrapposta_.reimposta();
    // Cleared before the core is told, so that a call it makes back into this window gets the
    // error for a destroyed window instead of using a dead handle.
    hwnd_ = nullptr;
    if (Nucleo* nucleo = condiviso_->nucleo) nucleo->finestra_distrutta(etichetta_);
    condiviso_->vive.rimuovi(etichetta_, this);
}

void FinestraWin32::adatta_contenuto() {
    // Does nothing while there is no content yet, or no window any more.
    if (!contenuto_ || hwnd_ == nullptr) return;
    RECT area{};
    GetClientRect(hwnd_, &area);
    contenuto_->adatta(area);
}

void FinestraWin32::applica_stili() {
    if (hwnd_ == nullptr) return;
    const LONG_PTR vecchio = GetWindowLongPtrW(hwnd_, GWL_STYLE);
    // stile() knows nothing of the window's live state. Without these bits a shown, maximised
    // window would be marked as hidden and normal by the write below.
    const LONG_PTR da_tenere = vecchio & (WS_VISIBLE | WS_MINIMIZE | WS_MAXIMIZE | WS_DISABLED);
    const bool visibile = (vecchio & WS_VISIBLE) != 0;
    const LONG_PTR esteso_vecchio = GetWindowLongPtrW(hwnd_, GWL_EXSTYLE);
    const LONG_PTR esteso = static_cast<LONG_PTR>(stile_esteso());
    // The taskbar takes a change of its button only while the window is hidden.
    const bool barra_cambiata =
        ((esteso_vecchio ^ esteso) & (WS_EX_APPWINDOW | WS_EX_TOOLWINDOW)) != 0;
    // The two bits change together, so the comparison is non-zero exactly when the taskbar button
    // has to appear or go. A window already hidden needs no such detour.
    if (barra_cambiata && visibile) ShowWindow(hwnd_, SW_HIDE);
    SetWindowLongPtrW(hwnd_, GWL_STYLE, static_cast<LONG_PTR>(stile()) | da_tenere);
    // The topmost bit cannot be set reliably by writing the style: it is left out here, and
    // SetWindowPos below puts the window in the right band.
    SetWindowLongPtrW(hwnd_, GWL_EXSTYLE, esteso & ~static_cast<LONG_PTR>(WS_EX_TOPMOST));
    if (trasparente_) SetLayeredWindowAttributes(hwnd_, CHIAVE_TRASPARENZA, 255, LWA_COLORKEY);
    // Styles written with SetWindowLongPtrW do not reach the frame until SWP_FRAMECHANGED has it
    // computed again.
    SetWindowPos(hwnd_, sempre_in_primo_piano_ ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0,
                 SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    // SW_SHOWNA brings the window back in its current state without activating it, so a change of
    // the taskbar button does not take the focus from another window.
    if (barra_cambiata && visibile) ShowWindow(hwnd_, SW_SHOWNA);
    // The shadow depends on the same flags as the style, so the two are renewed together.
    applica_ombra();
}

// Asked by both stile and applica_ombra, so the caption bit and the extended frame come and go
// together. A decorated window needs neither, as its normal frame already brings a shadow.
bool FinestraWin32::con_ombra() const {
    // A see-through window would get a shadow around what cannot be seen.
    return ombra_ && !decorazioni_ && !schermo_intero_ && !trasparente_;
}

void FinestraWin32::applica_ombra() {
    if (hwnd_ == nullptr) return;
    // One pixel of the frame extended into the window is enough for the compositor to
    // draw the shadow; no margin takes it away. Without composition (or under a
    // system that lacks it) the call fails and the window simply has none.
    const int lato = con_ombra() ? 1 : 0;
    const MARGINS margini{lato, lato, lato, lato};
    (void)DwmExtendFrameIntoClientArea(hwnd_, &margini);
}

// ------------------------------------------------------------------ content host

bool FinestraWin32::consenti_navigazione(const std::string& url, bool /*nuova_finestra*/,
                                         bool azione_utente) {
    // Without a filter any address passes, even one that does not parse. With one, an address that
    // does not parse is refused before the filter is asked.
    if (!filtro_) return true;
    const auto analizzato = util::Url::analizza(url);
    if (!analizzato) return false;
    // The engine's word for one request: usable for one address, then spent.
    AttivazioneUtente azione;
    if (azione_utente) {
        // The flag is shared, so copies of the activation count as one: the first call among them
        // gets true, and later ones get false.
        azione = AttivazioneUtente([disponibile = std::make_shared<bool>(true)] {
            return std::exchange(*disponibile, false);
        });
    }
    return filtro_(analizzato.valore(), azione);
}

void FinestraWin32::caricamento(FaseCaricamento fase, const std::string& url) {
    if (su_caricamento_) {
        // The callback is given a live outer window; once that has gone, the phase is dropped
        // without a word.
        if (const FinestraPtr involucro = involucro_.lock()) su_caricamento_(involucro, fase, url);
    }
}

void FinestraWin32::documento_nuovo() {
    if (Nucleo* nucleo = condiviso_->nucleo) nucleo->documento_nuovo(etichetta_);
}

std::uint64_t FinestraWin32::documento() const {
    const FinestraPtr involucro = involucro_.lock();
    // Gives 0 when the outer window has gone and there is no document to number.
    return involucro ? involucro->documento() : 0;
}

void FinestraWin32::chiamata_pagina(ChiamataPagina chiamata) {
    Nucleo* nucleo = condiviso_->nucleo;
    // Held by a shared pointer so that the refusal below and the answer's closure, which may be
    // copied, can both reach the one function.
    auto rispondi =
        std::make_shared<std::function<void(bool, std::string)>>(std::move(chiamata.rispondi));
    // There is no core to make an answer channel, or no window for it, so the page is refused
    // directly rather than left waiting.
    if (nucleo == nullptr || hwnd_ == nullptr) {
        if (*rispondi) (*rispondi)(false, util::stringa_json(TESTO_FINITA));
        return;
    }
    ChiamataComando c;
    c.comando = std::move(chiamata.comando);
    c.url_pagina = std::move(chiamata.url_pagina);
    c.etichetta_finestra = etichetta_;
    c.finestra = involucro_.lock();
    // The shell brings the answer to the UI thread while the document that called stays;
    // it reaches the content while the window lives.
    std::weak_ptr<FinestraWin32> debole = weak_from_this();
    // The number taken when the call came is preferred: if the page has moved on since, today's
    // number would tie the answer to a document that never asked.
    const std::uint64_t documento = chiamata.documento.value_or(this->documento());
    c.risposta = nucleo->canale_risposta(
        c.finestra, documento, [debole, rispondi](bool ok, std::string json) {
            // The weak pointer keeps a slow command from prolonging the window's life, and hwnd_
            // is looked at as well because the object can outlive its system window.
            const auto finestra = debole.lock();
            if (finestra && finestra->hwnd_ != nullptr && *rispondi)
                (*rispondi)(ok, std::move(json));
        });
    if (chiamata.leggi_argomenti) {
        // Nothing of the call but its command is read before it may go on.
        if (auto rifiuto =
                nucleo->rifiuto_anticipato(c.comando, etichetta_, c.url_pagina, chiamata.unita)) {
            c.risposta->rifiuta_testo(*rifiuto);
            return;
        }
        auto letti = chiamata.leggi_argomenti();
        // The page's own text goes before the call runs.
        chiamata.leggi_argomenti = nullptr;
        // The reader found no valid call in the text; the page's pending call is rejected so that
        // it does not hang.
        if (!letti) {
            c.risposta->rifiuta_testo("invalid bridge message");
            return;
        }
        chiamata.argomenti = std::move(*letti);
    }
    // Both ways meet here: arguments handed over with the call, and those just read by
    // leggi_argomenti.
    nucleo->ricevi_chiamata(std::move(c), std::move(chiamata.argomenti));
}

// The document's title does not touch the window's, which comes from costruisci and
// imposta_titolo.
void FinestraWin32::titolo_cambiato(const std::string& /*titolo*/) {}

void FinestraWin32::richiesta_schermo_intero(bool /*si*/) {
    // A page's HTML full screen (a video's) fills the webview and leaves the window
    // alone: following it would end kiosk mode when a video leaves full screen and would
    // blow the film window up. The window's own full screen is the client's to decide
    // (the main page asks for it by command).
}

// ------------------------------------------------------------------ operations

Esito FinestraWin32::mostra() {
    if (auto e = errore_se_distrutta()) return Esito::errore(*e);
    // SW_SHOW would leave a minimised window minimised, so that case needs SW_RESTORE.
    ShowWindow(hwnd_, IsIconic(hwnd_) ? SW_RESTORE : SW_SHOW);
    return {};
}

Esito FinestraWin32::nascondi() {
    if (auto e = errore_se_distrutta()) return Esito::errore(*e);
    ShowWindow(hwnd_, SW_HIDE);
    return {};
}

// A minimised or hidden window is brought back first, as it could not usefully take the focus. The
// system may refuse the foreground to a program in the background; that outcome is not reported,
// and the call still succeeds.
Esito FinestraWin32::metti_a_fuoco() {
    if (auto e = errore_se_distrutta()) return Esito::errore(*e);
    if (IsIconic(hwnd_)) ShowWindow(hwnd_, SW_RESTORE);
    if (!IsWindowVisible(hwnd_)) ShowWindow(hwnd_, SW_SHOW);
    BringWindowToTop(hwnd_);
    SetForegroundWindow(hwnd_);
    SetFocus(hwnd_);
    return {};
}

Esito FinestraWin32::minimizza() {
    if (auto e = errore_se_distrutta()) return Esito::errore(*e);
    ShowWindow(hwnd_, SW_MINIMIZE);
    return {};
}

Esito FinestraWin32::ripristina() {
    if (auto e = errore_se_distrutta()) return Esito::errore(*e);
    // Undoes minimising and nothing else: a window that is maximised now stays so, and one
    // minimised from the maximised state comes back maximised.
    if (IsIconic(hwnd_)) ShowWindow(hwnd_, SW_RESTORE);
    return {};
}

Esito FinestraWin32::massimizza() {
    if (auto e = errore_se_distrutta()) return Esito::errore(*e);
    ShowWindow(hwnd_, SW_MAXIMIZE);
    return {};
}

Esito FinestraWin32::commuta_massimizzazione() {
    if (auto e = errore_se_distrutta()) return Esito::errore(*e);
    ShowWindow(hwnd_, IsZoomed(hwnd_) ? SW_RESTORE : SW_MAXIMIZE);
    return {};
}

Esito FinestraWin32::imposta_schermo_intero(bool si) {
    if (auto e = errore_se_distrutta()) return Esito::errore(*e);
    // Not just a shortcut: entering twice would save the full-screen placement over the one to go
    // back to.
    if (si == schermo_intero_) return {};
    if (si) {
        prima_dello_schermo_intero_.length = sizeof(WINDOWPLACEMENT);
        // Taken before the styles change, while the window still has its ordinary place and state.
        // GetWindowPlacement needs the length set beforehand.
        GetWindowPlacement(hwnd_, &prima_dello_schermo_intero_);
        const auto monitor = monitor_della_finestra(hwnd_);
        // Set before applica_stili, because stile, stile_esteso and con_ombra are computed from
        // the flags.
        schermo_intero_ = true;
        applica_stili();
        if (monitor) {
            // The monitor's whole area, not its work area, so that the taskbar is covered too. If
            // no monitor was found, the window loses its frame but keeps its size.
            const auto& a = monitor->area;
            SetWindowPos(hwnd_, sempre_in_primo_piano_ ? HWND_TOPMOST : HWND_TOP, a.posizione.x,
                         a.posizione.y, a.dimensione.larghezza, a.dimensione.altezza,
                         SWP_FRAMECHANGED | SWP_NOACTIVATE);
        }
    } else {
        schermo_intero_ = false;
        applica_stili();
        const bool visibile = IsWindowVisible(hwnd_) != FALSE;
        WINDOWPLACEMENT p = prima_dello_schermo_intero_;
        if (p.length == sizeof(WINDOWPLACEMENT)) {
            // Back where it was, without showing a hidden window.
            if (!visibile)
                p.showCmd = SW_HIDE;
            else if (p.showCmd == SW_SHOWMINIMIZED || p.showCmd == SW_MINIMIZE)
                p.showCmd = SW_SHOWNORMAL;
            // A place saved while minimised comes back as normal, so that leaving full screen does
            // not drop a visible window to the taskbar; one saved while maximised comes back
            // maximised.
            SetWindowPlacement(hwnd_, &p);
        }
        // Has the frame computed once more now that the window is back in its earlier place.
        SetWindowPos(hwnd_, nullptr, 0, 0, 0, 0,
                     SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    return {};
}

Esito FinestraWin32::imposta_decorazioni(bool si) {
    if (auto e = errore_se_distrutta()) return Esito::errore(*e);
    decorazioni_ = si;
    applica_stili();
    return {};
}

Esito FinestraWin32::imposta_sempre_in_primo_piano(bool si) {
    if (auto e = errore_se_distrutta()) return Esito::errore(*e);
    sempre_in_primo_piano_ = si;
    // Moves the window between the topmost and the ordinary band at once, with no style to write.
    // The flag is kept because applica_stili and full screen choose the band from it later.
    SetWindowPos(hwnd_, si ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    return {};
}

Esito FinestraWin32::imposta_nella_barra(bool si) {
    if (auto e = errore_se_distrutta()) return Esito::errore(*e);
    nella_barra_ = si;
    // For a visible window this means a brief hide and show, see applica_stili.
    applica_stili();
    return {};
}

Esito FinestraWin32::imposta_titolo(const std::string& titolo) {
    if (auto e = errore_se_distrutta()) return Esito::errore(*e);
    titolo_ = titolo;
    if (!SetWindowTextW(hwnd_, utf8_a_utf16(titolo).c_str()))
        return Esito::errore("cannot set the title");
    return {};
}

Esito FinestraWin32::imposta_dimensione(DimensioneLogica dimensione) {
    if (auto e = errore_se_distrutta()) return Esito::errore(*e);
    // Written as a negated comparison so that NaN is refused too: NaN > 0 is false, where a test
    // for <= 0 would let it through.
    if (!(dimensione.larghezza > 0) || !(dimensione.altezza > 0))
        return Esito::errore("invalid window size");
    const UINT dpi = dpi_finestra(hwnd_);
    const double s = scala_da_dpi(dpi);
    // The size asked for is the inner one, while SetWindowPos wants the outer. At 120 dpi, 1280 by
    // 720 becomes 1600 by 900 pixels, and the frame is added if the window has one.
    const SIZE esterna =
        esterna_per({in_fisici(dimensione.larghezza, s), in_fisici(dimensione.altezza, s)}, dpi);
    SetWindowPos(hwnd_, nullptr, 0, 0, esterna.cx, esterna.cy,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    return {};
}

Esito FinestraWin32::imposta_dimensione_minima(std::optional<DimensioneLogica> dimensione) {
    if (auto e = errore_se_distrutta()) return Esito::errore(*e);
    // Kept in logical pixels, and none lifts the limit. The window is not resized here, even if it
    // is now smaller than the new minimum.
    minima_ = dimensione;
    return {};
}

Esito FinestraWin32::imposta_dimensione_massima(std::optional<DimensioneLogica> dimensione) {
    if (auto e = errore_se_distrutta()) return Esito::errore(*e);
    // As with the minimum, the new limit is just stored and the present size is left alone.
    massima_ = dimensione;
    return {};
}

Esito FinestraWin32::imposta_posizione(PosizioneFisica posizione) {
    if (auto e = errore_se_distrutta()) return Esito::errore(*e);
    SetWindowPos(hwnd_, nullptr, posizione.x, posizione.y, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    return {};
}

Esito FinestraWin32::chiudi() {
    if (auto e = errore_se_distrutta()) return Esito::errore(*e);
    // SendMessageW returns once WM_CLOSE has been handled, so success means that the request was
    // made, not that the window has closed.
    SendMessageW(hwnd_, WM_CLOSE, 0, 0);
    return {};
}

Esito FinestraWin32::distruggi() {
    if (auto e = errore_se_distrutta()) return Esito::errore(*e);
    // Goes straight to destruction: no WM_CLOSE is sent, so that request is skipped.
    DestroyWindow(hwnd_);
    return {};
}

namespace {

/// The primary mouse button as GetAsyncKeyState sees it (physical buttons).
int tasto_primario() {
    return GetSystemMetrics(SM_SWAPBUTTON) ? VK_RBUTTON : VK_LBUTTON;
}

bool tasto_primario_premuto() {
    // The top bit tells that the button is down now; the lowest one, a press since an earlier
    // call, is masked out.
    return (GetAsyncKeyState(tasto_primario()) & 0x8000) != 0;
}

}  // namespace

Esito FinestraWin32::inizia_trascinamento() {
    if (auto e = errore_se_distrutta()) return Esito::errore(*e);
    // The system's move starts only once the pointer, the button still down, has
    // left the drag rectangle: a press released in place stays a click. The wait is
    // a timer's, so the UI thread goes on with its messages meanwhile.
    if (!tasto_primario_premuto()) return {};
    POINT punto{};
    GetCursorPos(&punto);
    // The press in screen coordinates. It is also the sign that a wait is on:
    // controlla_trascinamento stops the timer when it finds none.
    trascinamento_ = punto;
    // The same timer id replaces a timer still running, so a second call restarts the wait from
    // the new point instead of adding another.
    SetTimer(hwnd_, TIMER_TRASCINAMENTO, INTERVALLO_TRASCINAMENTO_MS, nullptr);
    return {};
}

// One look at the pointer, made for the timer started by inizia_trascinamento: it ends the wait,
// leaves it going, or turns it into a move.
void FinestraWin32::controlla_trascinamento() {
    if (!trascinamento_ || hwnd_ == nullptr || !tasto_primario_premuto()) {
        // Released (or nothing waits): a click; the wait ends.
        trascinamento_.reset();
        if (hwnd_ != nullptr) KillTimer(hwnd_, TIMER_TRASCINAMENTO);
        return;
    }
    POINT ora{};
    GetCursorPos(&ora);
    const POINT inizio = *trascinamento_;
    // The drag rectangle of the system, centred on the press.
    const LONG mezza_larghezza = GetSystemMetrics(SM_CXDRAG) / 2;
    const LONG mezza_altezza = GetSystemMetrics(SM_CYDRAG) / 2;
    // With a drag width of 4 the half is 2: a pointer 2 pixels away keeps waiting, and one 3
    // pixels away on either axis starts the move.
    if (std::abs(ora.x - inizio.x) <= mezza_larghezza &&
        std::abs(ora.y - inizio.y) <= mezza_altezza)
        return;
    // The wait must be over before the message below is sent: the system's move runs its own
    // message loop, in which a further tick would otherwise start a second move.
    trascinamento_.reset();
    KillTimer(hwnd_, TIMER_TRASCINAMENTO);
    // The system's move from the press: the window keeps the pointer where it was
    // taken. Its loop runs the thread's messages until the button is released.
    ReleaseCapture();
    // HTCAPTION makes the system treat the press as one on a title bar, which works for a window
    // that has none.
    SendMessageW(hwnd_, WM_NCLBUTTONDOWN, HTCAPTION, MAKELPARAM(inizio.x, inizio.y));
}

Esito FinestraWin32::eval(const std::string& script) {
    if (auto e = errore_se_distrutta()) return Esito::errore(*e);
    return contenuto_->valuta(script);
}

Esito FinestraWin32::naviga(const std::string& url) {
    if (auto e = errore_se_distrutta()) return Esito::errore(*e);
    return contenuto_->naviga(url);
}

Esito FinestraWin32::emetti(const std::string& evento, const std::string& json) {
    if (auto e = errore_se_distrutta()) return Esito::errore(*e);
    return contenuto_->emetti(evento, json);
}

Esito FinestraWin32::imposta_icona_sovrapposta(std::optional<util::ImmagineRgba> icona) {
    if (auto e = errore_se_distrutta()) return Esito::errore(*e);
    auto& barra = sistema::barra_applicazioni();
    // Stays empty when no icon is given, and a null icon handed to the taskbar takes the overlay
    // away.
    Icona nuova;
    if (icona) {
        nuova.reimposta(reinterpret_cast<HICON>(barra.crea_icona_rgba(*icona)));
        // An image that cannot be turned into an icon fails here, before the taskbar is touched,
        // so the present overlay stays.
        if (!nuova) return Esito::errore("invalid overlay image");
    }
    auto elenco = barra.crea_elenco();
    if (!elenco) return Esito::errore("the taskbar list is not available");
    if (!elenco->imposta_sovrapposizione(reinterpret_cast<sistema::ManigliaFinestra>(hwnd_),
                                         reinterpret_cast<sistema::ManigliaIcona>(nuova.get()),
                                         "")) {
        return Esito::errore("the taskbar refused the overlay");
    }
    // The icon held so far is replaced only now that the taskbar has accepted the new one; on the
    // failures above it is kept.
    icona_sovrapposta_ = std::move(nuova);
    return {};
}

Esito FinestraWin32::richiedi_attenzione(std::optional<TipoAttenzione> tipo) {
    if (auto e = errore_se_distrutta()) return Esito::errore(*e);
    using sistema::Lampeggio;
    // No type stops the flashing, Critica asks for the strong kind, and any other type falls to
    // the informative one.
    const Lampeggio modo = !tipo                              ? Lampeggio::Ferma
                           : *tipo == TipoAttenzione::Critica ? Lampeggio::Critico
                                                              : Lampeggio::Informativo;
    if (!sistema::barra_applicazioni().lampeggia(reinterpret_cast<sistema::ManigliaFinestra>(hwnd_),
                                                 modo))
        return Esito::errore("the window's taskbar button could not flash");
    return {};
}

// ------------------------------------------------------------------ queries

Risultato<bool> FinestraWin32::visibile() const {
    if (auto e = errore_se_distrutta()) return Risultato<bool>::errore(*e);
    // The system keeps a minimised window marked as visible, so this is true for one; minimizzata
    // tells the two apart.
    return IsWindowVisible(hwnd_) != FALSE;
}

Risultato<bool> FinestraWin32::a_fuoco() const {
    if (auto e = errore_se_distrutta()) return Risultato<bool>::errore(*e);
    // The foreground window is a top-level one, so the answer is still true while the keyboard
    // focus is in a child window of the content.
    return GetForegroundWindow() == hwnd_;
}

Risultato<bool> FinestraWin32::minimizzata() const {
    if (auto e = errore_se_distrutta()) return Risultato<bool>::errore(*e);
    return IsIconic(hwnd_) != FALSE;
}

Risultato<bool> FinestraWin32::massimizzata() const {
    if (auto e = errore_se_distrutta()) return Risultato<bool>::errore(*e);
    return IsZoomed(hwnd_) != FALSE;
}

Risultato<bool> FinestraWin32::schermo_intero() const {
    if (auto e = errore_se_distrutta()) return Risultato<bool>::errore(*e);
    // The member flag and not a look at the window's size: a window that merely covers its monitor
    // is not in full screen.
    return schermo_intero_;
}

Risultato<double> FinestraWin32::fattore_scala() const {
    if (auto e = errore_se_distrutta()) return Risultato<double>::errore(*e);
    return scala();
}

Risultato<PosizioneFisica> FinestraWin32::posizione_esterna() const {
    if (auto e = errore_se_distrutta()) return Risultato<PosizioneFisica>::errore(*e);
    RECT r{};
    // For a minimised window this is the spot off the screen where the system parks it, not the
    // place it will come back to.
    if (!GetWindowRect(hwnd_, &r))
        return Risultato<PosizioneFisica>::errore("cannot read the window's position");
    return PosizioneFisica{r.left, r.top};
}

Risultato<DimensioneFisica> FinestraWin32::dimensione_esterna() const {
    if (auto e = errore_se_distrutta()) return Risultato<DimensioneFisica>::errore(*e);
    RECT r{};
    if (!GetWindowRect(hwnd_, &r))
        return Risultato<DimensioneFisica>::errore("cannot read the window's size");
    return DimensioneFisica{r.right - r.left, r.bottom - r.top};
}

Risultato<DimensioneFisica> FinestraWin32::dimensione_interna() const {
    if (auto e = errore_se_distrutta()) return Risultato<DimensioneFisica>::errore(*e);
    RECT r{};
    // The client rectangle starts at (0, 0), so its right and bottom edges are already the width
    // and height.
    if (!GetClientRect(hwnd_, &r))
        return Risultato<DimensioneFisica>::errore("cannot read the window's size");
    return DimensioneFisica{r.right - r.left, r.bottom - r.top};
}

Risultato<std::optional<Monitor>> FinestraWin32::monitor_corrente() const {
    if (auto e = errore_se_distrutta()) return Risultato<std::optional<Monitor>>::errore(*e);
    return monitor_della_finestra(hwnd_);
}

Risultato<std::vector<Monitor>> FinestraWin32::elenco_monitor() const {
    if (auto e = errore_se_distrutta()) return Risultato<std::vector<Monitor>>::errore(*e);
    // The qualifier is needed: inside the class the bare name means this method. The same holds
    // for monitor_al_punto and monitor_primario below.
    return win32::elenco_monitor();
}

Risultato<std::optional<Monitor>> FinestraWin32::monitor_al_punto(double x, double y) const {
    if (auto e = errore_se_distrutta()) return Risultato<std::optional<Monitor>>::errore(*e);
    // A point that is no number lies on no monitor: that is a successful answer with nothing in
    // it, not an error.
    if (!std::isfinite(x) || !std::isfinite(y)) return std::optional<Monitor>{};
    // floor and not a plain cast, which rounds towards zero: -0.5 must give -1, the pixel left of
    // the origin. The clamp keeps the value within 32 bits, since casting one beyond them is
    // undefined.
    return win32::monitor_al_punto(static_cast<std::int32_t>(std::clamp(std::floor(x), -2e9, 2e9)),
                                   static_cast<std::int32_t>(std::clamp(std::floor(y), -2e9, 2e9)));
}

Risultato<std::optional<Monitor>> FinestraWin32::monitor_primario() const {
    if (auto e = errore_se_distrutta()) return Risultato<std::optional<Monitor>>::errore(*e);
    return win32::monitor_primario();
}

Risultato<std::string> FinestraWin32::url() const {
    if (auto e = errore_se_distrutta()) return Risultato<std::string>::errore(*e);
    return contenuto_->url();
}

Risultato<std::string> FinestraWin32::titolo() const {
    if (auto e = errore_se_distrutta()) return Risultato<std::string>::errore(*e);
    const int lunghezza = GetWindowTextLengthW(hwnd_);
    // One more than the length, for the terminator that GetWindowTextW writes.
    std::wstring testo(static_cast<std::size_t>(std::max(lunghezza, 0)) + 1, L'\0');
    const int letti = GetWindowTextW(hwnd_, testo.data(), static_cast<int>(testo.size()));
    // The length asked for first may be larger than the text, so the string is cut to what was
    // really copied; a failure or an empty title gives an empty string.
    testo.resize(static_cast<std::size_t>(std::max(letti, 0)));
    return utf16_a_utf8(testo);
}

std::uintptr_t FinestraWin32::maniglia_nativa() const {
    // Zero once the window has been destroyed: there is no error to return here, so the caller has
    // to check for it.
    return reinterpret_cast<std::uintptr_t>(hwnd_);
}

}  // namespace lumora::shell::win32
