#include "shell/gtk/finestra_gtk.hpp"

#include <algorithm>
#include <array>
#include <climits>
#include <charconv>
#include <cmath>
#include <string_view>

#include "shell/gtk/estensione/estensione.hpp"
#include "shell/gtk/estensione/protocollo.hpp"
#include "shell/gtk/risorse_glib.hpp"
#include "shell/verifica_thread.hpp"
#include "util/json.hpp"
#include "util/url.hpp"
#include "util/utf8.hpp"

namespace lumora::shell::gtk {

namespace {

constexpr const char* TESTO_FINITA = "the application has ended";
constexpr int LARGHEZZA_PREDEFINITA = 800;
constexpr int ALTEZZA_PREDEFINITA = 600;

/// Schemes that WebKit loads itself: a top-frame navigation to them is judged when
/// its response arrives, the only point where WebKitGTK tells the top frame from a
/// sub-frame. Any other scheme never loads in a frame and is judged at once.
bool schema_caricato(std::string_view uri) {
    const auto due_punti = uri.find(':');
    if (due_punti == std::string_view::npos) return false;
    std::string schema(uri.substr(0, due_punti));
    for (char& c : schema) c = static_cast<char>(g_ascii_tolower(c));
    static constexpr std::array<std::string_view, 7> CARICATI = {
        "http", "https", "data", "blob", "about", "file", SCHEMA_LOCALE};
    for (auto s : CARICATI) {
        if (schema == s) return true;
    }
    return false;
}

int logico(double valore) {
    return static_cast<int>(std::lround(valore));
}

std::string numero_css(double v) {
    std::array<char, 32> buffer{};
    const auto fine = std::to_chars(buffer.data(), buffer.data() + buffer.size(), v);
    return std::string(buffer.data(), fine.ptr);
}

/// How long after the user's action in the window a request that the engine says a
/// user's gesture caused may still use it: as long as the web's transient user
/// activation lasts (the engine carries a gesture over to the page's timers for up to
/// a second, and a busy machine may take more to deliver the request).
constexpr gint64 AZIONE_RECENTE_US = 5 * 1000 * 1000;

/// How many of the latest navigations keep their gesture for the web process's
/// stopped requests.
constexpr std::size_t GESTI_RICORDATI = 32;

GdkRGBA rgba(const Colore& c) {
    return GdkRGBA{c.r / 255.0, c.g / 255.0, c.b / 255.0, c.a / 255.0};
}

/// The UTF-8 text of the string `valore` (as bytes, since a text may hold NUL
/// characters); none when it is not a string.
std::optional<BytesG> testo_di(JSCValue* valore) {
    if (!valore || !jsc_value_is_string(valore)) return std::nullopt;
    BytesG testo(jsc_value_to_string_as_bytes(valore));
    if (!testo) return std::nullopt;
    return testo;
}

std::string_view vista(const BytesG& byte) {
    gsize lunghezza = 0;
    const auto* dati = static_cast<const char*>(g_bytes_get_data(byte.get(), &lunghezza));
    return dati ? std::string_view(dati, lunghezza) : std::string_view();
}

/// A call of one message, posted by the relay as its text.
std::optional<ponte::MessaggioPonte> leggi_messaggio_relay(JSCValue* valore) {
    const auto testo = testo_di(valore);
    return testo ? ponte::leggi_messaggio(vista(*testo)) : std::nullopt;
}

/// Element `i` of the array `valore`.
OggettoG<JSCValue> elemento(JSCValue* valore, unsigned i) {
    return OggettoG<JSCValue>(jsc_value_object_get_property_at_index(valore, i));
}

/// Settles the relay's message at once with `testo`.
void rispondi_relay(WebKitScriptMessageReply* risposta, JSCContext* contesto,
                    const std::string& testo) {
    JSCValue* valore = jsc_value_new_string(contesto, testo.c_str());
    webkit_script_message_reply_return_value(risposta, valore);
    g_object_unref(valore);
}

constexpr const char* TESTO_MESSAGGIO_NON_VALIDO = "invalid bridge message";

/// Holds a pending bridge call's reply until the answer comes, from any thread.
class RispostaPonte {
public:
    RispostaPonte(std::shared_ptr<Condiviso> condiviso, std::weak_ptr<FinestraGtk> finestra,
                  WebKitScriptMessageReply* risposta, JSCContext* contesto)
        : condiviso_(std::move(condiviso)),
          finestra_(std::move(finestra)),
          risposta_(webkit_script_message_reply_ref(risposta)),
          contesto_(JSC_CONTEXT(g_object_ref(contesto))) {}

    RispostaPonte(const RispostaPonte&) = delete;
    RispostaPonte& operator=(const RispostaPonte&) = delete;

    ~RispostaPonte() {
        // Released on the UI thread; after the loop has ended they are left to the
        // end of the process.
        if (condiviso_->ui.su_thread_ui()) rilascia();
    }

    /// Sends the answer on the UI thread.
    static void invia(const std::shared_ptr<RispostaPonte>& r, bool ok, std::string json) {
        auto lavoro = [r, ok, json = std::move(json)] { r->invia_ora(ok, json); };
        if (r->condiviso_->ui.su_thread_ui()) {
            lavoro();
        } else {
            r->condiviso_->ui.posta(std::move(lavoro));
        }
    }

private:
    void invia_ora(bool ok, const std::string& json) {
        if (!risposta_) return;
        // A page whose window is gone gets nothing.
        const auto finestra = finestra_.lock();
        if (finestra && finestra->viva()) {
            const std::string testo = testo_risposta(ok, json);
            JSCValue* valore = jsc_value_new_string(contesto_, testo.c_str());
            webkit_script_message_reply_return_value(risposta_, valore);
            g_object_unref(valore);
        }
        rilascia();
    }

