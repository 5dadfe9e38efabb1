// "menu_stato": the whole object, sorted by key at every level, and its fallbacks.

#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "banco_menu.hpp"
#include "download/stato_download.hpp"
#include "menu/finestra_menu.hpp"
#include "notifiche/attivita.hpp"
#include "util/json.hpp"

namespace lumora::prova {
namespace {

class StatoMenuTest : public BancoMenu {};

TEST_F(StatoMenuTest, UnStatoFissoDaLEsattoTestoJson) {
    Preferenze p;
    p.ticket = false;
    p.suoni = false;
    p.discord = false;
    p.silenzio = 9;  // beyond the bands: reported unchanged
    p.sc_mute = false;
    con_preferenze(p);
    stato_cliente(app_).non_lette = 7;
    stato_cliente(app_).aggiornamento_store = true;
    app_.gestisci<GanciAzioni>(GanciAzioni{[](const shell::AppHandle&) { return true; }, {}, {}});
    app_.gestisci<StatoDownload>();
    {
        auto* d = app_.stato<StatoDownload>();
        std::lock_guard lock(d->mutex);
        d->percentuale = -1;
        d->messaggio = "Download non riuscito";
    }
    {
        std::lock_guard lock(media_corrente(app_).mutex);
        media_corrente(app_).stato =
            StatoMedia{"Brano", "Lei \"B\"", true, "https://img.example/c.jpg", 0.5, 0.25, 180};
    }
    salva_attivita(app_, {Voce{"Ciao", "<b>corpo</b>", "/p/1", "ticket", 1700000000}});

    const std::string atteso =
        R"({"attivita":[{"at":1700000000,"body":"<b>corpo</b>","kind":"ticket","path":"/p/1","title":"Ciao"}],)"
        R"("avvio":true,"discord":false,)"
        R"("download":{"messaggio":"Download non riuscito","percentuale":-1,"percorso":""},)"
        R"("gruppi":[{"id":"ticket","label":"Ticket","on":false},{"id":"menzioni","label":"Menzioni e risposte","on":true},)"
        R"({"id":"bacheca","label":"Bacheca e vetrina","on":true},{"id":"voti","label":"Voti e premi","on":true},)"
        R"({"id":"eventi","label":"Eventi e serate","on":true},{"id":"altro","label":"Altre notifiche","on":true}],)"
        R"("kiosk":false,)"
        R"("musica":{"artista":"Lei \"B\"","copertina":"https://img.example/c.jpg","suona":true,"titolo":"Brano"},)"
        R"("nonLette":7,"nuovaVersione":true,)"
        R"("orari":["Mai","Dalle 22 alle 7","Dalle 23 alle 8","Da mezzanotte alle 9"],)"
        R"("scorciatoie":[{"id":"musica","label":"Play / pausa","on":true,"sc":"ctrl+alt+KeyM"},)"
        R"({"id":"mostra","label":"Mostra / nascondi","on":true,"sc":"ctrl+alt+KeyV"},)"
        R"({"id":"lettore","label":"Mini lettore","on":true,"sc":"ctrl+alt+KeyL"},)"
        R"({"id":"mute","label":"Muto volume","on":false,"sc":"ctrl+alt+shift+KeyM"},)"
        R"({"id":"notifiche","label":"Apri notifiche","on":true,"sc":"ctrl+alt+KeyN"}],)"
        R"("silenzio":9,"store":false,"suoni":false,"versione":"0.6.5"})";

    auto risposta =
        backend_->invoca("menu", "menu_stato", "{}", "lumora-app://localhost/menu.html");
    ASSERT_TRUE(risposta->attendi());
    ASSERT_TRUE(risposta->ok()) << risposta->errore();
    EXPECT_EQ(risposta->json(), atteso);
    EXPECT_EQ(util::json_compatto(stato_menu(app_)), atteso);
}

