// A GTK window: its making, its signals and its operations. Its page bridge is in
// ponte_finestra.cpp, its navigation decisions in navigazione.cpp, its drag in
// trascinamento.cpp, what it tells of itself in interrogazioni.cpp.

#include "shell/gtk/finestra_gtk.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <string_view>

#include "shell/gtk/estensione/estensione.hpp"
#include "shell/gtk/estensione/protocollo.hpp"
#include "shell/gtk/risorse_glib.hpp"
#include "shell/verifica_thread.hpp"

namespace lumora::shell::gtk {

namespace {

constexpr int LARGHEZZA_PREDEFINITA = 800;
constexpr int ALTEZZA_PREDEFINITA = 600;

// GTK takes whole units. Halves round away from zero: 799.5 becomes 800 and -10.5 becomes -11.
int logico(double valore) {
    return static_cast<int>(std::lround(valore));
}

// to_chars ignores the locale, so the decimal separator is a point, as CSS requires. It writes the
// shortest text that reads back as the same double, at most 24 characters, so the buffer cannot
// run out.
std::string numero_css(double v) {
    std::array<char, 32> buffer{};
    const auto fine = std::to_chars(buffer.data(), buffer.data() + buffer.size(), v);
    return std::string(buffer.data(), fine.ptr);
}

GdkRGBA rgba(const Colore& c) {
    return GdkRGBA{c.r / 255.0, c.g / 255.0, c.b / 255.0, c.a / 255.0};
}

using ScriptUtente =
    util::Risorsa<util::TrattiFunzione<WebKitUserScript*, webkit_user_script_unref>>;

// Without `mondo` the script runs among the page's own globals; with it, in a separate script
// world that shares the document but not the variables. Either way it runs before the page's own
// scripts and in the top frame only. The manager takes its own reference, so the local one may go
// at the end of the scope.
void aggiungi_script(WebKitUserContentManager* contenuti, const std::string& sorgente,
                     const char* mondo) {
    const ScriptUtente script(
        mondo ? webkit_user_script_new_for_world(
                    sorgente.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, mondo, nullptr, nullptr)
              : webkit_user_script_new(sorgente.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                       WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr,
                                       nullptr));
    webkit_user_content_manager_add_script(contenuti, script.get());
}

/// A page's HTML full screen (a video's) fills the webview and leaves the window alone:
/// WebKit's default would take the whole window into and out of full screen with it,
/// which would end kiosk mode when a video leaves full screen and would blow the film
/// window up. The window's own full screen is the client's to decide (the main page
/// asks for it by command).
gboolean schermo_intero_della_pagina(WebKitWebView*, gpointer) {
    // TRUE marks the signal as handled, so WebKit's default does not run.
    return TRUE;
}

}  // namespace

// Only stores settings. The GTK objects are made in costruisci, which can report a failure and
// needs weak_from_this(), empty until a shared_ptr owns the object.
FinestraGtk::FinestraGtk(std::shared_ptr<Condiviso> condiviso,
                         const ImpostazioniFinestra& impostazioni,
                         std::weak_ptr<Finestra> involucro)
    : condiviso_(std::move(condiviso)),
      etichetta_(impostazioni.etichetta),
      involucro_(std::move(involucro)),
      filtro_(impostazioni.filtro_navigazione),
      su_caricamento_(impostazioni.su_caricamento) {}

FinestraGtk::~FinestraGtk() = default;

// False before costruisci has made the window and again once distrutta has run.
bool FinestraGtk::viva() const {
    return finestra_ != nullptr;
}

// Builds from the inside out: content manager and scripts, webview, window, signals, and the load
// last. The first document thus finds its scripts, handlers and limits in place. Both failures
// return before a GTK window exists.
Esito FinestraGtk::costruisci(const ImpostazioniFinestra& imp) {
    LUMORA_SOLO_THREAD_UI(condiviso_->ui.su_thread_ui());
    WebKitWebContext* contesto = contesto_web(condiviso_);
    if (!contesto) return Esito::errore("the web context could not be made");

    contenuti_ = webkit_user_content_manager_new();
    aggiungi_script(contenuti_, ponte::script_api_pagina(), nullptr);
    // The relay gets a world of its own, the same one the message handler is registered in below,
    // so scripts in the page's world cannot post to that handler directly.
    aggiungi_script(contenuti_, script_relay(), ponte::MONDO_RELAY);
    for (const auto& script : imp.script_avvio) aggiungi_script(contenuti_, script, nullptr);
    const std::string segnale =
        std::string("script-message-with-reply-received::") + ponte::GESTORE_MESSAGGI;
    // Connected before the handler is registered, so that no message can arrive without a
    // listener. The detail after "::" limits the signal to this handler's name.
    g_signal_connect(contenuti_, segnale.c_str(), G_CALLBACK(su_messaggio), this);
    if (!webkit_user_content_manager_register_script_message_handler_with_reply(
            contenuti_, ponte::GESTORE_MESSAGGI, ponte::MONDO_RELAY)) {
        // distruggi_ora does nothing while finestra_ is null, so what has been made up to here
        // must be released here.
        g_signal_handlers_disconnect_by_data(contenuti_, this);
        g_clear_object(&contenuti_);
        return Esito::errore("the page bridge could not be registered");
    }

    // The context can only be given at construction. The webview takes its own reference to the
    // content manager; the one in contenuti_ is kept until distrutta.
    webview_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", contesto,
                                            "user-content-manager", contenuti_, nullptr));
    WebKitSettings* impostazioni_web = webkit_web_view_get_settings(webview_);
    // A page's window.open comes to us as a new-window request (which never makes a
    // window), so that we judge it ourselves (see nuova_finestra).
    webkit_settings_set_javascript_can_open_windows_automatically(impostazioni_web, TRUE);
    webkit_settings_set_enable_write_console_messages_to_stdout(
        impostazioni_web, condiviso_->opzioni.console_su_stdout);
    if (!imp.accelerazione_grafica) {
        webkit_settings_set_hardware_acceleration_policy(impostazioni_web,
                                                         WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    }

    GtkWidget* finestra = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    finestra_ = GTK_WINDOW(finestra);
    if (imp.trasparente) {
        // The visual must be set before the window is realized. A screen without an alpha visual
        // leaves the default one in use.
        if (GdkVisual* visuale = gdk_screen_get_rgba_visual(gtk_widget_get_screen(finestra))) {
            gtk_widget_set_visual(finestra, visuale);
        }
        // GTK then leaves the window's background unpainted, so nothing opaque lies behind the
        // webview.
        gtk_widget_set_app_paintable(finestra, TRUE);
    }
    gtk_window_set_title(finestra_, imp.titolo.c_str());
    gtk_window_set_decorated(finestra_, imp.decorazioni);
    gtk_window_set_skip_taskbar_hint(finestra_, !imp.nella_barra);
    gtk_window_set_keep_above(finestra_, imp.sempre_in_primo_piano);
    gtk_window_set_focus_on_map(finestra_, imp.a_fuoco);

    const DimensioneLogica dimensione = imp.dimensione_interna.value_or(
        DimensioneLogica{LARGHEZZA_PREDEFINITA, ALTEZZA_PREDEFINITA});
    // Only the initial size: the user or imposta_dimensione may change it later, within the
    // limits.
    gtk_window_set_default_size(finestra_, logico(dimensione.larghezza),
                                logico(dimensione.altezza));
    // A fixed size is held by equal minimum and maximum hints: GTK's own
    // non-resizable mode sizes the window by the webview's natural size, which
    // lags behind and would undo a later resize.
    if (!imp.ridimensionabile) dimensione_fissa_ = dimensione;
    minima_ = imp.dimensione_minima;
    massima_ = imp.dimensione_massima;
    applica_limiti();
    // In logical pixels, whereas imposta_posizione takes physical ones. Without a position the
    // window manager chooses the place.
    if (imp.posizione)
        gtk_window_move(finestra_, logico(imp.posizione->x), logico(imp.posizione->y));

    // A given colour wins over transparency, so a transparent window can have a tint with its own
    // alpha. With neither, GTK's and WebKit's own backgrounds stay. Both widgets must exist by
    // now, since applica_colore sets both.
    if (imp.colore_sfondo) {
        applica_colore(*imp.colore_sfondo);
    } else if (imp.trasparente) {
        applica_colore(Colore{0, 0, 0, 0});
    }

    // The window takes over the webview's floating reference: webview_ is a borrowed pointer from
    // here on and the widget goes with the window.
    gtk_container_add(GTK_CONTAINER(finestra), GTK_WIDGET(webview_));

    // These handlers carry a bare `this`, which holds no reference; distrutta disconnects them by
    // that pointer before the object can go. They are connected before the window is shown, so the
    // first map and configure events are reported too.
    g_signal_connect(finestra, "delete-event", G_CALLBACK(su_richiesta_chiusura), this);
    g_signal_connect(finestra, "destroy", G_CALLBACK(su_distruzione), this);
    g_signal_connect(finestra, "focus-in-event", G_CALLBACK(su_fuoco), this);
    g_signal_connect(finestra, "focus-out-event", G_CALLBACK(su_fuoco), this);
    g_signal_connect(finestra, "configure-event", G_CALLBACK(su_configurazione), this);
    g_signal_connect(finestra, "map", G_CALLBACK(su_visibilita), this);
    g_signal_connect(finestra, "unmap", G_CALLBACK(su_visibilita), this);
    g_signal_connect(webview_, "decide-policy", G_CALLBACK(su_decisione), this);
    g_signal_connect(webview_, "load-changed", G_CALLBACK(su_caricamento), this);
    g_signal_connect(webview_, "load-failed", G_CALLBACK(su_caricamento_fallito), this);
    g_signal_connect(webview_, "create", G_CALLBACK(su_nuova_webview), this);
    g_signal_connect(webview_, "web-process-terminated", G_CALLBACK(su_processo_terminato), this);
    segui_pressioni(GTK_WIDGET(webview_));
    // No `this` here, so distrutta's disconnection by data leaves these two connected; the handler
    // uses no window state.
    g_signal_connect(webview_, "enter-fullscreen", G_CALLBACK(schermo_intero_della_pagina),
                     nullptr);
    g_signal_connect(webview_, "leave-fullscreen", G_CALLBACK(schermo_intero_della_pagina),
                     nullptr);
    // The user's own actions, as the display server delivers them: a page cannot make
    // these, whatever it does with focus, timers or messages.
    for (const char* input : {"button-press-event", "key-press-event", "touch-event"})
        g_signal_connect(webview_, input, G_CALLBACK(su_input), this);
    // Without a filter no link is made, so the module's question gets no origins and it stops
    // nothing in this window.
    if (filtro_) {
        // The web process stops a top-frame request to another origin before it
        // leaves; its address comes here, to the filter, with the user's action when
        // the engine said a gesture caused that navigation.
        estensione::collega(
            webview_, imp.origini_navigazione,
            [debole = weak_from_this()](const std::string& indirizzo) {
                protetto([&] {
                    const auto questa = debole.lock();
                    if (!questa || !questa->viva()) return;
                    questa->consentita(
                        indirizzo.c_str(),
                        questa->azione_utente(questa->gesto_della_navigazione(indirizzo)));
                });
            });
    }

    // Showing a window does not show its children, so the webview is made visible now even when
    // the window starts hidden; mostra then only has to show the window.
    gtk_widget_show(GTK_WIDGET(webview_));
    // Asked before the window is shown, so that it appears in full screen at once; a hidden window
    // keeps the request for its first showing.
    if (imp.schermo_intero) gtk_window_fullscreen(finestra_);
    if (imp.visibile) {
        gtk_widget_show(finestra);
        if (imp.a_fuoco) gtk_window_present(finestra_);
    }
    // Last, once the handlers and scripts are in place: the load already goes through the policy
    // and load signals connected above.
    webkit_web_view_load_uri(webview_, imp.contenuto.url().c_str());
    return {};
}

