// The mini player window and the film window: their settings, their place in the
// corner of the work area, reuse, the delayed second placement and racing builds.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "lib/avvio.hpp"
#include "media/angolo.hpp"
#include "media/banco_media.hpp"
#include "media/film_pip.hpp"
#include "util/json.hpp"

using namespace lumora;
using namespace lumora::prova;
using shell::DimensioneFisica;
using shell::DimensioneLogica;
using shell::PosizioneFisica;
using shell::RettangoloFisico;

namespace {

// The tests use indexes 0, 1 and 2, so the configuration must list at least three product domains.
std::string dominio(std::size_t i = 0) {
    return std::string(configurazione::DOMINI_PRODOTTO[i]);
}

}  // namespace

// ---------------------------------------------------------------- the corner

TEST(Angolo, Formula) {
    constexpr auto MIN = std::numeric_limits<std::int32_t>::min();
    constexpr auto MAX = std::numeric_limits<std::int32_t>::max();
    // Each area is a position followed by a size. The corner is area start + area size - outer
    // size - 16 on each axis: 0 + 1920 - 400 - 16 = 1504 and 0 + 1040 - 225 - 16 = 799. A window
    // larger than the area gets a position before its start, such as 300 - 400 - 16 = -116.
    // Results outside 32 bits stop at the limit instead of wrapping.
    struct Caso {
        std::string nome;
        RettangoloFisico area;
        DimensioneFisica esterna;
        PosizioneFisica attesa;
    } casi[] = {
        {"primario 1920x1040", {{0, 0}, {1920, 1040}}, {400, 225}, {1504, 799}},
        {"a sinistra del primario", {{-1920, 0}, {1920, 1040}}, {400, 225}, {-416, 799}},
        {"sopra il primario", {{0, -1080}, {1920, 1040}}, {400, 150}, {1504, -206}},
        {"pannello a sinistra e in alto", {{48, 32}, {1872, 1048}}, {400, 150}, {1504, 914}},
        {"finestra piu grande dell'area", {{0, 0}, {300, 200}}, {400, 225}, {-116, -41}},
        {"oltre il minimo a 32 bit", {{MIN, MIN}, {0, 0}}, {400, 225}, {MIN, MIN}},
        {"oltre il massimo a 32 bit", {{MAX, MAX}, {MAX, MAX}}, {0, 0}, {MAX, MAX}},
    };
    for (const auto& caso : casi) {
        SCOPED_TRACE(caso.nome);
        EXPECT_EQ(posizione_angolo(caso.area, caso.esterna), caso.attesa);
    }
}

// ---------------------------------------------------------------- film window

class FilmPip : public BancoMedia {
protected:
    // The worker count must be set in the constructor, because the base SetUp reads it while
    // building the application. With 0 workers, queued work waits until the test runs it.
    FilmPip() { lavoratori_ = 0; }
    void SetUp() override {
        BancoMedia::SetUp();
        crea_principale();
        // The plugin gives a window its monitor at the moment the window is built. Set after the
        // main window exists, this one reaches only the windows created later.
        plugin_->monitor = monitor_con_area(0, 0, 1920, 1040);
    }

    std::string url_film(const std::string& percorso = "/film/1") {
        return "https://" + dominio() + percorso;
    }

    // The lookup is repeated at each call, so the result is null before the creation work has run
    // and again after the window is closed.
    std::shared_ptr<FinestraMemoria> film() { return backend_->finestra("film-pip"); }

    /// The creation work queued by "apri_film_pip", run here.
    void esegui_creazione() {
        // A failed ASSERT leaves only this helper, not the calling test, which then carries on
        // without the window.
        auto lavoro = lavori().prendi();
        ASSERT_TRUE(lavoro);
        lavoro();
    }
};

