// The shell's core on the in-memory backend: command routing, windows by label,
// managed state, window events, events to pages, the setup step.
#include "shell/memoria/backend_memoria.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "util/json.hpp"

using namespace lumora::shell;
using namespace lumora::shell::memoria;

namespace {

// The tests build an application on the in-memory backend, then act as the page with invoca, as
// the user with chiusura_utente and naviga_utente, and as the application through app_. A page's
// call is checked for permission by command, window label and page URL, then for length, then its
// arguments are parsed, and after that it goes to a shell command or to the client's handler. Most
// tests start with costruisci, which fills backend_ and app_; calls from "main" also need
// finestra_principale first.
constexpr const char* SITO = "https://sito.example/pagina";

// Grants one window label and one origin; the list in the middle stays empty.
Concessione concessione(std::string finestra, OrigineConcessione origine) {
    return Concessione{{std::move(finestra)}, {}, std::move(origine)};
}

// Five commands are open to "main" from local pages and from the site, while "solo_locale" is open
// to local pages alone. No other window label is granted anything, and "mai_concesso" is left out
// so that the tests have a command without any grant.
ContestoApp contesto_prova() {
    ContestoApp contesto;
    contesto.configurazione.nome_prodotto = "Prova";
    contesto.configurazione.identificatore = "example.prova.app";
    contesto.pacchetto.nome = "Prova";
    contesto.pacchetto.versione = *Versione::analizza("1.2.3");
    const ModelloUrl sito("https://sito.example/*");
    for (const char* comando : {"saluta", "sconosciuto_al_client", "shell:evento|ascolta",
                                "shell:finestra|visibile", "shell:app|versione"}) {
        contesto.tabella_capacita[comando] = {concessione("main", OrigineLocale{}),
                                              concessione("main", sito)};
    }
    contesto.tabella_capacita["solo_locale"] = {concessione("main", OrigineLocale{})};
    return contesto;
}

// Holds one application per test, along with what its command handler saw. The handler and the
// recorded lists live in the same object, so the handler can capture this.
class NucleoTest : public ::testing::Test {
protected:
    // Builds the application with a recording handler. The optional function changes the Builder,
    // and modifica_contesto_ changes the context; both take effect only if given before the build.
    void costruisci(const std::function<void(Builder&)>& configura = {}) {
        auto backend = std::make_unique<BackendMemoria>();
        // The address is taken before the move, since the Builder owns the backend from then on.
        backend_ = backend.get();
        Builder builder(std::move(backend));
        // Every call that reaches the client is recorded, even one it does not know. Returning
        // false means not handled, which the core turns into a "not found" rejection; returning
        // true comes after the answer was given.
        builder.gestore_comandi([this](const AppHandle&, ChiamataComando& c) {
            chiamate_.push_back(c.comando);
            // The payload holds either raw bytes or JSON. Bytes are recorded as a fixed mark and
            // JSON in compact form, so the tests can compare text.
            payload_.push_back(
                c.payload_byte()
                    ? "<byte>"
                    : lumora::util::json_compatto(std::get<lumora::util::JsonOrdinato>(c.payload)));
            if (c.comando != "saluta" && c.comando != "solo_locale") return false;
            c.risposta->risolvi(R"("ciao")");
            return true;
        });
        if (configura) configura(builder);
        ContestoApp contesto = contesto_prova();
        if (modifica_contesto_) modifica_contesto_(contesto);
        auto costruita = builder.costruisci(std::move(contesto));
        // ASSERT leaves this helper only, not the test that called it.
        ASSERT_TRUE(costruita.ok()) << costruita.testo_errore();
        applicazione_.emplace(std::move(costruita.valore()));
        app_ = applicazione_->handle();
    }

    std::shared_ptr<FinestraMemoria> finestra_principale() {
        auto fatta = CostruttoreFinestra("main", ContenutoFinestra::remoto(SITO)).costruisci(app_);
        EXPECT_TRUE(fatta.ok()) << fatta.testo_errore();
        return backend_->finestra("main");
    }

