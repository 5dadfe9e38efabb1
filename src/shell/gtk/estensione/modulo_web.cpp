// The client's module inside WebKit's web process. It stops a top-frame document
// request to an origin that the window does not allow before the request leaves, and
// hands the address to the window instead, which judges it with its own navigation
// filter. The stopped request is pointed at a stand-in address that nothing serves
// (see protocollo.hpp). Sub-frames and sub-resources are never touched.
//
// A page asks its window for its rules when it is made ("lumora-regole"; the answer
// is a list of allowed origins). Until the answer arrives, and for a window that
// sends none, nothing is stopped here.
//
// Which request is the top frame's document: the page's URI follows the top frame's
// provisional load (it changes when that load starts and when it is redirected), and
// no other frame changes it. So a request whose address is the page's URI, or a
// redirect whose response is for the page's URI, belongs to the top frame's load.

#include <webkit2/webkit-web-extension.h>

#include <cstring>
#include <string>
#include <vector>

#include "shell/gtk/estensione/protocollo.hpp"

namespace {

using namespace lumora::shell::gtk::estensione;

struct Regole {
    bool ricevute = false;
    std::vector<std::string> origini;
};

Regole* regole_di(WebKitWebPage* pagina) {
    return static_cast<Regole*>(g_object_get_data(G_OBJECT(pagina), "lumora-regole"));
}

void su_regole(GObject* sorgente, GAsyncResult* risultato, gpointer) {
    WebKitWebPage* pagina = WEBKIT_WEB_PAGE(sorgente);
    WebKitUserMessage* risposta =
        webkit_web_page_send_message_to_view_finish(pagina, risultato, nullptr);
    if (!risposta) return;
    GVariant* corpo = webkit_user_message_get_parameters(risposta);
    Regole* regole = regole_di(pagina);
    if (regole && corpo && g_variant_is_of_type(corpo, G_VARIANT_TYPE_STRING_ARRAY)) {
        gsize n = 0;
        const gchar** voci = g_variant_get_strv(corpo, &n);
        for (gsize i = 0; i < n; ++i) regole->origini.emplace_back(voci[i]);
        g_free(voci);
        regole->ricevute = !regole->origini.empty();
    }
    g_object_unref(risposta);
}

gboolean su_richiesta(WebKitWebPage* pagina, WebKitURIRequest* richiesta, WebKitURIResponse* rinvio,
                      gpointer) {
    Regole* regole = regole_di(pagina);
    if (!regole || !regole->ricevute) return FALSE;
    const char* indirizzo = webkit_uri_request_get_uri(richiesta);
    const char* della_pagina = webkit_web_page_get_uri(pagina);
    if (!indirizzo || !della_pagina) return FALSE;
    const bool documento_principale =
        rinvio ? (std::strcmp(della_pagina, indirizzo) == 0 ||
                  std::strcmp(della_pagina, webkit_uri_response_get_uri(rinvio)) == 0)
               : std::strcmp(della_pagina, indirizzo) == 0;
    if (!documento_principale) return FALSE;
    if (!da_fermare(indirizzo, regole->origini)) return FALSE;
    // The address goes to the window; the request goes nowhere.
    WebKitUserMessage* messaggio =
        webkit_user_message_new(MESSAGGIO_ESTERNA, g_variant_new_string(indirizzo));
    webkit_web_page_send_message_to_view(pagina, messaggio, nullptr, nullptr, nullptr);
    webkit_uri_request_set_uri(richiesta, INDIRIZZO_FERMATO);
    return FALSE;
}

void su_pagina(WebKitWebExtension*, WebKitWebPage* pagina, gpointer) {
    g_object_set_data_full(G_OBJECT(pagina), "lumora-regole", new Regole(),
                           [](gpointer p) { delete static_cast<Regole*>(p); });
    g_signal_connect(pagina, "send-request", G_CALLBACK(su_richiesta), nullptr);
    WebKitUserMessage* domanda = webkit_user_message_new(MESSAGGIO_REGOLE, nullptr);
    webkit_web_page_send_message_to_view(pagina, domanda, nullptr, su_regole, nullptr);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension* estensione) {
    g_signal_connect(estensione, "page-created", G_CALLBACK(su_pagina), nullptr);
}
