// The setup step as the shell runs it, on the in-memory shell: the order of its steps
// as the services it calls see them, the main window it builds (site or start page,
// hidden start, kiosk at start), a deep link on the command line, the tray icon, the
// work it leaves running, and what a tray that cannot be built or a missing
// application icon do. The site is a listener on the configuration's loopback port.
#include "lib/azioni.hpp"
#include "lib/avvio.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "barra/jump_list.hpp"
#include "barra/miniature.hpp"
#include "configurazione/contesto.hpp"
#include "configurazione/impostazioni.hpp"
#include "base/stato_cliente.hpp"
#include "lib/pagina.hpp"
#include "preferenze/preferenze_app.hpp"
#include "shell/contesto.hpp"
#include "shell/memoria/backend_memoria.hpp"
#include "supporto/blocco_porta.hpp"
#include "supporto/cartelle.hpp"
#include "util/file.hpp"

namespace lumora {
namespace {

using namespace std::chrono_literals;
using shell::memoria::BackendMemoria;
using shell::memoria::FinestraMemoria;

// The configuration's site port is fixed: this program holds it against other test runs.
[[maybe_unused]] const auto* const porta_sito = test::registra_tieni_porta(PORTA_SITO);

const std::string SITO = "https://127.0.0.1:" + std::to_string(PORTA_SITO);

/// What the stand-ins saw, in the order they saw it.
class Diario {
public:
    void scrivi(std::string voce) {
        std::lock_guard lock(mutex_);
        voci_.push_back(std::move(voce));
    }
    std::vector<std::string> voci() const {
        std::lock_guard lock(mutex_);
        return voci_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> voci_;
};

/// The system's taskbar, recording into the diary.
class BarraDiario final : public sistema::BarraApplicazioni {
public:
    explicit BarraDiario(Diario& diario) : diario_(diario) {}

    std::vector<sistema::CompitoJumpList> compiti;
    std::vector<sistema::PulsanteMiniatura> pulsanti;
    std::uintptr_t dati_sottoclasse = 0;

    std::optional<std::filesystem::path> percorso_programma() override {
        return std::filesystem::path("/opt/lumora/lumora");
    }
    std::unique_ptr<sistema::ElencoBarra> crea_elenco() override {
        diario_.scrivi("elenco barra");
        return std::make_unique<Elenco>(*this);
    }
    std::uint32_t registra_messaggio(std::string_view nome) override {
        diario_.scrivi("messaggio " + std::string(nome));
        return 0xC0DE;
    }
    util::Esito installa_sottoclasse(sistema::ManigliaFinestra,
                                     sistema::ProceduraSottoclasse procedura, std::uintptr_t id,
                                     std::uintptr_t dati) override {
        diario_.scrivi(procedura == su_messaggio_finestra && id == 0x6B78 && dati != 0
                           ? "sottoclasse"
                           : "sottoclasse estranea");
        dati_sottoclasse = dati;
        return {};
    }
    util::Esito rimuovi_sottoclasse(sistema::ManigliaFinestra, sistema::ProceduraSottoclasse,
                                    std::uintptr_t) override {
        return {};
    }
    std::intptr_t procedura_seguente(sistema::ManigliaFinestra, std::uint32_t, std::uintptr_t,
                                     std::intptr_t) override {
        return 0;
    }
    sistema::ManigliaIcona crea_icona_bgra(std::uint32_t, std::span<const std::uint8_t>) override {
        diario_.scrivi("icona");
        return ++icone_;
    }
    void distruggi_icona(sistema::ManigliaIcona) override {}
    util::Esito pubblica_jump_list(std::span<const sistema::CompitoJumpList> lista) override {
        diario_.scrivi("jump list");
        compiti.assign(lista.begin(), lista.end());
        return {};
    }
    util::Esito lampeggia(sistema::ManigliaFinestra, sistema::Lampeggio) override { return {}; }
    util::Esito porta_in_primo_piano(sistema::ManigliaFinestra) override { return {}; }

private:
    class Elenco final : public sistema::ElencoBarra {
    public:
        explicit Elenco(BarraDiario& barra) : barra_(barra) {}
        util::Esito aggiungi_pulsanti(sistema::ManigliaFinestra,
                                      std::span<const sistema::PulsanteMiniatura> p) override {
            barra_.diario_.scrivi("pulsanti");
            barra_.pulsanti.assign(p.begin(), p.end());
            return {};
        }
        util::Esito aggiorna_pulsanti(sistema::ManigliaFinestra,
                                      std::span<const sistema::PulsanteMiniatura>) override {
            return {};
        }
        util::Esito imposta_sovrapposizione(sistema::ManigliaFinestra, sistema::ManigliaIcona,
                                            std::string_view) override {
            return {};
        }

