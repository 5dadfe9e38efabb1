// How the shell brings window work to the UI thread: one invoke around the backend's
// window, from any thread; the plugins hear of a new window there; the shell's own
// commands answer from their table.
#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "shell/comandi_shell.hpp"
#include "shell/memoria/backend_memoria.hpp"

using namespace lumora::shell;
using namespace lumora::shell::memoria;

namespace {

constexpr const char* SITO = "https://sito.example/pagina";

// Builds the context by hand, with one grant per command for the window labelled "main". The name,
// version and identifier set here are the exact strings the command table test expects back, so a
// change here must be matched there.
ContestoApp contesto_prova() {
    ContestoApp contesto;
    contesto.configurazione.nome_prodotto = "Prova";
    contesto.configurazione.identificatore = "example.prova.app";
    contesto.pacchetto.nome = "Prova";
    contesto.pacchetto.versione = *Versione::analizza("1.2.3");
    std::vector<std::string_view> tutti(comandi::PREDEFINITI.begin(), comandi::PREDEFINITI.end());
    tutti.insert(tutti.end(), comandi::OPERAZIONI_FILM_PIP.begin(),
                 comandi::OPERAZIONI_FILM_PIP.end());
    tutti.insert(tutti.end(), comandi::OPERAZIONI_LETTORE.begin(),
                 comandi::OPERAZIONI_LETTORE.end());
    // Added to the granted commands on purpose: with a grant in place, the last command test gets
    // as far as the lookup and sees "not found", not a refusal.
    tutti.emplace_back("shell:finestra|vola");
    for (auto comando : tutti) {
        contesto.tabella_capacita[std::string(comando)] = {
            Concessione{{"main"}, {}, ModelloUrl("https://sito.example/*")}};
    }
    return contesto;
}

/// Records the thread each new window is announced on.
class PluginThread final : public Plugin {
public:
    // Keeps a reference, not a copy, so the vector must be alive whenever a window is announced.
    // It has no lock: the test thread reads it, and announcements are expected on that same
    // thread.
    explicit PluginThread(std::vector<std::thread::id>& visti) : visti_(visti) {}
    std::string nome() const override { return "thread"; }
    void finestra_creata(const AppHandle&, const FinestraPtr& finestra) override {
        visti_.push_back(std::this_thread::get_id());
        // The plugin may use the window at once, on the UI thread.
        EXPECT_TRUE(finestra->imposta_titolo("dal plugin").ok());
    }

private:
    std::vector<std::thread::id>& visti_;
};

// The thread that runs SetUp and the test body plays the UI thread. Nothing serves the queue in
// the background, so a test that calls from another thread must serve it itself, or that caller
// stays blocked.
class ThreadUiTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto backend = std::make_unique<BackendMemoria>();
        backend->thread_ui_rigoroso();
        // The plain pointer is taken before the move, because ownership then passes to the
        // builder. It only observes the backend, and the tests use it to serve the queue and to
        // invoke commands.
        backend_ = backend.get();
        Builder builder(std::move(backend));
        builder.plugin(std::make_unique<PluginThread>(annunci_));
        auto costruita = builder.costruisci(contesto_prova());
        ASSERT_TRUE(costruita.ok()) << costruita.testo_errore();
        applicazione_.emplace(std::move(costruita.valore()));
        app_ = applicazione_->handle();
    }

    // Uses EXPECT because gtest's ASSERT macros return without a value and cannot stand in a
    // function that returns one. On failure the caller gets a null pointer, with the error already
    // reported.
    FinestraPtr principale() {
        auto fatta = CostruttoreFinestra("main", ContenutoFinestra::remoto(SITO)).costruisci(app_);
        EXPECT_TRUE(fatta.ok()) << fatta.testo_errore();
        return fatta.ok() ? fatta.valore() : nullptr;
    }

    /// Runs `lavoro` on a new thread while this thread serves the UI queue; gives
    /// what it returned.
    template <typename F>
    auto da_un_altro_thread(F lavoro) {
        // Optional, so the result type needs no default constructor. `lavoro` must return a value,
        // since an optional of void does not compile.
        std::optional<decltype(lavoro())> risultato;
        std::atomic<bool> finito{false};
        std::thread t([&] {
            risultato.emplace(lavoro());
            // Set only after the result is stored: once the serving loop sees true, no more UI
            // work can come from `lavoro`, and the result is there to be moved out.
            finito = true;
        });
        // Serving must come before the join. If `lavoro` waits for UI work and this thread were
        // already in join, each would wait for the other for ever.
        EXPECT_TRUE(backend_->esegui_coda_finche([&] { return finito.load(); }));
        t.join();
        return std::move(*risultato);
    }

    BackendMemoria* backend_ = nullptr;
    std::optional<Applicazione> applicazione_;
    AppHandle app_;
    std::vector<std::thread::id> annunci_;
};

}  // namespace

