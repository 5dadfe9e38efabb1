// The shared part of the page bridge: scripts, the texts that cross it, the local
// scheme's answers. See ponte_pagina.hpp for the texts' layout.

#include "shell/ponte_pagina.hpp"

#include <algorithm>
#include <charconv>
#include <cstring>

#include "shell/finestra.hpp"
#include "util/json.hpp"
#include "util/url.hpp"

namespace lumora::shell::ponte {

namespace {

// Main world, top frame, document start. Everything it uses is taken before any
// script of the page runs.
constexpr const char* API_PAGINA = R"JS((function () {
  "use strict";
  var nome = @API@;
  if (window.top !== window || Object.prototype.hasOwnProperty.call(window, nome)) return;
  var doc = document;
  var metodo = Function.prototype.bind.bind(Function.prototype.call);
  var invia = metodo(EventTarget.prototype.dispatchEvent);
  var ascolta = metodo(EventTarget.prototype.addEventListener);
  var indice = metodo(String.prototype.indexOf), taglia = metodo(String.prototype.slice);
  var carattereA = metodo(String.prototype.charAt);
  var benFormato = String.prototype.isWellFormed ? metodo(String.prototype.isWellFormed) : null;
  var eArray = Array.isArray;
  var Evento = CustomEvent;
  var inTesto = JSON.stringify, daTesto = JSON.parse;
  var Promessa = Promise, Mappa = Map, Buffer = ArrayBuffer, Byte = Uint8Array;
  var aBase64 = btoa, carattere = String.fromCharCode;
  var sequenza = 0, inAttesa = new Mappa(), ascoltatori = new Mappa(), prossimo = 0;

  function base64(dati) {
    var b = dati instanceof Buffer ? new Byte(dati) : new Byte(dati.buffer, dati.byteOffset, dati.byteLength);
    var s = "";
    for (var i = 0; i < b.length; i += 32768) s += carattere.apply(null, b.subarray(i, i + 32768));
    return aBase64(s);
  }

  // A text the native side can take as it is: long, well formed, without NUL.
  function aParte(v) {
    return typeof v === "string" && v.length >= @SOGLIA@ && benFormato !== null &&
      benFormato(v) && indice(v, "\u0000") < 0;
  }

  // The body of a call with arguments (see the layout of the bridge's texts). The
  // first long text member of the argument object travels after the JSON, unwritten
  // and unread by either side's JSON code; the JSON holds null in its place. The
  // JSON writer reads each member once, and hands it to the replacer as it is.
  function corpo(args) {
    var chiave, testo, json;
    if (typeof args === "object" && !eArray(args) && benFormato !== null) {
      json = inTesto(args, function (k, v) {
        if (this === args && chiave === undefined && aParte(v)) {
          chiave = k;
          testo = v;
          return null;
        }
        return v;
      });
    } else {
      json = inTesto(args);
    }
    if (json === undefined) return "";
    return chiave === undefined ? "a" + json : "t" + inTesto(chiave) + "\n" + json + "\n" + testo;
  }

  function invoke(cmd, args) {
    return new Promessa(function (risolvi, rifiuta) {
      var id = ++sequenza;
      var testa = id + "\n" + inTesto(String(cmd)) + "\n";
      var resto = "";
      try {
        if (args instanceof Buffer || Buffer.isView(args)) resto = "b" + base64(args);
        else if (args !== undefined && args !== null) resto = corpo(args);
      } catch (e) {
        rifiuta(String(e));
        return;
      }
      inAttesa.set(id, { risolvi: risolvi, rifiuta: rifiuta });
      invia(doc, new Evento(@CHIAMATA@, { detail: testa + resto }));
    });
  }

  ascolta(doc, @RISPOSTA@, function (e) {
    var d = e.detail;
    if (typeof d !== "string") return;
    var fine = indice(d, "\n");
    if (fine < 1) return;
    var id = +taglia(d, 0, fine);
    var p = inAttesa.get(id);
    if (!p) return;
    inAttesa.delete(id);
    var valore;
    try { valore = daTesto(taglia(d, fine + 2)); } catch (err) { p.rifiuta(String(err)); return; }
    if (carattereA(d, fine + 1) === "1") p.risolvi(valore); else p.rifiuta(valore);
  });

