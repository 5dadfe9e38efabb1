// Single instance over a private session bus, with real processes: the stand-in
// program of this folder plays the client.
#include "shell/gtk/plugin/istanza_singola.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "shell/contesto.hpp"
#include "shell/memoria/backend_memoria.hpp"
#include "supporto.hpp"

using namespace lumora::shell;
using namespace prova;

namespace {

const std::string PROGRAMMA = PROGRAMMA_ISTANZA;
// Every launch here and the plugin built in this process use this one identifier. That makes them
// rivals for the same instance on a shared bus.
const std::string ID = "example.lumora.prova";

struct Consegna {
    std::vector<std::string> argomenti;
    std::string cartella;
};

/// Reads one hand-over as the stand-in prints it.
std::optional<Consegna> leggi_consegna(Processo& p) {
    // Both markers, "CONSEGNA " and "CARTELLA ", are nine characters long, hence substr(9):
    // "CONSEGNA 2" leaves "2", and two argument lines follow before the folder line. Values travel
    // in hexadecimal so that a byte such as 0xff or a newline cannot upset the line framing. A
    // missing line or a wrong marker gives nullopt, with the lines read so far already consumed.
    const auto testa = p.leggi_riga();
    if (!testa || !testa->starts_with("CONSEGNA ")) return std::nullopt;
    Consegna c;
    const int n = std::stoi(testa->substr(9));
    for (int i = 0; i < n; ++i) {
        const auto riga = p.leggi_riga();
        if (!riga) return std::nullopt;
        c.argomenti.push_back(da_esadecimale(*riga));
    }
    const auto cartella = p.leggi_riga();
    if (!cartella || !cartella->starts_with("CARTELLA ")) return std::nullopt;
    c.cartella = da_esadecimale(cartella->substr(9));
    return c;
}

class IstanzaSingola : public ::testing::Test {
protected:
    void SetUp() override {
        // Each test gets its own bus, so no instance left by another test can answer. A failed
        // start skips the test body, which matters because ambiente_bus() dereferences bus_.
        bus_ = BusPrivato::avvia();
        ASSERT_TRUE(bus_) << "dbus-daemon did not start";
    }

    std::vector<std::string> ambiente_bus() const {
        return ambiente({{"DBUS_SESSION_BUS_ADDRESS", bus_->indirizzo()}, {"LUMORA_PROVA_ID", ID}});
    }

    std::unique_ptr<Processo> lancia(std::vector<std::string> argomenti,
                                     const std::filesystem::path& cartella,
                                     std::vector<std::string> amb) const {
        Processo::Opzioni o;
        o.argv = {PROGRAMMA};
        // The program path goes in as argv[0], which is why the expected hand-overs below begin
        // with PROGRAMMA.
        o.argv.insert(o.argv.end(), argomenti.begin(), argomenti.end());
        o.ambiente = std::move(amb);
        o.cartella = cartella;
        auto p = Processo::avvia(o);
        EXPECT_TRUE(p);
        return p;
    }

    /// Starts the running instance and waits until it serves.
    std::unique_ptr<Processo> primaria() {
        auto p = lancia({}, temp_.percorso(), ambiente_bus());
        // Reading this line is what orders the launches: a caller that starts another process
        // afterwards knows an instance is already there. Without it the two would race, as the
        // simultaneous-start test does on purpose.
        EXPECT_EQ(p->leggi_riga(), "PRIMARIA");
        return p;
    }

