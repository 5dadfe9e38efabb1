// Top-frame navigations to another origin, by a page's script and by a server's
// redirect, stopped in the web process before their request leaves: the outside
// server sees nothing (a one-time link stays unused), the client's filter gets the
// address once (and, with no action of the user behind it, hands it to nobody), and
// a frame of another origin on the same page still loads and navigates itself.

#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "lib/pagina.hpp"
#include "base/principale.hpp"
#include "shell/gtk/estensione/protocollo.hpp"
#include "shell/servizi.hpp"
#include "shell_gtk/banco.hpp"
#include "supporto/processo.hpp"
#include "util/url.hpp"

namespace lumora::test {
namespace {

static auto* const ambiente = registra_ambiente_grafico({});

using shell::ContenutoFinestra;

/// The page: a frame of the other origin that loads, then moves itself by script to
/// a second page of its origin; once that one is there, the top frame goes to
/// `destinazione` (given in the query).
void pubblica_pagine() {
    auto& banco = Banco::istanza();
    banco.altro_sito().pubblica("/cornice.html", R"HTML(<!doctype html><html><body><script>
parent.postMessage("cornice-caricata", "*");
location.href = "/cornice-seconda.html";
</script></body></html>)HTML");
    banco.altro_sito().pubblica("/cornice-seconda.html", R"HTML(<!doctype html><html><body><script>
parent.postMessage("cornice-seconda", "*");
</script></body></html>)HTML");
    banco.altro_sito().pubblica("/una-volta.html", "<!doctype html><p>usato</p>");
    banco.sito().pubblica("/partenza.html", pagina(R"JS(
var destinazione = new URLSearchParams(location.search).get("vai");
window.addEventListener("message", function (e) {
  riporta(e.data, true);
  if (e.data !== "cornice-seconda") return;
  location.href = destinazione;
  // The document says it is still here, again and again, until the test has seen
  // the address reach the opener.
  setInterval(function () { riporta("ancora-qui", location.pathname); }, 50);
});
)JS",
                                                   "<iframe src=\"" + banco.altro_sito().origine() +
                                                       "/cornice.html\"></iframe>"));
}

/// The outside addresses the client's filter was asked about.
struct Visti {
    std::mutex mutex;
    std::vector<std::string> indirizzi;
    std::vector<std::string> leggi() {
        std::lock_guard lock(mutex);
        return indirizzi;
    }
};

/// A context in which the pages of `sito` may report to the window "w".
shell::ContestoApp contesto_del_sito(const std::string& sito) {
    shell::TabellaCapacita capacita;
    capacita["riporta"].push_back(concessione_remota("w", sito));
    return Banco::contesto(capacita);
}

/// The window "w" at `percorso` of `sito`, with `apritore` as the system's opener and
/// the client's navigation filter; each outside address the filter is asked about is
/// kept in `visti`, and `dopo_il_filtro` (if given) runs once the filter has answered.
void prepara_finestra(Scenario& scenario, const std::string& sito, const std::string& percorso,
                      const std::shared_ptr<ApritoreFinto>& apritore,
                      const std::shared_ptr<Visti>& visti,
                      const std::function<void()>& dopo_il_filtro = {}) {
    scenario.preparazione([=](const shell::AppHandle& app) -> shell::Esito {
        app.registra_servizio<shell::Apritore>(apritore);
        auto impostazioni = finestra("w", ContenutoFinestra::remoto(sito + percorso));
        const shell::FiltroNavigazione del_client = filtro_navigazione(app);
        impostazioni.filtro_navigazione = [sito, del_client, visti, dopo_il_filtro](
                                              const util::Url& u,
                                              const shell::AttivazioneUtente& azione) {
            if (u.origin() == sito) return true;
            {
                std::lock_guard lock(visti->mutex);
                visti->indirizzi.push_back(u.href());
            }
            const bool esito = del_client(u, azione);
            if (dopo_il_filtro) dopo_il_filtro();
            return esito;
        };
        impostazioni.origini_navigazione = {sito};
        return costruisci(impostazioni)(app);
    });
}

struct Caso {
    const char* nome;
    /// Where the top frame is sent, from the site's and the other site's origins.
    std::function<std::string(const std::string& sito, const std::string& altro)> vai;
};

void PrintTo(const Caso& caso, std::ostream* uscita) {
    *uscita << caso.nome;
}

class NavigazioneFermata : public ::testing::TestWithParam<Caso> {};

TEST_P(NavigazioneFermata, LUltimaRichiestaNonParteEIlSistemaHaLIndirizzoUnaVolta) {
    auto& banco = Banco::istanza();
    pubblica_pagine();
    const std::string sito = banco.sito().origine();
    const std::string altro = banco.altro_sito().origine();
    const std::string esterno = altro + "/una-volta.html?codice=" + GetParam().nome;
    const std::string vai = GetParam().vai(sito, esterno);

    auto apritore = std::make_shared<ApritoreFinto>();
    auto visti = std::make_shared<Visti>();
    Scenario scenario(contesto_del_sito(sito));
    prepara_finestra(scenario, sito, "/partenza.html?vai=" + codifica_percento(vai), apritore,
                     visti);
    ASSERT_EQ(scenario.esegui(
                  [&] { return scenario.ha_rapporto("ancora-qui") && !visti->leggi().empty(); }),
              0)
        << "seen by the filter: " << visti->leggi().size();

    EXPECT_TRUE(scenario.ha_rapporto("cornice-caricata"));
    EXPECT_TRUE(scenario.ha_rapporto("cornice-seconda"));
    EXPECT_EQ(*scenario.rapporto("ancora-qui"), "/partenza.html");
    EXPECT_EQ(visti->leggi(), std::vector<std::string>{esterno});
    // The page's own script, with no action of the user behind it: nothing for the
    // system's browser either.
    EXPECT_TRUE(apritore->aperti().empty());
    EXPECT_FALSE(banco.altro_sito().richiesto("/una-volta.html"))
        << "the outside server saw the request";
    EXPECT_TRUE(banco.altro_sito().richiesto("/cornice-seconda.html"));
}

INSTANTIATE_TEST_SUITE_P(
    Casi, NavigazioneFermata,
    ::testing::Values(
        Caso{"script", [](const std::string&, const std::string& esterno) { return esterno; }},
        Caso{"rinvio", [](const std::string& sito,
                          const std::string& esterno) { return sito + "/__rinvia?" + esterno; }}),
    [](const ::testing::TestParamInfo<Caso>& caso) { return std::string(caso.param.nome); });

// The user clicks a link of the site that the site redirects to an outside address
// (an odd one): the redirect's next request is stopped in the web process, and the
// address goes to the system's browser once, on the user's click.
TEST(NavigazioneFermataConClic, IlRinvioDiUnLinkCliccatoVaAlSistemaUnaVolta) {
    auto& banco = Banco::istanza();
    const std::string sito = banco.sito().origine();
    const std::string esterno = banco.altro_sito().origine() + "/una-volta.html?clic=%zz#%";
    banco.altro_sito().pubblica("/una-volta.html", "<!doctype html><p>usato</p>");
    banco.sito().pubblica(
        "/link.html",
        pagina(R"JS(
riporta("pronta", true);
)JS",
               "<a id=\"l\" href=\"/__rinvia?" + esterno + "\">fuori</a>",
               "body { margin: 0; } #l { position: absolute; left: 0; top: 0; width: 200px; "
               "height: 100px; display: block; background: #33c; }"));

