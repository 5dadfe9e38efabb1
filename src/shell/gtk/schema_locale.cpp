// The local scheme on WebKitGTK: the shared answers (shell/ponte_pagina.hpp) handed
// to the engine with their headers.

#include <string>
#include <string_view>

#include "shell/gtk/interno.hpp"
#include "shell/gtk/risorse_glib.hpp"

namespace lumora::shell::gtk {

namespace {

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
        Nucleo* nucleo = condiviso ? condiviso->nucleo.load() : nullptr;
        const char* uri = webkit_uri_scheme_request_get_uri(richiesta);
        ponte::RispostaLocale r = nucleo
                                      ? ponte::risposta_locale(nucleo->contesto(), uri ? uri : "")
                                      : ponte::risposta_non_trovata();
        rispondi(richiesta, static_cast<guint>(r.stato), r.tipo.c_str(), std::move(r.corpo),
                 r.politica);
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
