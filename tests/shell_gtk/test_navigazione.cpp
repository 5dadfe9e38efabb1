// The navigation hook acts on the top frame only, new-window requests make no
// window, and the page-load hook sees the top frame's loads.

#include <mutex>

#include "shell_gtk/banco.hpp"
#include "util/url.hpp"

namespace lumora::test {
namespace {

static auto* const ambiente = registra_ambiente_grafico({});

using shell::ContenutoFinestra;
using shell::FaseCaricamento;

/// What the hooks saw, filled on the UI thread and read after the run.
struct Diario {
    std::mutex mutex;
    std::vector<std::string> filtro;
    std::vector<std::string> caricamenti;

    void filtrato(const std::string& url) {
        std::lock_guard lock(mutex);
        filtro.push_back(url);
    }
    void caricato(FaseCaricamento fase, const std::string& url) {
        std::lock_guard lock(mutex);
        caricamenti.push_back((fase == FaseCaricamento::Iniziato ? "iniziato " : "finito ") + url);
    }
    bool filtrato_con(const std::string& url) {
        std::lock_guard lock(mutex);
        return std::find(filtro.begin(), filtro.end(), url) != filtro.end();
    }
};

shell::TabellaCapacita concessioni(const std::string& origine) {
    shell::TabellaCapacita t;
    t["riporta"].push_back(concessione_remota("w", origine));
    return t;
}

/// A window whose hook lets through https addresses whose path does not hold
/// "vietata", and nothing else.
shell::ImpostazioniFinestra finestra_filtrata(const std::string& url,
                                              const std::shared_ptr<Diario>& diario) {
    auto impostazioni = finestra("w", ContenutoFinestra::remoto(url));
    impostazioni.filtro_navigazione = [diario](const util::Url& u,
                                               const shell::AttivazioneUtente&) {
        diario->filtrato(u.href());
        return u.scheme() == "https" && u.pathname().find("vietata") == std::string::npos;
    };
    impostazioni.su_caricamento = [diario](const shell::FinestraPtr&, FaseCaricamento fase,
                                           const std::string& caricato) {
        diario->caricato(fase, caricato);
    };
    return impostazioni;
}

// Sub-frames load freely, also where the hook would refuse them; the top frame is
// held to the hook, for https addresses and for other schemes alike.
TEST(NavigazioneGtk, IlFiltroAgisceSoloSulFrameSuperiore) {
    auto& banco = Banco::istanza();
    const std::string origine = banco.sito().origine();
    auto diario = std::make_shared<Diario>();

    const std::string segnala_al_padre = R"JS(parent.postMessage(location.pathname, "*");)JS";
    banco.sito().pubblica(
        "/vietata-sub.html",
        "<script>" + segnala_al_padre + "location.href = '/vietata-sub2.html';</script>");
    banco.sito().pubblica("/vietata-sub2.html", "<script>" + segnala_al_padre + "</script>");
    banco.sito().pubblica("/vietata.html", pagina("riporta('vietata-caricata', true);"));
    banco.sito().pubblica("/permessa.html", pagina("riporta('permessa', location.pathname);"));
    // Each step starts when the native side has seen the previous one settled.
    banco.sito().pubblica("/nav.html", pagina(R"JS(
var sub = [];
window.addEventListener("message", function (e) {
  sub.push(e.data);
  if (sub.length === 2) riporta("sub", sub).then(function () { location.href = "mailto:qualcuno@example.com"; });
});
)JS",
                                              "<iframe src=\"/vietata-sub.html\"></iframe>"));

