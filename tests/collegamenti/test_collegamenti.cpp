// Deep links: the router's routes, the share route's query, hostile links, the
// command-line scan, a second launch's hand-over and the deep-link plugin's event.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "collegamenti/banco.hpp"
#include "lib/collegamenti.hpp"

using namespace lumora;
using namespace lumora::prova;

namespace {

/// What one link did: the main window's navigations, whether kiosk mode came on,
/// what the system opener opened and which media controls ran.
struct Effetto {
    std::vector<std::string> navigazioni;
    bool kiosk = false;
    std::vector<std::string> aperti;
    std::vector<std::string> azioni;
    bool operator==(const Effetto&) const = default;
};

void PrintTo(const Effetto& e, std::ostream* os) {
    *os << "naviga=" << ::testing::PrintToString(e.navigazioni) << " kiosk=" << e.kiosk
        << " aperti=" << ::testing::PrintToString(e.aperti)
        << " azioni=" << ::testing::PrintToString(e.azioni);
}

class Collegamenti : public BancoCollegamenti {
protected:
    /// Routes `collegamento` on a fresh application with a hidden main window and a
    /// hidden mini player.
    Effetto instrada(const std::string& collegamento) {
        costruisci();
        preferenze();
        auto principale = crea_principale(false, false);
        crea_lettore();
        gestisci_collegamento(app_, collegamento);
        return {principale->operazioni("naviga"), stato_cliente(app_).kiosk.load(),
                apritore_->aperti(), azioni_media()};
    }

    static Effetto naviga(const std::string& percorso) {
        return {{url_sito(percorso)}, false, {}, {}};
    }
    static Effetto kiosk() { return {{url_sito("/?app=kiosk")}, true, {}, {}}; }
    static Effetto azione(const std::string& nome) { return {{}, false, {}, {nome}}; }
    static Effetto nulla() { return {}; }
};

}  // namespace

// ---------------------------------------------------------------- routes

TEST_F(Collegamenti, OgniPercorsoVaAlSuoEffetto) {
    const std::string discord(configurazione::URL_INVITO_DISCORD);
    const std::vector<std::pair<std::string, Effetto>> casi = {
        // Site paths: slashes at both ends removed, "/" put in front.
        {"lumoraeorzet://quiz/", naviga("/quiz")},
        {"lumoraeorzet://", naviga("/")},
        {"lumoraeorzet:///", naviga("/")},
        {"lumoraeorzet://notifications/", naviga("/notifications")},
        {"lumoraeorzet://profilo/impostazioni/", naviga("/profilo/impostazioni")},
        {"lumoraeorzet://post/7?x=1#commenti", naviga("/post/7?x=1#commenti")},
        {"lumoraeorzet://a b", naviga("/a%20b")},
        // Kiosk: the word alone, or followed by a query; leading slashes removed.
        {"lumoraeorzet://kiosk", kiosk()},
        {"lumoraeorzet:///kiosk", kiosk()},
        {"lumoraeorzet://kiosk?x=1", kiosk()},
        {"lumoraeorzet://kiosk/", naviga("/kiosk")},
        {"lumoraeorzet://KIOSK", naviga("/KIOSK")},
        {"lumoraeorzet://kioskx", naviga("/kioskx")},
        // The actions, with slashes at both ends removed before the comparison.
        {"lumoraeorzet://discord", {{}, false, {discord}, {}}},
        {"lumoraeorzet://discord/", {{}, false, {discord}, {}}},
        {"lumoraeorzet:////discord//", {{}, false, {discord}, {}}},
        {"lumoraeorzet://Discord", naviga("/Discord")},
        {"lumoraeorzet://azione/mute", azione("muto")},
        {"lumoraeorzet://azione/musica/", azione("riproduzione")},
        {"lumoraeorzet://azione/lettore", azione("lettore")},
        {"lumoraeorzet://azione//mute", naviga("/azione//mute")},
        {"lumoraeorzet://azione/mute?x=1", naviga("/azione/mute?x=1")},
        {"lumoraeorzet://azione", naviga("/azione")},
        // Not a link of the scheme: nothing at all.
        {"LUMORAEORZET://quiz/", nulla()},
        {"lumoraeorzet:/quiz", nulla()},
        {"lumoraeorzet:", nulla()},
        {"lumoraeorzet:/", nulla()},
        {"", nulla()},
        {" lumoraeorzet://quiz", nulla()},
        {"https://www.lumora.example/quiz", nulla()},
    };
    for (const auto& [collegamento, atteso] : casi) {
        SCOPED_TRACE(collegamento);
        EXPECT_EQ(instrada(collegamento), atteso);
    }
}

