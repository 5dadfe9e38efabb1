// "salva_bytes": strict Base64, the 40 MiB limit, the written file and the record.
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#include <sys/resource.h>

#include "banco_download.hpp"
#include "download/scaricamento.hpp"
#include "util/base64.hpp"
#include "util/utf8.hpp"

using namespace lumora;
using lumora::test::BancoDownload;
using lumora::test::Risposta;
using lumora::test::StatoLetto;
using lumora::test::VariabileAmbiente;
namespace fs = std::filesystem;

namespace {

// Calls the save command through a fixture and compares four things after it: the answer, the
// files in the folder, the record and the number of tray refreshes. Checks run in a fixed order:
// arguments, folder, Base64 with the size limit, then the write. A call refused before the write
// leaves the disk, the record and the tray count as they were. One that fails in the write records
// -1 and the file system's text. kIniziale is the record as it stands until a save reaches the
// write.
const StatoLetto kIniziale{-1, "", ""};

util::JsonOrdinato argomenti(const std::string& nome, std::string base64) {
    util::JsonOrdinato a = util::JsonOrdinato::object();
    a["nome"] = nome;
    // Moved because the text can be about 56 million characters long, and a copy would double
    // that.
    a["base64"] = std::move(base64);
    return a;
}

std::string ripeti(std::string_view pezzo, std::size_t volte) {
    std::string s;
    // The final length is known, so one reservation avoids regrowing the string during some 14
    // million appends.
    s.reserve(pezzo.size() * volte);
    for (std::size_t i = 0; i < volte; ++i) s.append(pezzo);
    return s;
}

class SalvaBytes : public BancoDownload {
protected:
    // Passes the command function itself to the fixture, and the tests read the answer as soon as
    // the call returns.
    Risposta salva(const std::string& nome, std::string base64) {
        return chiama_json(&lumora::salva_bytes, "salva_bytes", argomenti(nome, std::move(base64)));
    }
};

// An empty string in dati differs from none: the first means a successful save of an empty file,
// the second a refusal.
struct CasoBase64 {
    std::string testo;
    std::optional<std::string> dati;  ///< none: refused with `errore`
    std::string errore;
};

}  // namespace

TEST_F(SalvaBytes, Base64RigorosoTabella) {
    const std::vector<CasoBase64> casi = {
        {"aGVsbG8=", "hello", ""},
        {"aGVsbA==", "hell", ""},
        {"aGU=", "he", ""},
        {"AAECAwQF", std::string("\0\1\2\3\4\5", 6), ""},
        {"+/+/", "\xfb\xff\xbf", ""},
        // Nothing but white space, or nothing: an empty file.
        {"", "", ""},
        {" \n\t\r ", "", ""},
        // White space is trimmed at both ends only, Unicode White_Space included.
        {"aGVsbG8=\n", "hello", ""},
        {"\r\n aGVsbG8= \r\n", "hello", ""},
        {"\u00a0aGVsbG8=\u3000", "hello", ""},
        // A line break or a space inside is a foreign character.
        {"aGVs\nbG8=", std::nullopt, "Invalid symbol 10, offset 4."},
        {"aGVs bG8=", std::nullopt, "Invalid symbol 32, offset 4."},
        {"aGVsbG8-", std::nullopt, "Invalid symbol 45, offset 7."},
        {"aGVsbG8_", std::nullopt, "Invalid symbol 95, offset 7."},
        {"aGVs\u00e8bG8=", std::nullopt, "Invalid symbol 195, offset 4."},
        // Padding: required, only at the end, at most two.
        {"aGVsbG8", std::nullopt, "Invalid input length"},
        {"aGVsbA", std::nullopt, "Invalid input length"},
        {"aGVsb", std::nullopt, "Invalid input length"},
        {"aGVsbG8==", std::nullopt, "Invalid input length"},
        {"aGVs=G8=", std::nullopt, "Invalid padding"},
        {"aG==bG8=", std::nullopt, "Invalid padding"},
        {"====", std::nullopt, "Invalid padding"},
        {"a===", std::nullopt, "Invalid padding"},
        // Bits of the last symbol that reach no byte must be zero.
        {"aGVsbG9=", std::nullopt, "Invalid last symbol 57, offset 6."},
        {"aGVsbB==", std::nullopt, "Invalid last symbol 66, offset 5."},
        {"aGV=", std::nullopt, "Invalid last symbol 86, offset 2."},
    };
    for (const auto& caso : casi) {
        SCOPED_TRACE(caso.testo);
        // Starting without the folder makes the save create it, and keeps the file of an earlier
        // case out of the listing below.
        fs::remove_all(cartella());
        // The count keeps growing through the table, so each case compares against its own
        // starting value.
        const std::size_t tray_prima = refresh_tray();
        const Risposta r = salva("prova.bin", caso.testo);
        ASSERT_TRUE(r.arrivata);
        if (caso.dati) {
            ASSERT_TRUE(r.ok) << r.json;
            EXPECT_EQ(r.testo(), (cartella() / "prova.bin").string());
            EXPECT_EQ(leggi(cartella() / "prova.bin"), caso.dati);
            EXPECT_EQ(stato(), (StatoLetto{100, "Salvato", r.testo()}));
            // A save that reaches the write refreshes the tray twice, also when the write fails; a
            // refused one does not refresh it.
            EXPECT_EQ(refresh_tray(), tray_prima + 2);
        } else {
            ASSERT_FALSE(r.ok);
            EXPECT_EQ(r.testo(), caso.errore);
            // The shared decoder reports the same fault.
            EXPECT_EQ(util::decodifica_base64(util::rifila(caso.testo)).testo_errore(),
                      caso.errore);
            EXPECT_FALSE(fs::exists(cartella() / "prova.bin"));
            EXPECT_EQ(refresh_tray(), tray_prima);
        }
        EXPECT_EQ(nomi_in_cartella(),
                  caso.dati ? std::vector<std::string>{"prova.bin"} : std::vector<std::string>{});
    }
}

