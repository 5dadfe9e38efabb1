// The GTK relay of the page bridge: the script of an isolated world that alone
// reaches the native message handler.
//
// The page's API object (shell/ponte_pagina.cpp) dispatches each call as a
// CustomEvent on the top document. The relay, injected in the top frame only and
// living in its own script world, hears it, puts its own document's location in
// front and posts it to the message handler, which the main world cannot see. The
// answer comes back as the handler's reply, and the relay hands it to the API as
// another event. A frame of another origin cannot dispatch events on the top
// document and has neither the API object nor the relay, so it cannot reach the
// native side; window.postMessage is never listened to.

#include <string>
#include <string_view>

#include "shell/gtk/interno.hpp"
#include "util/json.hpp"

namespace lumora::shell::gtk {

namespace {

std::string con_nomi(std::string testo) {
    testo = ponte::con_nomi(std::move(testo));
    ponte::sostituisci(testo, "@GESTORE@", util::stringa_json(ponte::GESTORE_MESSAGGI));
    ponte::sostituisci(testo, "@PEZZO@", std::to_string(ponte::PEZZO_RELAY));
    return testo;
}

// Isolated world, top frame, document start. The page's call text goes on unread
// behind the location line: a serialised URL holds no line feed, so nothing in the
// call can change the line the native side takes for the sender. A call whose long
// part (the argument JSON, raw bytes, a text member apart) is longer than one piece
// is posted as an array: the message up to that part, the part's length, then the
// part in pieces (never splitting a surrogate pair), which the native side appends
// one by one.
constexpr const char* RELAY = R"JS((function () {
  "use strict";
  var mh = window.webkit && window.webkit.messageHandlers;
  var gestore = mh && mh[@GESTORE@];
  if (!gestore || window.__lumoraRelay) return;
  var doc = document;
  var CIFRE = /^[0-9]{1,16}$/;
  var PEZZO = @PEZZO@;
  // Where the long part of call text `d` starts; -1 when it has none.
  function coda(d) {
    var dopoId = d.indexOf("\n");
    var dopoComando = d.indexOf("\n", dopoId + 1);
    if (dopoComando < 0) return -1;
    var tipo = d.charAt(dopoComando + 1);
    if (tipo === "a" || tipo === "b") return dopoComando + 2;
    if (tipo !== "t") return -1;
    var dopoChiave = d.indexOf("\n", dopoComando + 2);
    var dopoJson = dopoChiave < 0 ? -1 : d.indexOf("\n", dopoChiave + 1);
    return dopoJson < 0 ? -1 : dopoJson + 1;
  }
  function messaggio(u, d) {
    if (d.length <= PEZZO) return u + "\n" + d;
    var inizio = coda(d);
    if (inizio < 0 || d.length - inizio <= PEZZO) return u + "\n" + d;
    var parti = [u + "\n" + d.slice(0, inizio), d.length - inizio];
    for (var a = inizio; a < d.length;) {
      var b = Math.min(d.length, a + PEZZO);
      if (b < d.length) {
        var c = d.charCodeAt(b - 1);
        if (c >= 0xD800 && c <= 0xDBFF) b--;
      }
      parti.push(d.slice(a, b));
      a = b;
    }
    return parti;
  }
  function allaPagina(tipo, testo) {
    doc.dispatchEvent(new CustomEvent(tipo, { detail: testo }));
  }
  function rifiuta(id, testo) {
    allaPagina(@RISPOSTA@, id + "\n0" + JSON.stringify(testo));
  }
  doc.addEventListener(@CHIAMATA@, function (e) {
    var d = e.detail;
    if (typeof d !== "string") return;
    var fine = d.indexOf("\n");
    if (fine < 1) return;
    var id = d.slice(0, fine);
    if (!CIFRE.test(id)) return;
    var u = String(location.href);
    if (u.indexOf("\n") >= 0) return;
    var inviato;
    try {
      inviato = gestore.postMessage(messaggio(u, d));
    } catch (err) {
      rifiuta(id, String(err && err.message || err));
      return;
    }
    inviato.then(function (r) {
      var esito = typeof r === "string" ? r.charAt(0) : "";
      if (esito !== "0" && esito !== "1") rifiuta(id, "invalid answer");
      else allaPagina(@RISPOSTA@, id + "\n" + r);
    }, function (err) {
      rifiuta(id, String(err && err.message || err));
    });
  }, true);
  window.__lumoraRelay = {
    evento: function (testo) { allaPagina(@EVENTO@, testo); }
  };
})();
)JS";

}  // namespace

const std::string& script_relay() {
    static const std::string testo = con_nomi(RELAY);
    return testo;
}

std::string script_evento(std::string_view evento, std::string_view json) {
    return "window.__lumoraRelay&&window.__lumoraRelay.evento(" +
           util::stringa_json(ponte::dettaglio_evento(evento, json)) + ");";
}

std::string testo_risposta(bool ok, std::string_view json) {
    std::string testo(1, ok ? '1' : '0');
    testo.append(json);
    return testo;
}

}  // namespace lumora::shell::gtk
