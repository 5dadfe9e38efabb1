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

void sostituisci(std::string& testo, std::string_view segnaposto, std::string_view valore) {
    for (std::size_t i = testo.find(segnaposto); i != std::string::npos;
         i = testo.find(segnaposto, i + valore.size())) {
        testo.replace(i, segnaposto.size(), valore);
    }
}

std::string con_nomi(std::string testo) {
    sostituisci(testo, "@GESTORE@", util::stringa_json(ponte::GESTORE_MESSAGGI));
    sostituisci(testo, "@CHIAMATA@", util::stringa_json(ponte::EVENTO_CHIAMATA));
    sostituisci(testo, "@RISPOSTA@", util::stringa_json(ponte::EVENTO_RISPOSTA));
    sostituisci(testo, "@EVENTO@", util::stringa_json(ponte::EVENTO_PAGINA));
    return testo;
}

// Isolated world, top frame, document start. The page's call text goes on unread
// behind the location line: a serialised URL holds no line feed, so nothing in the
// call can change the line the native side takes for the sender.
constexpr const char* RELAY = R"JS((function () {
  "use strict";
  var mh = window.webkit && window.webkit.messageHandlers;
  var gestore = mh && mh[@GESTORE@];
  if (!gestore || window.__lumoraRelay) return;
  var doc = document;
  var CIFRE = /^[0-9]{1,16}$/;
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
      inviato = gestore.postMessage(u + "\n" + d);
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