    private:
        BarraDiario& barra_;
    };

    Diario& diario_;
    sistema::ManigliaIcona icone_ = 0x700;
};

/// The global-shortcut plugin. When the set is replaced it first notes where the main
/// window is, so the diary shows whether the command line's deep link came before.
class ScorciatoieDiario final : public shell::ScorciatoieGlobali {
public:
    ScorciatoieDiario(Diario& diario, std::function<std::string()> url_principale)
        : diario_(diario), url_principale_(std::move(url_principale)) {}
    shell::Esito registra(const shell::Scorciatoia& s) override {
        diario_.scrivi("scorciatoia " + s.testo());
        return {};
    }
    shell::Esito annulla(const shell::Scorciatoia&) override { return {}; }
    shell::Esito annulla_tutte() override {
        diario_.scrivi("main su " + url_principale_());
        diario_.scrivi("scorciatoie annullate");
        return {};
    }
    std::vector<shell::Scorciatoia> registrate() const override { return {}; }

private:
    Diario& diario_;
    std::function<std::string()> url_principale_;
};

/// The deep-link plugin with the client's one scheme.
class CollegamentiDiario final : public shell::CollegamentiProfondi {
public:
    explicit CollegamentiDiario(Diario& diario) : diario_(diario) {}
    std::optional<std::vector<std::string>> schemi() const override {
        return std::vector<std::string>{std::string(configurazione::SCHEMA_URL)};
    }
    shell::Esito registra(std::string_view schema) override {
        diario_.scrivi("schema " + std::string(schema));
        return {};
    }

private:
    Diario& diario_;
};

/// A clock whose sleeps return at once, move its time forward and are recorded.
class OrologioProva final : public util::Orologio {
public:
    util::Istante adesso() const override {
        return util::Istante{} + 1000h * 24 * 20 + trascorso();
    }
    util::IstanteMonotono monotono() const override {
        return util::IstanteMonotono{} + trascorso();
    }
    void dormi(util::Millisecondi durata) override {
        {
            std::lock_guard lock(mutex_);
            sonni_.push_back(durata);
            trascorso_ += durata;
        }
    }
    std::vector<util::Millisecondi> sonni() {
        std::lock_guard lock(mutex_);
        auto tutti = std::move(sonni_);
        sonni_.clear();
        return tutti;
    }

private:
    util::Millisecondi trascorso() const {
        std::lock_guard lock(mutex_);
        return trascorso_;
    }
    mutable std::mutex mutex_;
    util::Millisecondi trascorso_{0};
    std::vector<util::Millisecondi> sonni_;
};

/// The site: a listener on the configuration's port, or nothing there.
class Sito {
public:
    Sito() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int si = 1;
        ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &si, sizeof(si));
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(PORTA_SITO);
        pronto_ =
            ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0 && ::listen(fd_, 8) == 0;
    }
    ~Sito() { ::close(fd_); }
    Sito(const Sito&) = delete;
    Sito& operator=(const Sito&) = delete;
    bool pronto() const { return pronto_; }

