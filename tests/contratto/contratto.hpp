#pragma once
// What every backend of the shell promises, written once and run on each of them:
// GTK under Xvfb, Win32 under Wine (its web content on the stand-in runtime), and the
// in-memory backend that the client's unit tests stand on.
//
// A backend comes in as a bench (a class derived from BancoContratto) that knows how to
// make its backend, run its loop on the test's thread, act as the user on a window and
// as a page of a window. The cases below speak only to the bench: the same expectations
// for all. A bench is instantiated with
//     INSTANTIATE_TYPED_TEST_SUITE_P(Nome, Contratto, ::testing::Types<MioBanco>);
//
// The application's loop runs on the test's thread (the UI thread); the case's body runs
// on a thread of its own and reaches the windows as the client does, from another thread.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "shell/app.hpp"
#include "shell/comando.hpp"
#include "shell/contesto.hpp"
#include "shell/nucleo.hpp"
#include "supporto/attesa.hpp"

namespace lumora::test::contratto {

namespace shell = lumora::shell;
using namespace std::chrono_literals;

/// The test's two local pages, and the address the webview shows for each.
inline constexpr const char* PAGINA_A = "a.html";
inline constexpr const char* PAGINA_B = "b.html";
inline std::string url_locale(const std::string& pagina) {
    return std::string(shell::ORIGINE_LOCALE) + "/" + pagina;
}

/// One document of a window, as a page: it calls the shell through the page API and
/// receives the answers.
class Pagina {
public:
    virtual ~Pagina() = default;
    /// The document's address.
    virtual const std::string& url() const = 0;
    /// The page calls `comando` without arguments (any thread).
    virtual void chiama(const std::string& comando) = 0;
    /// The answers this document has received, in order: "1" (resolved) or "0"
    /// (rejected) before the JSON text. Any thread, the UI thread included.
    virtual std::vector<std::string> risposte() = 0;
};

/// A window event as the handlers saw it.
struct EventoVisto {
    std::string etichetta;
    shell::EventoFinestra::Tipo tipo;
};

/// The part of a bench that every backend shares: the application with its command
/// handler and window-event handler, its windows on the local pages, the loads seen.
/// Commands: "trattieni" keeps the call's answer for the test to give
/// (`trattenute`); "annota" records what a page reports ({url, testo}).
class BancoContratto {
public:
    virtual ~BancoContratto() = default;

    // --- what each backend gives
    /// The backend of the next application.
    virtual std::unique_ptr<shell::Backend> crea_backend() = 0;
    /// Stores a local page in the context's page table as the backend's build keeps them.
    virtual void aggiungi_pagina(shell::ContestoApp& contesto, const std::string& chiave,
                                 const std::string& html) = 0;
    /// Runs the application's loop on this thread until it ends; `finito` turns true
    /// once the case's body has returned. Gives the exit code.
    virtual int ciclo(shell::Applicazione& applicazione, const std::atomic<bool>& finito) {
        (void)finito;
        return applicazione.esegui();
    }
    /// The user clicks the window's close button (any thread; the click may land later).
    virtual void chiusura_utente(const shell::AppHandle& app, const shell::FinestraPtr& f) = 0;
    /// The document the window shows now, once loaded (any thread).
    virtual std::unique_ptr<Pagina> pagina(const shell::AppHandle& app,
                                           const shell::FinestraPtr& f) = 0;
    /// A window was built (the test's thread): what the bench sets up around it.
    virtual void finestra_costruita(const shell::FinestraPtr& f) { (void)f; }

    // --- shared
    /// Windows whose close request is refused.
    void impedisci_chiusura(const std::string& etichetta, bool si) {
        std::lock_guard lock(mutex_);
        if (si) {
            veti_.push_back(etichetta);
        } else {
            std::erase(veti_, etichetta);
        }
    }

