// The windows of the Win32 backend on WebView2, against the stand-in runtime registered
// in this prefix: the environment, controller and settings each window gets, its
// start-up scripts, the local pages, the navigation filter, new windows, full screen,
// the page bridge (the sender read from the message's source, the permissions, the
// answers), crashed processes, and the message of a window without a usable runtime.

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "shell/ponte_pagina.hpp"
#include "shell/win32/webview2/ambiente.hpp"
#include "shell/win32/webview2/contenuto_webview2.hpp"
#include "sistema/win32/testo_win.hpp"
#include "util/url.hpp"
#include "win32_shell/banco_win32.hpp"
#include "win32_webview2/banco_webview2.hpp"

namespace lumora::shell::win32::webview2 {
namespace {

using namespace banco;
using namespace prova;
using sistema::win32::utf16_a_utf8;
using sistema::win32::utf8_a_utf16;

constexpr const char* ARGOMENTI_FINESTRA = "--disable-features=msWebOOUI";
// The page asks for two sub-resources of its own scheme: a style sheet in the table and
// an image that is not.
constexpr const char* PAGINA =
    "<!doctype html><title>Indice</title><link rel=\"stylesheet\" href=\"stile.css\">"
    "<p>Lumora</p><img src=\"/logo.png\">";
constexpr const char* STILE = "p{color:#0e0906}";
constexpr const char* LOCALE = "lumora-app://localhost/index.html";

/// The bench's context with a local page, and "saluta" granted to the window "main"
/// for the local pages and for the site.
ContestoApp contesto_con_pagine() {
    ContestoApp contesto = contesto_win32();
    contesto.tabella_risorse.aggiungi("/index.html", PAGINA);
    contesto.tabella_risorse.aggiungi("/stile.css", STILE);
    contesto.tabella_capacita["saluta"] = {
        Concessione{{"main"}, {}, OrigineLocale{}},
        Concessione{{"main"}, {}, ModelloUrl("https://sito.example/*")}};
    contesto.tabella_capacita["trattieni"] = {Concessione{{"main"}, {}, OrigineLocale{}}};
    contesto.tabella_capacita["modale"] = {Concessione{{"main"}, {}, OrigineLocale{}}};
    return contesto;
}

OpzioniWin32 opzioni_webview2() {
    OpzioniWin32 opzioni;
    // No loader beside the test program: the runtime's own DLL.
    OpzioniWebView2 o;
    o.cartella_programma = disposizione().programma_senza;
    opzioni.fabbrica_contenuto = fabbrica_webview2(std::move(o));
    return opzioni;
}

/// What a window's hooks saw: its loads and the addresses its filter was asked.
struct Registro {
    std::mutex mutex;
    std::vector<std::string> caricamenti;
    std::vector<std::string> filtrati;