  ascolta(doc, @EVENTO@, function (e) {
    var d = e.detail;
    if (typeof d !== "string") return;
    var fine = indice(d, "\n");
    if (fine < 0) return;
    var evento;
    try { evento = daTesto(taglia(d, 0, fine)); } catch (_) { return; }
    var insieme = typeof evento === "string" && ascoltatori.get(evento);
    if (!insieme) return;
    var testo = taglia(d, fine + 1), payload;
    try { payload = daTesto(testo); } catch (_) { payload = testo; }
    insieme.forEach(function (fn) {
      try { fn({ event: evento, payload: payload }); } catch (err) { setTimeout(function () { throw err; }); }
    });
  });

  function listen(evento, fn) {
    evento = String(evento);
    if (typeof fn !== "function") return Promessa.reject("listen needs a function");
    // The handler counts from now, so that stopping another listener of the same
    // event meanwhile does not make the native side forget the event.
    var id = ++prossimo;
    var insieme = ascoltatori.get(evento);
    if (!insieme) { insieme = new Mappa(); ascoltatori.set(evento, insieme); }
    insieme.set(id, fn);
    function togli() {
      var s = ascoltatori.get(evento);
      if (!s || !s.delete(id)) return false;
      if (s.size === 0) { ascoltatori.delete(evento); return true; }
      return false;
    }
    return invoke("shell:evento|ascolta", { evento: evento }).then(function () {
      return function unlisten() {
        if (togli()) invoke("shell:evento|smetti", { evento: evento }).catch(function () {});
      };
    }, function (err) {
      togli();
      throw err;
    });
  }

  // A primary-button press inside an element marked data-kx-drag-region (and not on
  // a control inside it marked data-kx-drag-region="false") starts moving the window.
  window.addEventListener("mousedown", function (e) {
    if (e.button !== 0 || e.detail > 1 || !e.isTrusted) return;
    var el = e.target && e.target.closest ? e.target.closest("[data-kx-drag-region]") : null;
    if (!el || el.getAttribute("data-kx-drag-region") === "false") return;
    e.preventDefault();
    invoke("shell:finestra|trascina", {}).catch(function () {});
  }, true);

  Object.defineProperty(window, nome, {
    value: Object.freeze({ invoke: invoke, listen: listen }),
    enumerable: false, configurable: false, writable: false
  });
})();
)JS";

// Main world, after the API, top frame. The host reads the sender from the message's
// source, so the message carries no URL (its first line is empty).
constexpr const char* RELAY_WEBVIEW2 = R"JS((function () {
  "use strict";
  var wv = window.chrome && window.chrome.webview;
  if (window.top !== window || !wv || typeof wv.postMessage !== "function" ||
      typeof wv.addEventListener !== "function") return;
  var applica = Reflect.apply, posta = wv.postMessage, ascoltaWv = wv.addEventListener;
  var metodo = Function.prototype.bind.bind(Function.prototype.call);
  var invia = metodo(EventTarget.prototype.dispatchEvent);
  var ascolta = metodo(EventTarget.prototype.addEventListener);
  var indice = metodo(String.prototype.indexOf), taglia = metodo(String.prototype.slice);
  var carattereA = metodo(String.prototype.charAt);
  var Evento = CustomEvent, inTesto = JSON.stringify, doc = document;
  var CIFRE = /^[0-9]{1,16}$/;
  var prova = metodo(RegExp.prototype.test);
  function allaPagina(tipo, testo) { invia(doc, new Evento(tipo, { detail: testo })); }
  ascolta(doc, @CHIAMATA@, function (e) {
    var d = e.detail;
    if (typeof d !== "string") return;
    var fine = indice(d, "\n");
    if (fine < 1 || !prova(CIFRE, taglia(d, 0, fine))) return;
    try {
      applica(posta, wv, ["\n" + d]);
    } catch (err) {
      allaPagina(@RISPOSTA@, taglia(d, 0, fine) + "\n0" + inTesto(String(err && err.message || err)));
    }
  }, true);
  applica(ascoltaWv, wv, ["message", function (e) {
    var d = e.data;
    if (typeof d !== "string") return;
    var tipo = carattereA(d, 0);
    if (tipo === "r") {
      // r <id> \n <0|1> <JSON>
      var fine = indice(d, "\n");
      if (fine < 2 || fine > 17 || !prova(CIFRE, taglia(d, 1, fine))) return;
      var esito = carattereA(d, fine + 1);
      if (esito !== "0" && esito !== "1") return;
      allaPagina(@RISPOSTA@, taglia(d, 1));
    } else if (tipo === "e") {
      allaPagina(@EVENTO@, taglia(d, 1));
    }
  }]);
})();
)JS";

