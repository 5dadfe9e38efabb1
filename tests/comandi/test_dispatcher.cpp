// The dispatcher: names, arguments, rejections and answers, and the bodies of the
// shell's own page commands (unread count, activity, outside links, crash record).
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "comandi/banco.hpp"
#include "lib/rapporto_errore.hpp"
#include "preferenze/preferenze_app.hpp"
#include "presenza/messaggio.hpp"
#include "util/canale.hpp"
#include "util/file.hpp"
#include "util/json.hpp"

using namespace lumora;
using namespace lumora::prova;

namespace {

/// A call handed straight to the dispatcher, bypassing the shell's permission check.
struct ChiamataDiretta {
    shell::ChiamataComando chiamata;
    std::shared_ptr<std::optional<std::pair<bool, std::string>>> ricevuta =
        std::make_shared<std::optional<std::pair<bool, std::string>>>();

    ChiamataDiretta(std::string comando, const std::string& argomenti,
                    shell::FinestraPtr finestra = nullptr) {
        chiamata.comando = std::move(comando);
        chiamata.payload = util::JsonOrdinato::parse(argomenti);
        chiamata.etichetta_finestra = finestra ? finestra->etichetta() : "";
        chiamata.finestra = std::move(finestra);
        auto destinazione = ricevuta;
        chiamata.risposta =
            std::make_shared<shell::CanaleRisposta>([destinazione](bool ok, std::string json) {
                destinazione->emplace(ok, std::move(json));
            });
    }
};

std::string testa(const std::string& chiave, const std::string& comando) {
    return "invalid args `" + chiave + "` for command `" + comando + "`: ";
}

class Dispatcher : public Banco {};

}  // namespace

// ---------------------------------------------------------------- names

TEST_F(Dispatcher, INomiSonoConfrontatiPerIntero) {
    crea_principale();
    const std::vector<std::string> sconosciuti = {
        "Set_unread",  "SET_UNREAD",    "set_unread ",        " set_unread", "set_unrea",
        "set_unreadd", "set-unread",    "stato_aggiornament", "finestra\n",  "",
        "apri_discor", "open_External",
    };
    for (const auto& nome : sconosciuti) {
        SCOPED_TRACE("[" + nome + "]");
        ChiamataDiretta diretta(nome, R"({"n":5})", app_.finestra("main"));
        EXPECT_FALSE(gestore_comandi(app_, diretta.chiamata));
        // The call goes back to the shell unanswered and no body ran.
        EXPECT_FALSE(diretta.chiamata.risposta->risolto());
        EXPECT_EQ(stato_cliente(app_).non_lette.load(), 0u);
    }
    ChiamataDiretta nota("set_unread", R"({"n":5})", app_.finestra("main"));
    EXPECT_TRUE(gestore_comandi(app_, nota.chiamata));
    ASSERT_TRUE(nota.ricevuta->has_value());
    EXPECT_EQ(**nota.ricevuta, std::make_pair(true, std::string("null")));
    EXPECT_EQ(stato_cliente(app_).non_lette.load(), 5u);
}

TEST_F(Dispatcher, ConosceTuttiIVentottoComandi) {
    // Every name is known: a call with no arguments is answered by the dispatcher
    // (a value or an argument rejection), never handed back as "not found".
    const std::vector<std::string> nomi = {
        "notify",         "apri_app",        "finestra",         "finestra_stato",
        "set_unread",     "media_mute",      "media_toggle",     "media_seek",
        "media_volume",   "media_state",     "media_stato",      "apri_store",
        "menu_stato",     "salva_media",     "salva_bytes",      "menu_azione",
        "menu_misura",    "menu_chiudi",     "set_activity",     "apri_lettore",
        "apri_discord",   "open_external",   "apri_film_pip",    "lettore_chiudi",
        "schermo_intero", "film_pip_chiudi", "crash_precedente", "stato_aggiornamento"};
    ASSERT_EQ(nomi.size(), 28u);
    for (const auto& nome : nomi) {
        SCOPED_TRACE(nome);
        shell::ChiamataComando chiamata;
        chiamata.comando = nome;
        chiamata.payload = util::JsonOrdinato::parse(R"({"n":"x"})");
        chiamata.risposta =
            std::make_shared<shell::CanaleRisposta>([](bool, const std::string&) {});
        EXPECT_TRUE(gestore_comandi(app_, chiamata));
    }
}