    Scenario scenario(Banco::contesto(concessioni(origine)));
    auto impostazioni = finestra_filtrata(origine + "/nav.html", diario);
    const auto filtro = impostazioni.filtro_navigazione;
    impostazioni.filtro_navigazione = [&, filtro](const util::Url& u,
                                                  const shell::AttivazioneUtente& azione) {
        const bool esito = filtro(u, azione);
        // Refused at once: the next step, once this decision is through.
        if (u.scheme() == "mailto") {
            scenario.app().esegui_su_ui([&] {
                EXPECT_TRUE(
                    scenario.app().finestra("w")->eval("location.href = '/vietata.html?x=1';"));
            });
        }
        return esito;
    };
    const auto caricamento = impostazioni.su_caricamento;
    impostazioni.su_caricamento = [&, caricamento](const shell::FinestraPtr& f,
                                                   FaseCaricamento fase, const std::string& url) {
        caricamento(f, fase, url);
        // The refused page's load has ended: is the window still on its page?
        if (fase == FaseCaricamento::Finito &&
            diario->filtrato_con(origine + "/vietata.html?x=1") &&
            !scenario.ha_rapporto("ancora-qui")) {
            EXPECT_TRUE(
                f->eval("riporta('ancora-qui', location.pathname).then(function () { location.href "
                        "= '/permessa.html'; });"));
        }
    };
    scenario.preparazione(costruisci(impostazioni));
    ASSERT_EQ(scenario.esegui([&] { return scenario.ha_rapporto("permessa"); }), 0);

    EXPECT_EQ(*scenario.rapporto("sub"),
              util::Json::parse(R"(["/vietata-sub.html","/vietata-sub2.html"])"));
    EXPECT_EQ(*scenario.rapporto("ancora-qui"), "/nav.html");
    EXPECT_FALSE(scenario.ha_rapporto("vietata-caricata"));
    EXPECT_EQ(*scenario.rapporto("permessa"), "/permessa.html");

    std::lock_guard lock(diario->mutex);
    const std::vector<std::string> filtrati = {
        origine + "/nav.html",
        "mailto:qualcuno@example.com",
        origine + "/vietata.html?x=1",
        origine + "/permessa.html",
    };
    EXPECT_EQ(diario->filtro, filtrati);

    // The page-load hook: the top frame's loads only. The refused page started to
    // load (its response was refused) and the window stayed on its page. The run
    // may end before the last load finishes.
    std::vector<std::string> caricamenti = diario->caricamenti;
    if (caricamenti.size() == 6) caricamenti.pop_back();
    const std::vector<std::string> attesi = {
        "iniziato " + origine + "/nav.html",         "finito " + origine + "/nav.html",
        "iniziato " + origine + "/vietata.html?x=1", "finito " + origine + "/nav.html",
        "iniziato " + origine + "/permessa.html",
    };
    EXPECT_EQ(caricamenti, attesi);
}

// window.open and a link with target _blank make no window and load nothing. Made
// by the page's script without any input of the user, they do not even reach the
// hook (the user's clicks are in test_aperture_esterne.cpp).
TEST(NavigazioneGtk, UnaNuovaFinestraNonVieneMaiCreata) {
    auto& banco = Banco::istanza();
    const std::string origine = banco.sito().origine();
    auto diario = std::make_shared<Diario>();

    banco.sito().pubblica("/nuova.html", pagina("riporta('nuova-caricata', true);"));
    banco.sito().pubblica(
        "/aperture.html",
        pagina(R"JS(
var aperta = window.open("/nuova.html", "_blank");
document.getElementById("a").click();
window.open("/vietata-nuova.html");
setTimeout(function () { riporta("fatto", { aperta: aperta === null }); }, 1500);
)JS",
               "<a id=\"a\" href=\"/nuova.html?da=link\" target=\"_blank\">x</a>"));

    Scenario scenario(Banco::contesto(concessioni(origine)));
    scenario.preparazione(costruisci(finestra_filtrata(origine + "/aperture.html", diario)));
    std::size_t finestre = 0;
    scenario.su_rapporto(
        [&](const shell::AppHandle& app, const std::string& nome, const util::Json&) {
            if (nome == "fatto") finestre = app.finestre().size();
        });
    ASSERT_EQ(scenario.esegui([&] { return scenario.ha_rapporto("fatto"); }), 0);