    /// Builds the application, runs `corpo` on a thread of its own with the loop on this
    /// thread, and ends the application once `corpo` returns. `dopo_il_ciclo` runs on
    /// this thread once the loop has ended, while the application still exists.
    int esegui(const std::function<void(const shell::AppHandle&)>& corpo,
               const std::function<void(const shell::AppHandle&)>& dopo_il_ciclo = {}) {
        shell::ContestoApp contesto;
        contesto.configurazione.nome_prodotto = "Prova";
        contesto.configurazione.identificatore = "example.lumora.contratto";
        contesto.pacchetto.nome = "Prova";
        contesto.pacchetto.versione = *shell::Versione::analizza("1.2.3");
        for (const char* comando : {"trattieni", "annota"}) {
            contesto.tabella_capacita[comando] = {
                shell::Concessione{{"main", "altra"}, {}, shell::OrigineLocale{}}};
        }
        for (const char* chiave : {PAGINA_A, PAGINA_B}) {
            aggiungi_pagina(contesto, std::string("/") + chiave,
                            std::string("<!doctype html><title>") + chiave + "</title><p>Pagina " +
                                chiave + "</p>");
        }

        shell::Builder builder(crea_backend());
        builder.gestore_comandi(
            [this](const shell::AppHandle&, shell::ChiamataComando& c) { return gestisci(c); });
        builder.su_evento_finestra(
            [this](const shell::AppHandle&, const shell::FinestraPtr& f, shell::EventoFinestra& e) {
                std::lock_guard lock(mutex_);
                eventi_.push_back({f->etichetta(), e.tipo});
                if (e.tipo == shell::EventoFinestra::Tipo::RichiestaChiusura &&
                    std::find(veti_.begin(), veti_.end(), f->etichetta()) != veti_.end()) {
                    e.impedisci_chiusura();
                }
            });
        std::atomic<bool> finito{false};
        std::thread lavoro;
        builder.preparazione([&](const shell::AppHandle& app) -> shell::Esito {
            lavoro = std::thread([&corpo, &finito, app] {
                corpo(app);
                finito = true;
                app.esci(0);
            });
            return {};
        });
        auto costruita = builder.costruisci(std::move(contesto));
        EXPECT_TRUE(costruita.ok()) << costruita.testo_errore();
        if (!costruita.ok()) return -1;
        shell::Applicazione applicazione = std::move(costruita.valore());
        const int codice = ciclo(applicazione, finito);
        if (lavoro.joinable()) lavoro.join();
        if (dopo_il_ciclo) dopo_il_ciclo(applicazione.handle());
        return codice;
    }

    /// Builds the window `etichetta` on the local page `pagina`, 480 x 360 logical
    /// pixels at (20, 20); null (and a failure) when it cannot be built.
    shell::FinestraPtr costruisci(const shell::AppHandle& app, const std::string& etichetta,
                                  const std::string& pagina = PAGINA_A) {
        shell::CostruttoreFinestra costruttore(etichetta, shell::ContenutoFinestra::locale(pagina));
        costruttore.titolo("Contratto " + etichetta)
            .dimensione_interna(480, 360)
            .posizione(20, 20)
            .su_caricamento([this, etichetta](const shell::FinestraPtr&,
                                              shell::FaseCaricamento fase, const std::string& url) {
                std::lock_guard lock(mutex_);
                caricamenti_[etichetta].push_back(
                    (fase == shell::FaseCaricamento::Iniziato ? "+" : "-") + url);
            });
        auto fatta = costruttore.costruisci(app);
        EXPECT_TRUE(fatta.ok()) << fatta.testo_errore();
        if (!fatta.ok()) return nullptr;
        finestra_costruita(fatta.valore());
        return fatta.valore();
    }

    /// Waits until the window `etichetta` has finished loading `url`.
    virtual bool attendi_caricata(const std::string& etichetta, const std::string& url) {
        return attendi([&] {
            std::lock_guard lock(mutex_);
            const auto& visti = caricamenti_[etichetta];
            return std::find(visti.begin(), visti.end(), "-" + url) != visti.end();
        });
    }