    std::vector<std::string> leggi_caricamenti() {
        std::lock_guard lock(mutex);
        return caricamenti;
    }
    std::vector<std::string> leggi_filtrati() {
        std::lock_guard lock(mutex);
        return filtrati;
    }
};

/// A window on the local page with two start-up scripts; its filter lets only the
/// local pages and the site through, and records every address it is asked (the
/// client hands the refused ones to the system's browser).
FinestraPtr costruisci(const AppHandle& app, Registro& registro, const std::string& etichetta,
                       bool trasparente = false) {
    CostruttoreFinestra costruttore(etichetta, ContenutoFinestra::locale("index.html"));
    costruttore.argomenti_browser(ARGOMENTI_FINESTRA)
        .script_avvio("uno()")
        .script_avvio("due()")
        .filtro_navigazione([&registro](const util::Url& url, const AttivazioneUtente& azione) {
            const bool consentita = url.scheme() == "lumora-app" || url.host() == "sito.example";
            // A refused address would go to the system's browser when the user's action
            // behind it can be used ("+"), and nowhere otherwise ("-").
            const std::string segno = consentita ? "" : azione.usa() ? " +" : " -";
            std::lock_guard lock(registro.mutex);
            registro.filtrati.push_back(url.href() + segno);
            return consentita;
        })
        .su_caricamento([&registro](const FinestraPtr&, FaseCaricamento fase,
                                    const std::string& url) {
            std::lock_guard lock(registro.mutex);
            registro.caricamenti.push_back((fase == FaseCaricamento::Iniziato ? "+" : "-") + url);
        });
    if (trasparente) {
        costruttore.trasparente(true);
    } else {
        costruttore.colore_sfondo(Colore{14, 9, 6, 255});
    }
    auto fatta = costruttore.costruisci(app);
    EXPECT_TRUE(fatta.ok()) << fatta.testo_errore();
    return fatta.ok() ? fatta.valore() : nullptr;
}

ContenutoWebView2* contenuto_di(const AppHandle& app, const FinestraPtr& f) {
    return su_ui(app, [&] { return dynamic_cast<ContenutoWebView2*>(nativa(f)->contenuto()); });
}

/// Waits until the window's controller exists (the runtime may answer later).
bool attendi_pronto(const AppHandle& app, ContenutoWebView2* contenuto) {
    return attendi([&] { return su_ui(app, [&] { return contenuto->pronto(); }); });
}

ICoreWebView2* webview_di(const AppHandle& app, ContenutoWebView2* contenuto) {
    return su_ui(app, [&] { return contenuto->webview(); });
}

/// The window "main" of costruisci, its content and its webview.
struct Principale {
    Registro registro;
    FinestraPtr f;
    ContenutoWebView2* contenuto = nullptr;
    ICoreWebView2* webview = nullptr;
};

/// Opens the window "main" and waits until its controller exists and, with
/// `caricata`, until its local page has loaded.
void apri_principale(const AppHandle& app, Principale& p, bool caricata = true) {
    p.f = costruisci(app, p.registro, "main");
    ASSERT_NE(p.f, nullptr);
    p.contenuto = contenuto_di(app, p.f);
    ASSERT_NE(p.contenuto, nullptr);
    ASSERT_TRUE(attendi_pronto(app, p.contenuto));
    if (caricata) {
        ASSERT_TRUE(attendi([&] { return p.registro.leggi_caricamenti().size() == 2; }));
    }
    p.webview = webview_di(app, p.contenuto);
}

std::wstring w(const std::string& testo) {
    return utf8_a_utf16(testo);
}

std::size_t conta(const std::vector<std::wstring>& righe, const std::wstring& riga) {
    return static_cast<std::size_t>(std::count(righe.begin(), righe.end(), riga));
}

bool contiene(const std::vector<std::wstring>& righe, const std::wstring& riga) {
    return conta(righe, riga) > 0;
}

/// A call as the page's relay posts it: no URL (the host takes the message's source),
/// the call's number, the command and its argument object.
std::wstring chiamata(std::uint64_t id, const std::string& comando, const std::string& url = "") {
    return w(url + "\n" + std::to_string(id) + "\n\"" + comando + "\"\na{}");
}

/// The position of the first line equal to `riga`; the size when none.
std::size_t dove(const std::vector<std::wstring>& righe, const std::wstring& riga) {
    return static_cast<std::size_t>(std::find(righe.begin(), righe.end(), riga) - righe.begin());
}

class HostWebView2 : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(disposizione().runtime->pronto());
        disposizione().runtime->azzera();
        disposizione().runtime->azzera_scorretti();
        cancella_registrazioni();
        SetEnvironmentVariableW(L"LUMORA_PROVA_WEBVIEW2", nullptr);
        registra_runtime(HKEY_LOCAL_MACHINE, L"120.0.2210.91");
    }
    void TearDown() override {
        // Nothing the runtime does not allow, nothing the stand-in does not model.
        EXPECT_EQ(std::wstring(disposizione().runtime->scorretti()), L"");
        cancella_registrazioni();
        SetEnvironmentVariableW(L"LUMORA_PROVA_WEBVIEW2", nullptr);
        SetEnvironmentVariableW(L"LUMORA_PROVA_ASINCRONO", nullptr);
        SetEnvironmentVariableW(L"LUMORA_PROVA_VECCHIO", nullptr);
    }
    const Finto& finto() const { return *disposizione().runtime; }
};

