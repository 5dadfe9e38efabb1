// The page command "salva_bytes" decodes and writes on the task runtime, one save at a
// time in the order asked, and answers the page when its save has ended: the value,
// or the decoder's or the file system's fault.
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "banco_download.hpp"
#include "configurazione/contesto.hpp"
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

/// What the page saw of one save, and what was on disk and in the record the moment
/// its answer went out.
struct Osservata {
    std::mutex mutex;
    bool arrivata = false;
    int risposte = 0;
    bool ok = false;
    std::string json;
    std::optional<std::string> file_alla_risposta;
    StatoLetto stato_alla_risposta{0, "", ""};
};

/// The client's dispatcher on an application whose task runtime has real workers.
class SalvaBytesSuiLavoratori : public BancoDownload {
protected:
    void configura(shell::Builder& builder) override {
        builder.lavoratori(shell::Lavori::LAVORATORI_PREDEFINITI);
    }

    std::shared_ptr<Osservata> accoda(const std::string& nome, std::string base64) {
        auto o = std::make_shared<Osservata>();
        const fs::path file = cartella() / nome;
        shell::ChiamataComando c;
        c.comando = "salva_bytes";
        c.payload = util::JsonOrdinato{{"nome", nome}, {"base64", std::move(base64)}};
        c.etichetta_finestra = "main";
        c.risposta =
            std::make_shared<shell::CanaleRisposta>([this, o, file](bool ok, std::string json) {
                auto su_disco = util::leggi_file(file, 2 * LIMITE_SALVATAGGIO);
                const StatoLetto ora = stato();
                std::lock_guard lock(o->mutex);
                o->arrivata = true;
                ++o->risposte;
                o->ok = ok;
                o->json = std::move(json);
                o->file_alla_risposta = std::move(su_disco);
                o->stato_alla_risposta = ora;
            });
        EXPECT_TRUE(gestore_comandi(app_, c));
        return o;
    }

    static std::string testo(const Osservata& o) { return Risposta{true, o.ok, o.json}.testo(); }
};

/// Bytes that take several of the save's write pieces.
std::string dati_grandi(std::size_t n, unsigned seme) {
    std::string dati(n, '\0');
    for (std::size_t i = 0; i < n; ++i) dati[i] = static_cast<char>((i * seme + 11) & 0xff);
    return dati;
}

}  // namespace

TEST_F(SalvaBytesSuiLavoratori, LaPaginaHaLaRispostaSoloConIlFileAlSuoPosto) {
    const std::string grande = dati_grandi(std::size_t{3} * 1024 * 1024 + 1, 7);
    const std::string altro = dati_grandi(std::size_t{1024} * 1024 + 2, 13);
    struct Attesa {
        std::string nome;
        std::string dati;
        std::shared_ptr<Osservata> osservata;
    };
    std::vector<Attesa> salvataggi;
    // Two saves under one name and three under others, asked at once: each answer
    // finds its own bytes whole in the file, and the record saying so.
    for (const auto& [nome, dati] :
         std::vector<std::pair<std::string, std::string>>{{"grande.bin", grande},
                                                          {"stesso.txt", "prima"},
                                                          {"stesso.txt", "seconda, piu lunga"},
                                                          {"altro.bin", altro},
                                                          {"vuoto.bin", ""}}) {
        salvataggi.push_back({nome, dati, accoda(nome, util::codifica_base64(dati) + "\r\n")});
    }
    ASSERT_TRUE(lavori().attendi_inattivita());
    for (const auto& s : salvataggi) {
        SCOPED_TRACE(s.nome);
        std::lock_guard lock(s.osservata->mutex);
        ASSERT_TRUE(s.osservata->arrivata);
        EXPECT_EQ(s.osservata->risposte, 1);
        ASSERT_TRUE(s.osservata->ok) << s.osservata->json;
        const std::string percorso = (cartella() / s.nome).string();
        EXPECT_EQ(testo(*s.osservata), percorso);
        ASSERT_TRUE(s.osservata->file_alla_risposta.has_value());
        EXPECT_TRUE(*s.osservata->file_alla_risposta == s.dati);
        EXPECT_EQ(s.osservata->stato_alla_risposta, (StatoLetto{100, "Salvato", percorso}));
    }
    EXPECT_EQ(leggi(cartella() / "stesso.txt"), "seconda, piu lunga");
    // No temporary file is left behind.
    EXPECT_EQ(nomi_in_cartella(),
              (std::vector<std::string>{"altro.bin", "grande.bin", "stesso.txt", "vuoto.bin"}));
}

