// The window commands: the title bar's finestra and finestra_stato, the site's
// schermo_intero and the mini player's apri_app.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "comandi/banco.hpp"
#include "preferenze/preferenze_app.hpp"
#include "shell/memoria/backend_memoria.hpp"

using namespace lumora;
using namespace lumora::prova;

namespace {

// Runs the window commands against in-memory windows and checks the reply's JSON and what the
// window did. All but finestra_stato answer null whether or not anything happened, so the
// operation log or the window's state is what proves the effect. Where the log is compared after a
// window has been arranged, svuota_registro comes first, since the arranging calls land in the
// same log as the command's own.
class Finestre : public Banco {
protected:
    std::string finestra(const std::string& azione, const std::string& chi = "main") {
        const util::JsonOrdinato argomenti = {{"azione", azione}};
        return invoca(chi, "finestra", argomenti.dump())->json();
    }
    /// The operations of `f` other than the state reads.
    static std::vector<std::string> nomi(const FinestraMemoria& f) {
        std::vector<std::string> n;
        for (const auto& op : f.operazioni()) n.push_back(op.nome);
        return n;
    }
};

}  // namespace

TEST_F(Finestre, LeQuattroParoleDellaBarra) {
    auto principale = crea_principale();
    EXPECT_EQ(finestra("trascina"), "null");
    EXPECT_EQ(finestra("riduci"), "null");
    EXPECT_EQ(nomi(*principale), (std::vector<std::string>{"inizia_trascinamento", "minimizza"}));

    // The word toggles: three calls on a window that starts unmaximized give true, false, true.
    EXPECT_EQ(finestra("ingrandisci"), "null");
    EXPECT_TRUE(principale->stato().massimizzata);
    EXPECT_EQ(finestra("ingrandisci"), "null");
    EXPECT_FALSE(principale->stato().massimizzata);
    EXPECT_EQ(finestra("ingrandisci"), "null");
    EXPECT_TRUE(principale->stato().massimizzata);

    // Anything but the four exact words does nothing.
    principale->svuota_registro();
    // Matching is exact, so a capital letter, a trailing space or the empty word is not
    // recognised. The reply is null either way, which is why the empty log below is the real
    // check.
    for (const std::string parola : {"Chiudi", "", "chiudi ", "ingrandire", "CHIUDI"}) {
        EXPECT_EQ(finestra(parola), "null");
    }
    EXPECT_TRUE(principale->operazioni().empty());

    // Closing is a request that the window-event handlers may turn down; here none does.
    EXPECT_EQ(finestra("chiudi"), "null");
    EXPECT_EQ(nomi(*principale), (std::vector<std::string>{"chiudi", "distruggi"}));
}

TEST_F(Finestre, UnOperazioneCheFallisceRispondeComunqueNull) {
    auto principale = crea_principale();
    // The scripted error is not passed on: the caller reads the same null as after a success.
    principale->fallisci("minimizza", "non si puo");
    EXPECT_EQ(finestra("riduci"), "null");
}

TEST_F(Finestre, StatoDellaFinestraChiamante) {
    auto principale = crea_principale();
    const std::vector<std::pair<std::pair<bool, bool>, std::string>> casi = {
        {{false, false}, R"({"massimizzata":false,"schermo_intero":false})"},
        {{true, false}, R"({"massimizzata":true,"schermo_intero":false})"},
        {{false, true}, R"({"massimizzata":false,"schermo_intero":true})"},
        {{true, true}, R"({"massimizzata":true,"schermo_intero":true})"},
    };
    for (const auto& [stato, atteso] : casi) {
        // commuta_massimizzazione flips the state instead of setting it, so it is called only when
        // the row differs from the present one: rows two, three and four flip, the first does not.
        if (principale->stato().massimizzata != stato.first) {
            EXPECT_TRUE(principale->commuta_massimizzazione());
        }
        EXPECT_TRUE(principale->imposta_schermo_intero(stato.second));
        // Compared as text, so the order of the two keys is checked too.
        EXPECT_EQ(invoca("main", "finestra_stato")->json(), atteso);
    }
}

