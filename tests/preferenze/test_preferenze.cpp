/*
 * Exercises the preferences record from its text form to its file and its use. Tables of JSON
 * texts fix what the decoder accepts, fills in with defaults or refuses as a whole; exact texts
 * and a round trip then tie the encoder to it. The file tests run loading and saving in a fresh
 * temporary folder for each test, where a file that cannot be read or decoded gives the defaults
 * and a failed save is silent. The last tests cover flipping a switch by its key and asking
 * whether a shortcut is on. Most expected records start from the defaults and change only the
 * fields a case is about.
 */
#include "preferenze/preferenze.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "supporto/cartelle.hpp"
#include "util/file.hpp"

namespace fs = std::filesystem;
using lumora::Preferenze;

namespace {

// Gives a record that differs from the defaults only in what the function changes, so an expected
// value also states that the other fields stayed at their defaults.
Preferenze con(const std::function<void(Preferenze&)>& modifica) {
    Preferenze p = lumora::preferenze_predefinite();
    modifica(p);
    return p;
}

// Shared by the tables and tests below. It is const, so no test can affect another through it.
const Preferenze PREDEFINITE = lumora::preferenze_predefinite();

using lumora::test::CartellaTemporanea;

// The order of a directory listing is unspecified, so the result is compared only with an empty
// list or a single name.
std::vector<std::string> nomi_in(const fs::path& cartella) {
    std::vector<std::string> nomi;
    for (const auto& voce : fs::directory_iterator(cartella))
        nomi.push_back(voce.path().filename().string());
    return nomi;
}

}  // namespace

TEST(Preferenze, PredefiniteDellaTabella) {
    const Preferenze p = lumora::preferenze_predefinite();
    // Pointers to members let one loop check the thirteen switches that start on. The kiosk switch
    // is the one that starts off and is checked separately.
    for (bool Preferenze::*interruttore :
         {&Preferenze::ticket, &Preferenze::menzioni, &Preferenze::bacheca, &Preferenze::voti,
          &Preferenze::eventi, &Preferenze::altro, &Preferenze::suoni, &Preferenze::discord,
          &Preferenze::sc_musica, &Preferenze::sc_mostra, &Preferenze::sc_lettore,
          &Preferenze::sc_mute, &Preferenze::sc_notifiche}) {
        EXPECT_TRUE(p.*interruttore);
    }
    EXPECT_FALSE(p.kiosk);
    EXPECT_EQ(p.silenzio, 0);
    EXPECT_EQ(p.kiosk_path, "/");
}

// ---------------------------------------------------------------------------------------
// Decoding

struct CasoDecodifica {
    // Becomes the test's name, so it must be unique in the table and made of letters, digits or
    // underscores, as GoogleTest requires.
    const char* nome;
    std::string testo;
    std::optional<Preferenze> atteso;  // none: the text must be refused
};

class Decodifica : public ::testing::TestWithParam<CasoDecodifica> {};

// Decoding is all or nothing: a single bad value refuses the whole text, even when valid fields
// came before it. In "SilenzioConFrazione" the ticket switch is already read as false when 3.0 is
// met, and no record is given at all.
TEST_P(Decodifica, Tabella) {
    const CasoDecodifica& caso = GetParam();
    const std::optional<Preferenze> ottenuto = lumora::decodifica_preferenze(caso.testo);
    // Must be an ASSERT: with an EXPECT, a text accepted by mistake would go on to dereference an
    // expected value that is not there.
    ASSERT_EQ(ottenuto.has_value(), caso.atteso.has_value()) << caso.testo;
    if (ottenuto) {
        EXPECT_EQ(*ottenuto, *caso.atteso) << caso.testo;
    }
}

// Means that the text is refused, which differs from a text accepted with nothing in it: "{}"
// gives the defaults.
const std::optional<Preferenze> RIFIUTO = std::nullopt;