TEST_F(Collegamenti, UnPercorsoMostraLaFinestraPrincipale) {
    preferenze();
    auto principale = crea_principale(false, false);
    gestisci_collegamento(app_, "lumoraeorzet://quiz/");
    EXPECT_TRUE(principale->stato().visibile);
    EXPECT_TRUE(principale->stato().a_fuoco);
    EXPECT_EQ(principale->stato().url, url_sito("/quiz"));
    EXPECT_EQ(principale->eval_eseguiti().back(), RIPOSO_NO);
}

TEST_F(Collegamenti, IlKioskDaCollegamentoSalvaLaPreferenza) {
    preferenze();
    auto principale = crea_principale();
    gestisci_collegamento(app_, "lumoraeorzet://kiosk?dimentica=1");
    EXPECT_TRUE(stato_cliente(app_).kiosk.load());
    EXPECT_TRUE(leggi_preferenze(app_).kiosk);
    ASSERT_TRUE(app_.nucleo().lavori().attendi_inattivita());  // written on a worker
    EXPECT_TRUE(carica_preferenze_da(cartella_ / "preferenze.json").kiosk);
    EXPECT_TRUE(principale->stato().schermo_intero);
    EXPECT_FALSE(principale->stato().nella_barra);
}

// ---------------------------------------------------------------- hostile links

TEST_F(Collegamenti, UnCollegamentoOstileNonLasciaMaiIlSito) {
    const std::vector<std::string> ostili = {
        "lumoraeorzet:////evil.example",
        "lumoraeorzet:////evil.example/x",
        "lumoraeorzet://\\\\evil.example",
        "lumoraeorzet://\\evil.example",
        "lumoraeorzet:///\\evil.example",
        "lumoraeorzet://@evil.example",
        "lumoraeorzet://user:pass@evil.example/x",
        "lumoraeorzet://:443@evil.example",
        "lumoraeorzet://%2f%2fevil.example",
        "lumoraeorzet://%2F%2Fevil.example%2F",
        "lumoraeorzet://%5c%5cevil.example",
        "lumoraeorzet://..//evil.example",
        "lumoraeorzet://../../evil.example",
        "lumoraeorzet://./..//evil.example/",
        "lumoraeorzet://%2e%2e/%2e%2e//evil.example",
        "lumoraeorzet://https://evil.example/",
        "lumoraeorzet://\t//evil.example",
        "lumoraeorzet://\n\\\\evil.example",
        "lumoraeorzet://%0a//evil.example",
        "lumoraeorzet://#@evil.example",
        "lumoraeorzet://?@evil.example",
        std::string("lumoraeorzet://\0//evil.example", 30),
        // Two pieces, so that the escape ends before "e".
        // NOLINTNEXTLINE(bugprone-suspicious-missing-comma)
        "lumoraeorzet://\xEF\xBC\x8F\xEF\xBC\x8F"
        "evil.example",
        "lumoraeorzet://kiosk/../..//evil.example",
        "lumoraeorzet://azione/../../evil.example",
    };
    preferenze();
    auto principale = crea_principale();
    for (const auto& collegamento : ostili) {
        SCOPED_TRACE(collegamento);
        principale->svuota_registro();
        gestisci_collegamento(app_, collegamento);
        const auto navigazioni = principale->operazioni("naviga");
        for (const auto& url : navigazioni) EXPECT_TRUE(sul_sito(url));
        EXPECT_TRUE(sul_sito(principale->stato().url));
    }
    EXPECT_TRUE(apritore_->aperti().empty());
    EXPECT_FALSE(stato_cliente(app_).kiosk.load());
}

TEST_F(Collegamenti, UnCollegamentoOstileDiventaUnPercorsoDelSito) {
    // What the hostile texts become: ordinary paths on the site's own host.
    const std::vector<std::pair<std::string, std::string>> casi = {
        {"lumoraeorzet:////evil.example", "/evil.example"},
        {"lumoraeorzet://@evil.example", "/@evil.example"},
        {"lumoraeorzet://user:pass@evil.example/x", "/user:pass@evil.example/x"},
        {"lumoraeorzet://%2f%2fevil.example", "/%2f%2fevil.example"},
        {"lumoraeorzet://\\\\evil.example", "///evil.example"},
        {"lumoraeorzet://..//evil.example", "//evil.example"},
        {"lumoraeorzet://https://evil.example/", "/https://evil.example"},
    };
    for (const auto& [collegamento, percorso] : casi) {
        SCOPED_TRACE(collegamento);
        EXPECT_EQ(instrada(collegamento), naviga(percorso));
    }
}

