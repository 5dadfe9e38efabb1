// The compiled-in context: settings, identity, plugin settings, pages and icon.

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "configurazione/contesto.hpp"
#include "configurazione/impostazioni.hpp"
#include "util/base64.hpp"
#include "util/file.hpp"

namespace {

using namespace lumora;

const shell::ContestoApp& contesto() {
    static const shell::ContestoApp c = configurazione::crea_contesto();
    return c;
}

TEST(Impostazioni, ValoriDellaBuild) {
    EXPECT_EQ(configurazione::URL_SITO, PROVA_URL_SITO);
    EXPECT_EQ(configurazione::IDENTIFICATORE, PROVA_IDENTIFICATORE);
    EXPECT_EQ(configurazione::URL_INVITO_DISCORD, PROVA_URL_INVITO_DISCORD);
    EXPECT_EQ(configurazione::DISCORD_APP_ID, PROVA_DISCORD_APP_ID);
    EXPECT_EQ(configurazione::URL_ICONA_PRESENZA, PROVA_URL_ICONA_PRESENZA);
    EXPECT_EQ(configurazione::DOMINI_PRODOTTO,
              (std::array<std::string_view, 3>{"prova.test", "secondo.test", "lumora.test"}));
    // The site's own host (here with its port) first, then the domains.
    EXPECT_EQ(configurazione::origini_sito,
              (std::array<std::string_view, 7>{
                  "https://127.0.0.1:8443/*", "https://prova.test/*", "https://beta.prova.test/*",
                  "https://www.secondo.test/*", "https://secondo.test/*",
                  "https://www.lumora.test/*", "https://lumora.test/*"}));
}

TEST(Impostazioni, LaChiavePubblicaEUnFileDiChiaveMinisign) {
    const auto file = util::decodifica_base64(configurazione::CHIAVE_PUBBLICA);
    ASSERT_TRUE(file) << file.testo_errore();
    const std::string& testo = file.valore();
    const auto a_capo = testo.find('\n');
    ASSERT_NE(a_capo, std::string::npos);
    const std::string commento = testo.substr(0, a_capo);
    std::string riga_chiave = testo.substr(a_capo + 1);
    if (!riga_chiave.empty() && riga_chiave.back() == '\n') riga_chiave.pop_back();
    if (!riga_chiave.empty() && riga_chiave.back() == '\r') riga_chiave.pop_back();
    const std::string prefisso = "untrusted comment: minisign public key ";
    ASSERT_EQ(commento.substr(0, prefisso.size()), prefisso);
    const std::string id_testo = commento.substr(prefisso.size());
    ASSERT_EQ(id_testo.size(), 16u);

    // Algorithm "Ed", the 8-byte key id (little-endian in the file), the 32-byte key.
    const auto chiave = util::decodifica_base64(riga_chiave);
    ASSERT_TRUE(chiave) << chiave.testo_errore();
    ASSERT_EQ(chiave.valore().size(), 42u);
    EXPECT_EQ(chiave.valore().substr(0, 2), "Ed");
    std::string id_dal_file;
    for (int i = 9; i >= 2; --i) {
        static const char* cifre = "0123456789ABCDEF";
        const auto b = static_cast<unsigned char>(chiave.valore()[static_cast<std::size_t>(i)]);
        id_dal_file += cifre[b >> 4];
        id_dal_file += cifre[b & 15];
    }
    EXPECT_EQ(id_dal_file, id_testo);
}

TEST(Contesto, ConfigurazioneEPacchetto) {
    const auto& c = contesto().configurazione;
    EXPECT_EQ(c.nome_prodotto, "Lumora");
    EXPECT_EQ(c.versione, "0.6.5");
    EXPECT_EQ(c.identificatore, PROVA_IDENTIFICATORE);
    EXPECT_EQ(c.cartella_avvio, "../avvio");
    EXPECT_EQ(c.icone, (std::vector<std::string>{"icons/32x32.png", "icons/128x128.png",
                                                 "icons/128x128@2x.png", "icons/icon.png",
                                                 "icons/icon.ico", "icons/icon.icns"}));

    const auto& p = contesto().pacchetto;
    EXPECT_EQ(p.nome, "Lumora");
    EXPECT_EQ(p.versione, (shell::Versione{0, 6, 5, "", ""}));
    EXPECT_EQ(p.versione.testo(), c.versione);
    EXPECT_EQ(p.autori, "Lumora");
    EXPECT_EQ(p.descrizione, "Lumora per computer");
    EXPECT_EQ(p.nome_breve, "lumora");
}

TEST(Contesto, ImpostazioniDeiPlugin) {
    const auto& plugin = contesto().configurazione.impostazioni_plugin;
    const std::string atteso =
        std::string(R"({"deep-link":{"desktop":{"schemes":["lumoraeorzet"]}},)") +
        R"("updater":{"endpoints":[")" + PROVA_URL_SITO + R"(/download/latest.json"],)" +
        R"("pubkey":")" + std::string(configurazione::CHIAVE_PUBBLICA) + R"(",)" +
        R"("windows":{"installMode":"passive"}}})";
    EXPECT_EQ(plugin.dump(), atteso);
    ASSERT_EQ(plugin.size(), 2u);
    ASSERT_EQ(plugin["updater"]["endpoints"].size(), 1u);
    ASSERT_EQ(plugin["deep-link"]["desktop"]["schemes"].size(), 1u);
}

std::string pagina_attesa(const std::filesystem::path& file) {
    auto testo = util::leggi_file(file);
    EXPECT_TRUE(testo.has_value()) << file;
    std::string pagina = testo.value_or("");
    const std::string segnaposto = "__LUMORA_URL_SITO__";
    for (auto pos = pagina.find(segnaposto); pos != std::string::npos;
         pos = pagina.find(segnaposto, pos))
        pagina.replace(pos, segnaposto.size(), PROVA_URL_SITO);
    return pagina;
}

TEST(Contesto, PagineIncorporate) {
    const auto& risorse = contesto().tabella_risorse;
    const std::filesystem::path avvio = std::filesystem::path(LUMORA_DIR_SORGENTI) / "avvio";

    // Every page of avvio/ is in the table, under "/" + its name, and nothing else.
    std::set<std::string> attese;
    for (const auto& voce : std::filesystem::directory_iterator(avvio)) {
        if (voce.path().extension() == ".html")
            attese.insert("/" + voce.path().filename().string());
    }
    const auto chiavi = risorse.chiavi();
    EXPECT_EQ(std::set<std::string>(chiavi.begin(), chiavi.end()), attese);
    ASSERT_TRUE(attese.count("/index.html"));

    for (const auto& chiave : attese) {
        SCOPED_TRACE(chiave);
        const auto pagina = risorse.cerca(chiave);
        ASSERT_TRUE(pagina.has_value());
        EXPECT_EQ(*pagina, pagina_attesa(avvio / chiave.substr(1)));
#ifdef LUMORA_PAGINE_NON_COMPRESSE
        EXPECT_EQ(*risorse.compressi(chiave), *pagina);
#else
        EXPECT_LT(risorse.compressi(chiave)->size(), pagina->size());
#endif
    }

    auto primo = risorse.cerca("/index.html");
    auto secondo = risorse.cerca("/index.html");
    ASSERT_TRUE(primo && secondo);
    EXPECT_EQ(*primo, *secondo);
    EXPECT_NE(primo->data(), secondo->data());
    EXPECT_NE(primo->find(PROVA_URL_SITO), std::string::npos);
    EXPECT_EQ(primo->find("__LUMORA_URL_SITO__"), std::string::npos);

    EXPECT_FALSE(risorse.cerca("/assente.html").has_value());
    EXPECT_FALSE(risorse.cerca("index.html").has_value());
}

TEST(Contesto, IconaPredefinita) {
    const auto& icona = contesto().icona_predefinita;
    ASSERT_TRUE(icona.has_value());
    EXPECT_EQ(icona->larghezza, 32u);
    EXPECT_EQ(icona->altezza, 32u);
    ASSERT_EQ(icona->pixel.size(), 4096u);
    const auto pixel = [&](std::size_t x, std::size_t y) {
        const std::size_t i = (y * 32 + x) * 4;
        return std::vector<int>{icona->pixel[i], icona->pixel[i + 1], icona->pixel[i + 2],
                                icona->pixel[i + 3]};
    };
    // The amber disc in the middle, the dark brown square around it, transparent
    // rounded corners; rows run from the top.
    EXPECT_EQ(pixel(16, 16), (std::vector<int>{242, 157, 53, 255}));
    EXPECT_EQ(pixel(15, 15), (std::vector<int>{242, 157, 53, 255}));
    EXPECT_EQ(pixel(16, 2), (std::vector<int>{14, 9, 6, 255}));
    EXPECT_EQ(pixel(2, 16), (std::vector<int>{14, 9, 6, 255}));
    EXPECT_EQ(pixel(0, 0)[3], 0);
    EXPECT_EQ(pixel(31, 31)[3], 0);
    EXPECT_EQ(pixel(0, 31)[3], 0);
}

}  // namespace