// A repeated field key is refused even with equal values, and is recognised after its escapes are
// decoded. Unknown keys may repeat and are skipped, but their values must still be valid JSON;
// 1e400 passes because its size is not looked at. Nesting may reach 128 levels: the outer object
// and 127 lists pass, 128 lists do not. The quiet-hours value must be written as a plain integer
// from 0 to 255, so 256, -0, 3.0 and 1E0 are refused.
INSTANTIATE_TEST_SUITE_P(
    Preferenze, Decodifica,
    ::testing::Values(
        // Forms
        CasoDecodifica{"OggettoVuoto", "{}", PREDEFINITE},
        CasoDecodifica{"ElencoVuoto", "[]", PREDEFINITE},
        CasoDecodifica{"ElencoConSoloFalse", "[false]",
                       con([](Preferenze& p) { p.ticket = false; })},
        CasoDecodifica{"ElencoCompleto",
                       "[false,true,false,true,false,true,false,true,9,true,\"/"
                       "k\",false,true,false,true,false]",
                       con([](Preferenze& p) {
                           // A list gives the fields by position, in the order in which they are
                           // encoded. The first false is for ticket, the ninth element, 9, is for
                           // silenzio and the eleventh is the path. Switches whose element is true
                           // keep their default and are not named here.
                           p.ticket = false;
                           p.bacheca = false;
                           p.eventi = false;
                           p.suoni = false;
                           p.silenzio = 9;
                           p.kiosk = true;
                           p.kiosk_path = "/k";
                           p.sc_musica = false;
                           p.sc_lettore = false;
                           p.sc_notifiche = false;
                       })},
        CasoDecodifica{"ElencoFinoAKioskPath",
                       "[true,true,true,true,true,true,true,true,3,false,\"/serata/\"]",
                       con([](Preferenze& p) {
                           // Eleven elements end at the path, and the five shortcut switches after
                           // it keep their defaults. A list may stop early but not run over: the
                           // next case has seventeen elements, one more than there are fields, and
                           // is refused.
                           p.silenzio = 3;
                           p.kiosk_path = "/serata/";
                       })},
        CasoDecodifica{
            "ElencoDiciassetteElementi",
            "[true,true,true,true,true,true,true,true,0,false,\"/\",true,true,true,true,true,true]",
            RIFIUTO},
        CasoDecodifica{"ElencoTipoSbagliatoPerSilenzio",
                       "[true,true,true,true,true,true,true,true,true]", RIFIUTO},
        CasoDecodifica{"ElencoConElencoAnnidato", "[[]]", RIFIUTO},
        CasoDecodifica{"ElencoConOggettoAnnidato", "[{}]", RIFIUTO},
        CasoDecodifica{
            "OggettoCompleto",
            R"({"ticket":false,"menzioni":false,"bacheca":false,"voti":false,"eventi":false,)"
            R"("altro":false,"suoni":false,"discord":false,"silenzio":255,"kiosk":true,)"
            R"("kiosk_path":"","sc_musica":false,"sc_mostra":false,"sc_lettore":false,)"
            R"("sc_mute":false,"sc_notifiche":false})",
            Preferenze{false, false, false, false, false, false, false, false, 255, true, "", false,
                       false, false, false, false}},
        CasoDecodifica{"ChiaviInOrdineQualsiasi", R"({"sc_mute":false,"ticket":false})",
                       con([](Preferenze& p) {
                           // The keys arrive in the opposite order to the fields and must still
                           // reach the right ones, unlike the elements of a list.
                           p.sc_mute = false;
                           p.ticket = false;
                       })},
        CasoDecodifica{"ValoreScalare", "true", RIFIUTO},
        CasoDecodifica{"ValoreNull", "null", RIFIUTO},
        CasoDecodifica{"ValoreStringa", "\"{}\"", RIFIUTO},
        CasoDecodifica{"ValoreNumero", "0", RIFIUTO}, CasoDecodifica{"TestoVuoto", "", RIFIUTO},
        CasoDecodifica{"SoloSpazi", " \n", RIFIUTO},
        // Keys
        CasoDecodifica{"ChiaveDoppia", R"({"ticket":false,"ticket":false})", RIFIUTO},
        CasoDecodifica{"ChiaveDoppiaConAltreValide",
                       R"({"voti":false,"ticket":true,"suoni":false,"ticket":true})", RIFIUTO},
        CasoDecodifica{"ChiaveDoppiaDopoEscape", R"({"ticket":true,"tick\u0065t":true})", RIFIUTO},
        CasoDecodifica{"ChiaveConMaiuscola", R"({"Ticket":false})", PREDEFINITE},
        CasoDecodifica{"ChiaveConSpazio", R"({"ticket ":false})", PREDEFINITE},
        CasoDecodifica{"ChiaveConNulInterno", R"({"ticket\u0000":false})", PREDEFINITE},
        CasoDecodifica{"ChiaveScrittaConEscape", R"({"tick\u0065t":false})",
                       con([](Preferenze& p) { p.ticket = false; })},
        CasoDecodifica{
            "ChiaviSconosciuteSaltateConValoriAnnidati",
            R"({"x":{"ticket":5,"a":[null,{"b":[1.5,-0,"y"]}]},"voti":false,"y":null,"x":[[]],"z":1e400})",
            con([](Preferenze& p) { p.voti = false; })},
        CasoDecodifica{
            "ValoriSconosciutiDiOgniForma",
            R"({"a":-0.5e-3,"b":0,"c":1E+2,"d":"\u00e8\"","e":true,"f":false,"g":{},"h":[],)"
            R"("i":{"j":{"k":[{"l":null}]}},"sc_mute":false})",
            con([](Preferenze& p) { p.sc_mute = false; })},
        CasoDecodifica{"ValoreSconosciutoNumeroMalformato", R"({"a":1.})", RIFIUTO},
        CasoDecodifica{"ValoreSconosciutoNumeroConPiu", R"({"a":+1})", RIFIUTO},
        CasoDecodifica{"ValoreSconosciutoNumeroSenzaZero", R"({"a":.5})", RIFIUTO},
        CasoDecodifica{"ValoreSconosciutoSoloMeno", R"({"a":-})", RIFIUTO},
        CasoDecodifica{"ValoreSconosciutoParolaIgnota", R"({"a":nul})", RIFIUTO},
        CasoDecodifica{"ValoreSconosciutoChiusuraSbagliata", R"({"a":[1}})", RIFIUTO},
        CasoDecodifica{"ValoreSconosciutoMembroSenzaChiave", R"({"a":{1:2}})", RIFIUTO},
        CasoDecodifica{"ValoreSconosciutoStringaConControllo", "{\"a\":\"x\ny\"}", RIFIUTO},
        CasoDecodifica{"ValoreSconosciutoEscapeIgnoto", R"({"a":"\x"})", RIFIUTO},
        // A skipped value may nest as deep as any outside JSON (the object around it
        // counts as one level), not deeper.
        CasoDecodifica{
            "AnnidamentoProfondoSaltato",
            "{\"a\":" + std::string(127, '[') + std::string(127, ']') + ",\"voti\":false}",
            con([](Preferenze& p) { p.voti = false; })},
        CasoDecodifica{
            "AnnidamentoOltreIlLimite",
            "{\"a\":" + std::string(128, '[') + std::string(128, ']') + ",\"voti\":false}",
            RIFIUTO},
        CasoDecodifica{
            "AnnidamentoMoltoProfondo",
            "{\"a\":" + std::string(100000, '[') + std::string(100000, ']') + ",\"voti\":false}",
            RIFIUTO},
        CasoDecodifica{"AnnidamentoProfondoNonChiuso", "{\"a\":" + std::string(100000, '['),
                       RIFIUTO},
        CasoDecodifica{"ChiaveDiCampoAnnidataNonContaComeDoppia",
                       R"({"x":{"ticket":true},"ticket":false})",
                       con([](Preferenze& p) { p.ticket = false; })},
        CasoDecodifica{"CampoConOggetto", R"({"ticket":{}})", RIFIUTO},
        // Switches
        CasoDecodifica{"InterruttoreNumero", R"({"ticket":1})", RIFIUTO},
        CasoDecodifica{"InterruttoreStringa", R"({"ticket":"true"})", RIFIUTO},
        CasoDecodifica{"InterruttoreNull", R"({"ticket":null})", RIFIUTO},
        // silenzio
        CasoDecodifica{"Silenzio7", R"({"silenzio":7})",
                       con([](Preferenze& p) { p.silenzio = 7; })},
        CasoDecodifica{"Silenzio0", R"({"silenzio":0})", PREDEFINITE},
        CasoDecodifica{"Silenzio255", R"({"silenzio":255})",
                       con([](Preferenze& p) { p.silenzio = 255; })},
        CasoDecodifica{"Silenzio256", R"({"silenzio":256})", RIFIUTO},
        CasoDecodifica{"Silenzio300", R"({"silenzio":300,"ticket":false})", RIFIUTO},
        CasoDecodifica{"SilenzioNegativo", R"({"silenzio":-1})", RIFIUTO},
        CasoDecodifica{"SilenzioMenoZero", R"({"silenzio":-0})", RIFIUTO},
        CasoDecodifica{"SilenzioConFrazione", R"({"ticket":false,"silenzio":3.0})", RIFIUTO},
        CasoDecodifica{"SilenzioEsponente", R"({"silenzio":1e2})", RIFIUTO},
        CasoDecodifica{"SilenzioEsponenteMaiuscolo", R"({"silenzio":1E0})", RIFIUTO},
        CasoDecodifica{"SilenzioOltre64Bit", R"({"silenzio":18446744073709551616})", RIFIUTO},
        CasoDecodifica{"SilenzioBooleano", R"({"silenzio":true})", RIFIUTO},
        CasoDecodifica{"SilenzioStringa", R"({"silenzio":"7"})", RIFIUTO},
        CasoDecodifica{"SilenzioNull", R"({"silenzio":null})", RIFIUTO},
        CasoDecodifica{"SilenzioZeriIniziali", R"({"silenzio":07})", RIFIUTO},
        // kiosk_path
        CasoDecodifica{"KioskPathNull", R"({"kiosk_path":null})", RIFIUTO},
        CasoDecodifica{"KioskPathSenzaBarra", R"({"kiosk_path":"kiosk"})",
                       con([](Preferenze& p) { p.kiosk_path = "kiosk"; })},
        CasoDecodifica{
            "KioskPathConEscape", R"({"kiosk_path":"/\u00e8\n\"\\\ud83d\ude00"})",
            con([](Preferenze& p) { p.kiosk_path = "/\xC3\xA8\n\"\\\xF0\x9F\x98\x80"; })},
        CasoDecodifica{"KioskPathNumero", R"({"kiosk_path":1})", RIFIUTO},
        CasoDecodifica{"KioskPathSurrogatoSolo", R"({"kiosk_path":"\ud800"})", RIFIUTO},
        // Surroundings
        CasoDecodifica{"SpaziAttorno", " \t\r\n{\"ticket\" : false}\n \r\t\n",
                       con([](Preferenze& p) { p.ticket = false; })},
        CasoDecodifica{"TestoDopoIlValore", "{} x", RIFIUTO},
        CasoDecodifica{"SecondoValore", "{}{}", RIFIUTO},
        CasoDecodifica{"VirgolaDopoIlValore", "[],", RIFIUTO},
        CasoDecodifica{"NulDopoIlValore", std::string("{}\0", 3), RIFIUTO},
        CasoDecodifica{"FormFeedNonESpazioJson", "{}\f", RIFIUTO},
        CasoDecodifica{"SpazioUnicodeNonESpazioJson", "{}\xC2\xA0", RIFIUTO},
        CasoDecodifica{"MarcaDiOrdineDeiByte", "\xEF\xBB\xBF{}", RIFIUTO},
        CasoDecodifica{"Commento", "{/* c */}", RIFIUTO},
        CasoDecodifica{"VirgolaFinaleInOggetto", R"({"ticket":false,})", RIFIUTO},
        CasoDecodifica{"VirgolaFinaleInElenco", "[false,]", RIFIUTO},
        CasoDecodifica{"OggettoNonChiuso", R"({"ticket":false)", RIFIUTO},
        // UTF-8
        CasoDecodifica{"Utf8NonValidoNelValore", "{\"kiosk_path\":\"/\xFF\"}", RIFIUTO},
        CasoDecodifica{"Utf8NonValidoInChiaveSconosciuta", "{\"x\xC3\x28\":1}", RIFIUTO},
        CasoDecodifica{"Utf8NonValidoDopoIlValore", "{} \xFF", RIFIUTO},
        CasoDecodifica{"SurrogatoCodificatoInUtf8", "{\"kiosk_path\":\"\xED\xA0\x80\"}", RIFIUTO}),
    [](const ::testing::TestParamInfo<CasoDecodifica>& caso) {
        // Names each test after its row, so a failure shows the case by name instead of by index.
        return std::string(caso.param.nome);
    });

