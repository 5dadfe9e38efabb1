// The real client with a data folder that another program or a crash left in a bad
// state: a FIFO in place of the preferences, and the leftovers of writes killed half way.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "supporto/ambiente_grafico.hpp"
#include "supporto/cartelle.hpp"
#include "supporto/cliente_prova.hpp"
#include "supporto/processo.hpp"
#include "supporto/schermata.hpp"
#include "supporto/server_https.hpp"
#include "ambiente_cliente.hpp"
#include "sito_prova.hpp"
#include "util/file.hpp"

using namespace lumora::test;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

constexpr const char* NOME_BUS = "test.lumora.cliente.IstanzaSingola";

fs::path cartella_dati() {
    return AmbienteGrafico::attuale()->casa().dati() / "test.lumora.cliente";
}

std::size_t conta_richieste(const ServerHttps& server, const std::string& riga) {
    const auto richieste = server.richieste();
    return static_cast<std::size_t>(std::count(richieste.begin(), richieste.end(), riga));
}

/// Whether some process owns the client's single-instance name on the session bus.
bool nome_bus_occupato(const CartellaTemporanea& cartella) {
    const auto uscita = cartella / "nome.txt";
    const auto codice = esegui_comando(
        {"gdbus", "call", "--session", "--dest", "org.freedesktop.DBus", "--object-path",
         "/org/freedesktop/DBus", "--method", "org.freedesktop.DBus.NameHasOwner", NOME_BUS},
        5000ms, uscita);
    return !codice || *codice != 0 ||
           leggi_testo(uscita).value_or("").find("true") != std::string::npos;
}

struct Avvio {
    std::unique_ptr<Certificato> certificato;
    std::unique_ptr<ServerHttps> server;
};

Avvio avvia_sito(const std::vector<std::string>& percorsi) {
    Avvio avvio;
    avvio.certificato = Certificato::crea("127.0.0.1");
    if (!avvio.certificato) return avvio;
    std::string errore;
    avvio.server = ServerHttps::avvia(*avvio.certificato, &errore, CLIENTE_PORTA);
    if (!avvio.server) return avvio;
    for (const auto& p : percorsi) avvio.server->pubblica(p, leggi_sito("index.html"));
    return avvio;
}

std::optional<Processo> avvia_cliente(const Certificato& certificato, const fs::path& registro) {
    auto opzioni = opzioni_cliente_prova(CLIENTE_ESEGUIBILE, certificato, registro);
    return Processo::avvia(opzioni);
}

}  // namespace

TEST(DatiSpeciali, FileFifoLAvvioProcedeConIPredefiniti) {
    const Avvio sito = avvia_sito({"/index.html"});
    ASSERT_NE(sito.server, nullptr);
    CartellaTemporanea cartella("lumora-fifo");
    ASSERT_TRUE(lumora::util::crea_cartelle(cartella_dati()));
    // The files read at start, all FIFOs.
    const fs::path preferenze = cartella_dati() / "preferenze.json";
    for (const char* nome : {"preferenze.json", "ultima-pagina.txt", ".window-state.json"}) {
        ASSERT_EQ(::mkfifo((cartella_dati() / nome).c_str(), 0600), 0) << nome;
    }

    // Two launches one after the other: each opens the site in desktop mode (the default
    // preferences), and the second is not turned away by a first one stuck at start.
    for (std::size_t avvio = 1; avvio <= 2; ++avvio) {
        SCOPED_TRACE("avvio " + std::to_string(avvio));
        ASSERT_TRUE(attendi_che([&] { return !nome_bus_occupato(cartella); }, 30s, 100ms));
        const fs::path registro = cartella / ("cliente-" + std::to_string(avvio) + ".log");
        auto cliente = avvia_cliente(*sito.certificato, registro);
        ASSERT_TRUE(cliente.has_value());
        EXPECT_TRUE(
            attendi_che([&] { return conta_richieste(*sito.server, "GET /?app=desktop") >= avvio; },
                        60s, 100ms))
            << leggi_testo(registro).value_or("");
        if (avvio == 1) {
            // The window is on screen: the site's green page.
            const fs::path schermata =
                fs::path(LUMORA_DIR_BUILD) / "tests" / "cliente" / "schermata_fifo.png";
            EXPECT_TRUE(attendi_che(
                [&] {
                    const auto immagine =
                        cattura_schermo(schermata) ? leggi_immagine(schermata) : std::nullopt;
                    return immagine && immagine->simile(640, 600, {0x1d, 0x6b, 0x3a}, 8);
                },
                30s, 500ms))
                << "screenshot: " << schermata;
        }
        EXPECT_TRUE(cliente->vivo());
        cliente->termina();
    }
    // Nothing wrote the preferences: the FIFO is still there.
    EXPECT_EQ(fs::symlink_status(preferenze).type(), fs::file_type::fifo);
}

namespace {

// Valid files of different lengths, so that a cut or mixed one shows: preferences that
// put the client in kiosk mode on /serata, and a full activity list.
std::string preferenze_numero(int i) {
    nlohmann::ordered_json p = {{"kiosk", true},
                                {"kiosk_path", "/serata"},
                                {"riempitivo", std::string(20000 + (i % 7) * 9973, 'r')}};
    return p.dump(2);
}

std::string attivita_numero(int i) {
    nlohmann::ordered_json lista = nlohmann::ordered_json::array();
    for (int v = 0; v < 20; ++v) {
        lista.push_back({{"title", "voce " + std::to_string(i)},
                         {"body", std::string(300 + (i % 5) * 700, 'b')},
                         {"path", "/notifications/"},
                         {"kind", "ticket"},
                         {"at", i}});
    }
    return lista.dump(2);
}

bool json_valido(const fs::path& file, bool (*controllo)(const nlohmann::json&)) {
    const auto testo = leggi_testo(file);
    if (!testo) return false;
    const auto json = nlohmann::json::parse(*testo, nullptr, false);
    return !json.is_discarded() && controllo(json);
}

}  // namespace