    // Processes are locals of the test bodies, so they are destroyed before the bus they are
    // connected to.
    std::unique_ptr<BusPrivato> bus_;
    CartellaTemporanea temp_;
};

TEST_F(IstanzaSingola, UnSecondoAvvioConsegnaArgomentiECartellaEFinisceConZero) {
    auto prima = primaria();
    const auto cartella = temp_ / "cartella con spazio è";
    std::filesystem::create_directories(cartella);
    // Arguments are bytes: spaces, an empty one and bytes that are not UTF-8 arrive as they are.
    const std::vector<std::string> argomenti = {"--nascosta", "lumoraeorzet://quiz/", "due parole",
                                                "", "\xff\xfe"};
    auto seconda = lancia(argomenti, cartella, ambiente_bus());
    // Exit code 0 alone would not tell a hand-over from a client that ran and ended normally; the
    // absence of a "PRIMARIA" line does.
    EXPECT_EQ(seconda->attendi(), 0);
    EXPECT_EQ(seconda->leggi_riga(1s), std::nullopt)
        << "the second launch must not run as the client";

    const auto consegna = leggi_consegna(*prima);
    ASSERT_TRUE(consegna);
    std::vector<std::string> attesi = {PROGRAMMA};
    attesi.insert(attesi.end(), argomenti.begin(), argomenti.end());
    EXPECT_EQ(consegna->argomenti, attesi);
    // The receiver reports the folder with symbolic links resolved, so the expected path is made
    // canonical too; the temporary folder may itself lie behind a link.
    EXPECT_EQ(consegna->cartella, std::filesystem::canonical(cartella).string());

    // The running instance keeps serving: a third launch is handed over too, once.
    auto terza = lancia({"lumoraeorzet://kiosk"}, temp_.percorso(), ambiente_bus());
    EXPECT_EQ(terza->attendi(), 0);
    const auto altra = leggi_consegna(*prima);
    ASSERT_TRUE(altra);
    EXPECT_EQ(altra->argomenti, (std::vector<std::string>{PROGRAMMA, "lumoraeorzet://kiosk"}));
    // Checks for a duplicate delivery. When all is well this read waits out its full 300 ms, since
    // the running instance keeps its output open.
    EXPECT_EQ(prima->leggi_riga(300ms), std::nullopt);

    prima->chiudi_stdin();
    EXPECT_EQ(prima->attendi(), 0);
}

TEST_F(IstanzaSingola, DueAvviiNelloStessoMomentoDannoUnaSolaIstanza) {
    // Either process may win, so the race is repeated. Each round ends its winner before the next
    // begins, leaving no instance to answer the new pair.
    for (int giro = 0; giro < 5; ++giro) {
        SCOPED_TRACE("round " + std::to_string(giro));
        auto a = lancia({"A"}, temp_.percorso(), ambiente_bus());
        auto b = lancia({"B"}, temp_.percorso(), ambiente_bus());
        const auto riga_a = a->leggi_riga();
        const auto riga_b = b->leggi_riga();
        // The one that ends prints nothing: its output closes.
        ASSERT_NE(riga_a == "PRIMARIA", riga_b == "PRIMARIA") << "exactly one may run";
        // The roles follow from who printed "PRIMARIA". If a did, b must end with 0 and a must
        // receive the argument "B"; otherwise the reverse.
        Processo& vincitore = riga_a == "PRIMARIA" ? *a : *b;
        Processo& consegnante = riga_a == "PRIMARIA" ? *b : *a;
        const std::string suo = riga_a == "PRIMARIA" ? "B" : "A";
        EXPECT_EQ(consegnante.attendi(), 0);
        const auto consegna = leggi_consegna(vincitore);
        ASSERT_TRUE(consegna);
        EXPECT_EQ(consegna->argomenti, (std::vector<std::string>{PROGRAMMA, suo}));
        vincitore.chiudi_stdin();
        EXPECT_EQ(vincitore.attendi(), 0);
    }
}

TEST_F(IstanzaSingola, SenzaBusDiSessioneIlProgrammaGiraDaSolo) {
    const auto runtime = temp_ / "runtime";
    std::filesystem::create_directories(runtime);
    // No address, no bus socket in the runtime folder, no display to start one for.
    const auto senza_bus = ambiente({{"DBUS_SESSION_BUS_ADDRESS", std::nullopt},
                                     {"DISPLAY", std::nullopt},
                                     {"XDG_RUNTIME_DIR", runtime.string()},
                                     {"LUMORA_PROVA_ID", ID}});
    auto prima = lancia({}, temp_.percorso(), senza_bus);
    EXPECT_EQ(prima->leggi_riga(), "PRIMARIA");
    // The first process is still alive here, so a second "PRIMARIA" shows that without a bus the
    // two cannot find each other and both run, rather than refusing to start.
    auto seconda = lancia({"x"}, temp_.percorso(), senza_bus);
    EXPECT_EQ(seconda->leggi_riga(), "PRIMARIA");
    for (auto* p : {prima.get(), seconda.get()}) {
        p->chiudi_stdin();
        EXPECT_EQ(p->attendi(), 0);
    }
}

TEST(IstanzaSingolaUtenti, UnAvvioDiUnAltroUtenteVieneRifiutato) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to start a process as another user";
    // A bus that, unlike a session bus, lets every user connect: the running
    // instance must check the caller itself.
    CartellaTemporanea temp;
    const auto configurazione = temp / "bus.conf";
    {
        // The inner scope closes the stream, so the whole configuration is on disk before the
        // daemon reads it.
        std::ofstream f(configurazione);
        f << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN\" "
             "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
             "<busconfig><type>session</type><listen>unix:tmpdir=/tmp</listen><auth>EXTERNAL</auth>"
             "<policy context=\"default\"><allow user=\"*\"/><allow send_destination=\"*\" "
             "eavesdrop=\"true\"/>"
             "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n";
    }
    auto bus = BusPrivato::avvia_con_configurazione(configurazione);
    ASSERT_TRUE(bus);
    const auto amb =
        ambiente({{"DBUS_SESSION_BUS_ADDRESS", bus->indirizzo()}, {"LUMORA_PROVA_ID", ID}});