    auto apritore = std::make_shared<ApritoreFinto>();
    auto visti = std::make_shared<Visti>();
    Scenario scenario(contesto_del_sito(sito));
    prepara_finestra(scenario, sito, "/link.html", apritore, visti,
                     [&scenario] { scenario.controlla(); });
    std::vector<std::thread> clic;
    scenario.su_rapporto([&](const shell::AppHandle&, const std::string& nome, const util::Json&) {
        // The window is at (20, 20): the link's middle. A click that comes before the
        // window is on the screen hits nothing: once a second until the link was
        // followed.
        if (nome != "pronta") return;
        clic.emplace_back([visti] {
            for (int i = 0; i < 20 && visti->leggi().empty(); ++i) {
                (void)esegui_comando({"xdotool", "mousemove", "120", "70", "click", "1"}, 10000ms);
                std::this_thread::sleep_for(1s);
            }
        });
    });
    const int codice = scenario.esegui([&] { return !apritore->aperti().empty(); });
    for (auto& t : clic) t.join();
    ASSERT_EQ(codice, 0);
    EXPECT_EQ(apritore->aperti(), std::vector<std::string>{esterno});
    EXPECT_EQ(visti->leggi(), std::vector<std::string>{esterno});
    EXPECT_TRUE(banco.sito().richiesto("/__rinvia"));
    EXPECT_FALSE(banco.altro_sito().richiesto("/una-volta.html"))
        << "the outside server saw the request";
}

