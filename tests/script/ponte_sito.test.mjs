// The site bridge (script_ponte_sito) in headless Chromium: window.kxDesktop, the
// inside test on links and window.open, the full-screen keys, the page and media
// reports and the rest hook.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";

import { Banco, SCRIPT, SITO, pagina, script } from "./supporto.mjs";

const QUARTO = SCRIPT.domini[3];
// The bridge alone: the title bar would add its own calls and cover the top of the page.
const PONTE = { ...SCRIPT, barra_titolo: "" };
let banco;

const nuova = (opzioni = {}) => banco.nuovaPagina({ testi: PONTE, ...opzioni });
const vai = (p, url, testi = PONTE) => Banco.vai(p, url, testi);

before(async () => {
  banco = await Banco.avvia();
  banco.pagine.set("/", pagina("Home"));
  banco.pagine.set("/altra", pagina("Altra"));
  banco.pagine.set("/oauth2/authorize", pagina("Accesso"));
});
after(async () => {
  await banco?.chiudi();
});

/** The calls of the current document, less the page and media reports. */
async function comandi(p) {
  const tutte = await Banco.chiamate(p);
  return tutte.filter((c) => c.cmd !== "set_activity" && c.cmd !== "media_state");
}

/** Lets pending promises and short timers of the page settle. */
const attendi = (p, ms = 50) => p.waitForTimeout(ms);

