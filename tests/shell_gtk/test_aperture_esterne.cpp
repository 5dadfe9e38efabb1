// Outside addresses that pages send to the system's browser, through the client's
// own navigation filter and a stand-in of the system opener, with the user's real
// clicks and keys (xdotool): an address goes there only as the result of one of the
// user's actions, one address per action, from whichever frame the user acted in;
// nothing from a frame's timers, messages, script clicks or focus moves.

#include <mutex>
#include <thread>

#include "lib/pagina.hpp"
#include "shell/servizi.hpp"
#include "shell_gtk/banco.hpp"
#include "supporto/processo.hpp"
#include "util/url.hpp"

namespace lumora::test {
namespace {

static auto* const ambiente = registra_ambiente_grafico({});

using shell::ContenutoFinestra;

/// What reached the navigation hook, before the client's filter judged it.
struct Richieste {
    std::mutex mutex;
    std::vector<std::string> viste;

    void vista(const std::string& url) {
        std::lock_guard lock(mutex);
        viste.push_back(url);
    }
    std::size_t con_prefisso(const std::string& prefisso) {
        std::lock_guard lock(mutex);
        return static_cast<std::size_t>(
            std::count_if(viste.begin(), viste.end(),
                          [&](const std::string& u) { return u.starts_with(prefisso); }));
    }
};

// Window at (20, 20): the top document's button at (0, 0) 200 x 120, the frame of the
// other origin at (240, 0) 200 x 120, both in page pixels.
constexpr int FINESTRA_X = 20;
constexpr int FINESTRA_Y = 20;
constexpr int PULSANTE_X = FINESTRA_X + 100;
constexpr int CORNICE_X = FINESTRA_X + 340;
constexpr int CLIC_Y = FINESTRA_Y + 60;

/// A real click of the pointer or a real key, as the user makes it. (The X server
/// takes the move and the click in order; no --sync, which would wait for ever when
/// the pointer is already there.)
void xdotool(std::vector<std::string> argomenti) {
    argomenti.insert(argomenti.begin(), "xdotool");
    const auto codice = esegui_comando(argomenti, 10000ms);
    EXPECT_TRUE(codice && *codice == 0) << "xdotool";
}

void clicca_schermo(int x, int y) {
    xdotool({"mousemove", std::to_string(x), std::to_string(y), "click", "1"});
}

/// The frame of another origin (its query's "modo" says what it does with the user's
/// action) inside a page of the site whose button opens `quante` outside windows.
void pubblica_pagine(const std::string& altra_origine) {
    auto& banco = Banco::istanza();
    // On its own, with no action of the user: forty window.open, a script's click on
    // a link with target _blank, an attempt on the top window's address, then more
    // window.open on and on. On the user's action, what its mode says.
    banco.altro_sito().pubblica("/cornice.html",
                                R"HTML(<!doctype html><html><body style="margin:0;background:#c33">
<a id="link" href="https://example.org/cornice-link" target="_blank"
   style="display:block;height:120px"></a>
<script>
var modo = new URLSearchParams(location.search).get("modo");
function dillo(nome, valore) { parent.postMessage({ nome: nome, valore: valore }, "*"); }
document.getElementById("link").addEventListener("click", function (e) {
  if (modo !== "link") e.preventDefault();
});
document.addEventListener("click", function (e) {
  if (!e.isTrusted) return;
  if (modo === "doppio") {
    // One click, four attempts: two windows at once, one from a timer, the top's address.
    window.open("https://example.org/cornice-clic-1");
    window.open("https://example.org/cornice-clic-2");
    setTimeout(function () { window.open("https://example.org/cornice-clic-timer"); }, 10);
    setTimeout(function () { top.location.href = "https://example.org/cornice-clic-top"; }, 30);
  }
  dillo("cornice-cliccata", true);
});
window.addEventListener("keydown", function (e) {
  if (!e.isTrusted || modo !== "tasto") return;
  // The key's release lands in the top document, as the user's own input there.
  top.focus();
  setTimeout(function () {
    window.open("https://example.org/cornice-tasto-1");
    window.open("https://example.org/cornice-tasto-2");
    dillo("cornice-tasto", true);
  }, 0);
});
var n = 0;
var giro = setInterval(function () {
  window.open("https://example.org/cornice-" + n, "_blank");
  if (++n < 40) return;
  clearInterval(giro);
  var a = document.createElement("a");
  a.href = "https://example.org/cornice-script-link";
  a.target = "_blank";
  document.body.appendChild(a);
  a.click();
  try { top.location.href = "https://example.org/cornice-top"; } catch (e) {}
  dillo("cornice-pronta", n);
  // Then on and on, also right after the user's click in the top document and on the
  // top document's message sent in that click; five more once that message came.
  var dopo = -1;
  setInterval(function () {
    window.open("https://example.org/cornice-poi-" + n++);
    if (dopo >= 0 && ++dopo === 5) dillo("cornice-dopo", true);
  }, 50);
  window.addEventListener("message", function (e) {
    if (e.data !== "cliccato") return;
    window.open("https://example.org/cornice-messaggio");
    dopo = 0;
  });
}, 20);
</script></body></html>)HTML");

    banco.sito().pubblica(
        "/aperture.html",
        pagina(R"JS(
var parametri = new URLSearchParams(location.search);
var quante = Number(parametri.get("quante") || "1");
document.getElementById("apri").addEventListener("click", function () {
  for (var i = 1; i <= quante; i++) window.open("https://example.org/dal-documento-" + i);
  document.querySelector("iframe").contentWindow.postMessage("cliccato", "*");
  riporta("documento-cliccato", quante);
});
document.addEventListener("keyup", function (e) { riporta("documento-tasto", e.isTrusted); });
window.addEventListener("message", function (e) { riporta(e.data.nome, e.data.valore); });
document.querySelector("iframe").src = ")JS" +
                   altra_origine +
                   R"JS(/cornice.html?modo=" + (parametri.get("modo") || "");
riporta("pronta", true);
)JS",
               "<button id=\"apri\">apri</button><iframe></iframe>",
               "body { margin: 0; } "
               "#apri { position: absolute; left: 0; top: 0; width: 200px; height: 120px; } "
               "iframe { position: absolute; left: 240px; top: 0; width: 200px; "
               "height: 120px; border: 0; }"));
}

/// A run with the page at `percorso`: the client's filter behind a hook that lets the
/// test site itself load and records every address it is asked about.
struct Corsa {
    std::shared_ptr<ApritoreFinto> apritore = std::make_shared<ApritoreFinto>();
    std::shared_ptr<Richieste> richieste = std::make_shared<Richieste>();
    /// Called on the UI thread after each address the hook was asked about.
    std::function<void()> dopo_filtro;
    std::vector<std::thread> azioni;

