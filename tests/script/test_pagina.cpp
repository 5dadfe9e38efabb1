// The main window's page hooks on the in-memory shell: the navigation filter, the
// page-load hook and the task that re-injects the title bar.
#include "lib/pagina.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>
#include <utility>

#include "configurazione/contesto.hpp"
#include "shell/memoria/backend_memoria.hpp"
#include "shell/memoria/servizi_memoria.hpp"
#include "shell/lavori.hpp"
#include "shell/nucleo.hpp"

using namespace lumora;
using namespace lumora::shell;
using namespace lumora::shell::memoria;
using namespace std::chrono_literals;

namespace {

/// One action of the user, usable once, as a window's backend gives it.
AttivazioneUtente una_azione() {
    return AttivazioneUtente([disponibile = std::make_shared<bool>(true)] {
        return std::exchange(*disponibile, false);
    });
}

class PaginaTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto backend = std::make_unique<BackendMemoria>();
        backend_ = backend.get();
        Builder builder(std::move(backend));
        // The test runs the runtime's work itself: lavori().esegui_in_attesa().
        builder.cartella_dati(std::nullopt).orologio(orologio_).lavoratori(0);
        auto costruita = builder.costruisci(configurazione::crea_contesto());
        ASSERT_TRUE(costruita.ok()) << costruita.testo_errore();
        applicazione_.emplace(std::move(costruita.valore()));
        app_ = applicazione_->handle();
        apritore_ = std::make_shared<ApritoreMemoria>();
        app_.registra_servizio<Apritore>(apritore_);
    }

    std::shared_ptr<FinestraMemoria> costruisci(const std::string& etichetta,
                                                const std::string& url) {
        auto fatta = CostruttoreFinestra(etichetta, ContenutoFinestra::remoto(url))
                         .filtro_navigazione(filtro_navigazione(app_))
                         .su_caricamento(su_caricamento_pagina)
                         .costruisci(app_);
        EXPECT_TRUE(fatta.ok()) << fatta.testo_errore();
        return backend_->finestra(etichetta);
    }

    Lavori& lavori() const { return app_.nucleo().lavori(); }

    util::OrologioFinto orologio_;
    BackendMemoria* backend_ = nullptr;
    std::optional<Applicazione> applicazione_;
    AppHandle app_;
    std::shared_ptr<ApritoreMemoria> apritore_;
};

}  // namespace