TEST_F(FilmPip, UrlAccettatiERifiutati) {
    // An address passes when its scheme is https, in either letter case, and its host is a product
    // domain or a subdomain of one. The match needs a dot at the boundary: "beta." in front of the
    // domain passes, "falso" glued to it does not. A port, query or fragment does not matter.
    struct Caso {
        std::string url;
        bool accettato;
    } casi[] = {
        {"https://" + dominio() + "/film/1", true},
        {"https://beta." + dominio() + "/film", true},
        {"https://a.b." + dominio(2) + "/x?y=1#z", true},
        {"HTTPS://" + dominio(1) + "/film", true},
        {"https://" + dominio() + ":8443/film", true},
        {"http://" + dominio() + "/film", false},
        {"https://falso" + dominio() + "/film", false},
        {"https://" + dominio() + ".altro.example/film", false},
        {"https://127.0.0.1/film", false},
        {"https://[::1]/film", false},
        {"ftp://" + dominio() + "/film", false},
        {"javascript:alert(1)", false},
        {"/film/1", false},
        {"https://", false},
        {"", false},
    };
    for (const auto& caso : casi) {
        SCOPED_TRACE(caso.url);
        auto r = invoca("main", "apri_film_pip", R"({"url":)" + util::stringa_json(caso.url) + "}");
        // The page gets null for accepted and refused addresses alike, so the queue length is what
        // tells them apart.
        EXPECT_EQ(r->json(), "null");
        EXPECT_EQ(lavori().in_coda(), caso.accettato ? 1u : 0u);
        // The work is taken out and dropped without being run. That empties the queue for the next
        // case and explains why no film window exists at the end.
        while (lavori().prendi()) {
        }
    }
    EXPECT_EQ(film(), nullptr);
}

TEST_F(FilmPip, CreazioneImpostazioniPosizioneEMostra) {
    ASSERT_EQ(
        invoca("main", "apri_film_pip", R"({"url":")" + url_film("/film/1?t=2") + R"("})")->json(),
        "null");
    EXPECT_EQ(film(), nullptr);  // built on its own thread
    esegui_creazione();
    auto f = film();
    ASSERT_NE(f, nullptr);

    const auto& imp = f->impostazioni();
    EXPECT_EQ(imp.contenuto, shell::ContenutoFinestra::remoto(url_film("/film/1?t=2")));
    EXPECT_EQ(imp.titolo, "Immagine nell'immagine");
    EXPECT_EQ(imp.dimensione_interna, (DimensioneLogica{400, 225}));
    EXPECT_EQ(imp.dimensione_minima, (DimensioneLogica{280, 158}));
    EXPECT_EQ(imp.dimensione_massima, (DimensioneLogica{720, 405}));
    EXPECT_TRUE(imp.ridimensionabile);
    EXPECT_FALSE(imp.decorazioni);
    EXPECT_TRUE(imp.ombra);
    EXPECT_TRUE(imp.sempre_in_primo_piano);
    EXPECT_TRUE(imp.nella_barra);
    EXPECT_FALSE(imp.trasparente);
    EXPECT_FALSE(imp.schermo_intero);
    EXPECT_EQ(imp.colore_sfondo, (shell::Colore{0, 0, 0, 255}));
    // The window is built hidden and becomes visible only through the later "mostra" operation,
    // after it has been placed.
    EXPECT_FALSE(imp.visibile);
    EXPECT_EQ(imp.argomenti_browser, ARGOMENTI_BROWSER);
    EXPECT_TRUE(imp.script_avvio.empty());
    EXPECT_FALSE(imp.filtro_navigazione);
    EXPECT_FALSE(imp.su_caricamento);

    // Placed while hidden, then shown and focused.
    std::vector<std::string> nomi;
    for (const auto& op : f->operazioni()) nomi.push_back(op.nome);
    // The whole sequence is checked, not just its members. The size comes before the position,
    // which depends on the outer size, and the position comes before "mostra", so the window does
    // not appear elsewhere first.
    EXPECT_EQ(nomi, (std::vector<std::string>{"imposta_dimensione", "imposta_dimensione_minima",
                                              "imposta_dimensione_massima", "imposta_decorazioni",
                                              "imposta_sempre_in_primo_piano", "imposta_posizione",
                                              "mostra", "metti_a_fuoco"}));
    const auto stato = f->stato();
    // 1920 - 400 - 16 = 1504 and 1040 - 225 - 16 = 799.
    EXPECT_EQ(stato.posizione, (PosizioneFisica{1504, 799}));
    EXPECT_TRUE(stato.visibile);
    EXPECT_TRUE(stato.a_fuoco);
    EXPECT_FALSE(stato.decorazioni);
    EXPECT_TRUE(stato.sempre_in_primo_piano);
    EXPECT_EQ(lavori().timer_in_attesa(), 1u);  // the second placement
}