TEST_F(StatoMenuTest, UnAvvioSenzaNullaDaIValoriDiRiserva) {
    // No preferences, no media report, no download state, no activity file.
    const util::Json stato = stato_menu(app_);
    EXPECT_EQ(util::json_compatto(stato["musica"]),
              R"({"artista":"","copertina":"","suona":false,"titolo":""})");
    EXPECT_EQ(util::json_compatto(stato["download"]),
              R"({"messaggio":"","percentuale":-1,"percorso":""})");
    EXPECT_EQ(stato["attivita"], util::Json::array());
    EXPECT_EQ(stato["gruppi"].size(), 6u);
    EXPECT_EQ(stato["orari"].size(), 4u);
    EXPECT_EQ(stato["scorciatoie"].size(), 5u);
    EXPECT_EQ(stato["avvio"], false);
    EXPECT_EQ(stato["silenzio"], 0);
    EXPECT_EQ(stato["discord"], true);
    EXPECT_EQ(stato["suoni"], true);
}

TEST_F(StatoMenuTest, IlTestoElencaIMembriInOrdineDiByte) {
    const std::string testo = util::json_compatto(stato_menu(app_));
    EXPECT_EQ(testo.rfind(R"({"attivita":[],"avvio":false,"discord":true,"download":)", 0), 0u)
        << testo;
    EXPECT_LT(testo.find(R"("nonLette")"), testo.find(R"("nuovaVersione")"));
    EXPECT_NE(testo.find(R"("store":false,"suoni":true,"versione":"0.6.5"})"), std::string::npos)
        << testo;
}

// ---------------------------------------------------------------- the activity list in memory

class StatoMenuAttivita : public BancoMenu {
protected:
    static constexpr const char* PAGINA_MENU = "lumora-app://localhost/menu.html";

    /// Writes the file as another program would, behind the client's back.
    void scrivi_file(const std::vector<Voce>& voci) {
        std::ofstream(dati_.percorso() / "attivita.json", std::ios::binary | std::ios::trunc)
            << codifica_attivita(voci);
    }

    static util::Json attivita_di(const shell::memoria::RispostaPagina& risposta) {
        return util::Json::parse(risposta.json())["attivita"];
    }
};

TEST_F(StatoMenuAttivita, IlPrimoStatoCaricaLAttivitaFuoriDalThreadUI) {
    scrivi_file({Voce{"Prima", "", "/1", "", 1}});
    auto risposta = backend_->invoca("menu", "menu_stato", "{}", PAGINA_MENU);
    // The handler read no file: a worker is to load the list, and no answer is given yet.
    EXPECT_FALSE(risposta->arrivata());
    ASSERT_EQ(lavori().in_coda(), 1u);

    scrivi_file({Voce{"Dopo", "", "/2", "", 2}});
    lavori().esegui_in_attesa();
    // The state is built back on the UI thread.
    EXPECT_FALSE(risposta->arrivata());
    backend_->esegui_coda();
    ASSERT_TRUE(risposta->arrivata());
    ASSERT_TRUE(risposta->ok()) << risposta->errore();
    EXPECT_EQ(util::json_compatto(attivita_di(*risposta)),
              R"([{"at":2,"body":"","kind":"","path":"/2","title":"Dopo"}])");

    // From then on the answer comes at once.
    auto seconda = backend_->invoca("menu", "menu_stato", "{}", PAGINA_MENU);
    EXPECT_TRUE(seconda->arrivata());
    EXPECT_EQ(lavori().in_coda(), 0u);
}

TEST_F(StatoMenuAttivita, SenzaThreadLoStatoArrivaComunqueSenzaLeggereIlFile) {
    // The runtime refuses every work, as when the application ends: the page is
    // answered at once, and the UI thread reads no file for it.
    lavori().ferma();
    scrivi_file({Voce{"Unica", "", "/u", "", 1}});
    auto risposta = backend_->invoca("menu", "menu_stato", "{}", PAGINA_MENU);
    ASSERT_TRUE(risposta->arrivata());
    ASSERT_TRUE(risposta->ok()) << risposta->errore();
    EXPECT_EQ(attivita_di(*risposta), util::Json::array());
    EXPECT_FALSE(attivita_in_memoria_pronta(app_));
}