// ---------------------------------------------------------------------------------------
// Encoding

TEST(CodificaPreferenze, PredefiniteTestoEsatto) {
    // The whole text is compared, so it fixes the order of the keys, the indent of two spaces, the
    // space after each colon and the absence of a final newline. The key order is also the order
    // that the list form is read in.
    EXPECT_EQ(lumora::codifica_preferenze(PREDEFINITE),
              "{\n"
              "  \"ticket\": true,\n"
              "  \"menzioni\": true,\n"
              "  \"bacheca\": true,\n"
              "  \"voti\": true,\n"
              "  \"eventi\": true,\n"
              "  \"altro\": true,\n"
              "  \"suoni\": true,\n"
              "  \"discord\": true,\n"
              "  \"silenzio\": 0,\n"
              "  \"kiosk\": false,\n"
              "  \"kiosk_path\": \"/\",\n"
              "  \"sc_musica\": true,\n"
              "  \"sc_mostra\": true,\n"
              "  \"sc_lettore\": true,\n"
              "  \"sc_mute\": true,\n"
              "  \"sc_notifiche\": true\n"
              "}");
}

TEST(CodificaPreferenze, RecordCambiatoConEscapeTestoEsatto) {
    const Preferenze p = con([](Preferenze& q) {
        q.ticket = false;
        q.discord = false;
        q.silenzio = 255;
        q.kiosk = true;
        q.sc_mute = false;
        q.kiosk_path = "/a\"b\\c/\n\r\t\b\f\x01\x1F\x7F \xC3\xA8\xE2\x82\xAC\xF0\x9F\x98\x80</x>";
    });
    EXPECT_EQ(lumora::codifica_preferenze(p),
              "{\n"
              "  \"ticket\": false,\n"
              "  \"menzioni\": true,\n"
              "  \"bacheca\": true,\n"
              "  \"voti\": true,\n"
              "  \"eventi\": true,\n"
              "  \"altro\": true,\n"
              "  \"suoni\": true,\n"
              "  \"discord\": false,\n"
              "  \"silenzio\": 255,\n"
              "  \"kiosk\": true,\n"
              "  \"kiosk_path\": \"/a\\\"b\\\\c/\\n\\r\\t\\b\\f\\u0001\\u001f\x7F "
              "\xC3\xA8\xE2\x82\xAC\xF0\x9F\x98\x80</x>\",\n"
              "  \"sc_musica\": true,\n"
              "  \"sc_mostra\": true,\n"
              "  \"sc_lettore\": true,\n"
              "  \"sc_mute\": false,\n"
              "  \"sc_notifiche\": true\n"
              "}");
}