TEST_F(FilmPip, FattoreDiScalaEMonitorASinistra) {
    // Physical pixels throughout: the outer size is 600 x 338 at 1.5, the margin stays 16.
    plugin_->monitor = monitor_con_area(-2560, 0, 2560, 1400, 1.5);
    // The monitor's scale and the window's own scale factor are separate values in the plugin, so
    // both are set before the window is built.
    plugin_->fattore_scala = 1.5;
    apri_film_pip(app_, url_film());
    esegui_creazione();
    // The height 225 x 1.5 = 337.5 counts as 338. The right edge of this area is at 0, so the
    // expected position is (-616, 1046).
    EXPECT_EQ(film()->stato().posizione,
              (PosizioneFisica{-2560 + 2560 - 600 - 16, 1400 - 338 - 16}));
}

TEST_F(FilmPip, SenzaMonitorRestaDoveEraEVieneMostrata) {
    // The monitor is removed before the creation work runs, since the window receives it when it
    // is built.
    plugin_->monitor.reset();
    apri_film_pip(app_, url_film());
    esegui_creazione();
    auto f = film();
    EXPECT_TRUE(f->operazioni("imposta_posizione").empty());
    EXPECT_TRUE(f->stato().visibile);
    // The size and the limits were set all the same.
    EXPECT_EQ(f->operazioni("imposta_dimensione").size(), 1u);
}

TEST_F(FilmPip, OgniPassoFallitoNonFermaIlSuccessivo) {
    apri_film_pip(app_, url_film());
    esegui_creazione();
    auto f = film();
    // Clearing the log drops the operations of the creation, so the count below belongs to the
    // direct call alone.
    f->svuota_registro();
    f->fallisci("imposta_dimensione", "no");
    f->fallisci("imposta_decorazioni", "no");
    f->fallisci("imposta_posizione", "no");
    posiziona_film_pip(*f->finestra());
    // The six are the size, its two limits, the decorations, staying on top and the position.
    // Failed attempts are logged too, so a sequence that stopped at the first error would give a
    // smaller count.
    EXPECT_EQ(f->operazioni().size(), 6u);
}

TEST_F(FilmPip, SecondoPosizionamentoDopo80ms) {
    apri_film_pip(app_, url_film());
    esegui_creazione();
    auto f = film();
    ASSERT_EQ(lavori().timer_in_attesa(), 1u);

    // Meanwhile the user drags and enlarges the window.
    ASSERT_TRUE(f->imposta_posizione({10, 20}).ok());
    ASSERT_TRUE(f->imposta_dimensione({720, 405}).ok());
    // At 79 ms the timer is not yet due, so nothing runs and the user's position stands. One more
    // millisecond makes it due.
    orologio_.avanza(util::Millisecondi(79));
    EXPECT_EQ(lavori().esegui_in_attesa(), 0u);
    EXPECT_EQ(f->stato().posizione, (PosizioneFisica{10, 20}));
    orologio_.avanza(util::Millisecondi(1));
    EXPECT_EQ(lavori().esegui_in_attesa(), 1u);
    // The second placement overrides what the user did in the meantime: both the corner and the
    // 400 x 225 size come back.
    EXPECT_EQ(f->stato().posizione, (PosizioneFisica{1504, 799}));
    EXPECT_EQ(f->stato().dimensione, (DimensioneLogica{400, 225}));
}

TEST_F(FilmPip, ChiusaEntro80msIlSecondoPosizionamentoNonFaNulla) {
    orologio_.sveglia_subito(true);
    apri_film_pip(app_, url_film());
    esegui_creazione();
    // The pointer is taken before the close, because afterwards the lookup by label gives null and
    // the destroyed flag could not be read.
    auto f = film();
    ASSERT_EQ(invoca("main", "film_pip_chiudi")->json(), "null");
    EXPECT_EQ(film(), nullptr);
    EXPECT_TRUE(f->stato().distrutta);
    esegui_tutto();  // the second placement finds the window gone
    EXPECT_EQ(film(), nullptr);
    // Closing when no film window is open is a quiet no-op that still answers the page.
    EXPECT_EQ(invoca("main", "film_pip_chiudi")->json(), "null");
}

