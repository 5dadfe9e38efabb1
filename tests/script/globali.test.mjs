// The page globals (script_globali_desktop, script_globali_pagina) in headless
// Chromium, and values from the native side that try to leave their literals.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";

import { Banco, SCRIPT, pagina, script } from "./supporto.mjs";

let banco;

before(async () => {
  banco = await Banco.avvia();
  banco.pagine.set("/", pagina("Home"));
});
after(async () => {
  await banco?.chiudi();
});

const globali = (p) => p.evaluate(() => [window.__kxDesktopVersion, window.__kxDesktopOs, window.__kxDesktopKiosk]);

test("lo script d'avvio fissa versione, sistema e chiosco", async () => {
  for (const kiosk of [false, true]) {
    const p = await banco.nuovaPagina({ kiosk });
    await Banco.vai(p, banco.url("/"));
    assert.deepEqual(await globali(p), [SCRIPT.versione, "windows", kiosk]);
  }
});

test("lo script di pagina riempie solo i valori mancanti e non tocca il chiosco", async () => {
  const p = await banco.nuovaPagina({ senza: ["ponte_sito", "globali_desktop", "barra_titolo"] });
  banco.pagine.set("/propria", pagina("Propria", '<script>window.__kxDesktopVersion = "del-sito";</script>'));
  banco.pagine.set("/vuota", pagina("Vuota",
    '<script>window.__kxDesktopVersion = ""; window.__kxDesktopOs = 0; window.__kxDesktopKiosk = "x";</script>'));
  await Banco.vai(p, banco.url("/propria"));
  assert.deepEqual(await globali(p), ["del-sito", "windows", undefined]);
  await Banco.vai(p, banco.url("/vuota"));
  assert.deepEqual(await globali(p), [SCRIPT.versione, "windows", "x"]);
});

test("il caricamento non cambia i valori dello script d'avvio", async () => {
  const p = await banco.nuovaPagina({ kiosk: true });
  await Banco.vai(p, banco.url("/"));
  await Banco.valuta(p, SCRIPT.globali_pagina);
  assert.deepEqual(await globali(p), [SCRIPT.versione, "windows", true]);
});

test("una versione ostile resta testo", async () => {
  const versioni = [
    'x";window.__violato=1;"',
    "x\\\";window.__violato=2;//",
    "</script><script>window.__violato=3</script>",
    "x\u2028window.__violato=4",
    "x\nwindow.__violato=5",
    "__LUMORA_OS__",
  ];
  const p = await banco.nuovaPagina({ senza: ["ponte_sito", "globali_desktop", "barra_titolo"] });
  for (const versione of versioni) {
    const testi = script({ versione });
    await p.goto(banco.url("/"));
    await Banco.valuta(p, testi.globali_desktop);
    assert.deepEqual(await globali(p), [versione, "windows", false], versione);
    await p.evaluate(() => { delete window.__kxDesktopVersion; });
    await Banco.valuta(p, testi.globali_pagina);
    assert.equal(await p.evaluate(() => window.__kxDesktopVersion), versione);
    assert.equal(await p.evaluate(() => window.__violato), undefined, versione);
  }
});

test("gli script lasciano alla pagina solo i loro nomi pubblici", async () => {
  const p = await banco.nuovaPagina({ senza: ["ponte_sito", "globali_desktop", "barra_titolo"] });
  await p.goto(banco.url("/"));
  await p.evaluate(() => { window.__prima = new Set(Object.getOwnPropertyNames(window)); });
  for (const testo of [SCRIPT.ponte_sito, SCRIPT.globali_desktop, SCRIPT.barra_titolo, SCRIPT.globali_pagina]) {
    await Banco.valuta(p, testo);
  }
  const nuovi = await p.evaluate(() =>
    Object.getOwnPropertyNames(window).filter((n) => !window.__prima.has(n) && n !== "__prima").sort());
  assert.deepEqual(nuovi, ["__kxAppRest", "__kxDesktopKiosk", "__kxDesktopOs", "__kxDesktopVersion", "__kxTitlebar",
    "__kxTitlebarRemount", "__kxTitlebarVer", "kxDesktop"]);
});