    // Set by a test before costruisci; empty means that the context is used as contesto_prova
    // makes it.
    std::function<void(ContestoApp&)> modifica_contesto_;
    // Not owned: it points at the backend handed to the Builder.
    BackendMemoria* backend_ = nullptr;
    std::optional<Applicazione> applicazione_;
    AppHandle app_;
    std::vector<std::string> chiamate_;
    std::vector<std::string> payload_;  ///< as the handler saw each call's payload
};

/// `n` objects {"a":...}, one inside the other.
std::string annidati(std::size_t n) {
    // For n = 2 the text is {"a":{"a":1}}. It is built by a loop and not by a JSON library, so the
    // depth can go far beyond what a parser accepts.
    std::string testo;
    for (std::size_t i = 0; i < n; ++i) testo += R"({"a":)";
    testo += "1";
    testo.append(n, '}');
    return testo;
}

}  // namespace

TEST_F(NucleoTest, InstradaLeChiamateSecondoPermessiEGestore) {
    costruisci();
    finestra_principale();
    struct Caso {
        std::string comando;
        std::optional<std::string> url;
        bool ok;
        std::string atteso;  // JSON answer, or the rejection text
        bool arriva_al_client;
    };
    // Without a URL the call comes from the window's own page on the site. "sconosciuto_al_client"
    // is granted, so it reaches the handler and fails as not found, whereas "mai_concesso" stops
    // at the permission check. "Saluta" shows that command names are case-sensitive.
    const std::vector<Caso> casi = {
        {"saluta", std::nullopt, true, R"("ciao")", true},
        {"saluta", "lumora-app://localhost/index.html", true, R"("ciao")", true},
        {"saluta", "http://sito.example/pagina", false, "Command saluta not allowed by ACL", false},
        {"saluta", "https://altro.sito.example/", false, "Command saluta not allowed by ACL",
         false},
        {"solo_locale", std::nullopt, false, "Command solo_locale not allowed by ACL", false},
        {"solo_locale", "lumora-app://localhost/menu.html", true, R"("ciao")", true},
        {"sconosciuto_al_client", std::nullopt, false, "Command sconosciuto_al_client not found",
         true},
        {"mai_concesso", std::nullopt, false, "Command mai_concesso not allowed by ACL", false},
        {"Saluta", std::nullopt, false, "Command Saluta not allowed by ACL", false},
    };
    for (const auto& caso : casi) {
        SCOPED_TRACE(caso.comando + " " + caso.url.value_or("(sito)"));
        // The list is emptied for each row, so that a call recorded earlier cannot pass for this
        // one.
        chiamate_.clear();
        const auto risposta = backend_->invoca("main", caso.comando, "{}", caso.url);
        ASSERT_TRUE(risposta->arrivata());
        EXPECT_EQ(risposta->ok(), caso.ok);
        EXPECT_EQ(caso.ok ? risposta->json() : risposta->errore(), caso.atteso);
        // Distinguishes a refusal by the core from one that came after the client was asked.
        EXPECT_EQ(!chiamate_.empty(), caso.arriva_al_client);
    }
}