    /// Connections made so far; each is checked to have sent nothing and closed.
    int connessioni_mute_e_chiuse() const {
        int n = 0;
        pollfd attesa{fd_, POLLIN, 0};
        while (::poll(&attesa, 1, 0) == 1) {
            const int c = ::accept(fd_, nullptr, nullptr);
            if (c < 0) break;
            char byte;
            pollfd lettura{c, POLLIN, 0};
            const bool chiusa = ::poll(&lettura, 1, 1000) == 1 && ::recv(c, &byte, 1, 0) == 0;
            ::close(c);
            if (!chiusa) return -1;
            ++n;
        }
        return n;
    }

private:
    int fd_ = -1;
    bool pronto_ = false;
};

/// True when nothing listens on the site's port (a listener there could be bound).
bool porta_chiusa() {
    return Sito().pronto();
}

class PreparaApp : public ::testing::Test {
protected:
    void SetUp() override { dati_ = cartella_ / "dati"; }
    void TearDown() override { applicazione_.reset(); }

    /// Builds the application as `avvia` does (setup step, arguments, data folder,
    /// plugins' services), with `modifica` applied to the configuration.
    void costruisci(std::vector<std::string> argomenti,
                    const std::function<void(shell::ContestoApp&)>& modifica = {}) {
        auto backend = std::make_unique<BackendMemoria>();
        backend_ = backend.get();
        shell::Builder builder(std::move(backend));
        builder.preparazione(prepara_app)
            .argomenti(std::move(argomenti))
            .cartella_dati(dati_)
            .orologio(orologio_)
            .lavoratori(0);  // the test runs the runtime's work and due timers itself
        auto contesto = configurazione::crea_contesto();
        if (modifica) modifica(contesto);
        auto costruita = builder.costruisci(std::move(contesto));
        ASSERT_TRUE(costruita.ok()) << costruita.testo_errore();
        applicazione_.emplace(std::move(costruita.valore()));
        app_ = applicazione_->handle();
        // Registered without ownership: the application must not keep them alive.
        app_.registra_servizio<sistema::BarraApplicazioni>(
            std::shared_ptr<sistema::BarraApplicazioni>(&barra_,
                                                        [](sistema::BarraApplicazioni*) {}));
        app_.registra_servizio<shell::ScorciatoieGlobali>(
            std::shared_ptr<shell::ScorciatoieGlobali>(&scorciatoie_,
                                                       [](shell::ScorciatoieGlobali*) {}));
        app_.registra_servizio<shell::CollegamentiProfondi>(
            std::shared_ptr<shell::CollegamentiProfondi>(&collegamenti_,
                                                         [](shell::CollegamentiProfondi*) {}));
    }

    /// Runs the event loop's start (the setup step) on a thread that plays the UI
    /// thread: the toolbar state lives in its storage and is read there.
    void avvia(std::vector<std::string> argomenti = {"lumora"}) {
        costruisci(std::move(argomenti));
        if (HasFatalFailure()) return;
        std::thread ui([this] {
            applicazione_->esegui();
            barra_letta_ = leggi_barra_miniature();
        });
        ui.join();
    }

    void scrivi_dati(const std::string& nome, const std::string& testo) {
        ASSERT_TRUE(util::crea_cartelle(dati_));
        ASSERT_TRUE(util::scrivi_file_atomico(dati_ / nome, testo));
    }

    std::shared_ptr<FinestraMemoria> principale() const { return backend_->finestra("main"); }

    /// What the main window was built with: its content and flags, for comparison.
    static std::string descrivi(const shell::ImpostazioniFinestra& i) {
        return std::string(i.contenuto.tipo == shell::ContenutoFinestra::Tipo::Remoto ? "sito "
                                                                                      : "locale ") +
               i.contenuto.indirizzo + (i.visibile ? " visibile" : " nascosta") +
               (i.schermo_intero ? " schermo-intero" : "") +
               (i.nella_barra ? " nella-barra" : " fuori-barra");
    }

