// The local scheme's Content-Security-Policy: a local page fetches from the one
// outside origin that the context gives it, and from no other; a page without one
// fetches from nowhere outside.

#include "shell_gtk/banco.hpp"

namespace lumora::test {
namespace {

// Two tests open local pages whose script fetches one path from each of two test sites and reports
// a pair of booleans, the site first and the other second. Each test fills connessioni_pagine
// before it moves the context into the Scenario, opens its windows in the preparation callback and
// runs until the pages have reported. The first test also compares the pages' answers with the
// requests that the two sites recorded.
static auto* const ambiente = registra_ambiente_grafico({});

using shell::ContenutoFinestra;

// The name ends up both in the fetched path and in the report's key, so the sites can tell which
// page asked. With no-cors a fetch resolves even if the answer carries no CORS headers, so false
// means that the request was blocked or failed, not that its answer was unreadable.
std::string pagina_sonda(const std::string& nome, const std::string& sito,
                         const std::string& altro) {
    return pagina("var SITO = " + util::stringa_json(sito) +
                  ", ALTRO = " + util::stringa_json(altro) + ";\n" +
                  R"JS(
function sonda(origine) {
  return fetch(origine + "/sonda-)JS" +
                  nome + R"JS(", { mode: "no-cors", cache: "no-store" })
    .then(function () { return true; }, function () { return false; });
}
Promise.all([sonda(SITO), sonda(ALTRO)]).then(function (r) { riporta(")JS" +
                  nome + R"JS(", r); });
)JS");
}

TEST(PoliticaLocale, UnaPaginaRaggiungeSoloLaSuaOrigine) {
    auto& banco = Banco::istanza();
    const std::string sito = banco.sito().origine();
    const std::string altro = banco.altro_sito().origine();

    shell::TabellaCapacita t;
    t["riporta"].push_back(concessione_locale("w"));
    t["riporta"].push_back(concessione_locale("v"));
    auto contesto = Banco::contesto(t, {{"/index.html", pagina_sonda("index", sito, altro)},
                                        {"/altra.html", pagina_sonda("altra", sito, altro)}});
    // The key is the path with its leading slash, as in the page table above. /altra.html runs the
    // same script without an entry, which makes it the control.
    contesto.connessioni_pagine.emplace("/index.html", sito);

    Scenario scenario(std::move(contesto));
    scenario.preparazione([](const shell::AppHandle& app) -> shell::Esito {
        (void)costruisci(finestra("w", ContenutoFinestra::locale("index.html")))(app);
        auto v = finestra("v", ContenutoFinestra::locale("altra.html"));
        v.posizione = shell::PosizioneLogica{520, 20};
        return costruisci(v)(app);
    });
    ASSERT_EQ(scenario.esegui(
                  [&] { return scenario.ha_rapporto("index") && scenario.ha_rapporto("altra"); }),
              0);

    EXPECT_EQ(*scenario.rapporto("index"), util::Json::parse("[true,false]"));
    EXPECT_EQ(*scenario.rapporto("altra"), util::Json::parse("[false,false]"));
    // A blocked fetch and a failed one both look like false to the page; the site's own record
    // tells whether a request went out.
    EXPECT_TRUE(banco.sito().richiesto("/sonda-index"));
    EXPECT_FALSE(banco.sito().richiesto("/sonda-altra"));
    EXPECT_FALSE(banco.altro_sito().richiesto("/sonda-index"));
    EXPECT_FALSE(banco.altro_sito().richiesto("/sonda-altra"));
}

// What the context gives is taken only as a bare http(s) origin: anything more (a
// path, a second source, a directive of its own) leaves the page without an outside
// origin.
TEST(PoliticaLocale, UnaVoceCheNonEUnOrigineNonApreNulla) {
    auto& banco = Banco::istanza();
    const std::string sito = banco.sito().origine();
    const std::string altro = banco.altro_sito().origine();

    const std::vector<std::string> voci = {sito + "/", sito + " " + altro, sito + ";connect-src *",
                                           "*"};
    shell::TabellaCapacita t;
    std::map<std::string, std::string> pagine;
    for (std::size_t i = 0; i < voci.size(); ++i) {
        const std::string nome = "voce" + std::to_string(i);
        t["riporta"].push_back(concessione_locale(nome));
        pagine["/" + nome + ".html"] = pagina_sonda(nome, sito, altro);
    }
    auto contesto = Banco::contesto(t, pagine);
    for (std::size_t i = 0; i < voci.size(); ++i) {
        contesto.connessioni_pagine.emplace("/voce" + std::to_string(i) + ".html", voci[i]);
    }

    Scenario scenario(std::move(contesto));
    // These names must match the ones built above, voce0 to voce3, since they tie together grant,
    // page, entry and report.
    scenario.preparazione([n = voci.size()](const shell::AppHandle& app) -> shell::Esito {
        for (std::size_t i = 0; i < n; ++i) {
            const std::string nome = "voce" + std::to_string(i);
            (void)costruisci(finestra(nome, ContenutoFinestra::locale(nome + ".html")))(app);
        }
        return {};
    });
    // Each page reports once under its own name, so four reports mean that every entry was tried.
    ASSERT_EQ(scenario.esegui([&] { return scenario.rapporti().size() == voci.size(); }), 0);
    for (std::size_t i = 0; i < voci.size(); ++i) {
        SCOPED_TRACE(voci[i]);
        EXPECT_EQ(*scenario.rapporto("voce" + std::to_string(i)),
                  util::Json::parse("[false,false]"));
    }
}

}  // namespace
}  // namespace lumora::test
