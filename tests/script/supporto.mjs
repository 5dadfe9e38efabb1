// Support for the browser-engine tests of the injected scripts: the scripts as the
// build composes them, an HTTPS server on loopback with a certificate made here, a
// headless Chromium whose every host name resolves to that server, and a stand-in of
// the shell's page API (window.__kxShell) that records each call and answers it.
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import https from "node:https";
import os from "node:os";
import path from "node:path";

import { avviaChromium, variabile } from "./chromium.mjs";

const stampa = variabile("LUMORA_STAMPA");

/** The scripts as script_stampa composes them; `opzioni` become its options. */
export function script(opzioni = {}) {
  const argomenti = [];
  for (const [nome, valore] of Object.entries(opzioni)) argomenti.push("--" + nome, valore);
  return JSON.parse(execFileSync(stampa, argomenti, { encoding: "utf8" }));
}

export const SCRIPT = script();
/** The site's host and the other names the tests use; all resolve to the server. */
export const SITO = "www." + SCRIPT.domini[0];

function certificato(cartella) {
  const chiave = path.join(cartella, "chiave.pem");
  const cert = path.join(cartella, "cert.pem");
  execFileSync("openssl", [
    "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
    "-subj", "/CN=prova", "-days", "1", "-keyout", chiave, "-out", cert,
  ], { stdio: "ignore" });
  return { key: fs.readFileSync(chiave), cert: fs.readFileSync(cert) };
}

/** A plain page with a title and some body. */
export function pagina(titolo, corpo = "") {
  return `<!doctype html><html><head><meta charset="utf-8"><title>${titolo}</title></head>` +
    `<body style="margin:0;padding-top:60px;height:2000px">${corpo}</body></html>`;
}

/**
 * The stand-in page API, run before the client's scripts. Each call is recorded in
 * window.__prova.chiamate as { cmd, args } with args the JSON text of the argument
 * object ("<nessuno>" when none was given). Answers come from window.__prova.risposte
 * (Banco.rispondi): { comando: { valore } } resolves, { comando: { rifiuta } } rejects;
 * other commands get null.
 */
function apiFinta() {
  return `(function () {
  var registro = [];
  var risposte = {};
  window.__prova = { chiamate: registro, risposte: risposte };
  Object.defineProperty(window, "__kxShell", {
    value: Object.freeze({
      invoke: function (cmd, args) {
        registro.push({ cmd: String(cmd), args: args === undefined ? "<nessuno>" : JSON.stringify(args) });
        var r = risposte[cmd];
        if (r && "rifiuta" in r) return Promise.reject(r.rifiuta);
        return Promise.resolve(r && "valore" in r ? r.valore : null);
      },
      listen: function () { return Promise.resolve(function () {}); }
    }),
    enumerable: false, configurable: false, writable: false
  });
})();`;
}

/**
 * Runs each text as a script of its own (an error in one does not stop the next) as
 * soon as the document has its html element, before any script of the page: the
 * moment WebKit runs a webview's start-up scripts. Chromium runs init scripts earlier,
 * before the html element exists.
 */
function inSequenza(testi) {
  const corpo = testi
    .map((t) => `try { (0, eval)(${JSON.stringify(t)}); } catch (e) { console.error("script: " + e); }`)
    .join("\n");
  return `(function () {
  function esegui() {
${corpo}
  }
  if (document.documentElement) { esegui(); return; }
  new MutationObserver(function (m, osservatore) {
    if (!document.documentElement) return;
    osservatore.disconnect();
    esegui();
  }).observe(document, { childList: true });
})();`;
}

export class Banco {
  static async avvia() {
    const banco = new Banco();
    banco.cartella = fs.mkdtempSync(path.join(os.tmpdir(), "lumora-script-"));
    banco.pagine = new Map();
    banco.richieste = [];
    banco.condivise = new Map();
    banco.server = https.createServer(certificato(banco.cartella), (req, res) => {
      const url = new URL(req.url, "https://" + req.headers.host);
      banco.richieste.push(req.headers.host + url.pathname);
      const corpo = banco.pagine.get(url.pathname);
      if (corpo === undefined) {
        res.writeHead(404, { "content-type": "text/plain" });
        res.end("non trovata");
        return;
      }
      res.writeHead(200, { "content-type": "text/html; charset=utf-8", "cache-control": "no-store" });
      res.end(corpo);
    });
    await new Promise((ok) => banco.server.listen(0, "127.0.0.1", ok));
    banco.porta = banco.server.address().port;
    // Every name is this machine: the test reaches no other host.
    banco.browser = await avviaChromium(["--host-resolver-rules=MAP * 127.0.0.1"]);
    return banco;
  }

