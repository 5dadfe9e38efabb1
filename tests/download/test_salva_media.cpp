// "salva_media" and its download, on real libcurl against a loopback server.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "banco_download.hpp"
#include "download/scaricamento.hpp"
#include "server_prova.hpp"

using namespace lumora;
using lumora::test::BancoDownload;
using lumora::test::CartellaTemporanea;
using lumora::test::Connessione;
using lumora::test::Risposta;
using lumora::test::ServerProva;
using lumora::test::StatoLetto;
using lumora::test::VariabileAmbiente;
namespace fs = std::filesystem;

namespace {

// The record before any command has written to it. A failed download also has percentage -1, so
// the empty message is what tells "nothing happened yet" from "failed".
const StatoLetto kIniziale{-1, "", ""};
// What an accepted command leaves before its download runs: 0 and no path, since the path enters
// the record when the download completes.
const StatoLetto kAvviato{0, "Download in corso\u2026", ""};

// Byte i is (i * 131 + i / 251) mod 256: 0, 131, 6 for i = 0, 1, 2. The first term alone repeats
// after 256 bytes; the second shifts it, so byte 256 is 1 where byte 0 is 0. A lost, repeated or
// swapped piece of a body therefore shows up when the file is compared.
std::string corpo_di_prova(std::size_t n) {
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131 + i / 251) & 0xFF);
    return s;
}

// Without a value for `nome` the key is left out, while an empty string is written as "". The
// command tells the two apart: a missing name comes from the address, an empty one becomes
// "download.bin".
std::string json_argomenti(const std::string& url, const std::optional<std::string>& nome) {
    util::JsonOrdinato a = util::JsonOrdinato::object();
    a["url"] = url;
    if (nome) a["nome"] = *nome;
    return util::json_compatto(a);
}

// Gives the tests two roads to a download. `avvia` followed by `completa` goes through the command
// and the task queue, and the test then reads the final record; `scarica_registrando` calls the
// download body directly and returns the whole series of record writes.
class SalvaMedia : public BancoDownload {
protected:
    /// Starts a download; it waits in the task runtime's queue.
    Risposta avvia(const std::string& percorso, const std::optional<std::string>& nome) {
        // An ok answer here means just that the download was accepted: transfer errors appear in
        // the record after `completa`.
        return salva_media(json_argomenti(server_.url(percorso), nome));
    }
    /// Runs the waiting downloads to their end on this thread.
    void completa() { lavori().esegui_in_attesa(); }

    /// The record writer of a download run here: each write is made (so the tray is
    /// refreshed), checked, and kept in `scritti`.
    auto registra_in(std::vector<StatoLetto>& scritti) {
        // The returned writer keeps a reference to `scritti` and the fixture pointer, so the
        // vector must outlive the download that uses it.
        return [this, &scritti](std::int32_t p, const std::string& m, const std::string& c) {
            // Read again before each write, so the check below measures this one write and not the
            // total of the test.
            const std::size_t tray_prima = refresh_tray();
            imposta_stato_download(app_, p, m, c);
            // Each change reaches the record and then refreshes the tray once.
            EXPECT_EQ(stato(), (StatoLetto{p, m, c}));
            EXPECT_EQ(refresh_tray(), tray_prima + 1);
            scritti.push_back({p, m, c});
        };
    }

    /// A download of `percorso` into `nome`, its body run here, every record
    /// write captured in order (and still made, so the tray is refreshed).
    std::vector<StatoLetto> scarica_registrando(const std::string& percorso,
                                                const std::string& nome) {
        std::vector<StatoLetto> scritti;
        // The request carries the destination twice: as the path to write and as the text the
        // final record shows.
        RichiestaDownload r{app_, server_.url(percorso), cartella() / nome,
                            (cartella() / nome).string()};
        // The body is called without the command or the queue, so the folder is prepared here
        // first.
        EXPECT_TRUE(util::crea_cartelle(cartella()));
        lumora::scarica_media(r, registra_in(scritti));
        return scritti;
    }

    /// The names in the folder that are not temporary files.
    bool nessun_temporaneo() const {
        // One name ending in ".part" is enough for false; with no names at all the loop does not
        // run and the answer is true.
        for (const auto& n : nomi_in_cartella()) {
            if (n.ends_with(".part")) return false;
        }
        return true;
    }