/// The header line that starts at `inizio` and ends before the next line feed; none
/// when there is no line feed.
std::optional<std::string_view> riga(std::string_view testo, std::size_t& inizio) {
    // On success `inizio` moves past the line feed, so repeated calls read successive lines; on
    // failure it stays where it was. The returned view points into `testo` and is valid only as
    // long as that buffer is.
    const auto fine = testo.find('\n', inizio);
    if (fine == std::string_view::npos) return std::nullopt;
    const std::string_view r = testo.substr(inizio, fine - inizio);
    inizio = fine + 1;
    return r;
}

/// A JSON string's value; none for anything else.
std::optional<std::string> stringa(std::string_view json) {
    // The size test comes first because a lone quote is both the first and the last character, and
    // would otherwise pass as a complete string.
    if (json.size() < 2 || json.front() != '"' || json.back() != '"') return std::nullopt;
    // A plain name, printable ASCII with no quote or escape inside (every command
    // name is one), is its own value: no parser needed.
    const std::string_view dentro = json.substr(1, json.size() - 2);
    // Bytes of a multi-byte UTF-8 character fail this range whether char is signed (they are
    // negative) or unsigned (they exceed 0x7e), so such names go to the parser. An empty string
    // passes and gives an empty name.
    if (std::all_of(dentro.begin(), dentro.end(),
                    [](char c) { return c >= 0x20 && c <= 0x7e && c != '"' && c != '\\'; })) {
        return std::string(dentro);
    }
    // Reached by names with escapes, control characters, inner quotes or non-ASCII text. The outer
    // quotes alone prove nothing here: "a"b" has them too, and it is the parser that turns it
    // down.
    auto letto = util::leggi_json(json);
    if (!letto || !letto->is_string()) return std::nullopt;
    // The parsed document is a local that is about to go away, so its string is moved out instead
    // of copied.
    return std::move(letto->get_ref<std::string&>());
}

const char* const HOST_LOCALE = "localhost";

/// `testo` when it is an http(s) origin and nothing more, written as the URL parser
/// writes it (so that it cannot carry anything else into the policy).
std::optional<std::string> origine_esatta(const std::string& testo) {
    const auto url = util::Url::analizza(testo);
    if (!url || (url->scheme() != "https" && url->scheme() != "http")) return std::nullopt;
    const std::string origine = url->origin();
    // Comparing with the parser's own spelling refuses whatever the origin leaves out or rewrites:
    // a path, a query, user information or capitals in the host.
    if (origine != testo) return std::nullopt;
    // The origin is pasted into a policy where ';' ends a directive and a space separates sources,
    // so a character outside this list refuses the whole text. '*' is not in the list either,
    // which keeps wildcard hosts out.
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
    // Starts from a copy of the common policy, so an addition for one page does not reach the
    // others.
    std::string politica = POLITICA_SICUREZZA_LOCALE;
    const auto voce = contesto.connessioni_pagine.find(chiave);
    if (voce == contesto.connessioni_pagine.end()) return politica;
    // A page's connect-src replaces default-src for fetches instead of adding to it, so 'self' has
    // to be repeated or the page could no longer fetch from its own origin. When the configured
    // text is not an exact origin, the common policy stands unchanged and fetches stay limited to
    // 'self'.
    if (const auto origine = origine_esatta(voce->second))
        politica += "; connect-src 'self' " + *origine;
    return politica;
}

}  // namespace

// `segnaposto` must not be empty: an empty text is found at every position, and the loop would not
// end.
void sostituisci(std::string& testo, std::string_view segnaposto, std::string_view valore) {
    // The search goes on after the inserted value, so a value that contains the placeholder itself
    // is not replaced again.
    for (std::size_t i = testo.find(segnaposto); i != std::string::npos;
         i = testo.find(segnaposto, i + valore.size())) {
        testo.replace(i, segnaposto.size(), valore);
    }
}

// The names go in as JSON strings, quotes included, so the scripts write the placeholders bare:
// `var nome = @API@;` becomes `var nome = "__kxShell";`. The threshold goes in as a plain number,
// 65536. A placeholder that a script does not use is simply not found, which lets one function
// serve scripts with different needs.
std::string con_nomi(std::string testo) {
    sostituisci(testo, "@API@", util::stringa_json(OGGETTO_API));
    sostituisci(testo, "@CHIAMATA@", util::stringa_json(EVENTO_CHIAMATA));
    sostituisci(testo, "@RISPOSTA@", util::stringa_json(EVENTO_RISPOSTA));
    sostituisci(testo, "@EVENTO@", util::stringa_json(EVENTO_PAGINA));
    sostituisci(testo, "@SOGLIA@", std::to_string(SOGLIA_TESTO_A_PARTE));
    return testo;
}