TEST_F(SalvaBytes, QuarantaMiBEsattiSalvatiUnByteInPiuRifiutato) {
    // 40 MiB is 3k + 1 bytes: k groups "QUJD" ("ABC"), then "QQ==" ("A").
    static_assert(LIMITE_SALVATAGGIO % 3 == 1);
    // Integer division gives k = 13,981,013 groups, that is 41,943,039 bytes, one short of the
    // limit.
    const std::size_t gruppi = LIMITE_SALVATAGGIO / 3;
    const std::string corpo = ripeti("QUJD", gruppi);
    // The final newline is trimmed before the size is judged, so it does not count against the
    // limit.
    const Risposta r = salva("grande.bin", corpo + "QQ==\n");
    ASSERT_TRUE(r.ok) << r.json;
    const auto scritto = leggi(cartella() / "grande.bin");
    ASSERT_TRUE(scritto.has_value());
    ASSERT_EQ(scritto->size(), LIMITE_SALVATAGGIO);
    // Compared inside EXPECT_TRUE because EXPECT_EQ would try to print both 40 MiB strings on a
    // mismatch.
    EXPECT_TRUE(*scritto == ripeti("ABC", gruppi) + "A");

    const StatoLetto prima = stato();
    const std::size_t tray_prima = refresh_tray();
    // "QUI=" decodes to two bytes, which makes 41,943,041, one over. This text is as long as the
    // accepted one without its newline, so the size check has to take the padding into account and
    // not just the length.
    const Risposta troppo = salva("troppo.bin", corpo + "QUI=");
    ASSERT_FALSE(troppo.ok);
    EXPECT_EQ(troppo.testo(), "file troppo grande");
    EXPECT_FALSE(fs::exists(cartella() / "troppo.bin"));
    EXPECT_EQ(stato(), prima);
    EXPECT_EQ(refresh_tray(), tray_prima);
    EXPECT_EQ(nomi_in_cartella(), std::vector<std::string>{"grande.bin"});
}

