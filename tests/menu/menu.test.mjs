// The menu page (menu.html, as this build serves it) in headless Chromium, with a
// stand-in of the shell's page API: what it asks, how it shows each state, what its
// controls send, and that the site's texts stay text.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { after, before, describe, test } from "node:test";

import { avviaChromium, variabile } from "../script/chromium.mjs";

const PAGINA = execFileSync(variabile("LUMORA_PAGINA_MENU"), { encoding: "utf8" });
const INDIRIZZO = "https://pagina.prova/menu.html";

function stato(cambi = {}) {
  return {
    attivita: [], avvio: false, discord: true,
    download: { messaggio: "", percentuale: -1, percorso: "" },
    gruppi: [
      { id: "ticket", label: "Ticket", on: true },
      { id: "menzioni", label: "Menzioni e risposte", on: false },
    ],
    kiosk: false,
    musica: { artista: "", copertina: "", suona: false, titolo: "" },
    nonLette: 0, nuovaVersione: false,
    orari: ["Mai", "Dalle 22 alle 7", "Dalle 23 alle 8", "Da mezzanotte alle 9"],
    scorciatoie: [
      { id: "musica", label: "Play / pausa", on: true, sc: "ctrl+alt+KeyM" },
      { id: "mute", label: "Muto volume", on: false, sc: "ctrl+alt+shift+KeyM" },
    ],
    silenzio: 0, store: false, suoni: true, versione: "0.6.5",
    ...cambi,
  };
}

/**
 * The stand-in page API: calls land in window.__prova.chiamate as { cmd, args } (args
 * as JSON text); answers come from window.__prova.risposte[cmd]: { valore } or
 * { rifiuta }.
 */
function apiFinta(risposte) {
  return `(function () {
  var chiamate = [];
  window.__prova = { chiamate: chiamate, risposte: ${JSON.stringify(risposte)} };
  Object.defineProperty(window, "__kxShell", {
    value: Object.freeze({
      invoke: function (cmd, args) {
        chiamate.push({ cmd: String(cmd), args: args === undefined ? "<nessuno>" : JSON.stringify(args) });
        var r = window.__prova.risposte[cmd];
        if (r && "rifiuta" in r) return Promise.reject(r.rifiuta);
        return Promise.resolve(r && "valore" in r ? JSON.parse(JSON.stringify(r.valore)) : null);
      },
      listen: function () { return Promise.resolve(function () {}); }
    }),
    enumerable: false, configurable: false, writable: false
  });
})();`;
}

let browser;
before(async () => {
  browser = await avviaChromium();
});
after(async () => {
  await browser?.close();
});

/** A fresh page of the menu's size with stopped fake timers; nothing else is fetched. */
async function apri(s = stato(), altre = {}) {
  const contesto = await browser.newContext({ viewport: { width: 320, height: 700 } });
  await contesto.route("**/*", (route) => {
    if (route.request().url() === INDIRIZZO) {
      return route.fulfill({ status: 200, contentType: "text/html; charset=utf-8", body: PAGINA });
    }
    return route.abort();
  });
  await contesto.addInitScript(apiFinta({ menu_stato: { valore: s }, ...altre }));
  const p = await contesto.newPage();
  p.errori = [];
  p.on("pageerror", (e) => p.errori.push(String(e)));
  await p.clock.install();
  await p.clock.pauseAt(new Date(Date.now() + 1000));
  await p.goto(INDIRIZZO);
  await asincroni(p);
  return p;
}

async function asincroni(p) {
  for (let i = 0; i < 4; i++) await p.evaluate(() => new Promise((ok) => queueMicrotask(ok)));
}

async function chiudi(p) {
  assert.deepEqual(p.errori, []);
  await p.context().close();
}

const chiamate = (p) => p.evaluate(() => window.__prova.chiamate.map((c) => ({ ...c })));
const azzera = (p) => p.evaluate(() => { window.__prova.chiamate.length = 0; });
const risposta = (p, cmd, r) => p.evaluate(([c, v]) => { window.__prova.risposte[c] = v; }, [cmd, r]);
const ha = (p, id, classe) => p.evaluate(([i, c]) => document.getElementById(i).classList.contains(c), [id, classe]);
const corpoHa = (p, classe) => p.evaluate((c) => document.body.classList.contains(c), classe);
const testo = (p, id) => p.evaluate((i) => document.getElementById(i).textContent, id);

async function ridisegna(p, s) {
  await risposta(p, "menu_stato", { valore: s });
  await p.evaluate(() => window.__kxMenu.aggiorna());
  await asincroni(p);
}