    Processo::Opzioni o;
    o.argv = {PROGRAMMA};
    o.ambiente = amb;
    // The other user must be able to enter the working folder too, which a temporary folder made
    // by root need not allow.
    o.cartella = "/";
    auto prima = Processo::avvia(o);
    ASSERT_EQ(prima->leggi_riga(), "PRIMARIA");

    o.argv = {PROGRAMMA, "lumoraeorzet://quiz/"};
    o.utente = std::make_pair(uid_t{65534}, gid_t{65534});
    auto estraneo = Processo::avvia(o);
    EXPECT_EQ(estraneo->attendi(), 1) << "refused: the launch reports it could not hand over";
    EXPECT_EQ(prima->leggi_riga(1s), std::nullopt) << "nothing may be handed over";

    // The same user on the same bus is still served.
    o.utente.reset();
    // Only the user differs from the refused launch, so the refusal came from the caller's
    // identity. It also shows that refusing a caller does not stop the instance from serving.
    auto stesso = Processo::avvia(o);
    EXPECT_EQ(stesso->attendi(), 0);
    const auto consegna = leggi_consegna(*prima);
    ASSERT_TRUE(consegna);
    EXPECT_EQ(consegna->argomenti, (std::vector<std::string>{PROGRAMMA, "lumoraeorzet://quiz/"}));
}

/// The plugin in this process, on the in-memory backend, with this test's bus.
class IstanzaSingolaQui : public IstanzaSingola {
protected:
    void SetUp() override {
        // The base creates the bus whose address is exported next. The variable must be in place
        // before costruisci(), where the plugin looks for a running instance.
        IstanzaSingola::SetUp();
        ASSERT_EQ(setenv("DBUS_SESSION_BUS_ADDRESS", bus_->indirizzo().c_str(), 1), 0);
    }

    Risultato<Applicazione> costruisci(std::vector<std::string> argomenti, gtk::FineProcesso fine) {
        auto backend = std::make_unique<memoria::BackendMemoria>();
        // Ownership moves to the builder on the next line; this raw pointer only lets a test drive
        // the queue, and must not outlive the backend.
        backend_ = backend.get();
        Builder builder(std::move(backend));
        builder.argomenti(std::move(argomenti)).cartella_dati(std::nullopt);
        builder.plugin(gtk::plugin_istanza_singola(
            [this](const AppHandle&, std::vector<std::string> a, std::string c) {
                ricevute_.push_back({std::move(a), std::move(c)});
            },
            std::move(fine)));
        ContestoApp contesto;
        contesto.configurazione.identificatore = ID;
        return builder.costruisci(std::move(contesto));
    }