// The domains of lumora_configurazione: lumora.example, lumoraeorzet.test, lumora.test.
TEST_F(PaginaTest, IlFiltroTieneNellaFinestraSoloLePagineDelProdotto) {
    auto finestra = costruisci("main", "https://www.lumora.example/");
    struct Caso {
        std::string url;
        bool consentito;
        std::string aperto;  // what goes to the system opener ("" = nothing)
    };
    const std::vector<Caso> casi = {
        // the site and its subdomains, over https only
        {"https://www.lumora.example/?app=desktop", true, ""},
        {"https://lumora.example/quiz/", true, ""},
        {"https://beta.lumora.example:8443/x", true, ""},
        {"https://a.b.lumoraeorzet.test/", true, ""},
        {"https://lumora.test/", true, ""},
        {"https://WWW.LUMORA.EXAMPLE/Maiuscole", true, ""},
        {"http://www.lumora.example/pagina", false, "http://www.lumora.example/pagina"},
        // the fourth domain that only the bridge knows
        {"https://lumoraeorzet.example/", false, "https://lumoraeorzet.example/"},
        // look-alikes
        {"https://lumora.example.evil.example/", false, "https://lumora.example.evil.example/"},
        {"https://evillumora.example/", false, "https://evillumora.example/"},
        {"https://lumora.example@evil.example/", false, "https://lumora.example@evil.example/"},
        {"https://evil.example/?u=https://lumora.example/", false,
         "https://evil.example/?u=https://lumora.example/"},
        {"https://evil.example/#lumora.example", false, "https://evil.example/#lumora.example"},
        // Discord: only its sign-in pages, prefix tests on the path
        {"https://discord.com/oauth2/authorize?client_id=1", true, ""},
        {"https://discord.com/login", true, ""},
        {"https://discord.com/loginx", true, ""},
        {"https://canary.discord.com/api/oauth2/token", true, ""},
        {"https://discord.com/oauth", false, "https://discord.com/oauth"},
        {"https://discord.com/channels/1/2", false, "https://discord.com/channels/1/2"},
        {"https://discord.com/", false, "https://discord.com/"},
        {"https://discord.com.evil.example/oauth2", false,
         "https://discord.com.evil.example/oauth2"},
        {"https://notdiscord.com/login", false, "https://notdiscord.com/login"},
        {"http://discord.com/oauth2", false, "http://discord.com/oauth2"},
        // outside links go to the system browser, normalised by the parser
        {"https://example.org/a b", false, "https://example.org/a%20b"},
        {"HTTPS://Example.ORG:443/", false, "https://example.org/"},
        // the shell's own pages, blob and data
        {"lumora-app://localhost/index.html?p=/quiz/", true, ""},
        // Only the shell's own scheme is local: a real server on localhost is an outside page.
        {"http://localhost/pagina", false, "http://localhost/pagina"},
        {"blob:https://www.lumora.example/0f3c", true, ""},
        {"data:text/html,<p>ciao</p>", true, ""},
        // other schemes go nowhere
        {"javascript:alert(1)", false, ""},
        {"file:///etc/passwd", false, ""},
        {"mailto:someone@lumora.example", false, ""},
        {"lumoraeorzet://kiosk", false, ""},
        {"ftp://lumora.example/", false, ""},
        {"wss://www.lumora.example/socket", false, ""},
    };
    for (const auto& caso : casi) {
        SCOPED_TRACE(caso.url);
        // One case at a time: the filter hands only a few addresses a second to the system.
        orologio_.avanza(INTERVALLO_APERTURE_ESTERNE);
        const auto prima = apritore_->aperti().size();
        const auto analizzato = util::Url::analizza(caso.url);
        ASSERT_TRUE(analizzato) << analizzato.testo_errore();
        EXPECT_EQ(finestra->impostazioni().filtro_navigazione(analizzato.valore(), una_azione()),
                  caso.consentito);
        const auto aperti = apritore_->aperti();
        if (caso.aperto.empty()) {
            EXPECT_EQ(aperti.size(), prima);
        } else {
            ASSERT_EQ(aperti.size(), prima + 1);
            EXPECT_EQ(aperti.back(), caso.aperto);
        }
    }
}

TEST_F(PaginaTest, UnaNavigazioneRifiutataLasciaLaFinestraDovEra) {
    auto finestra = costruisci("main", "https://www.lumora.example/");
    ASSERT_TRUE(finestra->naviga_utente("https://www.lumora.example/uno"));
    EXPECT_FALSE(finestra->naviga_utente("https://example.org/fuori"));
    EXPECT_EQ(finestra->stato().url, "https://www.lumora.example/uno");
    EXPECT_EQ(apritore_->aperti(), std::vector<std::string>{"https://example.org/fuori"});
}

// An outside address reaches the system only with an action of the user behind it,
// and one action sends one address: the second one asking with the same action, and
// every one without an action, is refused and goes nowhere. The product's own pages
// load with or without an action and leave it unused.
TEST_F(PaginaTest, UnAzioneDellUtenteUnIndirizzo) {
    auto finestra = costruisci("main", "https://www.lumora.example/");
    const auto& filtro = finestra->impostazioni().filtro_navigazione;
    const auto url = [](const char* testo) { return util::Url::analizza(testo).valore(); };

    EXPECT_FALSE(filtro(url("https://example.org/senza-azione"), AttivazioneUtente()));
    EXPECT_TRUE(apritore_->aperti().empty());

    const AttivazioneUtente azione = una_azione();
    EXPECT_TRUE(filtro(url("https://lumora.example/dentro"), azione));
    EXPECT_FALSE(filtro(url("https://example.org/prima"), azione));
    orologio_.avanza(INTERVALLO_APERTURE_ESTERNE);
    EXPECT_FALSE(filtro(url("https://example.org/seconda"), azione));
    EXPECT_FALSE(filtro(url("mailto:x@example.org"), una_azione()));
    EXPECT_EQ(apritore_->aperti(), std::vector<std::string>{"https://example.org/prima"});

    // A page's own navigation (no action behind it) opens nothing; the user's does.
    EXPECT_FALSE(finestra->naviga_utente("https://example.org/script", false));
    EXPECT_FALSE(finestra->naviga_utente("https://example.org/clic"));
    const std::vector<std::string> attesi = {"https://example.org/prima",
                                             "https://example.org/clic"};
    EXPECT_EQ(apritore_->aperti(), attesi);
}

