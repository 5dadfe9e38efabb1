// "menu_stato": the whole object, sorted by key at every level, and its fallbacks.

#include <string>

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
        MEDIA_CORRENTE.stato = StatoMedia{"Brano", "Lei \"B\"", true, "https://img.example/c.jpg", 0.5, 0.25, 180};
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

    auto risposta = backend_->invoca("menu", "menu_stato", "{}", "lumora-app://localhost/menu.html");
    ASSERT_TRUE(risposta->attendi());
    ASSERT_TRUE(risposta->ok()) << risposta->errore();
    EXPECT_EQ(risposta->json(), atteso);
    EXPECT_EQ(util::json_compatto(stato_menu(app_)), atteso);
}

TEST_F(StatoMenuTest, UnAvvioSenzaNullaDaIValoriDiRiserva) {
    // No preferences, no media report, no download state, no activity file.
    const util::Json stato = stato_menu(app_);
    EXPECT_EQ(util::json_compatto(stato["musica"]), R"({"artista":"","copertina":"","suona":false,"titolo":""})");
    EXPECT_EQ(util::json_compatto(stato["download"]), R"({"messaggio":"","percentuale":-1,"percorso":""})");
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
    EXPECT_EQ(testo.rfind(R"({"attivita":[],"avvio":false,"discord":true,"download":)", 0), 0u) << testo;
    EXPECT_LT(testo.find(R"("nonLette")"), testo.find(R"("nuovaVersione")"));
    EXPECT_NE(testo.find(R"("store":false,"suoni":true,"versione":"0.6.5"})"), std::string::npos) << testo;
}

}  // namespace
}  // namespace lumora::prova