TEST(CodificaPreferenze, AndataERitorno) {
    // The second record differs from the defaults in every field, so a field that the encoder left
    // out would come back with its default and fail the comparison.
    const std::vector<Preferenze> casi = {
        PREDEFINITE,
        Preferenze{false, false, false, false, false, false, false, false, 255, true, "", false,
                   false, false, false, false},
        con([](Preferenze& p) {
            p.silenzio = 3;
            // The length of 12 is needed because the text contains a NUL: five single bytes, three
            // for U+2028 and four for U+10FFFF, the highest code point.
            p.kiosk_path = std::string("/\x00\x1F\"\\\xE2\x80\xA8\xF4\x8F\xBF\xBF", 12);
        }),
    };
    for (const Preferenze& p : casi) {
        const std::optional<Preferenze> letto =
            lumora::decodifica_preferenze(lumora::codifica_preferenze(p));
        // Stops here when the encoded text is refused, because the next line dereferences the
        // result. The message shows the text that could not be read back.
        ASSERT_TRUE(letto.has_value()) << lumora::codifica_preferenze(p);
        EXPECT_EQ(*letto, p);
    }
}

// ---------------------------------------------------------------------------------------
// The file

class FilePreferenze : public ::testing::Test {
protected:
    CartellaTemporanea cartella;
    // The folders "dati" and "app" do not exist at first. This is how the tests can tell a load
    // that creates nothing from a save that creates its folders.
    fs::path file() const {
        return cartella.percorso() / "dati" / "app" / lumora::NOME_FILE_PREFERENZE;
    }
    // Puts raw bytes in place without the encoder, so that broken or unusual contents can be
    // tested. The folders are made before the write.
    void scrivi_testo(const std::string& testo) {
        fs::create_directories(file().parent_path());
        ASSERT_TRUE(lumora::util::scrivi_file_atomico(file(), testo));
    }
};

