// The activity file: its exact text, strict reading, and the file on disk.
#include "notifiche/attivita.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "banco_notifiche.hpp"
#include "shell/contesto.hpp"
#include "util/file.hpp"
#include "util/json.hpp"

using lumora::Voce;

namespace {

// Pins the exact bytes, since a decoding test would accept any layout: two spaces per level, keys
// in the order title, body, path, kind, at, and no newline after the closing bracket. Empty
// strings are written out rather than left off, because the strict reader refuses an object that
// lacks a key, as the senza_at case shows.
TEST(CodificaAttivita, UnaVoceNelFormatoIndentato) {
    EXPECT_EQ(lumora::codifica_attivita({Voce{"Ciao", "", "/", "", 5}}),
              "[\n"
              "  {\n"
              "    \"title\": \"Ciao\",\n"
              "    \"body\": \"\",\n"
              "    \"path\": \"/\",\n"
              "    \"kind\": \"\",\n"
              "    \"at\": 5\n"
              "  }\n"
              "]");
}

// An empty list stays on one line, with no newline between the brackets. In the second list at is
// a bare signed integer, so -3 and 0 are written as they are.
TEST(CodificaAttivita, ElencoVuotoEPiuVoci) {
    EXPECT_EQ(lumora::codifica_attivita({}), "[]");
    EXPECT_EQ(
        lumora::codifica_attivita({Voce{"a", "b", "/x", "k", -3}, Voce{"c", "d", "store:", "", 0}}),
        "[\n  {\n    \"title\": \"a\",\n    \"body\": \"b\",\n    \"path\": \"/x\",\n    \"kind\": "
        "\"k\",\n"
        "    \"at\": -3\n  },\n  {\n    \"title\": \"c\",\n    \"body\": \"d\",\n    \"path\": "
        "\"store:\",\n"
        "    \"kind\": \"\",\n    \"at\": 0\n  }\n]");
}

TEST(CodificaAttivita, EscapeDelleStringhe) {
    const std::string testo =
        lumora::codifica_attivita({Voce{"a\"b\\c\b\f\n\r\t\x01\x1f/\xC3\xA9\x7f", "", "/", "", 1}});
    // The expected text joins a raw literal, where backslashes are the characters sought in the
    // output, with an ordinary one, where \xC3\xA9\x7f stand for real bytes. Merging them into one
    // raw literal would search for the wrong text.
    EXPECT_NE(testo.find(R"("title": "a\"b\\c\b\f\n\r\t\u0001\u001f/)"
                         "\xC3\xA9\x7f\""),
              std::string::npos)
        << testo;
}

// The reader returns an optional, so equality with the list also requires that the text was
// accepted. Both ends of the 64-bit range are included: a reader passing numbers through a double
// would lose INT64_MAX, which a double cannot hold exactly.
TEST(CodificaAttivita, AndataERitorno) {
    const std::vector<Voce> voci{
        Voce{"T\xC3\xADtolo \"uno\"", "riga\nriga", "/a?b=c#d", "Menzione", 1700000000},
        Voce{"", "", "store:", "x", INT64_MIN}, Voce{"z", "z", "/", "z", INT64_MAX}};
    EXPECT_EQ(lumora::decodifica_attivita(lumora::codifica_attivita(voci)), voci);
}

// One row of the reading table. A refused text and a valid empty list are different results here:
// "[]" expects an engaged optional holding no entries, an empty file expects no value.
// leggi_attivita later turns both into an empty list, so only this table tells them apart.
struct CasoLettura {
    const char* nome;
    std::string testo;
    std::optional<std::vector<Voce>> atteso;  // none: refused
};

class DecodificaAttivita : public ::testing::TestWithParam<CasoLettura> {};

TEST_P(DecodificaAttivita, Tabella) {
    EXPECT_EQ(lumora::decodifica_attivita(GetParam().testo), GetParam().atteso) << GetParam().testo;
}

// A bare object without the list's brackets, so a case can wrap it, follow it with another
// element, or drop its last brace to add one more member. As it stands it is also the "oggetto"
// case, refused because the top level must be a list.
const std::string UNA = R"({"title":"t","body":"b","path":"/p","kind":"k","at":7})";
const Voce VOCE_UNA{"t", "b", "/p", "k", 7};

// The argument goes into the JSON as it is, unquoted, so a case can supply any token:
// con_at("7.0") tests a number with a point, con_at("\"7\"") a string.
std::string con_at(const std::string& at) {
    return R"([{"title":"t","body":"b","path":"/p","kind":"k","at":)" + at + "}]";
}

// Accepted texts come first, then refused ones, apart from the nesting pair. A title nested inside
// a skipped value does not count as a repeat, while a second title in the entry itself refuses the
// file. For nesting, the list and the entry plus 126 arrays make 128 levels, which pass; 127
// arrays make 129, which do not. The cases with a NUL build the string with an explicit length or
// count, as a plain literal would end at the NUL and leave a valid text.
INSTANTIATE_TEST_SUITE_P(
    Casi, DecodificaAttivita,
    ::testing::Values(
        CasoLettura{"vuota", "[]", std::vector<Voce>{}},
        CasoLettura{"vuota_spazi", " \t\r\n[ \n ]\n\t ", std::vector<Voce>{}},
        CasoLettura{"una", "[" + UNA + "]", std::vector<Voce>{VOCE_UNA}},
        CasoLettura{"ordine_chiavi_libero",
                    R"([{"at":7,"kind":"k","path":"/p","body":"b","title":"t"}])",
                    std::vector<Voce>{VOCE_UNA}},
        CasoLettura{
            "chiave_in_piu_saltata",
            R"([{"title":"t","x":[1,{"y":null,"title":2}],"body":"b","path":"/p","kind":"k","at":7,"z":{}}])",
            std::vector<Voce>{VOCE_UNA}},
        CasoLettura{"forma_array", R"([["t","b","/p","k",7]])", std::vector<Voce>{VOCE_UNA}},
        CasoLettura{"forme_mescolate", "[" + UNA + R"(,["u","","/","",-1]])",
                    std::vector<Voce>{VOCE_UNA, Voce{"u", "", "/", "", -1}}},
        CasoLettura{"at_negativo", con_at("-5"), std::vector<Voce>{Voce{"t", "b", "/p", "k", -5}}},
        CasoLettura{"at_zero", con_at("0"), std::vector<Voce>{Voce{"t", "b", "/p", "k", 0}}},
        CasoLettura{"at_massimo", con_at("9223372036854775807"),
                    std::vector<Voce>{Voce{"t", "b", "/p", "k", INT64_MAX}}},
        CasoLettura{"at_minimo", con_at("-9223372036854775808"),
                    std::vector<Voce>{Voce{"t", "b", "/p", "k", INT64_MIN}}},
        CasoLettura{"percorso_qualsiasi", R"([["t","b","https://altro.example/x","k",1]])",
                    std::vector<Voce>{Voce{"t", "b", "https://altro.example/x", "k", 1}}},
        // Refused: the whole file reads as an empty list.
        CasoLettura{"file_vuoto", "", std::nullopt},
        CasoLettura{"bom", "\xEF\xBB\xBF[]", std::nullopt},
        CasoLettura{"oggetto", UNA, std::nullopt}, CasoLettura{"scalare", "5", std::nullopt},
        CasoLettura{"testo_dopo", "[] x", std::nullopt},
        CasoLettura{"secondo_valore", "[][]", std::nullopt},
        CasoLettura{"commento", "/* c */ []", std::nullopt},
        CasoLettura{"senza_at", R"([{"title":"t","body":"b","path":"/p","kind":"k"}])",
                    std::nullopt},
        CasoLettura{"at_stringa", con_at("\"7\""), std::nullopt},
        CasoLettura{"at_frazione", con_at("1.5"), std::nullopt},
        CasoLettura{"at_intero_con_punto", con_at("7.0"), std::nullopt},
        CasoLettura{"at_esponente", con_at("1e2"), std::nullopt},
        CasoLettura{"at_troppo_grande", con_at("9223372036854775808"), std::nullopt},
        CasoLettura{"at_troppo_piccolo", con_at("-9223372036854775809"), std::nullopt},
        CasoLettura{"at_null", con_at("null"), std::nullopt},
        CasoLettura{"titolo_null", R"([{"title":null,"body":"b","path":"/p","kind":"k","at":7}])",
                    std::nullopt},
        CasoLettura{"titolo_numero", R"([{"title":1,"body":"b","path":"/p","kind":"k","at":7}])",
                    std::nullopt},
        CasoLettura{"chiave_ripetuta",
                    R"([{"title":"t","title":"u","body":"b","path":"/p","kind":"k","at":7}])",
                    std::nullopt},
        CasoLettura{"titolo_oggetto", R"([{"title":{},"body":"b","path":"/p","kind":"k","at":7}])",
                    std::nullopt},
        CasoLettura{"array_corto", R"([["t","b","/p","k"]])", std::nullopt},
        CasoLettura{"array_lungo", R"([["t","b","/p","k",7,8]])", std::nullopt},
        CasoLettura{"array_tipo_errato", R"([["t","b","/p",7,"k"]])", std::nullopt},
        CasoLettura{"array_annidato", R"([["t","b","/p","k",[7]]])", std::nullopt},
        CasoLettura{"elemento_scalare", "[" + UNA + ",3]", std::nullopt},
        CasoLettura{"errore_dopo_voci_buone", "[" + UNA + R"(,{"title":"t"}])", std::nullopt},
        CasoLettura{"troncato", "[" + UNA, std::nullopt},
        CasoLettura{"non_utf8", "[[\"\xFF\",\"b\",\"/\",\"k\",1]]", std::nullopt},
        // Nesting: the list and the entry are two levels, a skipped value may add the rest.
        CasoLettura{"annidamento_al_limite",
                    "[" + UNA.substr(0, UNA.size() - 1) + ",\"x\":" + std::string(126, '[') +
                        std::string(126, ']') + "}]",
                    std::vector<Voce>{VOCE_UNA}},
        CasoLettura{"annidamento_oltre_il_limite",
                    "[" + UNA.substr(0, UNA.size() - 1) + ",\"x\":" + std::string(127, '[') +
                        std::string(127, ']') + "}]",
                    std::nullopt},
        CasoLettura{"nul_e_testo_dopo", std::string("[]\0x", 4), std::nullopt},
        CasoLettura{"nul_dopo_una_voce", "[" + UNA + "]" + std::string(1, '\0') + "junk",
                    std::nullopt}),
    [](const auto& caso) { return std::string(caso.param.nome); });

// ------------------------------------------------------------------ the file

class FileAttivita : public lumora::prova::BancoNotifiche {};

// The path is known before the file exists, and a missing file is a normal start that reads as an
// empty list.
TEST_F(FileAttivita, SenzaFileElencoVuoto) {
    EXPECT_EQ(lumora::percorso_attivita(app_), file_attivita());
    EXPECT_TRUE(lumora::leggi_attivita(app_).empty());
}

// The first assertion is the precondition that gives the test its meaning: the fixture has not
// made the data folder, so the save must have created it. Saving an empty list writes a file
// holding "[]" and does not delete it.
TEST_F(FileAttivita, SvuotareScriveDueCaratteriECreaLaCartella) {
    ASSERT_FALSE(std::filesystem::exists(cartella_));
    lumora::salva_attivita(app_, {});
    EXPECT_EQ(lumora::util::leggi_file(file_attivita()), "[]");
    EXPECT_TRUE(lumora::leggi_attivita(app_).empty());
}

TEST_F(FileAttivita, ScritturaELetturaRestituisconoLElenco) {
    const std::vector<Voce> voci{Voce{"a", "b", "/c", "d", 1}, Voce{"e", "f", "store:", "", 2}};
    lumora::salva_attivita(app_, voci);
    // Ties the file to the encoder: the bytes on disk are exactly the encoder's text, with nothing
    // added around it.
    EXPECT_EQ(lumora::util::leggi_file(file_attivita()), lumora::codifica_attivita(voci));
    EXPECT_EQ(lumora::leggi_attivita(app_), voci);
    // Only the file remains in the folder: no temporary file is left behind.
    std::size_t file = 0;
    for ([[maybe_unused]] const auto& v : std::filesystem::directory_iterator(cartella_)) ++file;
    EXPECT_EQ(file, 1u);
}

// The text breaks off after one complete entry and a comma. That good entry is not salvaged:
// reading is all or nothing.
TEST_F(FileAttivita, FileGuastoSiLeggeVuoto) {
    std::filesystem::create_directories(cartella_);
    std::ofstream(file_attivita()) << "[" << UNA << ",";
    EXPECT_TRUE(lumora::leggi_attivita(app_).empty());
}

TEST_F(FileAttivita, FileAnnidatoTroppoProfondoSiLeggeVuoto) {
    std::filesystem::create_directories(cartella_);
    // A well-formed entry whose unknown member, skipped when read, nests 20,000 deep.
    std::ofstream(file_attivita())
        << "[" << UNA.substr(0, UNA.size() - 1) << ",\"x\":" << std::string(20000, '[')
        << std::string(20000, ']') << "}]";
    EXPECT_TRUE(lumora::leggi_attivita(app_).empty());
}

// The folder loses its write permission but the file keeps its own. Overwriting the file in place
// would therefore still succeed and leave "[]"; the old text survives only if saving has to create
// or rename something in the folder.
TEST_F(FileAttivita, ScritturaFallitaLasciaIlFileComEra) {
    std::filesystem::create_directories(cartella_);
    lumora::salva_attivita(app_, {Voce{"a", "b", "/c", "d", 1}});
    const auto prima = lumora::util::leggi_file(file_attivita());
    // A folder that cannot be written to: the write fails and is ignored.
    std::filesystem::permissions(
        cartella_, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    // A process such as one run by root passes this check despite the mode bits. The save would
    // then succeed and the final comparison fail for no fault of the code, so the test is skipped,
    // once the folder's rights are restored.
    if (::access(cartella_.string().c_str(), W_OK) == 0) {
        std::filesystem::permissions(cartella_, std::filesystem::perms::owner_all);
        GTEST_SKIP() << "running with rights that ignore folder permissions";
    }
    lumora::salva_attivita(app_, {});
    // Restored before the comparison, so a failed expectation does not leave a folder that cannot
    // be cleaned up.
    std::filesystem::permissions(cartella_, std::filesystem::perms::owner_all);
    EXPECT_EQ(lumora::util::leggi_file(file_attivita()), prima);
}

// ------------------------------------------------------------------ limits

std::string ripeti(std::string_view unita, std::size_t volte) {
    std::string testo;
    // The final size is known, so the text is allocated once. Whole units are appended, so a
    // multi-byte character is never split.
    testo.reserve(unita.size() * volte);
    for (std::size_t i = 0; i < volte; ++i) testo += unita;
    return testo;
}

// The limits count characters, not bytes: 120 two-byte letters make a title of 240 bytes that must
// survive whole. A cut by bytes would halve it, or could split a character and leave text that is
// not UTF-8, which the reader refuses.
TEST(LimitaVoce, OgniCampoTieneIlSuoNumeroDiCaratteri) {
    const std::string e = "\xC3\xA8";             // two bytes
    const std::string ciak = "\xF0\x9F\x8E\xAC";  // four bytes
    const Voce al_limite{ripeti(e, 120), ripeti("b", 300),
                         "/" + ripeti(ciak, lumora::MASSIMO_PERCORSO_VOCE - 1), ripeti("k", 40),
                         -1};
    EXPECT_EQ(lumora::limita_voce(al_limite), al_limite);
    // Each text field goes past its limit, the path by three characters, and the result must be
    // the earlier entry again: the excess is dropped from the end, with no ellipsis added. The
    // negative at passes through untouched.
    const Voce oltre{al_limite.title + e, al_limite.body + "b", al_limite.path + ciak + "/x",
                     al_limite.kind + "k", -1};
    EXPECT_EQ(lumora::limita_voce(oltre), al_limite);
}

class FileAttivitaGrandi : public lumora::prova::BancoNotifiche {
protected:
    // Writes straight to disk, bypassing the cut that salva_attivita applies, so a test can set up
    // oversized or padded files. Binary mode and truncation make the file exactly the given bytes,
    // which the test at the byte bound relies on.
    void scrivi(const std::string& testo) {
        std::filesystem::create_directories(cartella_);
        std::ofstream(file_attivita(), std::ios::binary | std::ios::trunc) << testo;
    }
};

TEST_F(FileAttivitaGrandi, NotifyConUnPercorsoEnormeRegistraIlPercorsoTagliato) {
    crea_principale();
    // The longest call the bridge takes for notify, and one past it.
    const std::string enorme =
        "/forum/" + std::string(lumora::shell::LIMITE_CHIAMATA_PREDEFINITO - 1024, 'x');
    // Sends the call as the page would, then runs the pending work before the UI queue, so that
    // what the work hands to the UI thread is also done when the lambda returns. Without this the
    // checks on the reply and the file could run too early.
    const auto chiama = [&](const std::string& percorso) {
        lumora::util::JsonOrdinato argomenti{
            {"title", "Titolo"}, {"body", "Corpo"}, {"path", percorso}, {"kind", "ping"}};
        auto risposta = backend_->invoca("main", "notify", argomenti.dump());
        lavori().esegui_in_attesa();
        backend_->esegui_coda();
        return risposta;
    };
    const auto risposta = chiama(enorme);
    ASSERT_TRUE(risposta->arrivata());
    ASSERT_TRUE(risposta->ok()) << risposta->json();

    const auto voci = lumora::leggi_attivita(app_);
    ASSERT_EQ(voci.size(), 1u);
    // The path is plain ASCII, so its size in bytes equals its count of characters and can be
    // compared with the limit directly.
    EXPECT_EQ(voci[0].path.size(), lumora::MASSIMO_PERCORSO_VOCE);
    EXPECT_TRUE(enorme.starts_with(voci[0].path));
    // Reading also cuts, so the entry's length alone would not show what was stored. The small
    // file proves that the path was cut before it was written.
    EXPECT_LT(std::filesystem::file_size(file_attivita()), 4096u);
    EXPECT_EQ(lumora::attivita_in_memoria(app_), voci);

    // Past the bound the call is refused whole: nothing recorded.
    const auto oltre = chiama(enorme + std::string(2048, 'x'));
    // The path alone is now 7 - 1024 + 2048 = 1031 bytes over the limit. The refusal still arrives
    // as a reply, so the caller is not left waiting.
    ASSERT_TRUE(oltre->arrivata());
    EXPECT_FALSE(oltre->ok());
    EXPECT_EQ(lumora::leggi_attivita(app_), voci);
}

TEST_F(FileAttivitaGrandi, UnVecchioFileConVociEnormiSiLeggeTagliato) {
    const Voce enorme{std::string(100'000, 't'), std::string(100'000, 'b'),
                      "/" + std::string(200'000, 'p'), std::string(50'000, 'k'), 42};
    // The encoder does not cut, so the file really holds both entries in full, about 900,000 bytes
    // of text.
    scrivi(lumora::codifica_attivita({enorme, enorme}));
    // A precondition: above this bound the file would read as empty, and the test would no longer
    // be about cutting.
    ASSERT_LE(std::filesystem::file_size(file_attivita()), lumora::MASSIMO_BYTE_ATTIVITA);

    const auto voci = lumora::leggi_attivita(app_);
    ASSERT_EQ(voci.size(), 2u);
    for (const Voce& v : voci) {
        EXPECT_EQ(v.title.size(), 120u);
        EXPECT_EQ(v.body.size(), 300u);
        EXPECT_EQ(v.path.size(), lumora::MASSIMO_PERCORSO_VOCE);
        EXPECT_EQ(v.kind.size(), 40u);
        EXPECT_EQ(v.at, 42);
    }
    EXPECT_EQ(lumora::attivita_in_memoria(app_), voci);
}

TEST_F(FileAttivitaGrandi, UnFileOltreIlLimiteDiByteSiLeggeVuotoEVieneSostituito) {
    // Valid JSON padded to exactly the bound is read; one byte more and it is not.
    std::string testo = lumora::codifica_attivita({Voce{"a", "b", "/c", "d", 1}});
    // Trailing spaces are valid JSON, so the text parses at either length and only the size
    // decides. The subtraction is unsigned and needs the encoded text to be shorter than the
    // bound, which one small entry is.
    testo.append(lumora::MASSIMO_BYTE_ATTIVITA - testo.size(), ' ');
    scrivi(testo);
    EXPECT_EQ(lumora::leggi_attivita(app_).size(), 1u);
    scrivi(testo + " ");
    EXPECT_TRUE(lumora::leggi_attivita(app_).empty());

    // An old file with a ten-megabyte path: an empty list, until the next recording
    // replaces it.
    scrivi(lumora::codifica_attivita(
        {Voce{"t", "b", "/" + std::string(10 * 1024 * 1024, 'p'), "k", 1}}));
    EXPECT_TRUE(lumora::leggi_attivita(app_).empty());
    EXPECT_TRUE(lumora::attivita_in_memoria(app_).empty());
    // Recording starts from what can be read, here an empty list, so the new entry ends up alone
    // and the oversized file is replaced by a small one.
    lumora::registra_attivita(app_, Voce{"Nuova", "", "/n", "", 2});
    // The inner parentheses keep the macro from splitting the entry at its commas.
    EXPECT_EQ(lumora::leggi_attivita(app_), std::vector<Voce>{(Voce{"Nuova", "", "/n", "", 2})});
    EXPECT_LT(std::filesystem::file_size(file_attivita()), 1024u);
}

TEST_F(FileAttivitaGrandi, LaCopiaInMemoriaSiCaricaUnaVoltaESegueLeScrittureDelProcesso) {
    const Voce a{"A", "", "/a", "", 1};
    const Voce b{"B", "", "/b", "", 2};
    scrivi(lumora::codifica_attivita({a}));
    // Asking whether the copy is ready does not load it; otherwise this check would itself change
    // the state that the next line tests.
    EXPECT_FALSE(lumora::attivita_in_memoria_pronta(app_));
    lumora::carica_attivita(app_);
    EXPECT_TRUE(lumora::attivita_in_memoria_pronta(app_));

    // Loaded once: what happens to the file afterwards is not read again.
    scrivi(lumora::codifica_attivita({b}));
    EXPECT_EQ(lumora::attivita_in_memoria(app_), std::vector<Voce>{a});
    std::filesystem::remove(file_attivita());
    // A second load does nothing: had it read again, the removed file would have emptied the copy.
    lumora::carica_attivita(app_);
    EXPECT_EQ(lumora::attivita_in_memoria(app_), std::vector<Voce>{a});

    // This process's writes replace it, cut like the file.
    lumora::registra_attivita(app_, b);
    // The result is b alone, not b with a: the copy still held a, but the file was gone. Recording
    // therefore builds on the file's list and then replaces the copy with the result.
    EXPECT_EQ(lumora::attivita_in_memoria(app_), std::vector<Voce>{b});
    const Voce lunga{"L", "", "/" + std::string(5000, 'l'), "", 3};
    lumora::salva_attivita(app_, {lunga, a});
    // The saved path has 5,001 characters. If the copy took the list as passed in, it would differ
    // from the file until the next start; both must hold the cut entry.
    EXPECT_EQ(lumora::attivita_in_memoria(app_), lumora::leggi_attivita(app_));
    EXPECT_EQ(lumora::attivita_in_memoria(app_).front().path.size(), lumora::MASSIMO_PERCORSO_VOCE);
    lumora::salva_attivita(app_, {});
    EXPECT_TRUE(lumora::attivita_in_memoria(app_).empty());
}

class AttivitaSenzaCartella : public lumora::prova::BancoNotifiche {
protected:
    // The base fixture first builds an application with a data folder; costruisci(std::nullopt)
    // then puts one without a folder in its place, and the test's first expectation confirms it.
    void SetUp() override {
        BancoNotifiche::SetUp();
        smaltisci();
        costruisci(std::nullopt);
    }
};

// Without a folder, saving and recording are silent no-ops: they neither fail nor fall back to
// another place, and a later read finds nothing. The last check makes sure the fixture's usual
// folder was not created on the way.
TEST_F(AttivitaSenzaCartella, LetturaVuotaScritturaNulla) {
    EXPECT_FALSE(lumora::percorso_attivita(app_).has_value());
    lumora::salva_attivita(app_, {Voce{"a", "b", "/", "", 1}});
    lumora::registra_attivita(app_, Voce{"a", "b", "/", "", 1});
    EXPECT_TRUE(lumora::leggi_attivita(app_).empty());
    EXPECT_FALSE(std::filesystem::exists(cartella_));
}

}  // namespace