describe("window.kxDesktop", () => {
  test("ogni metodo invia il suo comando con i suoi argomenti", async () => {
    const p = await nuova();
    await vai(p, banco.url("/"));
    const casi = [
      ["setUnread(5)", "set_unread", '{"n":5}'],
      ["setUnread(2.9)", "set_unread", '{"n":2}'],
      ["setUnread('7')", "set_unread", '{"n":7}'],
      ["setUnread('abc')", "set_unread", '{"n":0}'],
      ["setUnread(-3)", "set_unread", '{"n":0}'],
      ["setUnread()", "set_unread", '{"n":0}'],
      ["setUnread(null)", "set_unread", '{"n":0}'],
      ["setUnread(1e12)", "set_unread", '{"n":4294967295}'],
      ["setUnread(4294967295)", "set_unread", '{"n":4294967295}'],
      ["setUnread(Infinity)", "set_unread", '{"n":4294967295}'],
      ["setUnread(-Infinity)", "set_unread", '{"n":0}'],
      ["notify()", "notify", '{"title":"Lumora","body":"","path":"","kind":"","id":""}'],
      ["notify('testo')", "notify", '{"title":"Lumora","body":"","path":"","kind":"","id":""}'],
      ["notify({title:0, body:null, path:false, kind:'', id:0})", "notify",
        '{"title":"Lumora","body":"","path":"","kind":"","id":""}'],
      ["notify({id:7, kind:'menzioni', path:'/p', body:'B', title:'T'})", "notify",
        '{"title":"T","body":"B","path":"/p","kind":"menzioni","id":"7"}'],
      ["openMiniPlayer()", "apri_lettore", "{}"],
      ["openFilmPip('https://film.example/f')", "apri_film_pip", '{"url":"https://film.example/f"}'],
      ["openFilmPip()", "apri_film_pip", '{"url":""}'],
      ["closeFilmPip()", "film_pip_chiudi", "{}"],
      ["openDiscord()", "apri_discord", "{}"],
      ["saveMedia('https://cdn.example/a.mp3', 'a.mp3')", "salva_media", '{"url":"https://cdn.example/a.mp3","nome":"a.mp3"}'],
      ["saveMedia('u')", "salva_media", '{"url":"u","nome":null}'],
      ["saveMedia()", "salva_media", '{"url":"","nome":null}'],
      ["saveBytes()", "salva_bytes", '{"nome":"file.bin","base64":""}'],
      ["saveBytes('a.txt', 'QUJD')", "salva_bytes", '{"nome":"a.txt","base64":"QUJD"}'],
      ["storeUpdate()", "stato_aggiornamento", "<nessuno>"],
      ["openStoreUpdate()", "apri_store", "{}"],
      ["takeCrash()", "crash_precedente", "<nessuno>"],
    ];
    for (const [chiamata, comando, argomenti] of casi) {
      await Banco.azzera(p);
      await Banco.valuta(p, "window.kxDesktop." + chiamata);
      await attendi(p, 0);
      assert.deepEqual(await comandi(p), [{ cmd: comando, args: argomenti }], chiamata);
    }
    assert.deepEqual(p.errori, []);
  });

  test("membri in ordine, valori fissi e risultati dei metodi con risposta", async () => {
    const p = await nuova();
    await vai(p, banco.url("/"));
    await Banco.rispondi(p, {
      salva_media: { valore: "/home/u/Downloads/Lumora/a.mp3" },
      salva_bytes: { valore: "/home/u/Downloads/Lumora/b.bin" },
      stato_aggiornamento: { valore: true },
      crash_precedente: { valore: "versione 0.6.5 · panicked at" },
    });
    const esito = await p.evaluate(async () => {
      const k = window.kxDesktop;
      return {
        chiavi: Object.keys(k),
        isDesktop: k.isDesktop,
        platform: k.platform,
        media: await k.saveMedia("u", "n"),
        byte: await k.saveBytes("n", "QQ=="),
        store: await k.storeUpdate(),
        crash: await k.takeCrash(),
        senzaRisultato: [k.setUnread(1), k.notify(), k.openDiscord()],
      };
    });
    assert.deepEqual(esito, {
      chiavi: ["isDesktop", "platform", "setUnread", "notify", "openMiniPlayer", "openFilmPip", "closeFilmPip",
        "openDiscord", "saveMedia", "saveBytes", "storeUpdate", "openStoreUpdate", "takeCrash"],
      isDesktop: true,
      platform: "altro",
      media: "/home/u/Downloads/Lumora/a.mp3",
      byte: "/home/u/Downloads/Lumora/b.bin",
      store: true,
      crash: "versione 0.6.5 · panicked at",
      senzaRisultato: [undefined, undefined, undefined],
    });
  });

  test("un comando rifiutato dà null, o false per storeUpdate", async () => {
    const rifiuta = { rifiuta: "Command x not allowed by ACL" };
    const p = await nuova();
    await vai(p, banco.url("/"));
    await Banco.rispondi(p, { salva_media: rifiuta, salva_bytes: rifiuta, stato_aggiornamento: rifiuta,
      crash_precedente: rifiuta, set_unread: rifiuta });
    const esito = await p.evaluate(async () => {
      const k = window.kxDesktop;
      return [await k.saveMedia("u"), await k.saveBytes(), await k.storeUpdate(), await k.takeCrash(), k.setUnread(3)];
    });
    assert.deepEqual(esito, [null, null, false, null, undefined]);
    await attendi(p);
  });

  test("senza l'API della shell i metodi non fanno nulla e i risultati sono già risolti", async () => {
    const p = await nuova({ api: false });
    await vai(p, banco.url("/"));
    const esito = await p.evaluate(async () => {
      const k = window.kxDesktop;
      k.setUnread(3);
      k.notify({ title: "x" });
      k.openMiniPlayer();
      return [await k.saveMedia("u"), await k.saveBytes("a", "b"), await k.storeUpdate(), await k.takeCrash()];
    });
    assert.deepEqual(esito, [null, null, false, null]);
    await p.keyboard.press("F11");
    assert.deepEqual(p.errori, []);
  });

  test("platform vale windows con un agente utente di Windows", async () => {
    const p = await nuova({
      opzioni: { userAgent: "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 Edg/120.0" },
    });
    await vai(p, banco.url("/"));
    assert.equal(await p.evaluate(() => window.kxDesktop.platform), "windows");
  });
});