    void rilascia() {
        if (risposta_) webkit_script_message_reply_unref(risposta_);
        if (contesto_) g_object_unref(contesto_);
        risposta_ = nullptr;
        contesto_ = nullptr;
    }

    std::shared_ptr<Condiviso> condiviso_;
    std::weak_ptr<FinestraGtk> finestra_;
    WebKitScriptMessageReply* risposta_;
    JSCContext* contesto_;
};

using ScriptUtente =
    util::Risorsa<util::TrattiFunzione<WebKitUserScript*, webkit_user_script_unref>>;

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

/// A move waiting for the pointer to leave the drag threshold, kept on the webview
/// that gets the pointer's events while the button is down.
constexpr const char* CHIAVE_TRASCINAMENTO = "lumora-trascinamento";

struct TrascinamentoInAttesa {
    int x_radice = 0;
    int y_radice = 0;
    gulong movimento = 0;
    gulong rilascio = 0;
};

void smetti_di_attendere(GtkWidget* vista) {
    auto* attesa = static_cast<TrascinamentoInAttesa*>(
        g_object_get_data(G_OBJECT(vista), CHIAVE_TRASCINAMENTO));
    if (!attesa) return;
    g_signal_handler_disconnect(vista, attesa->movimento);
    g_signal_handler_disconnect(vista, attesa->rilascio);
    g_object_set_data(G_OBJECT(vista), CHIAVE_TRASCINAMENTO, nullptr);
}

gboolean su_movimento_in_attesa(GtkWidget* vista, GdkEventMotion* evento, gpointer) {
    auto* attesa = static_cast<TrascinamentoInAttesa*>(
        g_object_get_data(G_OBJECT(vista), CHIAVE_TRASCINAMENTO));
    if (!attesa) return FALSE;
    if ((evento->state & GDK_BUTTON1_MASK) == 0) {
        smetti_di_attendere(vista);
        return FALSE;
    }
    const int x = attesa->x_radice;
    const int y = attesa->y_radice;
    if (!gtk_drag_check_threshold(vista, x, y, static_cast<int>(evento->x_root),
                                  static_cast<int>(evento->y_root))) {
        return FALSE;
    }
    smetti_di_attendere(vista);
    // From where the press was, so that the window follows the pointer from there.
    GtkWidget* finestra = gtk_widget_get_toplevel(vista);
    if (GTK_IS_WINDOW(finestra))
        gtk_window_begin_move_drag(GTK_WINDOW(finestra), GDK_BUTTON_PRIMARY, x, y, evento->time);
    return TRUE;
}

gboolean su_rilascio_in_attesa(GtkWidget* vista, GdkEventButton* evento, gpointer) {
    if (evento->button == GDK_BUTTON_PRIMARY) smetti_di_attendere(vista);
    return FALSE;
}

/// Where on the screen the primary button last went down on a webview: a move
/// asked for by the page starts from there, whatever the pointer did while the
/// page's request travelled.
constexpr const char* CHIAVE_PRESSIONE = "lumora-pressione";

struct Pressione {
    int x_radice = 0;
    int y_radice = 0;
};

/// A page's HTML full screen (a video's) fills the webview and leaves the window alone:
/// WebKit's default would take the whole window into and out of full screen with it,
/// which would end kiosk mode when a video leaves full screen and would blow the film
/// window up. The window's own full screen is the client's to decide (the main page
/// asks for it by command).
gboolean schermo_intero_della_pagina(WebKitWebView*, gpointer) {
    return TRUE;
}

gboolean ricorda_pressione(GtkWidget* vista, GdkEventButton* evento, gpointer) {
    if (evento->type != GDK_BUTTON_PRESS || evento->button != GDK_BUTTON_PRIMARY) return FALSE;
    auto* pressione = static_cast<Pressione*>(g_object_get_data(G_OBJECT(vista), CHIAVE_PRESSIONE));
    if (!pressione) {
        pressione = new Pressione;
        g_object_set_data_full(G_OBJECT(vista), CHIAVE_PRESSIONE, pressione,
                               [](gpointer dati) { delete static_cast<Pressione*>(dati); });
    }
    pressione->x_radice = static_cast<int>(evento->x_root);
    pressione->y_radice = static_cast<int>(evento->y_root);
    return FALSE;
}

/// Starts the move of the window of `vista` once the pointer moves past the drag
/// threshold with the primary button down: from the last press on `vista`, or from
/// (x, y) on the screen when there was none.
void attendi_trascinamento(GtkWidget* vista, int x, int y) {
    if (const auto* pressione =
            static_cast<Pressione*>(g_object_get_data(G_OBJECT(vista), CHIAVE_PRESSIONE))) {
        x = pressione->x_radice;
        y = pressione->y_radice;
    }
    smetti_di_attendere(vista);
    auto* attesa = new TrascinamentoInAttesa{x, y, 0, 0};
    g_object_set_data_full(G_OBJECT(vista), CHIAVE_TRASCINAMENTO, attesa,
                           [](gpointer dati) { delete static_cast<TrascinamentoInAttesa*>(dati); });
    attesa->movimento =
        g_signal_connect(vista, "motion-notify-event", G_CALLBACK(su_movimento_in_attesa), nullptr);
    attesa->rilascio =
        g_signal_connect(vista, "button-release-event", G_CALLBACK(su_rilascio_in_attesa), nullptr);
}

}  // namespace

FinestraGtk::FinestraGtk(std::shared_ptr<Condiviso> condiviso,
                         const ImpostazioniFinestra& impostazioni,
                         std::weak_ptr<Finestra> involucro)
    : condiviso_(std::move(condiviso)),
      etichetta_(impostazioni.etichetta),
      involucro_(std::move(involucro)),
      filtro_(impostazioni.filtro_navigazione),
      su_caricamento_(impostazioni.su_caricamento) {}

FinestraGtk::~FinestraGtk() = default;

bool FinestraGtk::viva() const {
    return finestra_ != nullptr;
}

Esito FinestraGtk::costruisci(const ImpostazioniFinestra& imp) {
    LUMORA_SOLO_THREAD_UI(condiviso_->ui.su_thread_ui());
    WebKitWebContext* contesto = contesto_web(condiviso_);
    if (!contesto) return Esito::errore("the web context could not be made");

    contenuti_ = webkit_user_content_manager_new();
    aggiungi_script(contenuti_, ponte::script_api_pagina(), nullptr);
    aggiungi_script(contenuti_, script_relay(), ponte::MONDO_RELAY);
    for (const auto& script : imp.script_avvio) aggiungi_script(contenuti_, script, nullptr);
    const std::string segnale =
        std::string("script-message-with-reply-received::") + ponte::GESTORE_MESSAGGI;
    g_signal_connect(contenuti_, segnale.c_str(), G_CALLBACK(su_messaggio), this);
    if (!webkit_user_content_manager_register_script_message_handler_with_reply(
            contenuti_, ponte::GESTORE_MESSAGGI, ponte::MONDO_RELAY)) {
        g_signal_handlers_disconnect_by_data(contenuti_, this);
        g_clear_object(&contenuti_);
        return Esito::errore("the page bridge could not be registered");
    }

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
        if (GdkVisual* visuale = gdk_screen_get_rgba_visual(gtk_widget_get_screen(finestra))) {
            gtk_widget_set_visual(finestra, visuale);
        }
        gtk_widget_set_app_paintable(finestra, TRUE);
    }
    gtk_window_set_title(finestra_, imp.titolo.c_str());
    gtk_window_set_decorated(finestra_, imp.decorazioni);
    gtk_window_set_skip_taskbar_hint(finestra_, !imp.nella_barra);
    gtk_window_set_keep_above(finestra_, imp.sempre_in_primo_piano);
    gtk_window_set_focus_on_map(finestra_, imp.a_fuoco);

