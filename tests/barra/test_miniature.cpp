// The thumbnail toolbar on the in-memory shell, with a recording stand-in for the
// system's taskbar: the setup step, add and update, the play state, the subclass
// procedure's clicks and "TaskbarButtonCreated", and the state's release.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "banco_barra.hpp"
#include "barra/jump_list.hpp"
#include "barra/miniature.hpp"
#include "configurazione/impostazioni.hpp"
#include "base/stato_cliente.hpp"
#include "media/lettore.hpp"
#include "media/stato_media.hpp"
#include "shell/nucleo.hpp"

namespace lumora {
namespace {

using prova::AppProva;
using prova::BarraRegistrata;
using prova::su_thread_ui;

// Plays the part of the window and of the event loop around the thumbnail toolbar. The toolbar's
// state belongs to the UI thread and is released when that thread ends, so the scenarios run
// inside su_thread_ui. prepara_barra_miniature has to come first: it installs the subclass, whose
// reference data is the address of the application's link. Tests read that value back with dati()
// and hand it to su_messaggio_finestra. Clicks and media reports only take effect once esegui_coda
// runs the backend's queue, while imposta_suona_barra reaches the recorder directly.
constexpr std::uint32_t ID_CREATO = 0xC0DE;

// Packs a click as WM_COMMAND carries it: the notification code in bits 16 to 31 and the button's
// id in the low 16 bits. The code is widened before the shift. An id above 0xFFFF would run into
// the code, and 0xFFFF is the largest one used here.
std::uintptr_t clic(std::uint32_t id) {
    return (std::uintptr_t{CLIC_PULSANTE_BARRA} << 16) | id;
}

// The recorder is a member of the fixture, so it outlives an AppProva created in a test body,
// which is given a pointer to it.
class Miniature : public ::testing::Test {
protected:
    // Set before any setup step runs, because an id of 0 counts as no registered message.
    void SetUp() override { barra_.id_messaggio = ID_CREATO; }

    /// The last sending to the taskbar.
    const BarraRegistrata::Invio& ultimo() const { return barra_.invii.back(); }
    // Gives the method names in sending order, so a test can compare the whole sequence of adds
    // and updates at once.
    std::vector<std::string> metodi() const {
        std::vector<std::string> m;
        for (const auto& invio : barra_.invii) m.push_back(invio.metodo);
        return m;
    }