describe("guardia", () => {
  test("una seconda valutazione non installa nulla di nuovo", async () => {
    const p = await nuova({ orologio: true });
    await vai(p, banco.url("/"));
    await p.evaluate(() => { window.__primo = window.kxDesktop; });
    await Banco.valuta(p, SCRIPT.ponte_sito);
    await Banco.valuta(p, SCRIPT.ponte_sito);
    assert.equal(await p.evaluate(() => window.kxDesktop === window.__primo), true);
    await Banco.azzera(p);
    await p.keyboard.press("F11");
    await p.evaluate(() => { document.title = "Nuovo"; });
    await p.clock.runFor(1000);
    const tutte = await Banco.chiamate(p);
    assert.deepEqual(tutte.map((c) => c.cmd).sort(), ["media_state", "schermo_intero", "set_activity"]);
  });

  test("un kxDesktop della pagina spegne tutto lo script", async () => {
    const p = await nuova({ prima: "window.kxDesktop = { mio: true };", orologio: true });
    banco.pagine.set("/aperta", pagina("Aperta", '<a id="fuori" href="https://example.org/">fuori</a>'));
    await vai(p, banco.url("/aperta"));
    const stato = await p.evaluate(() => ({
      k: window.kxDesktop,
      riposo: typeof window.__kxAppRest,
      open: window.open.toString().includes("[native code]"),
    }));
    assert.deepEqual(stato, { k: { mio: true }, riposo: "undefined", open: true });
    await p.evaluate(() => {
      window.addEventListener("click", (e) => {
        window.__impedito = e.defaultPrevented;
        e.preventDefault();
      });
    });
    await p.click("#fuori");
    await p.keyboard.press("F11");
    await p.clock.runFor(6000);
    assert.equal(await p.evaluate(() => window.__impedito), false);
    assert.deepEqual(await Banco.chiamate(p), []);
  });

  test("in un documento senza esecuzione d'avvio la valutazione al caricamento installa tutto", async () => {
    const p = await banco.nuovaPagina({ senza: ["ponte_sito", "globali_desktop", "barra_titolo"] });
    await p.goto(banco.url("/"));
    assert.equal(await p.evaluate(() => typeof window.kxDesktop), "undefined");
    await Banco.caricato(p);
    assert.deepEqual(p.erroriCaricamento, []);
    const stato = await p.evaluate(() => ({
      k: typeof window.kxDesktop,
      riposo: typeof window.__kxAppRest,
      versione: window.__kxDesktopVersion,
      os: window.__kxDesktopOs,
      chiosco: window.__kxDesktopKiosk,
      barra: !!document.getElementById("kx-titlebar"),
    }));
    assert.deepEqual(stato, { k: "object", riposo: "function", versione: SCRIPT.versione, os: "windows",
      chiosco: undefined, barra: true });
  });
});