    const DimensioneLogica dimensione = imp.dimensione_interna.value_or(
        DimensioneLogica{LARGHEZZA_PREDEFINITA, ALTEZZA_PREDEFINITA});
    gtk_window_set_default_size(finestra_, logico(dimensione.larghezza),
                                logico(dimensione.altezza));
    // A fixed size is held by equal minimum and maximum hints: GTK's own
    // non-resizable mode sizes the window by the webview's natural size, which
    // lags behind and would undo a later resize.
    if (!imp.ridimensionabile) dimensione_fissa_ = dimensione;
    minima_ = imp.dimensione_minima;
    massima_ = imp.dimensione_massima;
    applica_limiti();
    if (imp.posizione)
        gtk_window_move(finestra_, logico(imp.posizione->x), logico(imp.posizione->y));

    if (imp.colore_sfondo) {
        applica_colore(*imp.colore_sfondo);
    } else if (imp.trasparente) {
        applica_colore(Colore{0, 0, 0, 0});
    }

    gtk_container_add(GTK_CONTAINER(finestra), GTK_WIDGET(webview_));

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
    g_signal_connect(webview_, "button-press-event", G_CALLBACK(ricorda_pressione), nullptr);
    g_signal_connect(webview_, "enter-fullscreen", G_CALLBACK(schermo_intero_della_pagina),
                     nullptr);
    g_signal_connect(webview_, "leave-fullscreen", G_CALLBACK(schermo_intero_della_pagina),
                     nullptr);
    // The user's own actions, as the display server delivers them: a page cannot make
    // these, whatever it does with focus, timers or messages.
    for (const char* input : {"button-press-event", "key-press-event", "touch-event"})
        g_signal_connect(webview_, input, G_CALLBACK(su_input), this);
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

    gtk_widget_show(GTK_WIDGET(webview_));
    if (imp.schermo_intero) gtk_window_fullscreen(finestra_);
    if (imp.visibile) {
        gtk_widget_show(finestra);
        if (imp.a_fuoco) gtk_window_present(finestra_);
    }
    webkit_web_view_load_uri(webview_, imp.contenuto.url().c_str());
    return {};
}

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

