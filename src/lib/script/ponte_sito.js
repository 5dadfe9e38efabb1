// Ponte tra il sito e il client desktop, eseguito in ogni documento della finestra
// principale: l'oggetto window.kxDesktop, i tasti dello schermo intero, i link verso
// l'esterno, i rapporti sulla pagina letta e sul lettore musicale, e l'aggancio
// window.__kxAppRest per la modalità riposo.
//
// I segnaposto (nomi in maiuscolo tra doppi trattini bassi) sono sostituiti dal
// client con letterali JSON quando compone lo script.
(function () {
  // Già installato in questo documento (o la pagina ha un suo kxDesktop): nulla.
  if (window.kxDesktop) return;

  // Domini del prodotto: il nome stesso o un suo sottodominio.
  var DOMINI = __LUMORA_DOMINI__;
  // Host web di Discord e i percorsi di accesso ammessi lì.
  var HOST_DISCORD = __LUMORA_HOST_DISCORD__;
  var PREFISSI_DISCORD = ["/oauth2", "/login", "/api/oauth2"];
  // Schema e host delle pagine locali della shell.
  var PROTOCOLLO_SHELL = __LUMORA_PROTOCOLLO_SHELL__;
  var KIOSK_RE = /(?:^|[?&])app=kiosk(?:&|$)/;

  // Ultimi titolo e percorso inviati.
  var lastSent = null;
  // Ultimo stato del lettore inviato, campo per campo, e le letture da cui è venuto.
  var lastMedia = null;
  var lastLetture = null;
  var nativeOpen = window.open;

  function dominioDi(h, elenco) {
    h = String(h);
    for (var i = 0; i < elenco.length; i++) {
      var d = elenco[i];
      if (h === d) return true;
      if (h.length > d.length && h.slice(h.length - d.length - 1) === "." + d) return true;
    }
    return false;
  }

  function prodotto(h) {
    return dominioDi(h, DOMINI);
  }

  function core() {
    var api = window.__kxShell;
    return api && typeof api.invoke === "function" ? api : null;
  }

  // Invia un comando senza attendere la risposta.
  function call(cmd, args) {
    var c = core();
    if (!c) return;
    try {
      c.invoke(cmd, args || {});
    } catch (e) {}
  }

  function inside(url) {
    try {
      var u = new URL(url, location.href);
      if (u.protocol === PROTOCOLLO_SHELL) return true;
      if (u.protocol !== "https:") return false;
      if (prodotto(u.hostname)) return true;
      if (dominioDi(u.hostname, [HOST_DISCORD])) {
        for (var i = 0; i < PREFISSI_DISCORD.length; i++) {
          if (u.pathname.indexOf(PREFISSI_DISCORD[i]) === 0) return true;
        }
        return false;
      }
      return false;
    } catch (e) {
      return false;
    }
  }

  function isKiosk() {
    try {
      return KIOSK_RE.test(location.search);
    } catch (e) {
      return false;
    }
  }

  function testo(v) {
    return v ? String(v) : "";
  }

  // Limite del conteggio: un numero enorme aggiorna comunque il distintivo.
  var MASSIMO_NON_LETTE = 4294967295;

  window.kxDesktop = {
    isDesktop: true,
    platform: String(navigator.userAgent).indexOf("Windows") >= 0 ? "windows" : "altro",
    setUnread: function (n) {
      var v = Number(n);
      if (v !== v) v = 0;
      v = Math.floor(v);
      if (v < 0) v = 0;
      if (v > MASSIMO_NON_LETTE) v = MASSIMO_NON_LETTE;
      call("set_unread", { n: v });
    },
    notify: function (p) {
      var o = p && typeof p === "object" ? p : {};
      call("notify", {
        title: o.title ? String(o.title) : "Lumora",
        body: testo(o.body),
        path: testo(o.path),
        kind: testo(o.kind),
        id: testo(o.id)
      });
    },
    openMiniPlayer: function () {
      call("apri_lettore");
    },
    openFilmPip: function (url) {
      call("apri_film_pip", { url: testo(url) });
    },
    closeFilmPip: function () {
      call("film_pip_chiudi");
    },
    openDiscord: function () {
      call("apri_discord");
    },
    saveMedia: function (url, name) {
      var c = core();
      if (!c) return Promise.resolve(null);
      return c.invoke("salva_media", { url: testo(url), nome: name ? String(name) : null }).then(undefined, function () {
        return null;
      });
    },
    saveBytes: function (name, b64) {
      var c = core();
      if (!c) return Promise.resolve(null);
      return c.invoke("salva_bytes", { nome: name ? String(name) : "file.bin", base64: testo(b64) }).then(undefined, function () {
        return null;
      });
    },
    storeUpdate: function () {
      var c = core();
      if (!c) return Promise.resolve(false);
      return c.invoke("stato_aggiornamento").then(undefined, function () {
        return false;
      });
    },
    openStoreUpdate: function () {
      call("apri_store");
    },
    takeCrash: function () {
      var c = core();
      if (!c) return Promise.resolve(null);
      return c.invoke("crash_precedente").then(undefined, function () {
        return null;
      });
    }
  };

  // Schermo intero: i cambi della pagina e i tasti F11 ed Esc vanno alla finestra.
  document.addEventListener("fullscreenchange", function () {
    call("schermo_intero", { on: !!document.fullscreenElement });
  });
  document.addEventListener("keydown", function (e) {
    if (e.key === "F11") {
      e.preventDefault();
      if (!isKiosk()) call("schermo_intero", { on: null });
    } else if (e.key === "Escape") {
      // Durante lo schermo intero HTML ci pensa il browser (e poi fullscreenchange).
      if (!document.fullscreenElement && !isKiosk()) call("schermo_intero", { on: false });
    }
  }, true);

  // Link: le pagine del sito restano nella finestra, il resto va al browser di sistema.
  document.addEventListener("click", function (e) {
    var t = e.target;
    var a = t && typeof t.closest === "function" ? t.closest("a[href]") : null;
    if (!a) return;
    var href = a.href;
    if (!/^https?:/i.test(href)) return;
    if (inside(href)) {
      if (a.target === "_blank") {
        e.preventDefault();
        location.href = href;
      }
      return;
    }
    e.preventDefault();
    call("open_external", { url: href });
  }, true);

  window.open = function (url) {
    if (url) {
      if (!inside(String(url))) {
        call("open_external", { url: String(new URL(String(url), location.href)) });
        return null;
      }
      location.href = String(new URL(String(url), location.href));
      return null;
    }
    return nativeOpen.apply(window, arguments);
  };

  // Un documento resta del prodotto o fuori per tutta la sua vita: l'host cambia solo
  // con un nuovo documento, dove questo script gira di nuovo. I controlli periodici
  // qui sotto girano anche a finestra ferma e non lo rileggono.
  var delProdotto = prodotto(location.hostname);

  // Pagina letta: titolo e percorso, per la presenza su Discord e l'ultima pagina. Si
  // confrontano uno per uno con gli ultimi inviati: un titolo con "|" dentro non si
  // confonde con un percorso, e un controllo a pagina ferma non compone alcun testo.
  function sendPage() {
    if (!delProdotto) return;
    var titolo = document.title, percorso = location.pathname;
    if (lastSent !== null && titolo === lastSent.titolo && percorso === lastSent.percorso) return;
    lastSent = { titolo: titolo, percorso: percorso };
    call("set_activity", { title: titolo || "", path: percorso || "/" });
  }

  function startObs() {
    var titolo = document.querySelector("title");
    if (titolo) {
      new MutationObserver(sendPage).observe(titolo, { childList: true, characterData: true, subtree: true });
    }
    sendPage();
    setInterval(sendPage, 5000);
  }

  if (document.readyState === "loading") {
    document.addEventListener("DOMContentLoaded", startObs);
  } else {
    startObs();
  }

  // Stato del lettore musicale del sito, inviato quando cambia.
  function numero(v) {
    var n = Number(v);
    return n === n ? n : 0;
  }

  function uguali(a, b) {
    for (var k in a) if (a[k] !== b[k]) return false;
    return true;
  }

  function primitivo(v) {
    return v === null || (typeof v !== "object" && typeof v !== "function");
  }

  // Ogni secondo. Le letture della sessione e del lettore del sito si confrontano con
  // quelle del controllo precedente: uguali (valori semplici, non oggetti che potrebbero
  // cambiare dentro), lo stato è lo stesso e non si compone nulla. Altrimenti lo stato
  // si compone e si invia se differisce dall'ultimo inviato, campo per campo.
  function sendMedia() {
    if (!delProdotto || !navigator.mediaSession) return;
    var sessione = navigator.mediaSession;
    var m = sessione.metadata;
    var copertina = "";
    try {
      if (m && m.artwork && m.artwork.length) copertina = m.artwork[0].src;
    } catch (e) {
      copertina = "";
    }
    var vm = window.__kxMusic;
    var titolo = m ? m.title : "", artista = m ? m.artist : "", stato = sessione.playbackState;
    var volume = vm ? vm.volume : 0, seek = vm ? vm.seek : 0, durata = vm ? vm.duration : 0;
    var l = lastLetture;
    if (l !== null && l[0] === titolo && l[1] === artista && l[2] === stato && l[3] === copertina &&
        l[4] === volume && l[5] === seek && l[6] === durata) {
      return;
    }
    var letture = [titolo, artista, stato, copertina, volume, seek, durata];
    lastLetture = letture.every(primitivo) ? letture : null;
    var payload = {
      title: testo(titolo),
      artist: testo(artista),
      playing: stato === "playing",
      artwork: testo(copertina),
      volume: Math.round(numero(volume) * 100) / 100,
      seek: Math.round(numero(seek) * 1000) / 1000,
      duration: Math.round(numero(durata))
    };
    if (lastMedia && uguali(payload, lastMedia)) return;
    lastMedia = payload;
    call("media_state", payload);
  }

  setInterval(sendMedia, 1000);

  // Riposo mentre la finestra è nascosta: animazioni ferme, video in pausa e nascosti.
  window.__kxAppRest = function (on) {
    var html = document.documentElement;
    if (on) html.setAttribute("data-kx-app-rest", "1");
    else html.removeAttribute("data-kx-app-rest");
    try {
      if (typeof window.dispatchEvent === "function") {
        window.dispatchEvent(new CustomEvent("kx:perf-pause", { detail: { pause: !!on } }));
      }
    } catch (e) {}
    try {
      if (on) html.setAttribute("data-kx-perf-pause", "");
      else if (!html.hasAttribute("data-kx-typing") && !html.hasAttribute("data-kx-chrome-open")) {
        html.removeAttribute("data-kx-perf-pause");
      }
    } catch (e) {}
    var stile = document.getElementById("kx-app-rest");
    if (on && !stile) {
      stile = document.createElement("style");
      stile.id = "kx-app-rest";
      stile.textContent =
        "*,*::before,*::after{animation-play-state:paused!important;transition:none!important}video{visibility:hidden}";
      (document.head || html).appendChild(stile);
    } else if (!on && stile) {
      stile.parentNode.removeChild(stile);
    }
    if (on) {
      try {
        var video = document.getElementsByTagName("video");
        for (var i = 0; i < video.length; i++) {
          try {
            video[i].pause();
          } catch (e) {}
        }
      } catch (e) {}
    }
  };
})();
