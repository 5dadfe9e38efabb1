// The command table of the context: who may call what, and its shape.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "configurazione/capacita.hpp"
#include "configurazione/contesto.hpp"
#include "configurazione/impostazioni.hpp"
#include "shell/comandi_shell.hpp"
#include "shell/permessi.hpp"

namespace {

using namespace lumora;
using shell::Concessione;

const shell::ContestoApp& contesto() {
    static const shell::ContestoApp c = configurazione::crea_contesto();
    return c;
}

constexpr const char* LOCALE = "";  // marks a local page in the cases below

bool consentito(std::string_view comando, std::string_view finestra, std::string_view url) {
    const bool locale = url == LOCALE;
    const auto voci = shell::verifica_permesso(
        contesto(),
        {comando, finestra, finestra, locale ? "lumora://localhost/index.html" : url, locale});
    return !voci.empty();
}

TEST(PermessiSito, CasiDiChiamata) {
    const std::string sito = PROVA_URL_SITO;
    struct Caso {
        std::string comando, finestra, url;
        bool atteso;
    };
    const std::vector<Caso> casi = {
        // The site in the main window.
        {"set_unread", "main", sito + "/", true},
        {"set_unread", "main", sito + "/bacheca?x=1#fondo", true},
        {"shell:evento|ascolta", "main", sito + "/", true},
        {"set_unread", "main", "https://prova.test/", true},
        {"set_unread", "main", "https://beta.prova.test/quiz/", true},
        {"set_unread", "main", "https://www.secondo.test/", true},
        {"set_unread", "main", "https://secondo.test/", true},
        {"set_unread", "main", "https://www.lumora.test/", true},
        {"set_unread", "main", "https://lumora.test/", true},
        // Over http, or on any other host, nothing at all.
        {"set_unread", "main", "http://127.0.0.1:8443/", false},
        {"shell:evento|ascolta", "main", "http://127.0.0.1:8443/", false},
        {"set_unread", "main", "http://prova.test/", false},
        {"set_unread", "main", "https://altro.prova.test/", false},
        {"set_unread", "main", "https://www.prova.test/", false},
        {"shell:evento|ascolta", "main", "https://altro.prova.test/", false},
        {"set_unread", "main", "https://prova.test.evil.example/", false},
        // The sign-in pages of Discord that the main window may show.
        {"set_unread", "main", "https://discord.com/login", false},
        {"shell:evento|ascolta", "main", "https://discord.com/oauth2/authorize", false},
        // Credentials in the URL do not change the host; an explicit port does.
        {"set_unread", "main", "https://utente:segreto@prova.test/", true},
        {"set_unread", "main", "https://prova.test:443/", true},
        {"set_unread", "main", "https://prova.test:8443/", false},
        {"set_unread", "main", "https://127.0.0.1/", false},
        {"set_unread", "main", "https://127.0.0.1:8444/", false},
        {"set_unread", "main", "https://prova.test@evil.example/", false},
        // The local start page in the main window.
        {"set_unread", "main", LOCALE, true},
        {"notify", "main", LOCALE, true},
        {"shell:app|versione", "main", LOCALE, true},
        // Each window gets only its own commands.
        {"media_state", "lettore", LOCALE, false},
        {"media_stato", "lettore", LOCALE, true},
        {"apri_app", "lettore", LOCALE, true},
        {"apri_app", "main", sito + "/", false},
        {"finestra", "menu", LOCALE, false},
        {"menu_stato", "menu", LOCALE, true},
        {"menu_stato", "main", sito + "/", false},
        {"menu_stato", "main", LOCALE, false},
        {"shell:finestra|trascina", "lettore", LOCALE, true},
        {"shell:finestra|trascina", "main", LOCALE, false},
        {"shell:finestra|chiudi", "main", sito + "/", false},
        {"shell:finestra|chiudi", "menu", LOCALE, false},
        // The film window: its own three operations and the core defaults only.
        {"shell:finestra|chiudi", "film-pip", sito + "/film", true},
        {"shell:finestra|metti_a_fuoco", "film-pip", sito + "/film", true},
        {"shell:finestra|mostra", "film-pip", LOCALE, true},
        {"shell:evento|ascolta", "film-pip", sito + "/film", true},
        {"shell:evento|emetti", "film-pip", sito + "/film", true},
        {"set_unread", "film-pip", sito + "/film", false},
        {"media_state", "film-pip", sito + "/film", false},
        {"film_pip_chiudi", "film-pip", sito + "/film", false},
        {"shell:finestra|trascina", "film-pip", sito + "/film", false},
        // The site loaded in the mini player or the menu window gets nothing.
        {"media_stato", "lettore", sito + "/", false},
        {"shell:evento|ascolta", "lettore", sito + "/", false},
        {"menu_stato", "menu", sito + "/", false},
        {"shell:evento|ascolta", "menu", sito + "/", false},
        // Unknown windows and commands.
        {"set_unread", "altra", sito + "/", false},
        {"set_unread", "Main", sito + "/", false},
        {"comando_inesistente", "main", sito + "/", false},
        {"", "main", LOCALE, false},
    };
    for (const auto& c : casi) {
        SCOPED_TRACE(c.comando + " from " + c.finestra + " at " +
                     (c.url.empty() ? "local page" : c.url));
        EXPECT_EQ(consentito(c.comando, c.finestra, c.url), c.atteso);
    }
}

TEST(PermessiSito, UnaChiamataConsentitaCorrispondeAUnaSolaVoce) {
    const auto locale =
        shell::verifica_permesso(contesto(), {"set_unread", "main", "main", "lumora://x", true});
    ASSERT_EQ(locale.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<shell::OrigineLocale>(locale[0].origine));
    const auto remota = shell::verifica_permesso(
        contesto(), {"set_unread", "main", "main", "https://secondo.test/", false});
    ASSERT_EQ(remota.size(), 1u);
    EXPECT_EQ(std::get<shell::ModelloUrl>(remota[0].origine).testo(), "https://secondo.test/*");
}

// Which windows each client command is granted to.
const std::map<std::string, std::string> FINESTRA_DEL_COMANDO = {
    {"apri_app", "lettore"},         {"apri_discord", "main"},   {"apri_film_pip", "main"},
    {"apri_lettore", "main"},        {"apri_store", "main"},     {"crash_precedente", "main"},
    {"film_pip_chiudi", "main"},     {"finestra", "main"},       {"finestra_stato", "main"},
    {"lettore_chiudi", "lettore"},   {"media_mute", "lettore"},  {"media_seek", "lettore"},
    {"media_state", "main"},         {"media_stato", "lettore"}, {"media_toggle", "lettore"},
    {"media_volume", "lettore"},     {"menu_azione", "menu"},    {"menu_chiudi", "menu"},
    {"menu_misura", "menu"},         {"menu_stato", "menu"},     {"notify", "main"},
    {"open_external", "main"},       {"salva_bytes", "main"},    {"salva_media", "main"},
    {"schermo_intero", "main"},      {"set_activity", "main"},   {"set_unread", "main"},
    {"stato_aggiornamento", "main"},
};

/// The entries one window with its origins contributes, as (window, origin text)
/// pairs; "" is the local origin.
std::vector<std::pair<std::string, std::string>> voci_di(const std::string& finestra) {
    std::vector<std::pair<std::string, std::string>> voci{{finestra, ""}};
    if (finestra == "main" || finestra == "film-pip") {
        for (auto o : configurazione::origini_sito) voci.emplace_back(finestra, std::string(o));
    }
    return voci;
}

std::vector<std::pair<std::string, std::string>> come_coppie(const std::vector<Concessione>& voci) {
    std::vector<std::pair<std::string, std::string>> coppie;
    for (const auto& v : voci) {
        EXPECT_EQ(v.finestre.size(), 1u);
        EXPECT_TRUE(v.webview.empty());
        std::string origine;
        if (const auto* m = std::get_if<shell::ModelloUrl>(&v.origine)) {
            EXPECT_TRUE(m->valido()) << m->testo();
            origine = m->testo();
        }
        coppie.emplace_back(v.finestre.empty() ? "" : v.finestre[0], origine);
    }
    return coppie;
}

TEST(TabellaCapacita, Forma) {
    const auto& tabella = contesto().tabella_capacita;
    std::map<std::string, std::vector<std::pair<std::string, std::string>>> attese;
    ASSERT_EQ(FINESTRA_DEL_COMANDO.size(), configurazione::COMANDI_CLIENT.size());
    for (const auto& [comando, finestra] : FINESTRA_DEL_COMANDO)
        attese[comando] = voci_di(finestra);
    for (auto comando : shell::comandi::PREDEFINITI) {
        auto& voci = attese[std::string(comando)];
        for (const char* f : {"main", "film-pip", "lettore", "menu"}) {
            const auto parte = voci_di(f);
            voci.insert(voci.end(), parte.begin(), parte.end());
        }
    }
    for (auto comando : shell::comandi::OPERAZIONI_FILM_PIP)
        attese[std::string(comando)] = voci_di("film-pip");
    attese[std::string(shell::comandi::FINESTRA_TRASCINA)] = voci_di("lettore");

    std::set<std::string> chiavi_attese, chiavi;
    for (const auto& [k, _] : attese) chiavi_attese.insert(k);
    for (const auto& [k, _] : tabella) chiavi.insert(k);
    EXPECT_EQ(chiavi, chiavi_attese);

    for (const auto& [comando, voci] : attese) {
        SCOPED_TRACE(comando);
        const auto it = tabella.find(comando);
        ASSERT_NE(it, tabella.end());
        EXPECT_EQ(come_coppie(it->second), voci);
    }
    // Sizes that follow from the windows: 8 for main only, 1 for lettore or menu
    // only, 18 for a core default.
    EXPECT_EQ(tabella.at("notify").size(), 8u);
    EXPECT_EQ(tabella.at("menu_stato").size(), 1u);
    EXPECT_EQ(tabella.at("media_toggle").size(), 1u);
    EXPECT_EQ(tabella.at("shell:evento|ascolta").size(), 18u);
    EXPECT_TRUE(contesto().comandi_negati.empty());
}

TEST(TabellaCapacita, PermessiApp) {
    const auto& manifesti = contesto().manifesti;
    ASSERT_EQ(manifesti.size(), 1u);
    ASSERT_EQ(manifesti.begin()->first, "__app-acl__");
    const auto& permessi = manifesti.begin()->second;
    EXPECT_EQ(permessi, configurazione::permessi_app());
    ASSERT_EQ(permessi.size(), 56u);
    for (std::size_t i = 0; i + 1 < permessi.size(); ++i)
        EXPECT_LT(permessi[i].identificatore, permessi[i + 1].identificatore);
    EXPECT_EQ(permessi.front().identificatore, "allow-apri-app");
    EXPECT_EQ(permessi.back().identificatore, "deny-stato-aggiornamento");

    const auto trova = [&](const std::string& id) {
        const auto it =
            std::find_if(permessi.begin(), permessi.end(),
                         [&](const shell::Permesso& p) { return p.identificatore == id; });
        return it == permessi.end() ? nullptr : &*it;
    };
    const auto* film = trova("allow-apri-film-pip");
    ASSERT_NE(film, nullptr);
    EXPECT_EQ(film->consentiti, std::vector<std::string>{"apri_film_pip"});
    EXPECT_TRUE(film->negati.empty());
    const auto* menu = trova("deny-menu-stato");
    ASSERT_NE(menu, nullptr);
    EXPECT_TRUE(menu->consentiti.empty());
    EXPECT_EQ(menu->negati, std::vector<std::string>{"menu_stato"});
    for (auto comando : configurazione::COMANDI_CLIENT) {
        SCOPED_TRACE(comando);
        const auto* consenti = trova(configurazione::identificatore_consenti(comando));
        const auto* nega = trova(configurazione::identificatore_nega(comando));
        ASSERT_TRUE(consenti && nega);
        EXPECT_EQ(consenti->consentiti, std::vector<std::string>{std::string(comando)});
        EXPECT_EQ(nega->negati, std::vector<std::string>{std::string(comando)});
    }
}

TEST(TabellaCapacita, UnPermessoSconosciutoNonConcedeNulla) {
    const configurazione::Capacita c{"main", false, {"allow-inesistente", "allow-notify"}, {}};
    const auto manifesto = configurazione::permessi_app();
    const auto tabella = configurazione::espandi_capacita({&c, 1}, manifesto, {});
    ASSERT_EQ(tabella.size(), 1u);
    EXPECT_EQ(tabella.begin()->first, "notify");
}

}  // namespace