void FinestraGtk::applica_colore(const Colore& colore) {
    const std::string css = "window { background-color: rgba(" + std::to_string(colore.r) + "," +
                            std::to_string(colore.g) + "," + std::to_string(colore.b) + "," +
                            numero_css(colore.a / 255.0) + "); }";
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

int FinestraGtk::scala() const {
    return gtk_widget_get_scale_factor(GTK_WIDGET(finestra_));
}

// ------------------------------------------------------------------ signals

gboolean FinestraGtk::su_richiesta_chiusura(GtkWidget*, GdkEvent*, gpointer dati) {
    auto* self = static_cast<FinestraGtk*>(dati);
    protetto([self] { self->richiesta_chiusura(); });
    return TRUE;  // the window is destroyed here or not at all
}

void FinestraGtk::richiesta_chiusura() {
    if (!finestra_) return;
    Nucleo* nucleo = condiviso_->nucleo;
    const auto self = shared_from_this();
    const bool continua =
        !nucleo || nucleo->evento_finestra(involucro_.lock(),
                                           EventoFinestra(EventoFinestra::Tipo::RichiestaChiusura));
    if (continua && finestra_) gtk_widget_destroy(GTK_WIDGET(finestra_));
}

void FinestraGtk::su_distruzione(GtkWidget*, gpointer dati) {
    auto* self = static_cast<FinestraGtk*>(dati);
    protetto([self] { self->distrutta(); });
}

void FinestraGtk::distrutta() {
    if (!finestra_) return;
    const auto self = shared_from_this();
    g_signal_handlers_disconnect_by_data(finestra_, this);
    if (webview_) g_signal_handlers_disconnect_by_data(webview_, this);
    if (contenuti_) {
        g_signal_handlers_disconnect_by_data(contenuti_, this);
        webkit_user_content_manager_unregister_script_message_handler_in_world(
            contenuti_, ponte::GESTORE_MESSAGGI, ponte::MONDO_RELAY);
        g_clear_object(&contenuti_);
    }
    stile_.reimposta();
    finestra_ = nullptr;
    webview_ = nullptr;
    if (Nucleo* nucleo = condiviso_->nucleo) nucleo->finestra_distrutta(etichetta_);
    if (auto it = condiviso_->vive.find(etichetta_);
        it != condiviso_->vive.end() && it->second == self) {
        condiviso_->vive.erase(it);
    }
}

gboolean FinestraGtk::su_fuoco(GtkWidget*, GdkEventFocus* evento, gpointer dati) {
    auto* self = static_cast<FinestraGtk*>(dati);
    const bool dentro = evento->in != 0;
    protetto([self, dentro] {
        // The urgency hint has done its work once the user is at the window.
        if (dentro && self->finestra_) gtk_window_set_urgency_hint(self->finestra_, FALSE);
        if (Nucleo* nucleo = self->condiviso_->nucleo) {
            nucleo->evento_finestra(self->involucro_.lock(),
                                    EventoFinestra(EventoFinestra::Tipo::Fuoco, dentro));
        }
    });
    return FALSE;
}

void FinestraGtk::su_visibilita(GtkWidget* widget, gpointer dati) {
    auto* self = static_cast<FinestraGtk*>(dati);
    const bool visibile = gtk_widget_get_mapped(widget) != 0;
    protetto([self, visibile] {
        if (Nucleo* nucleo = self->condiviso_->nucleo) {
            nucleo->evento_finestra(self->involucro_.lock(),
                                    EventoFinestra(visibile ? EventoFinestra::Tipo::Mostrata
                                                            : EventoFinestra::Tipo::Nascosta));
        }
    });
}

gboolean FinestraGtk::su_configurazione(GtkWidget*, GdkEventConfigure* evento, gpointer dati) {
    auto* self = static_cast<FinestraGtk*>(dati);
    const GdkRectangle nuova{evento->x, evento->y, evento->width, evento->height};
    protetto([self, nuova] {
        const GdkRectangle vecchia = self->ultima_geometria_;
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
    return FALSE;
}

bool FinestraGtk::consentita(const char* uri, const AttivazioneUtente& azione) {
    if (!filtro_) return true;
    const auto url = util::Url::analizza(uri ? uri : "");
    if (!url) return false;
    return filtro_(url.valore(), azione);
}

gboolean FinestraGtk::su_input(GtkWidget*, GdkEvent* evento, gpointer dati) {
    auto* self = static_cast<FinestraGtk*>(dati);
    bool azione = false;
    switch (evento->type) {
        case GDK_BUTTON_PRESS:
        case GDK_TOUCH_END:
            azione = true;
            break;
        case GDK_KEY_PRESS:
            // As on the web: a modifier alone or Escape is no action of the user's.
            azione = !evento->key.is_modifier && evento->key.keyval != GDK_KEY_Escape;
            break;
        default:
            break;
    }
    if (azione) self->azione_ = g_get_monotonic_time();
    return FALSE;
}

AttivazioneUtente FinestraGtk::azione_utente(bool gesto) {
    if (!gesto) return {};
    return AttivazioneUtente([debole = weak_from_this()] {
        const auto questa = debole.lock();
        return questa && questa->usa_azione();
    });
}

bool FinestraGtk::usa_azione() {
    const auto azione = std::exchange(azione_, std::nullopt);
    return azione && g_get_monotonic_time() - *azione <= AZIONE_RECENTE_US;
}

bool FinestraGtk::gesto_della_navigazione(const std::string& uri) const {
    const auto voce =
        std::find_if(gesti_.rbegin(), gesti_.rend(), [&](const auto& g) { return g.first == uri; });
    return voce != gesti_.rend() && voce->second;
}

gboolean FinestraGtk::su_decisione(WebKitWebView*, WebKitPolicyDecision* decisione,
                                   WebKitPolicyDecisionType tipo, gpointer dati) {
    auto* self = static_cast<FinestraGtk*>(dati);
    gboolean gestita = FALSE;
    protetto([&] {
        switch (tipo) {
            case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
                WebKitNavigationAction* azione =
                    webkit_navigation_policy_decision_get_navigation_action(
                        WEBKIT_NAVIGATION_POLICY_DECISION(decisione));
                const char* uri =
                    webkit_uri_request_get_uri(webkit_navigation_action_get_request(azione));
                // Whether a user's gesture caused it, for when it comes back as a top-frame
                // request stopped in the web process, a redirect's next address included.
                const bool gesto = webkit_navigation_action_is_user_gesture(azione) != FALSE;
                self->gesti_.emplace_back(uri ? uri : "", gesto);
                if (self->gesti_.size() > GESTI_RICORDATI) self->gesti_.pop_front();
                // Judged at the response, top frame only.
                if (!schema_caricato(uri ? uri : "") &&
                    !self->consentita(uri, self->azione_utente(gesto))) {
                    webkit_policy_decision_ignore(decisione);
                    gestita = TRUE;
                    return;
                }
                self->navigazione_ = uri ? uri : "";
                return;
            }
            case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION: {
                // No window is made; the hook may see the address (see nuova_finestra).
                WebKitNavigationAction* azione =
                    webkit_navigation_policy_decision_get_navigation_action(
                        WEBKIT_NAVIGATION_POLICY_DECISION(decisione));
                self->nuova_finestra(azione);
                webkit_policy_decision_ignore(decisione);
                gestita = TRUE;
                return;
            }
            case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
                auto* risposta = WEBKIT_RESPONSE_POLICY_DECISION(decisione);
                if (!webkit_response_policy_decision_is_main_frame_main_resource(risposta)) return;
                const char* uri = webkit_uri_request_get_uri(
                    webkit_response_policy_decision_get_request(risposta));
                if (!self->consentita(
                        uri, self->azione_utente(self->gesto_della_navigazione(uri ? uri : "")))) {
                    webkit_policy_decision_ignore(decisione);
                    gestita = TRUE;
                }
                return;
            }
            default:
                return;
        }
    });
    return gestita;
}

gboolean FinestraGtk::su_caricamento_fallito(WebKitWebView*, WebKitLoadEvent fase, gchar* uri,
                                             GError* errore, gpointer dati) {
    auto* self = static_cast<FinestraGtk*>(dati);
    gboolean gestito = FALSE;
    protetto([&] {
        // A top-frame navigation that failed before its response never met the hook:
        // ask it now, and keep the page instead of an error page when it refuses.
        if (fase != WEBKIT_LOAD_STARTED || !errore) return;
        // A request stopped in the web process: its address went to the filter.
        if (estensione::indirizzo_fermato(uri)) {
            gestito = TRUE;
            return;
        }
        if (errore->domain == WEBKIT_POLICY_ERROR) return;
        if (g_error_matches(errore, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED)) return;
        if (!schema_caricato(uri ? uri : "")) return;
        if (!self->consentita(uri,
                              self->azione_utente(self->gesto_della_navigazione(uri ? uri : ""))))
            gestito = TRUE;
    });
    return gestito;
}

void FinestraGtk::su_caricamento(WebKitWebView* webview, WebKitLoadEvent fase, gpointer dati) {
    auto* self = static_cast<FinestraGtk*>(dati);
    protetto([&] {
        const char* uri = webkit_web_view_get_uri(webview);
        std::string indirizzo = uri ? uri : "";
        switch (fase) {
            case WEBKIT_LOAD_STARTED:
                // The web view takes the new address only when the document commits;
                // the load that starts is the navigation just let through.
                if (self->navigazione_) indirizzo = *self->navigazione_;
                self->navigazione_.reset();
                if (self->su_caricamento_)
                    self->su_caricamento_(self->involucro_.lock(), FaseCaricamento::Iniziato,
                                          indirizzo);
                break;
            case WEBKIT_LOAD_COMMITTED:
                // A new document: the listeners of the old one are gone, and so is a
                // call it left halfway.
                self->ricezione_.reset();
                if (Nucleo* nucleo = self->condiviso_->nucleo)
                    nucleo->documento_nuovo(self->etichetta_);
                break;
            case WEBKIT_LOAD_FINISHED:
                if (self->su_caricamento_)
                    self->su_caricamento_(self->involucro_.lock(), FaseCaricamento::Finito,
                                          indirizzo);
                break;
            default:
                break;
        }
    });
}

GtkWidget* FinestraGtk::su_nuova_webview(WebKitWebView*, WebKitNavigationAction* azione,
                                         gpointer dati) {
    // window.open comes here without a new-window decision: judged the same way, and
    // no webview is made.
    auto* self = static_cast<FinestraGtk*>(dati);
    protetto([&] { self->nuova_finestra(azione); });
    return nullptr;
}

void FinestraGtk::nuova_finestra(WebKitNavigationAction* azione) {
    // Any frame may ask for a new window. The hook hears of it, and may send its
    // address elsewhere with the user's last action, only when the engine says a
    // user's gesture caused the request (the user acted in the frame that asks, or in
    // a timer it set then). The engine's gesture is never used up, so the action of
    // the display server is: the first address takes it, and one press gives one
    // address at most, whatever the page does with focus, timers or messages.
    if (!webkit_navigation_action_is_user_gesture(azione)) return;
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(azione));
    (void)consentita(uri, azione_utente(true));
}

