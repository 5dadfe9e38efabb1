// Barra del titolo della finestra principale, disegnata nella pagina del sito: la
// finestra non ha cornice di sistema. Una striscia di 28 px in alto con i tre pulsanti
// (chiudi, riduci, ingrandisci o ripristina) e il titolo; premere sulla striscia
// trascina la finestra, il doppio clic la ingrandisce o la ripristina.
//
// Ogni esecuzione dopo la prima nello stesso documento riattacca soltanto la barra.
// Il segnaposto di LOGO è sostituito dal client con un letterale JSON.
(function () {
  // Solo nel documento principale, mai nei riquadri.
  try {
    if (window.top && window.top !== window) return;
  } catch (e) {
    return;
  }
  // In modalità chiosco niente barra, niente stile, niente variabile.
  if (window.__kxDesktopKiosk) return;

  var VER = 4;
  var H = 28;
  var LOGO = __LUMORA_LOGO__;
  var mac = window.__kxDesktopOs === "macos";
  var css, host, bar, t;

  css = document.getElementById("kx-titlebar-css");
  if (!css) {
    css = document.createElement("style");
    css.id = "kx-titlebar-css";
    (document.head || document.documentElement).appendChild(css);
  }

  // Altezza della barra per l'impaginazione del sito (variabile --kx-titlebar-h).
  // Riscrive solo ciò che cambia: ogni riscrittura dello stile ricalcola e ridisegna
  // tutta la pagina, e lo script torna a girare più volte nello stesso documento.
  function setH(h) {
    var testo = "html{--kx-titlebar-h:" + h + "px!important}";
    if (css.textContent !== testo) css.textContent = testo;
    try {
      var s = document.documentElement.style;
      if (s.getPropertyValue("--kx-titlebar-h") !== h + "px" || s.getPropertyPriority("--kx-titlebar-h")) {
        s.setProperty("--kx-titlebar-h", h + "px");
      }
      if (s.getPropertyValue("padding-top") !== "") s.removeProperty("padding-top");
    } catch (e) {}
  }

  setH(H);

  // Una barra di un'altra versione lascia il posto a questa.
  if (window.__kxTitlebarVer !== VER) {
    window.__kxTitlebar = false;
    window.__kxTitlebarVer = VER;
    var vecchia = document.getElementById("kx-titlebar");
    if (vecchia && vecchia.parentNode) vecchia.parentNode.removeChild(vecchia);
  }

  if (window.__kxTitlebar) {
    if (window.__kxTitlebarRemount) window.__kxTitlebarRemount();
    return;
  }
  window.__kxTitlebar = true;

  var STILE =
    ":host{all:initial}" +
    ".bar{position:relative;box-sizing:border-box;height:28px;display:flex;align-items:center;gap:10px;" +
    "padding:" + (mac ? "0 12px 0 78px" : "0 12px") + ";" +
    "background:linear-gradient(180deg,rgba(18,9,34,.92),rgba(11,6,23,.82));" +
    "-webkit-backdrop-filter:blur(16px) saturate(1.35);backdrop-filter:blur(16px) saturate(1.35);" +
    "border-bottom:1px solid rgba(226,85,255,.12);" +
    "font-weight:600;font-size:12px;line-height:1;font-family:system-ui,\"Segoe UI\",Roboto,sans-serif;" +
    "color:rgba(244,236,255,.78);-webkit-user-select:none;user-select:none;cursor:default}" +
    ".lights{position:relative;z-index:2;display:flex;gap:7px;padding:4px 2px;margin:-4px 0}" +
    ".l{all:unset;position:relative;box-sizing:border-box;width:12px;height:12px;border-radius:50%;" +
    "display:flex;align-items:center;justify-content:center;" +
    "box-shadow:inset 0 0 0 .5px rgba(0,0,0,.35),inset 0 1px 0 rgba(255,255,255,.22);" +
    "transition:filter .12s ease,transform .12s ease,box-shadow .12s ease}" +
    ".l::before{content:\"\";position:absolute;top:-5px;right:-5px;bottom:-5px;left:-5px;border-radius:50%}" +
    ".l svg{width:8px;height:8px;fill:none;stroke-width:1.4;stroke-linecap:round;stroke-linejoin:round;" +
    "pointer-events:none;opacity:0;transition:opacity .1s}" +
    ".lights:hover .l svg,.l:hover svg,.l:focus-visible svg{opacity:1}" +
    ".l:hover{filter:brightness(1.08);transform:scale(1.06)}" +
    ".l:active{filter:brightness(.86);transform:scale(.96)}" +
    ".chiudi{background:linear-gradient(180deg,#ff746c,#ff5f57)}" +
    ".chiudi svg{stroke:#4d0000}" +
    ".lights:hover .chiudi{box-shadow:inset 0 0 0 .5px rgba(0,0,0,.35),inset 0 1px 0 rgba(255,255,255,.22)," +
    "0 0 0 1px rgba(255,95,87,.25),0 0 12px rgba(255,95,87,.45)}" +
    ".riduci{background:linear-gradient(180deg,#ffd04a,#febc2e)}" +
    ".riduci svg{stroke:#5c3b00}" +
    ".lights:hover .riduci{box-shadow:inset 0 0 0 .5px rgba(0,0,0,.35),inset 0 1px 0 rgba(255,255,255,.22)," +
    "0 0 0 1px rgba(254,188,46,.25),0 0 12px rgba(254,188,46,.4)}" +
    ".ingrandisci{background:linear-gradient(180deg,#3ddc56,#28c840)}" +
    ".ingrandisci svg{stroke:#0b3d12}" +
    ".lights:hover .ingrandisci{box-shadow:inset 0 0 0 .5px rgba(0,0,0,.35),inset 0 1px 0 rgba(255,255,255,.22)," +
    "0 0 0 1px rgba(40,200,64,.25),0 0 12px rgba(40,200,64,.4)}" +
    ".ingrandisci .back{display:none}" +
    ".max .ingrandisci .plus{display:none}" +
    ".max .ingrandisci .back{display:inline}" +
    ".off .lights:not(:hover) .l{background:rgba(255,255,255,.16);box-shadow:inset 0 0 0 .5px rgba(0,0,0,.2)}" +
    ".off .lights:not(:hover) .l svg{opacity:0}" +
    ".titolo{position:absolute;top:0;right:0;bottom:0;left:0;display:flex;align-items:center;" +
    "justify-content:center;gap:6px;pointer-events:none;letter-spacing:.03em;transition:opacity .2s}" +
    ".titolo b{font-weight:700;font-size:12px;" +
    "background:linear-gradient(90deg,#f3c6ff,#e255ff 45%,#5fe6ff);-webkit-background-clip:text;" +
    "background-clip:text;color:transparent;-webkit-text-fill-color:transparent}" +
    ".logo{width:15px;height:15px;object-fit:contain;opacity:.92;" +
    "filter:drop-shadow(0 0 6px rgba(226,85,255,.35))}" +
    ".off .titolo{opacity:.5}" +
    ".off .logo{opacity:.55;filter:none}";

  function pulsante(classe, azione, etichetta, glifo) {
    return '<button type="button" class="l ' + classe + '" data-a="' + azione + '" aria-label="' + etichetta +
      '" title="' + etichetta + '"><svg viewBox="0 0 12 12" aria-hidden="true">' + glifo + "</svg></button>";
  }

  var MARKUP =
    "<style>" + STILE + "</style>" +
    '<div class="bar" part="bar">' +
    (mac ? "" :
      '<div class="lights">' +
      pulsante("chiudi", "chiudi", "Chiudi", '<path d="M3.2 3.2l5.6 5.6M8.8 3.2L3.2 8.8"/>') +
      pulsante("riduci", "riduci", "Riduci a icona", '<path d="M2.5 6h7"/>') +
      pulsante("ingrandisci", "ingrandisci", "Ingrandisci",
        '<path class="plus" d="M6 2.6v6.8M2.6 6h6.8"/><path class="back" d="M3.2 7.2V3.2H7.2M8.8 4.8v4H4.8"/>') +
      "</div>") +
    '<div class="titolo"><img class="logo" alt="" width="15" height="15" decoding="async"><b>Lumora</b></div>' +
    "</div>";

  // Comando alla finestra: una promessa della risposta, null se fallisce o manca la shell.
  function invoke(cmd, args) {
    var api = window.__kxShell;
    if (!api || typeof api.invoke !== "function") return Promise.resolve(null);
    try {
      return Promise.resolve(api.invoke(cmd, args || {})).then(undefined, function () {
        return null;
      });
    } catch (e) {
      return Promise.resolve(null);
    }
  }

  function refresh() {
    if (!host) return;
    var nascosta = !!document.fullscreenElement || !!window.__kxDesktopKiosk;
    host.style.display = nascosta ? "none" : "block";
    setH(nascosta ? 0 : H);
    invoke("finestra_stato").then(function (stato) {
      if (stato && bar) {
        if (stato.massimizzata) bar.classList.add("max");
        else bar.classList.remove("max");
      }
    });
  }

  function mount() {
    if (host && host.isConnected) return;
    var html = document.documentElement;
    if (!html) return;
    var esistente = document.getElementById("kx-titlebar");
    if (esistente) {
      host = esistente;
      bar = esistente.shadowRoot ? esistente.shadowRoot.querySelector(".bar") : null;
      refresh();
      return;
    }

    host = document.createElement("div");
    host.id = "kx-titlebar";
    host.setAttribute("data-kx-titlebar", "");
    host.style.cssText =
      "position:fixed;top:0;left:0;right:0;height:28px;z-index:2147483646;display:block;pointer-events:auto";
    var radice = host.attachShadow({ mode: "open" });
    radice.innerHTML = MARKUP;
    // Il logo si carica a pagina caricata: un'immagine ancora in arrivo trattiene
    // l'evento "load" della pagina (anche una pigra, dalla prima impaginazione in poi).
    // Una barra tolta prima di allora non lo scarica più.
    var logo = radice.querySelector(".logo");
    if (document.readyState === "complete") logo.src = LOGO;
    else window.addEventListener("load", function () { if (logo.isConnected) logo.src = LOGO; }, { once: true });
    bar = radice.querySelector(".bar");
    if (!document.hasFocus()) bar.classList.add("off");

    // Premere trascina la finestra; il secondo clic di un doppio clic la ingrandisce.
    bar.addEventListener("mousedown", function (e) {
      if (e.button !== 0) return;
      if (e.target && typeof e.target.closest === "function" && e.target.closest("button")) return;
      if (e.detail === 2) {
        invoke("finestra", { azione: "ingrandisci" }).then(function () {
          refresh();
        });
      } else {
        invoke("finestra", { azione: "trascina" });
      }
    });

    var pulsanti = radice.querySelectorAll("[data-a]");
    for (var i = 0; i < pulsanti.length; i++) {
      (function (b) {
        b.addEventListener("mousedown", function (e) {
          e.stopPropagation();
        });
        b.addEventListener("click", function (e) {
          e.preventDefault();
          invoke("finestra", { azione: b.getAttribute("data-a") }).then(function () {
            setTimeout(refresh, 120);
          });
        });
      })(pulsanti[i]);
    }

    html.appendChild(host);
    refresh();
  }

  function tick() {
    mount();
  }

  window.addEventListener("resize", function () {
    clearTimeout(t);
    t = setTimeout(refresh, 120);
  });
  document.addEventListener("fullscreenchange", function () {
    refresh();
  });
  window.addEventListener("focus", function () {
    if (bar) bar.classList.remove("off");
  });
  window.addEventListener("blur", function () {
    if (bar) bar.classList.add("off");
  });

  window.__kxTitlebarRemount = tick;
  if (document.readyState === "loading") {
    document.addEventListener("DOMContentLoaded", tick);
  } else {
    tick();
  }
  window.addEventListener("load", tick);
  setInterval(tick, 800);
})();