    BarraRegistrata barra_;
};

TEST_F(Miniature, PreparazioneCompleta) {
    AppProva prova(&barra_);
    auto principale = prova.crea_principale();
    const std::uintptr_t maniglia = principale->maniglia_nativa();
    ASSERT_NE(maniglia, 0u);

    su_thread_ui([&] {
        prepara_barra_miniature(prova.app);

        EXPECT_EQ(barra_.messaggi_registrati, std::vector<std::string>{"TaskbarButtonCreated"});
        EXPECT_EQ(messaggio_pulsante_creato(prova.app), ID_CREATO);
        EXPECT_EQ(barra_.elenchi_creati, 1);

        // The four glyphs, in the order bell, play, pause, mini player.
        ASSERT_EQ(barra_.tele.size(), 4u);
        // The recorded canvases are matched by position, so this order also fixes which handle
        // each glyph receives further down.
        const FormaIcona forme[] = {forma_campana, forma_play, forma_pausa, forma_lettore};
        for (std::size_t i = 0; i < 4; ++i) {
            const auto attesa = disegna_tela_barra(forme[i]);
            EXPECT_TRUE(std::equal(attesa.begin(), attesa.end(), barra_.tele[i].begin(),
                                   barra_.tele[i].end()))
                << i;
        }

        ASSERT_EQ(barra_.sottoclassi.size(), 1u);
        EXPECT_EQ(barra_.sottoclassi[0].finestra, maniglia);
        EXPECT_EQ(barra_.sottoclassi[0].procedura, &su_messaggio_finestra);
        // The same subclass id is passed in the direct calls to su_messaggio_finestra in the other
        // tests.
        EXPECT_EQ(barra_.sottoclassi[0].id, 0x6B78u);
        // The application's own link, which the window hands back with every message.
        const auto* collegamento = prova.app.stato<CollegamentoBarra>();
        ASSERT_NE(collegamento, nullptr);
        // The reference data is the link's address and not a copy, so the link must stay where it
        // is for as long as the subclass can be called.
        EXPECT_EQ(barra_.sottoclassi[0].dati, reinterpret_cast<std::uintptr_t>(collegamento));
        // The link refers to the application weakly and has to be locked before use, so an
        // installed subclass does not keep the application alive.
        EXPECT_EQ(collegamento->nucleo.lock().get(), &prova.app.nucleo());

        ASSERT_EQ(barra_.invii.size(), 1u);
        const auto& invio = barra_.invii[0];
        EXPECT_EQ(invio.metodo, "aggiungi");
        EXPECT_EQ(invio.finestra, maniglia);
        EXPECT_EQ(BarraRegistrata::suggerimenti(invio),
                  (std::vector<std::string>{"Notifiche", "Play", "Mini lettore"}));
        ASSERT_EQ(invio.pulsanti.size(), 3u);
        // Handles follow the order in which the glyphs were made: 0x701 bell, 0x702 play, 0x703
        // pause, 0x704 mini player. The toolbar starts with play, so 0x703 is missing here and is
        // kept in the state for the later swap.
        const sistema::ManigliaIcona icone[] = {0x701, 0x702, 0x704};
        for (std::uint32_t i = 0; i < 3; ++i) {
            EXPECT_EQ(invio.pulsanti[i].id, i + 1);
            EXPECT_EQ(invio.pulsanti[i].maschera, 0x0Eu);
            EXPECT_EQ(invio.pulsanti[i].flag, 0u);
            EXPECT_EQ(invio.pulsanti[i].bitmap, 0u);
            EXPECT_EQ(invio.pulsanti[i].icona, icone[i]);
        }

        const auto vista = leggi_barra_miniature();
        ASSERT_TRUE(vista.has_value());
        EXPECT_TRUE(vista->pulsanti_aggiunti);
        EXPECT_FALSE(vista->suona);
        EXPECT_EQ(vista->finestra_principale, maniglia);
        EXPECT_EQ(vista->icona_pausa, 0x703u);

        // Setup also leaves a callable in the application's state. The partial cases below check
        // that it is absent when setup stops early.
        const auto* pulsante = prova.app.stato<PulsanteSuonaBarra>();
        ASSERT_NE(pulsante, nullptr);
        EXPECT_TRUE(static_cast<bool>(pulsante->imposta_suona_barra));
        EXPECT_EQ(barra_.elenchi_rilasciati, 0);
    });
    // The UI thread ended: its state released the taskbar list.
    EXPECT_EQ(barra_.elenchi_rilasciati, 1);
}

// One way for setup to stop early. The first three flags shape the surroundings, and con_maniglia
// is read only when con_principale is true. The last flag is an expected result: the message is
// registered only in the case that has a window with a handle, even though the taskbar list then
// cannot be created.
struct CasoParziale {
    const char* nome;
    bool con_principale;
    bool con_maniglia;
    bool con_elenco;
    bool messaggio_registrato;
};

// Miniature is already a test fixture, so only the parameter interface is added. TestWithParam
// would bring in a second Test base.
class PreparazioneParziale : public Miniature,
                             public ::testing::WithParamInterface<CasoParziale> {};

TEST_P(PreparazioneParziale, IlRestoVieneTralasciato) {
    const CasoParziale& caso = GetParam();
    AppProva prova(&barra_);
    if (caso.con_principale) {
        auto principale = prova.crea_principale();
        if (!caso.con_maniglia) principale->imposta_maniglia_nativa(0);
    }
    // Applied before setup runs, since setup is what asks for the list.
    barra_.elenco_disponibile = caso.con_elenco;
    su_thread_ui([&] {
        prepara_barra_miniature(prova.app);
        EXPECT_EQ(!barra_.messaggi_registrati.empty(), caso.messaggio_registrato);
        EXPECT_TRUE(barra_.sottoclassi.empty());
        EXPECT_TRUE(barra_.invii.empty());
        EXPECT_TRUE(barra_.tele.empty());
        EXPECT_FALSE(leggi_barra_miniature().has_value());
        EXPECT_EQ(prova.app.stato<PulsanteSuonaBarra>(), nullptr);
        // Every operation then does nothing.
        imposta_suona_barra(true);
        aggiorna_pulsanti_barra();
        EXPECT_TRUE(barra_.invii.empty());
    });
}

// The case names become part of the test names, so they must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Casi, PreparazioneParziale,
                         ::testing::Values(CasoParziale{"senza_principale", false, false, true,
                                                        false},
                                           CasoParziale{"senza_maniglia", true, false, true, false},
                                           CasoParziale{"senza_elenco", true, true, false, true}),
                         [](const auto& caso) { return std::string(caso.param.nome); });

TEST_F(Miniature, SuLinuxLaBarraDiSistemaNonCEELaPreparazioneProsegue) {
    AppProva prova;  // the system's taskbar
    prova.crea_principale();
    su_thread_ui([&] {
        prepara_barra_miniature(prova.app);
        EXPECT_FALSE(leggi_barra_miniature().has_value());
        EXPECT_EQ(prova.app.stato<PulsanteSuonaBarra>(), nullptr);
        // Without a registered message the id stays 0, the value the procedure must not take for a
        // message of its own.
        EXPECT_EQ(messaggio_pulsante_creato(prova.app), 0u);
    });
}

TEST_F(Miniature, IlBottone2CambiaSoloQuandoCambiaLoStato) {
    AppProva prova(&barra_);
    prova.crea_principale();
    su_thread_ui([&] {
        prepara_barra_miniature(prova.app);
        ASSERT_EQ(barra_.invii.size(), 1u);

        // Only a transition is sent. Starting from false, the calls false, true, true, false leave
        // 1, 2, 2 and 3 sendings, the first being the add made by setup.
        imposta_suona_barra(false);  // already false
        EXPECT_EQ(barra_.invii.size(), 1u);

        imposta_suona_barra(true);
        ASSERT_EQ(barra_.invii.size(), 2u);
        EXPECT_EQ(ultimo().metodo, "aggiorna");
        EXPECT_EQ(BarraRegistrata::suggerimenti(ultimo()),
                  (std::vector<std::string>{"Notifiche", "Pausa", "Mini lettore"}));
        // The pause handle was made during setup, so the change swaps an existing icon along with
        // the tooltip.
        EXPECT_EQ(ultimo().pulsanti[1].icona, 0x703u);

        imposta_suona_barra(true);
        EXPECT_EQ(barra_.invii.size(), 2u);

        imposta_suona_barra(false);
        ASSERT_EQ(barra_.invii.size(), 3u);
        EXPECT_EQ(BarraRegistrata::suggerimenti(ultimo())[1], "Play");
        EXPECT_EQ(ultimo().pulsanti[1].icona, 0x702u);
    });
}

TEST_F(Miniature, MediaStatePassaIlFlagSulThreadUi) {
    AppProva prova(&barra_);
    prova.crea_principale();
    su_thread_ui([&] {
        prepara_barra_miniature(prova.app);
        // Work left over from startup is run first, so the single extra sending counted below can
        // only come from the media report.
        prova.backend->esegui_coda();
        const std::size_t prima = barra_.invii.size();

        RapportoMedia rapporto;
        rapporto.title = "Brano della barra";
        rapporto.playing = true;
        media_state(prova.app, rapporto);
        EXPECT_EQ(barra_.invii.size(), prima);  // handed to the UI queue, not run inline
        prova.backend->esegui_coda();
        ASSERT_EQ(barra_.invii.size(), prima + 1);
        EXPECT_EQ(BarraRegistrata::suggerimenti(ultimo())[1], "Pausa");
    });
}

TEST_F(Miniature, UnAggiuntaFallitaSiRiprovaAlCambioSuccessivo) {
    AppProva prova(&barra_);
    prova.crea_principale();
    barra_.aggiunte_rifiutate = 1;  // a hidden start: no taskbar button yet
    su_thread_ui([&] {
        prepara_barra_miniature(prova.app);
        EXPECT_FALSE(leggi_barra_miniature()->pulsanti_aggiunti);

        // The add made by setup was refused, so the change to true tries the add again instead of
        // an update. That one succeeds, and the change to false can go out as an update. Refused
        // attempts are recorded too, which is why two adds appear.
        imposta_suona_barra(true);
        imposta_suona_barra(false);
        EXPECT_EQ(metodi(), (std::vector<std::string>{"aggiungi", "aggiungi", "aggiorna"}));
        EXPECT_TRUE(leggi_barra_miniature()->pulsanti_aggiunti);
    });
}

TEST_F(Miniature, TaskbarButtonCreatedRiaggiungeEPassaOltre) {
    AppProva prova(&barra_);
    auto principale = prova.crea_principale();
    const std::uintptr_t maniglia = principale->maniglia_nativa();
    su_thread_ui([&] {
        prepara_barra_miniature(prova.app);
        // The values 7 and 9 only serve to be recognised when the message arrives at the next
        // procedure. Unlike a click, this message is acted on and still passed along, and the next
        // procedure's result is returned.
        const std::intptr_t risultato =
            su_messaggio_finestra(maniglia, ID_CREATO, 7, 9, 0x6B78, barra_.dati());
        EXPECT_EQ(risultato, barra_.risultato_seguente);
        ASSERT_EQ(barra_.seguenti.size(), 1u);
        EXPECT_EQ(barra_.seguenti[0].messaggio, ID_CREATO);
        EXPECT_EQ(barra_.seguenti[0].wparam, 7u);
        EXPECT_EQ(barra_.seguenti[0].lparam, 9);
        imposta_suona_barra(true);
        // The second add happens although the buttons were already added, because the message
        // announces a new taskbar button that has none. The play change after it is an ordinary
        // update again.
        EXPECT_EQ(metodi(), (std::vector<std::string>{"aggiungi", "aggiungi", "aggiorna"}));
    });
}

TEST_F(Miniature, AltriMessaggiVannoAllaProceduraSeguente) {
    AppProva prova(&barra_);
    prova.crea_principale();
    su_thread_ui([&] {
        prepara_barra_miniature(prova.app);
        struct Caso {
            std::uint32_t messaggio;
            std::uintptr_t wparam;
        };
        // A WM_COMMAND that is no toolbar click; an ordinary message; and, while no
        // message is registered, the id that would have been "TaskbarButtonCreated".
        const Caso casi[] = {{0x0111, 0x00000002}, {0x0111, (0x1801u << 16) | 1}, {0x0010, 0}};
        // In the first two cases the low word is a valid button id, 2 and 1, but the high word is
        // 0 or 0x1801 and not the click code, so the id alone must not trigger an action. The
        // recorder is cleared on each turn so that the count of one belongs to a single message.
        for (const Caso& caso : casi) {
            barra_.seguenti.clear();
            EXPECT_EQ(
                su_messaggio_finestra(0x42, caso.messaggio, caso.wparam, -3, 0x6B78, barra_.dati()),
                barra_.risultato_seguente);
            ASSERT_EQ(barra_.seguenti.size(), 1u);
            EXPECT_EQ(barra_.seguenti[0].finestra, 0x42u);
            EXPECT_EQ(barra_.seguenti[0].messaggio, caso.messaggio);
            EXPECT_EQ(barra_.seguenti[0].wparam, caso.wparam);
            EXPECT_EQ(barra_.seguenti[0].lparam, -3);
        }
        // An application whose message is not registered: 0 is no message of its own.
        const CollegamentoBarra senza_messaggio{prova.app.nucleo().weak_from_this(), &barra_, 0};
        barra_.seguenti.clear();
        // Message 0 equals the id stored in this link, so a bare comparison would match and add
        // the buttons again. The unchanged number of sendings shows that it does not.
        const std::size_t invii = barra_.invii.size();
        EXPECT_EQ(su_messaggio_finestra(0x42, 0, 0, 0, 0x6B78,
                                        reinterpret_cast<std::uintptr_t>(&senza_messaggio)),
                  barra_.risultato_seguente);
        EXPECT_EQ(barra_.seguenti.size(), 1u);
        EXPECT_EQ(barra_.invii.size(), invii);
    });
}

TEST_F(Miniature, UnMessaggioDuranteUnaChiamataAllaBarraNonLaUsaDueVolte) {
    // The taskbar may dispatch messages while it adds the buttons: the nested
    // "TaskbarButtonCreated" and play-state change are served after the add.
    AppProva prova(&barra_);
    auto principale = prova.crea_principale();
    const std::uintptr_t maniglia = principale->maniglia_nativa();
    int annidate = 0;
    barra_.durante_aggiunta = [&] {
        // The hook runs during each add, including the one it causes. The first call sees 0 and
        // goes on, the second sees 1 and returns, which ends the nesting.
        if (annidate++ > 0) return;
        EXPECT_EQ(su_messaggio_finestra(maniglia, ID_CREATO, 0, 0, 0x6B78, barra_.dati()),
                  barra_.risultato_seguente);
        // The toolbar's state is in use by the outer add at this moment, so the new value can only
        // be noted and applied afterwards.
        imposta_suona_barra(true);
        EXPECT_FALSE(leggi_barra_miniature().has_value());  // held by the add
    };
    su_thread_ui([&] {
        prepara_barra_miniature(prova.app);
        // Both nested requests are served by one further add that already shows Pausa. No separate
        // update follows, because the buttons were sent with the new state.
        EXPECT_EQ(metodi(), (std::vector<std::string>{"aggiungi", "aggiungi"}));
        EXPECT_EQ(BarraRegistrata::suggerimenti(ultimo())[1], "Pausa");
        const auto vista = leggi_barra_miniature();
        ASSERT_TRUE(vista.has_value());
        EXPECT_TRUE(vista->suona);
        EXPECT_TRUE(vista->pulsanti_aggiunti);
    });
}

TEST_F(Miniature, UnaSecondaPreparazioneRilasciaLElencoPrecedente) {
    AppProva prova(&barra_);
    prova.crea_principale();
    su_thread_ui([&] {
        prepara_barra_miniature(prova.app);
        prepara_barra_miniature(prova.app);
        EXPECT_EQ(barra_.elenchi_creati, 2);
        // The second setup replaces the state and releases the first list at once. The second list
        // lives until the thread ends, so each list created is released exactly once.
        EXPECT_EQ(barra_.elenchi_rilasciati, 1);
    });
    EXPECT_EQ(barra_.elenchi_rilasciati, 2);
}

TEST_F(Miniature, DopoIlRilascioNienteTocca) {
    AppProva prova(&barra_);
    prova.crea_principale();
    su_thread_ui([&] {
        prepara_barra_miniature(prova.app);
        rilascia_barra_miniature();
        EXPECT_EQ(barra_.elenchi_rilasciati, 1);
        const std::size_t invii = barra_.invii.size();
        // After the release there is no state left to change, so the calls return without sending
        // anything, just as they do before setup.
        imposta_suona_barra(true);
        aggiorna_pulsanti_barra();
        EXPECT_EQ(barra_.invii.size(), invii);
        EXPECT_FALSE(leggi_barra_miniature().has_value());
        rilascia_barra_miniature();  // twice: nothing more
    });
    // The end of the thread finds nothing left to release, so the count stays at one.
    EXPECT_EQ(barra_.elenchi_rilasciati, 1);
}

// --- clicks: they reach the application whose link the subclass carries.

class Clic : public Miniature {
protected:
    void SetUp() override {
        // The base step runs first so that the message id is in place before the application is
        // created with a pointer to the recorder.
        Miniature::SetUp();
        prova_.emplace(&barra_);
        prova_->crea_principale();
    }
    void TearDown() override {
        // The posted clicks hold the application: run them as the event loop would.
        prova_->backend->esegui_coda();
        prova_.reset();
    }
    /// Prepares the toolbar on the UI thread and gives the subclass's reference data.
    std::uintptr_t prepara() {
        prepara_barra_miniature(prova_->app);
        // Empties the queue of whatever startup and setup left there, so a later in_coda() counts
        // only what the test itself posts.
        prova_->backend->esegui_coda();
        return barra_.dati();
    }
    // Optional so that it can be built in SetUp, after the recorder is configured, and destroyed
    // in TearDown at a chosen moment, once the queue has been run.
    std::optional<AppProva> prova_;
};

TEST_F(Clic, IlClicVienePostatoERispostoConZero) {
    auto principale = prova_->backend->finestra("main");
    su_thread_ui([&] {
        const std::uintptr_t dati = prepara();
        principale->svuota_registro();
        barra_.seguenti.clear();
        // Bits above the low 32 of wParam do not matter.
        const std::uintptr_t wparam = (std::uintptr_t{1} << 40) | clic(PULSANTE_NOTIFICHE);
        // The window 0x42 is not the main window's handle. The application is found through the
        // reference data, so the click still arrives.
        EXPECT_EQ(su_messaggio_finestra(0x42, MESSAGGIO_COMANDO, wparam, 0, 0x6B78, dati), 0);
        EXPECT_TRUE(barra_.seguenti.empty());
        EXPECT_TRUE(principale->operazioni("naviga").empty());  // not run inside the procedure
        // The procedure answers at once and leaves exactly one job behind. Navigation and showing
        // the window happen only when the queue runs.
        EXPECT_EQ(prova_->backend->in_coda(), 1u);
        prova_->backend->esegui_coda();
        EXPECT_EQ(
            principale->operazioni("naviga"),
            std::vector<std::string>{std::string(configurazione::URL_SITO) + "/notifications/"});
        EXPECT_FALSE(principale->operazioni("mostra").empty());
    });
}

TEST_F(Clic, OgniPulsanteLaSuaAzione) {
    auto principale = prova_->backend->finestra("main");
    su_thread_ui([&] {
        const std::uintptr_t dati = prepara();
        barra_.seguenti.clear();

        // Clearing the log first means the script found below can only come from this click.
        principale->svuota_registro();
        EXPECT_EQ(
            su_messaggio_finestra(0x42, MESSAGGIO_COMANDO, clic(PULSANTE_SUONA), 0, 0x6B78, dati),
            0);
        prova_->backend->esegui_coda();
        EXPECT_EQ(principale->eval_eseguiti(),
                  std::vector<std::string>{std::string(JS_MEDIA_TOGGLE)});

        // The mini player is built on a worker of the task runtime.
        EXPECT_EQ(
            su_messaggio_finestra(0x42, MESSAGGIO_COMANDO, clic(PULSANTE_LETTORE), 0, 0x6B78, dati),
            0);
        prova_->backend->esegui_coda();
        // Two steps are needed before the window can be looked up: the queue runs the click, which
        // starts the work, and then the workers have to become idle. Looking earlier could miss
        // the window.
        EXPECT_TRUE(prova_->app.nucleo().lavori().attendi_inattivita());
        EXPECT_NE(prova_->backend->finestra(ETICHETTA_LETTORE), nullptr);

        principale->svuota_registro();
        // These ids lie just outside 1 to 3 and at the top of the 16-bit range. They carry the
        // click code, so they are still answered with 0 and not passed on, but they lead to no
        // action.
        for (std::uint32_t id : {0u, 4u, 0xFFFFu}) {
            EXPECT_EQ(su_messaggio_finestra(0x42, MESSAGGIO_COMANDO, clic(id), 0, 0x6B78, dati), 0);
        }
        prova_->backend->esegui_coda();
        EXPECT_TRUE(principale->operazioni().empty());
        EXPECT_TRUE(barra_.seguenti.empty());
    });
}

TEST_F(Clic, DueApplicazioniNelProcessoRicevonoCiascunaIPropriClic) {
    // Two applications in one process, each with its main window's subclass: a click
    // reaches the one whose window it came from, and a click for an application that
    // has ended is dropped.
    BarraRegistrata altra_barra;
    // This recorder is declared before the application that points to it, so it is destroyed after
    // it.
    altra_barra.id_messaggio = ID_CREATO;
    std::optional<AppProva> altra(&altra_barra);
    auto principale = prova_->backend->finestra("main");
    auto altra_principale = altra->crea_principale();
    su_thread_ui([&] {
        const std::uintptr_t dati = prepara();
        // Both applications are prepared on the same UI thread, yet each has its own link. The
        // differing reference data is what tells their clicks apart.
        prepara_barra_miniature(altra->app);
        const std::uintptr_t altri_dati = altra_barra.dati();
        ASSERT_NE(dati, altri_dati);
        altra->backend->esegui_coda();
        principale->svuota_registro();
        altra_principale->svuota_registro();

        EXPECT_EQ(su_messaggio_finestra(0x42, MESSAGGIO_COMANDO, clic(PULSANTE_NOTIFICHE), 0,
                                        0x6B78, altri_dati),
                  0);
        // The click must be queued in the second application's backend only. Checking both queues
        // before running either would also reveal a click delivered to both.
        EXPECT_EQ(prova_->backend->in_coda(), 0u);
        EXPECT_EQ(altra->backend->in_coda(), 1u);
        altra->backend->esegui_coda();
        EXPECT_EQ(altra_principale->operazioni("naviga").size(), 1u);
        EXPECT_TRUE(principale->operazioni("naviga").empty());
    });
    // The ended application's link is gone with it; a link whose application is gone
    // drops the click.
    const CollegamentoBarra orfano{altra->app.nucleo().weak_from_this(), &altra_barra, ID_CREATO};
    // The hand-made link above took its weak reference while the application was still alive. Once
    // the application is destroyed the reference can no longer be locked, so the click is answered
    // with 0 and nothing is queued.
    altra.reset();
    EXPECT_EQ(su_messaggio_finestra(0x42, MESSAGGIO_COMANDO, clic(PULSANTE_NOTIFICHE), 0, 0x6B78,
                                    reinterpret_cast<std::uintptr_t>(&orfano)),
              0);
    EXPECT_EQ(prova_->backend->in_coda(), 0u);
}

// --- the tooltip text

struct CasoSuggerimento {
    const char* nome;
    // Input in UTF-8, so one character may take up to four bytes.
    std::string testo;
    // Expected UTF-16 units without the terminator. Its length also marks where the zeros must
    // begin.
    std::u16string atteso;
};

class Suggerimento : public ::testing::TestWithParam<CasoSuggerimento> {};

TEST_P(Suggerimento, InUtf16TagliatoA259UnitaETerminato) {
    const auto& caso = GetParam();
    const auto pulsante = prepara_pulsante_barra(2, 0x99, caso.testo);
    EXPECT_EQ(pulsante.id, 2u);
    EXPECT_EQ(pulsante.icona, 0x99u);
    EXPECT_EQ(pulsante.maschera, 0x0Eu);
    std::u16string scritto(pulsante.suggerimento.begin(), pulsante.suggerimento.end());
    // The prefix must match and all units after it must be zero. For "Mini lettore" that means
    // units 0 to 11 hold the text and everything from 12 on is 0, so no leftover data follows it.
    EXPECT_EQ(scritto.substr(0, caso.atteso.size()), caso.atteso);
    for (std::size_t i = caso.atteso.size(); i < scritto.size(); ++i) ASSERT_EQ(scritto[i], 0) << i;
}

// The limit counts UTF-16 units, not characters. 300 letters are cut to 259. 258 letters plus one
// character outside the BMP need 260 units, so only the first half of the pair, 0xD83D, remains as
// the last unit. In the broken input the lone byte 0xC3 becomes one U+FFFD and the bracket after
// it is kept.
INSTANTIATE_TEST_SUITE_P(
    Testi, Suggerimento,
    ::testing::Values(CasoSuggerimento{"ascii", "Mini lettore", u"Mini lettore"},
                      CasoSuggerimento{"accenti", "Città è", u"Citt\u00E0 \u00E8"},
                      CasoSuggerimento{"fuori_bmp", "a\xF0\x9F\x98\x80z", u"a\xD83D\xDE00z"},
                      CasoSuggerimento{"lungo", std::string(300, 'x'), std::u16string(259, u'x')},
                      CasoSuggerimento{"coppia_al_limite",
                                       std::string(258, 'x') + "\xF0\x9F\x98\x80",
                                       std::u16string(258, u'x') + u"\xD83D"},
                      CasoSuggerimento{"utf8_rotto", "a\xC3(b", u"a\uFFFD(b"}),
    [](const auto& caso) { return std::string(caso.param.nome); });

}  // namespace
}  // namespace lumora
