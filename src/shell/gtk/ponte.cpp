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
    ponte::sostituisci(testo, "@COMANDO_LUNGO@", std::to_string(ponte::COMANDO_LUNGO));
    ponte::sostituisci(testo, "@IN_VOLO@", std::to_string(ponte::PEZZI_IN_VOLO));
    return testo;
}

// Isolated world, top frame, document start. The page's call text goes on unread
// behind the location line: a serialised URL holds no line feed, so nothing in the
// call can change the line the native side takes for the sender.
//
// A call longer than one piece crosses in two steps, one such call after the other:
// first the message up to its command's line with the length of the rest (an array of
// two), which the native side checks (permission, the command's bound) before anything
// else of the call leaves the page; it answers with a refusal, or with "2" and a
// number.
// Then the rest of the call in pieces (never splitting a surrogate pair), each posted
// as [number, piece], at most PEZZI_IN_VOLO of them not yet taken; the answer to the
// last one is the call's. A call longer than one piece whose command's line cannot be
// found, or is itself longer than COMANDO_LUNGO, is refused here. A lone surrogate in
// a call is written out as JSON.stringify writes it before the call goes.
constexpr const char* RELAY = R"JS((function () {
  "use strict";
  var mh = window.webkit && window.webkit.messageHandlers;
  var gestore = mh && mh[@GESTORE@];
  if (!gestore || window.__lumoraRelay) return;
  var doc = document;
  var CIFRE = /^[0-9]{1,16}$/;
  var PEZZO = @PEZZO@, COMANDO_LUNGO = @COMANDO_LUNGO@, IN_VOLO = @IN_VOLO@;
  // The long calls cross one after the other.
  var turno = Promise.resolve();
  // The engine hands a text to the native side as UTF-8, which has no form for a lone
  // surrogate: it would end the text there. Each is written as JSON.stringify writes
  // it (a backslash, "u" and four hex digits), so nothing after it is lost.
  var benFormato = String.prototype.isWellFormed;
  function senzaSurrogatiSoli(d) {
    if (typeof benFormato !== "function" || benFormato.call(d)) return d;
    var uscita = "", da = 0;
    for (var i = 0; i < d.length; i++) {
      var c = d.charCodeAt(i);
      if (c < 0xD800 || c > 0xDFFF) continue;
      if (c <= 0xDBFF && i + 1 < d.length) {
        var dopo = d.charCodeAt(i + 1);
        if (dopo >= 0xDC00 && dopo <= 0xDFFF) { i++; continue; }
      }
      uscita += d.slice(da, i) + "\\u" + c.toString(16);
      da = i + 1;
    }
    return uscita + d.slice(da);
  }
  function posta(m) { return gestore.postMessage(m); }
  // The pieces of d from `inizio`, at most IN_VOLO of them posted and not yet taken;
  // the answer of the last one (or the first refusal) is the call's. `passato` is
  // called once the last piece is posted (or nothing more will be).
  function pezzi(d, inizio, gettone, passato) {
    return new Promise(function (risolvi, rifiuta) {
      var a = inizio, inVolo = 0, finito = false;
      function fine(r) { if (!finito) { finito = true; passato(); risolvi(r); } }
      function errore(err) { if (!finito) { finito = true; passato(); rifiuta(err); } }
      function avanti() {
        while (!finito && inVolo < IN_VOLO && a < d.length) {
          var b = Math.min(d.length, a + PEZZO);
          if (b < d.length) {
            var c = d.charCodeAt(b - 1);
            if (c >= 0xD800 && c <= 0xDBFF) b--;
          }
          invia(d.slice(a, b), b >= d.length);
          a = b;
        }
      }
      function invia(p, ultimo) {
        inVolo++;
        posta([gettone, p]).then(function (r) {
          inVolo--;
          if (typeof r !== "string" || r.charAt(0) !== "2" || ultimo) fine(r);
          else avanti();
        }, errore);
        if (ultimo) passato();
      }
      try { avanti(); } catch (err) { errore(err); }
    });
  }
  function lunga(u, d, inizio, passato) {
    return posta([u + "\n" + d.slice(0, inizio), d.length - inizio]).then(function (r) {
      if (typeof r !== "string" || r.charAt(0) !== "2") return r;
      return pezzi(d, inizio, +r.slice(1), passato);
    });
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
    d = senzaSurrogatiSoli(d);
    var inviato;
    if (d.length <= PEZZO) {
      try {
        inviato = posta(u + "\n" + d);
      } catch (err) {
        rifiuta(id, String(err && err.message || err));
        return;
      }
    } else {
      var dopoComando = d.indexOf("\n", fine + 1);
      if (dopoComando < 0 || dopoComando - fine > COMANDO_LUNGO) {
        rifiuta(id, "invalid bridge message");
        return;
      }
      // The next long call goes once this one has crossed, however it ends; its answer
      // may come later (a save answers once written).
      var passato, attraversata = new Promise(function (r) { passato = r; });
      var prima = turno;
      turno = attraversata;
      inviato = prima.then(function () { return lunga(u, d, dopoComando + 1, passato); });
      inviato.then(passato, passato);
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