    // Belongs to the fixture, so each test starts with a fresh server and registers its own paths.
    // As a member of the derived class it is destroyed before what `BancoDownload` holds.
    ServerProva server_;
};

// Accepts a record when the percentage is -1, the message has the failure prefix and contains
// `parte`, and no path is given. An empty `parte` is found in any message, so it means "failed,
// whatever the wording".
bool fallito_con(const StatoLetto& s, const std::string& parte) {
    return s.percentuale == -1 && s.messaggio.starts_with("Download fallito: ") &&
           s.messaggio.find(parte) != std::string::npos && s.percorso.empty();
}

}  // namespace

// --- the command itself

TEST_F(SalvaMedia, SoloIndirizziHttpEHttps) {
    // The cases fix an exact, lower-case match at the very start of the address: other letter
    // cases, a leading space, a single slash and a longer scheme such as "httpx" are all refused.
    for (const std::string url :
         {"HTTPS://h.example/x", "Http://h.example/x", " https://h.example/x", "",
          "ftp://h.example/x", "file:///etc/passwd", "javascript:alert(1)", "https:/x",
          "httpx://h.example/"}) {
        SCOPED_TRACE(url);
        const Risposta r = salva_media(json_argomenti(url, std::nullopt));
        ASSERT_FALSE(r.ok);
        EXPECT_EQ(r.testo(), "solo http(s)");
    }
    // Checked once after the loop: queued jobs and tray refreshes would add up, so zero here
    // covers all the refused addresses.
    EXPECT_EQ(stato(), kIniziale);
    EXPECT_EQ(lavori().in_coda(), 0u);
    EXPECT_EQ(refresh_tray(), 0u);
}

TEST_F(SalvaMedia, SenzaCartellaDopoIlControlloDellIndirizzo) {
    // With these three variables unset the search for the Download folder finds nothing, which the
    // second call below relies on.
    VariabileAmbiente a("XDG_DOWNLOAD_DIR", std::nullopt);
    VariabileAmbiente b("XDG_CONFIG_HOME", std::nullopt);
    VariabileAmbiente c("HOME", std::nullopt);
    // Both errors apply to this call, a bad scheme and no folder. The answer names the scheme,
    // which fixes the order: address first, folder second.
    EXPECT_EQ(salva_media(json_argomenti("ftp://h.example/x", std::nullopt)).testo(),
              "solo http(s)");
    const Risposta r = salva_media(json_argomenti("https://h.example/x", std::nullopt));
    ASSERT_FALSE(r.ok);
    EXPECT_EQ(r.testo(), "cartella Download non trovata");
    EXPECT_EQ(stato(), kIniziale);
    EXPECT_EQ(lavori().in_coda(), 0u);
}

TEST_F(SalvaMedia, LaCartellaSiCercaFuoriDalThreadCheChiama) {
    // This variant returns before the queued search has run, so the test can look at the state in
    // between.
    const auto risposta = salva_media_in_attesa(json_argomenti("https://h.example/x.bin", "x.bin"));
    // The calling thread has only queued the search: no answer, no record, no tray.
    EXPECT_FALSE(letta(*risposta).arrivata);
    EXPECT_EQ(stato(), kIniziale);
    EXPECT_EQ(refresh_tray(), 0u);
    ASSERT_EQ(lavori().in_coda(), 1u);

    // So the folder is the one the user has when the search runs.
    const CartellaTemporanea altra("lumora-download-altra");
    // Changed between the call and the search. Had the folder been worked out at the call, the
    // answer below would name the fixture's folder instead of this one.
    VariabileAmbiente spostata("XDG_DOWNLOAD_DIR", altra.percorso().string());
    // `prendi()` takes one job off the queue and the second pair of parentheses runs it. This job
    // is the search: it answers, writes the start record and queues the download.
    lavori().prendi()();
    ASSERT_TRUE(risposta->ok) << risposta->json;
    EXPECT_EQ(risposta->testo(), (altra.percorso() / "Lumora" / "x.bin").string());
    EXPECT_EQ(stato(), kAvviato);
    // The search has left the queue and the download has entered it, so the count is one again.
    // That job is not run, and h.example is never contacted.
    EXPECT_EQ(lavori().in_coda(), 1u);
}

