// "menu_stato": the whole object, sorted by key at every level, and its fallbacks.

#include <fstream>
#include <string>
#include <vector>

#include "banco_menu.hpp"
#include "download/stato_download.hpp"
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
    NON_LETTE = 7;
    AGGIORNAMENTO_STORE = true;
    app_.gestisci<GanciAzioni>(GanciAzioni{[](const shell::AppHandle&) { return true; }, {}, {}});
    app_.gestisci<StatoDownload>();
    {
        auto* d = app_.stato<StatoDownload>();
        std::lock_guard lock(d->mutex);
        d->percentuale = -1;
        d->messaggio = "Download non riuscito";
    }
    {
        std::lock_guard lock(MEDIA_CORRENTE.mutex);
        MEDIA_CORRENTE.stato =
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
    // The handler read no file: a thread is to load the list, and no answer is given yet.
    EXPECT_FALSE(risposta->arrivata());
    ASSERT_EQ(avviatore_.in_attesa(), 1u);

    scrivi_file({Voce{"Dopo", "", "/2", "", 2}});
    avviatore_.esegui_tutto();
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
    EXPECT_EQ(avviatore_.in_attesa(), 0u);
}

TEST_F(StatoMenuAttivita, SenzaThreadLoStatoArrivaComunque) {
    avviatore_.fallisci(true);
    scrivi_file({Voce{"Unica", "", "/u", "", 1}});
    auto risposta = backend_->invoca("menu", "menu_stato", "{}", PAGINA_MENU);
    ASSERT_TRUE(risposta->arrivata());
    EXPECT_EQ(attivita_di(*risposta)[0]["title"], "Unica");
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
        auto unread = backend_->invoca("main", "set_unread", R"({"n":0})", url_sito("/"));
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

}  // namespace
}  // namespace lumora::prova
