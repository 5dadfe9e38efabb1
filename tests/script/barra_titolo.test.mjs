// The title bar (script_barra_titolo) in headless Chromium: mounting, re-mounting,
// the drag and double-click presses, the buttons, the kiosk, version and frame
// guards, full screen and focus.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";

import { Banco, SCRIPT, pagina } from "./supporto.mjs";

let banco;

before(async () => {
  banco = await Banco.avvia();
  banco.pagine.set("/", pagina("Home"));
});
after(async () => {
  await banco?.chiudi();
});

/** What the page shows of the bar. */
function statoBarra(p) {
  return p.evaluate(() => {
    const host = document.getElementById("kx-titlebar");
    const css = document.getElementById("kx-titlebar-css");
    const html = document.documentElement;
    const bar = host && host.shadowRoot ? host.shadowRoot.querySelector(".bar") : null;
    return {
      host: !!host,
      quanti: document.querySelectorAll("#kx-titlebar").length,
      display: host ? host.style.display : null,
      css: css ? css.textContent : null,
      variabile: html.style.getPropertyValue("--kx-titlebar-h"),
      calcolata: getComputedStyle(html).getPropertyValue("--kx-titlebar-h").trim(),
      classi: bar ? [...bar.classList].sort() : null,
    };
  });
}

/** The bar's own calls ("finestra", "finestra_stato"); the bridge's reports are left out. */
async function chiamate(p) {
  return (await Banco.chiamate(p)).filter((c) => c.cmd === "finestra" || c.cmd === "finestra_stato");
}

const finestra = (azione) => ({ cmd: "finestra", args: JSON.stringify({ azione }) });
const STATO = { cmd: "finestra_stato", args: "{}" };
// The logo's address as the client writes it into the script.
const LOGO = SCRIPT.barra_titolo.match(/var LOGO = "([^"]*)"/)[1];