// The text is built on the first call and kept until the program ends, so the reference stays
// valid. Initialisation of a static local is thread-safe, so the first call may come from any
// thread.
const std::string& script_api_pagina() {
    static const std::string testo = con_nomi(API_PAGINA);
    return testo;
}

// Built once and kept like the API script, and by the same substitution: both sides must use
// identical event names, or calls and answers would not meet.
const std::string& script_relay_webview2() {
    static const std::string testo = con_nomi(RELAY_WEBVIEW2);
    return testo;
}

std::optional<MessaggioPonte> leggi_intestazione(std::string_view testo, std::size_t& fine) {
    MessaggioPonte m;
    std::size_t pos = 0;
    const auto url = riga(testo, pos);
    // Each line is read only if the one before it was found, so testing `comando` alone later
    // covers all three.
    const auto id = url ? riga(testo, pos) : std::nullopt;
    const auto comando = id ? riga(testo, pos) : std::nullopt;
    // Sixteen digits is also the limit in the relay script's pattern, and the largest such number,
    // 9999999999999999, fits easily in 64 bits.
    if (!comando || id->empty() || id->size() > 16) return std::nullopt;
    const auto [fine_id, errore] = std::from_chars(id->data(), id->data() + id->size(), m.id);
    // from_chars stops at the first character that is not a digit, so the end has to be compared
    // too: "12x" would otherwise be read as 12. A sign or a leading space fails at once.
    if (errore != std::errc() || fine_id != id->data() + id->size()) return std::nullopt;
    auto nome = stringa(*comando);
    if (!nome) return std::nullopt;
    m.comando = std::move(*nome);
    m.url_pagina = std::string(*url);
    // Written only on success; a caller must not use it after a refusal. For the text
    // \n7\n"x"\na{} the body starts at 7.
    fine = pos;
    return m;
}

// Reads the tag in the first character and stores the rest. Every check comes before the first
// write to `m`, so a false return leaves `m` as it was. An empty body is valid and means a call
// without arguments, with all the optional members left empty.
bool leggi_corpo(MessaggioPonte& m, std::string corpo) {
    if (corpo.empty()) return true;
    // The long part keeps the body's own buffer: what stands before it is taken off the
    // front, in place.
    const auto prendi_da = [&corpo](std::size_t pos) {
        // erase shifts the tail down within the same buffer and the move then hands that buffer
        // over. `corpo` is spent afterwards, and views into it no longer hold, so this must be the
        // last use on each path.
        corpo.erase(0, pos);
        return std::move(corpo);
    };
    switch (corpo.front()) {
        case 'a':
            m.argomenti_json = prendi_da(1);
            return true;
        case 'b':
            m.byte_base64 = prendi_da(1);
            return true;
        case 't': {
            // For t"k"\n{"k":null}\nabc, reading starts at 1, after the tag. The key's line leaves
            // `pos` at 5 and the JSON's line leaves it at 16, where "abc" begins. The text may
            // hold line feeds of its own, since only the first two are looked for.
            const std::string_view testo = corpo;
            std::size_t pos = 1;
            const auto chiave = riga(testo, pos);
            auto nome_chiave = chiave ? stringa(*chiave) : std::nullopt;
            const auto json = nome_chiave ? riga(testo, pos) : std::nullopt;
            // Covers three cases at once: no line feed after the key, a key that is not a JSON
            // string, and no line feed after the JSON.
            if (!json) return false;
            // The key and the JSON are stored as strings of their own before the text is taken,
            // because `json` is a view into the buffer that prendi_da is about to shift.
            m.chiave_a_parte = std::move(*nome_chiave);
            m.argomenti_json = std::string(*json);
            m.testo_a_parte = prendi_da(pos);
            return true;
        }
        // An unknown tag refuses the body, and through leggi_messaggio the whole message, rather
        // than passing it on as a call without arguments.
        default:
            return false;
    }
}