TEST_F(HostWebView2, UnaFinestraConAmbienteControllerImpostazioniScriptEPagineLocali) {
    BancoWin32 banco(opzioni_webview2(), contesto_con_pagine());
    banco.esegui([&](const AppHandle& app) {
        Principale p;
        ASSERT_NO_FATAL_FAILURE(apri_principale(app, p));
        auto& [registro, f, contenuto, webview] = p;
        const HWND finestra = hwnd(f);
        ICoreWebView2Controller* controller =
            su_ui(app, [&] { return finto().controller_di(finestra); });
        ASSERT_NE(controller, nullptr);

        // One environment from the runtime's DLL, with the window's arguments and the
        // user data inside the client's data folder; one controller.
        const auto righe = su_ui(app, [&] { return finto().righe(); });
        EXPECT_TRUE(contiene(righe, L"via=runtime"));
        EXPECT_TRUE(contiene(righe, L"argomenti=" + w(ARGOMENTI_FINESTRA)));
        EXPECT_TRUE(contiene(righe, L"schema=lumora-app sicuro=1 autorita=1 origini=0"));
        ASSERT_TRUE(app.cartella_dati());
        EXPECT_TRUE(contiene(righe, L"dati=" + (*app.cartella_dati() / "WebView2").wstring()));
        EXPECT_EQ(conta(righe, L"controller=creato"), 1u);
        // The filter that covers the frames of other origins too.
        EXPECT_TRUE(contiene(righe, L"filtro=lumora-app://* 0 sorgenti=1"));
        // The page came from the host, and so did its sub-resources, each read by the
        // runtime on a thread of its own before the navigation ended.
        const auto letta = [&](const char* pagina) {
            return dove(righe, L"letta=" + w(std::string("lumora-app://localhost/") + pagina));
        };
        EXPECT_LT(dove(righe, L"navigata=" + w(LOCALE)), letta("index.html"));
        EXPECT_LT(letta("index.html"), dove(righe, L"documento=" + w(LOCALE)));
        EXPECT_LT(dove(righe, L"documento=" + w(LOCALE)), letta("stile.css"));
        EXPECT_LT(letta("stile.css"), letta("logo.png"));
        EXPECT_LT(letta("logo.png"), dove(righe, L"completata=1 1"));
        EXPECT_TRUE(contiene(righe, L"corpo=" + std::to_wstring(std::string(STILE).size())));
        EXPECT_TRUE(contiene(righe, L"risposta=404 Not Found"));

        // The settings, the background and the bounds.
        su_ui(app, [&] {
            Com<ICoreWebView2Settings> imp;
            EXPECT_EQ(webview->get_Settings(imp.indirizzo()), S_OK);
            struct Caso {
                const char* nome;
                HRESULT (STDMETHODCALLTYPE ICoreWebView2Settings::*leggi)(BOOL*);
                BOOL atteso;
            };
            const Caso casi[] = {
                {"script", &ICoreWebView2Settings::get_IsScriptEnabled, TRUE},
                {"messaggi", &ICoreWebView2Settings::get_IsWebMessageEnabled, TRUE},
                {"strumenti", &ICoreWebView2Settings::get_AreDevToolsEnabled, FALSE},
                {"menu", &ICoreWebView2Settings::get_AreDefaultContextMenusEnabled, TRUE},
                {"zoom", &ICoreWebView2Settings::get_IsZoomControlEnabled, FALSE},
                {"stato", &ICoreWebView2Settings::get_IsStatusBarEnabled, FALSE},
                {"oggetti", &ICoreWebView2Settings::get_AreHostObjectsAllowed, FALSE},
            };
            for (const auto& caso : casi) {
                BOOL valore = 2;
                EXPECT_EQ((imp.get()->*caso.leggi)(&valore), S_OK) << caso.nome;
                EXPECT_EQ(valore, caso.atteso) << caso.nome;
            }
            Com<ICoreWebView2Controller2> due;
            controller->QueryInterface(IID_ICoreWebView2Controller2,
                                       reinterpret_cast<void**>(due.indirizzo()));
            COREWEBVIEW2_COLOR colore{};
            EXPECT_EQ(due->get_DefaultBackgroundColor(&colore), S_OK);
            EXPECT_EQ((std::vector<int>{colore.A, colore.R, colore.G, colore.B}),
                      (std::vector<int>{255, 14, 9, 6}));
            return 0;
        });
        const auto limiti = [&] {
            return su_ui(app, [&] {
                RECT r{};
                controller->get_Bounds(&r);
                RECT area{};
                GetClientRect(finestra, &area);
                return std::pair(r, area);
            });
        };
        EXPECT_TRUE(f->imposta_dimensione({640, 480}).ok());
        const auto [r, area] = limiti();
        EXPECT_TRUE(EqualRect(&r, &area));
        EXPECT_GT(r.right, 0);
        const auto visibile = [&] {
            return su_ui(app, [&] {
                BOOL v = FALSE;
                controller->get_IsVisible(&v);
                return v != FALSE;
            });
        };
        EXPECT_TRUE(visibile());
        EXPECT_TRUE(f->minimizza().ok());
        EXPECT_TRUE(attendi([&] { return !visibile(); }));
        EXPECT_TRUE(f->ripristina().ok());
        EXPECT_TRUE(attendi([&] { return visibile(); }));

        // The page API and its relay first, then the window's scripts, in order; the
        // first navigation came after them.
        EXPECT_EQ(
            su_ui(app, [&] { return finto().dati(webview, 0); }),
            (std::vector<std::wstring>{w(ponte::script_api_pagina()),
                                       w(ponte::script_relay_webview2()), L"uno()", L"due()"}));
        EXPECT_EQ(registro.leggi_caricamenti(),
                  (std::vector<std::string>{std::string("+") + LOCALE, std::string("-") + LOCALE}));
        EXPECT_EQ(f->url().valore(), LOCALE);

        // The local scheme: a page of the table with its headers, anything else 404.
        su_ui(app, [&] {
            finto().azzera();
            finto().richiesta(webview, w(LOCALE).c_str());
            return 0;
        });
        const auto pagina = ponte::risposta_locale(contesto_con_pagine(), LOCALE);
        ASSERT_EQ(pagina.stato, 200);
        ASSERT_TRUE(attendi([&] { return !su_ui(app, [&] { return finto().righe(); }).empty(); }));
        EXPECT_EQ(su_ui(app, [&] { return finto().righe(); }),
                  (std::vector<std::wstring>{
                      L"risposta=200 OK", L"intestazione=Content-Type: " + w(pagina.tipo),
                      L"intestazione=Content-Security-Policy: " + w(pagina.politica),
                      L"intestazione=X-Content-Type-Options: nosniff",
                      L"corpo=" + std::to_wstring(pagina.corpo.size()), L"letta=" + w(LOCALE)}));
        su_ui(app, [&] {
            finto().azzera();
            finto().richiesta(webview, L"lumora-app://localhost/manca.html");
            finto().richiesta(webview, L"https://sito.example/immagine.png");
            return 0;
        });
        ASSERT_TRUE(attendi([&] {
            return contiene(su_ui(app, [&] { return finto().righe(); }),
                            L"letta=lumora-app://localhost/manca.html");
        }));
        const auto altre = su_ui(app, [&] { return finto().righe(); });
        EXPECT_TRUE(contiene(altre, L"risposta=404 Not Found"));
        EXPECT_TRUE(contiene(altre, L"rete=https://sito.example/immagine.png"));

        // Evaluation and events reach the page.
        EXPECT_TRUE(f->eval("tre()").ok());
        EXPECT_TRUE(f->emetti("kx-musica", R"({"suona":true})").ok());
        EXPECT_EQ(su_ui(app, [&] { return finto().dati(webview, 1); }),
                  std::vector<std::wstring>{L"tre()"});
        EXPECT_EQ(su_ui(app, [&] { return finto().dati(webview, 2); }),
                  std::vector<std::wstring>{
                      w(ponte::messaggio_evento("kx-musica", R"({"suona":true})"))});
    });
}