// The permission is checked on the command name and the caller before the arguments
// are read: a refused call is refused with the ACL text whatever its arguments are
// (too deep, not JSON), and only an allowed one meets the reader's own refusals.
TEST_F(NucleoTest, ArgomentiLettiSoloDopoIlPermesso) {
    costruisci();
    finestra_principale();
    // The three depths are one far over the limit, one just over and one exactly on it. The limit
    // is 128, as the rejection text says, so 129 levels are refused and 128 pass.
    const std::string profondo = annidati(20000);
    const std::string oltre = annidati(lumora::util::PROFONDITA_MASSIMA_JSON + 1);
    const std::string al_limite = annidati(lumora::util::PROFONDITA_MASSIMA_JSON);
    struct Caso {
        const char* nome;
        std::string comando;
        std::string argomenti;
        bool ok;
        std::string atteso;                  // JSON answer, or the rejection text
        std::optional<std::string> payload;  // what reached the client, if anything
    };
    // The two "mai_concesso" rows have arguments that would fail to parse, yet they must get the
    // ACL text. The row with a NUL gives its length because a C string would end there: 7
    // characters of JSON, the NUL and 4 of "junk" make 12. Without the part after the NUL it would
    // be valid JSON and prove nothing. An array is no argument object, so it arrives as {}.
    const std::vector<Caso> casi = {
        {"profondo non concesso",
         "mai_concesso",
         profondo,
         false,
         "Command mai_concesso not allowed by ACL",
         {}},
        {"non JSON non concesso",
         "mai_concesso",
         "{",
         false,
         "Command mai_concesso not allowed by ACL",
         {}},
        {"profondo concesso",
         "saluta",
         profondo,
         false,
         "invalid args for command `saluta`: nested deeper than 128 levels",
         {}},
        {"appena oltre il limite",
         "saluta",
         oltre,
         false,
         "invalid args for command `saluta`: nested deeper than 128 levels",
         {}},
        {"profondo a un comando della shell",
         "shell:app|versione",
         profondo,
         false,
         "invalid args for command `shell:app|versione`: nested deeper than 128 levels",
         {}},
        {"non JSON concesso",
         "saluta",
         "{",
         false,
         "invalid args for command `saluta`: not JSON",
         {}},
        {"testo dopo il valore",
         "saluta",
         R"({"n":7}junk)",
         false,
         "invalid args for command `saluta`: not JSON",
         {}},
        {"NUL e testo dopo il valore",
         "saluta",
         std::string("{\"n\":7}\0junk", 12),
         false,
         "invalid args for command `saluta`: not JSON",
         {}},
        {"al limite", "saluta", al_limite, true, R"("ciao")", al_limite},
        {"un array vale nessun argomento", "saluta", "[1,2]", true, R"("ciao")", "{}"},
        {"e poi una chiamata normale", "saluta", R"({"n":7})", true, R"("ciao")", R"({"n":7})"},
    };
    for (const auto& caso : casi) {
        SCOPED_TRACE(caso.nome);
        chiamate_.clear();
        payload_.clear();
        const auto risposta = backend_->invoca("main", caso.comando, caso.argomenti);
        ASSERT_TRUE(risposta->arrivata());
        EXPECT_EQ(risposta->ok(), caso.ok);
        EXPECT_EQ(caso.ok ? risposta->json() : risposta->errore(), caso.atteso);
        if (caso.payload) {
            // Exactly one call must have arrived, with this payload; comparing the whole list also
            // catches a call delivered twice.
            EXPECT_EQ(payload_, std::vector<std::string>{*caso.payload});
        } else {
            EXPECT_TRUE(chiamate_.empty());
        }
    }
    // Raw bytes wait for the check too.
    EXPECT_EQ(backend_->invoca_byte("main", "mai_concesso", std::string(100, '\0'))->errore(),
              "Command mai_concesso not allowed by ACL");
    // A granted call with bytes goes through to the handler without being parsed as JSON, which
    // "abc" is not.
    const auto byte = backend_->invoca_byte("main", "saluta", "abc");
    EXPECT_TRUE(byte->ok());
    EXPECT_EQ(payload_.back(), "<byte>");
}