describe("montaggio", () => {
  test("l'esecuzione d'avvio monta barra, stile e variabile", async () => {
    const p = await banco.nuovaPagina();
    banco.pagine.set("/imbottita", '<!doctype html><html style="padding-top:40px;color:red"><head><title>T</title>' +
      "</head><body><p>testo</p></body></html>");
    await p.goto(banco.url("/imbottita"));
    const stato = await p.evaluate(() => {
      const host = document.getElementById("kx-titlebar");
      const radice = host.shadowRoot;
      const bar = radice.querySelector(".bar");
      const stile = getComputedStyle(host);
      const css = document.getElementById("kx-titlebar-css");
      const html = document.documentElement;
      const logo = radice.querySelector(".titolo img");
      return {
        genitore: host.parentNode === html,
        ultimo: html.lastElementChild === host,
        attributo: host.getAttribute("data-kx-titlebar"),
        host: [stile.position, stile.top, stile.left, stile.right, stile.height, stile.zIndex, stile.display,
          stile.pointerEvents],
        aperto: radice.mode,
        parte: bar.getAttribute("part"),
        pulsanti: [...radice.querySelectorAll(".lights > button")].map((b) => [
          b.className, b.getAttribute("data-a"), b.getAttribute("aria-label"), b.getAttribute("title"),
          b.querySelector("svg").getAttribute("viewBox"), b.querySelector("svg").getAttribute("aria-hidden"),
          [...b.querySelectorAll("path")].map((q) => q.getAttribute("d")),
        ]),
        titolo: [logo.className, logo.src, logo.getAttribute("alt"), logo.getAttribute("width"),
          logo.getAttribute("height"), logo.getAttribute("decoding"), radice.querySelector(".titolo b").textContent],
        css: css.textContent,
        cssIn: css.parentNode === document.head || css.parentNode === html,
        variabile: html.style.getPropertyValue("--kx-titlebar-h"),
        imbottitura: html.style.paddingTop,
        colore: html.style.color,
        altezza: getComputedStyle(bar).height,
        globali: [window.__kxTitlebar, window.__kxTitlebarVer, typeof window.__kxTitlebarRemount],
        chiamate: window.__prova.chiamate.filter((c) => c.cmd.startsWith("finestra")),
      };
    });
    assert.deepEqual(stato, {
      genitore: true,
      ultimo: true,
      attributo: "",
      host: ["fixed", "0px", "0px", "0px", "28px", "2147483646", "block", "auto"],
      aperto: "open",
      parte: "bar",
      pulsanti: [
        ["l chiudi", "chiudi", "Chiudi", "Chiudi", "0 0 12 12", "true", ["M3.2 3.2l5.6 5.6M8.8 3.2L3.2 8.8"]],
        ["l riduci", "riduci", "Riduci a icona", "Riduci a icona", "0 0 12 12", "true", ["M2.5 6h7"]],
        ["l ingrandisci", "ingrandisci", "Ingrandisci", "Ingrandisci", "0 0 12 12", "true",
          ["M6 2.6v6.8M2.6 6h6.8", "M3.2 7.2V3.2H7.2M8.8 4.8v4H4.8"]],
      ],
      titolo: ["logo", LOGO, "", "15", "15", "async", "Lumora"],
      css: "html{--kx-titlebar-h:28px!important}",
      cssIn: true,
      variabile: "28px",
      imbottitura: "",
      colore: "red",
      altezza: "28px",
      globali: [true, 4, "function"],
      chiamate: [STATO],
    });
    assert.deepEqual(p.errori, []);
  });

  test("il logo parte a pagina caricata, senza trattenerne l'evento load; dopo, subito", async () => {
    // Registered before the bar's own listeners: what the load event finds.
    const prima = `window.addEventListener("load", function () {
      var host = document.getElementById("kx-titlebar");
      window.__logoAlLoad = host ? host.shadowRoot.querySelector(".logo").getAttribute("src") : "nessuna barra";
    });`;
    const p = await banco.nuovaPagina({ prima });
    await p.goto(banco.url("/"));
    const esito = await p.evaluate(() => {
      const logo = () => document.getElementById("kx-titlebar").shadowRoot.querySelector(".logo");
      const dopoLoad = logo().getAttribute("src");
      // A bar the site removes after the load comes back with its logo at once.
      document.getElementById("kx-titlebar").remove();
      window.__kxTitlebarRemount();
      return [window.__logoAlLoad, dopoLoad, logo().getAttribute("src"), logo().getAttribute("loading")];
    });
    assert.deepEqual(esito, [null, LOGO, LOGO, null]);
    assert.deepEqual(p.errori, []);
  });

  test("una barra tolta prima del load non scarica il logo; quella rimontata sì", async () => {
    // Runs before the bar's own load listeners: the site swaps the bar out just then.
    const prima = `window.addEventListener("load", function () {
      var host = document.getElementById("kx-titlebar");
      window.__logoTolto = host.shadowRoot.querySelector(".logo");
      host.remove();
      window.__kxTitlebarRemount();
    });`;
    const p = await banco.nuovaPagina({ prima });
    await p.goto(banco.url("/"));
    const esito = await p.evaluate(() => [window.__logoTolto.getAttribute("src"),
      document.getElementById("kx-titlebar").shadowRoot.querySelector(".logo").getAttribute("src")]);
    assert.deepEqual(esito, [null, LOGO]);
    assert.deepEqual(p.errori, []);
  });

  test("il logo è un'impostazione: nessun valore lo fa uscire dall'attributo", async () => {
    const testi = { ...SCRIPT, barra_titolo: SCRIPT.barra_titolo.replace(/var LOGO = "[^"]*"/,
      'var LOGO = "https://cdn.example/l.png\\"><img src=x onerror=window.__violato=1>"') };
    const p = await banco.nuovaPagina({ testi });
    await Banco.vai(p, banco.url("/"), testi);
    await p.waitForTimeout(300);
    const esito = await p.evaluate(() => [window.__violato,
      document.getElementById("kx-titlebar").shadowRoot.querySelectorAll("img").length]);
    assert.deepEqual(esito, [undefined, 1]);
  });

  test("la classe max segue massimizzata; schermo_intero della risposta non nasconde la barra", async () => {
    const p = await banco.nuovaPagina();
    await Banco.vai(p, banco.url("/"));
    await Banco.rispondi(p, { finestra_stato: { valore: { massimizzata: true, schermo_intero: true } } });
    await p.evaluate(() => window.dispatchEvent(new Event("resize")));
    await p.waitForFunction(() =>
      document.getElementById("kx-titlebar").shadowRoot.querySelector(".bar").classList.contains("max"));
    let s = await statoBarra(p);
    assert.deepEqual([s.display, s.classi], ["block", ["bar", "max"]]);
    const glifi = await p.evaluate(() => {
      const r = document.getElementById("kx-titlebar").shadowRoot;
      return [getComputedStyle(r.querySelector(".plus")).display, getComputedStyle(r.querySelector(".back")).display];
    });
    assert.deepEqual(glifi, ["none", "inline"]);

    await Banco.rispondi(p, { finestra_stato: { valore: { massimizzata: false, schermo_intero: false } } });
    await p.evaluate(() => window.dispatchEvent(new Event("resize")));
    await p.waitForFunction(() =>
      !document.getElementById("kx-titlebar").shadowRoot.querySelector(".bar").classList.contains("max"));
    s = await statoBarra(p);
    assert.deepEqual([s.display, s.classi], ["block", ["bar"]]);
  });

  test("un comando rifiutato lascia la classe max com'era", async () => {
    const p = await banco.nuovaPagina();
    await Banco.vai(p, banco.url("/"));
    await Banco.rispondi(p, { finestra_stato: { rifiuta: "Command finestra_stato not allowed by ACL" } });
    await p.evaluate(() => document.getElementById("kx-titlebar").shadowRoot.querySelector(".bar").classList.add("max"));
    await Banco.azzera(p);
    await p.evaluate(() => window.dispatchEvent(new Event("resize")));
    await p.waitForFunction(() => window.__prova.chiamate.some((c) => c.cmd === "finestra_stato"));
    await p.waitForTimeout(50);
    assert.deepEqual((await statoBarra(p)).classi, ["bar", "max"]);
    assert.deepEqual(p.errori, []);
  });
});

