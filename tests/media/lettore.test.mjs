// The mini-player page (lettore.html, as this build serves it) in headless Chromium,
// with a stand-in of the shell's page API: what it asks at load, how it shows each
// state, what its controls send, and that the site's texts stay text.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { after, before, describe, test } from "node:test";

import { avviaChromium, variabile } from "../script/chromium.mjs";

const PAGINA = execFileSync(variabile("LUMORA_PAGINA_LETTORE"), { encoding: "utf8" });
const INDIRIZZO = "https://pagina.prova/lettore.html";

const VUOTO = { titolo: "", artista: "", suona: false, copertina: "", volume: 0, avanzamento: 0, durata: 0 };
const BRANO = {
  titolo: "Notte", artista: "Stelle", suona: true, copertina: "https://cdn.prova/c.jpg",
  volume: 0.8, avanzamento: 0.5, durata: 245,
};

/**
 * The stand-in page API. Calls land in window.__prova.chiamate as { cmd, args } (args
 * the JSON text of the argument); a listener registration as { cmd: "<listen>", args:
 * event }. Answers come from `risposte`: { cmd: { valore } } or { cmd: { rifiuta } }.
 * window.__prova.emetti(event, payload) delivers an event as the shell does.
 */
function apiFinta(risposte) {
  return `(function () {
  var chiamate = [], ascoltatori = {};
  var risposte = ${JSON.stringify(risposte)};
  window.__prova = {
    chiamate: chiamate,
    emetti: function (evento, payload) {
      (ascoltatori[evento] || []).forEach(function (fn) { fn({ event: evento, payload: payload }); });
    }
  };
  Object.defineProperty(window, "__kxShell", {
    value: Object.freeze({
      invoke: function (cmd, args) {
        chiamate.push({ cmd: String(cmd), args: args === undefined ? "<nessuno>" : JSON.stringify(args) });
        var r = risposte[cmd];
        if (r && "rifiuta" in r) return Promise.reject(r.rifiuta);
        return Promise.resolve(r && "valore" in r ? r.valore : null);
      },
      listen: function (evento, fn) {
        chiamate.push({ cmd: "<listen>", args: String(evento) });
        (ascoltatori[evento] = ascoltatori[evento] || []).push(fn);
        return Promise.resolve(function () {});
      }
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

const condivise = new Map();

/**
 * A window of the mini player's size on the page, freshly loaded; nothing else is
 * fetched. Making a browser context is the slow part: pages with the same answers
 * share one (each test loads a new document anyway); one with fake timers is new.
 */
async function apri({ risposte = { media_stato: { valore: VUOTO } }, orologio = false } = {}) {
  let p;
  if (orologio) {
    p = await nuovaPagina(risposte);
    // Fake timers, stopped: they move only with p.clock.runFor().
    await p.clock.install();
    await p.clock.pauseAt(new Date(Date.now() + 1000));
  } else {
    const chiave = JSON.stringify(risposte);
    if (!condivise.has(chiave)) condivise.set(chiave, nuovaPagina(risposte));
    p = await condivise.get(chiave);
  }
  p.avvisi.length = 0;
  p.errori.length = 0;
  await p.goto(INDIRIZZO);
  // The page asks at load; its answer is rendered a few microtasks later.
  await asincroni(p);
  return p;
}

async function nuovaPagina(risposte) {
  const contesto = await browser.newContext({ viewport: { width: 400, height: 150 } });
  await contesto.route("**/*", (route) => {
    if (route.request().url() === INDIRIZZO) {
      return route.fulfill({ status: 200, contentType: "text/html; charset=utf-8", body: PAGINA });
    }
    return route.abort();
  });
  await contesto.addInitScript(apiFinta(risposte));
  const p = await contesto.newPage();
  p.avvisi = [];
  p.errori = [];
  p.on("console", (m) => { if (m.type() === "warning") p.avvisi.push(m.text()); });
  p.on("pageerror", (e) => p.errori.push(String(e)));
  return p;
}

/** Lets the page's pending promise callbacks run (no timers involved). */
async function asincroni(p) {
  for (let i = 0; i < 3; i++) await p.evaluate(() => new Promise((ok) => queueMicrotask(ok)));
}

/** A page with fake timers is closed; shared pages stay for the next test. */
async function chiudi(p) {
  if (!(await Promise.all(condivise.values())).includes(p)) await p.context().close();
}

/** What the page shows. */
function vista(p) {
  return p.evaluate(() => {
    const $ = (id) => document.getElementById(id);
    const mute = $("mute");
    return {
      titolo: $("titolo").textContent,
      artista: $("artista").textContent,
      barra: $("avanz").style.width,
      ora: $("ora").textContent,
      durata: $("durata").textContent,
      volume: $("volume").value,
      muto: mute.classList.contains("on"),
      premuto: mute.getAttribute("aria-pressed"),
      tooltipMuto: mute.title,
      etichettaMuto: mute.getAttribute("aria-label"),
      gira: $("disco").classList.contains("gira"),
      iconaPlay: $("play").querySelector("path")?.getAttribute("d") ?? null,
      copertina: $("cop").getAttribute("src"),
    };
  });
}

async function emetti(p, payload) {
  await p.evaluate((s) => window.__prova.emetti("kx-musica", s), payload);
}

async function chiamate(p, comando) {
  const tutte = await p.evaluate(() => window.__prova.chiamate.slice());
  return comando ? tutte.filter((c) => c.cmd === comando) : tutte;
}

async function azzera(p) {
  await p.evaluate(() => { window.__prova.chiamate.length = 0; });
}

const ICONA_SITO = /^https:\/\/[a-z0-9.:-]+\/pwa-icon-192\.png\?v=[^&]+$/;

describe("all'avvio", () => {
  test("ascolta kx-musica, poi chiede media_stato e mostra lo stato vuoto", async () => {
    const p = await apri();
    assert.deepEqual(await chiamate(p), [
      { cmd: "<listen>", args: "kx-musica" },
      { cmd: "media_stato", args: "{}" },
    ]);
    const v = await vista(p);
    assert.equal(await p.title(), "Lumora · lettore");
    assert.equal(v.titolo, "Nessuna musica");
    assert.equal(v.artista, "Avvia la musica dal sito");
    assert.equal(v.barra, "0%");
    assert.equal(v.ora, "0:00");
    assert.equal(v.durata, "—:—");
    // Volume 0: slider at 0 and the mute look on.
    assert.equal(v.volume, "0");
    assert.equal(v.muto, true);
    assert.equal(v.premuto, "true");
    assert.equal(v.tooltipMuto, "Riattiva audio");
    assert.equal(v.etichettaMuto, "Muto");
    assert.equal(v.gira, false);
    assert.match(v.copertina, ICONA_SITO);
    assert.deepEqual(p.errori, []);
    await chiudi(p);
  });

  test("media_stato rifiutato: stato vuoto, cursore intatto, un avviso in console", async () => {
    const p = await apri({ risposte: { media_stato: { rifiuta: "Command media_stato not allowed by ACL" } } });
    const v = await vista(p);
    assert.equal(v.titolo, "Nessuna musica");
    assert.equal(v.artista, "Avvia la musica dal sito");
    assert.equal(v.barra, "0%");
    assert.equal(v.ora, "0:00");
    assert.equal(v.durata, "—:—");
    assert.equal(v.volume, "50");
    assert.equal(v.muto, false);
    assert.equal(v.premuto, "false");
    assert.equal(v.tooltipMuto, "Muto");
    assert.ok(p.avvisi.some((a) => a.includes("lettore") && a.includes("media_stato") && a.includes("ACL")), p.avvisi);
    // Later events render normally.
    await emetti(p, BRANO);
    assert.equal((await vista(p)).titolo, "Notte");
    await chiudi(p);
  });

  test("un'API che lancia non ferma la pagina", async () => {
    const p = await apri({ risposte: { media_stato: { valore: null } } });
    assert.equal((await vista(p)).titolo, "Nessuna musica");
    // The next invoke throws before it returns a promise.
    await p.evaluate(() => { window.__prova.chiamate.push = () => { throw new Error("rotta"); }; });
    await p.click("#play");
    await asincroni(p);
    assert.ok(p.avvisi.some((a) => a.includes("lettore") && a.includes("media_toggle")), p.avvisi);
    assert.deepEqual(p.errori, []);
    await chiudi(p);
  });
});

describe("ogni stato ricevuto", () => {
  const casi = [
    { nome: "245 s a metà", s: { ...BRANO, durata: 245, avanzamento: 0.5 },
      atteso: { barra: "50%", ora: "2:02", durata: "4:05" } },
    { nome: "oltre un'ora, finito", s: { ...BRANO, durata: 3725, avanzamento: 1 },
      atteso: { barra: "100%", ora: "1:02:05", durata: "1:02:05" } },
    { nome: "senza durata", s: { ...BRANO, durata: 0, avanzamento: 0.4 },
      atteso: { barra: "40%", ora: "0:00", durata: "—:—" } },
    { nome: "durata null", s: { ...BRANO, durata: null, avanzamento: 0.4 },
      atteso: { barra: "40%", ora: "0:00", durata: "—:—" } },
    { nome: "avanzamento oltre 1", s: { ...BRANO, durata: 100, avanzamento: 1.7 },
      atteso: { barra: "100%", ora: "1:40", durata: "1:40" } },
    { nome: "avanzamento negativo", s: { ...BRANO, durata: 100, avanzamento: -0.2 },
      atteso: { barra: "0%", ora: "0:00", durata: "1:40" } },
    { nome: "65 secondi", s: { ...BRANO, durata: 65, avanzamento: 1 },
      atteso: { barra: "100%", ora: "1:05", durata: "1:05" } },
    { nome: "un decimo", s: { ...BRANO, durata: 10, avanzamento: 0.123 },
      atteso: { barra: "12.3%", ora: "0:01", durata: "0:10" } },
  ];
  for (const caso of casi) {
    test(caso.nome, async () => {
      const p = await apri();
      await emetti(p, caso.s);
      const v = await vista(p);
      assert.equal(v.barra, caso.atteso.barra);
      assert.equal(v.ora, caso.atteso.ora);
      assert.equal(v.durata, caso.atteso.durata);
      await chiudi(p);
    });
  }

  test("una serie di stati: ciascuno è mostrato", async () => {
    const p = await apri();
    const iconaFermo = (await vista(p)).iconaPlay;
    await emetti(p, BRANO);
    let v = await vista(p);
    assert.equal(v.titolo, "Notte");
    assert.equal(v.artista, "Stelle");
    assert.equal(v.volume, "80");
    assert.equal(v.muto, false);
    assert.equal(v.gira, true);
    assert.notEqual(v.iconaPlay, iconaFermo);
    assert.equal(v.copertina, "https://cdn.prova/c.jpg");

    await emetti(p, { ...BRANO, suona: false, volume: 0.456, artista: "" });
    v = await vista(p);
    assert.equal(v.gira, false);
    assert.equal(v.iconaPlay, iconaFermo);
    assert.equal(v.volume, "46");
    assert.equal(v.artista, "Lumora");

    await emetti(p, { ...BRANO, volume: 0.0005 });
    v = await vista(p);
    assert.equal(v.volume, "0");
    assert.equal(v.muto, true);

    // A volume that is not a number leaves the slider and the look alone.
    await emetti(p, { ...BRANO, volume: null });
    v = await vista(p);
    assert.equal(v.volume, "0");
    assert.equal(v.muto, true);

    await emetti(p, { ...BRANO, titolo: "" });
    v = await vista(p);
    assert.equal(v.titolo, "Nessuna musica");
    assert.equal(v.artista, "Avvia la musica dal sito");

    await emetti(p, null);
    assert.equal((await vista(p)).titolo, "Nessuna musica");
    assert.deepEqual(p.errori, []);
    await chiudi(p);
  });

  test("titolo e artista con markup restano testo", async () => {
    const p = await apri();
    const titolo = '<img src="x" onerror="window.__iniettato=1"><b>Grassetto</b>';
    const artista = "<script>window.__iniettato=2</script>&amp;";
    await emetti(p, { ...BRANO, titolo, artista });
    const r = await p.evaluate(() => ({
      titolo: document.getElementById("titolo").textContent,
      artista: document.getElementById("artista").textContent,
      figli: document.getElementById("titolo").children.length + document.getElementById("artista").children.length,
      immagini: document.querySelectorAll("img").length,
      iniettato: window.__iniettato ?? null,
    }));
    assert.equal(r.titolo, titolo);
    assert.equal(r.artista, artista);
    assert.equal(r.figli, 0);
    assert.equal(r.immagini, 1);  // the cover only
    assert.equal(r.iniettato, null);
    await chiudi(p);
  });

  test("solo una copertina https è usata", async () => {
    const p = await apri();
    const casi = [
      ["https://cdn.prova/a.jpg", "https://cdn.prova/a.jpg"],
      ["http://cdn.prova/a.jpg", null],
      ["HTTPS://cdn.prova/a.jpg", null],
      ["javascript:alert(1)", null],
      ["data:image/png;base64,AAAA", null],
      ["", null],
      [42, null],
    ];
    for (const [copertina, attesa] of casi) {
      await emetti(p, { ...BRANO, copertina });
      const v = await vista(p);
      if (attesa) assert.equal(v.copertina, attesa, String(copertina));
      else assert.match(v.copertina, ICONA_SITO, String(copertina));
    }
    await chiudi(p);
  });
});

describe("comandi", () => {
  test("il cursore del volume manda ogni passo diviso per 100", async () => {
    const p = await apri({ risposte: { media_stato: { valore: BRANO } } });
    await azzera(p);
    for (const [passo, atteso] of [["37", 0.37], ["100", 1], ["0", 0], ["1", 0.01]]) {
      await p.fill("#volume", passo);
      const ultime = await chiamate(p, "media_volume");
      assert.deepEqual(ultime.at(-1), { cmd: "media_volume", args: JSON.stringify({ volume: atteso }) });
      assert.equal((await vista(p)).muto, atteso <= 0.001, passo);
    }
    assert.equal((await chiamate(p, "media_volume")).length, 4);
    await chiudi(p);
  });

  test("un clic sulla barra manda la posizione", async () => {
    const p = await apri({ risposte: { media_stato: { valore: BRANO } } });
    await azzera(p);
    // A real click in the middle reaches the bar through everything above the drag area.
    const r = await p.locator("#barra").boundingBox();
    await p.mouse.click(r.x + r.width / 2, r.y + r.height / 2);
    let seek = await chiamate(p, "media_seek");
    assert.equal(seek.length, 1);
    assert.ok(Math.abs(JSON.parse(seek[0].args).value - 0.5) < 0.02, seek[0].args);

    const valori = await p.evaluate(() => {
      const barra = document.getElementById("barra");
      const r = barra.getBoundingClientRect();
      for (const x of [r.left, r.right, r.right + 30, r.left - 30]) {
        barra.dispatchEvent(new MouseEvent("click", { bubbles: true, clientX: x, clientY: r.top + 2 }));
      }
      return window.__prova.chiamate.filter((c) => c.cmd === "media_seek").slice(1).map((c) => JSON.parse(c.args));
    });
    assert.deepEqual(valori, [{ value: 0 }, { value: 1 }, { value: 1 }, { value: 0 }]);
    // The bar itself waits for the next state.
    assert.equal((await vista(p)).barra, "50%");
    await chiudi(p);
  });

  test("i pulsanti mandano i loro comandi e il clic non prosegue", async () => {
    const p = await apri({ risposte: { media_stato: { valore: BRANO } } });
    await p.evaluate(() => {
      window.__clicDocumento = 0;
      document.addEventListener("click", () => { window.__clicDocumento++; });
    });
    await azzera(p);
    await p.click("#play");
    await p.click("#apri");
    await p.click("#chiudi");
    assert.deepEqual(await chiamate(p), [
      { cmd: "media_toggle", args: "{}" },
      { cmd: "apri_app", args: "{}" },
      { cmd: "lettore_chiudi", args: "{}" },
    ]);
    assert.equal(await p.evaluate(() => window.__clicDocumento), 0);
    const testi = await p.evaluate(() => ["play", "mute", "apri", "chiudi", "volume"].map((id) => {
      const e = document.getElementById(id);
      return [e.title || e.parentElement.title, e.getAttribute("aria-label")];
    }));
    assert.deepEqual(testi, [
      ["Play / pausa", "Play / pausa"], ["Muto", "Muto"], ["Apri l'app", "Apri l'app"],
      ["Chiudi", "Chiudi"], ["Volume", "Volume"],
    ]);
    assert.equal(await p.evaluate(() => document.getElementById("barra").title), "Vai a…");
    await chiudi(p);
  });

  test("il muto cambia subito l'aspetto verso ciò che sta per fare", async () => {
    const p = await apri();  // volume 0: look on
    await azzera(p);
    await p.click("#mute");
    let v = await vista(p);
    assert.equal(v.muto, false);
    assert.equal(v.premuto, "false");
    assert.deepEqual(await chiamate(p), [{ cmd: "media_mute", args: "{}" }]);

    await emetti(p, { ...BRANO, volume: 0.8 });
    await p.click("#mute");
    v = await vista(p);
    assert.equal(v.muto, true);
    assert.equal(v.premuto, "true");
    assert.equal(v.tooltipMuto, "Riattiva audio");
    assert.equal(v.etichettaMuto, "Muto");
    assert.equal((await chiamate(p, "media_mute")).length, 2);
    await chiudi(p);
  });

  test("mentre il cursore è tenuto, e 1500 ms dopo, gli stati non lo muovono", async () => {
    const p = await apri({ risposte: { media_stato: { valore: BRANO } }, orologio: true });
    assert.equal((await vista(p)).volume, "80");
    await p.dispatchEvent("#volume", "pointerdown");
    await emetti(p, { ...BRANO, volume: 0.2 });
    assert.equal((await vista(p)).volume, "80");
    await p.evaluate(() => window.dispatchEvent(new PointerEvent("pointerup")));
    await p.clock.runFor(1499);
    await emetti(p, { ...BRANO, volume: 0.3 });
    let v = await vista(p);
    assert.equal(v.volume, "80");
    assert.equal(v.titolo, "Notte");  // the rest of the state is still shown
    await p.clock.runFor(2);
    await emetti(p, { ...BRANO, volume: 0.3 });
    v = await vista(p);
    assert.equal(v.volume, "30");
    await chiudi(p);
  });
});

describe("trascinamento", () => {
  test("la zona di trascinamento sta sotto tutto tranne i controlli, fuori dalla striscia di destra", async () => {
    const p = await apri({ risposte: { media_stato: { valore: BRANO } } });
    const r = await p.evaluate(() => {
      const zona = document.querySelector("[data-kx-drag-region]");
      const centro = (id) => {
        const b = document.getElementById(id).getBoundingClientRect();
        return [b.left + b.width / 2, b.top + b.height / 2];
      };
      const sotto = (x, y) => {
        const e = document.elementFromPoint(x, y);
        if (e === zona) return "zona";
        const con = e && e.closest("[id]");
        return con ? con.id : e ? e.tagName : null;
      };
      const b = zona.getBoundingClientRect();
      return {
        zone: document.querySelectorAll("[data-kx-drag-region]").length,
        destra: window.innerWidth - b.right,
        altezza: b.height,
        disco: sotto(...centro("disco")),
        titolo: sotto(...centro("titolo")),
        ora: sotto(...centro("ora")),
        play: sotto(...centro("play")),
        volume: sotto(...centro("volume")),
        barra: sotto(...centro("barra")),
        chiudi: sotto(...centro("chiudi")),
        striscia: sotto(window.innerWidth - 10, window.innerHeight - 10),
      };
    });
    assert.equal(r.zone, 1);
    assert.equal(r.destra, 36);
    assert.ok(r.altezza >= 140, String(r.altezza));
    assert.equal(r.disco, "zona");
    assert.equal(r.titolo, "zona");
    assert.equal(r.ora, "zona");
    assert.equal(r.play, "play");
    assert.equal(r.volume, "volume");
    assert.equal(r.barra, "barra");
    assert.equal(r.chiudi, "chiudi");
    assert.notEqual(r.striscia, "zona");
    await chiudi(p);
  });
});