describe("link e window.open", () => {
  test("le pagine del prodotto restano nella finestra, il resto va al browser di sistema", async () => {
    const p = await nuova();
    const porta = banco.porta;
    const casi = [
      // [href, target, expected: "predefinito" | "naviga" | "esterno"]
      [`https://${SITO}:${porta}/altra`, "", "predefinito"],
      [`https://discord.com:${porta}/loginx`, "", "predefinito"],
      ["mailto:qualcuno@example.org", "", "predefinito"],
      ["javascript:void(0)", "", "predefinito"],
      ["lumora-app://localhost/index.html", "_blank", "predefinito"],
      [`http://${SITO}:${porta}/altra`, "", "esterno"],
      [`https://discord.com:${porta}/channels/1`, "_blank", "esterno"],
      [`https://discord.com.example:${porta}/oauth2`, "", "esterno"],
      [`https://${SCRIPT.domini[0]}.example.org/`, "", "esterno"],
      ["https://example.org/a b", "", "esterno"],
      ["HTTPS://EXAMPLE.ORG/X", "_self", "esterno"],
      [`https://${SITO}:${porta}/altra`, "_blank", "naviga"],
      ["/altra?x=1", "_blank", "naviga"],
      [`https://sotto.${SCRIPT.domini[1]}:${porta}/altra`, "_blank", "naviga"],
      [`https://${QUARTO}:${porta}/altra`, "_blank", "naviga"],
      [`https://discord.com:${porta}/oauth2/authorize`, "_blank", "naviga"],
      [`https://localhost:${porta}/altra`, "_blank", "esterno"],
    ];
    const corpo = casi.map(([href, target], i) =>
      `<p><a id="l${i}" href="${href}" target="${target}"><span>link ${i}</span></a></p>`).join("");
    banco.pagine.set("/link", pagina("Link", corpo));
    const apri = async () => {
      await vai(p, banco.url("/link"));
      // Records whether the default was prevented, then stops the default navigation
      // so that only the script's own navigation moves the page.
      await p.evaluate(() => {
        window.addEventListener("click", (e) => {
          window.__impedito = e.defaultPrevented;
          e.preventDefault();
        });
      });
    };
    await apri();
    for (const [i, [href, target, atteso]] of casi.entries()) {
      const nome = `${href} ${target}`;
      const assoluto = await p.evaluate((id) => document.getElementById(id).href, "l" + i);
      await Banco.azzera(p);
      if (atteso === "naviga") {
        await Promise.all([p.waitForURL((u) => u.href === assoluto), p.click(`#l${i} span`)]);
        await apri();
        continue;
      }
      await p.click(`#l${i} span`);
      await attendi(p);
      assert.equal(p.url(), banco.url("/link"), nome);
      const impedito = await p.evaluate(() => window.__impedito);
      const inviati = await comandi(p);
      if (atteso === "esterno") {
        assert.equal(impedito, true, nome);
        assert.deepEqual(inviati, [{ cmd: "open_external", args: JSON.stringify({ url: assoluto }) }], nome);
      } else {
        assert.equal(impedito, false, nome);
        assert.deepEqual(inviati, [], nome);
      }
    }
  });

  test("il clic lascia correre gli altri ascoltatori della pagina", async () => {
    const p = await nuova();
    banco.pagine.set("/sito", pagina("Sito",
      '<a id="l" href="https://example.org/">x</a><script>document.getElementById("l")' +
      '.addEventListener("click", () => { window.__visto = true; });</script>'));
    await vai(p, banco.url("/sito"));
    await p.click("#l");
    assert.equal(await p.evaluate(() => window.__visto), true);
  });

  test("window.open manda fuori, naviga dentro o chiama l'originale", async () => {
    const p = await nuova();
    await vai(p, banco.url("/"));
    assert.equal(await p.evaluate(() => window.open.length), 1);

    const fuori = await p.evaluate(() => window.open("https://example.org/x?y=1"));
    assert.equal(fuori, null);
    const posta = await p.evaluate(() => window.open("mailto:a@example.org"));
    assert.equal(posta, null);
    const errore = await p.evaluate(() => {
      try {
        window.open("http://[::1");
        return "nessun errore";
      } catch (e) {
        return e.name;
      }
    });
    assert.equal(errore, "TypeError");
    await attendi(p);
    assert.deepEqual(await comandi(p), [
      { cmd: "open_external", args: '{"url":"https://example.org/x?y=1"}' },
      { cmd: "open_external", args: '{"url":"mailto:a@example.org"}' },
    ]);

    // Without a URL the page's own window.open answers.
    const [popup] = await Promise.all([
      p.context().waitForEvent("page"),
      p.evaluate(() => { window.__finestra = window.open(); }),
    ]);
    assert.equal(await p.evaluate(() => window.__finestra !== null && typeof window.__finestra), "object");
    await popup.close();
    assert.deepEqual(await comandi(p), [
      { cmd: "open_external", args: '{"url":"https://example.org/x?y=1"}' },
      { cmd: "open_external", args: '{"url":"mailto:a@example.org"}' },
    ]);

    const risposta = await Promise.all([
      p.waitForURL(banco.url("/altra")),
      p.evaluate(() => window.open("/altra", "_blank")),
    ]);
    assert.equal(risposta[1], null);
  });
});