// Each call is bounded in length, counted in UTF-16 code units as the page wrote it:
// the command's own bound where it has one, the default one otherwise. An ungranted
// call is refused for its permission whatever its length.
TEST_F(NucleoTest, ChiamateOltreIlLimiteDelComandoRifiutateDopoIlPermesso) {
    // Small bounds keep the rows short. "saluta" has its own bound and its own refusal text, while
    // the shell command falls back to the default of 100. This must be in place before costruisci
    // makes the context.
    modifica_contesto_ = [](ContestoApp& c) {
        c.limite_chiamata_predefinito = 100;
        c.limiti_chiamata["saluta"] = LimiteChiamata{200, "troppo lungo"};
    };
    costruisci();
    finestra_principale();
    // A JSON argument object of exactly `n` units, its text made of `c` (one unit).
    const auto di = [](std::size_t n, const std::string& c) {
        // The opening is 6 units and the closing 2. For n = 200 the loop starts at 8 and adds 192
        // letters: 6 + 192 + 2 = 200. The size is read once, before any letter is added, so a
        // letter of two bytes still counts as one step.
        std::string testo = R"({"t":")";
        for (std::size_t unita = testo.size() + 2; unita < n; ++unita) testo += c;
        return testo + "\"}";
    };
    // 128 units in 248 bytes.
    std::string non_bmp = R"({"t":")";
    // The 60 characters give 120 units, and the 8 around them make 128. Counted in bytes the text
    // would be over the bound of 200 for "saluta"; counted in whole characters it would be 68,
    // under the default of 100. Passing the first and failing the second therefore proves that
    // UTF-16 units are counted.
    for (int i = 0; i < 60; ++i) non_bmp += "\xF0\x9F\x8E\xB5";  // 2 units, 4 bytes each
    non_bmp += "\"}";
    struct Caso {
        const char* nome;
        std::string comando;
        std::string argomenti;
        std::string atteso;  // empty: let through
    };
    // Each bound is tried at its exact value, which passes, and one unit above, which does not.
    // The first row is far over the default bound and must still get the ACL text.
    const std::vector<Caso> casi = {
        {"non concesso e lungo", "mai_concesso", di(5000, "a"),
         "Command mai_concesso not allowed by ACL"},
        {"al limite del comando", "saluta", di(200, "a"), ""},
        {"oltre il limite del comando", "saluta", di(201, "a"), "troppo lungo"},
        {"lettere di due byte contano una", "saluta", di(200, "\xC3\xA8"), ""},
        {"fuori dal BMP contano due", "saluta", non_bmp, ""},
        {"al limite predefinito", "shell:app|versione", di(100, "a"), ""},
        {"oltre il limite predefinito", "shell:app|versione", di(101, "a"),
         "invalid args for command `shell:app|versione`: call longer than 100 characters"},
    };
    for (const auto& caso : casi) {
        SCOPED_TRACE(caso.nome);
        const auto risposta = backend_->invoca("main", caso.comando, caso.argomenti);
        ASSERT_TRUE(risposta->arrivata());
        if (caso.atteso.empty()) {
            EXPECT_TRUE(risposta->ok()) << risposta->errore();
        } else {
            EXPECT_EQ(risposta->errore(), caso.atteso);
        }
    }
    // Its 128 units are over the default bound.
    EXPECT_FALSE(backend_->invoca("main", "shell:app|versione", non_bmp)->ok());
}

TEST_F(NucleoTest, UnaFinestraSenzaConcessioniNonPuoChiamareNulla) {
    costruisci();
    // The page is local, but the grants name "main" only: being a local page is not enough without
    // a grant for the window's label.
    ASSERT_TRUE(CostruttoreFinestra("lettore", ContenutoFinestra::locale("lettore.html"))
                    .costruisci(app_)
                    .ok());
    const auto risposta = backend_->invoca("lettore", "saluta");
    EXPECT_EQ(risposta->errore(), "Command saluta not allowed by ACL");
    EXPECT_TRUE(chiamate_.empty());
}

TEST_F(NucleoTest, ComandiDellaShell) {
    costruisci();
    auto finestra = finestra_principale();
    // The shell answers this itself, with the version put into the package data by contesto_prova.
    EXPECT_EQ(backend_->invoca("main", "shell:app|versione")->json(), R"("1.2.3")");
    EXPECT_EQ(backend_->invoca("main", "shell:finestra|visibile")->json(), "true");
    // Hidden from the native side, to show that the command reads the current state of the window
    // and not the one it was created with.
    ASSERT_TRUE(finestra->nascondi());
    EXPECT_EQ(backend_->invoca("main", "shell:finestra|visibile")->json(), "false");
    // The arguments are valid JSON but lack the key, so the refusal comes from the command itself
    // and not from the permission check or the parser.
    EXPECT_EQ(backend_->invoca("main", "shell:evento|ascolta", "{}")->errore(),
              "invalid args `evento` for command `shell:evento|ascolta`: command "
              "shell:evento|ascolta missing "
              "required key evento");
}

TEST_F(NucleoTest, GliEventiArrivanoSoloAllePagineCheAscoltano) {
    costruisci();
    auto finestra = finestra_principale();
    // Nobody is listening yet: the emission still succeeds, and the event is dropped instead of
    // being kept for a later listener.
    EXPECT_TRUE(app_.emetti_a("main", "kx-musica", R"({"a":1})").ok());
    EXPECT_TRUE(finestra->eventi_emessi().empty());

    // A page subscribes through an ordinary command, so it needs the grant for it.
    ASSERT_TRUE(
        backend_->invoca("main", "shell:evento|ascolta", R"({"evento":"kx-musica"})")->ok());
    EXPECT_TRUE(app_.emetti_a("main", "kx-musica", R"({"a":1})").ok());
    // The window exists and listens, but to another name, so this event is not delivered.
    EXPECT_TRUE(app_.emetti_a("main", "altro", "null").ok());
    using Evento = std::pair<std::string, std::string>;
    EXPECT_EQ(finestra->eventi_emessi(), (std::vector<Evento>{{"kx-musica", R"({"a":1})"}}));

    // A new document starts without listeners.
    ASSERT_TRUE(finestra->naviga_utente("https://sito.example/altra"));
    // The count below stays at 1, the event delivered before the navigation.
    EXPECT_TRUE(app_.emetti_a("main", "kx-musica", "2").ok());
    EXPECT_EQ(finestra->eventi_emessi().size(), 1u);

    // An unknown label is an error, unlike a window without listeners.
    EXPECT_FALSE(app_.emetti_a("nessuna", "kx-musica", "1").ok());
}

