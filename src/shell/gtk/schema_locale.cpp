// The local scheme: the pages of the context's page table, decoded on each request.

#include <optional>
#include <string>
#include <string_view>

#include "shell/gtk/interno.hpp"
#include "shell/gtk/risorse_glib.hpp"
#include "util/url.hpp"

namespace lumora::shell::gtk {

// The pages are single documents with inline style and script. They may show
// https images (covers) and data: images; no script, frame or plugin from elsewhere.
const char* const POLITICA_SICUREZZA_LOCALE =
    "default-src 'self' 'unsafe-inline'; img-src 'self' https: data:; object-src 'none'; "
    "base-uri 'none'; frame-ancestors 'none'";

namespace {

constexpr const char* HOST_LOCALE = "localhost";

/// `testo` when it is an http(s) origin and nothing more, written as the URL parser
/// writes it (so that it cannot carry anything else into the policy).
std::optional<std::string> origine_esatta(const std::string& testo) {
    const auto url = util::Url::analizza(testo);
    if (!url || (url->scheme() != "https" && url->scheme() != "http")) return std::nullopt;
    const std::string origine = url->origin();
    if (origine != testo) return std::nullopt;
    for (const char c : origine) {
        const bool ammesso = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
                             c == '-' || c == ':' || c == '/' || c == '[' || c == ']';
        if (!ammesso) return std::nullopt;
    }
    return origine;
}

/// The policy of the page `chiave`: the common one, and the page's own outside origin,
/// when it has one, as the only other place it may fetch from.
std::string politica_pagina(const ContestoApp& contesto, std::string_view chiave) {
    std::string politica = POLITICA_SICUREZZA_LOCALE;
    const auto voce = contesto.connessioni_pagine.find(chiave);
    if (voce == contesto.connessioni_pagine.end()) return politica;
    if (const auto origine = origine_esatta(voce->second))
        politica += "; connect-src 'self' " + *origine;
    return politica;
}

void rispondi(WebKitURISchemeRequest* richiesta, guint stato, const char* tipo, std::string corpo,
              const std::string& politica) {
    const auto lunghezza = static_cast<gint64>(corpo.size());
    const BytesG byte(g_bytes_new(corpo.data(), corpo.size()));
    const OggettoG<GInputStream> flusso(g_memory_input_stream_new_from_bytes(byte.get()));
    const OggettoG<WebKitURISchemeResponse> risposta(
        webkit_uri_scheme_response_new(flusso.get(), lunghezza));
    webkit_uri_scheme_response_set_status(risposta.get(), stato, nullptr);
    webkit_uri_scheme_response_set_content_type(risposta.get(), tipo);
    SoupMessageHeaders* intestazioni = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(intestazioni, "Content-Type", tipo);
    soup_message_headers_append(intestazioni, "Content-Security-Policy", politica.c_str());
    soup_message_headers_append(intestazioni, "X-Content-Type-Options", "nosniff");
    webkit_uri_scheme_response_set_http_headers(risposta.get(), intestazioni);  // takes the headers
    webkit_uri_scheme_request_finish_with_response(richiesta, risposta.get());
}

void servi(WebKitURISchemeRequest* richiesta, gpointer dati) {
    protetto([&] {
        const auto condiviso = static_cast<std::weak_ptr<Condiviso>*>(dati)->lock();
        std::optional<std::string> pagina;
        std::string politica = POLITICA_SICUREZZA_LOCALE;
        const char* uri = webkit_uri_scheme_request_get_uri(richiesta);
        const auto url = util::Url::analizza(uri ? uri : "");
        Nucleo* nucleo = condiviso ? condiviso->nucleo.load() : nullptr;
        if (nucleo && url && url->hostname() == HOST_LOCALE && url->port().empty()) {
            const ContestoApp& contesto = nucleo->contesto();
            pagina = contesto.tabella_risorse.cerca(url->pathname());
            if (pagina) politica = politica_pagina(contesto, url->pathname());
        }
        if (pagina) {
            rispondi(richiesta, 200, "text/html; charset=utf-8", std::move(*pagina), politica);
        } else {
            rispondi(richiesta, 404, "text/plain; charset=utf-8", "Not Found", politica);
        }
    });
}

void elimina(gpointer dati) {
    delete static_cast<std::weak_ptr<Condiviso>*>(dati);
}

}  // namespace

void registra_schema_locale(WebKitWebContext* contesto,
                            const std::shared_ptr<Condiviso>& condiviso) {
    webkit_web_context_register_uri_scheme(contesto, SCHEMA_LOCALE, servi,
                                           new std::weak_ptr<Condiviso>(condiviso), elimina);
    // Secure like https, so that the local pages are a secure context. Not CORS-enabled:
    // the local pages fetch nothing from it, and remote pages must not read them.
    webkit_security_manager_register_uri_scheme_as_secure(
        webkit_web_context_get_security_manager(contesto), SCHEMA_LOCALE);
}

}  // namespace lumora::shell::gtk