TEST_F(HostWebView2, QuantoChiestoPrimaCheIlControllerEsistaAspettaInOrdine) {
    // The runtime completes later, from the loop, as the real one does.
    SetEnvironmentVariableW(L"LUMORA_PROVA_ASINCRONO", L"1");
    BancoWin32 banco(opzioni_webview2(), contesto_con_pagine());
    banco.esegui([&](const AppHandle& app) {
        Registro registro;
        FinestraPtr f;
        ContenutoWebView2* contenuto = nullptr;
        // Built, and asked more, in one turn of the UI thread: nothing is ready yet.
        const bool prima_pronto = su_ui(app, [&] {
            f = costruisci(app, registro, "main");
            contenuto = dynamic_cast<ContenutoWebView2*>(nativa(f)->contenuto());
            (void)f->eval("presto()");
            (void)f->emetti("kx-musica", "{}");
            (void)nativa(f)->contenuto()->aggiungi_script_avvio("tre()");
            return contenuto->pronto();
        });
        ASSERT_NE(contenuto, nullptr);
        EXPECT_FALSE(prima_pronto);
        ASSERT_TRUE(attendi_pronto(app, contenuto));
        ASSERT_TRUE(attendi([&] { return registro.leggi_caricamenti().size() == 2; }));
        ASSERT_TRUE(attendi([&] {
            return conta(su_ui(app, [&] { return finto().righe(); }), L"script_pronto") == 5;
        }));
        ICoreWebView2* webview = webview_di(app, contenuto);

        // Everything in the order asked; the first page loaded once the start-up
        // scripts asked before it were in place, and not before.
        std::vector<std::wstring> ordine;
        for (const auto& riga : su_ui(app, [&] { return finto().righe(); })) {
            if (riga == L"aggiunto" || riga == L"script_pronto" || riga.starts_with(L"navigata=") ||
                riga.starts_with(L"valutato=")) {
                ordine.push_back(riga);
            }
        }
        EXPECT_EQ(ordine,
                  (std::vector<std::wstring>{L"aggiunto", L"aggiunto", L"aggiunto", L"aggiunto",
                                             L"script_pronto", L"script_pronto", L"script_pronto",
                                             L"script_pronto", L"navigata=" + w(LOCALE),
                                             L"valutato=presto()", L"aggiunto", L"script_pronto"}));
        EXPECT_EQ(su_ui(app, [&] { return finto().dati(webview, 0); }),
                  (std::vector<std::wstring>{w(ponte::script_api_pagina()),
                                             w(ponte::script_relay_webview2()), L"uno()", L"due()",
                                             L"tre()"}));
        EXPECT_EQ(su_ui(app, [&] { return finto().dati(webview, 2); }),
                  std::vector<std::wstring>{w(ponte::messaggio_evento("kx-musica", "{}"))});
    });
}