describe("schermo intero", () => {
  /** Installs a listener (bubble phase, on window) that records each keydown's outcome. */
  async function registraTasti(p) {
    await p.evaluate(() => {
      window.__tasti = [];
      window.addEventListener("keydown", (e) => window.__tasti.push([e.key, e.defaultPrevented]));
    });
  }

  test("F11 commuta, Esc esce, in chiosco nessuno dei due", async () => {
    const p = await nuova();
    for (const [percorso, chiosco] of [["/", false], ["/?app=kiosk", true], ["/?x=1&app=kiosk&y=2", true],
      ["/?app=kiosko", false], ["/?myapp=kiosk", false]]) {
      await vai(p, banco.url(percorso));
      await registraTasti(p);
      await Banco.azzera(p);
      await p.keyboard.press("F11");
      await p.keyboard.press("Escape");
      await p.keyboard.press("a");
      await p.keyboard.down("F11");
      await p.keyboard.down("F11");  // auto-repeat
      await p.keyboard.up("F11");
      await attendi(p);
      const tasti = await p.evaluate(() => window.__tasti);
      assert.deepEqual(tasti, [["F11", true], ["Escape", false], ["a", false], ["F11", true], ["F11", true]], percorso);
      const attesi = chiosco ? [] : [
        { cmd: "schermo_intero", args: '{"on":null}' },
        { cmd: "schermo_intero", args: '{"on":false}' },
        { cmd: "schermo_intero", args: '{"on":null}' },
        { cmd: "schermo_intero", args: '{"on":null}' },
      ];
      assert.deepEqual(await comandi(p), attesi, percorso);
    }
  });

  test("i cambi di schermo intero HTML vanno alla finestra anche in chiosco; Esc durante lo schermo intero no", async () => {
    const p = await nuova();
    for (const percorso of ["/", "/?app=kiosk"]) {
      await vai(p, banco.url(percorso));
      await Banco.azzera(p);
      const inviati = (n) => p.waitForFunction((k) =>
        window.__prova.chiamate.filter((c) => c.cmd === "schermo_intero").length >= k, n);
      await p.evaluate(() => document.documentElement.requestFullscreen());
      await inviati(1);
      // The browser ends HTML full screen on Escape; the key itself sends nothing.
      await p.evaluate(() => document.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true })));
      await p.evaluate(() => document.exitFullscreen());
      await inviati(2);
      await attendi(p);
      assert.deepEqual(await comandi(p), [
        { cmd: "schermo_intero", args: '{"on":true}' },
        { cmd: "schermo_intero", args: '{"on":false}' },
      ], percorso);
    }
  });
});