// With no path there is nowhere to read or write: loading gives the defaults and saving does
// nothing. The check on the folder shows that no substitute file was made there.
TEST_F(FilePreferenze, SenzaPercorsoPredefiniteENessunaScrittura) {
    EXPECT_EQ(lumora::carica_preferenze_da(std::nullopt), PREDEFINITE);
    lumora::salva_preferenze_in(std::nullopt, con([](Preferenze& p) { p.ticket = false; }));
    EXPECT_TRUE(nomi_in(cartella.percorso()).empty());
}

// Loading must not leave a default file or even the folders behind, so the temporary folder has to
// be still empty.
TEST_F(FilePreferenze, FileMancanteDaPredefiniteENonCreaNulla) {
    EXPECT_EQ(lumora::carica_preferenze_da(file()), PREDEFINITE);
    EXPECT_TRUE(nomi_in(cartella.percorso()).empty());
}

TEST_F(FilePreferenze, FileGuastoDaPredefiniteELoLasciaComE) {
    // All but the empty text contain ticket set to false, which differs from the default. A
    // decoder that kept what it had read before the error would therefore be noticed.
    const std::vector<std::string> guasti = {
        R"({"ticket":false,"ticket":false})",
        "{\"ticket\":false}\n\xFF",
        "\xEF\xBB\xBF{\"ticket\":false}",
        R"({"ticket":false,"silenzio":3.0})",
        "",
        "{\"ticket\":false,\"a\":" + std::string(20000, '[') + std::string(20000, ']') + "}",
    };
    for (const std::string& testo : guasti) {
        scrivi_testo(testo);
        EXPECT_EQ(lumora::carica_preferenze_da(file()), PREDEFINITE) << testo;
        // The unreadable file is left byte for byte as it was. Loading neither repairs nor
        // replaces it, so its contents can still be recovered by hand.
        EXPECT_EQ(lumora::util::leggi_file(file()), testo);
    }
}