TEST_F(SalvaBytes, OltreIlLimiteMaMalformatoDaIlDifettoDelDecodificatore) {
    // The size is judged from the length, but a malformed payload keeps its own fault.
    const std::string testo = ripeti("QUJD", LIMITE_SALVATAGGIO / 3 + 1);
    // The faults sit in the middle, at the very end, near the start and in the spare bits of the
    // last symbol, so a check of just one part of the text would miss some.
    const std::vector<std::pair<std::size_t, std::string>> guasti = {
        {testo.size() / 2, "\n"}, {testo.size() - 1, "*"}, {4, "="}, {testo.size() - 4, "QR=="}};
    for (const auto& [posizione, sostituto] : guasti) {
        SCOPED_TRACE(sostituto);
        std::string rotto = testo;
        // Each replacement is as long as what it replaces, so the length stays a multiple of four
        // and a length fault cannot hide the intended one.
        rotto.replace(posizione, sostituto.size(), sostituto);
        // Taken from the decoder before the text is moved into the call below.
        const std::string atteso = util::decodifica_base64(rotto).testo_errore();
        ASSERT_FALSE(atteso.empty());
        const Risposta r = salva("rotto.bin", std::move(rotto));
        ASSERT_FALSE(r.ok);
        EXPECT_EQ(r.testo(), atteso);
    }
    EXPECT_EQ(stato(), kIniziale);
    EXPECT_TRUE(nomi_in_cartella().empty());
}

TEST_F(SalvaBytes, SovrascriveEResistaNellaCartella) {
    // The first content is the longer one, so bytes left over from it would show if the second
    // save did not replace the whole file.
    ASSERT_TRUE(salva("doppio.txt", util::codifica_base64("prima versione, piu lunga")).ok);
    const Risposta r = salva("doppio.txt", util::codifica_base64("seconda"));
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(leggi(cartella() / "doppio.txt"), "seconda");

    // A name from the page never leaves the folder.
    const Risposta fuori = salva("../../fuori.txt", util::codifica_base64("x"));
    ASSERT_TRUE(fuori.ok);
    // The slashes became underscores, which turns the whole path into a single name inside the
    // folder.
    EXPECT_EQ(fuori.testo(), (cartella() / ".._.._fuori.txt").string());
    EXPECT_FALSE(fs::exists(base_.percorso() / "fuori.txt"));
    EXPECT_EQ(nomi_in_cartella(), (std::vector<std::string>{".._.._fuori.txt", "doppio.txt"}));
}

TEST_F(SalvaBytes, UnCollegamentoNellaCartellaVieneSostituitoNonSeguito) {
    // A link in the folder pointing outside is replaced by the saved file; its
    // target is never written.
    ASSERT_TRUE(util::crea_cartelle(cartella()));
    const fs::path fuori = base_.percorso() / "fuori.txt";
    ASSERT_TRUE(util::scrivi_file_atomico(fuori, "intatto"));
    // Opening this name for writing would follow the link and change fuori. The target stays
    // intact only if the new file takes over the directory entry itself.
    fs::create_symlink(fuori, cartella() / "collegamento.txt");
    const Risposta r = salva("collegamento.txt", util::codifica_base64("nuovo"));
    ASSERT_TRUE(r.ok) << r.json;
    EXPECT_EQ(leggi(fuori), "intatto");
    EXPECT_FALSE(fs::is_symlink(cartella() / "collegamento.txt"));
    EXPECT_EQ(leggi(cartella() / "collegamento.txt"), "nuovo");
}

TEST_F(SalvaBytes, SenzaCartellaPrimaDiOgniAltroControllo) {
    // All three variables are unset because each can lead to a download folder.
    VariabileAmbiente a("XDG_DOWNLOAD_DIR", std::nullopt);
    VariabileAmbiente b("XDG_CONFIG_HOME", std::nullopt);
    VariabileAmbiente c("HOME", std::nullopt);
    // The second text is not valid Base64, yet the answer is still about the folder: that check
    // comes before decoding.
    for (const std::string testo : {"aGVsbG8=", "non base64!"}) {
        const Risposta r = salva("x.bin", testo);
        ASSERT_FALSE(r.ok);
        EXPECT_EQ(r.testo(), "cartella Download non trovata");
    }
    EXPECT_EQ(stato(), kIniziale);
    EXPECT_EQ(refresh_tray(), 0u);
}