describe("caricamento e misura", () => {
  test("chiede lo stato, lo mostra e misura la card", async () => {
    const p = await apri();
    assert.equal(await p.title(), "Lumora · menu");
    const c = await chiamate(p);
    assert.equal(c[0].cmd, "menu_stato");
    assert.equal(c[1].cmd, "menu_misura");
    const altezza = JSON.parse(c[1].args).altezza;
    const attesa = await p.evaluate(() => {
      const card = document.getElementById("card");
      return Math.max(card.scrollHeight, card.offsetHeight) + 12;
    });
    assert.equal(altezza, attesa);
    // The refresh runs every 1500 ms until the first close.
    await azzera(p);
    await p.clock.runFor(1500);
    await asincroni(p);
    assert.deepEqual((await chiamate(p)).map((x) => x.cmd), ["menu_stato", "menu_misura"]);
    await p.evaluate(() => window.__kxMenu.chiuso());
    await azzera(p);
    await p.clock.runFor(4500);
    assert.deepEqual(await chiamate(p), []);
    await chiudi(p);
  });

  test("uno stato rifiutato non cambia nulla e non misura", async () => {
    const p = await apri(stato({ nonLette: 3 }));
    await risposta(p, "menu_stato", { rifiuta: "no" });
    await azzera(p);
    await p.evaluate(() => window.__kxMenu.aggiorna());
    await asincroni(p);
    assert.deepEqual((await chiamate(p)).map((x) => x.cmd), ["menu_stato"]);
    assert.equal(await testo(p, "nonlette"), "3");
    await chiudi(p);
  });
});