TEST_F(FilePreferenze, CartellaAlPostoDelFileDaPredefinite) {
    // Makes a folder with the file's own name, so the path exists but cannot be read as a file.
    // This must end in the defaults as a missing file does.
    fs::create_directories(file());
    EXPECT_EQ(lumora::carica_preferenze_da(file()), PREDEFINITE);
}

TEST_F(FilePreferenze, SalvaCreaLeCartelleEIlCaricamentoRileggeIlRecord) {
    Preferenze p = PREDEFINITE;
    // The switch starts on, so flipping it stores false. With the other two changes the record
    // covers a switch, a number and a text with a character beyond ASCII.
    lumora::inverti_preferenza(p, "ticket");
    p.silenzio = 2;
    p.kiosk_path = "/serata/\xC3\xA8";
    lumora::salva_preferenze_in(file(), p);

    // The file holds exactly the encoder's text, with nothing added before or after. The load on
    // the next line then goes through the decoder.
    EXPECT_EQ(lumora::util::leggi_file(file()), lumora::codifica_preferenze(p));
    EXPECT_EQ(lumora::carica_preferenze_da(file()), p);
    // Nothing but the file itself is left in its folder.
    EXPECT_EQ(nomi_in(file().parent_path()), std::vector<std::string>{"preferenze.json"});
}