TEST_F(ThreadUiTest, UnOperazioneDaUnAltroThreadCorreSulThreadUi) {
    const auto finestra = principale();
    const auto nativa = FinestraMemoria::di(finestra);
    ASSERT_NE(nativa, nullptr);
    // Drops what building the window recorded, including the title set by the plugin, so the later
    // comparison of "imposta_titolo" with the single entry "nuovo" holds.
    nativa->svuota_registro();

    std::atomic<bool> finito{false};
    std::optional<std::thread::id> dove;
    Esito esito;
    std::thread lavoratore([&] {
        esito = finestra->imposta_titolo("nuovo");
        dove = app_.nucleo().su_ui([] { return std::this_thread::get_id(); });
        finito = true;
    });
    // Until the UI thread serves the queue, the window is untouched and the caller waits.
    while (backend_->in_coda() == 0) std::this_thread::yield();
    EXPECT_TRUE(nativa->operazioni().empty());
    EXPECT_FALSE(finito.load());

    // Serving the queue once would not be enough: the worker asks for the thread id only after the
    // title call has returned, so its second piece of work is queued later. Serving goes on until
    // the worker reports that it is done.
    EXPECT_TRUE(backend_->esegui_coda_finche([&] { return finito.load(); }));
    lavoratore.join();
    EXPECT_TRUE(esito.ok()) << esito.testo();
    EXPECT_EQ(nativa->operazioni("imposta_titolo"), std::vector<std::string>{"nuovo"});
    EXPECT_EQ(dove, std::optional(std::this_thread::get_id()));
    // Results come back too.
    const auto titolo = da_un_altro_thread([&] { return finestra->titolo(); });
    ASSERT_TRUE(titolo.ok());
    EXPECT_EQ(titolo.valore(), "nuovo");
}

TEST_F(ThreadUiTest, SulThreadUiLOperazioneCorreSubito) {
    const auto finestra = principale();
    ASSERT_TRUE(finestra->nascondi().ok());
    // Nothing served the queue, yet the call returned and the queue is empty, so the work ran
    // directly. Queuing it and waiting here would block the only thread able to run it.
    EXPECT_EQ(backend_->in_coda(), 0u);
    const auto visibile = finestra->visibile();
    ASSERT_TRUE(visibile.ok());
    EXPECT_FALSE(visibile.valore());
    // Work queued by work on the UI thread runs directly as well.
    const auto annidata = app_.nucleo().su_ui([&] { return finestra->mostra().ok(); });
    EXPECT_EQ(annidata, std::optional(true));
    EXPECT_EQ(backend_->in_coda(), 0u);
}