    test::CasaTemporanea casa_;  // the start-at-login repair reads the XDG folders
    test::CartellaTemporanea cartella_{"lumora-prepara"};
    std::filesystem::path dati_;
    Diario diario_;
    BarraDiario barra_{diario_};
    ScorciatoieDiario scorciatoie_{diario_, [this] {
                                       auto p = principale();
                                       return p ? p->stato().url : std::string("<nessuna>");
                                   }};
    CollegamentiDiario collegamenti_{diario_};
    OrologioProva orologio_;
    BackendMemoria* backend_ = nullptr;
    std::optional<shell::Applicazione> applicazione_;
    shell::AppHandle app_;
    std::optional<VistaBarraMiniature> barra_letta_;
};

TEST_F(PreparaApp, IPassiNellOrdineEIlSitoRaggiungibile) {
    Sito sito;
    ASSERT_TRUE(sito.pronto()) << "port " << PORTA_SITO << " is taken";
    avvia({"lumora", "lumoraeorzet://quiz/"});
    ASSERT_FALSE(backend_->errore_fatale_registrato().has_value())
        << *backend_->errore_fatale_registrato();

    // The probe connected once, sent nothing and closed.
    EXPECT_EQ(sito.connessioni_mute_e_chiuse(), 1);

    // What the services saw, in order: the jump list, the thumbnail toolbar, the deep
    // link (the main window is on its page when the shortcuts are replaced), the
    // shortcuts and the URL scheme.
    std::vector<std::string> atteso = {
        "jump list",
        "messaggio TaskbarButtonCreated",
        "elenco barra",
        "icona",
        "icona",
        "icona",
        "icona",
        "sottoclasse",
        "pulsanti",
        "main su " + SITO + "/quiz",
        "scorciatoie annullate",
        "scorciatoia ctrl+alt+KeyM",
        "scorciatoia ctrl+alt+KeyV",
        "scorciatoia ctrl+alt+KeyL",
        "scorciatoia ctrl+alt+shift+KeyM",
        "scorciatoia ctrl+alt+KeyN",
        "schema lumoraeorzet",
    };
    EXPECT_EQ(diario_.voci(), atteso);

    // Preferences in managed state; the main window as the settings say, on the site.
    ASSERT_NE(app_.stato<PreferenzeGestite>(), nullptr);
    auto finestra = principale();
    ASSERT_NE(finestra, nullptr);
    const auto& imp = finestra->impostazioni();
    EXPECT_EQ(descrivi(imp), "sito " + SITO + "/?app=desktop visibile nella-barra");
    EXPECT_EQ(imp.titolo, "Lumora");
    EXPECT_EQ(imp.dimensione_interna, (shell::DimensioneLogica{1280, 820}));
    EXPECT_EQ(imp.dimensione_minima, (shell::DimensioneLogica{900, 600}));
    EXPECT_FALSE(imp.decorazioni);
    EXPECT_TRUE(imp.ombra);
    EXPECT_EQ(imp.colore_sfondo, (shell::Colore{14, 9, 6, 255}));
    EXPECT_EQ(imp.argomenti_browser, ARGOMENTI_BROWSER);
    EXPECT_EQ(imp.script_avvio,
              (std::vector<std::string>{script_ponte_sito(), script_globali_desktop(false),
                                        script_barra_titolo()}));
    EXPECT_TRUE(imp.filtro_navigazione);
    EXPECT_TRUE(imp.su_caricamento);
    // Finished after the build: decorations off again, full screen left (the deep
    // link's showing of the window leaves it once more).
    EXPECT_EQ(finestra->operazioni("imposta_decorazioni"), std::vector<std::string>{"false"});
    EXPECT_EQ(finestra->operazioni("imposta_schermo_intero"),
              (std::vector<std::string>{"false", "false"}));
    EXPECT_EQ(finestra->operazioni("naviga"), std::vector<std::string>{SITO + "/quiz"});

    // The window procedure's link to this application, the jump list's four tasks, the
    // toolbar.
    const auto* collegamento = app_.stato<CollegamentoBarra>();
    ASSERT_NE(collegamento, nullptr);
    EXPECT_EQ(barra_.dati_sottoclasse, reinterpret_cast<std::uintptr_t>(collegamento));
    EXPECT_EQ(collegamento->nucleo.lock().get(), &app_.nucleo());
    ASSERT_EQ(barra_.compiti.size(), VOCI_JUMP_LIST.size());
    EXPECT_EQ(barra_.compiti[0].argomenti, "lumoraeorzet://quiz/");
    EXPECT_EQ(messaggio_pulsante_creato(app_), 0xC0DEu);
    ASSERT_TRUE(barra_letta_.has_value());
    EXPECT_EQ(barra_letta_->finestra_principale, finestra->maniglia_nativa());
    EXPECT_TRUE(barra_letta_->pulsanti_aggiunti);
    EXPECT_EQ(barra_.pulsanti.size(), 3u);

    // The tray icon: its settings, and a left click brings the main window.
    auto tray = backend_->tray("kx-tray");
    ASSERT_NE(tray, nullptr);
    EXPECT_EQ(tray->impostazioni().tooltip, "Lumora");
    EXPECT_EQ(tray->impostazioni().icona, app_.contesto().icona_predefinita);
    EXPECT_FALSE(tray->impostazioni().menu_con_click_sinistro);
    // Its own menu, for the hosts that show one instead of reporting a right click.
    EXPECT_EQ(tray->impostazioni().menu, voci_menu_tray());
    ASSERT_TRUE(finestra->nascondi().ok());
    tray->evento(shell::EventoTray{});
    EXPECT_TRUE(finestra->stato().visibile);

    // The deep-link listener routes what the plugin announces later.
    app_.emetti(shell::EVENTO_NUOVO_COLLEGAMENTO, R"(["lumoraeorzet://notifications/"])");
    EXPECT_EQ(finestra->operazioni("naviga"),
              (std::vector<std::string>{SITO + "/quiz", SITO + "/notifications"}));

    // The title-bar re-injection, the menu's pre-creation and the self-update schedule
    // wait as timers of the task runtime.
    auto& runtime = app_.nucleo().lavori();
    EXPECT_EQ(runtime.timer_in_attesa(), 3u);
    EXPECT_EQ(runtime.in_coda(), 0u);
    // The title bar is injected again, 20 times 500 ms apart; the menu window is made
    // hidden 2 s after start, between the fourth and the fifth injection.
    const std::size_t eval_prima = finestra->eval_eseguiti().size();
    for (int passo = 1; passo <= REINIEZIONI_BARRA; ++passo) {
        orologio_.dormi(INTERVALLO_REINIEZIONE - 1ms);
        EXPECT_EQ(runtime.esegui_in_attesa(), 0u) << "step " << passo;
        orologio_.dormi(1ms);
        EXPECT_EQ(runtime.esegui_in_attesa(), passo == 4 ? 2u : 1u) << "step " << passo;
        EXPECT_EQ(finestra->eval_eseguiti().size(), eval_prima + static_cast<std::size_t>(passo));
        EXPECT_EQ(backend_->finestra("menu") != nullptr, passo >= 4) << "step " << passo;
    }
    const auto eval = finestra->eval_eseguiti();
    EXPECT_EQ(std::vector<std::string>(eval.begin() + static_cast<std::ptrdiff_t>(eval_prima),
                                       eval.end()),
              std::vector<std::string>(REINIEZIONI_BARRA, script_barra_titolo()));
    auto menu = backend_->finestra("menu");
    ASSERT_NE(menu, nullptr);
    EXPECT_FALSE(menu->stato().visibile);
    // The self-update schedule (no package identity here) first waits 20 s.
    EXPECT_EQ(runtime.timer_in_attesa(), 1u);
    orologio_.dormi(9999ms);
    EXPECT_EQ(runtime.esegui_in_attesa(), 0u);
    EXPECT_EQ(runtime.timer_in_attesa(), 1u);
}

TEST_F(PreparaApp, SitoIrraggiungibileLaPaginaDiAvvio) {
    ASSERT_TRUE(porta_chiusa()) << "something listens on port " << PORTA_SITO;
    struct Caso {
        std::optional<std::string> ricordo;  // "ultima-pagina.txt"
        std::string contenuto;
    };
    const std::vector<Caso> casi = {
        {std::nullopt, "locale index.html visibile nella-barra"},
        {"/quiz/\n", "locale index.html?p=/quiz/ visibile nella-barra"},
        {"/login/", "locale index.html visibile nella-barra"},
    };
    for (const auto& caso : casi) {
        SCOPED_TRACE(caso.ricordo.value_or("(no file)"));
        std::filesystem::remove_all(dati_);
        if (caso.ricordo) scrivi_dati("ultima-pagina.txt", *caso.ricordo);
        avvia();
        ASSERT_NE(principale(), nullptr);
        EXPECT_EQ(descrivi(principale()->impostazioni()), caso.contenuto);
        EXPECT_NE(backend_->tray("kx-tray"), nullptr);
        applicazione_.reset();
    }
    // With the site there, the remembered page opens on it.
    Sito sito;
    ASSERT_TRUE(sito.pronto());
    scrivi_dati("ultima-pagina.txt", "/quiz/\n");
    avvia();
    EXPECT_EQ(descrivi(principale()->impostazioni()),
              "sito " + SITO + "/quiz/?app=desktop visibile nella-barra");
}

TEST_F(PreparaApp, NascostaEKioskAllAvvio) {
    Sito sito;
    ASSERT_TRUE(sito.pronto());
    struct Caso {
        const char* nome;
        std::vector<std::string> argomenti;
        std::optional<std::string> preferenze;
        std::string finestra;
        bool kiosk;
    };
    const std::vector<Caso> casi = {
        {"nascosta",
         {"lumora", "--nascosta"},
         std::nullopt,
         "sito " + SITO + "/quiz/?app=desktop nascosta nella-barra",
         false},
        {"kiosk dagli argomenti",
         {"lumora", "--kiosk"},
         std::nullopt,
         "sito " + SITO + "/?app=kiosk visibile schermo-intero fuori-barra",
         true},
        {"kiosk dalla preferenza, nascosta ignorata",
         {"lumora", "--nascosta"},
         R"({"kiosk":true,"kiosk_path":"/serata?sala=2"})",
         "sito " + SITO + "/serata?sala=2&app=kiosk visibile schermo-intero fuori-barra",
         true},
        {"kiosk con una pagina che non inizia con /",
         {"lumora", "--kiosk"},
         R"({"kiosk_path":"serata"})",
         "sito " + SITO + "/?app=kiosk visibile schermo-intero fuori-barra",
         true},
    };
    for (const auto& caso : casi) {
        SCOPED_TRACE(caso.nome);
        std::filesystem::remove_all(dati_);
        scrivi_dati("ultima-pagina.txt", "/quiz/");  // read outside kiosk mode only
        if (caso.preferenze) scrivi_dati("preferenze.json", *caso.preferenze);
        avvia(caso.argomenti);
        auto finestra = principale();
        ASSERT_NE(finestra, nullptr);
        EXPECT_EQ(descrivi(finestra->impostazioni()), caso.finestra);
        EXPECT_EQ(stato_cliente(app_).kiosk.load(), caso.kiosk);
        EXPECT_EQ(finestra->stato().visibile,
                  !(caso.argomenti.size() > 1 && caso.argomenti[1] == "--nascosta") || caso.kiosk);
        EXPECT_EQ(finestra->stato().schermo_intero, caso.kiosk);
        // Full screen is left only outside kiosk mode.
        EXPECT_EQ(finestra->operazioni("imposta_schermo_intero"),
                  caso.kiosk ? std::vector<std::string>{} : std::vector<std::string>{"false"});
        EXPECT_EQ(finestra->impostazioni().script_avvio.at(1), script_globali_desktop(caso.kiosk));
        // The rest of the setup runs unchanged: jump list, toolbar, tray, watchers.
        EXPECT_EQ(barra_.compiti.size(), VOCI_JUMP_LIST.size());
        EXPECT_TRUE(barra_letta_.has_value());
        EXPECT_NE(backend_->tray("kx-tray"), nullptr);
        EXPECT_EQ(app_.nucleo().lavori().timer_in_attesa(), 3u);
        applicazione_.reset();
    }
}

TEST_F(PreparaApp, IlCollegamentoDallaRigaDiComando) {
    Sito sito;
    ASSERT_TRUE(sito.pronto());
    struct Caso {
        std::vector<std::string> argomenti;
        std::vector<std::string> navigazioni;
    };
    const std::vector<Caso> casi = {
        {{"lumora"}, {}},
        {{"lumora", "--nascosta", "lumoraeorzet://quiz/"}, {SITO + "/quiz"}},
        {{"lumora", "lumoraeorzet://quiz/", "lumoraeorzet://notifications/"}, {SITO + "/quiz"}},
        {{"lumora", "LUMORAEORZET://quiz/"}, {}},
        {{"lumora", "lumoraeorzet://"}, {SITO + "/"}},
        {{"lumoraeorzet://profilo/"}, {SITO + "/profilo"}},  // the program path counts too
    };
    for (const auto& caso : casi) {
        SCOPED_TRACE(caso.argomenti.back());
        avvia(caso.argomenti);
        auto finestra = principale();
        ASSERT_NE(finestra, nullptr);
        EXPECT_EQ(finestra->operazioni("naviga"), caso.navigazioni);
        // A routed link brings the window, even one started hidden.
        if (!caso.navigazioni.empty()) {
            EXPECT_TRUE(finestra->stato().visibile);
        }
        applicazione_.reset();
    }

    // The kiosk link switches kiosk mode on during the setup.
    avvia({"lumora", "--nascosta", "lumoraeorzet://kiosk"});
    EXPECT_TRUE(stato_cliente(app_).kiosk.load());
    EXPECT_TRUE(principale()->stato().schermo_intero);
    EXPECT_TRUE(principale()->stato().visibile);
    EXPECT_EQ(principale()->operazioni("naviga"), std::vector<std::string>{SITO + "/?app=kiosk"});
}

TEST_F(PreparaApp, UnTrayCheNonSiCostruisceFermaLaPreparazione) {
    ASSERT_TRUE(porta_chiusa());
    costruisci({"lumora"});
    backend_->fallisci_tray("nessuna area di notifica");
    std::thread ui([this] { applicazione_->esegui(); });
    ui.join();
    // The setup's error is fatal for the shell.
    EXPECT_EQ(backend_->errore_fatale_registrato(),
              "Failed to setup app: nessuna area di notifica");
    // Everything up to the tray ran; neither the menu's pre-creation nor the update
    // watcher was started.
    const auto voci = diario_.voci();
    ASSERT_FALSE(voci.empty());
    EXPECT_EQ(voci.back(), "schema lumoraeorzet");
    // Only the title bar's re-injection, armed before the tray, waits.
    EXPECT_EQ(app_.nucleo().lavori().timer_in_attesa(), 1u);
    EXPECT_NE(principale(), nullptr);
    EXPECT_EQ(backend_->tray("kx-tray"), nullptr);
}

TEST_F(PreparaApp, SenzaIconaDellAppFineConIlRecordDelGancio) {
    ASSERT_TRUE(porta_chiusa());
    const auto record = dati_ / "ultimo-errore.txt";
    EXPECT_EXIT(
        {
            costruisci({"lumora"}, [](shell::ContestoApp& c) { c.icona_predefinita.reset(); });
            std::thread ui([this] { applicazione_->esegui(); });
            ui.join();
        },
        ::testing::KilledBySignal(SIGABRT), "");
    // The crash hook installed by the setup wrote the record of that fatal error.
    const auto testo = util::leggi_file(record);
    ASSERT_TRUE(testo.has_value());
    EXPECT_TRUE(
        testo->starts_with("versione " + std::string(configurazione::VERSIONE) + " \xC2\xB7 "))
        << *testo;
    EXPECT_TRUE(testo->ends_with(":\nicona dell'app")) << *testo;
}

}  // namespace
}  // namespace lumora
