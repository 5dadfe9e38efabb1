#pragma once
// The part of the page bridge that every backend shares: the page's API script, the
// WebView2 relay script, the texts that cross the bridge, and the local scheme's
// answers.
//
// A page calls window.__kxShell.invoke(cmd, args). The API object writes the call as
// one text and dispatches it as a CustomEvent on the top document; a relay hears it
// and posts it to the native side (GTK: a relay in its own script world adds the top
// document's location; WebView2: a main-world relay, the host reading the sender
// from the message's source). Answers and events come back as CustomEvents on the
// top document, each a text the API reads by position.
//
// The texts are read by position, so that a long payload is never scanned or parsed
// on its way: small header lines, then the body, which runs to the end.
//
//   call (API -> relay):     <id> \n <command as a JSON string> \n <body>
//   call (relay -> native):  <page URL, empty on WebView2> \n <call>
//                            (GTK: a call longer than one piece first sends the part
//                            up to its command's line with the length of the rest, and
//                            the rest in pieces once let through: shell/gtk/ponte.cpp)
//   body:   ""                                  no arguments
//           "a" <argument JSON>                 the argument object
//           "b" <Base64>                        raw bytes
//           "t" <key, JSON string> \n <argument JSON> \n <text>
//                                               the argument object, whose member
//                                               `key` (null in the JSON) is `text`
//   answer (relay -> API):   <id> \n <"1" resolves, "0" rejects> <JSON>
//   event (relay -> API):    <event as a JSON string> \n <payload JSON>
//
// JSON text never holds a raw line feed, and neither does a serialised URL.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "shell/comando.hpp"
#include "shell/contesto.hpp"

namespace lumora::shell::ponte {

/// The page-side API object: window.__kxShell.invoke(cmd, args), .listen(event, fn).
inline constexpr const char* OGGETTO_API = "__kxShell";
/// DOM events on the top document between the API object and a relay.
inline constexpr const char* EVENTO_CHIAMATA = "lumora-ponte:chiamata";
inline constexpr const char* EVENTO_RISPOSTA = "lumora-ponte:risposta";
inline constexpr const char* EVENTO_PAGINA = "lumora-ponte:evento";
/// A string member of the argument object at least this long (in UTF-16 units)
/// travels apart from the argument JSON (body "t").
inline constexpr std::size_t SOGLIA_TESTO_A_PARTE = 64 * 1024;
/// The most UTF-16 units that the header lines of a call (id and command, and the
/// empty URL line on WebView2) may take where the call is read before its rest:
/// command names are short, and a longer header is not a call.
inline constexpr std::size_t COMANDO_LUNGO = 4096;

/// `testo` with every `segnaposto` replaced by `valore`.
void sostituisci(std::string& testo, std::string_view segnaposto, std::string_view valore);
/// A bridge script with the shared names in place of @API@, @CHIAMATA@, @RISPOSTA@,
/// @EVENTO@ and @SOGLIA@; a backend's relay replaces its own placeholders after.
std::string con_nomi(std::string testo);

/// The page-side API object (main world, top frame, document start), the same on
/// every backend.
const std::string& script_api_pagina();

/// The WebView2 relay: a main-world script, added after script_api_pagina, that hears
/// the API's call events, posts them with window.chrome.webview.postMessage (a
/// string, without a URL) and hands the answers and events that come back by
/// chrome.webview "message" events (messaggio_risposta, messaggio_evento) to the API.
/// No-op when window.chrome.webview is missing, and in sub-frames.
const std::string& script_relay_webview2();

/// A call read from one posted message (GTK: the relay's text; WebView2: the string
/// from TryGetWebMessageAsString). `id` is the page's number of the call (WebView2
/// answers it with messaggio_risposta; unused on GTK, where the reply is carried by
/// the engine). The URL a page claims is NOT trusted on WebView2: the host sets
/// url_pagina from the message's Source.
struct MessaggioPonte {
    std::uint64_t id = 0;
    std::string comando;
    std::string url_pagina;
    /// The argument object's JSON text, or the raw bytes, or neither.
    std::optional<std::string> argomenti_json;
    std::optional<std::string> byte_base64;
    /// With argomenti_json: the key of the member carried apart (null in the JSON
    /// text), and its text.
    std::optional<std::string> chiave_a_parte;
    std::optional<std::string> testo_a_parte;
};

/// Reads a posted message; none when it is not one. Reads the header lines only:
/// the argument JSON and the payload are taken as they are.
std::optional<MessaggioPonte> leggi_messaggio(std::string_view testo);
/// Its first part: the three header lines of `testo` (URL, id, command), without the
/// body; `fine` is then where the body starts. The body is not looked at.
std::optional<MessaggioPonte> leggi_intestazione(std::string_view testo, std::size_t& fine);
/// Its second part: the body (everything after the command's line) into `m`. The long
/// part of the body (the argument JSON, the Base64 text, the text apart) keeps the
/// buffer of `corpo`, with no copy. False when it is not a body.
bool leggi_corpo(MessaggioPonte& m, std::string corpo);

/// The arguments of the core (Nucleo::ricevi_chiamata) for a message read by
/// leggi_messaggio; takes its texts.
ArgomentiPagina argomenti_pagina(MessaggioPonte& messaggio);

/// The string the WebView2 host posts back (PostWebMessageAsString) to settle call `id`.
std::string messaggio_risposta(std::uint64_t id, bool ok, std::string_view json);
/// The string the WebView2 host posts back to hand one event to the page's listeners.
std::string messaggio_evento(std::string_view evento, std::string_view json);
/// The event text the relays hand to the API (messaggio_evento without its tag).
std::string dettaglio_evento(std::string_view evento, std::string_view json);

/// The Content-Security-Policy common to every local page.
extern const char* const POLITICA_SICUREZZA_LOCALE;

/// The local scheme's pages, the same on every backend.
struct RispostaLocale {
    int stato = 404;       // 200 or 404
    std::string tipo;      // Content-Type
    std::string politica;  // Content-Security-Policy
    std::string corpo;
};
/// The answer to a request for `url` on the local scheme ("lumora-app" with host
/// "localhost" and no port): the page of the context's page table, decoded, with its
/// policy; "Not Found" with status 404 for anything else.
RispostaLocale risposta_locale(const ContestoApp& contesto, std::string_view url);
/// The 404 answer of the local scheme.
RispostaLocale risposta_non_trovata();

}  // namespace lumora::shell::ponte