void FinestraGtk::su_processo_terminato(WebKitWebView*, WebKitWebProcessTerminationReason,
                                        gpointer dati) {
    auto* self = static_cast<FinestraGtk*>(dati);
    protetto([self] {
        if (Nucleo* nucleo = self->condiviso_->nucleo) nucleo->documento_nuovo(self->etichetta_);
    });
}

gboolean FinestraGtk::su_messaggio(WebKitUserContentManager*, JSCValue* valore,
                                   WebKitScriptMessageReply* risposta, gpointer dati) {
    auto* self = static_cast<FinestraGtk*>(dati);
    protetto([&] { self->messaggio(valore, risposta); });
    return TRUE;
}

void FinestraGtk::messaggio(JSCValue* valore, WebKitScriptMessageReply* risposta) {
    if (!finestra_ || !condiviso_->nucleo) {
        webkit_script_message_reply_return_error_message(risposta, TESTO_FINITA);
        return;
    }
    if (jsc_value_is_array(valore)) {
        messaggio_lungo(valore, risposta);
        return;
    }
    std::optional<ponte::MessaggioPonte> messaggio =
        jsc_value_is_string(valore) ? leggi_messaggio_relay(valore) : std::nullopt;
    if (!messaggio) {
        webkit_script_message_reply_return_error_message(risposta, TESTO_MESSAGGIO_NON_VALIDO);
        return;
    }
    chiama(std::move(*messaggio), risposta, jsc_value_get_context(valore));
}