describe("rapporti", () => {
  test("la pagina letta: all'avvio, al cambio del titolo, e ogni 5 s solo se cambiata", async () => {
    const p = await nuova({ orologio: true });
    banco.pagine.set("/quiz/", pagina("Quiz"));
    await vai(p, banco.url("/quiz/"));
    await p.clock.runFor(10);
    const pagine = async () => (await Banco.chiamate(p, "set_activity")).map((c) => c.args);
    assert.deepEqual(await pagine(), ['{"title":"Quiz","path":"/quiz/"}']);

    await p.evaluate(() => { document.title = "Quiz · 2"; });
    await p.clock.runFor(10);
    await p.evaluate(() => { document.querySelector("title").firstChild.data = "Quiz · 2"; });
    await p.clock.runFor(15000);
    assert.deepEqual(await pagine(), ['{"title":"Quiz","path":"/quiz/"}', '{"title":"Quiz · 2","path":"/quiz/"}']);

    // A path change without a title change is seen by the 5 s repetition.
    await p.evaluate(() => history.pushState(null, "", "/altra/"));
    await p.clock.runFor(10);
    assert.equal((await pagine()).length, 2);
    await p.clock.runFor(5000);
    assert.deepEqual((await pagine()).slice(2), ['{"title":"Quiz · 2","path":"/altra/"}']);
  });

  test("un titolo aggiunto dopo viene letto dalla ripetizione", async () => {
    const p = await nuova({ orologio: true });
    banco.pagine.set("/senza", "<!doctype html><html><head></head><body>x</body></html>");
    await vai(p, banco.url("/senza"));
    await p.clock.runFor(10);
    await p.evaluate(() => {
      const t = document.createElement("title");
      t.textContent = "Tardi";
      document.head.appendChild(t);
    });
    await p.clock.runFor(10);
    const pagine = async () => (await Banco.chiamate(p, "set_activity")).map((c) => c.args);
    assert.deepEqual(await pagine(), ['{"title":"","path":"/senza"}']);
    await p.clock.runFor(5000);
    assert.deepEqual(await pagine(), ['{"title":"","path":"/senza"}', '{"title":"Tardi","path":"/senza"}']);
  });

  test("fuori dai domini del prodotto nessun rapporto", async () => {
    const p = await nuova({ orologio: true });
    for (const host of ["example.org", "discord.com", `${SCRIPT.domini[0]}.example.org`, "localhost"]) {
      await vai(p, banco.url("/", host));
      await p.evaluate(() => {
        navigator.mediaSession.metadata = new MediaMetadata({ title: "Brano" });
        navigator.mediaSession.playbackState = "playing";
      });
      await p.clock.runFor(6000);
      assert.deepEqual(await Banco.chiamate(p), [], host);
    }
    // A subdomain and the fourth domain are the product's.
    for (const host of [`sotto.${SCRIPT.domini[2]}`, QUARTO]) {
      await vai(p, banco.url("/", host));
      await p.clock.runFor(1000);
      assert.deepEqual((await Banco.chiamate(p)).map((c) => c.cmd), ["set_activity", "media_state"], host);
    }
  });

  test("il lettore: ogni secondo, solo quando cambia, con i numeri arrotondati", async () => {
    const p = await nuova({ orologio: true });
    await vai(p, banco.url("/"));
    const brani = async () => (await Banco.chiamate(p, "media_state")).map((c) => c.args);
    await p.clock.runFor(999);
    assert.deepEqual(await brani(), []);
    await p.clock.runFor(1);
    assert.deepEqual(await brani(),
      ['{"title":"","artist":"","playing":false,"artwork":"","volume":0,"seek":0,"duration":0}']);

    await p.evaluate(() => {
      navigator.mediaSession.metadata = new MediaMetadata({
        title: "Brano", artist: "Artista", artwork: [{ src: "https://cdn.example/c.jpg" }, { src: "https://x/2.jpg" }],
      });
      navigator.mediaSession.playbackState = "playing";
      window.__kxMusic = { volume: 0.456, seek: 0.12345, duration: 200.5 };
    });
    await p.clock.runFor(5000);
    assert.deepEqual((await brani()).slice(1), [
      '{"title":"Brano","artist":"Artista","playing":true,"artwork":"https://cdn.example/c.jpg",' +
        '"volume":0.46,"seek":0.123,"duration":201}',
    ]);

    await p.evaluate(() => {
      navigator.mediaSession.playbackState = "paused";
      window.__kxMusic = { volume: "abc", seek: null, duration: "12.4" };
    });
    await p.clock.runFor(1000);
    await p.evaluate(() => { navigator.mediaSession.metadata = new MediaMetadata({ title: "Solo", artwork: [] }); });
    await p.clock.runFor(1000);
    assert.deepEqual((await brani()).slice(2), [
      '{"title":"Brano","artist":"Artista","playing":false,"artwork":"https://cdn.example/c.jpg",' +
        '"volume":0,"seek":0,"duration":12}',
      '{"title":"Solo","artist":"","playing":false,"artwork":"","volume":0,"seek":0,"duration":12}',
    ]);
  });
  test("il lettore: una lettura uguale alla precedente non nasconde un cambio dentro un oggetto", async () => {
    const p = await nuova({ orologio: true });
    await vai(p, banco.url("/"));
    const volumi = async () => (await Banco.chiamate(p, "media_state")).map((c) => JSON.parse(c.args).volume);
    await p.evaluate(() => {
      // The same object every second, whose value changes inside it.
      window.__livello = 0.25;
      window.__kxMusic = { volume: { valueOf: () => window.__livello } };
    });
    await p.clock.runFor(2000);
    await p.evaluate(() => { window.__livello = 0.75; });
    await p.clock.runFor(1000);
    // The same metadata object, changed in place, and the same values written again.
    await p.evaluate(() => {
      navigator.mediaSession.metadata = new MediaMetadata({ title: "Uno" });
      window.__kxMusic = { volume: 0.75 };
    });
    await p.clock.runFor(1000);
    await p.evaluate(() => { navigator.mediaSession.metadata.title = "Due"; });
    await p.clock.runFor(1000);
    await p.evaluate(() => { window.__kxMusic = { volume: 0.75 }; });
    await p.clock.runFor(3000);
    const stati = (await Banco.chiamate(p, "media_state")).map((c) => JSON.parse(c.args));
    assert.deepEqual(await volumi(), [0.25, 0.75, 0.75, 0.75]);
    assert.deepEqual(stati.map((s) => s.title), ["", "", "Uno", "Due"]);
  });
});