TEST_F(HostWebView2, NavigazioniFinestreNuoveTitoloESchermoIntero) {
    BancoWin32 banco(opzioni_webview2(), contesto_con_pagine());
    banco.esegui([&](const AppHandle& app) {
        Principale p;
        ASSERT_NO_FATAL_FAILURE(apri_principale(app, p));
        auto& [registro, f, contenuto, webview] = p;
        su_ui(app, [&] {
            finto().azzera();
            return 0;
        });

        // An outside address is refused before its request: cancelled, no load, and
        // the filter (which hands it on) saw it. The site loads.
        EXPECT_TRUE(f->naviga("https://esterno.example/pagina").ok());
        ASSERT_TRUE(attendi([&] {
            return contiene(su_ui(app, [&] { return finto().righe(); }),
                            L"annullata=https://esterno.example/pagina");
        }));
        EXPECT_TRUE(f->naviga("https://sito.example/bacheca").ok());
        ASSERT_TRUE(attendi([&] { return registro.leggi_caricamenti().size() == 4; }));
        const auto righe = su_ui(app, [&] { return finto().righe(); });
        EXPECT_TRUE(contiene(righe, L"annullata=https://esterno.example/pagina"));
        EXPECT_FALSE(contiene(righe, L"annullata=https://sito.example/bacheca"));
        EXPECT_EQ(registro.leggi_caricamenti(),
                  (std::vector<std::string>{std::string("+") + LOCALE, std::string("-") + LOCALE,
                                            "+https://sito.example/bacheca",
                                            "-https://sito.example/bacheca"}));
        EXPECT_EQ(f->url().valore(), "https://sito.example/bacheca");

        // A new window is never made; its address reaches the filter, with the user's
        // action (usable once), only when the runtime says the user caused it. The
        // top-frame navigations a page starts all reach the filter, with the user's
        // action only where the runtime says so: a link the user clicked, not a
        // script or a frame acting on its own. The host's own navigation above came
        // with no action.
        const auto prima = registro.leggi_filtrati().size();
        su_ui(app, [&] {
            finto().nuova_finestra_utente(webview, L"https://esterno.example/cliccato", TRUE);
            finto().nuova_finestra_utente(webview, L"https://esterno.example/da-solo", FALSE);
            finto().navigazione_pagina(webview, L"https://esterno.example/link", TRUE);
            finto().navigazione_pagina(webview, L"https://esterno.example/script", FALSE);
            finto().navigazione_pagina(webview, L"https://sito.example/clic", TRUE);
            return 0;
        });
        // The page's navigations start later, from the loop, in order.
        ASSERT_TRUE(attendi([&] {
            return contiene(su_ui(app, [&] { return finto().righe(); }),
                            L"navigata=https://sito.example/clic");
        }));
        const auto dopo = su_ui(app, [&] { return finto().righe(); });
        EXPECT_TRUE(contiene(dopo, L"nuova_finestra=https://esterno.example/cliccato gestita=1"));
        EXPECT_TRUE(contiene(dopo, L"nuova_finestra=https://esterno.example/da-solo gestita=1"));
        EXPECT_TRUE(contiene(dopo, L"annullata=https://esterno.example/link"));
        EXPECT_TRUE(contiene(dopo, L"annullata=https://esterno.example/script"));
        EXPECT_TRUE(contiene(dopo, L"navigata=https://sito.example/clic"));
        const auto filtrati = registro.leggi_filtrati();
        EXPECT_EQ(
            std::vector<std::string>(filtrati.begin() + static_cast<long>(prima), filtrati.end()),
            (std::vector<std::string>{
                "https://esterno.example/cliccato +", "https://esterno.example/link +",
                "https://esterno.example/script -", "https://sito.example/clic"}));
        EXPECT_NE(std::find(filtrati.begin(), filtrati.end(), "https://esterno.example/pagina -"),
                  filtrati.end());

        // The title.
        su_ui(app, [&] {
            finto().titolo(webview, L"Bacheca \u00b7 Lumora");
            return 0;
        });
        EXPECT_EQ(su_ui(app, [&] { return contenuto->titolo(); }), "Bacheca \u00b7 Lumora");

        // The page's HTML full screen (a video's) fills the webview and leaves the window
        // alone: a window in full screen (kiosk mode) stays so when the video leaves it,
        // also when kiosk mode came on during the video, and a windowed one (the film
        // window) is not taken into full screen.
        const auto pagina_a_schermo_intero = [&](BOOL attivo) {
            su_ui(app, [&] {
                finto().schermo_intero(webview, attivo);
                return 0;
            });
            return f->schermo_intero().valore();
        };
        ASSERT_TRUE(f->imposta_schermo_intero(true).ok());
        EXPECT_TRUE(pagina_a_schermo_intero(TRUE));
        EXPECT_TRUE(pagina_a_schermo_intero(FALSE));
        ASSERT_TRUE(f->imposta_schermo_intero(false).ok());
        EXPECT_FALSE(pagina_a_schermo_intero(TRUE));
        ASSERT_TRUE(f->imposta_schermo_intero(true).ok());
        EXPECT_TRUE(pagina_a_schermo_intero(FALSE));
        ASSERT_TRUE(f->imposta_schermo_intero(false).ok());
        EXPECT_FALSE(pagina_a_schermo_intero(TRUE));
        EXPECT_FALSE(pagina_a_schermo_intero(FALSE));
    });
}