// A burst of refused outside addresses: the first two within a second go to the
// system, the rest is dropped; the window refuses every one of them all the same,
// and the product's own pages do not count.
TEST_F(PaginaTest, IlFiltroPassaAlSistemaPocheAperturePerSecondo) {
    auto finestra = costruisci("main", "https://www.lumora.example/");
    const auto& filtro = finestra->impostazioni().filtro_navigazione;
    struct Passo {
        int ms;  // time since the first request
        std::string url;
        bool aperto;
    };
    const std::vector<Passo> passi = {
        {0, "https://example.org/1", true},     {0, "https://lumora.example/dentro", false},
        {0, "https://example.org/2", true},     {0, "https://example.org/3", false},
        {500, "https://example.org/4", false},  {999, "https://example.org/5", false},
        {1000, "https://example.org/6", true},  {1000, "https://example.org/7", true},
        {1000, "https://example.org/8", false}, {1999, "https://example.org/9", false},
        {2000, "https://example.org/10", true},
    };
    int trascorsi = 0;
    std::vector<std::string> attesi;
    for (const auto& passo : passi) {
        SCOPED_TRACE(passo.url);
        orologio_.avanza(util::Millisecondi(passo.ms - trascorsi));
        trascorsi = passo.ms;
        const auto analizzato = util::Url::analizza(passo.url);
        ASSERT_TRUE(analizzato);
        EXPECT_EQ(filtro(analizzato.valore(), una_azione()),
                  passo.url.starts_with("https://lumora.example/"));
        if (passo.aperto) attesi.push_back(passo.url);
        EXPECT_EQ(apritore_->aperti(), attesi);
    }
}

TEST_F(PaginaTest, UnApritoreCheFallisceOAssenteNonCambiaLaRisposta) {
    auto finestra = costruisci("main", "https://www.lumora.example/");
    apritore_->fallisci(true);
    EXPECT_FALSE(finestra->naviga_utente("https://example.org/"));
    EXPECT_TRUE(finestra->naviga_utente("https://lumora.example/"));

    // An application without the opener plugin: refused, nothing else happens.
    auto backend = std::make_unique<BackendMemoria>();
    Builder builder(std::move(backend));
    auto costruita =
        builder.cartella_dati(std::nullopt).costruisci(configurazione::crea_contesto());
    ASSERT_TRUE(costruita.ok());
    const auto filtro = filtro_navigazione(costruita.valore().handle());
    EXPECT_FALSE(filtro(util::Url::analizza("https://example.org/").valore(), una_azione()));
    EXPECT_TRUE(filtro(util::Url::analizza("https://lumora.test/").valore(), una_azione()));
}

TEST_F(PaginaTest, IlFiltroNonTieneInVitaLApplicazione) {
    auto backend = std::make_unique<BackendMemoria>();
    Builder builder(std::move(backend));
    auto costruita =
        builder.cartella_dati(std::nullopt).costruisci(configurazione::crea_contesto());
    ASSERT_TRUE(costruita.ok());
    std::weak_ptr<Nucleo> debole;
    FiltroNavigazione filtro;
    {
        Applicazione applicazione = std::move(costruita.valore());
        const AppHandle app = applicazione.handle();
        debole = app.nucleo().weak_from_this();
        filtro = filtro_navigazione(app);
        ASSERT_TRUE(
            CostruttoreFinestra("main", ContenutoFinestra::remoto("https://lumora.example/"))
                .filtro_navigazione(filtro)
                .costruisci(app)
                .ok());
    }
    EXPECT_TRUE(debole.expired());
    // A filter that outlives the application still answers, and opens nothing.
    EXPECT_FALSE(filtro(util::Url::analizza("https://example.org/").valore(), una_azione()));
    EXPECT_TRUE(filtro(util::Url::analizza("https://lumora.example/").valore(), una_azione()));
}