TEST(DatiSpeciali, ScrittureUccisePoiAvvioNessunTemporaneoEFileValidi) {
    const Avvio sito = avvia_sito({"/index.html", "/serata/index.html"});
    ASSERT_NE(sito.server, nullptr);
    CartellaTemporanea cartella("lumora-uccisi");
    const fs::path dati = cartella_dati();
    ASSERT_TRUE(lumora::util::crea_cartelle(dati));

    // The temporaries that killed writes left in the data folder.
    const auto temporanei = [&] {
        std::vector<fs::path> trovati;
        for (const auto& voce : fs::directory_iterator(dati))
            if (lumora::util::nome_temporaneo(voce.path().filename().string()))
                trovati.push_back(voce.path());
        return trovati;
    };
    // A child writes the two files in a loop, as the client does, and is killed with
    // SIGKILL at a random moment, again and again, until some kills have landed during a
    // write. How often one does depends on the file system: on tmpfs, where a sync costs
    // nothing, most kills land between two writes.
    std::mt19937 caso(2024);
    for (int giro = 0; giro < 2000 && (giro < 40 || temporanei().size() < 3); ++giro) {
        int pronto[2];
        ASSERT_EQ(::pipe(pronto), 0);
        const pid_t figlio = ::fork();
        if (figlio == 0) {
            ::close(pronto[0]);
            for (int i = giro * 100000;; ++i) {
                if (i % 2 == 0) {
                    (void)lumora::util::scrivi_file_atomico(dati / "preferenze.json",
                                                            preferenze_numero(i));
                } else {
                    (void)lumora::util::scrivi_file_atomico(dati / "attivita.json",
                                                            attivita_numero(i));
                }
                if (i == giro * 100000 + 1) (void)!::write(pronto[1], "k", 1);
            }
        }
        ::close(pronto[1]);
        char c;
        ASSERT_EQ(::read(pronto[0], &c, 1), 1);
        ::close(pronto[0]);
        std::this_thread::sleep_for(std::chrono::microseconds(caso() % 3000));
        ::kill(figlio, SIGKILL);
        ASSERT_EQ(::waitpid(figlio, nullptr, 0), figlio);
    }
    // What the kills left, as the next start finds it some time after the crash.
    const std::vector<fs::path> rimasti = temporanei();
    for (const auto& p : rimasti) fs::last_write_time(p, fs::file_time_type::clock::now() - 1h);
    ASSERT_FALSE(rimasti.empty()) << "no kill landed during a write";

    auto cliente = avvia_cliente(*sito.certificato, cartella / "cliente.log");
    ASSERT_TRUE(cliente.has_value());
    // The preferences were read whole: kiosk mode on their page.
    EXPECT_TRUE(attendi_che([&] { return sito.server->richiesto("/serata"); }, 60s, 100ms))
        << leggi_testo(cartella / "cliente.log").value_or("");
    EXPECT_TRUE(cliente->vivo());
    for (const auto& p : rimasti) EXPECT_FALSE(fs::exists(fs::symlink_status(p))) << p;
    EXPECT_TRUE(json_valido(dati / "preferenze.json", [](const nlohmann::json& j) {
        return j.is_object() && j.value("kiosk", false) && j.value("kiosk_path", "") == "/serata";
    }));
    EXPECT_TRUE(json_valido(dati / "attivita.json", [](const nlohmann::json& j) {
        return j.is_array() && j.size() == 20;
    }));
    cliente->termina();
}

// The UI thread runs out of stack once the page has loaded, when the script engine has
// put its own fault handlers in place: the crash record still reaches the data folder,
// and the process still ends by the fault's signal.
TEST(DatiSpeciali, PilaEsauritaSulThreadUiLasciaIlRecord) {
    const Avvio sito = avvia_sito({"/index.html"});
    ASSERT_NE(sito.server, nullptr);
    CartellaTemporanea cartella("lumora-pila");
    const fs::path record = cartella_dati() / "ultimo-errore.txt";
    fs::remove(record);
    ASSERT_TRUE(attendi_che([&] { return !nome_bus_occupato(cartella); }, 30s, 100ms));

    auto opzioni =
        opzioni_cliente_prova(CLIENTE_ESEGUIBILE, *sito.certificato, cartella / "cliente.log");
    opzioni.ambiente["LUMORA_PROVA_ESAURISCI_PILA_MS"] = "8000";
    auto cliente = Processo::avvia(opzioni);
    ASSERT_TRUE(cliente.has_value());
    // The page loads, and its scripts talk to the client, well before the fault.
    EXPECT_TRUE(attendi_che([&] { return conta_richieste(*sito.server, "GET /?app=desktop") >= 1; },
                            30s, 100ms));

    const auto stato = cliente->attendi(60s);
    ASSERT_TRUE(stato.has_value()) << "the client is still running";
    EXPECT_TRUE(WIFSIGNALED(*stato) && WTERMSIG(*stato) == SIGSEGV)
        << "status " << *stato << "\n"
        << leggi_testo(cartella / "cliente.log").value_or("");
    const auto testo = leggi_testo(record);
    ASSERT_TRUE(testo.has_value()) << "no crash record";
    EXPECT_TRUE(testo->starts_with("versione ")) << *testo;
    EXPECT_TRUE(
        testo->ends_with(" \xC2\xB7 panicked at <sconosciuto>:0:0:\nsegnale fatale SIGSEGV"))
        << *testo;
    fs::remove(record);
}