TEST_F(ThreadUiTest, FinitoIlCicloChiAttendeVieneLiberatoConUnErrore) {
    const auto finestra = principale();
    const auto nativa = FinestraMemoria::di(finestra);
    nativa->svuota_registro();

    // Stays empty until minimizza returns, so having a value proves that the waiting caller was
    // released.
    std::optional<Esito> in_attesa;
    std::thread lavoratore([&] { in_attesa = finestra->minimizza(); });
    while (backend_->in_coda() == 0) std::this_thread::yield();
    // Called while minimizza is still queued and with nobody serving the queue. The join that
    // follows can therefore return only because ending the loop releases the waiter.
    app_.nucleo().ciclo_finito();
    lavoratore.join();
    ASSERT_TRUE(in_attesa.has_value());
    EXPECT_EQ(in_attesa->testo(), "the application has ended");

    // Later callers fail at once, and the queued work no longer touches the window.
    const Esito dopo = da_un_altro_thread([&] { return finestra->massimizza(); });
    EXPECT_EQ(dopo.testo(), "the application has ended");
    // Runs anything still queued, so a leftover minimizza would show up in the register or in the
    // window's state checked next.
    backend_->esegui_coda();
    EXPECT_TRUE(nativa->operazioni().empty());
    EXPECT_FALSE(nativa->stato().minimizzata);
    // A window cannot be built any more, and its label stays free.
    const auto nuova = da_un_altro_thread([&] {
        return CostruttoreFinestra("lettore", ContenutoFinestra::locale("lettore.html"))
            .costruisci(app_);
    });
    EXPECT_EQ(nuova.testo_errore(), "the application has ended");
    EXPECT_EQ(app_.finestra("lettore"), nullptr);
}

TEST_F(ThreadUiTest, UnLavoroCheIlBackendScartaLiberaChiAttende) {
    // A backend whose loop is gone drops what it queued without running it.
    struct Scarta final : BackendMemoria {
        bool posta_su_ui(std::function<void()> lavoro) override {
            // Destroys the queued function before returning true, so the caller is told the work
            // was accepted although it will never run. The destruction is the only sign the waiter
            // can get.
            lavoro = nullptr;
            return true;
        }
    };
    auto scarta = std::make_unique<Scarta>();
    scarta->thread_ui_rigoroso();
    Builder builder(std::move(scarta));
    auto costruita = builder.costruisci(contesto_prova());
    ASSERT_TRUE(costruita.ok());
    const AppHandle app = costruita.valore().handle();
    bool eseguito = false;
    std::optional<bool> corso;
    // No queue is served in this test, so the plain join would hang if the waiter depended on its
    // work being run. The false result tells "dropped" apart from "done".
    std::thread t([&] { corso = app.nucleo().esegui_su_ui_e_attendi([&] { eseguito = true; }); });
    t.join();
    EXPECT_EQ(corso, std::optional(false));
    EXPECT_FALSE(eseguito);
}

TEST_F(ThreadUiTest, UnaFinestraDistruttaRispondeConUnErroreSenzaToccareIlBackend) {
    const auto finestra = principale();
    const auto nativa = FinestraMemoria::di(finestra);
    ASSERT_TRUE(finestra->distruggi().ok());
    // Cleared after the destruction, so that an empty register at the end speaks only of the calls
    // made on the dead window.
    nativa->svuota_registro();

    EXPECT_EQ(finestra->mostra().testo(), "the window has been destroyed");
    EXPECT_EQ(finestra->url().testo_errore(), "the window has been destroyed");
    // The native handle is a plain number with no room for an error text, so zero stands for the
    // destroyed window.
    EXPECT_EQ(finestra->maniglia_nativa(), 0u);
    const Esito da_lavoratore = da_un_altro_thread([&] { return finestra->eval("1"); });
    EXPECT_EQ(da_lavoratore.testo(), "the window has been destroyed");
    EXPECT_TRUE(nativa->operazioni().empty());
    EXPECT_EQ(app_.finestra("main"), nullptr);
}