TEST_F(HostWebView2, IlPonteLeggeIlMittenteDallaSorgenteERisponde) {
    ContestoApp contesto = contesto_con_pagine();
    contesto.limiti_chiamata["saluta"] = LimiteChiamata{100, "troppo lungo"};
    BancoWin32 banco(opzioni_webview2(), std::move(contesto));
    banco.esegui([&](const AppHandle& app) {
        Registro registro;
        const FinestraPtr f = costruisci(app, registro, "main");
        Registro registro_altra;
        const FinestraPtr altra = costruisci(app, registro_altra, "altra");
        ASSERT_TRUE(f && altra);
        auto* contenuto = contenuto_di(app, f);
        auto* contenuto_altra = contenuto_di(app, altra);
        ASSERT_TRUE(attendi([&] {
            return su_ui(app, [&] { return contenuto->pronto() && contenuto_altra->pronto(); });
        }));
        ICoreWebView2* webview = webview_di(app, contenuto);
        ICoreWebView2* webview_altra = webview_di(app, contenuto_altra);

        const std::string acl = R"("Command saluta not allowed by ACL")";
        struct Caso {
            const char* nome;
            bool nella_principale;
            std::wstring sorgente;
            std::wstring testo;
            std::optional<std::string> risposta;  // none: dropped unanswered
        };
        const Caso casi[] = {
            {"pagina locale", true, w(LOCALE), chiamata(1, "saluta"),
             ponte::messaggio_risposta(1, true, R"("ciao")")},
            {"il sito", true, L"https://sito.example/bacheca", chiamata(2, "saluta"),
             ponte::messaggio_risposta(2, true, R"("ciao")")},
            {"altra origine", true, L"https://altro.example/", chiamata(3, "saluta"),
             ponte::messaggio_risposta(3, false, acl)},
            // The URL a message claims counts for nothing: the source does.
            {"origine dichiarata", true, L"https://altro.example/",
             chiamata(4, "saluta", "https://sito.example/bacheca"),
             ponte::messaggio_risposta(4, false, acl)},
            {"finestra senza il permesso", false, w(LOCALE), chiamata(5, "saluta"),
             ponte::messaggio_risposta(5, false, acl)},
            {"non un messaggio del ponte", true, w(LOCALE), L"saluta", std::nullopt},
            // The length after the command counts, in UTF-16 units (100 here), and only
            // once the permission has let the call through.
            {"al limite", true, w(LOCALE),
             L"\n6\n\"saluta\"\na{\"x\":\"" + std::wstring(91, L'\u00e8') + L"\"}",
             ponte::messaggio_risposta(6, true, R"("ciao")")},
            {"oltre il limite", true, w(LOCALE),
             L"\n7\n\"saluta\"\na{\"x\":\"" + std::wstring(92, L'x') + L"\"}",
             ponte::messaggio_risposta(7, false, R"("troppo lungo")")},
            {"oltre il limite e non concesso", true, L"https://altro.example/",
             L"\n7\n\"saluta\"\na{\"x\":\"" + std::wstring(100000, L'x') + L"\"}",
             ponte::messaggio_risposta(7, false, acl)},
            {"intestazione senza fine", true, w(LOCALE), L"\n8\n\"" + std::wstring(5000, L'x'),
             std::nullopt},
        };
        for (const auto& caso : casi) {
            SCOPED_TRACE(caso.nome);
            ICoreWebView2* bersaglio = caso.nella_principale ? webview : webview_altra;
            const auto prima = su_ui(app, [&] { return finto().dati(bersaglio, 2).size(); });
            su_ui(app, [&] {
                finto().messaggio_testo(bersaglio, caso.sorgente.c_str(), caso.testo.c_str());
                return 0;
            });
            if (!caso.risposta) continue;
            ASSERT_TRUE(attendi([&] {
                return su_ui(app, [&] { return finto().dati(bersaglio, 2).size(); }) > prima;
            }));
            EXPECT_EQ(su_ui(app, [&] { return finto().dati(bersaglio, 2).back(); }),
                      w(*caso.risposta));
        }
        // Only the granted calls reached the dispatcher, with the sources as their pages.
        EXPECT_EQ(banco.comandi(), (std::vector<std::string>{"saluta " + std::string(LOCALE),
                                                             "saluta https://sito.example/bacheca",
                                                             "saluta " + std::string(LOCALE)}));
        // A message posted as JSON rather than as the relay's string is dropped too.
        su_ui(app, [&] {
            finto().messaggio(webview, w(LOCALE).c_str(), L"{\"cmd\":\"saluta\"}");
            return 0;
        });

        // A call reaches the window once the runtime's handler has returned, never on
        // its stack; its answer follows.
        const auto prima_subito = su_ui(app, [&] { return finto().dati(webview, 2).size(); });
        const auto comandi_prima = banco.comandi().size();
        EXPECT_EQ(su_ui(app,
                        [&] {
                            finto().messaggio_testo(webview, w(LOCALE).c_str(),
                                                    chiamata(8, "saluta").c_str());
                            return banco.comandi().size();
                        }),
                  comandi_prima);
        ASSERT_TRUE(attendi([&] {
            return su_ui(app, [&] { return finto().dati(webview, 2).size(); }) == prima_subito + 1;
        }));

        // An answer from another thread that comes after its page has gone is dropped,
        // not handed to the next document (whose calls count from 1 again); one that
        // comes while its page stays reaches it.
        su_ui(app, [&] {
            finto().messaggio_testo(webview, w(LOCALE).c_str(), chiamata(9, "trattieni").c_str());
            return 0;
        });
        ASSERT_TRUE(attendi([&] { return banco.comandi().size() == 5; }));
        banco.rilascia_trattenute(R"("tardi")");
        ASSERT_TRUE(attendi([&] {
            return su_ui(app, [&] { return finto().dati(webview, 2).size(); }) > prima_subito + 1;
        }));
        EXPECT_EQ(su_ui(app, [&] { return finto().dati(webview, 2).back(); }),
                  w(ponte::messaggio_risposta(9, true, R"("tardi")")));

        const auto prima = su_ui(app, [&] { return finto().dati(webview, 2).size(); });
        su_ui(app, [&] {
            finto().messaggio_testo(webview, w(LOCALE).c_str(), chiamata(10, "trattieni").c_str());
            (void)contenuto->naviga("https://sito.example/altra");
            return 0;
        });
        ASSERT_TRUE(attendi([&] { return banco.comandi().size() == 6; }));
        ASSERT_TRUE(attendi([&] {
            const auto c = registro.leggi_caricamenti();
            return !c.empty() && c.back() == "-https://sito.example/altra";
        }));
        banco.rilascia_trattenute(R"("tardi")");
        // The answer's way to the page passes the UI queue: one more turn of it.
        su_ui(app, [] { return 0; });
        EXPECT_EQ(su_ui(app, [&] { return finto().dati(webview, 2).size(); }), prima);
    });
}