// ---------------------------------------------------------------- share

TEST_F(Collegamenti, LaCondivisioneApreLaDestinazioneEAvvisa) {
    struct Caso {
        std::string collegamento;
        std::string destinazione;
        std::string corpo;
    };
    const std::string senza_testo = "Apri dalla condivisione di Windows.";
    const std::vector<Caso> casi = {
        {"lumoraeorzet://shareware", "/vetrina/", senza_testo},
        {"lumoraeorzet://share", "/vetrina/", senza_testo},
        {"lumoraeorzet:///share/?text=B", "/vetrina/?condividi=B", "B"},
        {"lumoraeorzet://share?title=A&text=B", "/vetrina/?condividi=B", "B"},
        {"lumoraeorzet://share?text=B&title=", "/vetrina/", senza_testo},
        {"lumoraeorzet://share?text=B&title", "/vetrina/?condividi=B", "B"},
        {"lumoraeorzet://share?Title=A&ti%74le=C", "/vetrina/", senza_testo},
        {"lumoraeorzet://share?text=a=b", "/vetrina/?condividi=a%3Db", "a=b"},
        {"lumoraeorzet://share?&&text=B&", "/vetrina/?condividi=B", "B"},
        // The shared URL of a product domain opens its path and query on the site.
        {"lumoraeorzet://share?url=https://sub.lumora.example/post/7?x=1", "/post/7?x=1",
         senza_testo},
        {"lumoraeorzet://share?url=https%3A%2F%2Flumora.example%2Fpost%2F7%3Fx%3D1%26y%3D2%23c",
         "/post/7?x=1&y=2", senza_testo},
        {"lumoraeorzet://share?url=https://lumora.example/a?", "/a?", senza_testo},
        {"lumoraeorzet://share?url=https://lumora.example", "/", senza_testo},
        {"lumoraeorzet://share?url=https://lumora.test:8443/x#y", "/x", senza_testo},
        {"lumoraeorzet://share?url=HTTPS://WWW.LUMORAEORZET.TEST/X", "/X", senza_testo},
        {"lumoraeorzet://share?url=https://lumora.example/a%253Fb%2523c", "/a%3Fb%23c",
         senza_testo},
        {"lumoraeorzet://share?url=x&url=https://lumora.example/z&text=T", "/z", "T"},
        // Any other shared URL, or a text, goes to the showcase, encoded.
        {"lumoraeorzet://share?url=hello%20world", "/vetrina/?condividi=hello%20world",
         senza_testo},
        {"lumoraeorzet://share?url=hello+world&text=T", "/vetrina/?condividi=hello%20world", "T"},
        {"lumoraeorzet://share?url=https://evil.example/x",
         "/vetrina/?condividi=https%3A%2F%2Fevil.example%2Fx", senza_testo},
        {"lumoraeorzet://share?url=&text=B", "/vetrina/?condividi=B", "B"},
        {"lumoraeorzet://share?text=%C3%A9", "/vetrina/?condividi=%C3%A9", "\xC3\xA9"},
        {"lumoraeorzet://share?text=caf%c3%a9+latte", "/vetrina/?condividi=caf%C3%A9%20latte",
         "caf\xC3\xA9 latte"},
        {"lumoraeorzet://share?text=\xC3\xA9", "/vetrina/?condividi=%C3%A9", "\xC3\xA9"},
        {"lumoraeorzet://share?text=%41%62", "/vetrina/?condividi=Ab", "Ab"},
        // A "%" not followed by two hexadecimal digits stays.
        {"lumoraeorzet://share?text=%G1", "/vetrina/?condividi=%25G1", "%G1"},
        {"lumoraeorzet://share?text=a%4", "/vetrina/?condividi=a%254", "a%4"},
        {"lumoraeorzet://share?text=a%", "/vetrina/?condividi=a%25", "a%"},
        {"lumoraeorzet://share?text=%%41", "/vetrina/?condividi=%25A", "%A"},
        // Bytes that are not UTF-8 become U+FFFD.
        {"lumoraeorzet://share?text=%FF", "/vetrina/?condividi=%EF%BF%BD", "\xEF\xBF\xBD"},
        {"lumoraeorzet://share?text=a%C3", "/vetrina/?condividi=a%EF%BF%BD", "a\xEF\xBF\xBD"},
    };
    for (const auto& caso : casi) {
        SCOPED_TRACE(caso.collegamento);
        costruisci();
        preferenze();
        auto principale = crea_principale(false, false);
        gestisci_collegamento(app_, caso.collegamento);
        EXPECT_EQ(
            principale->operazioni("naviga"),
            std::vector<std::string>{util::Url::analizza(url_sito(caso.destinazione))->href()});
        EXPECT_TRUE(principale->stato().visibile);
        EXPECT_EQ(
            notifiche(),
            (std::vector<std::pair<std::string, std::string>>{{"Contenuto ricevuto", caso.corpo}}));
        const auto attivita = leggi_attivita(app_);
        ASSERT_EQ(attivita.size(), 1u);
        EXPECT_EQ(attivita[0].path, caso.destinazione);
        EXPECT_EQ(attivita[0].kind, "sistema");
    }
}