TEST_F(SalvaMedia, NomeDellaDestinazione) {
    struct Caso {
        std::string argomenti;
        std::string nome;
    };
    // Without `nome`, or with null, the name is the last segment of the address, cut before "?"
    // and "#". Characters that are not kept become "_": "a%20b.mp3" gives "a_20b.mp3", and "à" is
    // first encoded as %C3%A0, hence "_C3_A0". Backslashes in the address separate segments like
    // slashes. In a given name "../" becomes ".._", so it stays one name inside the folder.
    const std::vector<Caso> casi = {
        {R"({"url":"https://h.example/dir/brano.mp3?t=1#x"})", "brano.mp3"},
        {R"({"url":"https://h.example/dir/brano.mp3","nome":null})", "brano.mp3"},
        {R"({"url":"https://h.example/dir/brano.mp3","nome":""})", "download.bin"},
        {R"({"url":"https://h.example/dir/brano.mp3","nome":"../Mio brano (1).mp3"})",
         ".._Mio brano (1).mp3"},
        {R"({"url":"https://h.example/dir/"})", "download.bin"},
        {R"({"url":"https://h.example/a%20b.mp3"})", "a_20b.mp3"},
        {R"({"url":"https://h.example/citt\u00e0 vecchia.ogg"})", "citt_C3_A0_20vecchia.ogg"},
        {R"({"url":"https://h.example\\..\\..\\evil.sh"})", "evil.sh"},
        {R"({"url":"http://"})", "download.bin"},
    };
    for (const auto& caso : casi) {
        SCOPED_TRACE(caso.argomenti);
        // The fixture lives through the whole loop, so refreshes are counted from this case's own
        // start.
        const std::size_t tray_prima = refresh_tray();
        const Risposta r = salva_media(caso.argomenti);
        ASSERT_TRUE(r.ok) << r.json;
        EXPECT_EQ(r.testo(), (cartella() / caso.nome).string());
        EXPECT_EQ(stato(), kAvviato);
        EXPECT_EQ(refresh_tray(), tray_prima + 1);
        // The download is queued; it is dropped here, never run.
        EXPECT_EQ(lavori().in_coda(), 1u);
        // Taking the job out also empties the queue, which the next case needs to find exactly one
        // job again.
        EXPECT_TRUE(lavori().prendi());
    }
    // The command touches no file: the folder, like the file, is made by the download,
    // off the UI thread.
    EXPECT_FALSE(fs::exists(cartella()));
}

TEST_F(SalvaMedia, ArgomentiConITestiDellaShell) {
    Risposta r = salva_media(R"({"nome":"x"})");
    EXPECT_EQ(r.testo(),
              "invalid args `url` for command `salva_media`: command salva_media missing required "
              "key url");
    r = salva_media(R"({"url":5})");
    EXPECT_EQ(r.testo(),
              "invalid args `url` for command `salva_media`: invalid type: integer `5`, expected a "
              "string");
    // For a wrong `nome` just the start of the message is compared, so the wording after the
    // prefix stays free.
    r = salva_media(R"({"url":"https://h.example/x","nome":7})");
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.testo().starts_with("invalid args `nome` for command `salva_media`: "))
        << r.testo();
    EXPECT_EQ(stato(), kIniziale);
    EXPECT_EQ(lavori().in_coda(), 0u);
}

TEST_F(SalvaMedia, IndirizzoSenzaHostFallisceNelDownload) {
    const Risposta r = salva_media(json_argomenti("http://", std::nullopt));
    ASSERT_TRUE(r.ok);
    completa();
    EXPECT_TRUE(fallito_con(stato(), "")) << stato();
    EXPECT_FALSE(fs::exists(cartella() / "download.bin"));
}

// --- real transfers

TEST_F(SalvaMedia, ScaricaConESenzaLunghezzaEAPezzi) {
    const std::string corpo = corpo_di_prova(300'000);
    // Four ways for a body to end: at the announced length, at the close of the connection, at the
    // last chunk, and at once with length 0. All four must reach the same final record.
    server_.gestisci("/dir/con.bin", ServerProva::corpo(corpo, true));
    server_.gestisci("/dir/senza.bin", ServerProva::corpo(corpo, false));
    server_.gestisci("/dir/pezzi.bin", ServerProva::a_pezzi(corpo, 7'000));
    server_.gestisci("/dir/vuoto.bin", ServerProva::corpo("", true));
    for (const std::string nome : {"con.bin", "senza.bin", "pezzi.bin", "vuoto.bin"}) {
        SCOPED_TRACE(nome);
        // No name is given, so the file takes the last segment of the address; the path in the
        // answer must then be the one in the completed record.
        const Risposta r = avvia("/dir/" + nome, std::nullopt);
        ASSERT_TRUE(r.ok) << r.json;
        completa();
        EXPECT_EQ(stato(), (StatoLetto{100, "Download completato", r.testo()}));
        // The comparison is made inside EXPECT_TRUE so that a failure does not print 300,000
        // binary bytes.
        EXPECT_TRUE(leggi(cartella() / nome) == (nome == "vuoto.bin" ? "" : corpo));
    }
    EXPECT_TRUE(nessun_temporaneo());
    for (const auto& richiesta : server_.richieste())
        EXPECT_EQ(richiesta.user_agent, "LumoraEOrzetDesktop/0.5.7");
    // Four files and four requests: no download asks twice or probes the address first.
    EXPECT_EQ(server_.richieste().size(), 4u);
}

TEST_F(SalvaMedia, SequenzaDelRecordConLunghezza) {
    // The body pauses after its first 100 bytes until the first progress write, so
    // that write is certainly 0%.
    const std::string corpo = corpo_di_prova(1'000'000);
    // Holds back the server: the handler waits on the shared future, and the first record write
    // sets the promise. At that moment 100 of 1,000,000 bytes have been sent, which is 0.01% and
    // rounds down to 0.
    std::promise<void> primo;
    auto primo_arrivato = primo.get_future().share();
    server_.gestisci("/lungo.bin", [corpo, primo_arrivato](Connessione& c) {
        c.invia("HTTP/1.1 200 OK\r\nContent-Length: 1000000\r\nConnection: close\r\n\r\n");
        c.invia(std::string_view(corpo).substr(0, 100));
        // The wait has a limit, so if no progress is ever written the rest is still sent and the
        // test fails on its checks instead of hanging.
        primo_arrivato.wait_for(std::chrono::seconds(10));
        c.invia(std::string_view(corpo).substr(100));
    });
    bool segnalato = false;
    std::vector<StatoLetto> scritti;
    {
        // The text is unlike the path on purpose of the last check: the final record must carry
        // the given text, not one rebuilt from the path.
        RichiestaDownload r{app_, server_.url("/lungo.bin"), cartella() / "lungo.bin",
                            "destinazione"};
        ASSERT_TRUE(util::crea_cartelle(cartella()));
        const auto registra = registra_in(scritti);
        lumora::scarica_media(r, [&](std::int32_t p, const std::string& m, const std::string& c) {
            registra(p, m, c);
            // A promise can be set once; a second `set_value` would throw inside the download's
            // callback.
            if (!segnalato) {
                segnalato = true;
                primo.set_value();
            }
        });
    }
    ASSERT_GE(scritti.size(), 3u);
    EXPECT_EQ(scritti.front(), (StatoLetto{0, "Download 0%\u2026", ""}));
    // Pieces hold at most 64 KiB, so 1 MB gives at least 16 distinct percentages.
    EXPECT_GE(scritti.size(), 17u);
    // Stops before the last entry, which is the completion record with its own message and path.
    for (std::size_t i = 0; i + 1 < scritti.size(); ++i) {
        const auto& s = scritti[i];
        EXPECT_GE(s.percentuale, 0);
        EXPECT_LE(s.percentuale, 99);
        if (i > 0) {
            // Strictly greater: a piece that does not move the whole percentage must not cause
            // another write.
            EXPECT_GT(s.percentuale, scritti[i - 1].percentuale);
        }
        EXPECT_EQ(s.messaggio, "Download " + std::to_string(s.percentuale) + "%\u2026");
        EXPECT_EQ(s.percorso, "");
    }
    // The whole length arrived reads 99; 100 comes only with the end of the body.
    EXPECT_EQ(scritti[scritti.size() - 2].percentuale, 99);
    EXPECT_EQ(scritti.back(), (StatoLetto{100, "Download completato", "destinazione"}));
    EXPECT_TRUE(leggi(cartella() / "lungo.bin") == corpo);
}

TEST_F(SalvaMedia, SequenzaSenzaLunghezzaUtilizzabile) {
    const std::string corpo = corpo_di_prova(200'000);
    server_.gestisci("/senza.bin", ServerProva::corpo(corpo, false));
    server_.gestisci("/pezzi.bin", ServerProva::a_pezzi(corpo, 10'000));
    server_.gestisci("/zero.bin", ServerProva::corpo("", true));
    server_.gestisci(
        "/testo.bin",
        ServerProva::grezzo("HTTP/1.1 200 OK\r\nContent-Length: abc\r\nConnection: close\r\n\r\n",
                            corpo));
    // With no length, or a length of 0, no percentage can be computed, so the completion is the
    // one and only write.
    for (const std::string nome : {"senza.bin", "pezzi.bin", "zero.bin"}) {
        SCOPED_TRACE(nome);
        const auto scritti = scarica_registrando("/" + nome, nome);
        EXPECT_EQ(
            scritti,
            (std::vector<StatoLetto>{{100, "Download completato", (cartella() / nome).string()}}));
    }
    // A length that is not a number: libcurl refuses the response, nothing in between.
    const auto scritti = scarica_registrando("/testo.bin", "testo.bin");
    ASSERT_EQ(scritti.size(), 1u);
    EXPECT_TRUE(fallito_con(scritti[0], "Content-Length")) << scritti[0];
    // The response is refused at its headers, so the destination file must not appear.
    EXPECT_FALSE(fs::exists(cartella() / "testo.bin"));
}

TEST_F(SalvaMedia, StatoDiErroreLasciaIlFileEsistente) {
    ASSERT_TRUE(util::crea_cartelle(cartella()));
    // An older file with the destination's name, which a failed request must not replace or empty.
    ASSERT_TRUE(util::scrivi_file_atomico(cartella() / "esistente.bin", "vecchio"));
    server_.gestisci("/vietato", ServerProva::stato(403, "Forbidden"));
    for (const std::string percorso : {"/mancante", "/vietato"}) {
        SCOPED_TRACE(percorso);
        const std::size_t tray_prima = refresh_tray();
        ASSERT_TRUE(avvia(percorso, "esistente.bin").ok);
        completa();
        // "/mancante" has no handler, so the test server answers 404 for it; "/vietato" is
        // registered with 403.
        const std::string codice = percorso == "/mancante" ? "404" : "403";
        EXPECT_EQ(
            stato(),
            (StatoLetto{-1, "Download fallito: The requested URL returned error: " + codice, ""}));
        // Two refreshes: one for the start record, one for the failure.
        EXPECT_EQ(refresh_tray(), tray_prima + 2);
        EXPECT_EQ(leggi(cartella() / "esistente.bin"), "vecchio");
    }
    EXPECT_EQ(nomi_in_cartella(), std::vector<std::string>{"esistente.bin"});
}

TEST_F(SalvaMedia, RedirezioniAlPiuCinqueSoloHttp) {
    // "/salto/n" leads to "/salto/n-1" and "/salto/0" has the body, so starting at n costs n
    // redirects: 5 must arrive and 6 must fail.
    for (int i = 1; i <= 6; ++i) {
        server_.gestisci("/salto/" + std::to_string(i),
                         ServerProva::redirezione("/salto/" + std::to_string(i - 1)));
    }
    server_.gestisci("/salto/0", ServerProva::corpo("arrivato"));
    server_.gestisci("/ftp", ServerProva::redirezione(
                                 "ftp://127.0.0.1:" + std::to_string(server_.porta()) + "/x"));
    server_.gestisci("/file", ServerProva::redirezione("file:///etc/hostname"));

    ASSERT_TRUE(avvia("/salto/5", "cinque.bin").ok);
    completa();
    EXPECT_EQ(stato().percentuale, 100);
    EXPECT_EQ(leggi(cartella() / "cinque.bin"), "arrivato");

    ASSERT_TRUE(avvia("/salto/6", "sei.bin").ok);
    completa();
    EXPECT_TRUE(fallito_con(stato(), "redirects")) << stato();
    EXPECT_FALSE(fs::exists(cartella() / "sei.bin"));

    for (const std::string percorso : {"/ftp", "/file"}) {
        SCOPED_TRACE(percorso);
        ASSERT_TRUE(avvia(percorso, "altro.bin").ok);
        completa();
        // The first letter is left out so that both "Protocol" and "protocol" match.
        EXPECT_TRUE(fallito_con(stato(), "rotocol")) << stato();
        EXPECT_FALSE(fs::exists(cartella() / "altro.bin"));
    }
    EXPECT_TRUE(nessun_temporaneo());
}

TEST_F(SalvaMedia, ConnessioneCadutaLasciaIByteRicevuti) {
    const std::string corpo = corpo_di_prova(150'000);
    // Announces 400,000 bytes and sends 150,000. The download must fail, yet the bytes received
    // stay under the final name, unlike an error status, which leaves the destination alone.
    server_.gestisci("/troncato", ServerProva::troncato(corpo, 400'000));
    // Chunked, closed before the last chunk.
    server_.gestisci("/pezzi-troncati", [corpo](Connessione& c) {
        c.invia("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n");
        // 3e8 is hexadecimal for 1000, the size of the piece sent. Without the closing zero-size
        // chunk the end of the connection counts as an error, not as the end of the body.
        c.invia("3e8\r\n" + corpo.substr(0, 1000) + "\r\n");
    });
    ASSERT_TRUE(avvia("/troncato", "parziale.bin").ok);
    completa();
    EXPECT_TRUE(fallito_con(stato(), "")) << stato();
    EXPECT_TRUE(leggi(cartella() / "parziale.bin") == corpo);

    const auto scritti = scarica_registrando("/pezzi-troncati", "pezzi.bin");
    // Needed before `back()`, which is undefined on an empty vector.
    ASSERT_FALSE(scritti.empty());
    EXPECT_TRUE(fallito_con(scritti.back(), "")) << scritti.back();
    EXPECT_TRUE(leggi(cartella() / "pezzi.bin") == corpo.substr(0, 1000));
    EXPECT_TRUE(nessun_temporaneo());
}

TEST_F(SalvaMedia, ConnessioneRifiutata) {
    // A port that was just free: nothing listens there.
    std::string url;
    {
        // Lives just for this block: it supplies an address with a real port, then its end frees
        // the port.
        ServerProva spento;
        url = spento.url("/x.bin");
    }
    ASSERT_TRUE(salva_media(json_argomenti(url, std::nullopt)).ok);
    completa();
    EXPECT_TRUE(fallito_con(stato(), "onnect")) << stato();
    EXPECT_FALSE(fs::exists(cartella() / "x.bin"));
}

TEST_F(SalvaMedia, DestinazioneCheNonSiPuoScrivere) {
    server_.gestisci("/x", ServerProva::corpo("dati"));
    // A folder already has the destination's name. The other two names, ".." and ".", pass the
    // name cleaning unchanged and also point to folders, so all three fail alike.
    ASSERT_TRUE(util::crea_cartelle(cartella() / "cartella.bin"));
    for (const std::string nome : {"cartella.bin", "..", "."}) {
        SCOPED_TRACE(nome);
        const Risposta r = avvia("/x", nome);
        ASSERT_TRUE(r.ok);
        EXPECT_EQ(r.testo(), (cartella() / nome).string());
        completa();
        EXPECT_EQ(stato(), (StatoLetto{-1, "Download fallito: Is a directory", ""}));
    }
    // Neither the body nor a temporary file may end up inside the folder of that name.
    EXPECT_TRUE(fs::is_empty(cartella() / "cartella.bin"));
    EXPECT_EQ(nomi_in_cartella(), std::vector<std::string>{"cartella.bin"});
}

TEST_F(SalvaMedia, DueDownloadNellaStessaDestinazioneNonSiMescolano) {
    // A is half sent when B runs from start to end; then A finishes. The file holds
    // all of B meanwhile, and all of A at the end: never a mix of the two.
    const std::string a = std::string(300'000, 'A');
    const std::string b = std::string(200'000, 'B');
    // A promise cannot be copied; behind a shared pointer the handler that holds it can.
    auto meta_a = std::make_shared<std::promise<void>>();
    auto meta_a_arrivata = meta_a->get_future();
    std::promise<void> riprendi_a;
    auto riprendi = riprendi_a.get_future().share();
    server_.gestisci("/a", [a, meta_a, riprendi](Connessione& c) {
        c.invia("HTTP/1.1 200 OK\r\nContent-Length: 300000\r\nConnection: close\r\n\r\n");
        c.invia(std::string_view(a).substr(0, 150'000));
        meta_a->set_value();
        // The limit also frees A when an assertion ends the test before `riprendi_a` is set;
        // otherwise joining `thread_a` could wait for ever.
        riprendi.wait_for(std::chrono::seconds(20));
        c.invia(std::string_view(a).substr(150'000));
    });
    server_.gestisci("/b", ServerProva::corpo(b));

    // Both asked before either download runs: their folder is found in turn, then
    // both downloads wait in the queue.
    const auto risposta_a = salva_media_in_attesa(json_argomenti(server_.url("/a"), "stesso.bin"));
    const auto risposta_b = salva_media_in_attesa(json_argomenti(server_.url("/b"), "stesso.bin"));
    ASSERT_EQ(lavori().in_coda(), 2u);
    // These two jobs are the folder searches. Each queues its download, so the queue holds two
    // jobs again, A before B.
    for (int i = 0; i < 2; ++i) lavori().prendi()();
    ASSERT_TRUE(risposta_a->ok);
    ASSERT_TRUE(risposta_b->ok);
    ASSERT_EQ(lavori().in_coda(), 2u);
    // A second thread takes A, the first in the queue; joined also when an assertion
    // below ends the test early.
    std::jthread thread_a([this] { lavori().esegui_in_attesa(); });
    // Once half of A is sent, the other thread has certainly taken A, so B is what remains for
    // this thread.
    ASSERT_EQ(meta_a_arrivata.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    // Wait until A has written some of its bytes to disk.
    ASSERT_TRUE([&] {
        // Polls for at most 2000 * 10 ms = 20 s. The size is read with an error code because a
        // file can vanish between the listing and the question.
        for (int i = 0; i < 2000; ++i) {
            for (const auto& n : nomi_in_cartella()) {
                std::error_code ec;
                const auto dimensione = fs::file_size(cartella() / n, ec);
                if (!ec && dimensione > 0) return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }());

    // B, the only one left, runs here from start to end.
    EXPECT_EQ(lavori().esegui_in_attesa(), 1u);
    EXPECT_TRUE(leggi(cartella() / "stesso.bin") == b);
    EXPECT_EQ(stato().percentuale, 100);

    // A resumes after B has completed, so the one that finishes last decides the content of the
    // file.
    riprendi_a.set_value();
    thread_a.join();
    EXPECT_TRUE(leggi(cartella() / "stesso.bin") == a);
    EXPECT_EQ(stato(),
              (StatoLetto{100, "Download completato", (cartella() / "stesso.bin").string()}));
    EXPECT_EQ(nomi_in_cartella(), std::vector<std::string>{"stesso.bin"});
}

TEST(PercentualeDownload, IntereArrotondateInBassoFinoA99) {
    EXPECT_EQ(percentuale_download(0, 1000), 0);
    EXPECT_EQ(percentuale_download(9, 1000), 0);
    EXPECT_EQ(percentuale_download(10, 1000), 1);
    EXPECT_EQ(percentuale_download(999, 1000), 99);
    EXPECT_EQ(percentuale_download(1000, 1000), 99);
    // More bytes than announced would give 500; the cap holds it at 99, since 100 is kept for the
    // completion.
    EXPECT_EQ(percentuale_download(5000, 1000), 99);
    EXPECT_EQ(percentuale_download(1, 3), 33);
    // Multiplying these values by 100 does not fit in 64 bits, so a plain product would wrap.
    // UINT64_MAX is odd, its half is rounded down, and the share is just below 50%: hence 49.
    EXPECT_EQ(percentuale_download(UINT64_MAX / 2, UINT64_MAX), 49);
    EXPECT_EQ(percentuale_download(UINT64_MAX - 1, UINT64_MAX), 99);
    EXPECT_EQ(messaggio_avanzamento(7), "Download 7%\u2026");
}