TEST_F(NucleoTest, DueCostruzioniConcorrentiDannoUnaSolaFinestra) {
    costruisci();
    // Atomic because the eight threads may count at the same time.
    std::atomic<int> riuscite{0};
    std::vector<std::thread> thread;
    for (int i = 0; i < 8; ++i) {
        thread.emplace_back([&] {
            // All the threads ask for the same label. Checking that it is free and taking it must
            // be one step in the core, or two of them could both succeed.
            if (CostruttoreFinestra("film-pip", ContenutoFinestra::remoto(SITO))
                    .costruisci(app_)
                    .ok())
                ++riuscite;
        });
    }
    // The counter and the backend's list are read after all threads have ended.
    for (auto& t : thread) t.join();
    EXPECT_EQ(riuscite.load(), 1);
    EXPECT_EQ(backend_->finestre_create().size(), 1u);
    // The label stays taken for as long as the window lives, so a later attempt fails as well.
    EXPECT_FALSE(
        CostruttoreFinestra("film-pip", ContenutoFinestra::remoto(SITO)).costruisci(app_).ok());
}

TEST_F(NucleoTest, UnaCostruzioneFallitaLiberaLEtichetta) {
    costruisci();
    // The failure applies to one creation: the second attempt below succeeds without anything
    // being reset.
    backend_->fallisci_creazione("lettore", "niente webview");
    const auto fallita =
        CostruttoreFinestra("lettore", ContenutoFinestra::locale("lettore.html")).costruisci(app_);
    ASSERT_FALSE(fallita.ok());
    EXPECT_EQ(fallita.testo_errore(), "niente webview");
    // The label is reserved before the backend makes the window. After a failure it must neither
    // resolve to a half-made window nor stay blocked.
    EXPECT_EQ(app_.finestra("lettore"), nullptr);
    EXPECT_TRUE(CostruttoreFinestra("lettore", ContenutoFinestra::locale("lettore.html"))
                    .costruisci(app_)
                    .ok());
}

TEST_F(NucleoTest, LaRichiestaDiChiusuraPuoEssereImpedita) {
    // Declared before the build because the handler keeps a reference to it.
    std::vector<std::string> eventi;
    costruisci([&](Builder& b) {
        b.su_evento_finestra([&](const AppHandle&, const FinestraPtr& f, EventoFinestra& e) {
            eventi.push_back(f->etichetta() + ":" + std::to_string(static_cast<int>(e.tipo)));
            // The veto is for "main" alone, so "lettore" takes the normal path and is destroyed.
            // The veto has to be given while the event is being handled, as the core looks at it
            // when the handlers return.
            if (e.tipo == EventoFinestra::Tipo::RichiestaChiusura && f->etichetta() == "main") {
                e.impedisci_chiusura();
                EXPECT_TRUE(f->nascondi());
            }
        });
    });
    auto principale = finestra_principale();
    principale->chiusura_utente();
    // The window keeps its label and can be shown again; it was just hidden by the handler.
    EXPECT_NE(app_.finestra("main"), nullptr);
    EXPECT_FALSE(principale->stato().visibile);

    ASSERT_TRUE(CostruttoreFinestra("lettore", ContenutoFinestra::locale("lettore.html"))
                    .costruisci(app_)
                    .ok());
    auto lettore = backend_->finestra("lettore");
    lettore->chiusura_utente();
    EXPECT_EQ(app_.finestra("lettore"), nullptr);
    EXPECT_TRUE(lettore->stato().distrutta);
    // The test still holds a pointer to the window after its destruction. The object stays valid,
    // and its operations report an error.
    EXPECT_FALSE(lettore->mostra().ok());
    // The handler hides the main window: its Nascosta event comes right after.
    const std::vector<std::string> attesi = {"main:0", "main:6", "lettore:0", "lettore:1"};
    // For "main" nothing follows the hiding, so it was not destroyed. For "lettore" the request,
    // 0, is followed by 1 as the window goes away.
    EXPECT_EQ(eventi, attesi);
}