TEST_F(Collegamenti, UnaCondivisioneOstileRestaSulSito) {
    const std::vector<std::string> ostili = {
        "lumoraeorzet://share?url=https://evil.example/",
        "lumoraeorzet://share?url=https://lumora.example.evil.example/x",
        "lumoraeorzet://share?url=https://evillumora.example/x",
        "lumoraeorzet://share?url=https%3A%2F%2Fuser%40lumora.example%40evil.example%2F",
        "lumoraeorzet://share?url=https://lumora.example//evil.example/x",
        "lumoraeorzet://share?url=https://lumora.example/\\\\evil.example",
        "lumoraeorzet://share?url=https://lumora.example\\@evil.example/",
        "lumoraeorzet://share?url=https://lumora.example/..//..//evil.example",
        "lumoraeorzet://share?url=https://lumora.example/%2e%2e/%2f%2fevil.example",
        "lumoraeorzet://share?url=https://lumora.example/@evil.example",
        "lumoraeorzet://share?url=lumoraeorzet://lumora.example//evil.example",
        "lumoraeorzet://share?url=javascript:alert(1)",
        "lumoraeorzet://share?url=//evil.example/x",
        "lumoraeorzet://share?url=%2F%2Fevil.example",
        "lumoraeorzet://share?text=//evil.example",
    };
    preferenze();
    auto principale = crea_principale();
    for (const auto& collegamento : ostili) {
        SCOPED_TRACE(collegamento);
        principale->svuota_registro();
        gestisci_collegamento(app_, collegamento);
        const auto navigazioni = principale->operazioni("naviga");
        ASSERT_EQ(navigazioni.size(), 1u);
        EXPECT_TRUE(sul_sito(navigazioni[0]));
        EXPECT_TRUE(sul_sito(principale->stato().url));
    }
    EXPECT_TRUE(apritore_->aperti().empty());
}

TEST_F(Collegamenti, IlCorpoDellAvvisoTieneCentoventiCaratteri) {
    preferenze();
    crea_principale();
    std::string testo;
    for (int i = 0; i < 130; ++i) testo += "%C3%A8";  // è
    gestisci_collegamento(app_, "lumoraeorzet://share?text=" + testo);
    std::string atteso;
    for (int i = 0; i < 120; ++i) atteso += "\xC3\xA8";
    ASSERT_EQ(notifiche().size(), 1u);
    EXPECT_EQ(notifiche()[0].second, atteso);
}

TEST_F(Collegamenti, SenzaFinestraPrincipaleLaCondivisioneAvvisaComunque) {
    preferenze();
    gestisci_collegamento(app_, "lumoraeorzet://share?text=B");
    EXPECT_EQ(notifiche(),
              (std::vector<std::pair<std::string, std::string>>{{"Contenuto ricevuto", "B"}}));
}

// ---------------------------------------------------------------- command line

TEST_F(Collegamenti, IlPrimoCollegamentoFraGliArgomenti) {
    using Argomenti = std::vector<std::string>;
    const std::vector<std::pair<Argomenti, std::optional<std::string>>> casi = {
        {{"lumora", "lumoraeorzet://quiz/"}, "lumoraeorzet://quiz/"},
        {{"lumora", "--nascosta", "lumoraeorzet://kiosk"}, "lumoraeorzet://kiosk"},
        {{"lumora", "lumoraeorzet://quiz/", "lumoraeorzet://discord"}, "lumoraeorzet://quiz/"},
        {{"lumora", "lumoraeorzet://"}, "lumoraeorzet://"},
        {{"lumoraeorzet://x"}, "lumoraeorzet://x"},
        {{"lumora", "LUMORAEORZET://quiz/"}, std::nullopt},
        {{"lumora", "lumoraeorzet:/", "lumoraeorzet:"}, std::nullopt},
        {{"lumora", "--link=lumoraeorzet://quiz"}, std::nullopt},
        {{"lumora", " lumoraeorzet://quiz"}, std::nullopt},
        {{"lumora", "--nascosta"}, std::nullopt},
        {{}, std::nullopt},
    };
    for (const auto& [argomenti, atteso] : casi) {
        SCOPED_TRACE(::testing::PrintToString(argomenti));
        EXPECT_EQ(collegamento_da_argomenti(argomenti), atteso);
    }
}