TEST_F(Finestre, SchermoInteroSecondoLaTabella) {
    struct Caso {
        const char* argomenti;
        bool schermo_intero, kiosk;
        std::vector<std::string> operazioni;  // arguments of imposta_schermo_intero
    };
    // An explicit true enters full screen and an explicit false leaves it; a missing or null "on"
    // inverts the present state. Kiosk blocks just the way out, so {} in full screen gives false
    // without kiosk and no call with it. An empty list means full screen was not set at all, as
    // when "on" is true and the window already fills the screen.
    const std::vector<Caso> casi = {
        {R"({"on":true})", false, false, {"true"}},
        {R"({"on":true})", false, true, {"true"}},
        {R"({"on":true})", true, false, {}},
        {R"({"on":false})", true, false, {"false"}},
        {R"({"on":false})", true, true, {}},
        {R"({"on":false})", false, false, {}},
        {R"({})", false, false, {"true"}},
        {R"({"on":null})", false, true, {"true"}},
        {R"({})", true, false, {"false"}},
        {R"({"on":null})", true, false, {"false"}},
        {R"({})", true, true, {}},
    };
    for (const auto& caso : casi) {
        SCOPED_TRACE(std::string(caso.argomenti) + (caso.schermo_intero ? " fs" : "") +
                     (caso.kiosk ? " kiosk" : ""));
        // A fresh application for each row; the kiosk flag belongs to the application, so it is
        // stored after this call.
        costruisci();
        stato_cliente(app_).kiosk.store(caso.kiosk);
        auto principale = crea_principale();
        EXPECT_TRUE(principale->imposta_schermo_intero(caso.schermo_intero));
        principale->svuota_registro();
        EXPECT_EQ(invoca("main", "schermo_intero", caso.argomenti)->json(), "null");
        EXPECT_EQ(principale->operazioni("imposta_schermo_intero"), caso.operazioni);
    }
}

TEST_F(Finestre, SchermoInteroInKioskDaPreferenzeODaRigaDiComando) {
    for (const bool da_preferenze : {true, false}) {
        SCOPED_TRACE(da_preferenze);
        // Each round has one source of kiosk: the preferences with a plain command line, then the
        // argument without the preferences.
        costruisci(da_preferenze ? std::vector<std::string>{"lumora"}
                                 : std::vector<std::string>{"lumora", "--kiosk"});
        if (da_preferenze) {
            Preferenze p = preferenze_predefinite();
            p.kiosk = true;
            app_.gestisci<PreferenzeGestite>(p);
        }
        auto principale = crea_principale();
        EXPECT_TRUE(principale->imposta_schermo_intero(true));
        EXPECT_EQ(invoca("main", "schermo_intero", R"({"on":false})")->json(), "null");
        EXPECT_TRUE(principale->stato().schermo_intero);
    }
}

TEST_F(Finestre, SchermoInteroAgisceSullaPrincipaleAncheNascosta) {
    auto principale = crea_principale(/*visibile=*/false, false);
    EXPECT_EQ(invoca("main", "schermo_intero", "{}")->json(), "null");
    EXPECT_TRUE(principale->stato().schermo_intero);
    EXPECT_FALSE(principale->stato().visibile);
}

TEST_F(Finestre, SchermoInteroSenzaPrincipale) {
    crea_locale("lettore", "lettore.html");
    // The call is built by hand and passed straight to the handler, with just the mini player's
    // window open. The lambda keeps the reply so that it can be read once the handler returns.
    shell::ChiamataComando chiamata;
    chiamata.comando = "schermo_intero";
    chiamata.payload = util::JsonOrdinato::parse(R"({"on":true})");
    std::string risposta;
    chiamata.risposta = std::make_shared<shell::CanaleRisposta>(
        [&](bool, std::string json) { risposta = std::move(json); });
    EXPECT_TRUE(gestore_comandi(app_, chiamata));
    EXPECT_EQ(risposta, "null");
}

TEST_F(Finestre, ApriAppRiportaLaPrincipale) {
    auto principale = crea_principale(/*visibile=*/false, false);
    EXPECT_TRUE(principale->minimizza());
    EXPECT_TRUE(principale->imposta_schermo_intero(true));
    principale->svuota_registro();
    crea_locale("lettore", "lettore.html");
    // The request comes from the mini player, but the changes are on the main window, which starts
    // hidden, minimized and full screen.
    EXPECT_EQ(invoca("lettore", "apri_app")->json(), "null");
    const auto stato = principale->stato();
    EXPECT_TRUE(stato.visibile);
    EXPECT_TRUE(stato.a_fuoco);
    EXPECT_FALSE(stato.minimizzata);
    EXPECT_FALSE(stato.schermo_intero);
    EXPECT_EQ(principale->eval_eseguiti(),
              std::vector<std::string>{"window.__kxAppRest && window.__kxAppRest(false)"});
}