TEST_F(HostWebView2, UnProcessoCadutoSiRiprende) {
    BancoWin32 banco(opzioni_webview2(), contesto_con_pagine());
    banco.esegui([&](const AppHandle& app) {
        Principale p;
        ASSERT_NO_FATAL_FAILURE(apri_principale(app, p, false));
        auto& [registro, f, contenuto, webview] = p;
        EXPECT_TRUE(f->naviga("https://sito.example/bacheca").ok());
        ASSERT_TRUE(attendi([&] { return registro.leggi_caricamenti().size() == 4; }));
        su_ui(app, [&] {
            finto().azzera();
            return 0;
        });
        const auto caricamenti = registro.leggi_caricamenti().size();

        // The page's process: the same webview loads the page again.
        su_ui(app, [&] {
            finto().processo_fallito(webview,
                                     COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED);
            return 0;
        });
        ASSERT_TRUE(
            attendi([&] { return registro.leggi_caricamenti().size() == caricamenti + 2; }));
        auto righe = su_ui(app, [&] { return finto().righe(); });
        EXPECT_TRUE(contiene(righe, L"ricarica=https://sito.example/bacheca"));
        EXPECT_EQ(conta(righe, L"controller=creato"), 0u);
        EXPECT_EQ(webview_di(app, contenuto), webview);
        // Other kinds (a GPU process, say) are the runtime's own business.
        su_ui(app, [&] {
            finto().azzera();
            finto().processo_fallito(webview, COREWEBVIEW2_PROCESS_FAILED_KIND_GPU_PROCESS_EXITED);
            return 0;
        });
        EXPECT_TRUE(su_ui(app, [&] { return finto().righe(); }).empty());

        // The browser process: once it has ended (its user data folder is its until
        // then), a new environment and controller, the same scripts, and the page it
        // was at.
        su_ui(app, [&] {
            finto().processo_fallito(webview,
                                     COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED);
            return 0;
        });
        ASSERT_TRUE(attendi_pronto(app, contenuto));
        ASSERT_TRUE(
            attendi([&] { return registro.leggi_caricamenti().size() == caricamenti + 4; }));
        righe = su_ui(app, [&] { return finto().righe(); });
        EXPECT_TRUE(contiene(righe, L"chiuso"));
        EXPECT_EQ(conta(righe, L"via=runtime"), 1u);
        EXPECT_EQ(conta(righe, L"controller=creato"), 1u);
        EXPECT_LT(dove(righe, L"browser_uscito"), dove(righe, L"via=runtime"));
        EXPECT_EQ(std::count_if(
                      righe.begin(), righe.end(),
                      [](const std::wstring& r) { return r.starts_with(L"cartella_occupata="); }),
                  0);
        ICoreWebView2* nuova = webview_di(app, contenuto);
        ASSERT_NE(nuova, nullptr);
        EXPECT_EQ(
            su_ui(app, [&] { return finto().dati(nuova, 0); }),
            (std::vector<std::wstring>{w(ponte::script_api_pagina()),
                                       w(ponte::script_relay_webview2()), L"uno()", L"due()"}));
        const auto tutti = registro.leggi_caricamenti();
        EXPECT_EQ(
            std::vector<std::string>(tutti.begin() + static_cast<long>(caricamenti), tutti.end()),
            (std::vector<std::string>{
                "+https://sito.example/bacheca", "-https://sito.example/bacheca",
                "+https://sito.example/bacheca", "-https://sito.example/bacheca"}));
        EXPECT_EQ(f->url().valore(), "https://sito.example/bacheca");
    });
}

TEST_F(HostWebView2, ScriptEdEventiDopoUnaNavigazioneVannoAlDocumentoNuovo) {
    BancoWin32 banco(opzioni_webview2(), contesto_con_pagine());
    banco.esegui([&](const AppHandle& app) {
        Principale p;
        ASSERT_NO_FATAL_FAILURE(apri_principale(app, p));
        auto& [registro, f, contenuto, webview] = p;
        su_ui(app, [&] {
            finto().azzera();
            return 0;
        });

        // Asked right after a navigation: nothing reaches the page that is going.
        const auto [valutati, postati] = su_ui(app, [&] {
            (void)contenuto->naviga("https://sito.example/bacheca");
            (void)contenuto->valuta("dopo()");
            (void)contenuto->emetti("kx-musica", "{}");
            return std::pair(finto().dati(webview, 1).size(), finto().dati(webview, 2).size());
        });
        EXPECT_EQ(valutati, 0u);
        EXPECT_EQ(postati, 0u);
        ASSERT_TRUE(attendi(
            [&] { return su_ui(app, [&] { return finto().dati(webview, 1); }).size() == 1; }));
        auto righe = su_ui(app, [&] { return finto().righe(); });
        // Once the new document has loaded, after the host heard of it.
        EXPECT_LT(dove(righe, L"documento=https://sito.example/bacheca"),
                  dove(righe, L"valutato=dopo()"));
        EXPECT_LT(dove(righe, L"completata=2 1"), dove(righe, L"valutato=dopo()"));
        EXPECT_EQ(su_ui(app, [&] { return finto().dati(webview, 2); }),
                  std::vector<std::wstring>{w(ponte::messaggio_evento("kx-musica", "{}"))});
        EXPECT_EQ(f->url().valore(), "https://sito.example/bacheca");

        // A move to a fragment of the same document makes no navigation: nothing waits.
        EXPECT_EQ(su_ui(app,
                        [&] {
                            (void)contenuto->naviga("https://sito.example/bacheca#fondo");
                            (void)contenuto->valuta("subito()");
                            return finto().dati(webview, 1).size();
                        }),
                  2u);

        // A navigation refused makes no document: what waited goes to the page that stays.
        su_ui(app, [&] {
            (void)contenuto->naviga("https://esterno.example/");
            (void)contenuto->valuta("resta()");
            return 0;
        });
        ASSERT_TRUE(attendi(
            [&] { return su_ui(app, [&] { return finto().dati(webview, 1); }).size() == 3; }));
        righe = su_ui(app, [&] { return finto().righe(); });
        EXPECT_LT(dove(righe, L"iniziata=https://esterno.example/"),
                  dove(righe, L"valutato=resta()"));
        EXPECT_TRUE(contiene(righe, L"annullata=https://esterno.example/"));
        EXPECT_EQ(f->url().valore(), "https://sito.example/bacheca#fondo");
    });
}

