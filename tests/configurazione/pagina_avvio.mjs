// Runs the start page's script against a stand-in document, location, network and
// timers, and checks where it sends the window and what it shows.
//
//   node pagina_avvio.mjs <built index.html> <site origin>

import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import test from "node:test";
import vm from "node:vm";

const [fileHtml, ORIGINE] = process.argv.slice(2);
const html = readFileSync(fileHtml, "utf8");
const script = html.match(/<script>([\s\S]*?)<\/script>/)[1];

const ATTESA = ["Metto su il disco…", "Un attimo e ci siamo."];
const OFFLINE = ["Niente connessione", "Controlla internet e riprova: il disco riparte da dove eri."];

function testoIniziale(id) {
  return html.match(new RegExp(`id="${id}"[^>]*>([^<]*)<`))[1];
}

function elemento(id) {
  const ascoltatori = {};
  return {
    id,
    textContent: testoIniziale(id),
    style: {},
    addEventListener(tipo, fn) { (ascoltatori[tipo] ||= []).push(fn); },
    emetti(tipo) { for (const fn of ascoltatori[tipo] || []) fn({ type: tipo }); },
  };
}

// A page load with the query `search`, the system online or not.
function carica(search, online) {
  const elementi = { titolo: elemento("titolo"), testo: elemento("testo"), riprova: elemento("riprova") };
  const navigazioni = [];
  const richieste = [];
  const timer = new Map();
  let prossimoTimer = 1;
  const ascoltatoriFinestra = {};

  const fetch = (url, opzioni) => new Promise((risolvi, rifiuta) => {
    const richiesta = { url, opzioni, risolvi, rifiuta };
    opzioni.signal?.addEventListener("abort", () => rifiuta(new Error("AbortError")));
    richieste.push(richiesta);
  });

  const contesto = {
    document: { getElementById: (id) => elementi[id] ?? null },
    location: { search, replace: (u) => navigazioni.push(u) },
    navigator: { onLine: online },
    URLSearchParams,
    AbortController,
    fetch,
    setTimeout: (fn, ms) => { const id = prossimoTimer++; timer.set(id, { fn, ms }); return id; },
    clearTimeout: (id) => timer.delete(id),
    addEventListener: (tipo, fn) => { (ascoltatoriFinestra[tipo] ||= []).push(fn); },
  };
  contesto.window = contesto;
  vm.runInNewContext(script, contesto);

  return {
    elementi,
    navigazioni,
    richieste,
    timer,
    vista: () => [elementi.titolo.textContent, elementi.testo.textContent],
    pulsanteVisibile: () => elementi.riprova.style.visibility === "visible",
    scadonoTimer() { for (const [id, t] of [...timer]) { timer.delete(id); t.fn(); } },
    tornaOnline() { for (const fn of ascoltatoriFinestra.online || []) fn({ type: "online" }); },
  };
}

const attendi = () => new Promise((r) => setImmediate(r));

// Where the page goes once the site has answered its probe.
async function destinazioneDopoRisposta(search) {
  const p = carica(search, true);
  p.richieste[0].risolvi({ status: 200 });
  await attendi();
  return p.navigazioni;
}

test("online at load: the site is probed first, and the page goes only when it answers", async () => {
  const p = carica("", true);
  assert.deepEqual(p.navigazioni, []);
  assert.deepEqual(p.vista(), ATTESA);
  assert.equal(p.richieste.length, 1);
  assert.equal(p.richieste[0].url, ORIGINE + "/manifest.webmanifest");
  p.richieste[0].risolvi({ status: 200 });
  await attendi();
  assert.deepEqual(p.navigazioni, [ORIGINE + "/?app=desktop"]);

  // Online but the site does not answer: the offline view, not the site.
  const q = carica("", true);
  q.richieste[0].rifiuta(new TypeError("Failed to fetch"));
  await attendi();
  assert.deepEqual(q.vista(), OFFLINE);
  assert.equal(q.pulsanteVisibile(), true);
  assert.deepEqual(q.navigazioni, []);
});