TEST_F(FilePreferenze, SalvaSostituisceTuttoIlContenuto) {
    // The old content is 5002 bytes, far longer than the new text. If the save overwrote only the
    // beginning, the old tail would remain and the comparison would fail.
    scrivi_testo(std::string(5000, ' ') + "{}");
    lumora::salva_preferenze_in(file(), PREDEFINITE);
    EXPECT_EQ(lumora::util::leggi_file(file()), lumora::codifica_preferenze(PREDEFINITE));
}

TEST_F(FilePreferenze, SalvaNonScriveDentroIlFileEsistente) {
    // The new record goes to a new file renamed over the old one: a second name of the
    // old file keeps the old bytes, which an in-place rewrite (and a torn write) would not.
    scrivi_testo("{}");
    const fs::path altro_nome = cartella.percorso() / "collegamento";
    // Both names refer to the same file on disk. They are in the same temporary folder tree,
    // because a hard link cannot cross file systems.
    fs::create_hard_link(file(), altro_nome);
    lumora::salva_preferenze_in(file(), con([](Preferenze& p) { p.voti = false; }));
    // The second name still leads to the old file, while the original path now leads to the new
    // one, as the next line confirms.
    EXPECT_EQ(lumora::util::leggi_file(altro_nome), "{}");
    EXPECT_EQ(lumora::carica_preferenze_da(file()).voti, false);
}

TEST_F(FilePreferenze, ScritturaImpossibileIgnorata) {
    // The parent "folder" is a regular file: neither the folder nor the file can be made.
    const fs::path occupato = cartella.percorso() / "occupato";
    // This file takes the place that a folder would need, so every path below it is impossible.
    ASSERT_TRUE(lumora::util::scrivi_file_atomico(occupato, "x"));
    const fs::path bersaglio = occupato / "sotto" / lumora::NOME_FILE_PREFERENZE;
    // The function returns nothing, so success here means that no exception escapes and, below,
    // that the obstacle keeps its content.
    lumora::salva_preferenze_in(bersaglio, PREDEFINITE);
    EXPECT_EQ(lumora::util::leggi_file(occupato), "x");
    // Loading from the same impossible path is treated like a missing file and gives the defaults.
    EXPECT_EQ(lumora::carica_preferenze_da(bersaglio), PREDEFINITE);
}

// ---------------------------------------------------------------------------------------
// Flipping and shortcuts

struct CasoInverti {
    std::string chiave;
    // A pointer to the one switch that the key must flip. The table below pairs each key with its
    // switch.
    bool Preferenze::*interruttore;  // null: nothing changes
};