// The client's allowed origins against its own filter: no address the filter lets
// the main window show is stopped in the web process, and look-alike hosts, other
// ports and plain http are.
TEST(OriginiNavigazione, CopronoIlFiltroDelClientESoloQuello) {
    using shell::gtk::estensione::da_fermare;
    const auto origini = origini_navigazione();
    std::vector<std::string> consentiti;
    for (const std::string_view dominio : configurazione::DOMINI_PRODOTTO) {
        consentiti.push_back("https://" + std::string(dominio) + "/");
        consentiti.push_back("https://chat." + std::string(dominio) + "/canale?x=1");
        consentiti.push_back("https://A.B." + std::string(dominio) + "/");
        consentiti.push_back("https://" + std::string(dominio) + ":8443/");
        consentiti.push_back("https://chat." + std::string(dominio) + ":8443/");
    }
    consentiti.push_back("https://discord.com/login");
    consentiti.push_back("https://ptb.discord.com/oauth2/authorize");
    for (const auto& indirizzo : consentiti) {
        const auto url = util::Url::analizza(indirizzo);
        ASSERT_TRUE(url) << indirizzo;
        ASSERT_TRUE(navigazione_consentita(url.valore())) << indirizzo;
        EXPECT_FALSE(da_fermare(indirizzo.c_str(), origini)) << indirizzo;
    }
    const std::string_view dominio = configurazione::DOMINI_PRODOTTO.front();
    for (const std::string& indirizzo :
         {std::string("https://example.org/"), "http://" + std::string(dominio) + "/",
          "http://" + std::string(dominio) + ":8443/", "https://x" + std::string(dominio) + "/",
          "https://" + std::string(dominio) + ".example.org/",
          std::string("https://notdiscord.com/login")}) {
        EXPECT_TRUE(da_fermare(indirizzo.c_str(), origini)) << indirizzo;
    }
    // Only http(s) requests are ever stopped.
    for (const char* indirizzo :
         {"data:text/html,x", "about:blank", "blob:https://example.org/1"}) {
        EXPECT_FALSE(da_fermare(indirizzo, origini)) << indirizzo;
    }
}