describe("riposo", () => {
  test("__kxAppRest ferma animazioni e video e avvisa il sito", async () => {
    const p = await nuova();
    banco.pagine.set("/video", pagina("Video", "<video id=a></video><video id=b></video><video id=c></video>"));
    await vai(p, banco.url("/video"));
    await p.evaluate(() => {
      window.__eventi = [];
      window.__pause = [];
      window.addEventListener("kx:perf-pause", (e) => window.__eventi.push(e.detail));
      document.getElementById("a").pause = () => window.__pause.push("a");
      document.getElementById("b").pause = () => { throw new Error("rotto"); };
      document.getElementById("c").pause = () => window.__pause.push("c");
    });
    const stato = () => p.evaluate(() => {
      const html = document.documentElement;
      const stile = document.getElementById("kx-app-rest");
      return {
        riposo: html.getAttribute("data-kx-app-rest"),
        pausa: html.getAttribute("data-kx-perf-pause"),
        stile: stile ? stile.textContent : null,
        nellaTesta: stile ? stile.parentNode === document.head : null,
        eventi: window.__eventi.slice(),
        pause: window.__pause.slice(),
      };
    });

    assert.equal(await p.evaluate(() => window.__kxAppRest(true)), undefined);
    await p.evaluate(() => window.__kxAppRest(1));
    assert.deepEqual(await stato(), {
      riposo: "1",
      pausa: "",
      stile: "*,*::before,*::after{animation-play-state:paused!important;transition:none!important}" +
        "video{visibility:hidden}",
      nellaTesta: true,
      eventi: [{ pause: true }, { pause: true }],
      pause: ["a", "c", "a", "c"],
    });
    assert.equal(await p.evaluate(() => document.querySelectorAll("#kx-app-rest").length), 1);

    // While the site is typing, the pause attribute stays when rest ends.
    await p.evaluate(() => document.documentElement.setAttribute("data-kx-typing", ""));
    await p.evaluate(() => window.__kxAppRest(false));
    let s = await stato();
    assert.deepEqual([s.riposo, s.pausa, s.stile, s.eventi.at(-1)], [null, "", null, { pause: false }]);
    await p.evaluate(() => {
      document.documentElement.removeAttribute("data-kx-typing");
      document.documentElement.setAttribute("data-kx-chrome-open", "");
    });
    await p.evaluate(() => window.__kxAppRest(0));
    assert.equal((await stato()).pausa, "");
    await p.evaluate(() => document.documentElement.removeAttribute("data-kx-chrome-open"));
    await p.evaluate(() => window.__kxAppRest(false));
    s = await stato();
    assert.deepEqual([s.riposo, s.pausa, s.stile, s.pause.length], [null, null, null, 4]);
  });
});

describe("sottoriquadri", () => {
  test("un riquadro ha un suo ponte", async () => {
    const p = await nuova();
    banco.pagine.set("/cornice", pagina("Cornice", '<iframe src="/altra"></iframe>'));
    await vai(p, banco.url("/cornice"));
    const riquadro = p.frames().find((f) => f !== p.mainFrame());
    await riquadro.waitForLoadState();
    assert.equal(await riquadro.evaluate(() => typeof window.kxDesktop), "object");
    assert.equal(await p.evaluate(() => window.kxDesktop !== window.frames[0].kxDesktop), true);
  });
});

describe("valori sostituiti", () => {
  test("domini con virgolette restano testo", async () => {
    const ostile = script({ domini: `${SCRIPT.domini[0]},x"];window.__violato=1;//,</script><script>window.__violato=2</script>` });
    const testi = { ...ostile, barra_titolo: "" };
    const p = await nuova({ testi, orologio: true });
    await vai(p, banco.url("/"), testi);
    await p.clock.runFor(1000);
    assert.equal(await p.evaluate(() => window.__violato), undefined);
    assert.deepEqual((await Banco.chiamate(p)).map((c) => c.cmd), ["set_activity", "media_state"]);
    assert.deepEqual(p.errori, []);
  });
});