TEST_F(PaginaTest, OgniCaricamentoFinitoValutaPontGlobaliEBarraInOrdine) {
    auto finestra = costruisci("main", "https://www.lumora.example/");
    const std::vector<std::string> attesi = {script_ponte_sito(), script_globali_pagina(),
                                             script_barra_titolo()};

    ASSERT_TRUE(finestra->naviga_utente("https://www.lumora.example/uno"));
    EXPECT_EQ(finestra->eval_eseguiti(), attesi);

    // The local start page and a Discord sign-in page get the same three.
    finestra->svuota_registro();
    ASSERT_TRUE(finestra->naviga_utente("lumora-app://localhost/index.html"));
    ASSERT_TRUE(finestra->naviga_utente("https://discord.com/oauth2/authorize"));
    std::vector<std::string> due = attesi;
    due.insert(due.end(), attesi.begin(), attesi.end());
    EXPECT_EQ(finestra->eval_eseguiti(), due);

    // A refused navigation loads nothing, so nothing is evaluated.
    finestra->svuota_registro();
    EXPECT_FALSE(finestra->naviga_utente("https://example.org/"));
    EXPECT_TRUE(finestra->eval_eseguiti().empty());
}

TEST_F(PaginaTest, IlCaricamentoIgnoraInizioAltreFinestreEValutazioniFallite) {
    auto finestra = costruisci("main", "https://www.lumora.example/");
    su_caricamento_pagina(finestra->finestra(), FaseCaricamento::Iniziato,
                          "https://www.lumora.example/");
    EXPECT_TRUE(finestra->eval_eseguiti().empty());

    auto altra = costruisci("lettore", "https://www.lumora.example/");
    ASSERT_TRUE(altra->naviga_utente("https://www.lumora.example/"));
    EXPECT_TRUE(altra->eval_eseguiti().empty());

    su_caricamento_pagina(nullptr, FaseCaricamento::Finito, "");

    // Each request is made even when the one before failed.
    finestra->fallisci("eval", "pagina non pronta");
    su_caricamento_pagina(finestra->finestra(), FaseCaricamento::Finito,
                          "https://www.lumora.example/");
    EXPECT_EQ(finestra->eval_eseguiti(),
              (std::vector<std::string>{script_ponte_sito(), script_globali_pagina(),
                                        script_barra_titolo()}));
}

TEST_F(PaginaTest, LaBarraVieneRiiniettataVentiVolteOgniMezzoSecondo) {
    auto finestra = costruisci("main", "https://www.lumora.example/");
    const auto guscio = finestra->finestra();
    const auto riferimenti_prima = guscio.use_count();
    ASSERT_TRUE(reinietta_barra_titolo(app_, guscio).ok());
    // The waits are timers of the runtime.

    for (int passo = 1; passo <= REINIEZIONI_BARRA; ++passo) {
        ASSERT_EQ(lavori().timer_in_attesa(), 1u) << "step " << passo;
        orologio_.avanza(499ms);
        // Nothing happens before the wait is over.
        EXPECT_EQ(lavori().esegui_in_attesa(), 0u);
        EXPECT_EQ(finestra->eval_eseguiti().size(), static_cast<std::size_t>(passo - 1));
        orologio_.avanza(1ms);
        EXPECT_EQ(lavori().esegui_in_attesa(), 1u);
        ASSERT_EQ(finestra->eval_eseguiti().size(), static_cast<std::size_t>(passo));
    }
    EXPECT_EQ(lavori().timer_in_attesa(), 0u);
    for (const auto& script : finestra->eval_eseguiti()) EXPECT_EQ(script, script_barra_titolo());
    // After the twentieth the window is let go.
    EXPECT_EQ(guscio.use_count(), riferimenti_prima);
}

TEST_F(PaginaTest, LaRiiniezioneContinuaAncheSeLeValutazioniFalliscono) {
    auto finestra = costruisci("main", "https://www.lumora.example/");
    finestra->fallisci("eval", "nessuna pagina");
    ASSERT_TRUE(reinietta_barra_titolo(app_, finestra->finestra()).ok());
    for (int passo = 0; passo < REINIEZIONI_BARRA; ++passo) {
        orologio_.avanza(500ms);
        EXPECT_EQ(lavori().esegui_in_attesa(), 1u);
    }
    EXPECT_EQ(finestra->eval_eseguiti().size(), 20u);
    EXPECT_EQ(lavori().timer_in_attesa(), 0u);
}