    memoria::BackendMemoria* backend_ = nullptr;
    std::vector<Consegna> ricevute_;
};

TEST_F(IstanzaSingolaQui, LaConsegnaArrivaSulThreadUi) {
    auto app = costruisci({"/percorso/del/client"},
                          [](int) { FAIL() << "the first instance must not end"; });
    ASSERT_TRUE(app.ok()) << app.testo_errore();

    auto seconda = lancia({"lumoraeorzet://quiz/"}, temp_.percorso(), ambiente_bus());
    // The launch ends although nothing here has run the queue, so a hand-over is acknowledged on
    // receipt, before the handler sees it.
    EXPECT_EQ(seconda->attendi(), 0);
    // Handed over, but not yet run: the handler waits for the UI thread.
    EXPECT_TRUE(ricevute_.empty());
    ASSERT_TRUE(attendi_che([&] { return backend_->in_coda() > 0; }, [] {}));
    // This thread plays the UI thread: the callback runs inside this call, so ricevute_ can be
    // read right after it.
    backend_->esegui_coda();
    ASSERT_EQ(ricevute_.size(), 1u);
    EXPECT_EQ(ricevute_[0].argomenti,
              (std::vector<std::string>{PROGRAMMA, "lumoraeorzet://quiz/"}));
    EXPECT_EQ(ricevute_[0].cartella, std::filesystem::canonical(temp_.percorso()).string());
}

TEST_F(IstanzaSingolaQui, UnSecondoAvvioTerminaConLaFineIniettataENonCostruisce) {
    auto prima = primaria();
    std::vector<int> codici;
    // The injected ending records the code instead of ending the test process. Control therefore
    // returns to the builder, which must give an error and no application; the single 0 also shows
    // it was called once.
    auto app = costruisci({"/percorso/del/client", "lumoraeorzet://discord/"},
                          [&](int c) { codici.push_back(c); });
    EXPECT_FALSE(app.ok());
    EXPECT_EQ(codici, std::vector<int>{0});
    const auto consegna = leggi_consegna(*prima);
    ASSERT_TRUE(consegna);
    // What is sent are the arguments given to the builder, not the command line of the test
    // program.
    EXPECT_EQ(consegna->argomenti,
              (std::vector<std::string>{"/percorso/del/client", "lumoraeorzet://discord/"}));
    EXPECT_EQ(consegna->cartella, std::filesystem::current_path().string());
}

TEST(NomeBusIstanza, DaIdentificatoreANomeValido) {
    struct Caso {
        std::string identificatore;
        std::string atteso;
    };
    // Elements are handled between dots: an empty one becomes "_", and one starting with a digit
    // gets "_" in front. Other characters outside the accepted set are replaced byte by byte, so
    // "/é" gives three underscores, one for the slash and two for the UTF-8 bytes of "é". Hyphens
    // stay.
    const std::vector<Caso> casi = {
        {"example.lumora.desktop", "example.lumora.desktop.IstanzaSingola"},
        {"com.example.app-beta", "com.example.app-beta.IstanzaSingola"},
        {"com.2fa.app", "com._2fa.app.IstanzaSingola"},
        {"a..b", "a._.b.IstanzaSingola"},
        {"con spazio/é", "con_spazio___.IstanzaSingola"},
        {"", "_.IstanzaSingola"},
    };
    for (const auto& c : casi)
        EXPECT_EQ(gtk::nome_bus_istanza(c.identificatore), c.atteso) << c.identificatore;
    // D-Bus limits names to 255 bytes. With the 15-byte suffix this identifier would give 415, so
    // it has to be shortened.
    EXPECT_LE(gtk::nome_bus_istanza(std::string(400, 'a')).size(), 255u);
}

}  // namespace