    std::vector<EventoVisto> eventi(const std::string& etichetta) const {
        std::lock_guard lock(mutex_);
        std::vector<EventoVisto> scelti;
        for (const auto& e : eventi_) {
            if (e.etichetta == etichetta) scelti.push_back(e);
        }
        return scelti;
    }
    std::size_t conta_eventi(const std::string& etichetta, shell::EventoFinestra::Tipo tipo) const {
        const auto visti = eventi(etichetta);
        return static_cast<std::size_t>(std::count_if(
            visti.begin(), visti.end(), [tipo](const EventoVisto& e) { return e.tipo == tipo; }));
    }

    /// The answers of the "trattieni" calls, in the order the calls came.
    std::vector<std::shared_ptr<shell::CanaleRisposta>> trattenute() const {
        std::lock_guard lock(mutex_);
        return trattenute_;
    }
    bool attendi_trattenute(std::size_t quante) const {
        return attendi([&] { return trattenute().size() >= quante; });
    }

    /// What the pages at `url` reported with "annota", in order.
    std::vector<std::string> annotazioni(const std::string& url) const {
        std::lock_guard lock(mutex_);
        std::vector<std::string> scelte;
        for (const auto& [da, testo] : annotazioni_) {
            if (da == url) scelte.push_back(testo);
        }
        return scelte;
    }

private:
    bool gestisci(shell::ChiamataComando& c) {
        if (c.comando == "trattieni") {
            std::lock_guard lock(mutex_);
            trattenute_.push_back(c.risposta);
            return true;
        }
        if (c.comando == "annota") {
            auto testo = shell::argomenti::testo(c, "testo");
            {
                std::lock_guard lock(mutex_);
                annotazioni_.emplace_back(c.url_pagina, testo ? testo.valore() : "?");
            }
            c.risposta->risolvi("null");
            return true;
        }
        return false;
    }

