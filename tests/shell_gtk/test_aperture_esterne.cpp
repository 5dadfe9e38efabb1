// Outside addresses that pages ask to open in a new window, through the client's own
// navigation filter and a stand-in of the system opener: a frame of another origin
// gets nothing to the opener, with or without a click inside it; the top document's
// window.open on the user's click gets there; a burst of them is cut short.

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

/// The system opener's stand-in: records what it is given.
class ApritoreFinto final : public shell::Apritore {
public:
    shell::Esito apri_url(const std::string& url) override {
        std::lock_guard lock(mutex_);
        aperti_.push_back(url);
        return {};
    }
    shell::Esito apri_percorso(const std::filesystem::path&) override { return {}; }
    std::vector<std::string> aperti() const {
        std::lock_guard lock(mutex_);
        return aperti_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> aperti_;
};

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

/// A real click of the pointer, as the user makes it. (The X server takes the move
/// and the click in order; no --sync, which would wait for ever when the pointer is
/// already there.)
void clicca_schermo(int x, int y) {
    const auto codice = esegui_comando(
        {"xdotool", "mousemove", std::to_string(x), std::to_string(y), "click", "1"}, 10000ms);
    EXPECT_TRUE(codice && *codice == 0) << "xdotool";
}

void pubblica_pagine(const std::string& altra_origine) {
    auto& banco = Banco::istanza();
    // The frame of another origin: forty window.open without any click, a script's
    // click on a link with target _blank, an attempt on the top window's address; on
    // a real click inside it, one more window.open.
    banco.altro_sito().pubblica("/cornice.html",
                                R"HTML(<!doctype html><html><body style="margin:0;background:#c33">
<div style="height:120px"></div>
<script>
function dillo(nome, valore) { parent.postMessage({ nome: nome, valore: valore }, "*"); }
document.addEventListener("click", function (e) {
  if (!e.isTrusted) return;
  window.open("https://example.org/cornice-clic");
  dillo("cornice-cliccata", true);
});
var n = 0;
var giro = setInterval(function () {
  window.open("https://example.org/cornice-" + n, "_blank");
  if (++n < 40) return;
  clearInterval(giro);
  var a = document.createElement("a");
  a.href = "https://example.org/cornice-link";
  a.target = "_blank";
  document.body.appendChild(a);
  a.click();
  try { top.location.href = "https://example.org/cornice-top"; } catch (e) {}
  dillo("cornice-pronta", n);
  // Then on and on, also right after the user's click in the top document; five
  // more once the top document says it was clicked.
  var dopo = -1;
  setInterval(function () {
    window.open("https://example.org/cornice-poi-" + n++);
    if (dopo >= 0 && ++dopo === 5) dillo("cornice-dopo", true);
  }, 50);
  window.addEventListener("message", function (e) { if (e.data === "cliccato") dopo = 0; });
}, 20);
</script></body></html>)HTML");

    banco.sito().pubblica(
        "/aperture.html",
        pagina(R"JS(
var quante = Number(new URLSearchParams(location.search).get("quante") || "1");
document.getElementById("apri").addEventListener("click", function () {
  for (var i = 1; i <= quante; i++) window.open("https://example.org/dal-documento-" + i);
  document.querySelector("iframe").contentWindow.postMessage("cliccato", "*");
  riporta("documento-cliccato", quante);
});
window.addEventListener("message", function (e) { riporta(e.data.nome, e.data.valore); });
riporta("pronta", true);
)JS",
               "<button id=\"apri\">apri</button>"
               "<iframe src=\"" +
                   altra_origine + "/cornice.html\"></iframe>",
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
    std::vector<std::thread> clic;

    ~Corsa() {
        for (auto& t : clic) t.join();
    }

    shell::Preparazione preparazione(const std::string& percorso) {
        const std::string origine = Banco::istanza().sito().origine();
        return [this, origine, percorso](const shell::AppHandle& app) -> shell::Esito {
            app.registra_servizio<shell::Apritore>(apritore);
            auto impostazioni = finestra("w", ContenutoFinestra::remoto(origine + percorso));
            impostazioni.posizione = shell::PosizioneLogica{FINESTRA_X, FINESTRA_Y};
            impostazioni.dimensione_interna = shell::DimensioneLogica{480, 200};
            const shell::FiltroNavigazione del_client = filtro_navigazione(app);
            impostazioni.filtro_navigazione = [this, origine, del_client](const util::Url& u) {
                if (u.origin() == origine) return true;
                richieste->vista(u.href());
                const bool esito = del_client(u);
                if (dopo_filtro) dopo_filtro();
                return esito;
            };
            return costruisci(impostazioni)(app);
        };
    }

    void clicca(int x, int y) {
        clic.emplace_back([x, y] { clicca_schermo(x, y); });
    }
};

shell::TabellaCapacita concessioni() {
    shell::TabellaCapacita t;
    t["riporta"].push_back(concessione_remota("w", Banco::istanza().sito().origine()));
    return t;
}

// Nothing of what the frame of another origin asks for reaches the opener: not its
// forty window.open without a click, not its script's click on a link, not its
// window.open on a real click inside it, not those it makes right after the user's
// click in the top document. The top document's window.open on a real click on its
// button reaches it, once.
TEST(AperturaEsterna, UnaCorniceDiAltraOrigineNonArrivaAlSistema) {
    auto& banco = Banco::istanza();
    pubblica_pagine(banco.altro_sito().origine());

    Corsa corsa;
    Scenario scenario(Banco::contesto(concessioni()));
    scenario.preparazione(corsa.preparazione("/aperture.html"));
    corsa.dopo_filtro = [&] { scenario.controlla(); };
    scenario.su_rapporto([&](const shell::AppHandle&, const std::string& nome, const util::Json&) {
        if (nome == "cornice-pronta") corsa.clicca(CORNICE_X, CLIC_Y);
        if (nome == "cornice-cliccata") corsa.clicca(PULSANTE_X, CLIC_Y);
    });
    ASSERT_EQ(scenario.esegui([&] {
        return !corsa.apritore->aperti().empty() && scenario.ha_rapporto("cornice-dopo");
    }),
              0)
        << "aperti: " << corsa.apritore->aperti().size();

    EXPECT_EQ(*scenario.rapporto("cornice-pronta"), 40);
    EXPECT_TRUE(scenario.ha_rapporto("cornice-cliccata"));
    EXPECT_EQ(*scenario.rapporto("documento-cliccato"), 1);
    EXPECT_EQ(corsa.apritore->aperti(),
              std::vector<std::string>{"https://example.org/dal-documento-1"});
    // Only the top document's request was put to the filter.
    EXPECT_EQ(corsa.richieste->con_prefisso("https://example.org/cornice"), 0u);
}

// One click of the user in the top document asking for six outside windows at once:
// all six reach the hook, and the filter hands only the first two to the opener.
TEST(AperturaEsterna, UnaRafficaDalDocumentoVieneTagliata) {
    auto& banco = Banco::istanza();
    pubblica_pagine(banco.altro_sito().origine());

    Corsa corsa;
    Scenario scenario(Banco::contesto(concessioni()));
    scenario.preparazione(corsa.preparazione("/aperture.html?quante=6"));
    corsa.dopo_filtro = [&] { scenario.controlla(); };
    scenario.su_rapporto([&](const shell::AppHandle&, const std::string& nome, const util::Json&) {
        if (nome == "pronta") corsa.clicca(PULSANTE_X, CLIC_Y);
    });
    ASSERT_EQ(scenario.esegui([&] {
        return corsa.richieste->con_prefisso("https://example.org/dal-documento-") == 6;
    }),
              0);
    const std::vector<std::string> attesi = {"https://example.org/dal-documento-1",
                                             "https://example.org/dal-documento-2"};
    EXPECT_EQ(corsa.apritore->aperti(), attesi);
}

}  // namespace
}  // namespace lumora::test
