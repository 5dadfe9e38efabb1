// The navigation decisions of a GTK window: which top-frame navigations and new-window
// requests the navigation hook hears of, with the user's action behind them, and the
// load phases of the top frame.

#include <algorithm>
#include <array>
#include <string_view>

#include "shell/gtk/estensione/estensione.hpp"
#include "shell/gtk/estensione/protocollo.hpp"
#include "shell/gtk/finestra_gtk.hpp"
#include "util/url.hpp"

namespace lumora::shell::gtk {

namespace {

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

/// How long after the user's action in the window a request that the engine says a
/// user's gesture caused may still use it: as long as the web's transient user
/// activation lasts (the engine carries a gesture over to the page's timers for up to
/// a second, and a busy machine may take more to deliver the request).
constexpr gint64 AZIONE_RECENTE_US = 5 * 1000 * 1000;

/// How many of the latest navigations keep their gesture for the web process's
/// stopped requests.
constexpr std::size_t GESTI_RICORDATI = 32;

}  // namespace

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
    // The hook's judgement is what counts; nothing loads here whatever it says.
    (void)consentita(uri, azione_utente(true));
}

void FinestraGtk::su_processo_terminato(WebKitWebView*, WebKitWebProcessTerminationReason,
                                        gpointer dati) {
    auto* self = static_cast<FinestraGtk*>(dati);
    protetto([self] {
        if (Nucleo* nucleo = self->condiviso_->nucleo) nucleo->documento_nuovo(self->etichetta_);
    });
}
}  // namespace lumora::shell::gtk