TEST_F(FilmPip, DueAperturaRapideUnaFinestra) {
    orologio_.sveglia_subito(true);
    apri_film_pip(app_, url_film("/film/1"));
    apri_film_pip(app_, url_film("/film/2"));
    ASSERT_EQ(lavori().in_coda(), 2u);  // neither found a window
    // Both creation threads race for the label.
    esegui_insieme_i_primi_due();
    esegui_tutto();

    std::size_t film_create = 0;
    // The comparison adds 1 for a window with this label and 0 for any other.
    for (const auto& f : backend_->finestre_create()) film_create += f->etichetta() == "film-pip";
    EXPECT_EQ(film_create, 1u);
    auto f = film();
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(f->stato().visibile);
    EXPECT_EQ(f->stato().posizione, (PosizioneFisica{1504, 799}));
}

TEST_F(FilmPip, FinestraApertaRiusataNavigataERiposizionata) {
    orologio_.sveglia_subito(true);
    apri_film_pip(app_, url_film("/film/1"));
    // This builds the window and also uses up its delayed placement, so no pending timer can move
    // it while the test rearranges it.
    esegui_tutto();
    auto f = film();
    // The user enlarged it, moved it and put another window in front.
    ASSERT_TRUE(f->imposta_dimensione({720, 405}).ok());
    ASSERT_TRUE(f->imposta_posizione({5, 5}).ok());
    f->cambia_fuoco(false);
    f->svuota_registro();

    // The address holds a double quote, an apostrophe, a closing script tag and the U+2028 line
    // separator, to prove that it is encoded as a string before it goes into the script.
    const std::string altro = url_film("/film/2?q=\"'</script>\u2028");
    ASSERT_EQ(
        invoca("main", "apri_film_pip", R"({"url":)" + util::stringa_json(altro) + "}")->json(),
        "null");
    // With a window already open no creation is queued. The call itself navigates, resizes, places
    // and shows it.
    EXPECT_EQ(lavori().in_coda(), 0u);
    const std::string href = util::Url::analizza(altro)->href();
    // The script carries the parsed and normalised address, not the text the page passed in.
    EXPECT_EQ(f->eval_eseguiti(),
              std::vector<std::string>{"try{window.location.replace(" + util::stringa_json(href) +
                                       ")}catch(e){}"});
    EXPECT_EQ(js_film_pip_vai(href), f->eval_eseguiti()[0]);
    const auto stato = f->stato();
    EXPECT_EQ(stato.dimensione, (DimensioneLogica{400, 225}));
    EXPECT_EQ(stato.posizione, (PosizioneFisica{1504, 799}));
    EXPECT_TRUE(stato.visibile);
    EXPECT_TRUE(stato.a_fuoco);
    std::size_t film_create = 0;
    for (const auto& c : backend_->finestre_create()) film_create += c->etichetta() == "film-pip";
    EXPECT_EQ(film_create, 1u);
}

TEST_F(FilmPip, CreazioneFallitaNessunaTraccia) {
    backend_->fallisci_creazione("film-pip", "nessun display");
    apri_film_pip(app_, url_film());
    esegui_creazione();
    EXPECT_EQ(film(), nullptr);
    // A failed creation must not schedule the second placement, so neither a queued work nor a
    // timer is left behind.
    EXPECT_EQ(lavori().in_coda() + lavori().timer_in_attesa(), 0u);
    // The next call tries again.
    apri_film_pip(app_, url_film());
    esegui_creazione();
    EXPECT_NE(film(), nullptr);
}

// ---------------------------------------------------------------- mini player

class Lettore : public BancoMedia {
protected:
    // As with the film window, the value must be in place before the base SetUp reads it, so that
    // creation waits for the test.
    Lettore() { lavoratori_ = 0; }
    void SetUp() override {
        BancoMedia::SetUp();
        crea_principale();
        plugin_->monitor = monitor_con_area(0, 0, 1920, 1040);
    }
    std::shared_ptr<FinestraMemoria> lettore() { return backend_->finestra("lettore"); }
};