  /** The address of `percorso` on `host` (the server's port). */
  url(percorso = "/", host = SITO) {
    return `https://${host}:${this.porta}${percorso}`;
  }

  /**
   * A new page whose documents get, in order, `prima`, the stand-in API (unless `api`
   * is false) and the client's three start-up scripts as the main window has them
   * (less those named in `senza`). `orologio` installs the page's fake timers, stopped.
   * A page asked for again with the same settings is the same page (not with fake timers).
   */
  async nuovaPagina(impostazioni = {}) {
    // Making a browser context is the slow part: pages of equal settings are shared,
    // and every test starts by loading a new document anyway. A page with fake timers
    // is always new, so that its time starts where the test expects.
    if (impostazioni.orologio) return this.creaPagina(impostazioni);
    const chiave = JSON.stringify(impostazioni);
    if (!this.condivise.has(chiave)) this.condivise.set(chiave, this.creaPagina(impostazioni));
    const pagina = await this.condivise.get(chiave);
    pagina.errori.length = 0;
    return pagina;
  }

  async creaPagina({
    api = true, kiosk = false, testi = SCRIPT, prima = "", orologio = false, senza = [], opzioni = {},
  }) {
    const contesto = await this.browser.newContext({
      ignoreHTTPSErrors: true, viewport: { width: 1000, height: 700 }, ...opzioni,
    });
    const pagina = await contesto.newPage();
    if (orologio) {
      // Fake timers, stopped: they move only with pagina.clock.runFor().
      await pagina.clock.install();
      await pagina.clock.pauseAt(new Date(Date.now() + 1000));
    }
    const iniziali = [];
    if (prima) iniziali.push(prima);
    if (api) iniziali.push(apiFinta());
    const avvio = {
      ponte_sito: testi.ponte_sito,
      globali_desktop: kiosk ? testi.globali_desktop_kiosk : testi.globali_desktop,
      barra_titolo: testi.barra_titolo,
    };
    for (const [nome, testo] of Object.entries(avvio)) if (testo && !senza.includes(nome)) iniziali.push(testo);
    await contesto.addInitScript(inSequenza(iniziali));
    pagina.errori = [];
    pagina.on("pageerror", (e) => pagina.errori.push(String(e)));
    pagina.on("console", (m) => {
      if (m.type() === "error" && m.text().startsWith("script: ")) pagina.errori.push(m.text());
    });
    return pagina;
  }

  /**
   * Loads `url` in `pagina` and then does what the main window's page-load hook does:
   * evaluates the bridge, the page globals and the title bar in turn, each failure
   * ignored (kept in pagina.erroriCaricamento).
   */
  static async vai(pagina, url, testi = SCRIPT) {
    await pagina.goto(url);
    await Banco.caricato(pagina, testi);
  }

  static async caricato(pagina, testi = SCRIPT) {
    pagina.erroriCaricamento = [];
    for (const testo of [testi.ponte_sito, testi.globali_pagina, testi.barra_titolo]) {
      if (!testo) continue;
      try {
        await pagina.evaluate((t) => { (0, eval)(t); }, testo);
      } catch (e) {
        pagina.erroriCaricamento.push(String(e));
      }
    }
  }

  /** Evaluates a script text in the page's main world, as the native side does. */
  static async valuta(pagina, testo) {
    return pagina.evaluate((t) => (0, eval)(t), testo);
  }

  /** Sets the stand-in's answers for the page's current document. */
  static async rispondi(pagina, risposte) {
    await pagina.evaluate((r) => { Object.assign(window.__prova.risposte, r); }, risposte);
  }

  /** Empties the record of calls of the page's current document. */
  static async azzera(pagina) {
    await pagina.evaluate(() => { window.__prova.chiamate.length = 0; });
  }

  /** The calls recorded in the page's current document. */
  static async chiamate(pagina, comando) {
    const tutte = await pagina.evaluate(() => window.__prova.chiamate.slice());
    return comando ? tutte.filter((c) => c.cmd === comando) : tutte;
  }

  async chiudi() {
    await this.browser.close();
    await new Promise((ok) => this.server.close(ok));
    fs.rmSync(this.cartella, { recursive: true, force: true });
  }
}