    EXPECT_EQ(finestre, 1u);
    EXPECT_EQ(*scenario.rapporto("fatto"), util::Json::parse(R"({"aperta":true})"));
    EXPECT_FALSE(scenario.ha_rapporto("nuova-caricata"));
    EXPECT_FALSE(diario->filtrato_con(origine + "/nuova.html"));
    EXPECT_FALSE(diario->filtrato_con(origine + "/nuova.html?da=link"));
    EXPECT_FALSE(diario->filtrato_con(origine + "/vietata-nuova.html"));
    EXPECT_FALSE(banco.sito().richiesto("/nuova.html"));
    EXPECT_FALSE(banco.sito().richiesto("/vietata-nuova.html"));
}

// The certificate is trusted for "localhost" only: the same server reached as
// 127.0.0.1 fails, and a top-frame load that fails before its response still meets
// the hook, which keeps the page when it refuses.
TEST(NavigazioneGtk, CertificatoFidatoSoloPerIlSuoHost) {
    auto& banco = Banco::istanza();
    const std::string origine = banco.sito().origine();
    const std::string per_indirizzo = "https://127.0.0.1:" + std::to_string(banco.sito().porta());
    auto diario = std::make_shared<Diario>();

    banco.sito().pubblica("/ip.html", pagina("riporta('ip-caricata', true);"));
    banco.sito().pubblica("/partenza.html", pagina(R"JS(
setTimeout(function () { location.href = ")JS" + per_indirizzo +
                                                   R"JS(/vietata-ip.html"; }, 100);
)JS"));

    Scenario scenario(Banco::contesto(concessioni(origine)));
    auto impostazioni_prima = finestra_filtrata(origine + "/partenza.html", diario);
    const auto caricamento = impostazioni_prima.su_caricamento;
    impostazioni_prima.su_caricamento = [&, caricamento](const shell::FinestraPtr& f,
                                                         FaseCaricamento fase,
                                                         const std::string& url) {
        caricamento(f, fase, url);
        // The failed load has ended: is the window still on its page?
        if (fase == FaseCaricamento::Finito &&
            diario->filtrato_con(per_indirizzo + "/vietata-ip.html")) {
            EXPECT_TRUE(
                f->eval("setTimeout(function () { riporta('ancora-qui', location.href); }, 200);"));
        }
    };
    scenario.preparazione(costruisci(impostazioni_prima));
    ASSERT_EQ(scenario.esegui([&] { return scenario.ha_rapporto("ancora-qui"); }), 0);

    EXPECT_EQ(*scenario.rapporto("ancora-qui"), origine + "/partenza.html");
    EXPECT_TRUE(diario->filtrato_con(per_indirizzo + "/vietata-ip.html"));
    EXPECT_FALSE(banco.sito().richiesto("/vietata-ip.html")) << "the TLS handshake must fail first";

    // Allowed by the hook, the same address is still not shown: the certificate is
    // not trusted for that host. The run ends at the first finished load.
    auto diario2 = std::make_shared<Diario>();
    Scenario secondo(Banco::contesto(concessioni(per_indirizzo)));
    auto impostazioni = finestra_filtrata(per_indirizzo + "/ip.html", diario2);
    impostazioni.su_caricamento = [&secondo, diario2](const shell::FinestraPtr&,
                                                      FaseCaricamento fase,
                                                      const std::string& url) {
        diario2->caricato(fase, url);
        secondo.controlla();
    };
    secondo.preparazione(costruisci(impostazioni));
    ASSERT_EQ(secondo.esegui([&] {
        std::lock_guard lock(diario2->mutex);
        return !diario2->caricamenti.empty() && diario2->caricamenti.back().starts_with("finito ");
    }),
              0);
    EXPECT_TRUE(diario2->filtrato_con(per_indirizzo + "/ip.html"));
    EXPECT_FALSE(secondo.ha_rapporto("ip-caricata"));
    EXPECT_FALSE(banco.sito().richiesto("/ip.html"));
}

}  // namespace
}  // namespace lumora::test