TEST_F(HostWebView2, UnComandoCheAttendeNonGiraDentroIlGestoreDelRuntime) {
    BancoWin32 banco(opzioni_webview2(), contesto_con_pagine());
    banco.esegui([&](const AppHandle& app) {
        Principale p;
        ASSERT_NO_FATAL_FAILURE(apri_principale(app, p));
        auto& [registro, f, contenuto, webview] = p;
        // The command runs a message loop of its own while an event of the runtime is
        // waiting in the queue: the stand-in reports it if that loop runs inside its
        // message handler (TearDown checks).
        su_ui(app, [&] {
            (void)contenuto->naviga("https://sito.example/bacheca");
            finto().messaggio_testo(webview, w(LOCALE).c_str(), chiamata(1, "modale").c_str());
            return 0;
        });
        ASSERT_TRUE(attendi([&] {
            const auto c = banco.comandi();
            return !c.empty() && c.back() == "modale " + std::string(LOCALE);
        }));
        ASSERT_TRUE(attendi([&] { return registro.leggi_caricamenti().size() == 4; }));
    });
}

TEST_F(HostWebView2, UnRuntimeSenzaIlFiltroPerSorgentiUsaQuelloVecchio) {
    SetEnvironmentVariableW(L"LUMORA_PROVA_VECCHIO", L"1");
    BancoWin32 banco(opzioni_webview2(), contesto_con_pagine());
    banco.esegui([&](const AppHandle& app) {
        Principale p;
        ASSERT_NO_FATAL_FAILURE(apri_principale(app, p));
        const auto righe = su_ui(app, [&] { return finto().righe(); });
        EXPECT_TRUE(contiene(righe, L"filtro=lumora-app://* 0"));
        EXPECT_TRUE(contiene(righe, L"letta=" + w(LOCALE)));
    });
}

TEST_F(HostWebView2, LaFinestraDelMenuETrasparente) {
    BancoWin32 banco(opzioni_webview2(), contesto_con_pagine());
    banco.esegui([&](const AppHandle& app) {
        Registro registro;
        const FinestraPtr f = costruisci(app, registro, "menu", true);
        ASSERT_NE(f, nullptr);
        auto* contenuto = contenuto_di(app, f);
        ASSERT_TRUE(attendi_pronto(app, contenuto));
        const HWND finestra = hwnd(f);
        const auto colore = su_ui(app, [&] {
            Com<ICoreWebView2Controller2> due;
            finto().controller_di(finestra)->QueryInterface(
                IID_ICoreWebView2Controller2, reinterpret_cast<void**>(due.indirizzo()));
            COREWEBVIEW2_COLOR c{1, 1, 1, 1};
            due->get_DefaultBackgroundColor(&c);
            return c;
        });
        EXPECT_EQ(colore.A, 0);
    });
}

TEST_F(HostWebView2, SenzaUnRuntimeUsabileLaFinestraDiceIlPercheENienteSiPerde) {
    struct Caso {
        const char* nome;
        std::optional<std::wstring> versione;  // none: no runtime registered
        const wchar_t* modo;
        std::string messaggio;
    };
    const Caso casi[] = {
        {"nessun runtime", std::nullopt, nullptr, messaggio_errore(ErroreAmbiente::NessunRuntime)},
        {"runtime vecchio", L"100.0.1185.36", nullptr,
         messaggio_errore(ErroreAmbiente::RuntimeVecchio, Versione{{100, 0, 1185, 36}})},
        {"creazione fallita", L"120.0.2210.91", L"fallisci",
         messaggio_errore(ErroreAmbiente::CreazioneFallita, std::nullopt, E_FAIL)},
        {"controller rifiutato", L"120.0.2210.91", L"controller",
         messaggio_errore(ErroreAmbiente::CreazioneFallita, std::nullopt, E_ACCESSDENIED)},
    };
    for (const auto& caso : casi) {
        SCOPED_TRACE(caso.nome);
        cancella_registrazioni();
        if (caso.versione) registra_runtime(HKEY_LOCAL_MACHINE, *caso.versione);
        SetEnvironmentVariableW(L"LUMORA_PROVA_WEBVIEW2", caso.modo);
        BancoWin32 banco(opzioni_webview2(), contesto_con_pagine());
        banco.esegui([&](const AppHandle& app) {
            Registro registro;
            const FinestraPtr f = costruisci(app, registro, "main");
            ASSERT_NE(f, nullptr);
            auto* contenuto = contenuto_di(app, f);
            ASSERT_NE(contenuto, nullptr);
            EXPECT_FALSE(su_ui(app, [&] { return contenuto->mostra_pagina(); }));
            EXPECT_EQ(su_ui(app, [&] { return contenuto->messaggio(); }), caso.messaggio);
            // What the window asked went on as in a window without an engine.
            EXPECT_EQ(
                registro.leggi_caricamenti(),
                (std::vector<std::string>{std::string("+") + LOCALE, std::string("-") + LOCALE}));
            EXPECT_TRUE(f->naviga("https://sito.example/a").ok());
            EXPECT_EQ(f->url().valore(), "https://sito.example/a");
            EXPECT_TRUE(f->eval("x()").ok());
        });
    }
}

}  // namespace
}  // namespace lumora::shell::win32::webview2