// Works out all the size hints anew from the three fields, since each call replaces the previous
// hints; a mask of 0 removes them. A fixed size wins over both limits: 800 x 600 becomes minimum
// and maximum alike. A minimum of 400 x 300 alone sets only the minimum flag and leaves growth
// free. Call it after every change to one of these fields.
void FinestraGtk::applica_limiti() {
    GdkGeometry geometria{};
    int maschera = 0;
    if (dimensione_fissa_) {
        geometria.min_width = geometria.max_width = logico(dimensione_fissa_->larghezza);
        geometria.min_height = geometria.max_height = logico(dimensione_fissa_->altezza);
        maschera = GDK_HINT_MIN_SIZE | GDK_HINT_MAX_SIZE;
    } else if (minima_) {
        geometria.min_width = logico(minima_->larghezza);
        geometria.min_height = logico(minima_->altezza);
        maschera |= GDK_HINT_MIN_SIZE;
    }
    if (massima_ && !dimensione_fissa_) {
        geometria.max_width = logico(massima_->larghezza);
        geometria.max_height = logico(massima_->altezza);
        maschera |= GDK_HINT_MAX_SIZE;
    }
    gtk_window_set_geometry_hints(finestra_, nullptr, &geometria,
                                  static_cast<GdkWindowHints>(maschera));
}

