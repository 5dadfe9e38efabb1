// The page command "salva_bytes" decodes and writes on the task runtime, one save at a
// time in the order asked, and answers the page when its save has ended: the value,
// or the decoder's or the file system's fault.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "banco_download.hpp"
#include "lib/comandi.hpp"
#include "util/base64.hpp"
#include "util/file.hpp"

using namespace lumora;
using lumora::test::BancoDownload;
using lumora::test::Risposta;
using lumora::test::StatoLetto;
namespace fs = std::filesystem;

namespace {

class SalvaBytesInCorsia : public BancoDownload {
protected:
    /// Hands the call to the client's dispatcher; the answer fills in later.
    std::shared_ptr<Risposta> accoda(const std::string& nome, const std::string& base64) {
        auto esito = std::make_shared<Risposta>();
        shell::ChiamataComando c;
        c.comando = "salva_bytes";
        c.payload = util::JsonOrdinato{{"nome", nome}, {"base64", base64}};
        c.etichetta_finestra = "main";
        c.risposta = std::make_shared<shell::CanaleRisposta>([esito](bool ok, std::string testo) {
            esito->arrivata = true;
            esito->ok = ok;
            esito->json = std::move(testo);
        });
        EXPECT_TRUE(gestore_comandi(app_, c));
        return esito;
    }
};

TEST_F(SalvaBytesInCorsia, IlThreadUIRestaLiberoELeRisposteArrivanoInOrdineConGliErrori) {
    // A folder where the last save wants its file: the file system refuses the rename.
    ASSERT_TRUE(util::crea_cartelle(cartella() / "occupato"));
    const StatoLetto prima = stato();

    const auto primo = accoda("doppio.txt", util::codifica_base64("primo"));
    const auto secondo = accoda("doppio.txt", util::codifica_base64("secondo"));
    const auto malformato = accoda("rotto.bin", "QUJD=");
    const auto bloccato = accoda("occupato", util::codifica_base64("x"));

    // Nothing ran on the calling thread: no answer, no file, the record untouched.
    for (const auto& risposta : {primo, secondo, malformato, bloccato})
        EXPECT_FALSE(risposta->arrivata);
    EXPECT_EQ(stato(), prima);
    EXPECT_FALSE(fs::exists(cartella() / "doppio.txt"));
    bool eseguito = false;
    ASSERT_TRUE(app_.esegui_su_ui([&eseguito] { eseguito = true; }));
    backend_->esegui_coda();
    EXPECT_TRUE(eseguito);

    lavori().esegui_in_attesa();
    backend_->esegui_coda();

    const std::string percorso = (cartella() / "doppio.txt").string();
    ASSERT_TRUE(primo->arrivata);
    EXPECT_TRUE(primo->ok);
    EXPECT_EQ(primo->testo(), percorso);
    ASSERT_TRUE(secondo->arrivata);
    EXPECT_TRUE(secondo->ok);
    // The saves ran in the order asked: the second one's bytes are the file's.
    EXPECT_EQ(util::leggi_file(cartella() / "doppio.txt"), "secondo");

    ASSERT_TRUE(malformato->arrivata);
    EXPECT_FALSE(malformato->ok);
    EXPECT_FALSE(malformato->testo().empty());

    ASSERT_TRUE(bloccato->arrivata);
    EXPECT_FALSE(bloccato->ok);
    EXPECT_FALSE(bloccato->testo().empty());
    // The last save failed: the record says so, with the file system's text.
    EXPECT_EQ(stato(), (StatoLetto{-1, "Download fallito: " + bloccato->testo(), ""}));
}

}  // namespace