describe("rimontaggio", () => {
  test("un host tolto dalla pagina torna entro 800 ms; un body svuotato non tocca la barra", async () => {
    const p = await banco.nuovaPagina({ orologio: true });
    await Banco.vai(p, banco.url("/"));
    await p.evaluate(() => { document.body.innerHTML = ""; });
    assert.equal((await statoBarra(p)).host, true);

    await p.evaluate(() => {
      window.__vecchio = document.getElementById("kx-titlebar");
      window.__vecchio.remove();
    });
    assert.equal((await statoBarra(p)).host, false);
    await p.clock.runFor(800);
    const dopo = await p.evaluate(() => {
      const nuovo = document.getElementById("kx-titlebar");
      return [!!nuovo, nuovo !== window.__vecchio, !!nuovo.shadowRoot.querySelector(".bar .lights")];
    });
    assert.deepEqual(dopo, [true, true, true]);
  });

  test("ogni nuova valutazione riattacca soltanto", async () => {
    const p = await banco.nuovaPagina();
    await Banco.vai(p, banco.url("/"));
    await p.evaluate(() => {
      window.__rimontaggi = 0;
      const originale = window.__kxTitlebarRemount;
      window.__kxTitlebarRemount = function () {
        window.__rimontaggi++;
        return originale();
      };
      window.__primo = document.getElementById("kx-titlebar");
    });
    for (let i = 0; i < 3; i++) await Banco.valuta(p, SCRIPT.barra_titolo);
    let esito = await p.evaluate(() => [window.__rimontaggi, document.getElementById("kx-titlebar") === window.__primo]);
    assert.deepEqual(esito, [3, true]);
    assert.equal((await statoBarra(p)).quanti, 1);

    // Removed, then evaluated again: back at once.
    await p.evaluate(() => document.getElementById("kx-titlebar").remove());
    await Banco.valuta(p, SCRIPT.barra_titolo);
    esito = await statoBarra(p);
    assert.deepEqual([esito.host, esito.quanti, esito.css], [true, 1, "html{--kx-titlebar-h:28px!important}"]);
  });

  test("una nuova valutazione non riscrive lo stile che è già giusto, e rimette quello cambiato", async () => {
    const p = await banco.nuovaPagina();
    await Banco.vai(p, banco.url("/"));
    await p.evaluate(() => {
      window.__mutazioni = [];
      const registra = (m) => window.__mutazioni.push(...m.map((r) => r.type + ":" + (r.attributeName || "")));
      new MutationObserver(registra).observe(document.getElementById("kx-titlebar-css"),
        { childList: true, characterData: true, subtree: true });
      new MutationObserver(registra).observe(document.documentElement, { attributes: true });
    });
    for (let i = 0; i < 3; i++) await Banco.valuta(p, SCRIPT.barra_titolo);
    assert.deepEqual(await p.evaluate(() => window.__mutazioni), []);

    // What the page changed meanwhile is put back by the next evaluation.
    await p.evaluate(() => {
      const s = document.documentElement.style;
      s.setProperty("--kx-titlebar-h", "28px", "important");
      s.paddingTop = "12px";
      document.getElementById("kx-titlebar-css").textContent = "";
    });
    await Banco.valuta(p, SCRIPT.barra_titolo);
    const esito = await p.evaluate(() => {
      const s = document.documentElement.style;
      return [s.getPropertyValue("--kx-titlebar-h"), s.getPropertyPriority("--kx-titlebar-h"), s.paddingTop,
        document.getElementById("kx-titlebar-css").textContent];
    });
    assert.deepEqual(esito, ["28px", "", "", "html{--kx-titlebar-h:28px!important}"]);
  });

  test("una barra di un'altra versione viene sostituita", async () => {
    const p = await banco.nuovaPagina({ senza: ["barra_titolo"] });
    banco.pagine.set("/vecchia", pagina("Vecchia",
      '<div id="kx-titlebar">vecchia</div><script>window.__kxTitlebar = true; window.__kxTitlebarVer = 3;' +
      "window.__kxTitlebarRemount = function () { window.__vecchioRimontaggio = true; };</script>"));
    await Banco.vai(p, banco.url("/vecchia"));
    const esito = await p.evaluate(() => {
      const host = document.getElementById("kx-titlebar");
      return [document.querySelectorAll("#kx-titlebar").length, host.textContent, !!host.shadowRoot,
        window.__kxTitlebarVer, window.__vecchioRimontaggio];
    });
    assert.deepEqual(esito, [1, "", true, 4, undefined]);
  });
});