TEST_F(Collegamenti, UnaSecondaIstanzaPortaAvantiLaFinestraEInstradaIlPrimoCollegamento) {
    preferenze();
    auto principale = crea_principale(false, false);
    su_seconda_istanza(app_, {"/usr/bin/lumora", "--nascosta", "lumoraeorzet://quiz/"}, "/tmp");
    EXPECT_EQ(principale->operazioni("naviga"), std::vector<std::string>{url_sito("/quiz")});
    EXPECT_TRUE(principale->stato().visibile);
    EXPECT_TRUE(principale->stato().a_fuoco);

    principale->svuota_registro();
    su_seconda_istanza(
        app_, {"/usr/bin/lumora", "lumoraeorzet://azione/musica", "lumoraeorzet://discord"}, "");
    EXPECT_TRUE(principale->operazioni("naviga").empty());
    EXPECT_EQ(azioni_media(), std::vector<std::string>{"riproduzione"});
    EXPECT_TRUE(apritore_->aperti().empty());
}

TEST_F(Collegamenti, UnaSecondaIstanzaSenzaCollegamentoMostraSoltanto) {
    preferenze();
    auto principale = crea_principale(false, false);
    EXPECT_TRUE(principale->imposta_schermo_intero(true));
    principale->svuota_registro();
    su_seconda_istanza(app_, {"/usr/bin/lumora", "--nascosta", "LUMORAEORZET://quiz/"}, "/home");
    EXPECT_EQ(principale->operazioni(),
              (std::vector<Operazione>{{"imposta_schermo_intero", "false"},
                                       {"ripristina", ""},
                                       {"mostra", ""},
                                       {"metti_a_fuoco", ""},
                                       {"eval", RIPOSO_NO}}));
}

TEST_F(Collegamenti, UnaSecondaIstanzaSenzaFinestraPrincipaleInstradaComunque) {
    preferenze();
    su_seconda_istanza(app_, {"lumora", "lumoraeorzet://discord"}, "");
    EXPECT_EQ(apritore_->aperti(),
              std::vector<std::string>{std::string(configurazione::URL_INVITO_DISCORD)});
}

// ---------------------------------------------------------------- deep-link event