TEST_F(ThreadUiTest, IPluginSentonoLaNuovaFinestraSulThreadUi) {
    const auto fatta = da_un_altro_thread([&] {
        return CostruttoreFinestra("main", ContenutoFinestra::remoto(SITO)).costruisci(app_);
    });
    ASSERT_TRUE(fatta.ok()) << fatta.testo_errore();
    // The build was asked for on another thread, yet the one entry is this thread's id: the
    // announcement was made once, and on the UI thread.
    EXPECT_EQ(annunci_, std::vector<std::thread::id>{std::this_thread::get_id()});
    EXPECT_EQ(FinestraMemoria::di(fatta.valore())->stato().titolo, "dal plugin");
    EXPECT_EQ(app_.finestra("main"), fatta.valore());
}

TEST_F(ThreadUiTest, GliEventiDiUnaFinestraInCostruzioneArrivanoDopo) {
    // A backend that shows the window while building it reports the event before
    // the window is attached: the handlers get it once it is, able to use it.
    struct MostraSubito final : BackendMemoria {
        Risultato<FinestraNativaPtr> crea_finestra(const ImpostazioniFinestra& impostazioni,
                                                   std::weak_ptr<Finestra> finestra) override {
            ImpostazioniFinestra nascosta = impostazioni;
            // The base class builds the window hidden and mostra is called right after, so the
            // show happens inside crea_finestra, before the caller has received the native window.
            nascosta.visibile = false;
            auto fatta = BackendMemoria::crea_finestra(nascosta, finestra);
            if (fatta) {
                EXPECT_TRUE(fatta.valore()->mostra().ok());
            }
            return fatta;
        }
    };
    // Declared before the builder and the application, so it is destroyed after them and the
    // handler's reference stays valid.
    std::vector<std::string> visti;
    auto backend = std::make_unique<MostraSubito>();
    backend->thread_ui_rigoroso();
    Builder builder(std::move(backend));
    builder.su_evento_finestra([&](const AppHandle&, const FinestraPtr& f, EventoFinestra& e) {
        if (e.tipo != EventoFinestra::Tipo::Mostrata) return;
        // Asks the window itself, which works only once the native one is attached. An event
        // delivered too early would record "main ?" and fail the comparison.
        const auto visibile = f->visibile();
        visti.push_back(f->etichetta() + (visibile.ok() && visibile.valore() ? " visibile" : " ?"));
    });
    auto costruita = builder.costruisci(contesto_prova());
    ASSERT_TRUE(costruita.ok());
    const AppHandle app = costruita.valore().handle();
    ASSERT_TRUE(CostruttoreFinestra("main", ContenutoFinestra::remoto(SITO)).costruisci(app).ok());
    EXPECT_EQ(visti, std::vector<std::string>{"main visibile"});
}