describe("pressioni", () => {
  test("premere trascina, il doppio clic ingrandisce, destro e centrale niente", async () => {
    const p = await banco.nuovaPagina();
    await Banco.vai(p, banco.url("/"));
    await p.waitForTimeout(50);
    await Banco.azzera(p);
    await p.mouse.move(500, 14);
    await p.mouse.down();
    await p.mouse.up();
    await p.waitForTimeout(50);
    assert.deepEqual(await chiamate(p), [finestra("trascina")]);

    await Banco.azzera(p);
    await p.mouse.dblclick(600, 10);
    await p.waitForTimeout(100);
    assert.deepEqual(await chiamate(p), [finestra("trascina"), finestra("ingrandisci"), STATO]);

    await Banco.azzera(p);
    await p.mouse.down({ button: "right" });
    await p.mouse.up({ button: "right" });
    await p.mouse.down({ button: "middle" });
    await p.mouse.up({ button: "middle" });
    // Below the bar the page is the page's own.
    await p.mouse.move(500, 40);
    await p.mouse.down();
    await p.mouse.up();
    await p.waitForTimeout(50);
    assert.deepEqual(await chiamate(p), []);
  });

  test("i pulsanti mandano la loro azione e aggiornano 120 ms dopo, senza trascinare", async () => {
    const p = await banco.nuovaPagina({ orologio: true });
    await Banco.vai(p, banco.url("/"));
    for (const azione of ["chiudi", "riduci", "ingrandisci"]) {
      await p.clock.runFor(1000);
      await Banco.azzera(p);
      await p.locator(`#kx-titlebar .${azione}`).click();
      await p.clock.runFor(119);
      assert.deepEqual(await chiamate(p), [finestra(azione)], azione);
      await p.clock.runFor(1);
      assert.deepEqual(await chiamate(p), [finestra(azione), STATO], azione);
    }
  });

  test("senza l'API della shell la barra c'è e i pulsanti non fanno nulla", async () => {
    const p = await banco.nuovaPagina({ api: false });
    await Banco.vai(p, banco.url("/"));
    await p.locator("#kx-titlebar .ingrandisci").click();
    await p.mouse.dblclick(500, 14);
    await p.waitForTimeout(200);
    const s = await statoBarra(p);
    assert.deepEqual([s.host, s.display, s.classi], [true, "block", ["bar"]]);
    assert.deepEqual(p.errori, []);
  });
});