TEST_F(Collegamenti, IlContenutoDellEventoDecideCosaSiInstrada) {
    const std::vector<std::pair<std::string, std::vector<std::string>>> casi = {
        {R"(["lumoraeorzet://quiz/"])", {url_sito("/quiz")}},
        {" \n[ \"lumoraeorzet://quiz/\" , \"lumoraeorzet://profilo/\" ]\t ", {url_sito("/quiz")}},
        // The URL goes on in its normalised form.
        {R"(["LUMORAEORZET://quiz/"])", {url_sito("/quiz")}},
        {R"(["lumoraeorzet://quiz/a b"])", {url_sito("/quiz/a%20b")}},
        {R"(["lumoraeorzet://Quiz/"])", {url_sito("/Quiz")}},
        // Nothing is routed.
        {"[]", {}},
        {" [ ] ", {}},
        {"", {}},
        {"   ", {}},
        {"null", {}},
        {R"("lumoraeorzet://quiz/")", {}},
        {R"({"url":"lumoraeorzet://quiz/"})", {}},
        {R"([["lumoraeorzet://quiz/"]])", {}},
        {R"(["lumoraeorzet://quiz/", 3])", {}},
        {R"(["lumoraeorzet://quiz/", null])", {}},
        {R"(["lumoraeorzet://quiz/", "non un url"])", {}},
        {R"(["non un url", "lumoraeorzet://quiz/"])", {}},
        {R"(["lumoraeorzet://quiz/"] x)", {}},
        {R"(["lumoraeorzet://quiz/"][])", {}},
        {std::string("[\"lumoraeorzet://quiz/\"]\0x", 26), {}},
        {"[\"lumoraeorzet://quiz/\"," + std::string(20000, '[') + std::string(20000, ']') + "]",
         {}},
        {R"(["lumoraeorzet://quiz/")", {}},
        {R"(["lumoraeorzet://quiz/",])", {}},
        {"[\"lumoraeorzet://quiz/\xFF\"]", {}},
        {R"(["https://www.lumora.example/quiz"])", {}},
        {R"(["https://evil.example/"])", {}},
    };
    for (const auto& [payload, navigazioni] : casi) {
        SCOPED_TRACE(payload);
        costruisci();
        preferenze();
        auto principale = crea_principale(false, false);
        su_nuovo_collegamento(app_, payload);
        EXPECT_EQ(principale->operazioni("naviga"), navigazioni);
        if (navigazioni.empty()) {
            EXPECT_TRUE(principale->operazioni().empty());
        }
        EXPECT_TRUE(apritore_->aperti().empty());
    }
}

TEST_F(Collegamenti, LEventoInstradaLeAzioni) {
    preferenze();
    crea_principale();
    crea_lettore();
    su_nuovo_collegamento(app_, R"(["lumoraeorzet://azione/mute"])");
    su_nuovo_collegamento(app_, R"(["lumoraeorzet://azione/lettore/"])");
    su_nuovo_collegamento(app_, R"(["lumoraeorzet://kiosk"])");
    EXPECT_EQ(azioni_media(), (std::vector<std::string>{"muto", "lettore"}));
    EXPECT_TRUE(stato_cliente(app_).kiosk.load());
}

// ---------------------------------------------------------------- overlong links

namespace {

/// A share link of exactly `byte` bytes whose shared text is the letter "a" repeated.
std::string condivisione_lunga(std::size_t byte) {
    std::string collegamento = "lumoraeorzet://share?text=";
    collegamento.append(byte - collegamento.size(), 'a');
    return collegamento;
}

}  // namespace

TEST_F(Collegamenti, UnCollegamentoTroppoLungoNonFaNullaSuNessunaStrada) {
    enum class Strada { Router, SecondaIstanza, Evento };
    const std::vector<std::string> lunghi = {condivisione_lunga(130 * 1024),
                                             condivisione_lunga(MASSIMO_COLLEGAMENTO + 1),
                                             "lumoraeorzet://" + std::string(20 * 1024, 'q')};
    for (const auto& collegamento : lunghi) {
        for (const Strada strada : {Strada::Router, Strada::SecondaIstanza, Strada::Evento}) {
            SCOPED_TRACE(std::to_string(collegamento.size()) + " bytes, road " +
                         std::to_string(int(strada)));
            costruisci();
            preferenze();
            auto principale = crea_principale(false, false);
            switch (strada) {
                case Strada::Router:
                    gestisci_collegamento(app_, collegamento);
                    break;
                case Strada::SecondaIstanza:
                    su_seconda_istanza(app_, {"lumora", collegamento}, "");
                    break;
                case Strada::Evento:
                    su_nuovo_collegamento(app_, "[\"" + collegamento + "\"]");
                    break;
            }
            EXPECT_TRUE(principale->operazioni("naviga").empty());
            EXPECT_TRUE(notifiche().empty());
            EXPECT_FALSE(std::filesystem::exists(cartella_ / "attivita.json"));
            // A second launch still brings the window forward.
            EXPECT_EQ(principale->stato().visibile, strada == Strada::SecondaIstanza);
        }
    }
}

TEST_F(Collegamenti, UnaCondivisioneAlLimiteApreTuttoERegistraIlPercorsoTagliato) {
    preferenze();
    auto principale = crea_principale();
    const std::string collegamento = condivisione_lunga(MASSIMO_COLLEGAMENTO);
    const std::string testo = collegamento.substr(collegamento.find('=') + 1);
    const std::string destinazione = "/vetrina/?condividi=" + testo;
    gestisci_collegamento(app_, collegamento);

    EXPECT_EQ(principale->operazioni("naviga"), std::vector<std::string>{url_sito(destinazione)});
    EXPECT_EQ(notifiche(), (std::vector<std::pair<std::string, std::string>>{
                               {"Contenuto ricevuto", std::string(120, 'a')}}));
    const auto attivita = leggi_attivita(app_);
    ASSERT_EQ(attivita.size(), 1u);
    EXPECT_EQ(attivita[0].path.size(), MASSIMO_PERCORSO_VOCE);
    EXPECT_TRUE(destinazione.starts_with(attivita[0].path));
}