    mutable std::mutex mutex_;
    std::vector<std::string> veti_;
    std::vector<EventoVisto> eventi_;
    std::map<std::string, std::vector<std::string>> caricamenti_;
    std::vector<std::shared_ptr<shell::CanaleRisposta>> trattenute_;
    std::vector<std::pair<std::string, std::string>> annotazioni_;
};

template <typename Banco>
class Contratto : public ::testing::Test {
protected:
    Banco banco_;
};

TYPED_TEST_SUITE_P(Contratto);

using Tipo = shell::EventoFinestra::Tipo;
constexpr const char* TESTO_DISTRUTTA = "the window has been destroyed";
constexpr const char* TESTO_FINITA = "the application has ended";

inline std::string errore_di(const util::Esito& esito) {
    return esito ? std::string() : esito.testo();
}
template <typename T>
std::string errore_di(const util::Risultato<T>& risultato) {
    return errore_di(risultato.esito());
}

/// Every operation and query of a window, each giving its error text ("" when it
/// succeeded).
inline const std::vector<std::pair<const char*, std::function<std::string(shell::Finestra&)>>>&
operazioni() {
    using F = shell::Finestra;
    const auto e = [](const auto& esito) { return errore_di(esito); };
    static const std::vector<std::pair<const char*, std::function<std::string(F&)>>> tabella = {
        {"mostra", [e](F& f) { return e(f.mostra()); }},
        {"nascondi", [e](F& f) { return e(f.nascondi()); }},
        {"metti_a_fuoco", [e](F& f) { return e(f.metti_a_fuoco()); }},
        {"minimizza", [e](F& f) { return e(f.minimizza()); }},
        {"ripristina", [e](F& f) { return e(f.ripristina()); }},
        {"massimizza", [e](F& f) { return e(f.massimizza()); }},
        {"commuta_massimizzazione", [e](F& f) { return e(f.commuta_massimizzazione()); }},
        {"imposta_schermo_intero", [e](F& f) { return e(f.imposta_schermo_intero(true)); }},
        {"imposta_decorazioni", [e](F& f) { return e(f.imposta_decorazioni(false)); }},
        {"imposta_titolo", [e](F& f) { return e(f.imposta_titolo("dopo")); }},
        {"imposta_dimensione",
         [e](F& f) {
             return e(f.imposta_dimensione({300, 200}));
         }},
        {"imposta_posizione",
         [e](F& f) {
             return e(f.imposta_posizione({5, 5}));
         }},
        {"chiudi", [e](F& f) { return e(f.chiudi()); }},
        {"distruggi", [e](F& f) { return e(f.distruggi()); }},
        {"inizia_trascinamento", [e](F& f) { return e(f.inizia_trascinamento()); }},
        {"eval", [e](F& f) { return e(f.eval("1")); }},
        {"naviga", [e](F& f) { return e(f.naviga(url_locale(PAGINA_B))); }},
        {"emetti", [e](F& f) { return e(f.emetti("evento", "null")); }},
        {"richiedi_attenzione",
         [e](F& f) { return e(f.richiedi_attenzione(shell::TipoAttenzione::Informativa)); }},
        {"visibile", [e](F& f) { return e(f.visibile()); }},
        {"a_fuoco", [e](F& f) { return e(f.a_fuoco()); }},
        {"fattore_scala", [e](F& f) { return e(f.fattore_scala()); }},
        {"dimensione_interna", [e](F& f) { return e(f.dimensione_interna()); }},
        {"posizione_esterna", [e](F& f) { return e(f.posizione_esterna()); }},
        {"monitor_corrente", [e](F& f) { return e(f.monitor_corrente()); }},
        {"elenco_monitor", [e](F& f) { return e(f.elenco_monitor()); }},
        {"url", [e](F& f) { return e(f.url()); }},
        {"titolo", [e](F& f) { return e(f.titolo()); }},
    };
    return tabella;
}

// A destroyed window answers every operation with the shell's error, from any thread;
// it is announced once, its label is free again, and its handle is gone. Once the loop
// has ended, a window still held answers that the application has ended.
TYPED_TEST_P(Contratto, OperazioniDopoLaDistruzione) {
    auto& banco = this->banco_;
    shell::FinestraPtr tenuta;
    banco.esegui(
        [&](const shell::AppHandle& app) {
            const shell::FinestraPtr f = banco.costruisci(app, "main");
            ASSERT_NE(f, nullptr);
            EXPECT_TRUE(f->distruggi().ok());
            EXPECT_EQ(app.finestra("main"), nullptr);
            EXPECT_EQ(f->maniglia_nativa(), 0u);
            for (const auto& [nome, operazione] : operazioni()) {
                SCOPED_TRACE(nome);
                EXPECT_EQ(operazione(*f), TESTO_DISTRUTTA) << "from a worker";
                EXPECT_EQ(su_ui(app, [&, &operazione = operazione] { return operazione(*f); }),
                          TESTO_DISTRUTTA)
                    << "on the UI thread";
            }
            EXPECT_EQ(banco.conta_eventi("main", Tipo::Distrutta), 1u);
            EXPECT_EQ(banco.conta_eventi("main", Tipo::RichiestaChiusura), 0u);

            // The label can be used again.
            tenuta = banco.costruisci(app, "main");
            ASSERT_NE(tenuta, nullptr);
            EXPECT_NE(tenuta, f);
            EXPECT_EQ(app.finestra("main"), tenuta);
            EXPECT_TRUE(tenuta->visibile().ok());
        },
        [&](const shell::AppHandle&) {
            ASSERT_NE(tenuta, nullptr);
            std::string testo;
            std::thread([&] { testo = errore_di(tenuta->mostra()); }).join();
            EXPECT_EQ(testo, TESTO_FINITA);
        });
}

// A close request, asked by the program or by the user's close button, goes to the
// window-event handlers first; refused, the window stays as it was; let through, the
// window is destroyed right after the request.
TYPED_TEST_P(Contratto, ChiusuraImpeditaEConsentita) {
    auto& banco = this->banco_;
    banco.esegui([&](const shell::AppHandle& app) {
        struct Caso {
            const char* nome;
            std::function<void(const shell::FinestraPtr&)> chiudi;
        };
        const Caso casi[] = {
            {"chiudi", [](const shell::FinestraPtr& f) { EXPECT_TRUE(f->chiudi().ok()); }},
            {"pulsante di chiusura",
             [&](const shell::FinestraPtr& f) { banco.chiusura_utente(app, f); }},
        };
        for (const auto& caso : casi) {
            SCOPED_TRACE(caso.nome);
            const std::string etichetta = std::string("altra");
            const shell::FinestraPtr f = banco.costruisci(app, etichetta);
            ASSERT_NE(f, nullptr);
            ASSERT_TRUE(banco.attendi_caricata(etichetta, url_locale(PAGINA_A)));
            const auto richieste = [&] {
                return banco.conta_eventi(etichetta, Tipo::RichiestaChiusura);
            };
            const std::size_t prima = richieste();
            const std::size_t distrutte = banco.conta_eventi(etichetta, Tipo::Distrutta);

            banco.impedisci_chiusura(etichetta, true);
            caso.chiudi(f);
            ASSERT_TRUE(attendi([&] { return richieste() == prima + 1; }));
            // Nothing more comes of it: the window stays, shown and usable.
            su_ui(app, [] { return 0; });
            EXPECT_EQ(app.finestra(etichetta), f);
            EXPECT_TRUE(f->visibile().ok() && f->visibile().valore());
            EXPECT_TRUE(f->imposta_titolo("ancora qui").ok());
            EXPECT_EQ(banco.conta_eventi(etichetta, Tipo::Distrutta), distrutte);

            banco.impedisci_chiusura(etichetta, false);
            caso.chiudi(f);
            ASSERT_TRUE(attendi([&] { return app.finestra(etichetta) == nullptr; }));
            EXPECT_EQ(richieste(), prima + 2);
            EXPECT_EQ(banco.conta_eventi(etichetta, Tipo::Distrutta), distrutte + 1);
            // The destruction follows the request that let it through.
            const auto visti = banco.eventi(etichetta);
            const auto ultima_richiesta = std::find_if(
                visti.rbegin(), visti.rend(),
                [](const EventoVisto& e) { return e.tipo == Tipo::RichiestaChiusura; });
            const auto distruzione = std::find_if(visti.rbegin(), visti.rend(), [](const auto& e) {
                return e.tipo == Tipo::Distrutta;
            });
            EXPECT_LT(distruzione - visti.rbegin(), ultima_richiesta - visti.rbegin());
            EXPECT_EQ(f->visibile().testo_errore(), TESTO_DISTRUTTA);
        }
    });
}

// An answer that comes after its page has gone (the window moved to another document)
// reaches nobody: neither the page that asked nor the next one, whose own calls count
// from the start again.
TYPED_TEST_P(Contratto, RispostaTardivaDopoUnaNavigazione) {
    auto& banco = this->banco_;
    banco.esegui([&](const shell::AppHandle& app) {
        const shell::FinestraPtr f = banco.costruisci(app, "main");
        ASSERT_NE(f, nullptr);
        ASSERT_TRUE(banco.attendi_caricata("main", url_locale(PAGINA_A)));
        const auto a = banco.pagina(app, f);
        a->chiama("trattieni");
        ASSERT_TRUE(banco.attendi_trattenute(1));

        ASSERT_TRUE(f->naviga(url_locale(PAGINA_B)).ok());
        ASSERT_TRUE(banco.attendi_caricata("main", url_locale(PAGINA_B)));
        const auto b = banco.pagina(app, f);
        EXPECT_EQ(b->url(), url_locale(PAGINA_B));
        b->chiama("trattieni");
        ASSERT_TRUE(banco.attendi_trattenute(2));

        // From a worker, the old page's answer first.
        const auto trattenute = banco.trattenute();
        EXPECT_TRUE(trattenute[0]->risolvi(R"("vecchia")"));
        EXPECT_TRUE(trattenute[1]->risolvi(R"("nuova")"));
        ASSERT_TRUE(attendi([&] { return !b->risposte().empty(); }));
        // Whatever else was on its way has had its turn.
        su_ui(app, [] { return 0; });
        su_ui(app, [] { return 0; });
        EXPECT_EQ(b->risposte(), std::vector<std::string>{R"(1"nuova")"});
        EXPECT_EQ(a->risposte(), std::vector<std::string>{});
    });
}

// Answers given on the UI thread and from a worker both reach the page; one from a
// worker reaches it through the UI thread, never on the worker itself.
TYPED_TEST_P(Contratto, RisposteDalThreadUiEDaUnLavoratore) {
    auto& banco = this->banco_;
    banco.esegui([&](const shell::AppHandle& app) {
        const shell::FinestraPtr f = banco.costruisci(app, "main");
        ASSERT_NE(f, nullptr);
        ASSERT_TRUE(banco.attendi_caricata("main", url_locale(PAGINA_A)));
        const auto pagina = banco.pagina(app, f);
        pagina->chiama("trattieni");
        pagina->chiama("trattieni");
        ASSERT_TRUE(banco.attendi_trattenute(2));
        const auto trattenute = banco.trattenute();

        EXPECT_TRUE(su_ui(app, [&] { return trattenute[0]->risolvi(R"("ui")"); }));
        ASSERT_TRUE(attendi([&] { return pagina->risposte().size() == 1; }));

        // The UI thread is busy while a worker answers: the page has nothing new until
        // the UI thread comes back to its queue.
        const std::size_t durante = su_ui(app, [&] {
            std::thread([&] { trattenute[1]->rifiuta_testo("no"); }).join();
            return pagina->risposte().size();
        });
        EXPECT_EQ(durante, 1u);
        ASSERT_TRUE(attendi([&] { return pagina->risposte().size() == 2; }));
        EXPECT_EQ(pagina->risposte(), (std::vector<std::string>{R"(1"ui")", R"(0"no")"}));
        // Settled once: a second answer is refused and reaches nobody.
        EXPECT_FALSE(trattenute[1]->risolvi(R"("ancora")"));
        su_ui(app, [] { return 0; });
        EXPECT_EQ(pagina->risposte().size(), 2u);
    });
}

// The scale and the screen as the window reads them: physical pixels for the logical
// size asked, monitors that hold what they say, the window on one of them, and the
// monitor of a point on one. A point outside every monitor is the platform's to place
// (GDK gives the nearest monitor, Win32 none; the client falls back to the primary).
TYPED_TEST_P(Contratto, ScalaEMonitor) {
    auto& banco = this->banco_;
    banco.esegui([&](const shell::AppHandle& app) {
        const shell::FinestraPtr f = banco.costruisci(app, "main");
        ASSERT_NE(f, nullptr);
        const auto scala = f->fattore_scala();
        ASSERT_TRUE(scala.ok()) << scala.testo_errore();
        EXPECT_GE(scala.valore(), 1.0);
        const double s = scala.valore();
        const auto interna = f->dimensione_interna();
        ASSERT_TRUE(interna.ok());
        EXPECT_EQ(interna.valore().larghezza, static_cast<std::int32_t>(std::lround(480 * s)));
        EXPECT_EQ(interna.valore().altezza, static_cast<std::int32_t>(std::lround(360 * s)));

        const auto elenco = f->elenco_monitor();
        ASSERT_TRUE(elenco.ok());
        ASSERT_FALSE(elenco.valore().empty());
        const auto nell_elenco = [&](const std::optional<shell::Monitor>& m) {
            return m && std::any_of(elenco.valore().begin(), elenco.valore().end(),
                                    [&](const shell::Monitor& x) { return x.area == m->area; });
        };
        const auto primario = f->monitor_primario();
        ASSERT_TRUE(primario.ok());
        EXPECT_TRUE(nell_elenco(primario.valore()));
        const auto corrente = f->monitor_corrente();
        ASSERT_TRUE(corrente.ok());
        EXPECT_TRUE(nell_elenco(corrente.valore()));
        if (corrente.valore()) {
            EXPECT_EQ(corrente.valore()->fattore_scala, s);
        }

        for (const auto& m : elenco.valore()) {
            SCOPED_TRACE(m.nome);
            EXPECT_GT(m.fattore_scala, 0.0);
            const auto& a = m.area;
            const auto& l = m.area_lavoro;
            EXPECT_GT(a.dimensione.larghezza, 0);
            EXPECT_GT(a.dimensione.altezza, 0);
            EXPECT_GE(l.posizione.x, a.posizione.x);
            EXPECT_GE(l.posizione.y, a.posizione.y);
            EXPECT_LE(l.posizione.x + l.dimensione.larghezza,
                      a.posizione.x + a.dimensione.larghezza);
            EXPECT_LE(l.posizione.y + l.dimensione.altezza, a.posizione.y + a.dimensione.altezza);
            // Its first pixel, its middle and its last one.
            const double punti[][2] = {{double(a.posizione.x), double(a.posizione.y)},
                                       {a.posizione.x + a.dimensione.larghezza / 2.0,
                                        a.posizione.y + a.dimensione.altezza / 2.0},
                                       {a.posizione.x + a.dimensione.larghezza - 1.0,
                                        a.posizione.y + a.dimensione.altezza - 1.0}};
            for (const auto& p : punti) {
                const auto al_punto = f->monitor_al_punto(p[0], p[1]);
                ASSERT_TRUE(al_punto.ok());
                ASSERT_TRUE(al_punto.valore().has_value()) << p[0] << "," << p[1];
                EXPECT_EQ(al_punto.valore()->area, a) << p[0] << "," << p[1];
            }
        }
    });
}

// Timers and work handed to the UI thread: a timer never fires early, the work it
// hands to the UI thread runs there, work queued from the UI thread runs after the
// work that queued it, and a timer still waiting when the application ends never runs.
TYPED_TEST_P(Contratto, TimerELavoroSulThreadUi) {
    auto& banco = this->banco_;
    auto tardivo = std::make_shared<std::atomic<bool>>(false);
    banco.esegui(
        [&](const shell::AppHandle& app) {
            std::promise<std::pair<bool, std::chrono::steady_clock::duration>> fatto;
            auto futuro = fatto.get_future();
            const auto inizio = std::chrono::steady_clock::now();
            ASSERT_TRUE(app.dopo(util::Millisecondi(80),
                                 [&, app] {
                                     const bool dal_lavoratore = !app.su_thread_ui();
                                     EXPECT_TRUE(app.esegui_su_ui([&, app, dal_lavoratore] {
                                         fatto.set_value(
                                             {dal_lavoratore && app.su_thread_ui(),
                                              std::chrono::steady_clock::now() - inizio});
                                     }));
                                 })
                            .ok());
            ASSERT_EQ(futuro.wait_for(20s), std::future_status::ready);
            const auto [sul_thread_ui, trascorso] = futuro.get();
            EXPECT_TRUE(sul_thread_ui);
            EXPECT_GE(trascorso, 80ms);

            std::mutex m;
            std::vector<std::string> ordine;
            const auto annota = [&](const char* passo) {
                std::lock_guard lock(m);
                ordine.push_back(passo);
            };
            su_ui(app, [&] {
                EXPECT_TRUE(app.esegui_su_ui([&] { annota("in coda"); }));
                annota("chi ha accodato");
                return 0;
            });
            ASSERT_TRUE(attendi([&] {
                std::lock_guard lock(m);
                return ordine.size() == 2;
            }));
            EXPECT_EQ(ordine, (std::vector<std::string>{"chi ha accodato", "in coda"}));

            EXPECT_TRUE(app.dopo(util::Millisecondi(300), [tardivo] { *tardivo = true; }).ok());
        },
        [&](const shell::AppHandle&) {});
    // The application is gone: its timers with it.
    std::this_thread::sleep_for(500ms);
    EXPECT_FALSE(tardivo->load());
}

REGISTER_TYPED_TEST_SUITE_P(Contratto, OperazioniDopoLaDistruzione, ChiusuraImpeditaEConsentita,
                            RispostaTardivaDopoUnaNavigazione, RisposteDalThreadUiEDaUnLavoratore,
                            ScalaEMonitor, TimerELavoroSulThreadUi);

}  // namespace lumora::test::contratto