void FinestraGtk::messaggio_lungo(JSCValue* valore, WebKitScriptMessageReply* risposta) {
    Nucleo* nucleo = condiviso_->nucleo;
    JSCContext* contesto = jsc_value_get_context(valore);
    const auto non_valido = [&] {
        webkit_script_message_reply_return_error_message(risposta, TESTO_MESSAGGIO_NON_VALIDO);
    };
    const OggettoG<JSCValue> quanti(jsc_value_object_get_property(valore, "length"));
    if (!quanti || !jsc_value_is_number(quanti.get()) || jsc_value_to_double(quanti.get()) != 2)
        return non_valido();
    const OggettoG<JSCValue> primo = elemento(valore, 0);
    const OggettoG<JSCValue> secondo = elemento(valore, 1);
    if (!primo || !secondo) return non_valido();

    if (jsc_value_is_string(primo.get()) && jsc_value_is_number(secondo.get())) {
        // The opening: the header lines and the length of the rest. Nothing of the rest
        // has left the page yet; it is let through or refused here.
        const double unita = jsc_value_to_double(secondo.get());
        const auto testa = testo_di(primo.get());
        std::size_t fine = 0;
        auto intestazione = testa ? ponte::leggi_intestazione(vista(*testa), fine) : std::nullopt;
        if (!intestazione || fine != vista(*testa).size() || !(unita >= 1 && unita <= 0x1p53))
            return non_valido();
        // A call left halfway (its document is gone) goes with the new one.
        ricezione_.reset();
        if (auto rifiuto = nucleo->rifiuto_anticipato(intestazione->comando, etichetta_,
                                                      intestazione->url_pagina,
                                                      static_cast<std::size_t>(unita))) {
            rispondi_relay(risposta, contesto, testo_risposta(false, util::stringa_json(*rifiuto)));
            return;
        }
        ricezione_ = std::make_unique<RicezioneLunga>();
        ricezione_->gettone = ++ultimo_gettone_;
        ricezione_->messaggio = std::move(*intestazione);
        ricezione_->attese = static_cast<std::size_t>(unita);
        ricezione_->corpo.reserve(ricezione_->attese);
        rispondi_relay(risposta, contesto, "2" + std::to_string(ricezione_->gettone));
        return;
    }

    // A piece of the call let through.
    if (!jsc_value_is_number(primo.get()) || !jsc_value_is_string(secondo.get()) || !ricezione_ ||
        jsc_value_to_double(primo.get()) != static_cast<double>(ricezione_->gettone))
        return non_valido();
    {
        const auto pezzo = testo_di(secondo.get());
        if (!pezzo) return non_valido();
        const std::string_view testo = vista(*pezzo);
        ricezione_->ricevute += util::conta_unita_utf16(testo);
        if (ricezione_->ricevute > ricezione_->attese) {
            ricezione_.reset();
            return non_valido();
        }
        ricezione_->corpo.append(testo);
    }
    if (ricezione_->ricevute < ricezione_->attese) {
        rispondi_relay(risposta, contesto, "2");
        return;
    }
    const std::unique_ptr<RicezioneLunga> arrivata = std::move(ricezione_);
    if (!ponte::leggi_corpo(arrivata->messaggio, std::move(arrivata->corpo))) return non_valido();
    chiama(std::move(arrivata->messaggio), risposta, contesto);
}

void FinestraGtk::chiama(ponte::MessaggioPonte messaggio, WebKitScriptMessageReply* risposta,
                         JSCContext* contesto) {
    ChiamataComando chiamata;
    chiamata.comando = std::move(messaggio.comando);
    chiamata.url_pagina = std::move(messaggio.url_pagina);
    chiamata.etichetta_finestra = etichetta_;
    chiamata.finestra = involucro_.lock();
    auto attesa = std::make_shared<RispostaPonte>(condiviso_, weak_from_this(), risposta, contesto);
    chiamata.risposta = std::make_shared<CanaleRisposta>(
        [attesa](bool ok, std::string json) { RispostaPonte::invia(attesa, ok, std::move(json)); });

    // The arguments go to the core unread: it checks the permission before reading them.
    Nucleo* nucleo = condiviso_->nucleo;
    nucleo->ricevi_chiamata(std::move(chiamata), ponte::argomenti_pagina(messaggio));
}

// ------------------------------------------------------------------ operations

Esito FinestraGtk::mostra() {
    LUMORA_SOLO_THREAD_UI(condiviso_->ui.su_thread_ui());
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
    gtk_window_present(finestra_);
    return {};
}