TEST_F(SalvaBytesSuiLavoratori, ErroriDopoIlControlloSenzaToccareDiscoNeRegistro) {
    accoda("buono.bin", util::codifica_base64("buono"));
    ASSERT_TRUE(lavori().attendi_inattivita());
    const StatoLetto salvato{100, "Salvato", (cartella() / "buono.bin").string()};
    ASSERT_EQ(stato(), salvato);

    struct Caso {
        std::string nome;
        std::string base64;
        std::string errore;
        StatoLetto stato_dopo;
    };
    std::string interrotto = util::codifica_base64(dati_grandi(std::size_t{2} * 1024 * 1024, 3));
    interrotto[interrotto.size() / 2] = '\n';
    const std::string atteso_interrotto =
        "Invalid symbol 10, offset " + std::to_string(interrotto.size() / 2) + ".";
    const std::vector<Caso> casi = {
        // Bad Base64, even a long one broken in its middle: nothing written, the
        // record as it was.
        {"rotto.bin", "QUJD=", "Invalid input length", salvato},
        {"rotto.bin", "QR==", "Invalid last symbol 82, offset 1.", salvato},
        {"interrotto.bin", interrotto, atteso_interrotto, salvato},
        // A name that leaves nothing to write to: the save fails as a write.
        {"..", util::codifica_base64("x"), "Is a directory",
         StatoLetto{-1, "Download fallito: Is a directory", ""}},
    };
    for (const auto& caso : casi) {
        SCOPED_TRACE(caso.nome);
        const auto o = accoda(caso.nome, caso.base64);
        ASSERT_TRUE(lavori().attendi_inattivita());
        std::lock_guard lock(o->mutex);
        ASSERT_TRUE(o->arrivata);
        EXPECT_EQ(o->risposte, 1);
        EXPECT_FALSE(o->ok);
        EXPECT_EQ(testo(*o), caso.errore);
        EXPECT_EQ(o->stato_alla_risposta, caso.stato_dopo);
        EXPECT_EQ(nomi_in_cartella(), std::vector<std::string>{"buono.bin"});
    }
}

TEST_F(SalvaBytesSuiLavoratori, ArgomentiRifiutatiSubitoDalThreadCheChiama) {
    shell::ChiamataComando c;
    c.comando = "salva_bytes";
    c.payload = util::JsonOrdinato{{"nome", "x.bin"}, {"base64", 42}};
    c.etichetta_finestra = "main";
    Risposta r;
    c.risposta = std::make_shared<shell::CanaleRisposta>([&r](bool ok, std::string json) {
        r = Risposta{true, ok, std::move(json)};
    });
    ASSERT_TRUE(gestore_comandi(app_, c));
    // Refused before any work is queued.
    ASSERT_TRUE(r.arrivata);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.testo(),
              "invalid args `base64` for command `salva_bytes`: invalid type: integer `42`, "
              "expected a string");
    EXPECT_EQ(lavori().in_coda() + lavori().in_corso(), 0u);
}

TEST_F(SalvaBytesSuiLavoratori, ConIlRuntimeFermoSalvaSulThreadCheChiama) {
    // The application is ending: the save is not lost, it runs where it was asked.
    lavori().ferma();
    const auto o = accoda("ultimo.bin", util::codifica_base64("ultimo"));
    std::lock_guard lock(o->mutex);
    ASSERT_TRUE(o->arrivata);
    EXPECT_TRUE(o->ok) << o->json;
    EXPECT_EQ(o->file_alla_risposta, "ultimo");
}