TEST_F(StatoMenuAttivita, VentiSetUnreadConUnPercorsoEnormeNonRileggonoIlFile) {
    con_preferenze();
    auto menu = finestra("menu", false);
    finestra("main");
    registra_attivita(app_,
                      Voce{"Enorme", "", "/" + std::string(10 * 1024 * 1024, 'p'), "ping", 1});
    // Replaced behind the client's back: a menu that read the file again would show it.
    scrivi_file({Voce{"Dal file", "", "/f", "", 2}});
    menu->svuota_registro();

    for (int i = 0; i < 20; ++i) {
        SCOPED_TRACE(i);
        // A count that changes every time, so that the hidden menu gets the whole state.
        const std::string argomenti = R"({"n":)" + std::to_string(i % 2) + "}";
        auto unread = backend_->invoca("main", "set_unread", argomenti, url_sito("/"));
        ASSERT_TRUE(unread->arrivata());
        ASSERT_TRUE(unread->ok()) << unread->errore();
        // The refresh hook makes the page ask for the state again; it comes from memory.
        auto stato = backend_->invoca("menu", "menu_stato", "{}", PAGINA_MENU);
        ASSERT_TRUE(stato->arrivata());
        const util::Json attivita = attivita_di(*stato);
        ASSERT_EQ(attivita.size(), 1u);
        EXPECT_EQ(attivita[0]["title"], "Enorme");
        EXPECT_EQ(attivita[0]["path"].get_ref<const std::string&>().size(), MASSIMO_PERCORSO_VOCE);
        EXPECT_LT(stato->json().size(), 8192u);
    }
    EXPECT_EQ(menu->eval_eseguiti(),
              std::vector<std::string>(20, "window.__kxMenu && window.__kxMenu.aggiorna()"));
}

// ---------------------------------------------------------------- refreshes of the hidden menu

class StatoMenuRipetuto : public StatoMenuAttivita {
protected:
    void SetUp() override {
        StatoMenuAttivita::SetUp();
        con_preferenze();
        menu_ = finestra("menu", false);
    }

    std::string chiedi() {
        auto risposta = backend_->invoca("menu", "menu_stato", "{}", PAGINA_MENU);
        EXPECT_TRUE(risposta->arrivata());
        EXPECT_TRUE(risposta->ok()) << risposta->errore();
        return risposta->json();
    }

    std::shared_ptr<FinestraMemoria> menu_;
};

TEST_F(StatoMenuRipetuto, NascostoRiceveNullFincheLoStatoNonCambia) {
    carica_attivita(app_);
    const std::string primo = chiedi();
    ASSERT_NE(primo, "null");
    EXPECT_EQ(chiedi(), "null");
    // The file changed behind the client's back is not read again: still nothing new.
    scrivi_file({Voce{"Dal file", "", "/f", "", 2}});
    EXPECT_EQ(chiedi(), "null");

    // Every change that the menu shows brings the whole state once, then null again.
    struct Caso {
        const char* cosa;
        std::function<void()> cambia;
        std::function<void(const util::Json&)> verifica;
    };
    const std::vector<Caso> casi = {
        {"unread count", [&] { stato_cliente(app_).non_lette = 5; },
         [](const util::Json& s) { EXPECT_EQ(s["nonLette"], 5); }},
        {"a notification written by the client",
         [&] {
             registra_attivita(app_, Voce{"Nuova", "corpo", "/n", "ticket", 3});
         },
         [](const util::Json& s) {
             // Recording reads the file: the entry written behind the client's back stays.
             ASSERT_EQ(s["attivita"].size(), 2u);
             EXPECT_EQ(s["attivita"][0]["title"], "Nuova");
             EXPECT_EQ(s["attivita"][1]["title"], "Dal file");
         }},
        {"the track",
         [&] {
             std::lock_guard lock(media_corrente(app_).mutex);
             media_corrente(app_).stato = StatoMedia{"Brano", "", false, "", 0.5, 0, 0};
         },
         [](const util::Json& s) { EXPECT_EQ(s["musica"]["titolo"], "Brano"); }},
        {"the Store flag", [&] { stato_cliente(app_).aggiornamento_store = true; },
         [](const util::Json& s) { EXPECT_EQ(s["nuovaVersione"], true); }},
        {"the activity list emptied", [&] { salva_attivita(app_, {}); },
         [](const util::Json& s) { EXPECT_EQ(s["attivita"], util::Json::array()); }},
    };
    for (const auto& caso : casi) {
        SCOPED_TRACE(caso.cosa);
        caso.cambia();
        const std::string testo = chiedi();
        ASSERT_NE(testo, "null");
        caso.verifica(util::Json::parse(testo));
        EXPECT_EQ(chiedi(), "null");
    }
}