// Addresses that WebKit keeps as they are but a strict RFC 3986 reader refuses: a "%"
// not followed by two hex digits, escapes of bytes that are not UTF-8 or of NUL, a
// space, a backslash. On an outside origin each is stopped; on the site's own origin
// none is. Each outside one was once read as "no origin" and let through.
TEST(OriginiNavigazione, UnIndirizzoStranoVieneLettoComeLoLeggeIlClient) {
    using shell::gtk::estensione::da_fermare;
    const auto origini = origini_navigazione();
    const std::string sito = "https://" + std::string(configurazione::DOMINI_PRODOTTO.front());
    const std::vector<std::string> code = {
        "/x#%",       "/x?%ff",       "/%zz",       "/%",      "/%00",     "/?a=%00",
        "/#%00",      "/%C0%80",      "/%ED%A0%80", "/%FF%FE", "/?%e2%82", "/x#%zz",
        "/a%2",       "/a b?c d#e f", "/a\\b",      "/?q=%%%", "/%25%",    "/%2e%2E/x",
        "/x?%00#%00", "/\xC3\xA9%C3", "/x?\xFF",    "/p%5",    "/x#%G0",   "/x?a=%u0041",
    };
    for (const std::string& coda : code) {
        const std::string fuori = "https://fuori.example" + coda;
        EXPECT_TRUE(da_fermare(fuori.c_str(), origini)) << fuori;
        const std::string fuori_porta = "http://127.0.0.2:8080" + coda;
        EXPECT_TRUE(da_fermare(fuori_porta.c_str(), origini)) << fuori_porta;
        const std::string dentro = sito + coda;
        EXPECT_FALSE(da_fermare(dentro.c_str(), origini)) << dentro;
    }
    // What the parser cannot read at all is stopped: never let through on a guess.
    for (const char* illeggibile :
         {"", "http://%zz/", "http://a%00b/", "https://[1::x]/", "https://h:99999/", "https://",
          "http://a b/", "nessuno schema", "https://%/x", "https://a%2Fb/"}) {
        EXPECT_TRUE(da_fermare(illeggibile, origini)) << illeggibile;
    }
    EXPECT_TRUE(da_fermare(nullptr, origini));
}

// Every input of the URL parser's corpus, as a page could write it and as the parser
// writes it back: the module stops exactly the http(s) origins on which the client's
// filter lets the main window show no page, and what cannot be read at all.
TEST(OriginiNavigazione, IlCorpusDegliIndirizziConcordaColFiltro) {
    using shell::gtk::estensione::da_fermare;
    std::ifstream file(std::string(LUMORA_DIR_SORGENTI) + "/tests/util/dati/url_corpus.json",
                       std::ios::binary);
    ASSERT_TRUE(file) << "tests/util/dati/url_corpus.json";
    std::stringstream testo;
    testo << file.rdbuf();
    const auto corpus = nlohmann::json::parse(testo.str());
    const auto origini = origini_navigazione();
    std::size_t fermati = 0;
    std::size_t illeggibili = 0;
    for (const auto& voce : corpus) {
        const std::string input = voce["input"].get<std::string>();
        std::vector<std::string> forme;
        if (voce.contains("base")) {
            const auto base = util::Url::analizza(voce["base"].get<std::string>());
            if (!base) continue;
            const auto url = util::Url::analizza(input, &base.valore());
            if (url) forme.push_back(url->href());
        } else {
            forme.push_back(input);
            if (const auto url = util::Url::analizza(input)) forme.push_back(url->href());
        }
        for (const std::string& indirizzo : forme) {
            const auto url = util::Url::analizza(indirizzo);
            bool atteso = true;
            if (url) {
                // The module judges origins; the filter then judges the path (Discord's
                // sign-in pages) when the document's response comes.
                const bool http = url->scheme() == "http" || url->scheme() == "https";
                const auto pagina_accesso = util::Url::analizza(url->origin() + "/oauth2");
                atteso = http && !(pagina_accesso && navigazione_consentita(*pagina_accesso));
            } else {
                ++illeggibili;
            }
            fermati += atteso ? 1 : 0;
            EXPECT_EQ(da_fermare(indirizzo.c_str(), origini), atteso) << indirizzo;
        }
    }
    // The corpus has both kinds and addresses the filter lets through.
    EXPECT_GT(fermati, 100u);
    EXPECT_GT(illeggibili, 20u);
}

}  // namespace
}  // namespace lumora::test