TEST_F(SalvaBytes, ScritturaImpossibile) {
    // "." and ".." name the folder and its parent: refused as folders, nothing written.
    ASSERT_TRUE(fs::create_directories(cartella() / "cartella.bin"));
    // Sorted because directory_iterator gives entries in no set order, and the two listings are
    // compared as sequences.
    const auto nomi = [](const fs::path& p) {
        std::vector<fs::path> v{fs::directory_iterator(p), fs::directory_iterator()};
        std::sort(v.begin(), v.end());
        return v;
    };
    const auto sopra_prima = nomi(base_.percorso());
    // Cleaning leaves "." and ".." as they are, so they reach the writer, as does the name of an
    // existing folder.
    for (const std::string nome : {".", "..", "cartella.bin"}) {
        SCOPED_TRACE(nome);
        const std::size_t tray_prima = refresh_tray();
        const Risposta r = salva(nome, util::codifica_base64("dati"));
        ASSERT_FALSE(r.ok);
        EXPECT_EQ(r.testo(), "Is a directory");
        EXPECT_EQ(stato(), (StatoLetto{-1, "Download fallito: Is a directory", ""}));
        EXPECT_EQ(refresh_tray(), tray_prima + 2);
    }
    EXPECT_TRUE(fs::is_directory(cartella() / "cartella.bin"));
    EXPECT_TRUE(fs::is_empty(cartella() / "cartella.bin"));
    EXPECT_EQ(nomi_in_cartella(), std::vector<std::string>{"cartella.bin"});
    // For ".." the target is the parent of the download folder, so that level is compared too, to
    // catch a stray temporary file.
    EXPECT_EQ(nomi(base_.percorso()), sopra_prima);
}

TEST_F(SalvaBytes, ScritturaInterrottaLasciaIlFileDiPrima) {
    // The file system refuses the save half way through its pieces (a file size limit
    // of 1 MiB for this process): the file saved before stays whole, no temporary file
    // is left, and the record says why.
    ASSERT_TRUE(salva("dati.bin", util::codifica_base64("versione di prima")).ok);
    struct rlimit prima {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &prima), 0);
    // By default SIGXFSZ ends the process when a write passes the size limit. Ignored, it lets the
    // write fail with an error whose text is "File too large".
    const auto segnale_prima = std::signal(SIGXFSZ, SIG_IGN);
    // Starting from a copy keeps the hard limit. Lowering that as well could not be undone by an
    // unprivileged process.
    struct rlimit limite = prima;
    limite.rlim_cur = rlim_t{1024} * 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limite), 0);
    const Risposta r =
        salva("dati.bin", util::codifica_base64(std::string(std::size_t{3} * 1024 * 1024, 'x')));
    // Restored before the assertions, since a failing ASSERT returns from the test at once and
    // would leave the limit in force for the whole process.
    setrlimit(RLIMIT_FSIZE, &prima);
    std::signal(SIGXFSZ, segnale_prima);

    ASSERT_FALSE(r.ok);
    EXPECT_EQ(r.testo(), "File too large");
    EXPECT_EQ(stato(), (StatoLetto{-1, "Download fallito: File too large", ""}));
    EXPECT_EQ(leggi(cartella() / "dati.bin"), "versione di prima");
    EXPECT_EQ(nomi_in_cartella(), std::vector<std::string>{"dati.bin"});
}

TEST_F(SalvaBytes, CartellaNonCreabile) {
    // A file where the folder should be: creating it fails, then so does the write.
    ASSERT_TRUE(util::scrivi_file_atomico(cartella(), "non una cartella"));
    const Risposta r = salva("x.bin", util::codifica_base64("dati"));
    ASSERT_FALSE(r.ok);
    EXPECT_EQ(r.testo(), "Not a directory");
    EXPECT_EQ(stato(), (StatoLetto{-1, "Download fallito: Not a directory", ""}));
    // The file standing in the folder's place is neither removed nor replaced.
    EXPECT_EQ(leggi(cartella()), "non una cartella");
}

TEST_F(SalvaBytes, ArgomentiMancantiConITestiDellaShell) {
    // Sent as raw JSON, because argomenti fills in both keys with strings and could produce
    // neither a missing key nor a null.
    Risposta r = chiama(&lumora::salva_bytes, "salva_bytes", R"({"nome":"x"})");
    ASSERT_FALSE(r.ok);
    EXPECT_EQ(r.testo(),
              "invalid args `base64` for command `salva_bytes`: command salva_bytes missing "
              "required key base64");
    // An empty base64 is valid and would save an empty file, so the null name is the only fault
    // here.
    r = chiama(&lumora::salva_bytes, "salva_bytes", R"({"nome":null,"base64":""})");
    ASSERT_FALSE(r.ok);
    EXPECT_EQ(
        r.testo(),
        "invalid args `nome` for command `salva_bytes`: invalid type: null, expected a string");
    // Neither call got past its arguments, so the record has not changed.
    EXPECT_EQ(stato(), kIniziale);
}