describe("guardie", () => {
  test("in modalità chiosco niente barra, stile o variabile", async () => {
    const p = await banco.nuovaPagina({ kiosk: true });
    await Banco.vai(p, banco.url("/"));
    assert.equal(await p.evaluate(() => window.__kxDesktopKiosk), true);
    const s = await statoBarra(p);
    assert.deepEqual([s.host, s.css, s.variabile, s.calcolata], [false, null, "", ""]);
    assert.deepEqual(await p.evaluate(() => [window.__kxTitlebar, window.__kxTitlebarVer]), [undefined, undefined]);
    assert.deepEqual(await chiamate(p), []);
  });

  test("in un riquadro niente barra", async () => {
    const p = await banco.nuovaPagina();
    banco.pagine.set("/interno", pagina("Interno"));
    banco.pagine.set("/cornice", pagina("Cornice", '<iframe src="/interno"></iframe>'));
    await Banco.vai(p, banco.url("/cornice"));
    const riquadro = p.frames().find((f) => f !== p.mainFrame());
    await riquadro.waitForLoadState();
    await Banco.valuta(riquadro, SCRIPT.barra_titolo);
    const dentro = await riquadro.evaluate(() => [!!document.getElementById("kx-titlebar"),
      !!document.getElementById("kx-titlebar-css"), window.__kxTitlebar]);
    assert.deepEqual(dentro, [false, false, undefined]);
    assert.equal((await statoBarra(p)).quanti, 1);
  });

  test("con macos niente pulsanti e 78 px a sinistra", async () => {
    const testi = { ...SCRIPT, globali_desktop: SCRIPT.globali_desktop + 'window.__kxDesktopOs="macos";' };
    const p = await banco.nuovaPagina({ testi });
    await Banco.vai(p, banco.url("/"), testi);
    const esito = await p.evaluate(() => {
      const r = document.getElementById("kx-titlebar").shadowRoot;
      return [r.querySelectorAll("button").length, !!r.querySelector(".lights"),
        getComputedStyle(r.querySelector(".bar")).paddingLeft];
    });
    assert.deepEqual(esito, [0, false, "78px"]);
  });
});

describe("stato della pagina", () => {
  test("lo schermo intero HTML nasconde la barra e azzera la variabile", async () => {
    const p = await banco.nuovaPagina();
    await Banco.vai(p, banco.url("/"));
    const visualizzata = (valore) =>
      p.waitForFunction((v) => document.getElementById("kx-titlebar").style.display === v, valore);
    await p.evaluate(() => document.body.requestFullscreen());
    await visualizzata("none");
    let s = await statoBarra(p);
    assert.deepEqual([s.display, s.css, s.variabile], ["none", "html{--kx-titlebar-h:0px!important}", "0px"]);

    // An evaluation meanwhile sets the height back, the bar stays hidden.
    await Banco.valuta(p, SCRIPT.barra_titolo);
    s = await statoBarra(p);
    assert.deepEqual([s.display, s.variabile], ["none", "28px"]);

    await p.evaluate(() => document.exitFullscreen());
    await visualizzata("block");
    s = await statoBarra(p);
    assert.deepEqual([s.display, s.css, s.variabile], ["block", "html{--kx-titlebar-h:28px!important}", "28px"]);
  });

  test("senza fuoco la barra è spenta", async () => {
    const p = await banco.nuovaPagina();
    await Banco.vai(p, banco.url("/"));
    await p.evaluate(() => window.dispatchEvent(new Event("blur")));
    assert.deepEqual((await statoBarra(p)).classi, ["bar", "off"]);
    await p.evaluate(() => window.dispatchEvent(new Event("focus")));
    assert.deepEqual((await statoBarra(p)).classi, ["bar"]);
  });

  test("una raffica di ridimensionamenti dà un solo aggiornamento, 120 ms dopo l'ultimo", async () => {
    const p = await banco.nuovaPagina({ orologio: true });
    await Banco.vai(p, banco.url("/"));
    await p.clock.runFor(1000);
    await Banco.azzera(p);
    for (let i = 0; i < 3; i++) {
      await p.evaluate(() => window.dispatchEvent(new Event("resize")));
      await p.clock.runFor(100);
    }
    assert.deepEqual(await chiamate(p), []);
    await p.clock.runFor(20);
    assert.deepEqual(await chiamate(p), [STATO]);
  });
});
