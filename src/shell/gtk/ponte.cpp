// The page bridge: the API object of the page's main world, the relay of the
// isolated world that alone reaches the native message handler, and the messages
// between them.
//
// A page calls window.__kxShell.invoke(cmd, args). The API object turns the call
// into JSON text and dispatches it as a CustomEvent on the top document. The relay,
// injected in the top frame only and living in its own script world, hears it,
// adds its own document's location and posts it to the message handler, which the
// main world cannot see. The answer comes back the same way. A frame of another
// origin cannot dispatch events on the top document and has neither the API object
// nor the relay, so it cannot reach the native side; window.postMessage is never
// listened to.

#include <string>
#include <string_view>

#include "shell/gtk/interno.hpp"
#include "util/json.hpp"

namespace lumora::shell::gtk {

namespace {

void sostituisci(std::string& testo, std::string_view segnaposto, std::string_view valore) {
    for (std::size_t i = testo.find(segnaposto); i != std::string::npos;
         i = testo.find(segnaposto, i + valore.size())) {
        testo.replace(i, segnaposto.size(), valore);
    }
}

std::string con_nomi(std::string testo) {
    sostituisci(testo, "@API@", util::stringa_json(ponte::OGGETTO_API));
    sostituisci(testo, "@GESTORE@", util::stringa_json(ponte::GESTORE_MESSAGGI));
    sostituisci(testo, "@CHIAMATA@", util::stringa_json(ponte::EVENTO_CHIAMATA));
    sostituisci(testo, "@RISPOSTA@", util::stringa_json(ponte::EVENTO_RISPOSTA));
    sostituisci(testo, "@EVENTO@", util::stringa_json(ponte::EVENTO_PAGINA));
    return testo;
}

// Main world, top frame, document start. Everything it uses is taken before any
// script of the page runs.
constexpr const char* API_PAGINA = R"JS((function () {
  "use strict";
  var nome = @API@;
  if (Object.prototype.hasOwnProperty.call(window, nome)) return;
  var doc = document;
  var invia = EventTarget.prototype.dispatchEvent;
  var ascolta = EventTarget.prototype.addEventListener;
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

  function invoke(cmd, args) {
    return new Promessa(function (risolvi, rifiuta) {
      var m = { id: ++sequenza, cmd: String(cmd) };
      try {
        if (args instanceof Buffer || Buffer.isView(args)) m.raw = base64(args);
        else if (args !== undefined && args !== null) m.args = inTesto(args);
      } catch (e) {
        rifiuta(String(e));
        return;
      }
      inAttesa.set(m.id, { risolvi: risolvi, rifiuta: rifiuta });
      invia.call(doc, new Evento(@CHIAMATA@, { detail: inTesto(m) }));
    });
  }

  ascolta.call(doc, @RISPOSTA@, function (e) {
    var m;
    try { m = daTesto(e.detail); } catch (_) { return; }
    var p = m && inAttesa.get(m.id);
    if (!p) return;
    inAttesa.delete(m.id);
    var valore;
    try { valore = daTesto(m.json); } catch (err) { p.rifiuta(String(err)); return; }
    if (m.ok === true) p.risolvi(valore); else p.rifiuta(valore);
  });

  ascolta.call(doc, @EVENTO@, function (e) {
    var m;
    try { m = daTesto(e.detail); } catch (_) { return; }
    var insieme = m && ascoltatori.get(m.event);
    if (!insieme) return;
    var payload;
    try { payload = daTesto(m.payload); } catch (_) { payload = m.payload; }
    insieme.forEach(function (fn) {
      try { fn({ event: m.event, payload: payload }); } catch (err) { setTimeout(function () { throw err; }); }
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

// Isolated world, top frame, document start.
constexpr const char* RELAY = R"JS((function () {
  "use strict";
  var mh = window.webkit && window.webkit.messageHandlers;
  var gestore = mh && mh[@GESTORE@];
  if (!gestore || window.__lumoraRelay) return;
  var doc = document;
  function allaPagina(tipo, m) {
    doc.dispatchEvent(new CustomEvent(tipo, { detail: JSON.stringify(m) }));
  }
  doc.addEventListener(@CHIAMATA@, function (e) {
    if (typeof e.detail !== "string") return;
    var m;
    try { m = JSON.parse(e.detail); } catch (_) { return; }
    if (!m || typeof m.id !== "number" || typeof m.cmd !== "string") return;
    var id = m.id;
    var uscita = { c: m.cmd, u: String(location.href) };
    if (typeof m.args === "string") uscita.a = m.args;
    if (typeof m.raw === "string") uscita.b = m.raw;
    gestore.postMessage(JSON.stringify(uscita)).then(function (r) {
      if (typeof r !== "string" || r.length === 0) {
        allaPagina(@RISPOSTA@, { id: id, ok: false, json: JSON.stringify("invalid answer") });
        return;
      }
      allaPagina(@RISPOSTA@, { id: id, ok: r.charAt(0) === "1", json: r.slice(1) });
    }, function (err) {
      allaPagina(@RISPOSTA@, { id: id, ok: false, json: JSON.stringify(String(err && err.message || err)) });
    });
  }, true);
  window.__lumoraRelay = {
    evento: function (nome, payload) { allaPagina(@EVENTO@, { event: nome, payload: payload }); }
  };
})();
)JS";

}  // namespace

const std::string& script_api_pagina() {
    static const std::string testo = con_nomi(API_PAGINA);
    return testo;
}

const std::string& script_relay() {
    static const std::string testo = con_nomi(RELAY);
    return testo;
}

std::string script_evento(const std::string& evento, const std::string& json) {
    return "window.__lumoraRelay&&window.__lumoraRelay.evento(" + util::stringa_json(evento) + "," +
           util::stringa_json(json) + ");";
}

std::optional<MessaggioPonte> leggi_messaggio_ponte(const std::string& testo) {
    const auto letto = util::leggi_json(testo);
    if (!letto || !letto->is_object()) return std::nullopt;
    const util::Json& m = *letto;
    const auto c = m.find("c");
    const auto u = m.find("u");
    if (c == m.end() || !c->is_string() || u == m.end() || !u->is_string()) return std::nullopt;
    MessaggioPonte messaggio;
    messaggio.comando = c->get<std::string>();
    messaggio.url_pagina = u->get<std::string>();
    if (const auto a = m.find("a"); a != m.end()) {
        if (!a->is_string()) return std::nullopt;
        messaggio.argomenti_json = a->get<std::string>();
    }
    if (const auto b = m.find("b"); b != m.end()) {
        if (!b->is_string()) return std::nullopt;
        messaggio.byte_base64 = b->get<std::string>();
    }
    return messaggio;
}

std::string testo_risposta(bool ok, const std::string& json) {
    return (ok ? "1" : "0") + json;
}

}  // namespace lumora::shell::gtk