describe("rendering", () => {
  test("badge, brano, copertina, banner e disco", async () => {
    const p = await apri();
    for (const [n, atteso, visibile] of [[0, "0", false], [7, "7", true], [150, "99+", true]]) {
      await ridisegna(p, stato({ nonLette: n }));
      assert.equal(await testo(p, "nonlette"), atteso);
      assert.equal(await ha(p, "nonlette", "vis"), visibile);
    }
    const brani = [
      [{ titolo: "Notte", artista: "" }, "Notte"],
      [{ titolo: "", artista: "Stelle" }, "Apri l'app"],
      [{ titolo: "Notte", artista: "Stelle" }, "Notte · Stelle"],
    ];
    for (const [m, atteso] of brani) {
      await ridisegna(p, stato({ musica: { artista: m.artista, copertina: "", suona: false, titolo: m.titolo } }));
      assert.equal(await testo(p, "brano"), atteso);
    }
    await ridisegna(p, stato({
      nuovaVersione: true,
      musica: { artista: "", copertina: 'https://cdn.prova/"c".jpg', suona: true, titolo: "<b>x</b>" },
    }));
    assert.equal(await testo(p, "brano"), "<b>x</b>");
    assert.equal(await p.evaluate(() => document.querySelector("#brano b")), null);
    assert.match(await p.evaluate(() => document.getElementById("cop").style.backgroundImage),
      /^url\("https:\/\/cdn\.prova\/c\.jpg"\)$/);
    assert.equal(await corpoHa(p, "suona"), true);
    assert.equal(await corpoHa(p, "agg"), true);
    await ridisegna(p, stato({ musica: { artista: "", copertina: "http://cdn.prova/c.jpg", suona: false, titolo: "" } }));
    assert.match(await p.evaluate(() => document.getElementById("cop").style.backgroundImage), /logo-disco\.webp\?v=/);
    assert.equal(await corpoHa(p, "suona"), false);
    await chiudi(p);
  });

  test("ultime notifiche: vuote, le prime 8, titoli e corpi come testo", async () => {
    const p = await apri(stato({ attivita: "non una lista" }));
    const vuota = await p.evaluate(() => [...document.querySelectorAll("#attivita > *")].map((e) => [e.textContent, e.dataset.a ?? null]));
    assert.deepEqual(vuota, [["Nessuna notifica recente", null]]);

    const voci = Array.from({ length: 20 }, (_, i) => ({
      title: i === 1 ? "" : `<img src=x onerror="window.__rotto=1">${i}`,
      body: i === 2 ? "é".repeat(200) : "",
      path: "/p/", kind: "ticket", at: i,
    }));
    await ridisegna(p, stato({ attivita: voci }));
    const mostrate = await p.evaluate(() => [...document.querySelectorAll("#attivita > *")].map((e) => ({
      a: e.dataset.a, titolo: e.querySelector("b").textContent, corpo: e.querySelector("small")?.textContent ?? null,
    })));
    assert.equal(mostrate.length, 8);
    assert.deepEqual(mostrate.map((m) => m.a), ["att:0", "att:1", "att:2", "att:3", "att:4", "att:5", "att:6", "att:7"]);
    assert.equal(mostrate[0].titolo, '<img src=x onerror="window.__rotto=1">0');
    assert.equal(mostrate[1].titolo, "Notifica");
    assert.equal(mostrate[2].corpo, "é".repeat(80));
    assert.equal(mostrate[0].corpo, null);
    assert.equal(await p.evaluate(() => document.querySelectorAll("#attivita img").length), 0);
    assert.equal(await p.evaluate(() => window.__rotto), undefined);
    await chiudi(p);
  });

  test("riga del download", async () => {
    const p = await apri();
    const casi = [
      [-1, "", false], [0, "Download in corso…", true], [50, "Salvataggio…", true],
      [100, "Download completato", true], [100, "", false], [-1, "Download non riuscito", true], [101, "x", false],
    ];
    for (const [percentuale, messaggio, visibile] of casi) {
      await ridisegna(p, stato({ download: { messaggio, percentuale, percorso: "" } }));
      assert.equal(await corpoHa(p, "dl-on"), visibile, `${percentuale} ${messaggio}`);
      assert.equal(await testo(p, "dl"), messaggio);
    }
    const s = stato();
    delete s.download;
    await ridisegna(p, s);
    assert.equal(await corpoHa(p, "dl-on"), false);
    await chiudi(p);
  });

  test("interruttori, fasce e scorciatoie", async () => {
    const p = await apri(stato({ silenzio: 2, suoni: false, kiosk: true, avvio: true, discord: false }));
    const chip = await p.evaluate(() => [...document.querySelectorAll("#orari .chip")].map((c) => [c.textContent, c.dataset.a, c.classList.contains("on")]));
    assert.deepEqual(chip, [
      ["Mai", "silenzio:0", false], ["Dalle 22 alle 7", "silenzio:1", false],
      ["Dalle 23 alle 8", "silenzio:2", true], ["Da mezzanotte alle 9", "silenzio:3", false],
    ]);
    const gruppi = await p.evaluate(() => [...document.querySelectorAll("#gruppi .riga")].map((r) => [r.textContent, r.dataset.a, r.classList.contains("on")]));
    assert.deepEqual(gruppi, [["Ticket", "pref:ticket", true], ["Menzioni e risposte", "pref:menzioni", false]]);
    const sc = await p.evaluate(() => [...document.querySelectorAll("#scorciatoie .riga")].map((r) => [r.querySelector("small").textContent, r.dataset.a, r.classList.contains("on")]));
    assert.deepEqual(sc, [["Ctrl+Alt+M", "sc:musica", true], ["Ctrl+Alt+Shift+M", "sc:mute", false]]);
    assert.deepEqual(
      [await ha(p, "suoni", "on"), await ha(p, "kiosk", "on"), await ha(p, "avvio", "on"), await ha(p, "discord", "on")],
      [false, true, true, false]);
    await ridisegna(p, stato({ silenzio: 9 }));
    assert.equal(await p.evaluate(() => document.querySelectorAll("#orari .chip.on").length), 0);
    await chiudi(p);
  });
});