test("the offline view asks the site again on a timer, quietly, until it answers", async () => {
  const p = carica("?p=/quiz/", true);
  p.richieste[0].rifiuta(new TypeError("Failed to fetch"));
  await attendi();
  for (let giro = 1; giro <= 2; giro++) {
    assert.deepEqual([...p.timer.values()].map((t) => t.ms), [5000]);
    const [[id, ritenta]] = [...p.timer];
    p.timer.delete(id);
    ritenta.fn();
    assert.equal(p.richieste.length, giro + 1);
    // The offline view stays while the quiet probe runs.
    assert.deepEqual(p.vista(), OFFLINE);
    assert.equal(p.pulsanteVisibile(), true);
    if (giro === 1) {
      p.richieste[giro].rifiuta(new TypeError("Failed to fetch"));
      await attendi();
      assert.deepEqual(p.navigazioni, []);
    }
  }
  p.richieste[2].risolvi({ status: 0 });
  await attendi();
  assert.deepEqual(p.navigazioni, [ORIGINE + "/quiz/"]);
  assert.equal(p.timer.size, 0);
});

test("a valid p is the target, unchanged", async () => {
  for (const [search, atteso] of [
    ["?p=/quiz/", "/quiz/"],
    ["?p=/bacheca/post_12.html", "/bacheca/post_12.html"],
    ["?p=/a-b/C.d", "/a-b/C.d"],
  ]) {
    assert.deepEqual(await destinazioneDopoRisposta(search), [ORIGINE + atteso], search);
  }
});

test("any other p falls back to the desktop home", async () => {
  for (const search of [
    "?p=", "?p=//evil.example/x", "?p=quiz/", "?p=/a?b=1", "?p=/a%25b", "?p=/a%20b", "?p=/a+b",
    "?p=/a b", "?p=/caff%C3%A8", "?p=/a#b", "?p=/a\\b", "?p=/a:b", "?x=/quiz/", "?p=https://evil.example/",
  ]) {
    assert.deepEqual(await destinazioneDopoRisposta(search), [ORIGINE + "/?app=desktop"], search);
  }
});

test("offline at load: waiting view, a no-cors no-store probe, then the offline view", async () => {
  const p = carica("?p=/quiz/", false);
  assert.deepEqual(p.vista(), ATTESA);
  assert.equal(p.pulsanteVisibile(), false);
  assert.equal(p.richieste.length, 1);
  const r = p.richieste[0];
  assert.equal(r.url, ORIGINE + "/manifest.webmanifest");
  assert.equal(r.opzioni.mode, "no-cors");
  assert.equal(r.opzioni.cache, "no-store");
  assert.deepEqual([...p.timer.values()].map((t) => t.ms), [8000]);

  r.rifiuta(new TypeError("Failed to fetch"));
  await attendi();
  assert.deepEqual(p.vista(), OFFLINE);
  assert.equal(p.pulsanteVisibile(), true);
  assert.deepEqual(p.navigazioni, []);

  // Retry: waiting view again and a new probe; any answer (an error status too) goes to the target.
  p.elementi.riprova.emetti("click");
  assert.deepEqual(p.vista(), ATTESA);
  assert.equal(p.pulsanteVisibile(), false);
  assert.equal(p.richieste.length, 2);
  p.richieste[1].risolvi({ status: 503 });
  await attendi();
  assert.deepEqual(p.navigazioni, [ORIGINE + "/quiz/"]);
  assert.equal(p.timer.size, 0);
});

test("a probe without an answer is aborted after 8 s", async () => {
  const p = carica("", false);
  p.scadonoTimer();
  await attendi();
  assert.equal(p.richieste[0].opzioni.signal.aborted, true);
  assert.deepEqual(p.vista(), OFFLINE);
  assert.deepEqual(p.navigazioni, []);
});

test("coming back online probes again without a click", async () => {
  const p = carica("", false);
  p.richieste[0].rifiuta(new TypeError("Failed to fetch"));
  await attendi();
  p.tornaOnline();
  assert.equal(p.richieste.length, 2);
  assert.deepEqual(p.vista(), ATTESA);
  p.richieste[1].risolvi({ status: 0 });
  await attendi();
  assert.deepEqual(p.navigazioni, [ORIGINE + "/?app=desktop"]);
});

test("the page itself", () => {
  assert.match(html, /<html lang="it">/);
  assert.match(html, /<meta charset="utf-8">/);
  assert.match(html, /<title>Lumora<\/title>/);
  assert.equal(html.includes("__LUMORA_URL_SITO__"), false);
  // No remote resource: no element loads anything.
  assert.equal(/<(link|img|iframe|object|embed)\b|\ssrc=|@import|url\(/i.test(html), false);
  assert.equal(testoIniziale("riprova"), "Riprova");
  assert.match(html, /#riprova\s*\{[^}]*visibility:\s*hidden/);
});