TEST_F(Lettore, CostruitoSuUnThreadNellAngoloEMostratoSenzaFuoco) {
    ASSERT_EQ(invoca("main", "apri_lettore")->json(), "null");
    EXPECT_EQ(lettore(), nullptr);
    // The count is 1 because only the creation runs. Unlike the film window, the mini player has
    // no delayed second placement within the time that esegui_tutto covers.
    EXPECT_EQ(esegui_tutto(), 1u);
    auto l = lettore();
    ASSERT_NE(l, nullptr);

    const auto& imp = l->impostazioni();
    EXPECT_EQ(imp.contenuto, shell::ContenutoFinestra::locale("lettore.html"));
    EXPECT_EQ(imp.titolo, "Lumora · lettore");
    EXPECT_EQ(imp.dimensione_interna, (DimensioneLogica{400, 150}));
    EXPECT_FALSE(imp.ridimensionabile);
    EXPECT_FALSE(imp.visibile);
    EXPECT_FALSE(imp.decorazioni);
    EXPECT_TRUE(imp.sempre_in_primo_piano);
    EXPECT_FALSE(imp.nella_barra);
    EXPECT_EQ(imp.colore_sfondo, (shell::Colore{16, 9, 31, 255}));
    EXPECT_EQ(imp.argomenti_browser, ARGOMENTI_BROWSER);

    // The expected corner is (1504, 874).
    EXPECT_EQ(l->stato().posizione, (PosizioneFisica{1920 - 400 - 16, 1040 - 150 - 16}));
    EXPECT_TRUE(l->stato().visibile);
    // A first opening shows the window without asking for focus, while the film window and a
    // reopened mini player do ask for it.
    EXPECT_TRUE(l->operazioni("metti_a_fuoco").empty());
}

TEST_F(Lettore, MonitorASinistraConScala) {
    plugin_->monitor = monitor_con_area(-1920, 0, 1920, 1040, 1.5);
    plugin_->fattore_scala = 1.5;
    mostra_lettore(app_);
    esegui_tutto();
    // At scale 1.5 the window measures 600 x 225 physical pixels and the margin stays 16, which
    // gives (-616, 799).
    EXPECT_EQ(lettore()->stato().posizione,
              (PosizioneFisica{-1920 + 1920 - 600 - 16, 1040 - 225 - 16}));
}

TEST_F(Lettore, SenzaMonitorSoloMostrato) {
    plugin_->monitor.reset();
    mostra_lettore(app_);
    esegui_tutto();
    // Without a monitor there is no work area to compute a corner from, so no position is set at
    // all.
    EXPECT_TRUE(lettore()->operazioni("imposta_posizione").empty());
    EXPECT_TRUE(lettore()->stato().visibile);
}

TEST_F(Lettore, GiaApertoMostratoEAFuocoSenzaSpostarlo) {
    mostra_lettore(app_);
    esegui_tutto();
    auto l = lettore();
    ASSERT_TRUE(l->nascondi().ok());
    ASSERT_TRUE(l->imposta_posizione({7, 7}).ok());
    l->svuota_registro();
    mostra_lettore(app_);
    EXPECT_EQ(lavori().in_coda(), 0u);
    std::vector<std::string> nomi;
    for (const auto& op : l->operazioni()) nomi.push_back(op.nome);
    // Reopening only shows and focuses the window. The position chosen by hand, (7, 7), survives,
    // whereas the film window would return to its corner.
    EXPECT_EQ(nomi, (std::vector<std::string>{"mostra", "metti_a_fuoco"}));
    EXPECT_EQ(l->stato().posizione, (PosizioneFisica{7, 7}));
}

TEST_F(Lettore, DueAperturaRapideUnaFinestra) {
    mostra_lettore(app_);
    mostra_lettore(app_);
    ASSERT_EQ(lavori().in_coda(), 2u);
    // Both works were queued while no window existed, so both try to build the same label.
    // Whichever comes second must not leave another window, and the surviving one must be visible.
    esegui_insieme_i_primi_due();
    std::size_t creati = 0;
    for (const auto& f : backend_->finestre_create()) creati += f->etichetta() == "lettore";
    EXPECT_EQ(creati, 1u);
    EXPECT_TRUE(lettore()->stato().visibile);
}

TEST_F(Lettore, ChiusoDallaSuaPaginaEPoiRicostruito) {
    mostra_lettore(app_);
    esegui_tutto();
    // The command comes from the page of the very window it closes, and its answer must still
    // arrive.
    ASSERT_EQ(invoca("lettore", "lettore_chiudi")->json(), "null");
    EXPECT_EQ(lettore(), nullptr);
    // Not open: nothing.
    lettore_chiudi(app_);
    EXPECT_EQ(lettore(), nullptr);
    // The label is free again after the close, so this call goes through a full new build.
    mostra_lettore(app_);
    esegui_tutto();
    ASSERT_NE(lettore(), nullptr);
    EXPECT_TRUE(lettore()->stato().visibile);
}