// The lane holds a bounded number of saves and of bytes of their texts: a save that
// would pass either bound is refused at once, writing nothing, while those it holds
// go on and answer; once they end, saves are taken again.
TEST_F(SalvaBytesInCorsia, UnaCodaPienaRifiutaSubitoEFinisceQuelloCheHaPreso) {
    const StatoLetto prima = stato();
    const auto pieno = [](const std::shared_ptr<Risposta>& r) {
        return r->arrivata && !r->ok && r->testo() == TESTO_CODA_SALVATAGGI_PIENA;
    };

    // By bytes: two texts that almost fill it (too large to save, so they end with
    // "file troppo grande" and write nothing), then one that does not fit.
    const std::size_t quasi_meta = (BYTE_SALVATAGGI_IN_CODA / 2 - 8192) / 4 * 4;
    const auto primo = accoda("primo.bin", std::string(quasi_meta, 'A'));
    const auto secondo = accoda("secondo.bin", std::string(quasi_meta, 'A'));
    const auto oltre = accoda("oltre.bin", std::string(16384, 'A'));
    const auto piccolo = accoda("piccolo.txt", util::codifica_base64("ABC"));
    EXPECT_FALSE(primo->arrivata);
    EXPECT_FALSE(secondo->arrivata);
    EXPECT_TRUE(pieno(oltre)) << oltre->json;
    EXPECT_FALSE(piccolo->arrivata);
    EXPECT_FALSE(fs::exists(cartella() / "oltre.bin"));
    EXPECT_EQ(stato(), prima);

    lavori().esegui_in_attesa();
    backend_->esegui_coda();
    for (const auto& r : {primo, secondo}) {
        ASSERT_TRUE(r->arrivata);
        EXPECT_EQ(r->testo(), "file troppo grande");
    }
    ASSERT_TRUE(piccolo->arrivata);
    EXPECT_TRUE(piccolo->ok);
    EXPECT_EQ(util::leggi_file(cartella() / "piccolo.txt"), "ABC");
    EXPECT_FALSE(fs::exists(cartella() / "oltre.bin"));

    // By count: the lane takes SALVATAGGI_IN_CODA small saves, not one more.
    std::vector<std::shared_ptr<Risposta>> presi;
    for (std::size_t i = 0; i < SALVATAGGI_IN_CODA; ++i)
        presi.push_back(accoda("n" + std::to_string(i) + ".txt", util::codifica_base64("x")));
    const auto uno_di_troppo = accoda("troppo.txt", util::codifica_base64("x"));
    EXPECT_TRUE(pieno(uno_di_troppo)) << uno_di_troppo->json;
    lavori().esegui_in_attesa();
    backend_->esegui_coda();
    for (const auto& r : presi) EXPECT_TRUE(r->arrivata && r->ok) << r->json;
    EXPECT_FALSE(fs::exists(cartella() / "troppo.txt"));

    // Emptied, it takes saves again.
    const auto dopo = accoda("dopo.txt", util::codifica_base64("di nuovo"));
    lavori().esegui_in_attesa();
    backend_->esegui_coda();
    ASSERT_TRUE(dopo->arrivata);
    EXPECT_TRUE(dopo->ok) << dopo->json;
}

// The bridge lets through a "salva_bytes" call as long as the largest save's text
// with room to spare, and refuses a longer one with the save's own text.
TEST(LimiteChiamataSalvaBytes, BastaAlPiuGrandeSalvataggioENonDiPiu) {
    const shell::ContestoApp contesto = configurazione::crea_contesto();
    const shell::LimiteChiamata limite = shell::limite_chiamata(contesto, "salva_bytes");
    const std::size_t base64_massimo = (LIMITE_SALVATAGGIO + 2) / 3 * 4;
    EXPECT_EQ(base64_massimo, 55'924'056u);
    EXPECT_GE(limite.unita, base64_massimo + 1024 * 1024);
    EXPECT_LE(limite.unita, base64_massimo * 11 / 10);
    EXPECT_EQ(limite.rifiuto, "file troppo grande");
    // Two of the longest fit in the saves lane.
    EXPECT_GE(BYTE_SALVATAGGI_IN_CODA, 2 * limite.unita);
    // Every other command keeps the shell's bound.
    EXPECT_EQ(shell::limite_chiamata(contesto, "notify").unita, shell::LIMITE_CHIAMATA_PREDEFINITO);
}