std::optional<MessaggioPonte> leggi_messaggio(std::string_view testo) {
    std::size_t pos = 0;
    auto m = leggi_intestazione(testo, pos);
    // The header reader sets `pos` and the body reader gets everything from there on. That
    // substring is the one copy of the body made here; leggi_corpo then reuses its buffer for the
    // long part.
    if (!m || !leggi_corpo(*m, std::string(testo.substr(pos)))) return std::nullopt;
    return m;
}

ArgomentiPagina argomenti_pagina(MessaggioPonte& messaggio) {
    // leggi_corpo fills either the bytes or the JSON, never both, so the order of these tests
    // decides nothing for a message it has read. The texts are moved out but the optionals stay
    // engaged, so a second call on the same message would yield emptied strings.
    if (messaggio.byte_base64)
        return ArgomentiPagina::byte_base64(std::move(*messaggio.byte_base64));
    // A call with an empty body ends here, with default arguments, which keeps it distinct from
    // one that passed an empty object (body "a{}").
    if (!messaggio.argomenti_json) return {};
    if (messaggio.chiave_a_parte && messaggio.testo_a_parte) {
        return ArgomentiPagina::json_con_testo(std::move(*messaggio.argomenti_json),
                                               std::move(*messaggio.chiave_a_parte),
                                               std::move(*messaggio.testo_a_parte));
    }
    return ArgomentiPagina::json(std::move(*messaggio.argomenti_json));
}

std::string messaggio_risposta(std::uint64_t id, bool ok, std::string_view json) {
    char cifre[24];
    // A 64-bit number has at most 20 digits, so 24 characters always suffice and the error code
    // need not be looked at.
    char* const fine = std::to_chars(cifre, cifre + sizeof cifre, id).ptr;
    // One allocation: an answer may be long.
    std::string testo;
    // Tag, digits, line feed with outcome, then the JSON: id 7 resolved with null gives r7\n1null,
    // 1 + 1 + 2 + 4 = 8 characters.
    testo.reserve(1 + static_cast<std::size_t>(fine - cifre) + 2 + json.size());
    testo += 'r';
    testo.append(cifre, static_cast<std::size_t>(fine - cifre));
    testo += ok ? "\n1" : "\n0";
    testo.append(json);
    return testo;
}

std::string dettaglio_evento(std::string_view evento, std::string_view json) {
    // Writing the name as a JSON string escapes any line feed in it, so the first raw one is the
    // separator that the API script looks for. The payload follows untouched.
    std::string testo = util::stringa_json(evento);
    testo += '\n';
    testo.append(json);
    return testo;
}

std::string messaggio_evento(std::string_view evento, std::string_view json) {
    // The relay tells messages apart by this first character, 'e' for an event and 'r' for an
    // answer, and cuts it off before handing the text to the page.
    std::string testo(1, 'e');
    testo += dettaglio_evento(evento, json);
    return testo;
}

// The pages are single documents with inline style and script. They may show
// https images (covers) and data: images; no script, frame or plugin from elsewhere.
const char* const POLITICA_SICUREZZA_LOCALE =
    "default-src 'self' 'unsafe-inline'; img-src 'self' https: data:; object-src 'none'; "
    "base-uri 'none'; frame-ancestors 'none'";

RispostaLocale risposta_locale(const ContestoApp& contesto, std::string_view url) {
    const auto analizzato = util::Url::analizza(url);
    // Scheme, host and port must all match; a URL that does not parse, or that names a port, falls
    // through to the 404 like an unknown path.
    if (analizzato && analizzato->scheme() == SCHEMA_LOCALE &&
        analizzato->hostname() == HOST_LOCALE && analizzato->port().empty()) {
        // The path alone picks the page, so a query or a fragment in the URL changes nothing. The
        // same text is the key for the page's policy, so both tables must spell a page's path
        // alike.
        const std::string percorso(analizzato->pathname());
        if (auto pagina = contesto.tabella_risorse.cerca(percorso)) {
            RispostaLocale r;
            r.stato = 200;
            r.tipo = "text/html; charset=utf-8";
            r.politica = politica_pagina(contesto, percorso);
            r.corpo = std::move(*pagina);
            return r;
        }
    }
    return risposta_non_trovata();
}

RispostaLocale risposta_non_trovata() {
    RispostaLocale r;
    r.stato = 404;
    r.tipo = "text/plain; charset=utf-8";
    // No page was found, so there is no outside origin to add: the error answer carries the common
    // policy.
    r.politica = POLITICA_SICUREZZA_LOCALE;
    r.corpo = "Not Found";
    return r;
}

}  // namespace lumora::shell::ponte
