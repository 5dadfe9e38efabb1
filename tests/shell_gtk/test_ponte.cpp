// The page bridge end to end: pages of a loopback https site and local pages call
// commands through window.__kxShell, and get events and evaluations from the native side.

#include <algorithm>

#include "shell_gtk/banco.hpp"

namespace lumora::test {
namespace {

// These tests open a window on a remote or local page, let its script call the native side through
// the bridge, and compare what the page saw with what the handler received. A capability table
// decides which commands a window may call from which origin; the page is published on the test
// site, or handed to the context if local, before the Scenario runs. Results come back through the
// riporta command, which therefore has to be granted in each table. The script collects its
// outcomes in one object and reports them under a name that ends the run; the checks then read
// that report and the recorded calls.
static auto* const ambiente = registra_ambiente_grafico({});

using shell::ContenutoFinestra;
using shell::TabellaCapacita;

/// Every command in `comandi` granted to the window for each of `origini` (the
/// empty text standing for the local pages).
TabellaCapacita concedi(const std::string& finestra, const std::vector<std::string>& comandi,
                        const std::vector<std::string>& origini) {
    TabellaCapacita t;
    for (const auto& c : comandi) {
        for (const auto& o : origini) {
            // Grants are appended, so a command gets one entry per origin: two commands and two
            // origins give two keys with two grants each.
            t[c].push_back(o.empty() ? concessione_locale(finestra)
                                     : concessione_remota(finestra, o));
        }
    }
    return t;
}

// Appends b's grants to those a already holds, so a command present in both tables keeps both
// sets; plain assignment would drop the earlier ones.
void unisci(TabellaCapacita& a, const TabellaCapacita& b) {
    for (const auto& [c, v] : b) a[c].insert(a[c].end(), v.begin(), v.end());
}

// A remote page calls a granted command, a refused one, a granted one that no
// handler knows, sends raw bytes, and tries to pass for a local page.
TEST(PonteGtk, ChiamateDiUnaPaginaRemota) {
    auto& banco = Banco::istanza();
    const std::string origine = banco.sito().origine();
    // The command negato is in neither table and solo_locale is granted to local pages only, so
    // this remote page must be refused both.
    TabellaCapacita tabella = concedi(
        "w", {"riporta", "eco", "sconosciuto", "da_un_thread", "senza_risposta"}, {origine});
    unisci(tabella, concedi("w", {"solo_locale"}, {""}));

    // The handler and event names are spliced in from shell::ponte, so the probes follow the
    // bridge if a name changes; with a stale name gestoreVisibile would be false for the wrong
    // reason. A handwritten call is an id line, a line with the command name as JSON, then the
    // letter a and the arguments. The reply is the id, a newline, one character that is 1 on
    // success, then JSON, which is why the script cuts at fine + 1 and fine + 2.
    banco.sito().pubblica("/chiamate.html", pagina(std::string(R"JS(
(async function () {
  var api = window.__kxShell;
  var r = {};
  var eco = await esito(api.invoke("eco", { b: 1, a: [1, 2.5, "x"], c: "caffè", n: null }));
  r.eco = eco.ok ? JSON.stringify(eco.valore) : eco;
  r.vuoto = await esito(api.invoke("eco"));
  r.negato = await esito(api.invoke("negato", { x: 1 }));
  r.sconosciuto = await esito(api.invoke("sconosciuto", {}));
  r.byte = await esito(api.invoke("eco", new Uint8Array([104, 105, 33])));
  r.thread = await esito(api.invoke("da_un_thread", {}));
  r.senzaRisposta = await esito(api.invoke("senza_risposta", {}));
  r.ascolto = await esito(api.listen("qualcosa", function () {}));
  var mh = window.webkit && window.webkit.messageHandlers;
  r.gestoreVisibile = !!(mh && mh[")JS") + shell::ponte::GESTORE_MESSAGGI +
                                                   R"JS("]);
  try { window.__kxShell = null; } catch (e) {}
  r.apiFissa = window.__kxShell === api;
  // Calls written by hand: one well formed, one claiming a local page's address in
  // a line of its own. The relay puts the document's own address in front of both.
  r.falso = await new Promise(function (fatto) {
    var visti = {};
    document.addEventListener(")JS" + shell::ponte::EVENTO_RISPOSTA +
                                                   R"JS(", function (e) {
      var d = e.detail, fine = d.indexOf("\n"), id = d.slice(0, fine);
      if (id !== "4242" && id !== "4243") return;
      visti[id] = { ok: d.charAt(fine + 1) === "1", json: d.slice(fine + 2) };
      if (visti["4242"] && visti["4243"]) fatto(visti);
    });
    function chiama(testo) {
      document.dispatchEvent(new CustomEvent(")JS" +
                                                   shell::ponte::EVENTO_CHIAMATA +
                                                   R"JS(", { detail: testo }));
    }
    chiama('4242\n"solo_locale"\na{}');
    chiama('4243\nlumora-app://localhost/index.html\n"solo_locale"\na{}');
  });
  await riporta("risultati", r);
})();
)JS"));

    Scenario scenario(Banco::contesto(tabella));
    std::vector<std::thread> thread;
    // The return value says whether the command is known, not whether it has been answered:
    // da_un_thread returns true while its answer is still pending. For sconosciuto it returns
    // false, and the page gets the "not found" error. The commands eco and riporta need no case
    // here, as tests without a handler of their own also get them answered.
    scenario.gestore([&](const shell::AppHandle&, shell::ChiamataComando& c) {
        if (c.comando == "da_un_thread") {
            // Answered later, from another thread.
            thread.emplace_back([risposta = c.risposta] {
                // The lambda holds its own copy of risposta and not the reference c, so an answer
                // 50 ms later does not depend on the call object that the handler was given.
                std::this_thread::sleep_for(50ms);
                risposta->risolvi(R"({"da":"un thread"})");
            });
            return true;
        }
        // Known, but dropped without an answer: the channel settles the call itself.
        return c.comando == "senza_risposta";
    });
    scenario.preparazione(
        costruisci(finestra("w", ContenutoFinestra::remoto(origine + "/chiamate.html"))));
    const int codice = scenario.esegui([&] { return scenario.ha_rapporto("risultati"); });
    // The threads are joined before the ASSERT, which returns from the test when it fails:
    // destroying a std::thread that is still joinable would end the whole process.
    for (auto& t : thread) t.join();
    ASSERT_EQ(codice, 0);

    const util::Json r = *scenario.rapporto("risultati");
    // Member order and values survive both ways.
    EXPECT_EQ(r["eco"], R"({"b":1,"a":[1,2.5,"x"],"c":"caffè","n":null})");
    // An invoke without arguments arrives as an empty object, not as null; the list of calls below
    // shows the same call as "eco {}".
    EXPECT_EQ(r["vuoto"], util::Json::parse(R"({"ok":true,"valore":{}})"));
    EXPECT_EQ(r["negato"],
              util::Json::parse(R"({"ok":false,"errore":"Command negato not allowed by ACL"})"));
    EXPECT_EQ(r["sconosciuto"],
              util::Json::parse(R"({"ok":false,"errore":"Command sconosciuto not found"})"));
    // The bytes 104, 105, 33 are the ASCII codes of "hi!". The page gets them back as text, while
    // the handler's record shows only their count, "<bytes:3>".
    EXPECT_EQ(r["byte"], util::Json::parse(R"({"ok":true,"valore":"hi!"})"));
    EXPECT_EQ(r["thread"], util::Json::parse(R"({"ok":true,"valore":{"da":"un thread"}})"));
    // Only the failure and the type of its message are fixed here, so the wording for a dropped
    // call may change without breaking the test.
    EXPECT_EQ(r["senzaRisposta"]["ok"], false);
    EXPECT_TRUE(r["senzaRisposta"]["errore"].is_string());
    // Listening is itself a command that needs a grant, so a page allowed to call eco still cannot
    // subscribe to events.
    EXPECT_EQ(r["ascolto"],
              util::Json::parse(
                  R"({"ok":false,"errore":"Command shell:evento|ascolta not allowed by ACL"})"));
    EXPECT_EQ(r["gestoreVisibile"], false);
    EXPECT_EQ(r["apiFissa"], true);
    // Call 4242 is well formed and fails on its grant alone. In 4243 the forged address falls on
    // the line where the command name is expected, because the relay has already supplied the real
    // address; it is not a JSON string, so the message is refused as malformed.
    EXPECT_EQ(r["falso"]["4242"]["ok"], false);
    EXPECT_EQ(r["falso"]["4242"]["json"], R"("Command solo_locale not allowed by ACL")");
    EXPECT_EQ(r["falso"]["4243"]["ok"], false);
    EXPECT_EQ(r["falso"]["4243"]["json"], R"("invalid bridge message")");

    // What reached the handler: the granted calls only, with the page's own URL
    // and the window's label.
    std::vector<std::string> viste;
    for (const auto& c : scenario.chiamate()) {
        viste.push_back(c.comando + " " + c.payload);
        EXPECT_EQ(c.etichetta, "w");
        EXPECT_EQ(c.url, origine + "/chiamate.html");
    }
    const std::vector<std::string> attese = {
        R"(eco {"b":1,"a":[1,2.5,"x"],"c":"caffè","n":null})",
        "eco {}",
        "sconosciuto {}",
        "eco <bytes:3>",
        "da_un_thread {}",
        "senza_risposta {}",
    };
    // Six expected calls plus the final riporta make seven. The refused calls (negato, the listen
    // and both handwritten ones) must be absent. This has to be an ASSERT, because the loop below
    // indexes viste without another check.
    ASSERT_EQ(viste.size(), attese.size() + 1);
    for (std::size_t i = 0; i < attese.size(); ++i) EXPECT_EQ(viste[i], attese[i]);
    EXPECT_TRUE(viste.back().starts_with("riporta "));
}

// A page sends an object nested 20,000 deep (about 120 KB of JSON): refused by the
// permission check for a command it is not granted, refused by the depth bound for
// one it is, and the next call is answered as usual.
TEST(PonteGtk, ArgomentiAnnidatiTroppoProfondi) {
    auto& banco = Banco::istanza();
    const std::string origine = banco.sito().origine();
    const TabellaCapacita tabella = concedi("w", {"riporta", "eco"}, {origine});

    // The loop wraps the empty object 19,999 times, which gives 20,000 levels. The same object
    // goes first to a command without a grant and then to eco, so the two errors show which check
    // answers first; the small call after them shows that the bridge still works.
    banco.sito().pubblica("/profondo.html", pagina(R"JS(
(async function () {
  var api = window.__kxShell;
  var profondo = {};
  for (var i = 1; i < 20000; i++) profondo = { a: profondo };
  var r = {};
  r.lunghezza = JSON.stringify(profondo).length;
  r.negato = await esito(api.invoke("negato", profondo));
  r.eco = await esito(api.invoke("eco", profondo));
  r.dopo = await esito(api.invoke("eco", { n: 7 }));
  await riporta("profondo", r);
})();
)JS"));

    Scenario scenario(Banco::contesto(tabella));
    scenario.preparazione(
        costruisci(finestra("w", ContenutoFinestra::remoto(origine + "/profondo.html"))));
    ASSERT_EQ(scenario.esegui([&] { return scenario.ha_rapporto("profondo"); }), 0);

    const util::Json r = *scenario.rapporto("profondo");
    // Each wrap adds six characters, {"a": and the closing brace, so the text is 19,999 * 6 + 2 =
    // 119,996 long. The bound proves that the page really built the deep object.
    EXPECT_GT(r["lunghezza"].get<std::size_t>(), 100000u);
    EXPECT_EQ(r["negato"],
              util::Json::parse(R"({"ok":false,"errore":"Command negato not allowed by ACL"})"));
    EXPECT_EQ(
        r["eco"],
        util::Json::parse(
            R"({"ok":false,"errore":"invalid args for command `eco`: nested deeper than 128 levels"})"));
    EXPECT_EQ(r["dopo"], util::Json::parse(R"({"ok":true,"valore":{"n":7}})"));
    // Only the answered calls reached the handler.
    std::vector<std::string> viste;
    for (const auto& c : scenario.chiamate()) viste.push_back(c.comando + " " + c.payload);
    // Both deep calls must be missing here: the depth refusal happens before the handler, just as
    // the permission refusal does.
    ASSERT_EQ(viste.size(), 2u);
    EXPECT_EQ(viste[0], R"(eco {"n":7})");
    EXPECT_TRUE(viste[1].starts_with("riporta "));
}

// Long text members of the argument object travel apart from its JSON; the handler
// gets the object the page sent, member order and every character included. A text
// the engine would not hand over unchanged (NUL, a lone surrogate) takes the JSON
// way, with the JSON way's outcome.
TEST(PonteGtk, TestiLunghiNegliArgomenti) {
    auto& banco = Banco::istanza();
    const std::string origine = banco.sito().origine();
    const TabellaCapacita tabella = concedi("w", {"riporta", "eco"}, {origine});

    // The helper uguale gives true on a match but hands back the whole outcome of a failed call,
    // so a failing check prints the error. JSON.parse is used for __proto__ because it creates an
    // ordinary member, where an object literal would set the prototype and send nothing. In pezzi
    // the 1,048,575 letters put the first half of the emoji at index 1,048,575 and the second half
    // at 1,048,576. The byte values run from 32 to 121, all ASCII, so they compare directly as
    // text; String.fromCharCode gets them 4,096 at a time because engines limit the number of
    // arguments in a call.
    banco.sito().pubblica("/lunghi.html", pagina(R"JS(
(async function () {
  var api = window.__kxShell;
  var lungo = "è\n\"x\\" + "A".repeat(70000) + "\u2028€";
  var conNul = "a\u0000b" + "B".repeat(70000);
  var rotto = "\ud800" + "C".repeat(70000);
  function uguale(e, atteso) {
    return e.ok ? JSON.stringify(e.valore) === JSON.stringify(atteso) : e;
  }
  var r = {};
  var a = { primo: 1, lungo: lungo, secondo: lungo, ultimo: [lungo.length] };
  r.aParte = uguale(await esito(api.invoke("eco", a)), a);
  r.conNul = uguale(await esito(api.invoke("eco", { x: conNul })), { x: conNul });
  r.rotto = await esito(api.invoke("eco", { x: rotto }));
  r.inUnArray = await esito(api.invoke("eco", [lungo]));
  r.conProto = uguale(await esito(api.invoke("eco", JSON.parse('{"__proto__":' + JSON.stringify(lungo) + '}'))),
                      JSON.parse('{"__proto__":' + JSON.stringify(lungo) + '}'));
  // Each member is read once; what toJSON gives is what goes.
  var letture = 0;
  var conGetter = { get g() { letture++; return lungo; } };
  r.getter = uguale(await esito(api.invoke("eco", conGetter)), { g: lungo });
  r.letture = letture;
  r.toJSON = uguale(await esito(api.invoke("eco", { toJSON: function () { return { x: lungo }; } })),
                    { x: lungo });
  // Longer than one of the relay's pieces: a surrogate pair where the first piece
  // would end, and raw bytes.
  var pezzi = "A".repeat(1048575) + "\ud83d\ude00" + "è".repeat(1500000);
  r.pezzi = uguale(await esito(api.invoke("eco", { pezzi: pezzi })), { pezzi: pezzi });
  // In the argument JSON (a NUL keeps the text there).
  var nelJson = { a: [pezzi + "\u0000"], b: 2 };
  r.nelJson = uguale(await esito(api.invoke("eco", nelJson)), nelJson);
  var byte = new Uint8Array(1200000), atteso = [];
  for (var i = 0; i < byte.length; i++) byte[i] = 32 + i % 90;
  for (var i = 0; i < byte.length; i += 4096) atteso.push(String.fromCharCode.apply(null, byte.subarray(i, i + 4096)));
  r.byte = uguale(await esito(api.invoke("eco", byte)), atteso.join(""));
  await riporta("lunghi", r);
})();
)JS"));

    Scenario scenario(Banco::contesto(tabella));
    scenario.preparazione(
        costruisci(finestra("w", ContenutoFinestra::remoto(origine + "/lunghi.html"))));
    ASSERT_EQ(scenario.esegui([&] { return scenario.ha_rapporto("lunghi"); }), 0);

    const util::Json r = *scenario.rapporto("lunghi");
    EXPECT_EQ(r["aParte"], true);
    EXPECT_EQ(r["conNul"], true);
    EXPECT_EQ(
        r["rotto"],
        util::Json::parse(R"({"ok":false,"errore":"invalid args for command `eco`: not JSON"})"));
    // An array is not an argument object: the call still succeeds, but eco answers with an empty
    // object and the text is not echoed.
    EXPECT_EQ(r["inUnArray"], util::Json::parse(R"({"ok":true,"valore":{}})"));
    EXPECT_EQ(r["conProto"], true);
    EXPECT_EQ(r["getter"], true);
    // A getter read twice could give two different values, one for choosing the way and one for
    // sending.
    EXPECT_EQ(r["letture"], 1);
    EXPECT_EQ(r["toJSON"], true);
    EXPECT_EQ(r["pezzi"], true);
    EXPECT_EQ(r["nelJson"], true);
    EXPECT_EQ(r["byte"], true);
    // What the handler got, in the page's order.
    const std::string lungo = "è\n\"x\\" + std::string(70000, 'A') + "\u2028€";
    const auto chiamate = scenario.chiamate();
    ASSERT_FALSE(chiamate.empty());
    // The payload is compared as text, so these members must be assigned in the order in which the
    // page wrote them. The first recorded call is the one behind aParte, the first invoke in the
    // script.
    util::JsonOrdinato atteso = util::JsonOrdinato::object();
    atteso["primo"] = 1;
    atteso["lungo"] = lungo;
    atteso["secondo"] = lungo;
    // The page counts UTF-16 units: 5 before the letters, 70,000 letters and 2 after them. The
    // same text is 70,012 bytes in the UTF-8 string above, so lungo.size() would not do here.
    atteso["ultimo"] = util::JsonOrdinato::array({70007});
    EXPECT_EQ(chiamate[0].payload, util::json_compatto(atteso));
}

// A lone surrogate in a call's text, short or carried in pieces, reaches the native
// side written as JSON.stringify writes it, with everything after it; the page's own
// JSON.stringify is the reference.
TEST(PonteGtk, UnSurrogatoSoloNonTagliaIlTesto) {
    auto& banco = Banco::istanza();
    const std::string origine = banco.sito().origine();
    const TabellaCapacita tabella = concedi("w", {"riporta", "eco"}, {origine});

    // These calls use the bridge's text form: the letter t with the member's name as JSON, a line
    // with the object holding null in that member's place, then the raw text. They are written by
    // hand so that the lone surrogates reach the relay without passing through the page API, which
    // would send such text as JSON. Unlike esito, chiama puts the error text in valore when a call
    // fails. Its listener ignores replies with other ids and removes itself once its own has come.
    banco.sito().pubblica("/surrogati.html", pagina(std::string(R"JS(
(async function () {
  var r = {};
  r.stringify = JSON.stringify("\ud800x\udc00");
  // Calls written by hand, each answered by the id it carries.
  function chiama(id, corpo) {
    return new Promise(function (fatto) {
      document.addEventListener(")JS") + shell::ponte::EVENTO_RISPOSTA +
                                                    R"JS(", function ascolta(e) {
        var d = e.detail, fine = d.indexOf("\n");
        if (d.slice(0, fine) !== String(id)) return;
        document.removeEventListener(")JS" + shell::ponte::EVENTO_RISPOSTA +
                                                    R"JS(", ascolta);
        var json = d.slice(fine + 2);
        fatto({ ok: d.charAt(fine + 1) === "1", valore: JSON.parse(json) });
      });
      document.dispatchEvent(new CustomEvent(")JS" + shell::ponte::EVENTO_CHIAMATA +
                                                    R"JS(", { detail: id + '\n"eco"\n' + corpo }));
    });
  }
  var corto = "A\ud800B" + "C".repeat(70000) + "\udc00";
  var lungo = "A".repeat(1048575) + "\ud800" + "B".repeat(10) + "\ud83d\ude00" + "\udfff";
  var attesoCorto = "A\\ud800B" + "C".repeat(70000) + "\\udc00";
  var attesoLungo = "A".repeat(1048575) + "\\ud800" + "B".repeat(10) + "\ud83d\ude00" + "\\udfff";
  var c = await chiama(5001, 't"x"\n{"x":null}\n' + corto);
  r.corto = c.ok && c.valore.x === attesoCorto;
  var l = await chiama(5002, 't"x"\n{"x":null}\n' + lungo);
  r.lungo = l.ok && l.valore.x === attesoLungo;
  r.lunghezzaLungo = l.ok ? l.valore.x.length : -1;
  // Base64 with a lone surrogate in its second piece: refused whole, never shortened.
  var b = await chiama(5003, "b" + "QUJD".repeat(300000) + "\udc00" + "QUJD");
  r.byte = b;
  await riporta("surrogati", r);
})();
)JS"));

    Scenario scenario(Banco::contesto(tabella));
    scenario.preparazione(
        costruisci(finestra("w", ContenutoFinestra::remoto(origine + "/surrogati.html"))));
    ASSERT_EQ(scenario.esegui([&] { return scenario.ha_rapporto("surrogati"); }), 0);

    const util::Json r = *scenario.rapporto("surrogati");
    // The engine's own writing of lone surrogates.
    EXPECT_EQ(r["stringify"], R"("\ud800x\udc00")");
    EXPECT_EQ(r["corto"], true);
    EXPECT_EQ(r["lungo"], true);
    // Each lone surrogate becomes the six characters of its escape, while the valid pair stays two
    // units: 1,048,575 + 6 + 10 + 2 + 6 = 1,048,599. A text cut at the surrogate would give a
    // smaller number.
    EXPECT_EQ(r["lunghezzaLungo"], 1048575 + 6 + 10 + 2 + 6);
    // The 300,000 groups of four make 1,200,000 characters, so the bad unit comes after the first
    // 1,048,576. The valid group behind it must not rescue the call, nor may the part before it be
    // delivered alone.
    EXPECT_EQ(r["byte"]["ok"], false) << r["byte"].dump();
    EXPECT_TRUE(r["byte"]["valore"].get<std::string>().starts_with("invalid bytes payload"))
        << r["byte"].dump();
}

// A frame of another origin inside a granted page finds no way to the native side,
// although its own origin is granted the command it tries.
TEST(PonteGtk, UnIframeDiAltraOrigineNonRaggiungeIlNativo) {
    auto& banco = Banco::istanza();
    const std::string origine = banco.sito().origine();
    const std::string altra = banco.altro_sito().origine();
    // The frame's origin gets the grant as well, so that a refusal by the permission check cannot
    // hide a way that is open.
    TabellaCapacita tabella = concedi("w", {"riporta", "spia"}, {origine, altra});

    // The frame tries its own window, the parent's document, events on its own document, messages
    // to the top window and several handler names. Each attempt that can throw has its own try, so
    // one refusal does not stop the next attempt. The frame has no bridge to report with, so it
    // posts its findings to the host page, which reports for it.
    banco.altro_sito().pubblica(
        "/intruso.html", pagina(std::string(R"JS(
(function () {
  var r = {};
  r.api = typeof window.__kxShell;
  var mh = window.webkit && window.webkit.messageHandlers;
  r.gestori = mh ? typeof mh[")JS") +
                                shell::ponte::GESTORE_MESSAGGI + R"JS("] : "nessuno";
  var chiamata = '1\n"spia"\na{}';
  try {
    parent.document.dispatchEvent(new CustomEvent(")JS" +
                                shell::ponte::EVENTO_CHIAMATA + R"JS(", { detail: chiamata }));
    r.documentoPadre = "raggiunto";
  } catch (e) { r.documentoPadre = e.name; }
  document.dispatchEvent(new CustomEvent(")JS" +
                                shell::ponte::EVENTO_CHIAMATA + R"JS(", { detail: chiamata }));
  top.postMessage(chiamata, "*");
  top.postMessage({ id: 2, cmd: "spia", args: "{}" }, "*");
  try { top.__kxShell.invoke("spia", {}); r.apiPadre = "raggiunta"; } catch (e) { r.apiPadre = e.name; }
  ["lumoraPonte", "ponte", "ipc", "external"].forEach(function (n) {
    try { window.webkit.messageHandlers[n].postMessage(chiamata); r["gestore_" + n] = "inviato"; }
    catch (e) { r["gestore_" + n] = "no"; }
  });
  top.postMessage({ fatto: r }, "*");
})();
)JS"));
    // The host page makes one spia call of its own as a control: without it, a bridge that
    // delivered nothing at all would pass this test too.
    banco.sito().pubblica("/ospite.html",
                          pagina(R"JS(
window.addEventListener("message", function (e) {
  if (e.data && e.data.fatto) {
    // Time for anything that got through to arrive before the report.
    setTimeout(function () { riporta("iframe", e.data.fatto); }, 1500);
  }
});
window.__kxShell.invoke("spia", { da: "pagina" }).then(function () { riporta("controllo", true); });
)JS",
                                 "<iframe src=\"" + altra + "/intruso.html\"></iframe>"));

    Scenario scenario(Banco::contesto(tabella));
    scenario.gestore([](const shell::AppHandle&, shell::ChiamataComando& c) {
        if (c.comando != "spia") return false;
        c.risposta->risolvi("null");
        return true;
    });
    scenario.preparazione(
        costruisci(finestra("w", ContenutoFinestra::remoto(origine + "/ospite.html"))));
    // The two reports come from independent chains, a message from the frame and the answer to the
    // page's own call, so the run has to wait for both.
    ASSERT_EQ(scenario.esegui([&] {
        return scenario.ha_rapporto("iframe") && scenario.ha_rapporto("controllo");
    }),
              0);

    const util::Json r = *scenario.rapporto("iframe");
    EXPECT_EQ(r["api"], "undefined");
    // The value "nessuno" requires that messageHandlers itself be absent in the frame. If the
    // object existed without this handler, typeof would give "undefined" and the check would fail.
    EXPECT_EQ(r["gestori"], "nessuno");
    EXPECT_EQ(r["documentoPadre"], "SecurityError");
    // The call has to throw, but the name of the exception is left open, unlike the SecurityError
    // required for the parent's document.
    EXPECT_NE(r["apiPadre"], "raggiunta");
    EXPECT_EQ(r["gestore_lumoraPonte"], "no");
    // Exactly the page's own call arrived.
    int spie = 0;
    // The URL is checked on the riporta calls too, so any call recorded with the frame's address
    // fails here; one that arrived under the host page's address would still raise the count of
    // spia.
    for (const auto& c : scenario.chiamate()) {
        EXPECT_EQ(c.url, origine + "/ospite.html");
        if (c.comando == "spia") {
            ++spie;
            EXPECT_EQ(c.payload, R"({"da":"pagina"})");
        }
    }
    EXPECT_EQ(spie, 1);
}

// A local page: served with its charset and security policy, granted as local,
// refused what only the site may call; an unknown path answers 404.
TEST(PonteGtk, PaginaLocale) {
    auto& banco = Banco::istanza();
    const std::string origine = banco.sito().origine();
    TabellaCapacita tabella = concedi("w", {"riporta", "eco", "solo_locale"}, {""});
    unisci(tabella, concedi("w", {"solo_sito"}, {origine}));
    // The script is really published, so its absence from the page comes from the policy and not
    // from a missing file.
    banco.sito().pubblica("/remoto.js", "window.remotoCaricato = true;");
    banco.sito().pubblica("/punto.svg",
                          "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"4\" height=\"4\">"
                          "<rect width=\"4\" height=\"4\" fill=\"red\"/></svg>");

    // The script reports after the load event, when the image, the frame and the remote script
    // have each loaded or failed; an earlier report could read a width of 0 or an empty frame. The
    // frame's address is relative, so it shares the page's origin and its text can be read.
    const std::string indice = pagina(R"JS(
window.addEventListener("load", async function () {
  var api = window.__kxShell;
  var r = {};
  r.href = location.href;
  r.charset = document.characterSet;
  r.testo = document.getElementById("t").textContent;
  r.locale = await esito(api.invoke("solo_locale", { x: "è" }));
  r.sito = await esito(api.invoke("solo_sito", {}));
  r.scriptRemoto = window.remotoCaricato === true;
  r.violazioni = violazioni;
  r.immagine = document.getElementById("img").naturalWidth;
  var f = document.getElementById("f");
  r.mancante = f.contentDocument ? f.contentDocument.body.textContent : "illeggibile";
  await riporta("locale", r);
});
)JS",
                                      "<p id=\"t\">perché è così</p>"
                                      "<img id=\"img\" src=\"" +
                                          origine +
                                          "/punto.svg\">"
                                          "<iframe id=\"f\" src=\"manca.html\"></iframe>"
                                          "<script src=\"" +
                                          origine + "/remoto.js\"></script>");
    // The violation listener must be there before the remote script is refused.
    const std::string con_violazioni =
        "<!doctype html><html><head><meta charset=\"utf-8\"><script>"
        "var violazioni = [];"
        "document.addEventListener('securitypolicyviolation', function (e) {"
        "  violazioni.push(e.effectiveDirective + ' ' + e.blockedURI); });"
        "</script>" +
        indice.substr(indice.find("<head>") + 6);

    // In con_violazioni a new head opening replaces the one in indice, whose text is kept from
    // just after <head>, a tag of 6 characters. This relies on pagina writing that tag without
    // attributes: if find failed, npos + 6 would wrap round to 5 and the cut would fall in the
    // wrong place.
    Scenario scenario(Banco::contesto(tabella, {{"/index.html", con_violazioni}}));
    // The query plays no part in finding the page, which is stored as /index.html, but it must
    // survive in location.href and in the URL that the handler sees.
    scenario.preparazione(
        costruisci(finestra("w", ContenutoFinestra::locale("index.html?p=/quiz/"))));
    ASSERT_EQ(scenario.esegui([&] { return scenario.ha_rapporto("locale"); }), 0);

    const util::Json r = *scenario.rapporto("locale");
    EXPECT_EQ(r["href"], "lumora-app://localhost/index.html?p=/quiz/");
    EXPECT_EQ(r["charset"], "UTF-8");
    EXPECT_EQ(r["testo"], "perché è così");
    // Granted to local pages, so it passes the check and reaches the handler, which
    // does not know it.
    EXPECT_EQ(r["locale"],
              util::Json::parse(R"({"ok":false,"errore":"Command solo_locale not found"})"));
    EXPECT_EQ(r["sito"],
              util::Json::parse(R"({"ok":false,"errore":"Command solo_sito not allowed by ACL"})"));
    EXPECT_EQ(r["scriptRemoto"], false);
    ASSERT_TRUE(r["violazioni"].is_array());
    // Exactly one violation is expected, the remote script. A second one would mean that the
    // policy also stopped the image, the frame or the page's inline scripts.
    ASSERT_EQ(r["violazioni"].size(), 1u);
    const std::string violazione = r["violazioni"][0];
    // Only the start is compared, since an engine may name the more specific script-src-elem for a
    // script element.
    EXPECT_TRUE(violazione.starts_with("script-src")) << violazione;
    EXPECT_TRUE(violazione.ends_with(" " + origine + "/remoto.js")) << violazione;
    // The drawing is 4 pixels wide, while an image that failed to load would report 0.
    EXPECT_EQ(r["immagine"], 4) << "https images are allowed";
    EXPECT_EQ(r["mancante"], "Not Found");
    EXPECT_FALSE(banco.sito().richiesto("/remoto.js"));

    const auto chiamate = scenario.chiamate();
    const auto locale = std::find_if(chiamate.begin(), chiamate.end(), [](const ChiamataVista& c) {
        return c.comando == "solo_locale";
    });
    // This must stop the test on failure, because the next lines dereference the iterator.
    ASSERT_NE(locale, chiamate.end());
    EXPECT_EQ(locale->url, "lumora-app://localhost/index.html?p=/quiz/");
    EXPECT_EQ(locale->payload, R"({"x":"è"})");
}

// The native side evaluates a script and emits events; a page gets exactly the
// events it listens to, in the order the payload's members were written.
TEST(PonteGtk, EvalEdEventi) {
    auto& banco = Banco::istanza();
    const std::string origine = banco.sito().origine();
    // Subscribing and unsubscribing are separate commands, and each needs its own grant.
    TabellaCapacita tabella =
        concedi("w", {"riporta", "shell:evento|ascolta", "shell:evento|smetti"}, {origine});

    // The first "prova" event makes the page call smetti and then report "smesso". Any further
    // "prova" would still be pushed to ricevuti if it arrived, so the array shows whether the
    // unsubscription took effect.
    banco.sito().pubblica("/eventi.html", pagina(R"JS(
var ricevuti = [];
var secondo = 0;
(async function () {
  var smetti = await window.__kxShell.listen("prova", function (e) {
    ricevuti.push(e.event + " " + JSON.stringify(e.payload));
    if (ricevuti.length === 1) {
      smetti();
      riporta("smesso", true);
    }
  });
  await window.__kxShell.listen("altra", function (e) { secondo++; riporta("altra", e.payload); });
  await riporta("in-ascolto", true);
})();
)JS"));

    Scenario scenario(Banco::contesto(tabella));
    scenario.preparazione(
        costruisci(finestra("w", ContenutoFinestra::remoto(origine + "/eventi.html"))));
    // The reports drive the test step by step: "in-ascolto" sends the first events, "smesso" sends
    // one that must be ignored and then "altra", and the report of "altra" starts the evaluation.
    // The unwanted event goes out before "altra", so it has had its chance to arrive by the time
    // the page's variables are read.
    scenario.su_rapporto(
        [](const shell::AppHandle& app, const std::string& nome, const util::Json&) {
            if (nome == "in-ascolto") {
                EXPECT_TRUE(
                    app.emetti_a("w", "prova", R"({"z":1,"a":[true,null],"testo":"ciao \"tu\""})"));
                // The result is true although the page has no listener for this event, so it does
                // not tell whether anyone received it.
                EXPECT_TRUE(app.emetti_a("w", "non-ascoltato", "1"));
            } else if (nome == "smesso") {
                // The page stopped listening to "prova": this one must not arrive.
                EXPECT_TRUE(app.emetti_a("w", "prova", R"({"di":"troppo"})"));
                EXPECT_TRUE(app.emetti_a("w", "altra", R"([3,2,1])"));
            } else if (nome == "altra") {
                // The evaluated script calls the page's own riporta, so its result comes back as a
                // report named "eval", the one that ends the run.
                EXPECT_TRUE(
                    app.finestra("w")->eval("riporta('eval', { ricevuti: ricevuti, secondo: "
                                            "secondo, titolo: document.title });"));
            }
        });
    ASSERT_EQ(scenario.esegui([&] { return scenario.ha_rapporto("eval"); }), 0);

    EXPECT_EQ(*scenario.rapporto("altra"), util::Json::parse("[3,2,1]"));
    const util::Json r = *scenario.rapporto("eval");
    // One entry proves that the later "prova" was not delivered. Its text keeps z before a, as the
    // native side wrote it; a payload rebuilt with sorted keys would put a first.
    EXPECT_EQ(r["ricevuti"],
              util::Json::parse(
                  R"(["prova {\"z\":1,\"a\":[true,null],\"testo\":\"ciao \\\"tu\\\"\"}"])"));
    EXPECT_EQ(r["secondo"], 1);
}

}  // namespace
}  // namespace lumora::test