TEST_F(NucleoTest, StatoGestitoTieneLaPrimaRegistrazione) {
    // State is looked up by its C++ type, so a type local to the test cannot clash with another
    // registration.
    struct Contatore {
        int valore;
    };
    costruisci([](Builder& b) { b.gestisci<Contatore>(Contatore{1}); });
    ASSERT_NE(app_.stato<Contatore>(), nullptr);
    // A second value of the same type is refused and the first stays, so pointers handed out
    // earlier keep showing the same object.
    EXPECT_FALSE(app_.gestisci<Contatore>(Contatore{2}));
    EXPECT_EQ(app_.stato<Contatore>()->valore, 1);
    // A type that was never registered gives null, which callers must check for.
    EXPECT_EQ(app_.stato<std::string>(), nullptr);
}

TEST_F(NucleoTest, LaPreparazioneCorreUnaVoltaEIlSuoErroreEFatale) {
    int corse = 0;
    costruisci([&](Builder& b) {
        b.preparazione([&](const AppHandle& app) {
            ++corse;
            // This counts too: one for the setup step and one for the queued job make the 2
            // expected below. A setup step run twice would give more.
            app.esegui_su_ui([&] { ++corse; });
            return Esito::errore("finestra principale");
        });
    });
    // The setup step runs here and not during the build, so costruisci succeeds even though the
    // step will fail.
    applicazione_->esegui();
    EXPECT_EQ(corse, 2);
    // The core puts its own prefix before the error text of the setup step.
    EXPECT_EQ(backend_->errore_fatale_registrato(),
              std::optional<std::string>("Failed to setup app: finestra principale"));
}

TEST_F(NucleoTest, IPluginSiInizializzanoInOrdineEUnErroreFermaLaCostruzione) {
    // All the plugins write to one list by reference, so the list shows which were initialised and
    // in what order.
    struct PluginProva final : Plugin {
        PluginProva(std::string n, std::vector<std::string>& r, bool f)
            : nome_(std::move(n)), registro(r), fallisce(f) {}
        std::string nome() const override { return nome_; }
        Esito inizializza(const AppHandle&) override {
            registro.push_back(nome_);
            return fallisce ? Esito::errore("occupato") : Esito{};
        }
        std::string nome_;
        std::vector<std::string>& registro;
        bool fallisce;
    };
    std::vector<std::string> registro;
    // Uses its own Builder because the fixture's costruisci asserts that the build succeeds.
    Builder builder(std::make_unique<BackendMemoria>());
    builder.plugin(std::make_unique<PluginProva>("uno", registro, false))
        .plugin(std::make_unique<PluginProva>("due", registro, true))
        .plugin(std::make_unique<PluginProva>("tre", registro, false));
    const auto costruita = builder.costruisci(contesto_prova());
    ASSERT_FALSE(costruita.ok());
    // The plugin's name is put before its error, so the text tells which one stopped the build.
    EXPECT_EQ(costruita.testo_errore(), "due: occupato");
    // "tre" is missing: after the first failure no further plugin is initialised.
    EXPECT_EQ(registro, (std::vector<std::string>{"uno", "due"}));
}

TEST_F(NucleoTest, EsciFermaLaCodaDelThreadUi) {
    costruisci();
    int eseguiti = 0;
    // The job is just queued here; true means that it was accepted.
    EXPECT_TRUE(app_.esegui_su_ui([&] { ++eseguiti; }));
    // The in-memory backend has no loop of its own in this test, so the queue is run by hand. The
    // result is the number of jobs that ran.
    EXPECT_EQ(backend_->esegui_coda(), 1u);
    app_.esci(3);
    // After esci the queue takes no more work. The caller learns it from the false result, and
    // eseguiti stays at 1.
    EXPECT_FALSE(app_.esegui_su_ui([&] { ++eseguiti; }));
    EXPECT_EQ(backend_->codice_uscita(), std::optional<int>(3));
    EXPECT_EQ(eseguiti, 1);
}