TEST_F(StatoMenuRipetuto, AMenuApertoENuovoDocumentoSempreLoStatoIntero) {
    carica_attivita(app_);
    const std::string stato = chiedi();
    ASSERT_NE(stato, "null");
    EXPECT_EQ(chiedi(), "null");

    // Shown: every answer is whole, so that an opening draws and measures.
    ASSERT_TRUE(app_.finestra("menu")->mostra().ok());
    EXPECT_EQ(chiedi(), stato);
    EXPECT_EQ(chiedi(), stato);
    // Hidden again, the page still shows that state.
    ASSERT_TRUE(app_.finestra("menu")->nascondi().ok());
    EXPECT_EQ(chiedi(), "null");

    // A new document of the page has drawn nothing yet.
    ASSERT_TRUE(menu_->naviga_utente(PAGINA_MENU));
    EXPECT_EQ(chiedi(), stato);
    EXPECT_EQ(chiedi(), "null");
}

// An opening draws and measures: the reading that follows an opening (or a closing)
// gets the whole state even when the window reads hidden as it arrives, so that a
// menu reopened after a change while hidden never keeps the old size.
TEST_F(StatoMenuRipetuto, DopoUnAperturaOUnaChiusuraLoStatoIntero) {
    carica_attivita(app_);
    const std::string stato = chiedi();
    ASSERT_NE(stato, "null");
    EXPECT_EQ(chiedi(), "null");
    for (const char* cosa : {"opening", "closing"}) {
        SCOPED_TRACE(cosa);
        stato_finestra_menu(app_).generazione.fetch_add(1);
        EXPECT_EQ(chiedi(), stato);
        EXPECT_EQ(chiedi(), "null");
    }
}

TEST_F(StatoMenuRipetuto, LaRispostaDifferitaDelDocumentoLasciatoVaPersa) {
    // The activity list is not in memory yet.
    auto prima = backend_->invoca("menu", "menu_stato", "{}", PAGINA_MENU);
    ASSERT_FALSE(prima->arrivata());
    // The page is loaded again while the list is being read: the new document asks too.
    ASSERT_TRUE(menu_->naviga_utente(PAGINA_MENU));
    auto seconda = backend_->invoca("menu", "menu_stato", "{}", PAGINA_MENU);
    lavori().esegui_in_attesa();
    backend_->esegui_coda();
    // The document that asked first is gone: its answer is dropped, as the engines do.
    EXPECT_FALSE(prima->arrivata());
    // The new one gets the whole state (the dropped answer did not count as shown to
    // it), and only once.
    ASSERT_TRUE(seconda->arrivata());
    EXPECT_TRUE(seconda->ok());
    EXPECT_NE(seconda->json(), "null");
    EXPECT_EQ(chiedi(), "null");
}

}  // namespace
}  // namespace lumora::prova