TEST(InvertiPreferenza, OgniInterruttoreSoloIlSuo) {
    // The null rows are of several kinds. "silenzio" and "kiosk_path" are real fields but not
    // switches, "musica" is a shortcut's id and not its key, and the others differ by case, a
    // space, a missing ending or a NUL. The last needs its length of 7, since the literal would
    // otherwise stop after "ticket" and match.
    const std::vector<CasoInverti> casi = {
        {"ticket", &Preferenze::ticket},
        {"menzioni", &Preferenze::menzioni},
        {"bacheca", &Preferenze::bacheca},
        {"voti", &Preferenze::voti},
        {"eventi", &Preferenze::eventi},
        {"altro", &Preferenze::altro},
        {"suoni", &Preferenze::suoni},
        {"discord", &Preferenze::discord},
        {"kiosk", &Preferenze::kiosk},
        {"sc_musica", &Preferenze::sc_musica},
        {"sc_mostra", &Preferenze::sc_mostra},
        {"sc_lettore", &Preferenze::sc_lettore},
        {"sc_mute", &Preferenze::sc_mute},
        {"sc_notifiche", &Preferenze::sc_notifiche},
        {"silenzio", nullptr},
        {"kiosk_path", nullptr},
        {"", nullptr},
        {"Ticket", nullptr},
        {"ticket ", nullptr},
        {"tick", nullptr},
        {std::string("ticket\0", 7), nullptr},
        {"musica", nullptr},
    };
    // The two fields that are not switches get values other than their defaults, so a flip that
    // reset them would be noticed.
    const Preferenze base = con([](Preferenze& p) {
        p.silenzio = 4;
        p.kiosk_path = "/x";
    });
    for (const CasoInverti& caso : casi) {
        Preferenze p = base;
        lumora::inverti_preferenza(p, caso.chiave);
        // The expected record is a copy of the base with at most one switch changed. Comparing
        // whole records shows both that the right switch moved and that no other did.
        Preferenze atteso = base;
        if (caso.interruttore != nullptr)
            atteso.*(caso.interruttore) = !(base.*(caso.interruttore));
        EXPECT_EQ(p, atteso) << "chiave \"" << caso.chiave << "\"";
        // A second flip must bring back the base record, which proves that the call inverts the
        // switch and does not just set it to a fixed value.
        lumora::inverti_preferenza(p, caso.chiave);
        EXPECT_EQ(p, base) << "chiave \"" << caso.chiave << "\" due volte";
    }
}

// A shortcut that has a switch follows it; an id without one counts as on.
TEST(ScorciatoiaAttiva, SegueIlSuoInterruttoreEGliAltriIdSonoAttivi) {
    const std::vector<std::pair<std::string, bool Preferenze::*>> scorciatoie = {
        {"musica", &Preferenze::sc_musica},       {"mostra", &Preferenze::sc_mostra},
        {"lettore", &Preferenze::sc_lettore},     {"mute", &Preferenze::sc_mute},
        {"notifiche", &Preferenze::sc_notifiche},
    };
    for (const auto& [id, interruttore] : scorciatoie) {
        // A new copy for each shortcut, so that just one switch is off at a time.
        Preferenze p = PREDEFINITE;
        EXPECT_TRUE(lumora::scorciatoia_attiva(p, id)) << id;
        p.*interruttore = false;
        EXPECT_FALSE(lumora::scorciatoia_attiva(p, id)) << id;
        // The other shortcuts do not follow this switch.
        for (const auto& [altro_id, altro] : scorciatoie) {
            // Pointers to members can be compared, so this leaves out the shortcut whose switch
            // was just turned off and expects the other four to be still on.
            if (altro != interruttore) {
                EXPECT_TRUE(lumora::scorciatoia_attiva(p, altro_id)) << id << " " << altro_id;
            }
        }
    }
    // With all five switches off, an answer of true cannot come from one of them. It must come
    // from the rule for unknown ids.
    const Preferenze tutte_spente = con([](Preferenze& p) {
        p.sc_musica = p.sc_mostra = p.sc_lettore = p.sc_mute = p.sc_notifiche = false;
    });
    // Ids are matched whole and by case. "sc_musica" is the key of the switch and not the
    // shortcut's id, so it counts as unknown here and gives true although that switch is off.
    for (const char* id : {"", "Musica", "sc_musica", "altro", "musica "}) {
        EXPECT_TRUE(lumora::scorciatoia_attiva(tutte_spente, id)) << id;
    }
}