Esito FinestraGtk::minimizza() {
    LUMORA_SOLO_THREAD_UI(condiviso_->ui.su_thread_ui());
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
    if (w <= 0 || h <= 0) return Esito::errore("the size must be positive");
    if (dimensione_fissa_) {
        dimensione_fissa_ = dimensione;
        applica_limiti();
    }
    gtk_window_resize(finestra_, w, h);
    return {};
}

Esito FinestraGtk::imposta_dimensione_minima(std::optional<DimensioneLogica> dimensione) {
    LUMORA_SOLO_THREAD_UI(condiviso_->ui.su_thread_ui());
    minima_ = dimensione;
    applica_limiti();
    return {};
}

Esito FinestraGtk::imposta_dimensione_massima(std::optional<DimensioneLogica> dimensione) {
    LUMORA_SOLO_THREAD_UI(condiviso_->ui.su_thread_ui());
    massima_ = dimensione;
    applica_limiti();
    return {};
}

Esito FinestraGtk::imposta_posizione(PosizioneFisica posizione) {
    LUMORA_SOLO_THREAD_UI(condiviso_->ui.su_thread_ui());
    const int s = scala();
    gtk_window_move(finestra_, posizione.x / s, posizione.y / s);
    return {};
}

Esito FinestraGtk::chiudi() {
    LUMORA_SOLO_THREAD_UI(condiviso_->ui.su_thread_ui());
    richiesta_chiusura();
    return {};
}

Esito FinestraGtk::distruggi() {
    LUMORA_SOLO_THREAD_UI(condiviso_->ui.su_thread_ui());
    gtk_widget_destroy(GTK_WIDGET(finestra_));
    return {};
}

void FinestraGtk::distruggi_ora() {
    LUMORA_SOLO_THREAD_UI(condiviso_->ui.su_thread_ui());
    if (finestra_) gtk_widget_destroy(GTK_WIDGET(finestra_));
}

Esito FinestraGtk::inizia_trascinamento() {
    LUMORA_SOLO_THREAD_UI(condiviso_->ui.su_thread_ui());
    if (!gtk_widget_get_visible(GTK_WIDGET(finestra_)) ||
        !gtk_widget_get_realized(GTK_WIDGET(finestra_))) {
        return Esito::errore("the window is not shown");
    }
    GdkDevice* puntatore = gdk_seat_get_pointer(
        gdk_display_get_default_seat(gtk_widget_get_display(GTK_WIDGET(finestra_))));
    if (!puntatore) return Esito::errore("no pointer device");
    // The window manager's move grabs the pointer at once and keeps the rest of
    // the gesture from the page, a second click included. So the move starts only
    // when the pointer, the button still down, leaves the drag threshold; a press
    // released where it began stays a click.
    GdkModifierType stato{};
    gdk_window_get_device_position(gtk_widget_get_window(GTK_WIDGET(finestra_)), puntatore, nullptr,
                                   nullptr, &stato);
    if ((stato & GDK_BUTTON1_MASK) == 0) return {};
    int x = 0;
    int y = 0;
    gdk_device_get_position(puntatore, nullptr, &x, &y);
    attendi_trascinamento(GTK_WIDGET(webview_), x, y);
    return {};
}

Esito FinestraGtk::eval(const std::string& script) {
    LUMORA_SOLO_THREAD_UI(condiviso_->ui.su_thread_ui());
    webkit_web_view_evaluate_javascript(webview_, script.data(), static_cast<gssize>(script.size()),
                                        nullptr, nullptr, nullptr, nullptr, nullptr);
    return {};
}

Esito FinestraGtk::naviga(const std::string& url) {
    LUMORA_SOLO_THREAD_UI(condiviso_->ui.su_thread_ui());
    webkit_web_view_load_uri(webview_, url.c_str());
    return {};
}

Esito FinestraGtk::emetti(const std::string& evento, const std::string& json) {
    LUMORA_SOLO_THREAD_UI(condiviso_->ui.su_thread_ui());
    const std::string script = script_evento(evento, json);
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
    gtk_window_set_urgency_hint(finestra_, tipo.has_value());
    return {};
}

// ------------------------------------------------------------------ queries

Risultato<bool> FinestraGtk::visibile() const {
    LUMORA_SOLO_THREAD_UI(condiviso_->ui.su_thread_ui());
    return gtk_widget_get_visible(GTK_WIDGET(finestra_)) != FALSE;
}

Risultato<bool> FinestraGtk::a_fuoco() const {
    LUMORA_SOLO_THREAD_UI(condiviso_->ui.su_thread_ui());
    return gtk_window_is_active(finestra_) != FALSE;
}

Risultato<bool> FinestraGtk::minimizzata() const {
    LUMORA_SOLO_THREAD_UI(condiviso_->ui.su_thread_ui());
    GdkWindow* w = gtk_widget_get_window(GTK_WIDGET(finestra_));
    return w && (gdk_window_get_state(w) & GDK_WINDOW_STATE_ICONIFIED) != 0;
}

Risultato<bool> FinestraGtk::massimizzata() const {
    LUMORA_SOLO_THREAD_UI(condiviso_->ui.su_thread_ui());
    return gtk_window_is_maximized(finestra_) != FALSE;
}

Risultato<bool> FinestraGtk::schermo_intero() const {
    LUMORA_SOLO_THREAD_UI(condiviso_->ui.su_thread_ui());
    GdkWindow* w = gtk_widget_get_window(GTK_WIDGET(finestra_));
    return w && (gdk_window_get_state(w) & GDK_WINDOW_STATE_FULLSCREEN) != 0;
}