// Colours the window through CSS and the webview through its own background, so both match before
// a page paints. CSS wants channels from 0 to 255 but alpha from 0 to 1: {0, 0, 0, 128} gives
// rgba(0,0,0,0.5019607843137255).
void FinestraGtk::applica_colore(const Colore& colore) {
    const std::string css = "window { background-color: rgba(" + std::to_string(colore.r) + "," +
                            std::to_string(colore.g) + "," + std::to_string(colore.b) + "," +
                            numero_css(colore.a / 255.0) + "); }";
    // One provider serves the whole life of the window: later calls load new CSS into it, which
    // replaces the old rule instead of adding another.
    if (!stile_) {
        stile_.reimposta(gtk_css_provider_new());
        gtk_style_context_add_provider(gtk_widget_get_style_context(GTK_WIDGET(finestra_)),
                                       GTK_STYLE_PROVIDER(stile_.get()),
                                       GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    }
    gtk_css_provider_load_from_data(stile_.get(), css.c_str(), -1, nullptr);
    const GdkRGBA sfondo = rgba(colore);
    webkit_web_view_set_background_color(webview_, &sfondo);
}

// A whole number, 1 or 2 for example, which may change when the window moves to another monitor.
int FinestraGtk::scala() const {
    return gtk_widget_get_scale_factor(GTK_WIDGET(finestra_));
}

// ------------------------------------------------------------------ signals

gboolean FinestraGtk::su_richiesta_chiusura(GtkWidget*, GdkEvent*, gpointer dati) {
    auto* self = static_cast<FinestraGtk*>(dati);
    protetto([self] { self->richiesta_chiusura(); });
    return TRUE;  // the window is destroyed here or not at all
}

// Shared by the window manager's close request and chiudi: the core is asked first and may refuse;
// without a core the window simply closes.
void FinestraGtk::richiesta_chiusura() {
    if (!finestra_) return;
    Nucleo* nucleo = condiviso_->nucleo;
    // Destroying the window runs distrutta, which drops the reference kept in `vive`; this one
    // keeps the object valid until the method returns.
    const auto self = shared_from_this();
    const bool continua =
        !nucleo || nucleo->evento_finestra(involucro_.lock(),
                                           EventoFinestra(EventoFinestra::Tipo::RichiestaChiusura));
    // Checked again because the core's handlers may have destroyed the window while being asked.
    if (continua && finestra_) gtk_widget_destroy(GTK_WIDGET(finestra_));
}

void FinestraGtk::su_distruzione(GtkWidget*, gpointer dati) {
    auto* self = static_cast<FinestraGtk*>(dati);
    protetto([self] { self->distrutta(); });
}

// The single end of a window, whichever way gtk_widget_destroy was reached. GTK may emit "destroy"
// more than once, so a second run returns at the first check. The signal's handlers run before GTK
// tears down the children, so webview_ can still be used here.
void FinestraGtk::distrutta() {
    if (!finestra_) return;
    // rimuovi below may drop the last outside reference, so the object holds itself until the end.
    const auto self = shared_from_this();
    g_signal_handlers_disconnect_by_data(finestra_, this);
    if (webview_) g_signal_handlers_disconnect_by_data(webview_, this);
    if (contenuti_) {
        g_signal_handlers_disconnect_by_data(contenuti_, this);
        webkit_user_content_manager_unregister_script_message_handler_in_world(
            contenuti_, ponte::GESTORE_MESSAGGI, ponte::MONDO_RELAY);
        // Gives back the reference taken in costruisci; the webview still has its own.
        g_clear_object(&contenuti_);
    }
    stile_.reimposta();
    // Cleared before the core hears of it: code that the core calls then finds viva() false, and
    // distruggi_ora does nothing.
    finestra_ = nullptr;
    webview_ = nullptr;
    if (Nucleo* nucleo = condiviso_->nucleo) nucleo->finestra_distrutta(etichetta_);
    // Compared by pointer as well as by label, so a newer window that has taken the same label is
    // kept.
    condiviso_->vive.rimuovi(etichetta_, this);
}

gboolean FinestraGtk::su_fuoco(GtkWidget*, GdkEventFocus* evento, gpointer dati) {
    auto* self = static_cast<FinestraGtk*>(dati);
    // Serves both focus signals: nonzero when the window gains the focus, zero when it loses it.
    // The value is copied out of the event here.
    const bool dentro = evento->in != 0;
    protetto([self, dentro] {
        // The urgency hint has done its work once the user is at the window.
        if (dentro && self->finestra_) gtk_window_set_urgency_hint(self->finestra_, FALSE);
        if (Nucleo* nucleo = self->condiviso_->nucleo) {
            nucleo->evento_finestra(self->involucro_.lock(),
                                    EventoFinestra(EventoFinestra::Tipo::Fuoco, dentro));
        }
    });
    // FALSE lets GTK go on and pass the focus to the webview.
    return FALSE;
}

void FinestraGtk::su_visibilita(GtkWidget* widget, gpointer dati) {
    auto* self = static_cast<FinestraGtk*>(dati);
    // Serves both "map" and "unmap"; GTK updates the mapped state before the handlers run, so the
    // widget itself tells which one it was.
    const bool visibile = gtk_widget_get_mapped(widget) != 0;
    protetto([self, visibile] {
        if (Nucleo* nucleo = self->condiviso_->nucleo) {
            nucleo->evento_finestra(self->involucro_.lock(),
                                    EventoFinestra(visibile ? EventoFinestra::Tipo::Mostrata
                                                            : EventoFinestra::Tipo::Nascosta));
        }
    });
}

// A configure event carries position and size together, so each is compared with the last one seen
// and only a real change is reported. From 800 x 600 at (100, 100) to 1024 x 768 at the same
// place, only Ridimensionata is sent; dragging the left edge sends both events.
gboolean FinestraGtk::su_configurazione(GtkWidget*, GdkEventConfigure* evento, gpointer dati) {
    auto* self = static_cast<FinestraGtk*>(dati);
    const GdkRectangle nuova{evento->x, evento->y, evento->width, evento->height};
    protetto([self, nuova] {
        const GdkRectangle vecchia = self->ultima_geometria_;
        // Stored before the core is told, so an event that arrives during a handler is compared
        // with the newest geometry, and stored even without a core.
        self->ultima_geometria_ = nuova;
        Nucleo* nucleo = self->condiviso_->nucleo;
        if (!nucleo) return;
        const auto f = self->involucro_.lock();
        if (nuova.x != vecchia.x || nuova.y != vecchia.y) {
            nucleo->evento_finestra(f, EventoFinestra(EventoFinestra::Tipo::Spostata));
        }
        if (nuova.width != vecchia.width || nuova.height != vecchia.height) {
            nucleo->evento_finestra(f, EventoFinestra(EventoFinestra::Tipo::Ridimensionata));
        }
    });
    // GTK's own handler must still run, since it lays out the content for the new size.
    return FALSE;
}

// ------------------------------------------------------------------ operations

Esito FinestraGtk::mostra() {
    LUMORA_SOLO_THREAD_UI(condiviso_->ui.su_thread_ui());
    // Needs a window for which viva() is true, like the operations below that hand finestra_ or
    // webview_ to GTK without a check.
    gtk_widget_show(GTK_WIDGET(finestra_));
    return {};
}

Esito FinestraGtk::nascondi() {
    LUMORA_SOLO_THREAD_UI(condiviso_->ui.su_thread_ui());
    gtk_widget_hide(GTK_WIDGET(finestra_));
    return {};
}

Esito FinestraGtk::metti_a_fuoco() {
    LUMORA_SOLO_THREAD_UI(condiviso_->ui.su_thread_ui());
    // Does more than give the focus: it also shows a hidden window and may raise or restore it.
    gtk_window_present(finestra_);
    return {};
}

Esito FinestraGtk::minimizza() {
    LUMORA_SOLO_THREAD_UI(condiviso_->ui.su_thread_ui());
    // A request to the window manager, which may act later or not at all; success only means that
    // it was asked. The same holds for restoring, maximizing and full screen.
    gtk_window_iconify(finestra_);
    return {};
}

Esito FinestraGtk::ripristina() {
    LUMORA_SOLO_THREAD_UI(condiviso_->ui.su_thread_ui());
    gtk_window_deiconify(finestra_);
    return {};
}

Esito FinestraGtk::massimizza() {
    LUMORA_SOLO_THREAD_UI(condiviso_->ui.su_thread_ui());
    gtk_window_maximize(finestra_);
    return {};
}

Esito FinestraGtk::commuta_massimizzazione() {
    LUMORA_SOLO_THREAD_UI(condiviso_->ui.su_thread_ui());
    // GTK follows the window manager's state, so a window that the user maximized from the title
    // bar is restored here too.
    if (gtk_window_is_maximized(finestra_)) {
        gtk_window_unmaximize(finestra_);
    } else {
        gtk_window_maximize(finestra_);
    }
    return {};
}

Esito FinestraGtk::imposta_schermo_intero(bool si) {
    LUMORA_SOLO_THREAD_UI(condiviso_->ui.su_thread_ui());
    if (si) {
        gtk_window_fullscreen(finestra_);
    } else {
        gtk_window_unfullscreen(finestra_);
    }
    return {};
}

Esito FinestraGtk::imposta_decorazioni(bool si) {
    LUMORA_SOLO_THREAD_UI(condiviso_->ui.su_thread_ui());
    gtk_window_set_decorated(finestra_, si);
    return {};
}

Esito FinestraGtk::imposta_sempre_in_primo_piano(bool si) {
    LUMORA_SOLO_THREAD_UI(condiviso_->ui.su_thread_ui());
    gtk_window_set_keep_above(finestra_, si);
    return {};
}

Esito FinestraGtk::imposta_nella_barra(bool si) {
    LUMORA_SOLO_THREAD_UI(condiviso_->ui.su_thread_ui());
    // GTK's hint has the opposite sense, so the argument is negated.
    gtk_window_set_skip_taskbar_hint(finestra_, !si);
    return {};
}

Esito FinestraGtk::imposta_titolo(const std::string& titolo) {
    LUMORA_SOLO_THREAD_UI(condiviso_->ui.su_thread_ui());
    gtk_window_set_title(finestra_, titolo.c_str());
    return {};
}

Esito FinestraGtk::imposta_dimensione(DimensioneLogica dimensione) {
    LUMORA_SOLO_THREAD_UI(condiviso_->ui.su_thread_ui());
    const int w = logico(dimensione.larghezza);
    const int h = logico(dimensione.altezza);
    // The rounded values are tested: a width of 0.4 becomes 0 and is refused, 0.5 becomes 1 and
    // passes.
    if (w <= 0 || h <= 0) return Esito::errore("the size must be positive");
    // A fixed size is held by equal limits, so these must move first: with the hints still at 800
    // x 600, a resize to 1024 x 768 would be held back.
    if (dimensione_fissa_) {
        dimensione_fissa_ = dimensione;
        applica_limiti();
    }
    gtk_window_resize(finestra_, w, h);
    return {};
}

Esito FinestraGtk::imposta_dimensione_minima(std::optional<DimensioneLogica> dimensione) {
    LUMORA_SOLO_THREAD_UI(condiviso_->ui.su_thread_ui());
    // No value removes the minimum. While the size is fixed the new minimum is stored but has no
    // effect on the hints.
    minima_ = dimensione;
    applica_limiti();
    return {};
}

Esito FinestraGtk::imposta_dimensione_massima(std::optional<DimensioneLogica> dimensione) {
    LUMORA_SOLO_THREAD_UI(condiviso_->ui.su_thread_ui());
    // No value removes the maximum; as with the minimum, a fixed size takes precedence.
    massima_ = dimensione;
    applica_limiti();
    return {};
}

Esito FinestraGtk::imposta_posizione(PosizioneFisica posizione) {
    LUMORA_SOLO_THREAD_UI(condiviso_->ui.su_thread_ui());
    const int s = scala();
    // GTK moves windows in logical units. The integer division drops the remainder towards zero:
    // at scale 2, x = 301 gives 150 and -301 gives -150.
    gtk_window_move(finestra_, posizione.x / s, posizione.y / s);
    return {};
}

Esito FinestraGtk::chiudi() {
    LUMORA_SOLO_THREAD_UI(condiviso_->ui.su_thread_ui());
    // Success means that the question was put, not that the window closed: the core may refuse,
    // and a window already gone is left alone.
    richiesta_chiusura();
    return {};
}

Esito FinestraGtk::distruggi() {
    LUMORA_SOLO_THREAD_UI(condiviso_->ui.su_thread_ui());
    // Does not ask the core, unlike chiudi; the "destroy" signal still runs distrutta, so the
    // cleanup and the core's notice are the same.
    gtk_widget_destroy(GTK_WIDGET(finestra_));
    return {};
}

void FinestraGtk::distruggi_ora() {
    LUMORA_SOLO_THREAD_UI(condiviso_->ui.su_thread_ui());
    // The null check lets FinestreVive call this after a failed costruisci, when no window exists,
    // and at the end of the loop for a window that has gone in the meantime.
    if (finestra_) gtk_widget_destroy(GTK_WIDGET(finestra_));
}

Esito FinestraGtk::eval(const std::string& script) {
    LUMORA_SOLO_THREAD_UI(condiviso_->ui.su_thread_ui());
    // Runs in the page's own world. No callback is given, so the script's result and its errors
    // are dropped; success means only that it was handed to WebKit.
    webkit_web_view_evaluate_javascript(webview_, script.data(), static_cast<gssize>(script.size()),
                                        nullptr, nullptr, nullptr, nullptr, nullptr);
    return {};
}

Esito FinestraGtk::naviga(const std::string& url) {
    LUMORA_SOLO_THREAD_UI(condiviso_->ui.su_thread_ui());
    // This load also raises "decide-policy", so it reaches the same handler as a navigation
    // started by the page.
    webkit_web_view_load_uri(webview_, url.c_str());
    return {};
}

Esito FinestraGtk::emetti(const std::string& evento, const std::string& json) {
    LUMORA_SOLO_THREAD_UI(condiviso_->ui.su_thread_ui());
    const std::string script = script_evento(evento, json);
    // Runs in the relay's world rather than the page's, so the script finds the relay's globals
    // there; here too the result is dropped.
    webkit_web_view_evaluate_javascript(webview_, script.data(), static_cast<gssize>(script.size()),
                                        ponte::MONDO_RELAY, nullptr, nullptr, nullptr, nullptr);
    return {};
}

Esito FinestraGtk::imposta_icona_sovrapposta(std::optional<util::ImmagineRgba> icona) {
    // The Linux desktops have no taskbar overlay: the badge is kept as state only.
    LUMORA_SOLO_THREAD_UI(condiviso_->ui.su_thread_ui());
    icona_sovrapposta_ = std::move(icona);
    return {};
}

Esito FinestraGtk::richiedi_attenzione(std::optional<TipoAttenzione> tipo) {
    LUMORA_SOLO_THREAD_UI(condiviso_->ui.su_thread_ui());
    // GTK's hint is only on or off, so each kind of attention sets the same one and no value
    // clears it. su_fuoco also clears it when the window gains the focus.
    gtk_window_set_urgency_hint(finestra_, tipo.has_value());
    return {};
}
}  // namespace lumora::shell::gtk
