// Top-frame navigations to another origin, by a page's script and by a server's
// redirect, stopped in the web process before their request leaves: the outside
// server sees nothing (a one-time link stays unused), the system opener gets the
// address once through the client's filter, and a frame of another origin on the
// same page still loads and navigates itself.

#include <mutex>

#include "lib/pagina.hpp"
#include "base/principale.hpp"
#include "shell/gtk/estensione/protocollo.hpp"
#include "shell/servizi.hpp"
#include "shell_gtk/banco.hpp"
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
    shell::TabellaCapacita capacita;
    capacita["riporta"].push_back(concessione_remota("w", sito));
    Scenario scenario(Banco::contesto(capacita));
    scenario.preparazione([&](const shell::AppHandle& app) -> shell::Esito {
        app.registra_servizio<shell::Apritore>(apritore);
        auto impostazioni = finestra(
            "w", ContenutoFinestra::remoto(sito + "/partenza.html?vai=" + codifica_percento(vai)));
        const shell::FiltroNavigazione del_client = filtro_navigazione(app);
        impostazioni.filtro_navigazione = [sito, del_client](const util::Url& u) {
            return u.origin() == sito || del_client(u);
        };
        impostazioni.origini_navigazione = {sito};
        return costruisci(impostazioni)(app);
    });
    ASSERT_EQ(scenario.esegui([&] {
        return scenario.ha_rapporto("ancora-qui") && !apritore->aperti().empty();
    }),
              0)
        << "aperti: " << apritore->aperti().size();

    EXPECT_TRUE(scenario.ha_rapporto("cornice-caricata"));
    EXPECT_TRUE(scenario.ha_rapporto("cornice-seconda"));
    EXPECT_EQ(*scenario.rapporto("ancora-qui"), "/partenza.html");
    EXPECT_EQ(apritore->aperti(), std::vector<std::string>{esterno});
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

}  // namespace
}  // namespace lumora::test