describe("comandi", () => {
  test("un clic invia l'id; musica rilegge dopo 400 ms, avvio subito e dopo 400 e 1200 ms", async () => {
    const p = await apri();
    await p.evaluate(() => window.__kxMenu.chiuso());  // no refresh timer in the way
    await azzera(p);
    await p.click('[data-a="pag:/quiz/"]');
    await asincroni(p);
    assert.deepEqual(await chiamate(p), [{ cmd: "menu_azione", args: '{"id":"pag:/quiz/"}' }]);

    await azzera(p);
    await p.click("#play");
    await asincroni(p);
    await p.clock.runFor(399);
    assert.equal((await chiamate(p)).length, 1);
    await p.clock.runFor(1);
    await asincroni(p);
    assert.deepEqual((await chiamate(p)).map((c) => c.cmd), ["menu_azione", "menu_stato", "menu_misura"]);

    await p.evaluate(() => document.body.classList.add("aperte"));
    await azzera(p);
    await p.click("#avvio");
    assert.equal(await ha(p, "avvio", "on"), true);  // at once
    await asincroni(p);
    await p.clock.runFor(400);
    await asincroni(p);
    await p.clock.runFor(800);
    await asincroni(p);
    assert.deepEqual((await chiamate(p)).map((c) => c.cmd),
      ["menu_azione", "menu_stato", "menu_misura", "menu_stato", "menu_misura"]);
    assert.equal(await ha(p, "avvio", "on"), false);  // the real state
    await chiudi(p);
  });

  test("Impostazioni manda solo la misura; apri() la richiude", async () => {
    const p = await apri();
    await azzera(p);
    await p.click("#apriImp");
    await asincroni(p);
    assert.deepEqual((await chiamate(p)).map((c) => c.cmd), ["menu_misura"]);
    assert.equal(await corpoHa(p, "aperte"), true);
    await p.evaluate(() => window.__kxMenu.apri());
    assert.equal(await corpoHa(p, "aperte"), false);
    await chiudi(p);
  });

  test("impostazioni() apre le impostazioni e si misura, anche dopo apri()", async () => {
    const p = await apri();
    await p.evaluate(() => window.__kxMenu.apri());
    await azzera(p);
    await p.evaluate(() => window.__kxMenu.impostazioni());
    await asincroni(p);
    assert.equal(await corpoHa(p, "aperte"), true);
    assert.deepEqual((await chiamate(p)).map((c) => c.cmd), ["menu_misura"]);
    // Called twice it stays open.
    await p.evaluate(() => window.__kxMenu.impostazioni());
    assert.equal(await corpoHa(p, "aperte"), true);
    await chiudi(p);
  });

  test("riaperto dopo un cambio da nascosto ha subito la misura giusta, anche senza risposta", async () => {
    const attivita = (n) => Array.from({ length: n }, (_, i) => ({ at: i, body: "corpo " + i, kind: "ticket", path: "/n/", title: "Voce " + i }));
    const p = await apri(stato({ attivita: attivita(6) }));
    await p.evaluate(() => window.__kxMenu.apri());
    await asincroni(p);
    const misure = async () => (await chiamate(p)).filter((c) => c.cmd === "menu_misura").map((c) => JSON.parse(c.args).altezza);
    const altezza = () => p.evaluate(() => {
      const card = document.getElementById("card");
      return Math.max(card.scrollHeight, card.offsetHeight) + 12;
    });
    // The settings open: the window grows.
    await p.click("#apriImp");
    await asincroni(p);
    const alta = await altezza();
    assert.equal((await misure()).at(-1), alta);

    // Closed with the settings open, then a change while hidden: fewer activities.
    await p.evaluate(() => window.__kxMenu.chiuso());
    await ridisegna(p, stato({ attivita: attivita(1) }));
    assert.equal(await corpoHa(p, "aperte"), false);
    const giusta = await altezza();
    assert.ok(giusta < alta);
    assert.equal((await misure()).at(-1), giusta);

    // Reopened while the native side answers the reading with nothing new: the window
    // still gets the size of what it shows.
    await risposta(p, "menu_stato", { valore: null });
    await azzera(p);
    await p.evaluate(() => window.__kxMenu.apri());
    await asincroni(p);
    assert.deepEqual(await misure(), [giusta]);
    await chiudi(p);
  });

  test("Esc chiude il menu e il menu contestuale è soppresso", async () => {
    const p = await apri();
    await azzera(p);
    await p.keyboard.press("Escape");
    await asincroni(p);
    assert.deepEqual(await chiamate(p), [{ cmd: "menu_chiudi", args: "<nessuno>" }]);
    const impedito = await p.evaluate(() => !document.getElementById("card").dispatchEvent(
      new MouseEvent("contextmenu", { bubbles: true, cancelable: true })));
    assert.equal(impedito, true);
    await chiudi(p);
  });

  test("un testo lungo scorre, uno corto no", async () => {
    const p = await apri(stato({ musica: { artista: "Un artista dal nome molto lungo davvero", copertina: "", suona: true, titolo: "Un titolo altrettanto lungo" } }));
    await p.clock.runFor(100);
    await p.evaluate(() => window.__kxMenu.apri());
    await p.clock.runFor(100);
    const info = await p.evaluate(() => {
      const b = document.getElementById("brano");
      const extra = b.firstElementChild.scrollWidth + 12 - b.clientWidth;
      return { scorre: b.classList.contains("scorre"), fine: b.style.getPropertyValue("--fine"),
        durata: b.style.getPropertyValue("--durata"), extra };
    });
    assert.ok(info.extra > 0);
    assert.equal(info.scorre, true);
    assert.equal(info.fine, `${-info.extra}px`);
    assert.equal(info.durata, `${Math.max(6, info.extra / 18 + 4)}s`);
    await ridisegna(p, stato({ musica: { artista: "", copertina: "", suona: false, titolo: "Breve" } }));
    await p.clock.runFor(100);
    assert.equal(await ha(p, "brano", "scorre"), false);
    await chiudi(p);
  });
});