TEST_F(ThreadUiTest, OgniComandoConcessoHaLaSuaRigaNellaTabella) {
    const auto finestra = principale();
    const auto nativa = FinestraMemoria::di(finestra);
    // A factor of 2 makes the units visible: the logical size 300 by 200 must come back as 600 by
    // 400 physical pixels, while the position, given in physical pixels, stays 10, 20.
    nativa->imposta_fattore_scala(2);
    ASSERT_TRUE(finestra->imposta_posizione(PosizioneFisica{10, 20}).ok());
    ASSERT_TRUE(finestra->imposta_dimensione(DimensioneLogica{300, 200}).ok());
    ASSERT_TRUE(finestra->imposta_titolo("Titolo").ok());

    struct Caso {
        std::string_view comando;
        std::string argomenti;
        std::string risposta;
    };
    // The order matters, since the cases share one window. Listening comes before the first two
    // emits and stops before the third, which must not reach the page. Closing comes last because
    // it destroys the window.
    const std::vector<Caso> casi = {
        {comandi::EVENTO_ASCOLTA, R"({"evento":"e"})", "null"},
        {comandi::EVENTO_EMETTI, R"({"evento":"e","payload":[1]})", "null"},
        {comandi::EVENTO_EMETTI_A, R"({"evento":"e","etichetta":"main","payload":2})", "null"},
        {comandi::EVENTO_SMETTI, R"({"evento":"e"})", "null"},
        {comandi::EVENTO_EMETTI, R"({"evento":"e"})", "null"},
        {comandi::APP_NOME, "{}", R"("Prova")"},
        {comandi::APP_VERSIONE, "{}", R"("1.2.3")"},
        {comandi::APP_IDENTIFICATORE, "{}", R"("example.prova.app")"},
        {comandi::FINESTRA_TITOLO, "{}", R"("Titolo")"},
        {comandi::FINESTRA_FATTORE_SCALA, "{}", "2.0"},
        {comandi::FINESTRA_POSIZIONE_ESTERNA, "{}", R"({"x":10,"y":20})"},
        {comandi::FINESTRA_DIMENSIONE_INTERNA, "{}", R"({"larghezza":600,"altezza":400})"},
        {comandi::FINESTRA_VISIBILE, "{}", "true"},
        {comandi::FINESTRA_A_FUOCO, "{}", "true"},
        {comandi::FINESTRA_MASSIMIZZATA, "{}", "false"},
        {comandi::FINESTRA_MINIMIZZATA, "{}", "false"},
        {comandi::FINESTRA_SCHERMO_INTERO, "{}", "false"},
        {comandi::FINESTRA_MOSTRA, "{}", "null"},
        {comandi::FINESTRA_METTI_A_FUOCO, "{}", "null"},
        {comandi::FINESTRA_TRASCINA, "{}", "null"},
        {comandi::FINESTRA_CHIUDI, "{}", "null"},
    };
    for (const auto& caso : casi) {
        SCOPED_TRACE(std::string(caso.comando));
        const auto risposta = backend_->invoca("main", std::string(caso.comando), caso.argomenti);
        ASSERT_TRUE(risposta->arrivata());
        EXPECT_TRUE(risposta->ok()) << risposta->errore();
        EXPECT_EQ(risposta->json(), caso.risposta);
    }
    // Only the emit while listening reached the page; the window operations reached the window.
    EXPECT_EQ(nativa->eventi_emessi(),
              (std::vector<std::pair<std::string, std::string>>{{"e", "[1]"}, {"e", "2"}}));
    for (const char* operazione : {"mostra", "metti_a_fuoco", "inizia_trascinamento", "chiudi"}) {
        EXPECT_EQ(nativa->operazioni(operazione).size(), 1u) << operazione;
    }
    // No handler holds the close back here, so the close command ends in destruction. The test's
    // own pointer keeps the native window's state readable afterwards.
    EXPECT_TRUE(nativa->stato().distrutta);
}

TEST_F(ThreadUiTest, UnComandoDellaShellSenzaRigaNonEsiste) {
    // The result is not needed, but the window must exist so that "main" names a caller for the
    // invoke.
    principale();
    // Granted, yet unknown to the shell.
    EXPECT_EQ(backend_->invoca("main", "shell:finestra|vola")->errore(),
              "Command shell:finestra|vola not found");
}

// The check is compiled into debug builds only; death tests need a forking platform.
#if !defined(NDEBUG) && !defined(_WIN32)
TEST_F(ThreadUiTest, InDebugUnMetodoDelThreadUiChiamatoAltroveFermaIlProgramma) {
    // This style runs the test afresh in a new process instead of continuing in a bare fork, which
    // is unreliable once a program has threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto finestra = principale();
    EXPECT_DEATH(
        {
            std::thread altro([&] {
                app_.nucleo().evento_finestra(finestra,
                                              EventoFinestra(EventoFinestra::Tipo::Fuoco, true));
            });
            altro.join();
        },
        "evento_finestra: called outside the UI thread");
    // The first fatal call ended only its child process, so the application and window here are
    // intact for this second check.
    EXPECT_DEATH(
        {
            std::thread altro([&] { app_.nucleo().finestra_distrutta("main"); });
            altro.join();
        },
        "finestra_distrutta: called outside the UI thread");
}
#endif