    ~Corsa() {
        for (auto& t : azioni) t.join();
    }

    shell::Preparazione preparazione(const std::string& percorso) {
        const std::string origine = Banco::istanza().sito().origine();
        return [this, origine, percorso](const shell::AppHandle& app) -> shell::Esito {
            app.registra_servizio<shell::Apritore>(apritore);
            auto impostazioni = finestra("w", ContenutoFinestra::remoto(origine + percorso));
            impostazioni.posizione = shell::PosizioneLogica{FINESTRA_X, FINESTRA_Y};
            impostazioni.dimensione_interna = shell::DimensioneLogica{480, 200};
            impostazioni.origini_navigazione = {origine};
            const shell::FiltroNavigazione del_client = filtro_navigazione(app);
            impostazioni.filtro_navigazione = [this, origine, del_client](
                                                  const util::Url& u,
                                                  const shell::AttivazioneUtente& azione) {
                if (u.origin() == origine) return true;
                richieste->vista(u.href());
                const bool esito = del_client(u, azione);
                if (dopo_filtro) dopo_filtro();
                return esito;
            };
            return costruisci(impostazioni)(app);
        };
    }

    /// The user's click at (x, y) after `attesa`, on a thread of its own.
    void clicca(int x, int y, std::chrono::milliseconds attesa = 0ms) {
        azioni.emplace_back([x, y, attesa] {
            std::this_thread::sleep_for(attesa);
            clicca_schermo(x, y);
        });
    }
    /// The user's key press and release.
    void premi(const std::string& tasto, std::chrono::milliseconds attesa = 0ms) {
        azioni.emplace_back([tasto, attesa] {
            std::this_thread::sleep_for(attesa);
            xdotool({"key", tasto});
        });
    }
};

shell::TabellaCapacita concessioni() {
    shell::TabellaCapacita t;
    t["riporta"].push_back(concessione_remota("w", Banco::istanza().sito().origine()));
    return t;
}

// Of all the frame of another origin asks on its own (forty window.open, a script's
// click on a link, the top window's address, window.open on and on) nothing reaches
// the opener. The user's click inside it gives one address, the first of its four
// attempts; the user's click on the top document's button gives that document's
// window.open, and not the frame's, made on the message the click sent it.
TEST(AperturaEsterna, UnClicDellUtenteUnIndirizzoNienteSenza) {
    auto& banco = Banco::istanza();
    pubblica_pagine(banco.altro_sito().origine());

    Corsa corsa;
    Scenario scenario(Banco::contesto(concessioni()));
    scenario.preparazione(corsa.preparazione("/aperture.html?modo=doppio"));
    corsa.dopo_filtro = [&] { scenario.controlla(); };
    scenario.su_rapporto([&](const shell::AppHandle&, const std::string& nome, const util::Json&) {
        if (nome == "cornice-pronta") corsa.clicca(CORNICE_X, CLIC_Y);
        // After the frame's timer and its move of the top window have been judged.
        if (nome == "cornice-cliccata") corsa.clicca(PULSANTE_X, CLIC_Y, 500ms);
    });
    ASSERT_EQ(scenario.esegui([&] {
        return scenario.ha_rapporto("cornice-dopo") &&
               corsa.richieste->con_prefisso("https://example.org/cornice-messaggio") == 1;
    }),
              0)
        << "aperti: " << corsa.apritore->aperti().size();

    EXPECT_EQ(*scenario.rapporto("cornice-pronta"), 40);
    EXPECT_EQ(*scenario.rapporto("documento-cliccato"), 1);
    // Every attempt of the click reached the hook: the filter judged them, it did
    // not miss them; what the frame did on its own never got that far.
    EXPECT_EQ(corsa.richieste->con_prefisso("https://example.org/cornice-clic-"), 4u);
    EXPECT_EQ(corsa.richieste->con_prefisso("https://example.org/cornice-script-link"), 0u);
    EXPECT_EQ(corsa.richieste->con_prefisso("https://example.org/cornice-poi-"), 0u);
    EXPECT_EQ(corsa.apritore->aperti(),
              (std::vector<std::string>{"https://example.org/cornice-clic-1",
                                        "https://example.org/dal-documento-1"}));
}

// A real click on a link with target _blank inside an embedded frame of another
// origin (a player's "watch on its site") opens the link in the system's browser.
TEST(AperturaEsterna, UnLinkCliccatoInUnaCorniceVaAlSistema) {
    auto& banco = Banco::istanza();
    pubblica_pagine(banco.altro_sito().origine());

    Corsa corsa;
    Scenario scenario(Banco::contesto(concessioni()));
    scenario.preparazione(corsa.preparazione("/aperture.html?modo=link"));
    corsa.dopo_filtro = [&] { scenario.controlla(); };
    scenario.su_rapporto([&](const shell::AppHandle&, const std::string& nome, const util::Json&) {
        if (nome == "cornice-pronta") corsa.clicca(CORNICE_X, CLIC_Y);
    });
    ASSERT_EQ(scenario.esegui([&] {
        return corsa.richieste->con_prefisso("https://example.org/cornice-link") == 1;
    }),
              0);
    EXPECT_EQ(corsa.apritore->aperti(),
              std::vector<std::string>{"https://example.org/cornice-link"});
}

// One key press inside the frame: the frame moves the focus to the top document, so
// the key's release lands there as the user's input; the frame then asks for two
// windows. The one key press gives one address.
TEST(AperturaEsterna, UnTastoNellaCorniceUnIndirizzoAnchePassandoIlFuocoAlDocumento) {
    auto& banco = Banco::istanza();
    pubblica_pagine(banco.altro_sito().origine());

    Corsa corsa;
    Scenario scenario(Banco::contesto(concessioni()));
    scenario.preparazione(corsa.preparazione("/aperture.html?modo=tasto"));
    corsa.dopo_filtro = [&] { scenario.controlla(); };
    scenario.su_rapporto([&](const shell::AppHandle&, const std::string& nome, const util::Json&) {
        // The click puts the focus in the frame (and opens nothing); the key comes
        // when that click is long past.
        if (nome == "cornice-pronta") corsa.clicca(CORNICE_X, CLIC_Y);
        if (nome == "cornice-cliccata") corsa.premi("a", 1500ms);
    });
    ASSERT_EQ(scenario.esegui([&] {
        return scenario.ha_rapporto("cornice-tasto") && scenario.ha_rapporto("documento-tasto") &&
               corsa.richieste->con_prefisso("https://example.org/cornice-tasto-") == 2;
    }),
              0);
    EXPECT_EQ(*scenario.rapporto("documento-tasto"), true);
    EXPECT_EQ(corsa.apritore->aperti(),
              std::vector<std::string>{"https://example.org/cornice-tasto-1"});
}

// One click of the user in the top document asking for six outside windows at once:
// all six reach the hook, and the filter hands only the first to the opener.
TEST(AperturaEsterna, UnaRafficaDalDocumentoDaUnSoloIndirizzo) {
    auto& banco = Banco::istanza();
    pubblica_pagine(banco.altro_sito().origine());

    Corsa corsa;
    Scenario scenario(Banco::contesto(concessioni()));
    scenario.preparazione(corsa.preparazione("/aperture.html?quante=6"));
    corsa.dopo_filtro = [&] { scenario.controlla(); };
    scenario.su_rapporto([&](const shell::AppHandle&, const std::string& nome, const util::Json&) {
        if (nome == "cornice-pronta") corsa.clicca(PULSANTE_X, CLIC_Y);
    });
    ASSERT_EQ(scenario.esegui([&] {
        return corsa.richieste->con_prefisso("https://example.org/dal-documento-") == 6;
    }),
              0);
    EXPECT_EQ(corsa.apritore->aperti(),
              std::vector<std::string>{"https://example.org/dal-documento-1"});
}

}  // namespace
}  // namespace lumora::test