Risultato<double> FinestraGtk::fattore_scala() const {
    LUMORA_SOLO_THREAD_UI(condiviso_->ui.su_thread_ui());
    return static_cast<double>(scala());
}

Risultato<PosizioneFisica> FinestraGtk::posizione_esterna() const {
    LUMORA_SOLO_THREAD_UI(condiviso_->ui.su_thread_ui());
    const int s = scala();
    if (GdkWindow* w = gtk_widget_get_window(GTK_WIDGET(finestra_))) {
        GdkRectangle cornice;
        gdk_window_get_frame_extents(w, &cornice);
        return PosizioneFisica{cornice.x * s, cornice.y * s};
    }
    int x = 0;
    int y = 0;
    gtk_window_get_position(finestra_, &x, &y);
    return PosizioneFisica{x * s, y * s};
}

Risultato<DimensioneFisica> FinestraGtk::dimensione_esterna() const {
    LUMORA_SOLO_THREAD_UI(condiviso_->ui.su_thread_ui());
    const int s = scala();
    if (GdkWindow* w = gtk_widget_get_window(GTK_WIDGET(finestra_))) {
        GdkRectangle cornice;
        gdk_window_get_frame_extents(w, &cornice);
        return DimensioneFisica{cornice.width * s, cornice.height * s};
    }
    int larghezza = 0;
    int altezza = 0;
    gtk_window_get_size(finestra_, &larghezza, &altezza);
    return DimensioneFisica{larghezza * s, altezza * s};
}

Risultato<DimensioneFisica> FinestraGtk::dimensione_interna() const {
    LUMORA_SOLO_THREAD_UI(condiviso_->ui.su_thread_ui());
    const int s = scala();
    int larghezza = 0;
    int altezza = 0;
    gtk_window_get_size(finestra_, &larghezza, &altezza);
    return DimensioneFisica{larghezza * s, altezza * s};
}

namespace {

/// A monitor of GDK in physical pixels; none for none.
std::optional<Monitor> monitor_fisico(GdkMonitor* monitor) {
    if (!monitor) return std::nullopt;
    GdkRectangle area;
    GdkRectangle lavoro;
    gdk_monitor_get_geometry(monitor, &area);
    gdk_monitor_get_workarea(monitor, &lavoro);
    const int s = gdk_monitor_get_scale_factor(monitor);
    const auto fisico = [s](const GdkRectangle& r) {
        return RettangoloFisico{PosizioneFisica{r.x * s, r.y * s},
                                DimensioneFisica{r.width * s, r.height * s}};
    };
    Monitor m;
    const char* modello = gdk_monitor_get_model(monitor);
    m.nome = modello ? modello : "";
    m.area = fisico(area);
    m.area_lavoro = fisico(lavoro);
    m.fattore_scala = s;
    return m;
}

}  // namespace

Risultato<std::optional<Monitor>> FinestraGtk::monitor_corrente() const {
    LUMORA_SOLO_THREAD_UI(condiviso_->ui.su_thread_ui());
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(finestra_));
    GdkMonitor* monitor = nullptr;
    if (GdkWindow* w = gtk_widget_get_window(GTK_WIDGET(finestra_))) {
        monitor = gdk_display_get_monitor_at_window(display, w);
    } else {
        int x = 0;
        int y = 0;
        gtk_window_get_position(finestra_, &x, &y);
        monitor = gdk_display_get_monitor_at_point(display, x, y);
    }
    return monitor_fisico(monitor);
}

Risultato<std::vector<Monitor>> FinestraGtk::elenco_monitor() const {
    LUMORA_SOLO_THREAD_UI(condiviso_->ui.su_thread_ui());
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(finestra_));
    std::vector<Monitor> elenco;
    const int n = gdk_display_get_n_monitors(display);
    for (int i = 0; i < n; ++i) {
        if (auto m = monitor_fisico(gdk_display_get_monitor(display, i)))
            elenco.push_back(std::move(*m));
    }
    return elenco;
}

Risultato<std::optional<Monitor>> FinestraGtk::monitor_al_punto(double x, double y) const {
    LUMORA_SOLO_THREAD_UI(condiviso_->ui.su_thread_ui());
    // GDK places monitors in application pixels.
    const double s = scala();
    const auto logico_saturato = [s](double v) {
        const double l = std::floor(v / s);
        if (std::isnan(l)) return 0;
        return static_cast<int>(
            std::clamp(l, static_cast<double>(INT_MIN), static_cast<double>(INT_MAX)));
    };
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(finestra_));
    return monitor_fisico(
        gdk_display_get_monitor_at_point(display, logico_saturato(x), logico_saturato(y)));
}

Risultato<std::optional<Monitor>> FinestraGtk::monitor_primario() const {
    LUMORA_SOLO_THREAD_UI(condiviso_->ui.su_thread_ui());
    return monitor_fisico(
        gdk_display_get_primary_monitor(gtk_widget_get_display(GTK_WIDGET(finestra_))));
}

Risultato<std::string> FinestraGtk::url() const {
    LUMORA_SOLO_THREAD_UI(condiviso_->ui.su_thread_ui());
    const char* uri = webkit_web_view_get_uri(webview_);
    return std::string(uri ? uri : "");
}

Risultato<std::string> FinestraGtk::titolo() const {
    LUMORA_SOLO_THREAD_UI(condiviso_->ui.su_thread_ui());
    const char* t = gtk_window_get_title(finestra_);
    return std::string(t ? t : "");
}

}  // namespace lumora::shell::gtk