TEST_F(Dispatcher, RisposteDeiComandiCostruiti) {
    auto principale = crea_principale();
    crea_locale("lettore", "lettore.html");
    struct Caso {
        std::string finestra, comando, argomenti, risposta;
    };
    const std::vector<Caso> casi = {
        {"main", "set_unread", R"({"n":2})", "null"},
        {"main", "set_activity", R"({"title":"Quiz","path":"/quiz/"})", "null"},
        {"main", "open_external", R"({"url":"https://example.com/"})", "null"},
        {"main", "crash_precedente", "{}", "null"},
        {"main", "stato_aggiornamento", "{}", "false"},
        {"main", "apri_discord", "{}", "null"},
        {"main", "apri_store", "{}", "null"},
        {"main", "finestra", R"({"azione":"riduci"})", "null"},
        {"main", "finestra_stato", "{}", R"({"massimizzata":false,"schermo_intero":false})"},
        {"main", "schermo_intero", R"({"on":true})", "null"},
        {"lettore", "apri_app", "{}", "null"},
    };
    for (const auto& caso : casi) {
        SCOPED_TRACE(caso.comando);
        const auto risposta = invoca(caso.finestra, caso.comando, caso.argomenti);
        EXPECT_TRUE(risposta->ok()) << risposta->json();
        EXPECT_EQ(risposta->json(), caso.risposta);
    }
    EXPECT_EQ(apritore_->aperti(),
              (std::vector<std::string>{"https://example.com/",
                                        std::string(configurazione::URL_INVITO_DISCORD),
                                        "ms-windows-store://pdp/?productid=" +
                                            std::string(configurazione::ID_PRODOTTO_STORE)}));
}

TEST_F(Dispatcher, StatoAggiornamentoNonLeggeNullaDallaChiamata) {
    crea_principale();
    for (const bool valore : {false, true}) {
        stato_cliente(app_).aggiornamento_store.store(valore);
        const std::string atteso = valore ? "true" : "false";
        EXPECT_EQ(invoca("main", "stato_aggiornamento", "{}")->json(), atteso);
        EXPECT_EQ(invoca("main", "stato_aggiornamento", R"({"n":"x","on":null})")->json(), atteso);
        EXPECT_EQ(invoca("main", "stato_aggiornamento", "[1,2]")->json(), atteso);
        EXPECT_EQ(backend_->invoca_byte("main", "stato_aggiornamento", "\x01\x02")->json(), atteso);
    }
}

// ---------------------------------------------------------------- arguments

TEST_F(Dispatcher, ArgomentiRifiutatiPrimaDelCorpo) {
    crea_principale();
    stato_cliente(app_).non_lette.store(7);
    struct Caso {
        std::string comando, argomenti, errore;
        bool solo_testa;  // only the head is ours; the rest is the JSON reader's wording
    };
    const std::vector<Caso> casi = {
        {"set_unread", "{}", testa("n", "set_unread") + "command set_unread missing required key n",
         false},
        {"set_unread", R"({"n":-1})", testa("n", "set_unread"), true},
        {"set_unread", R"({"n":2.5})", testa("n", "set_unread"), true},
        {"set_unread", R"({"n":"3"})", testa("n", "set_unread"), true},
        {"set_unread", R"({"n":null})", testa("n", "set_unread"), true},
        {"set_unread", R"({"n":4294967296})", testa("n", "set_unread"), true},
        {"set_unread", R"({"n":true})", testa("n", "set_unread"), true},
        {"set_unread", R"({"N":3})",
         testa("n", "set_unread") + "command set_unread missing required key n", false},
        {"set_activity", "{}",
         testa("title", "set_activity") + "command set_activity missing required key title", false},
        {"set_activity", R"({"title":"T"})",
         testa("path", "set_activity") + "command set_activity missing required key path", false},
        {"set_activity", R"({"title":1,"path":"/"})", testa("title", "set_activity"), true},
        {"set_activity", R"({"title":"T","path":null})", testa("path", "set_activity"), true},
        {"open_external", "{}",
         testa("url", "open_external") + "command open_external missing required key url", false},
        {"open_external", R"({"url":["https://example.com/"]})", testa("url", "open_external"),
         true},
        {"finestra", "{}",
         testa("azione", "finestra") + "command finestra missing required key azione", false},
        {"finestra", R"({"azione":false})", testa("azione", "finestra"), true},
        {"schermo_intero", R"({"on":1})", testa("on", "schermo_intero"), true},
        {"schermo_intero", R"({"on":"true"})", testa("on", "schermo_intero"), true},
    };
    for (const auto& caso : casi) {
        SCOPED_TRACE(caso.comando + " " + caso.argomenti);
        const auto risposta = invoca("main", caso.comando, caso.argomenti);
        EXPECT_FALSE(risposta->ok());
        if (caso.solo_testa) {
            EXPECT_TRUE(risposta->errore().starts_with(caso.errore)) << risposta->errore();
            EXPECT_GT(risposta->errore().size(), caso.errore.size());
        } else {
            EXPECT_EQ(risposta->errore(), caso.errore);
        }
    }
    // No body ran: the count, the screen, the opener and the files are untouched.
    EXPECT_EQ(stato_cliente(app_).non_lette.load(), 7u);
    EXPECT_TRUE(backend_->finestra("main")->operazioni().empty());
    EXPECT_TRUE(apritore_->aperti().empty());
    EXPECT_FALSE(std::filesystem::exists(cartella_ / "ultima-pagina.txt"));
    std::lock_guard lock(stato_cliente(app_).mutex_ultima_pagina);
    EXPECT_TRUE(stato_cliente(app_).ultima_pagina.empty());
}

TEST_F(Dispatcher, ValoriLimiteEMembriInPiu) {
    crea_principale();
    EXPECT_EQ(invoca("main", "set_unread", R"({"n":4294967295})")->json(), "null");
    EXPECT_EQ(stato_cliente(app_).non_lette.load(), 99u);
    EXPECT_EQ(invoca("main", "set_unread", R"({"n":3,"altro":"x","m":[1]})")->json(), "null");
    EXPECT_EQ(stato_cliente(app_).non_lette.load(), 3u);
    EXPECT_EQ(invoca("main", "set_unread", R"({"n":0})")->json(), "null");
    EXPECT_EQ(stato_cliente(app_).non_lette.load(), 0u);
    EXPECT_EQ(invoca("main", "finestra", R"({"azione":"riduci","finestra":"menu"})")->json(),
              "null");
    EXPECT_TRUE(backend_->finestra("main")->stato().minimizzata);
}

TEST_F(Dispatcher, UnCaricoDiByteERifiutatoSullaPrimaChiave) {
    crea_principale();
    const auto risposta = backend_->invoca_byte("main", "set_unread", "3");
    EXPECT_EQ(risposta->errore(),
              testa("n", "set_unread") +
                  "command set_unread expected a value for key n but the IPC call used a "
                  "bytes payload");
    // An optional argument fails the same way.
    EXPECT_EQ(backend_->invoca_byte("main", "schermo_intero", "")->errore(),
              testa("on", "schermo_intero") +
                  "command schermo_intero expected a value for key on but the IPC call used a "
                  "bytes payload");
    EXPECT_EQ(stato_cliente(app_).non_lette.load(), 0u);
    EXPECT_TRUE(backend_->finestra("main")->operazioni().empty());
}

TEST_F(Dispatcher, SenzaFinestraChiamanteLaFinestraERifiutataPerPrima) {
    for (const std::string comando : {"finestra", "finestra_stato"}) {
        SCOPED_TRACE(comando);
        // No azione either: the window is taken first, so its text wins.
        ChiamataDiretta diretta(comando, "{}");
        EXPECT_TRUE(gestore_comandi(app_, diretta.chiamata));
        ASSERT_TRUE(diretta.ricevuta->has_value());
        EXPECT_FALSE((*diretta.ricevuta)->first);
        EXPECT_EQ((*diretta.ricevuta)->second,
                  util::stringa_json("current webview is not a WebviewWindow"));
    }
}

// ---------------------------------------------------------------- set_unread

class ContoNonLette : public Banco {
protected:
    void SetUp() override {
        Banco::SetUp();
        principale_ = crea_principale(/*visibile=*/false, /*a_fuoco=*/false);
        tray_ = crea_tray();
        menu_ = crea_locale("menu", "menu.html");
    }

    void imposta(std::uint32_t n) {
        EXPECT_EQ(invoca("main", "set_unread", "{\"n\":" + std::to_string(n) + "}")->json(),
                  "null");
    }
    std::vector<std::string> sovrapposte() const {
        return principale_->operazioni("imposta_icona_sovrapposta");
    }
    int attenzioni() const { return principale_->stato().richieste_attenzione; }

    std::shared_ptr<FinestraMemoria> principale_;
    std::shared_ptr<TrayMemoria> tray_;
    std::shared_ptr<FinestraMemoria> menu_;
};

TEST_F(ContoNonLette, IlPercorsoCompleto) {
    const std::string aggiorna = "window.__kxMenu && window.__kxMenu.aggiorna()";

    imposta(3);
    EXPECT_EQ(stato_cliente(app_).non_lette.load(), 3u);
    EXPECT_EQ(principale_->stato().icona_sovrapposta, crea_badge(3));
    EXPECT_EQ(attenzioni(), 1);
    EXPECT_EQ(principale_->stato().ultima_attenzione, shell::TipoAttenzione::Informativa);
    EXPECT_EQ(lavori().in_coda(), 1u);  // the tray blink
    EXPECT_EQ(tray_->tooltip(), "Lumora \u2014 3 notifiche");
    EXPECT_EQ(menu_->eval_eseguiti(), std::vector<std::string>{aggiorna});

    // Same count: no badge redraw, no attention, but the tray and the menu again.
    imposta(3);
    EXPECT_EQ(sovrapposte().size(), 1u);
    EXPECT_EQ(attenzioni(), 1);
    EXPECT_EQ(tray_->tooltip_impostati().size(), 2u);
    EXPECT_EQ(menu_->eval_eseguiti().size(), 2u);

    // Capped at 99; growing asks for attention again.
    imposta(250);
    EXPECT_EQ(stato_cliente(app_).non_lette.load(), 99u);
    EXPECT_EQ(principale_->stato().icona_sovrapposta, crea_badge(99));
    EXPECT_EQ(attenzioni(), 2);
    EXPECT_EQ(tray_->tooltip(), "Lumora \u2014 99 notifiche");
    imposta(250);
    EXPECT_EQ(sovrapposte().size(), 2u);
    EXPECT_EQ(attenzioni(), 2);
    EXPECT_EQ(tray_->tooltip_impostati().size(), 4u);

    // Shrinking redraws without attention.
    imposta(5);
    EXPECT_EQ(principale_->stato().icona_sovrapposta, crea_badge(5));
    EXPECT_EQ(attenzioni(), 2);

    // Zero removes the badge.
    imposta(0);
    EXPECT_EQ(sovrapposte().size(), 4u);
    EXPECT_EQ(sovrapposte().back(), "");
    EXPECT_FALSE(principale_->stato().icona_sovrapposta.has_value());
    EXPECT_EQ(attenzioni(), 2);
    EXPECT_EQ(tray_->tooltip(), "Lumora");
    EXPECT_EQ(menu_->eval_eseguiti().size(), 6u);
    // A blink was running all along: one only.
    EXPECT_EQ(lavori().in_coda(), 1u);
}

TEST_F(ContoNonLette, DaCinqueASeiEIndietro) {
    imposta(5);
    const int dopo_cinque = attenzioni();
    imposta(6);
    EXPECT_EQ(attenzioni(), dopo_cinque + 1);
    imposta(5);
    EXPECT_EQ(attenzioni(), dopo_cinque + 1);
    EXPECT_EQ(sovrapposte().size(), 3u);
}

TEST_F(ContoNonLette, FinestraPrincipaleGuardataNessunaAttenzione) {
    EXPECT_TRUE(principale_->mostra());
    EXPECT_TRUE(principale_->metti_a_fuoco());
    imposta(4);
    EXPECT_EQ(attenzioni(), 0);
    EXPECT_EQ(lavori().in_coda(), 0u);
    EXPECT_EQ(principale_->stato().icona_sovrapposta, crea_badge(4));
}

TEST_F(ContoNonLette, UnaSovrappostaCheFallisceNonFermaNulla) {
    principale_->fallisci("imposta_icona_sovrapposta", "barra assente");
    imposta(2);
    EXPECT_EQ(stato_cliente(app_).non_lette.load(), 2u);
    EXPECT_EQ(attenzioni(), 1);
    EXPECT_EQ(tray_->tooltip(), "Lumora \u2014 2 notifiche");
}

TEST_F(Dispatcher, SetUnreadSenzaFinestraPrincipale) {
    // The call comes straight to the dispatcher: there is no main window to call from.
    auto tray = crea_tray();
    auto menu = crea_locale("menu", "menu.html");
    ChiamataDiretta diretta("set_unread", R"({"n":12})");
    ASSERT_TRUE(gestore_comandi(app_, diretta.chiamata));
    EXPECT_EQ(**diretta.ricevuta, std::make_pair(true, std::string("null")));
    EXPECT_EQ(stato_cliente(app_).non_lette.load(), 12u);
    EXPECT_EQ(tray->tooltip(), "Lumora \u2014 12 notifiche");
    EXPECT_EQ(menu->eval_eseguiti().size(), 1u);
    EXPECT_EQ(lavori().in_coda(), 0u);  // no main window: no blink
    EXPECT_FALSE(lampeggio_in_corso(app_).load());
}

// ---------------------------------------------------------------- set_activity

class Attivita : public Banco {
protected:
    void SetUp() override {
        Banco::SetUp();
        auto [mittente, ricevente] = util::crea_canale<MessaggioPresenza>();
        ricevente_.emplace(std::move(ricevente));
        app_.gestisci<Presenza>(std::move(mittente));
        crea_principale();
    }

    void attivita(const std::string& titolo, const std::string& percorso) {
        const util::JsonOrdinato argomenti = {{"title", titolo}, {"path", percorso}};
        EXPECT_EQ(invoca("main", "set_activity", argomenti.dump())->json(), "null");
    }

    std::vector<MessaggioPresenza> ricevuti() {
        std::vector<MessaggioPresenza> messaggi;
        while (auto m = ricevente_->prova()) messaggi.push_back(std::move(*m));
        return messaggi;
    }

    std::optional<std::string> file_pagina() const {
        return util::leggi_file(cartella_ / "ultima-pagina.txt");
    }

    std::optional<util::Ricevente<MessaggioPresenza>> ricevente_;
};

MessaggioPresenza pagina(std::string titolo, std::string percorso) {
    return MessaggioPresenza{MessaggioPresenza::Pagina{std::move(titolo), std::move(percorso)}};
}

TEST_F(Attivita, ConIlRuntimeFermoNienteFileSulThreadCheChiama) {
    // The application is ending: the page is remembered and told the write did not
    // happen; the calling (UI) thread writes nothing.
    lavori().ferma();
    const util::JsonOrdinato argomenti = {{"title", "Quiz"}, {"path", "/quiz/"}};
    auto risposta = backend_->invoca("main", "set_activity", argomenti.dump());
    ASSERT_TRUE(risposta->arrivata());
    EXPECT_FALSE(risposta->ok());
    EXPECT_EQ(risposta->errore(), "the task runtime has stopped");
    EXPECT_FALSE(file_pagina().has_value());
    std::lock_guard lock(stato_cliente(app_).mutex_ultima_pagina);
    EXPECT_EQ(stato_cliente(app_).ultima_pagina, "/quiz/");
}

TEST_F(Attivita, FileScrittoUnaVoltaPresenzaAOgniChiamata) {
    attivita("Quiz", "/quiz/");
    EXPECT_EQ(file_pagina(), "/quiz/");
    // The same path again does not touch the file (here removed to see it).
    std::filesystem::remove(cartella_ / "ultima-pagina.txt");
    attivita("Quiz di nuovo", "/quiz/");
    EXPECT_FALSE(file_pagina().has_value());
    attivita("Profilo", "/profilo/");
    EXPECT_EQ(file_pagina(), "/profilo/");
    // Compared byte for byte.
    attivita("Profilo", "/Profilo/");
    EXPECT_EQ(file_pagina(), "/Profilo/");

    EXPECT_EQ(ricevuti(), (std::vector<MessaggioPresenza>{
                              pagina("Quiz", "/quiz/"), pagina("Quiz di nuovo", "/quiz/"),
                              pagina("Profilo", "/profilo/"), pagina("Profilo", "/Profilo/")}));
    std::lock_guard lock(stato_cliente(app_).mutex_ultima_pagina);
    EXPECT_EQ(stato_cliente(app_).ultima_pagina, "/Profilo/");
}

TEST_F(Attivita, IlPrimoDellaCorsaRiscriveSempreIlFile) {
    ASSERT_TRUE(util::crea_cartelle(cartella_));
    ASSERT_TRUE(util::scrivi_file_atomico(cartella_ / "ultima-pagina.txt", "/quiz/"));
    // Nothing is remembered yet in this run, so the same path is written again.
    const auto vecchio =
        std::filesystem::last_write_time(cartella_ / "ultima-pagina.txt") - std::chrono::hours(1);
    std::filesystem::last_write_time(cartella_ / "ultima-pagina.txt", vecchio);
    attivita("Quiz", "/quiz/");
    EXPECT_GT(std::filesystem::last_write_time(cartella_ / "ultima-pagina.txt"), vecchio);
    EXPECT_EQ(file_pagina(), "/quiz/");
}

TEST_F(Attivita, ConDiscordSpentoSoloIlFile) {
    Preferenze preferenze = preferenze_predefinite();
    preferenze.discord = false;
    ASSERT_TRUE(app_.gestisci<PreferenzeGestite>(preferenze));
    attivita("Quiz", "/quiz/");
    attivita("Quiz", "/quiz/");
    EXPECT_EQ(file_pagina(), "/quiz/");
    EXPECT_TRUE(ricevuti().empty());
}

TEST_F(Attivita, IlFileEScrittoFuoriDalThreadUIPoiLaRisposta) {
    auto risposta = backend_->invoca("main", "set_activity", R"({"title":"Quiz","path":"/quiz/"})");
    // The UI thread has remembered the page and told the presence, but written nothing:
    // the write waits on the runtime, and the page waits for it.
    EXPECT_FALSE(risposta->arrivata());
    EXPECT_FALSE(file_pagina().has_value());
    EXPECT_EQ(ricevuti(), std::vector<MessaggioPresenza>{pagina("Quiz", "/quiz/")});
    {
        std::lock_guard lock(stato_cliente(app_).mutex_ultima_pagina);
        EXPECT_EQ(stato_cliente(app_).ultima_pagina, "/quiz/");
    }
    // The same path again writes nothing and is answered at once.
    auto stessa = backend_->invoca("main", "set_activity", R"({"title":"Quiz","path":"/quiz/"})");
    EXPECT_TRUE(stessa->arrivata());

    EXPECT_EQ(lavori().esegui_in_attesa(), 1u);
    EXPECT_EQ(file_pagina(), "/quiz/");
    ASSERT_TRUE(risposta->arrivata());
    EXPECT_EQ(risposta->json(), "null");
}

TEST_F(Attivita, UnFileCheNonSiPuoScrivereNonFermaLaChiamata) {
    struct Caso {
        std::string nome;
        std::function<void(const std::filesystem::path&)> guasta;
    };
    const std::vector<Caso> casi = {
        {"il file e una cartella",
         [](const std::filesystem::path& c) {
             ASSERT_TRUE(util::crea_cartelle(c / "ultima-pagina.txt"));
         }},
        {"la cartella dei dati e un file",
         [](const std::filesystem::path& c) { ASSERT_TRUE(util::scrivi_file_atomico(c, "x")); }},
    };
    int giro = 0;
    for (const auto& caso : casi) {
        SCOPED_TRACE(caso.nome);
        std::filesystem::remove_all(cartella_);
        caso.guasta(cartella_);
        const std::string percorso = "/pagina/" + std::to_string(++giro) + "/";
        const util::JsonOrdinato argomenti = {{"title", "T"}, {"path", percorso}};
        testing::internal::CaptureStderr();
        const auto risposta = invoca("main", "set_activity", argomenti.dump());
        EXPECT_EQ(risposta->json(), "null");
        EXPECT_FALSE(file_pagina().has_value());
        // Dropped for the page, but the failure leaves a line behind.
        EXPECT_NE(testing::internal::GetCapturedStderr().find("lumora: ultima-pagina.txt: "),
                  std::string::npos);
        // The page is remembered and told to the presence all the same.
        EXPECT_EQ(ricevuti(), std::vector<MessaggioPresenza>{pagina("T", percorso)});
        std::lock_guard lock(stato_cliente(app_).mutex_ultima_pagina);
        EXPECT_EQ(stato_cliente(app_).ultima_pagina, percorso);
    }
}

class AttivitaConcorrente : public Attivita {
protected:
    void SetUp() override {
        lavoratori_ = 4;
        Attivita::SetUp();
    }
};

TEST_F(AttivitaConcorrente, UnaPaginaPiuRecenteNonESovrascrittaDaUnaPrecedente) {
    // Many pages in a row, their writes on four workers: the file ends with the last.
    for (int giro = 0; giro < 5; ++giro) {
        SCOPED_TRACE(giro);
        std::vector<std::shared_ptr<RispostaPagina>> risposte;
        std::string ultimo;
        for (int i = 0; i < 40; ++i) {
            ultimo = "/pagina/" + std::to_string(giro) + "/" + std::to_string(i) + "/" +
                     std::string(static_cast<std::size_t>(i % 7) * 1000, 'x');
            const util::JsonOrdinato argomenti = {{"title", "P"}, {"path", ultimo}};
            risposte.push_back(backend_->invoca("main", "set_activity", argomenti.dump()));
        }
        for (const auto& risposta : risposte) {
            ASSERT_TRUE(risposta->attendi());
            EXPECT_EQ(risposta->json(), "null");
        }
        EXPECT_EQ(file_pagina(), ultimo);
    }
    EXPECT_EQ(ricevuti().size(), 200u);
}

TEST_F(Dispatcher, SetActivitySenzaPresenzaRegistrata) {
    crea_principale();
    // An empty path equals the empty start value: nothing to write.
    EXPECT_EQ(invoca("main", "set_activity", R"({"title":"","path":""})")->json(), "null");
    EXPECT_FALSE(std::filesystem::exists(cartella_ / "ultima-pagina.txt"));
    EXPECT_EQ(invoca("main", "set_activity", R"({"title":"T","path":"/a"})")->json(), "null");
    EXPECT_EQ(util::leggi_file(cartella_ / "ultima-pagina.txt"), "/a");
}

// ---------------------------------------------------------------- open_external

TEST_F(Dispatcher, OpenExternalSoloHttpEHttpsInFormaNormale) {
    crea_principale();
    struct Caso {
        std::string url;
        std::optional<std::string> aperto;
    };
    const std::vector<Caso> casi = {
        {"https://example.com/a?b=1#c", "https://example.com/a?b=1#c"},
        {"http://example.com", "http://example.com/"},
        {"HTTPS://EXAMPLE.COM", "https://example.com/"},
        {"HtTp://Example.COM:80/x/../y", "http://example.com/y"},
        {"  https://example.com/spazi  ", "https://example.com/spazi"},
        {"/percorso/relativo", std::nullopt},
        {"//example.com/senza-schema", std::nullopt},
        {"example.com", std::nullopt},
        {"ftp://example.com/file", std::nullopt},
        {"mailto:qualcuno@example.com", std::nullopt},
        {"file:///etc/passwd", std::nullopt},
        {"javascript:alert(1)", std::nullopt},
        {"lumora-app://localhost/index.html", std::nullopt},
        {"lumoraeorzet://quiz/", std::nullopt},
        {"https://", std::nullopt},
        {"httpss://example.com/", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& caso : casi) {
        SCOPED_TRACE(caso.url);
        const auto prima = apritore_->aperti().size();
        const util::JsonOrdinato argomenti = {{"url", caso.url}};
        EXPECT_EQ(invoca("main", "open_external", argomenti.dump())->json(), "null");
        const auto aperti = apritore_->aperti();
        if (caso.aperto) {
            ASSERT_EQ(aperti.size(), prima + 1);
            EXPECT_EQ(aperti.back(), *caso.aperto);
        } else {
            EXPECT_EQ(aperti.size(), prima);
        }
    }
}

TEST_F(Dispatcher, UnaPaginaEsternaCheNonSiApreNonFermaLaChiamata) {
    crea_principale();
    apritore_->fallisci(true);
    for (const auto& [comando, argomenti] : std::vector<std::pair<std::string, std::string>>{
             {"open_external", R"({"url":"https://example.com/"})"},
             {"apri_discord", "{}"},
             {"apri_store", "{}"}}) {
        SCOPED_TRACE(comando);
        testing::internal::CaptureStderr();
        EXPECT_EQ(invoca("main", comando, argomenti)->json(), "null");
        EXPECT_NE(testing::internal::GetCapturedStderr().find("no handler"), std::string::npos);
    }
    // An address that is not opened at all is no failure.
    EXPECT_EQ(invoca("main", "open_external", R"({"url":"ftp://example.com/"})")->json(), "null");
}

// ---------------------------------------------------------------- crash_precedente

class RecordErrore : public Banco {
protected:
    std::filesystem::path file() const { return cartella_ / "ultimo-errore.txt"; }
    void scrivi(const std::string& contenuto) {
        ASSERT_TRUE(util::crea_cartelle(cartella_));
        ASSERT_TRUE(util::scrivi_file_atomico(file(), contenuto));
    }
    std::string chiedi() { return invoca("main", "crash_precedente")->json(); }
};

TEST_F(RecordErrore, TagliaA1500CaratteriEPoiNull) {
    crea_principale();
    std::string lungo;
    for (int i = 0; i < 2000; ++i) lungo += (i % 2 == 0) ? "\xC3\xA9" : "\"";  // é and a quote
    scrivi(lungo);
    const auto risposta = util::JsonOrdinato::parse(chiedi());
    ASSERT_TRUE(risposta.is_string());
    std::string atteso;
    for (int i = 0; i < 1500; ++i) atteso += (i % 2 == 0) ? "\xC3\xA9" : "\"";
    EXPECT_EQ(risposta.get<std::string>(), atteso);
    EXPECT_FALSE(std::filesystem::exists(file()));
    EXPECT_EQ(chiedi(), "null");
}

TEST_F(RecordErrore, TestoCortoInteroConCaratteriSpeciali) {
    crea_principale();
    const std::string testo =
        "versione 0.6.5 \xC2\xB7 linux x86_64 \xC2\xB7 panicked at a.cpp:1:2:\n</script>\u2028";
    scrivi(testo);
    const auto risposta = chiedi();
    EXPECT_EQ(risposta.find("</"), std::string::npos);  // safe to paste into a page
    EXPECT_EQ(util::JsonOrdinato::parse(risposta).get<std::string>(), testo);
}

TEST_F(RecordErrore, UnFileNonUtf8RestaAlSuoPosto) {
    crea_principale();
    const std::string rotto = "versione \xFF\xFE rotto";
    scrivi(rotto);
    EXPECT_EQ(chiedi(), "null");
    EXPECT_EQ(util::leggi_file(file()), rotto);
    EXPECT_EQ(chiedi(), "null");
    EXPECT_EQ(util::leggi_file(file()), rotto);
}

TEST_F(RecordErrore, SenzaFileOCartellaNull) {
    crea_principale();
    EXPECT_EQ(chiedi(), "null");
    costruisci({"lumora"}, {});
    // The same with a folder where the file should be: unreadable, left alone.
    ASSERT_TRUE(util::crea_cartelle(file()));
    crea_principale();
    EXPECT_EQ(chiedi(), "null");
    EXPECT_TRUE(std::filesystem::is_directory(file()));
}
