// The WebView2 environment against a stand-in runtime of our own (runtime_finto.dll,
// built beside this program): the runtime registered in this prefix's registry the way
// the real one is (its version and folder layout), the creation through the runtime's
// export or the loader beside the program with our options, the errors for a missing,
// old or failing runtime, and the method tables of our declarations.

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "shell/win32/webview2/ambiente.hpp"
#include "shell/win32/webview2/com.hpp"
#include "shell/win32/webview2/flusso.hpp"
#include "shell/win32/webview2/runtime.hpp"
#include "shell/win32/webview2/webview2.hpp"
#include "supporto/cartelle.hpp"
#include "win32_webview2/banco_webview2.hpp"

namespace lumora::shell::win32::webview2 {
namespace {

namespace fs = std::filesystem;
using namespace banco;

// Each environment made through the fixture gets this string. It must stay plain ASCII, because
// the check on the runtime's log widens it one char at a time instead of converting it.
constexpr const char* ARGOMENTI =
    "--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection,AudioServiceOutOfProcess";

// ------------------------------------------------------------------ versions

TEST(Versione, LeggeSoloQuattroPartiDecimali) {
    struct Caso {
        const wchar_t* testo;
        std::optional<Versione> attesa;
    };
    const Caso casi[] = {
        {L"120.0.2210.91", Versione{{120, 0, 2210, 91}}},
        {L"0.0.0.0", Versione{}},
        {L"112.0.1722.39", VERSIONE_MINIMA},
        {L"120.0.2210", std::nullopt},
        {L"120.0.2210.91.1", std::nullopt},
        {L"120.0.2210.", std::nullopt},
        {L"120..2210.91", std::nullopt},
        {L"120.0.2210.9a", std::nullopt},
        {L"-1.0.0.0", std::nullopt},
        {L"", std::nullopt},
        {L"1234567890.0.0.0", std::nullopt},
    };
    for (const auto& caso : casi) {
        // Both sides are optionals, so one comparison covers accepted and refused texts: a refusal
        // equals nullopt. The failure message narrows each wchar_t to char, which is enough for
        // the ASCII texts in the table.
        EXPECT_EQ(Versione::da_testo(caso.testo), caso.attesa)
            << std::string(caso.testo, caso.testo + wcslen(caso.testo));
    }
}

TEST(Versione, ConfrontaPartePerParteNonComeTesto) {
    // The optional is dereferenced without a check, so this helper is for texts that are known to
    // parse.
    const auto v = [](const wchar_t* t) { return *Versione::da_testo(t); };
    EXPECT_LT(v(L"99.0.1150.55"), v(L"112.0.1722.39"));  // as text "99" > "112"
    // Here the last part decides: 9 is less than 39 as a number, while as text "9" would sort
    // after "39".
    EXPECT_LT(v(L"112.0.1722.9"), v(L"112.0.1722.39"));
    EXPECT_GT(v(L"112.0.1723.0"), v(L"112.0.1722.39"));
    // Formatting has to reproduce the parsed text exactly, since error messages and the runtime's
    // options carry versions as text.
    EXPECT_EQ(v(L"112.0.1722.39").testo(), L"112.0.1722.39");
}

/// An environment of the stand-in, a controller of it and its webview.
struct WebViewDiProva {
    // The result starts as an error, so an object that apri could not fill reads as failed.
    // Members are destroyed in reverse order of declaration: webview first, then controller, and
    // the environment that made them last. The structured bindings in the tests also depend on
    // this order.
    EsitoAmbiente esito = EsitoAmbiente::errore("non ancora creato");
    Com<ICoreWebView2Controller> controller;
    Com<ICoreWebView2> webview;
};

// The fixture isolates tests that share state outside themselves: the registry entries, an
// environment variable that picks the failure mode, and the logs kept inside the two loaded DLLs.
// Both SetUp and TearDown clean it, so a test starts from no registered runtime and empty logs
// even after an earlier one stopped halfway.
class AmbienteWebView2 : public ::testing::Test {
protected:
    /// Registers a usable runtime and makes `w`'s objects through it.
    void apri(WebViewDiProva& w);

    void SetUp() override {
        // The objects are created and driven from a single-threaded apartment, whose work arrives
        // through the message queue. That is why the tests pump messages while they wait.
        CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        // A fatal failure here makes googletest skip the test body but still run TearDown. The
        // checks come first because every later call goes through these two DLLs.
        ASSERT_TRUE(disposizione().runtime->pronto());
        ASSERT_TRUE(disposizione().caricatore->pronto());
        disposizione().runtime->azzera();
        disposizione().caricatore->azzera();
        disposizione().runtime->azzera_scorretti();
        cancella_registrazioni();
        // A null value deletes the variable, so the runtime is back to its ordinary behaviour
        // unless a test picks a failure mode.
        SetEnvironmentVariableW(L"LUMORA_PROVA_WEBVIEW2", nullptr);
    }
    void TearDown() override {
        // The runtime collects misuse by its caller here, and any entry fails the test that caused
        // it. A test that provokes misuse on purpose must check the text and clear it before it
        // ends, as the one with the non-agile body does.
        EXPECT_EQ(std::wstring(disposizione().runtime->scorretti()), L"");
        disposizione().runtime->azzera_scorretti();
        cancella_registrazioni();
        SetEnvironmentVariableW(L"LUMORA_PROVA_WEBVIEW2", nullptr);
        // A test that stopped between switching this mode on and off would leave the runtime
        // recording method names without doing their work, which would break the tests after it.
        disposizione().runtime->solo_nomi(FALSE);
    }

    // The program folder is what varies between tests: programma_senza has no loader in it, so
    // creation must use the runtime's export, while programma_con_caricatore has one. The other
    // values are fixed and reappear in the log lines the tests compare.
    ParametriAmbiente parametri(const fs::path& programma) const {
        ParametriAmbiente p;
        p.argomenti_browser = ARGOMENTI;
        p.lingua = "it-IT";
        p.cartella_dati_utente = disposizione().base.percorso() / "dati" / "WebView2";
        p.cartella_programma = programma;
        return p;
    }

    /// Creates the environment and waits for its one result, pumping messages.
    EsitoAmbiente crea(const ParametriAmbiente& p) {
        int chiamate = 0;
        std::optional<EsitoAmbiente> esito;
        // The callback counts its calls as well as storing the result, so a second call made
        // before the wait ends fails the expectation below instead of silently replacing the first
        // result. It writes to locals of this function, which therefore waits here for the result.
        crea_ambiente(p, [&](EsitoAmbiente e) {
            ++chiamate;
            esito = std::move(e);
        });
        // The wait ends after ten seconds, so a result that does not arrive becomes a failed count
        // and an error value instead of a hung run. If the callback has already run inside
        // crea_ambiente, the loop is not entered at all.
        const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!esito && std::chrono::steady_clock::now() < limite) {
            // With no handles, this sleeps until a message arrives or 50 ms pass. The short
            // timeout lets the loop look at the deadline again even when the queue stays empty.
            // All pending messages are then dispatched, because the completion may be among them.
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
            MSG msg;
            while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
        }
        EXPECT_EQ(chiamate, 1);
        return esito ? std::move(*esito) : EsitoAmbiente::errore("nessun esito");
    }
};

// A whole line has to match, so an expected "argomenti=..." fails if the runtime received even one
// extra character.
bool contiene(const std::vector<std::wstring>& righe, const std::wstring& riga) {
    return std::find(righe.begin(), righe.end(), riga) != righe.end();
}

TEST_F(AmbienteWebView2, SenzaRuntimeRegistratoIlMessaggioLoDice) {
    const auto esito = crea(parametri(disposizione().programma_senza));
    ASSERT_FALSE(esito);
    EXPECT_EQ(esito.testo_errore(), messaggio_errore(ErroreAmbiente::NessunRuntime));
    // The comparison above would pass for any text the function returns. This line requires that
    // the user is told what is missing by name.
    EXPECT_NE(esito.testo_errore().find("WebView2 Runtime"), std::string::npos);
    // An empty log shows that the refusal came before anything was asked of the runtime.
    EXPECT_TRUE(disposizione().runtime->righe().empty());
}

TEST_F(AmbienteWebView2, RegistrazioniCheNonIndicanoUnRuntimeUsabile) {
    struct Caso {
        const char* nome;
        std::wstring pv;
    };
    // An updater that uninstalled the runtime leaves 0.0.0.0; a version without its
    // folder, or one that does not parse, is no runtime either.
    const Caso casi[] = {{"disinstallato", L"0.0.0.0"},
                         {"cartella mancante", L"125.0.0.1"},
                         {"illeggibile", L"vecchia"}};
    for (const auto& caso : casi) {
        // Each case starts from an empty registry; a registration left by the previous case could
        // otherwise be the one that trova_runtime examines.
        cancella_registrazioni();
        registra_runtime(HKEY_LOCAL_MACHINE, caso.pv);
        // The search and the creation are checked separately: the first must find nothing, and the
        // second must turn that into the missing-runtime message instead of trying to load
        // something.
        EXPECT_FALSE(trova_runtime().has_value()) << caso.nome;
        EXPECT_EQ(crea(parametri(disposizione().programma_senza)).testo_errore(),
                  messaggio_errore(ErroreAmbiente::NessunRuntime))
            << caso.nome;
    }
}

TEST_F(AmbienteWebView2, UnRuntimeTroppoVecchioNonVieneCaricato) {
    // 100.0.1185.36 is below the minimum of 112.0.1722.39 at the first part. The program folder
    // with the loader is used so that both ways of creating are open, and the version check has to
    // come before either.
    registra_runtime(HKEY_LOCAL_MACHINE, L"100.0.1185.36");
    const auto esito = crea(parametri(disposizione().programma_con_caricatore));
    ASSERT_FALSE(esito);
    EXPECT_EQ(esito.testo_errore(),
              messaggio_errore(ErroreAmbiente::RuntimeVecchio, Versione{{100, 0, 1185, 36}}));
    // The message must show both the version found and the one required, so that the user can tell
    // how far behind the runtime is.
    EXPECT_NE(esito.testo_errore().find("100.0.1185.36"), std::string::npos)
        << esito.testo_errore();
    EXPECT_NE(esito.testo_errore().find("112.0.1722.39"), std::string::npos)
        << esito.testo_errore();
    // Neither the loader nor the runtime was asked.
    EXPECT_TRUE(disposizione().runtime->righe().empty());
    EXPECT_TRUE(disposizione().caricatore->righe().empty());
}

TEST_F(AmbienteWebView2, IlRuntimeRiceveLeNostreOpzioniDallaSuaEsportazione) {
    registra_runtime(HKEY_LOCAL_MACHINE, L"120.0.2210.91");
    // The parameters are kept in a variable because the expected "dati=" line below is built from
    // the same user data path that was passed in.
    const auto p = parametri(disposizione().programma_senza);
    const auto esito = crea(p);
    ASSERT_TRUE(esito) << esito.testo_errore();
    ASSERT_TRUE(esito->ambiente);
    EXPECT_EQ(esito->via, Via::Runtime);
    EXPECT_EQ(esito->runtime.versione.testo(), L"120.0.2210.91");

    const auto righe = disposizione().runtime->righe();
    // These lines are what the runtime read back from the options object through COM. The
    // "versione" line is 112.0.1722.39 although the registered runtime is 120.0.2210.91: the
    // options state the minimum the program needs, not the version that was found.
    for (const std::wstring& attesa : {
             std::wstring(L"interno=1,0"),
             std::wstring(L"via=runtime"),
             L"dati=" + p.cartella_dati_utente->wstring(),
             std::wstring(L"argomenti=") +
                 std::wstring(ARGOMENTI, ARGOMENTI + std::strlen(ARGOMENTI)),
             std::wstring(L"lingua=it-IT"),
             std::wstring(L"versione=112.0.1722.39"),
             std::wstring(L"schema=lumora-app sicuro=1 autorita=1 origini=0"),
         }) {
        EXPECT_TRUE(contiene(righe, attesa)) << std::string(attesa.begin(), attesa.end());
    }
    // There is no loader beside this program, so its log must stay empty; otherwise the creation
    // went by both ways.
    EXPECT_TRUE(disposizione().caricatore->righe().empty());
}

TEST_F(AmbienteWebView2, IlCaricatoreAccantoAlProgrammaHaLaPrecedenza) {
    registra_runtime(HKEY_LOCAL_MACHINE, L"120.0.2210.91");
    // The registration is the same as in the previous test and only the program folder differs, so
    // the presence of the loader alone changes the way taken.
    const auto esito = crea(parametri(disposizione().programma_con_caricatore));
    ASSERT_TRUE(esito) << esito.testo_errore();
    ASSERT_TRUE(esito->ambiente);
    EXPECT_EQ(esito->via, Via::Caricatore);
    const auto righe = disposizione().caricatore->righe();
    EXPECT_TRUE(contiene(righe, L"via=caricatore"));
    // The loader finds the runtime itself.
    EXPECT_TRUE(contiene(righe, L"cartella_browser=<null>"));
    EXPECT_TRUE(contiene(righe, L"schema=lumora-app sicuro=1 autorita=1 origini=0"));
    // The runtime's log stays empty because the loader's DLL answers the creation itself; a line
    // here would mean that the export had been called too.
    EXPECT_TRUE(disposizione().runtime->righe().empty());
}

TEST_F(AmbienteWebView2, PerUtenteQuandoQuelloDiSistemaEVecchio) {
    // The system-wide entry is found but too old. The search must go on to the per-user one
    // instead of stopping at the first registration or reporting the old version.
    registra_runtime(HKEY_LOCAL_MACHINE, L"100.0.1185.36");
    registra_runtime(HKEY_CURRENT_USER, L"120.0.2210.91");
    const auto esito = crea(parametri(disposizione().programma_senza));
    ASSERT_TRUE(esito) << esito.testo_errore();
    EXPECT_EQ(esito->runtime.versione.testo(), L"120.0.2210.91");
    EXPECT_TRUE(contiene(disposizione().runtime->righe(), L"via=runtime"));
}

TEST_F(AmbienteWebView2, LaCartellaDelloStatoPrevaleSullaPosizione) {
    registra(HKEY_LOCAL_MACHINE, CHIAVE_CLIENT, L"pv", L"120.0.2210.91");
    // The position given here does not exist, so taking the folder from it would find no runtime.
    // The third value names the version folder directly and must win.
    registra(HKEY_LOCAL_MACHINE, CHIAVE_CLIENT, L"location", L"C:\\non\\esiste");
    registra(HKEY_LOCAL_MACHINE, CHIAVE_STATO, L"EBWebView",
             (disposizione().applicazione / "120.0.2210.91").wstring());
    const auto runtime = trova_runtime();
    ASSERT_TRUE(runtime);
    EXPECT_EQ(runtime->cartella, disposizione().applicazione / "120.0.2210.91");
}

TEST_F(AmbienteWebView2, UnaCreazioneFallitaDaIlMessaggioConIlCodice) {
    struct Caso {
        const char* nome;
        const wchar_t* modo;
        std::wstring pv;
        HRESULT codice;
    };
    const Caso casi[] = {
        {"l'esportazione rifiuta", L"rifiuta", L"120.0.2210.91",
         HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED)},
        {"il completamento riporta un errore", L"fallisci", L"120.0.2210.91", E_FAIL},
        {"la DLL del runtime manca", nullptr, L"130.0.0.0",
         HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND)},
    };
    for (const auto& caso : casi) {
        cancella_registrazioni();
        registra_runtime(HKEY_LOCAL_MACHINE, caso.pv);
        SetEnvironmentVariableW(L"LUMORA_PROVA_WEBVIEW2", caso.modo);
        const auto esito = crea(parametri(disposizione().programma_senza));
        // The message carries the failure's code.
        ASSERT_FALSE(esito) << caso.nome;
        // The code must come through unchanged from whichever stage failed. ERROR_ACCESS_DENIED is
        // 5, which makes 0x80070005, and ERROR_MOD_NOT_FOUND is 126, which makes 0x8007007E; the
        // same failure kind with another code gives a different message and fails here.
        EXPECT_EQ(esito.testo_errore(),
                  messaggio_errore(ErroreAmbiente::CreazioneFallita, std::nullopt, caso.codice))
            << caso.nome;
    }
}

// ------------------------------------------------------------------ driving the objects

/// Creates an environment and a controller of the stand-in.
Com<ICoreWebView2Controller> crea_controller(ICoreWebView2Environment* ambiente) {
    // The handler writes to this local, so the function counts on the runtime calling it before
    // CreateCoreWebView2Controller returns. When creation fails the pointer stays empty, and
    // callers must check it before use.
    Com<ICoreWebView2Controller> controller;
    auto gestore = GestoreControllerCreato::crea(
        [&](HRESULT codice, ICoreWebView2Controller* creato) -> HRESULT {
            if (SUCCEEDED(codice) && creato != nullptr) {
                // The pointer passed to a COM callback is borrowed for the length of the call.
                // This AddRef makes the reference that the Com object then owns and releases.
                creato->AddRef();
                controller.reimposta(creato);
            }
            return S_OK;
        });
    EXPECT_EQ(ambiente->CreateCoreWebView2Controller(GetDesktopWindow(), gestore.get()), S_OK);
    return controller;
}

// Fills the caller's object instead of returning one, because the ASSERT macros need a function
// returning void. Such a failure leaves only this function, so callers wrap the call in
// ASSERT_NO_FATAL_FAILURE to stop as well.
void AmbienteWebView2::apri(WebViewDiProva& w) {
    registra_runtime(HKEY_LOCAL_MACHINE, L"120.0.2210.91");
    w.esito = crea(parametri(disposizione().programma_senza));
    // Both the result and the environment inside it are checked, since the next line dereferences
    // them.
    ASSERT_TRUE(w.esito && w.esito->ambiente) << w.esito.testo_errore();
    w.controller = crea_controller(w.esito->ambiente.get());
    ASSERT_TRUE(w.controller);
    ASSERT_EQ(w.controller->get_CoreWebView2(w.webview.indirizzo()), S_OK);
}

TEST_F(AmbienteWebView2, AmbienteControllerWebViewEImpostazioniSiGuidano) {
    WebViewDiProva w;
    ASSERT_NO_FATAL_FAILURE(apri(w));
    // The names are references to the members of w, not copies, so ownership stays with w until
    // the test ends.
    auto& [esito, controller, webview] = w;

    Com<ICoreWebView2Controller2> controller2;
    ASSERT_EQ(controller->QueryInterface(IID_ICoreWebView2Controller2,
                                         reinterpret_cast<void**>(controller2.indirizzo())),
              S_OK);
    EXPECT_EQ(controller2->put_DefaultBackgroundColor(COREWEBVIEW2_COLOR{0, 0, 0, 0}), S_OK);
    COREWEBVIEW2_COLOR colore{};
    ASSERT_EQ(controller2->get_DefaultBackgroundColor(&colore), S_OK);
    EXPECT_EQ(colore.A, 0);
    // A RECT holds edges, not a size: these are left, top, right and bottom, so the area is 800 by
    // 600.
    const RECT limiti{10, 20, 810, 620};
    ASSERT_EQ(controller2->put_Bounds(limiti), S_OK);
    RECT letti{};
    ASSERT_EQ(controller2->get_Bounds(&letti), S_OK);
    EXPECT_TRUE(EqualRect(&letti, &limiti));

    Com<ICoreWebView2Settings> impostazioni;
    ASSERT_EQ(webview->get_Settings(impostazioni.indirizzo()), S_OK);
    ASSERT_EQ(impostazioni->put_AreDevToolsEnabled(FALSE), S_OK);
    ASSERT_EQ(impostazioni->put_IsStatusBarEnabled(FALSE), S_OK);
    // Each variable starts at the opposite of what is expected, so a getter that writes nothing
    // fails the check. IsScriptEnabled is not set above, so its value shows that scripts are on by
    // default.
    BOOL devtools = TRUE, stato = TRUE, script = FALSE;
    impostazioni->get_AreDevToolsEnabled(&devtools);
    impostazioni->get_IsStatusBarEnabled(&stato);
    impostazioni->get_IsScriptEnabled(&script);
    EXPECT_FALSE(devtools);
    EXPECT_FALSE(stato);
    EXPECT_TRUE(script);

    std::wstring id;
    // The id is copied inside the callback because the text it receives is borrowed. The check
    // right after the call shows that the test runtime completes this request at once, without any
    // pumping.
    auto aggiunto = GestoreScriptAggiunto::crea([&](HRESULT codice, LPCWSTR risultato) -> HRESULT {
        if (SUCCEEDED(codice) && risultato) id = risultato;
        return S_OK;
    });
    ASSERT_EQ(webview->AddScriptToExecuteOnDocumentCreated(L"window.__prova = 1;", aggiunto.get()),
              S_OK);
    EXPECT_FALSE(id.empty());
    ASSERT_EQ(webview->AddWebResourceRequestedFilter(L"lumora-app://*",
                                                     COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL),
              S_OK);
    ASSERT_EQ(webview->Navigate(L"lumora-app://localhost/index.html"), S_OK);
    // get_Source hands over a newly allocated string and prendi_task takes it, so each call of
    // this helper leaves nothing to free. The check inside is an EXPECT because a lambda that
    // returns a value cannot use ASSERT.
    const auto sorgente = [&] {
        LPWSTR testo = nullptr;
        EXPECT_EQ(webview->get_Source(&testo), S_OK);
        return prendi_task(testo);
    };
    // The navigation happens later, from the message loop, never inside Navigate.
    EXPECT_EQ(sorgente(), L"about:blank");
    EXPECT_TRUE(pompa_finche([&] { return sorgente() == L"lumora-app://localhost/index.html"; }));
    const auto righe = disposizione().runtime->righe();
    EXPECT_TRUE(contiene(righe, L"script=window.__prova = 1;"));
    // The trailing 0 is the numeric value of COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL, so the pattern
    // and the context must both have arrived.
    EXPECT_TRUE(contiene(righe, L"filtro=lumora-app://* 0"));
    EXPECT_EQ(controller->Close(), S_OK);
}

// ------------------------------------------------------------------ page events

template <typename I>
Com<I> tieni(I* oggetto) {
    // Event arguments are borrowed by the handler. The added reference lets them outlive the
    // event, and the Com object takes it over without adding another.
    oggetto->AddRef();
    return Com<I>(oggetto);
}

/// A webview of the stand-in with handlers on the events the host uses; the argument
/// objects of the last event of each kind are kept for the method-table check.
struct PaginaDiProva : WebViewDiProva {
    // Every navigation that starts is listed here, cancelled ones included, while completate
    // receives the ids of successful ones alone. Comparing the two shows which navigations were
    // stopped.
    std::vector<std::wstring> iniziate;
    std::vector<UINT64> completate;
    std::vector<std::pair<std::wstring, std::wstring>> messaggi;
    std::vector<std::wstring> richieste;
    // This token has its own field because a test later removes that handler; the other
    // registrations last as long as the page.
    EventRegistrationToken gettone_iniziata{};
    Com<ICoreWebView2NavigationStartingEventArgs> args_iniziata;
    Com<ICoreWebView2NavigationCompletedEventArgs> args_completata;
    Com<ICoreWebView2ContentLoadingEventArgs> args_contenuto;
    Com<ICoreWebView2WebMessageReceivedEventArgs> args_messaggio;
    Com<ICoreWebView2WebResourceRequestedEventArgs> args_risorsa;
    Com<ICoreWebView2WebResourceResponse> risposta;
    std::vector<std::wstring> titoli;
    std::vector<bool> schermo_intero;
    std::vector<COREWEBVIEW2_PROCESS_FAILED_KIND> processi;
    std::vector<std::wstring> finestre_rifiutate;
    std::vector<UINT> tasti;
    Com<ICoreWebView2NewWindowRequestedEventArgs> args_finestra;
    Com<ICoreWebView2ProcessFailedEventArgs> args_processo;
    Com<ICoreWebView2AcceleratorKeyPressedEventArgs> args_tasto;
    /// The body of the answers: the agile stream the host uses, or one of COM's own.
    bool corpo_agile = true;

    // The handlers hold a plain pointer to this object. Its own vectors and argument references
    // are destroyed before the base's webview and controller, so an event arriving in between
    // would write to dead members. Closing first rules that out. The controller is empty when apri
    // failed, hence the test.
    ~PaginaDiProva() {
        // No event of the stand-in reaches these handlers once the page is gone.
        if (controller) controller->Close();
    }

    // Call it once, after apri has succeeded, since it uses the webview, the controller and later
    // the environment. The Com handles to the handlers end with this function; events still arrive
    // afterwards because each registration keeps its own reference.
    void collega() {
        auto iniziata = GestoreNavigazioneIniziata::crea(
            [this](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) -> HRESULT {
                args_iniziata = tieni(args);
                LPWSTR uri = nullptr;
                args->get_Uri(&uri);
                const std::wstring testo = prendi_task(uri);
                iniziate.push_back(testo);
                // Outside origins never load in the webview.
                if (testo.rfind(L"lumora-app://", 0) != 0) args->put_Cancel(TRUE);
                return S_OK;
            });
        ASSERT_EQ(webview->add_NavigationStarting(iniziata.get(), &gettone_iniziata), S_OK);
        auto completata = GestoreNavigazioneCompletata::crea(
            [this](ICoreWebView2*, ICoreWebView2NavigationCompletedEventArgs* args) -> HRESULT {
                args_completata = tieni(args);
                BOOL riuscita = FALSE;
                UINT64 id = 0;
                args->get_IsSuccess(&riuscita);
                args->get_NavigationId(&id);
                // A cancelled navigation also raises this event, with success false. Leaving it
                // out means that a size of 1 tells the tests that a page really loaded.
                if (riuscita) completate.push_back(id);
                return S_OK;
            });
        // Each registration below overwrites this token. That is acceptable because none of these
        // handlers is removed by token.
        EventRegistrationToken gettone{};
        ASSERT_EQ(webview->add_NavigationCompleted(completata.get(), &gettone), S_OK);
        auto contenuto = GestoreContenutoCaricato::crea(
            [this](ICoreWebView2*, ICoreWebView2ContentLoadingEventArgs* args) -> HRESULT {
                args_contenuto = tieni(args);
                return S_OK;
            });
        ASSERT_EQ(webview->add_ContentLoading(contenuto.get(), &gettone), S_OK);
        auto messaggio = GestoreMessaggio::crea(
            [this](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) -> HRESULT {
                args_messaggio = tieni(args);
                LPWSTR sorgente = nullptr;
                LPWSTR json = nullptr;
                args->get_Source(&sorgente);
                args->get_WebMessageAsJson(&json);
                messaggi.emplace_back(prendi_task(sorgente), prendi_task(json));
                return S_OK;
            });
        ASSERT_EQ(webview->add_WebMessageReceived(messaggio.get(), &gettone), S_OK);
        auto risorsa = GestoreRisorsa::crea(
            [this](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) -> HRESULT {
                args_risorsa = tieni(args);
                Com<ICoreWebView2WebResourceRequest> richiesta;
                args->get_Request(richiesta.indirizzo());
                LPWSTR uri = nullptr;
                richiesta->get_Uri(&uri);
                richieste.push_back(prendi_task(uri));
                // The array holds 36 characters and a terminating zero. The zero is not part of
                // the body, which is why the other branch writes sizeof minus 1 and the tests look
                // for "corpo=36".
                const char pagina[] = "<!doctype html><title>Lumora</title>";
                Com<IStream> corpo;
                if (corpo_agile) {
                    corpo = flusso_agile(pagina);
                } else {
                    // A null handle makes COM allocate the memory and TRUE makes the stream free
                    // it when released. Unlike the agile stream, this one belongs to the apartment
                    // that made it, which the runtime is expected to report.
                    CreateStreamOnHGlobal(nullptr, TRUE, corpo.indirizzo());
                    corpo->Write(pagina, sizeof pagina - 1, nullptr);
                    // Writing leaves the position at the end, so without going back to the start
                    // the runtime would read an empty body.
                    corpo->Seek(LARGE_INTEGER{}, STREAM_SEEK_SET, nullptr);
                }
                Com<ICoreWebView2WebResourceResponse> creata;
                // The local stream pointer goes away when the handler returns, while the body is
                // read later. The response therefore has to hold its own reference to the stream.
                esito->ambiente->CreateWebResourceResponse(
                    corpo.get(), 200, L"OK",
                    L"Content-Type: text/html; charset=utf-8\r\nCache-Control: no-store",
                    creata.indirizzo());
                args->put_Response(creata.get());
                // The response is kept so that its method table, and that of its headers, can be
                // checked after the event is over.
                risposta = std::move(creata);
                return S_OK;
            });
        ASSERT_EQ(webview->add_WebResourceRequested(risorsa.get(), &gettone), S_OK);
        auto finestra = GestoreNuovaFinestra::crea(
            [this](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) -> HRESULT {
                args_finestra = tieni(args);
                LPWSTR uri = nullptr;
                args->get_Uri(&uri);
                finestre_rifiutate.push_back(prendi_task(uri));
                return args->put_Handled(TRUE);  // no window of the runtime's own
            });
        ASSERT_EQ(webview->add_NewWindowRequested(finestra.get(), &gettone), S_OK);
        // This event's second argument carries no data, so the new title is read back from the
        // sender. The full-screen handler below works the same way.
        auto titolo = GestoreTitolo::crea([this](ICoreWebView2* mittente, IUnknown*) -> HRESULT {
            LPWSTR testo = nullptr;
            mittente->get_DocumentTitle(&testo);
            titoli.push_back(prendi_task(testo));
            return S_OK;
        });
        ASSERT_EQ(webview->add_DocumentTitleChanged(titolo.get(), &gettone), S_OK);
        auto intero =
            GestoreSchermoIntero::crea([this](ICoreWebView2* mittente, IUnknown*) -> HRESULT {
                BOOL attivo = FALSE;
                mittente->get_ContainsFullScreenElement(&attivo);
                schermo_intero.push_back(attivo != FALSE);
                return S_OK;
            });
        ASSERT_EQ(webview->add_ContainsFullScreenElementChanged(intero.get(), &gettone), S_OK);
        auto processo = GestoreProcessoFallito::crea(
            [this](ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* args) -> HRESULT {
                args_processo = tieni(args);
                COREWEBVIEW2_PROCESS_FAILED_KIND tipo{};
                args->get_ProcessFailedKind(&tipo);
                processi.push_back(tipo);
                return S_OK;
            });
        ASSERT_EQ(webview->add_ProcessFailed(processo.get(), &gettone), S_OK);
        // Accelerator keys are an event of the controller, not of the webview, so this is the one
        // handler registered there.
        auto tasto = GestoreTasto::crea(
            [this](ICoreWebView2Controller*,
                   ICoreWebView2AcceleratorKeyPressedEventArgs* args) -> HRESULT {
                args_tasto = tieni(args);
                UINT vk = 0;
                args->get_VirtualKey(&vk);
                tasti.push_back(vk);
                // F11 is the host's; every other key stays with the page.
                return vk == VK_F11 ? args->put_Handled(TRUE) : S_OK;
            });
        ASSERT_EQ(controller->add_AcceleratorKeyPressed(tasto.get(), &gettone), S_OK);
        // WebResourceRequested is raised for addresses that match a filter. Without this line the
        // handler above would not be called, and local pages would have no content.
        ASSERT_EQ(webview->AddWebResourceRequestedFilter(L"lumora-app://*",
                                                         COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL),
                  S_OK);
    }
};

TEST_F(AmbienteWebView2, GliEventiDellaPaginaArrivanoAiGestori) {
    PaginaDiProva p;
    ASSERT_NO_FATAL_FAILURE(apri(p));
    ASSERT_NO_FATAL_FAILURE(p.collega());
    const auto& finto = *disposizione().runtime;

    // An outside navigation is cancelled before it happens; a local one completes, its
    // document answered by the handler. Both only from the message loop.
    ASSERT_EQ(p.webview->Navigate(L"https://esterno.example/pagina"), S_OK);
    // The line is written as the navigation's id and its success: the first navigation ended
    // without success because the handler cancelled it. The log is used for waiting because
    // completate leaves failures out.
    EXPECT_TRUE(pompa_finche([&] { return contiene(finto.righe(), L"completata=1 0"); }));
    ASSERT_EQ(p.webview->Navigate(L"lumora-app://localhost/index.html"), S_OK);
    // Navigate has already returned, yet the second address is missing from the list. It shows up
    // after pumping, which proves that the start event does not come from inside Navigate.
    EXPECT_EQ(p.iniziate, (std::vector<std::wstring>{L"https://esterno.example/pagina"}));
    EXPECT_TRUE(pompa_finche([&] { return p.completate.size() == 1; }));
    EXPECT_EQ(p.iniziate, (std::vector<std::wstring>{L"https://esterno.example/pagina",
                                                     L"lumora-app://localhost/index.html"}));
    // Ids count every navigation, so the cancelled one took 1 and the local page is 2.
    EXPECT_EQ(p.completate, (std::vector<UINT64>{2}));
    EXPECT_EQ(p.richieste, (std::vector<std::wstring>{L"lumora-app://localhost/index.html"}));
    // Loading the page recorded its document request. It is cleared so that the list below holds
    // just the requests made directly.
    p.richieste.clear();
    EXPECT_TRUE(contiene(finto.righe(), L"annullata=https://esterno.example/pagina"));
    LPWSTR sorgente = nullptr;
    p.webview->get_Source(&sorgente);
    EXPECT_EQ(prendi_task(sorgente), L"lumora-app://localhost/index.html");

    // A message carries the top-level document that posted it.
    finto.messaggio(p.webview.get(), L"https://sito.example/forum", LR"({"cmd":"notifica"})");
    // No pumping is needed here: this call raises the event and returns after the handler has run.
    ASSERT_EQ(p.messaggi.size(), 1u);
    EXPECT_EQ(p.messaggi[0].first, L"https://sito.example/forum");
    EXPECT_EQ(p.messaggi[0].second, LR"({"cmd":"notifica"})");
    LPWSTR come_testo = nullptr;
    // The message is a JSON object, not a string, so reading it as text must fail and leave the
    // pointer null. The host has to use the JSON form for such messages.
    EXPECT_TRUE(FAILED(p.args_messaggio->TryGetWebMessageAsString(&come_testo)));
    EXPECT_EQ(come_testo, nullptr);

    // A local page is answered by the handler with its status, headers and body; other
    // requests go to the network untouched.
    finto.azzera();
    finto.richiesta(p.webview.get(), L"lumora-app://localhost/index.html");
    finto.richiesta(p.webview.get(), L"https://sito.example/");
    // The second address does not match the registered filter, so the handler is not asked about
    // it and the log shows it going to the network.
    EXPECT_EQ(p.richieste, (std::vector<std::wstring>{L"lumora-app://localhost/index.html"}));
    // The body is read on a thread of the runtime's: the response is written down once read.
    EXPECT_FALSE(contiene(finto.righe(), L"corpo=36"));
    EXPECT_TRUE(pompa_finche([&] { return contiene(finto.righe(), L"corpo=36"); }));
    const auto righe = finto.righe();
    EXPECT_TRUE(contiene(righe, L"risposta=200 OK"));
    EXPECT_TRUE(contiene(righe, L"intestazione=Content-Type: text/html; charset=utf-8"));
    EXPECT_TRUE(contiene(righe, L"intestazione=Cache-Control: no-store"));
    EXPECT_TRUE(contiene(righe, L"corpo=36"));
    EXPECT_TRUE(contiene(righe, L"rete=https://sito.example/"));

    // A removed handler is not called again.
    ASSERT_EQ(p.webview->remove_NavigationStarting(p.gettone_iniziata), S_OK);
    ASSERT_EQ(p.webview->Navigate(L"https://esterno.example/altra"), S_OK);
    // With the start handler gone nobody cancels this outside address, so it completes as
    // navigation 3. The list of starts stays at two entries, while the completion handler, still
    // registered, goes on recording.
    EXPECT_TRUE(pompa_finche([&] { return p.completate.size() == 2; }));
    EXPECT_EQ(p.iniziate.size(), 2u);
    EXPECT_EQ(p.completate, (std::vector<UINT64>{2, 3}));

    // A body that is not agile is reported: the runtime reads it on another thread.
    p.corpo_agile = false;
    finto.richiesta(p.webview.get(), L"lumora-app://localhost/index.html");
    EXPECT_EQ(std::wstring(finto.scorretti()),
              L"flusso_non_agile=lumora-app://localhost/index.html\n");
    // The report comes at once but the body is read later. The test waits for the read to finish
    // before it clears the report and lets the page go.
    EXPECT_TRUE(pompa_finche(
        [&] { return contiene(finto.righe(), L"letta=lumora-app://localhost/index.html"); }));
    // TearDown fails the test if any report is left, and this one was provoked on purpose.
    finto.azzera_scorretti();
}

TEST_F(AmbienteWebView2, FinestreNuoveTitoloSchermoInteroProcessiETastiArrivanoAiGestori) {
    PaginaDiProva p;
    ASSERT_NO_FATAL_FAILURE(apri(p));
    ASSERT_NO_FATAL_FAILURE(p.collega());
    const auto& finto = *disposizione().runtime;

    finto.nuova_finestra(p.webview.get(), L"https://esterno.example/popup");
    EXPECT_EQ(p.finestre_rifiutate, (std::vector<std::wstring>{L"https://esterno.example/popup"}));
    // The "gestita=1" part shows that the runtime saw the handler's put_Handled, which keeps it
    // from opening a window of its own.
    EXPECT_TRUE(contiene(finto.righe(), L"nuova_finestra=https://esterno.example/popup gestita=1"));

    finto.titolo(p.webview.get(), L"Bacheca · Lumora");
    EXPECT_EQ(p.titoli, (std::vector<std::wstring>{L"Bacheca · Lumora"}));

    finto.schermo_intero(p.webview.get(), TRUE);
    finto.schermo_intero(p.webview.get(), FALSE);
    // Two events with opposite values show that the handler reads the current state each time
    // instead of assuming a change means entering full screen.
    EXPECT_EQ(p.schermo_intero, (std::vector<bool>{true, false}));

    finto.processo_fallito(p.webview.get(), COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED);
    finto.processo_fallito(p.webview.get(),
                           COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED);
    EXPECT_EQ(p.processi, (std::vector<COREWEBVIEW2_PROCESS_FAILED_KIND>{
                              COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED,
                              COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED}));
    // The end of the browser process is announced later than its failure, through the message
    // loop. Waiting for it here keeps it from running into the next test, since a new environment
    // on the same folder is refused until then.
    EXPECT_TRUE(pompa_finche([&] { return contiene(finto.righe(), L"browser_uscito"); }));

    finto.tasto(p.controller.get(), COREWEBVIEW2_KEY_EVENT_KIND_KEY_DOWN, VK_F11);
    finto.tasto(p.controller.get(), COREWEBVIEW2_KEY_EVENT_KIND_KEY_DOWN, 'A');
    EXPECT_EQ(p.tasti, (std::vector<UINT>{VK_F11, 'A'}));
    const auto righe = finto.righe();
    // The log has the key code as a number: VK_F11 is 122 and 'A' is 65, because to_wstring takes
    // the char as an int. Both keys reach the handler, but only the first is marked as handled, so
    // the page still gets the second.
    EXPECT_TRUE(contiene(righe, L"tasto=" + std::to_wstring(VK_F11) + L" gestito=1"));
    EXPECT_TRUE(contiene(righe, L"tasto=" + std::to_wstring('A') + L" gestito=0"));
}

// ------------------------------------------------------------------ method tables

/// Calls every slot after IUnknown's three through the raw method table, while the
/// stand-in only records which of its methods each one reached. Every argument points
/// at zeroed memory: a structure passed by value travels as a pointer to a copy, which
/// the callee may read before its first statement.
std::vector<std::wstring> metodi_per_posto(IUnknown* oggetto, std::size_t quanti) {
    using Posto = HRESULT(STDMETHODCALLTYPE*)(void*, void*, void*, void*, void*, void*);
    // The first word of a COM object is the pointer to its method table. The pointer passed in
    // must therefore be the exact interface under test, since an object with several interfaces
    // has a table for each.
    const Posto* tabella = *reinterpret_cast<const Posto* const*>(oggetto);
    alignas(16) unsigned char zeri[128] = {};
    std::vector<std::wstring> nomi;
    // Slots 0 to 2 are QueryInterface, AddRef and Release. They are skipped because calling them
    // would do real work, such as dropping a reference.
    for (std::size_t i = 3; i < 3 + quanti; ++i) {
        tabella[i](oggetto, zeri, zeri, zeri, zeri, zeri);
        // The name is copied before the next call, which replaces it.
        nomi.emplace_back(disposizione().runtime->ultimo());
    }
    return nomi;
}

TEST_F(AmbienteWebView2, OgniPostoDelleTabelleEIlMetodoPubblicato) {
    WebViewDiProva w;
    ASSERT_NO_FATAL_FAILURE(apri(w));
    auto& [esito, controller, webview] = w;
    Com<ICoreWebView2Controller2> controller2;
    ASSERT_EQ(controller->QueryInterface(IID_ICoreWebView2Controller2,
                                         reinterpret_cast<void**>(controller2.indirizzo())),
              S_OK);
    Com<ICoreWebView2Settings> impostazioni;
    ASSERT_EQ(webview->get_Settings(impostazioni.indirizzo()), S_OK);

    // The order of each list is the order of the slots, so entry i is expected at slot i + 3. For
    // ICoreWebView2 the 58 names fill slots 3 to 60. Keep the lists in the published order:
    // sorting or grouping them would break the check.
    struct Tabella {
        const char* interfaccia;
        IUnknown* oggetto;
        std::vector<std::wstring> metodi;
    };
    // Controller2 extends Controller, so its table starts with the 23 base methods and ends with
    // its own two. Checking the longer interface covers both declarations.
    const Tabella tabelle[] = {
        {"ICoreWebView2Environment",
         esito->ambiente.get(),
         {L"CreateCoreWebView2Controller", L"CreateWebResourceResponse",
          L"get_BrowserVersionString", L"add_NewBrowserVersionAvailable",
          L"remove_NewBrowserVersionAvailable"}},
        {"ICoreWebView2Controller2",
         controller2.get(),
         {L"get_IsVisible",
          L"put_IsVisible",
          L"get_Bounds",
          L"put_Bounds",
          L"get_ZoomFactor",
          L"put_ZoomFactor",
          L"add_ZoomFactorChanged",
          L"remove_ZoomFactorChanged",
          L"SetBoundsAndZoomFactor",
          L"MoveFocus",
          L"add_MoveFocusRequested",
          L"remove_MoveFocusRequested",
          L"add_GotFocus",
          L"remove_GotFocus",
          L"add_LostFocus",
          L"remove_LostFocus",
          L"add_AcceleratorKeyPressed",
          L"remove_AcceleratorKeyPressed",
          L"get_ParentWindow",
          L"put_ParentWindow",
          L"NotifyParentWindowPositionChanged",
          L"Close",
          L"get_CoreWebView2",
          L"get_DefaultBackgroundColor",
          L"put_DefaultBackgroundColor"}},
        {"ICoreWebView2Settings",
         impostazioni.get(),
         {L"get_IsScriptEnabled", L"put_IsScriptEnabled", L"get_IsWebMessageEnabled",
          L"put_IsWebMessageEnabled", L"get_AreDefaultScriptDialogsEnabled",
          L"put_AreDefaultScriptDialogsEnabled", L"get_IsStatusBarEnabled",
          L"put_IsStatusBarEnabled", L"get_AreDevToolsEnabled", L"put_AreDevToolsEnabled",
          L"get_AreDefaultContextMenusEnabled", L"put_AreDefaultContextMenusEnabled",
          L"get_AreHostObjectsAllowed", L"put_AreHostObjectsAllowed", L"get_IsZoomControlEnabled",
          L"put_IsZoomControlEnabled", L"get_IsBuiltInErrorPageEnabled",
          L"put_IsBuiltInErrorPageEnabled"}},
        {"ICoreWebView2",
         webview.get(),
         {L"get_Settings",
          L"get_Source",
          L"Navigate",
          L"NavigateToString",
          L"add_NavigationStarting",
          L"remove_NavigationStarting",
          L"add_ContentLoading",
          L"remove_ContentLoading",
          L"add_SourceChanged",
          L"remove_SourceChanged",
          L"add_HistoryChanged",
          L"remove_HistoryChanged",
          L"add_NavigationCompleted",
          L"remove_NavigationCompleted",
          L"add_FrameNavigationStarting",
          L"remove_FrameNavigationStarting",
          L"add_FrameNavigationCompleted",
          L"remove_FrameNavigationCompleted",
          L"add_ScriptDialogOpening",
          L"remove_ScriptDialogOpening",
          L"add_PermissionRequested",
          L"remove_PermissionRequested",
          L"add_ProcessFailed",
          L"remove_ProcessFailed",
          L"AddScriptToExecuteOnDocumentCreated",
          L"RemoveScriptToExecuteOnDocumentCreated",
          L"ExecuteScript",
          L"CapturePreview",
          L"Reload",
          L"PostWebMessageAsJson",
          L"PostWebMessageAsString",
          L"add_WebMessageReceived",
          L"remove_WebMessageReceived",
          L"CallDevToolsProtocolMethod",
          L"get_BrowserProcessId",
          L"get_CanGoBack",
          L"get_CanGoForward",
          L"GoBack",
          L"GoForward",
          L"GetDevToolsProtocolEventReceiver",
          L"Stop",
          L"add_NewWindowRequested",
          L"remove_NewWindowRequested",
          L"add_DocumentTitleChanged",
          L"remove_DocumentTitleChanged",
          L"get_DocumentTitle",
          L"AddHostObjectToScript",
          L"RemoveHostObjectFromScript",
          L"OpenDevToolsWindow",
          L"add_ContainsFullScreenElementChanged",
          L"remove_ContainsFullScreenElementChanged",
          L"get_ContainsFullScreenElement",
          L"add_WebResourceRequested",
          L"remove_WebResourceRequested",
          L"AddWebResourceRequestedFilter",
          L"RemoveWebResourceRequestedFilter",
          L"add_WindowCloseRequested",
          L"remove_WindowCloseRequested"}},
    };
    // The mode is switched on after the objects have been obtained, because from here on their
    // methods record a name and do nothing else. The calls below include Close and Navigate, which
    // must not take effect.
    disposizione().runtime->solo_nomi(TRUE);
    for (const auto& tabella : tabelle) {
        // The length of the list decides how many slots are called, so a list with more names than
        // the interface has methods would call past the end of its table.
        EXPECT_EQ(metodi_per_posto(tabella.oggetto, tabella.metodi.size()), tabella.metodi)
            << tabella.interfaccia;
    }
    disposizione().runtime->solo_nomi(FALSE);
}

TEST_F(AmbienteWebView2, OgniPostoDegliArgomentiDegliEventiEIlMetodoPubblicato) {
    PaginaDiProva p;
    ASSERT_NO_FATAL_FAILURE(apri(p));
    ASSERT_NO_FATAL_FAILURE(p.collega());
    ASSERT_EQ(p.webview->Navigate(L"lumora-app://localhost/index.html"), S_OK);
    // The navigation supplies the arguments of the start, content-loading, completion and resource
    // events. The conversion to bool is written out because the lambda has to return a plain bool
    // for the wait.
    ASSERT_TRUE(pompa_finche([&] { return bool(p.args_completata); }));
    disposizione().runtime->messaggio(p.webview.get(), L"https://sito.example/", L"{}");
    disposizione().runtime->richiesta(p.webview.get(), L"lumora-app://localhost/index.html");
    disposizione().runtime->nuova_finestra(p.webview.get(), L"https://esterno.example/");
    // Kind 1 is the exit of a render process. Unlike a browser exit, it leaves no delayed end of
    // the browser to wait for.
    disposizione().runtime->processo_fallito(p.webview.get(), 1);
    disposizione().runtime->tasto(p.controller.get(), 0, VK_F5);
    // Every object is checked before the table below is built, because the calls go straight
    // through its method table and a null pointer would crash the run instead of failing the test.
    ASSERT_TRUE(p.args_iniziata && p.args_completata && p.args_contenuto && p.args_messaggio &&
                p.args_risorsa && p.risposta);
    ASSERT_TRUE(p.args_finestra && p.args_processo && p.args_tasto);
    // Requests, headers and deferrals are not delivered by an event; they are obtained from other
    // objects while the methods still do their real work, before the name-only mode starts.
    Com<ICoreWebView2WebResourceRequest> richiesta;
    ASSERT_EQ(p.args_risorsa->get_Request(richiesta.indirizzo()), S_OK);
    Com<ICoreWebView2HttpResponseHeaders> intestazioni;
    ASSERT_EQ(p.risposta->get_Headers(intestazioni.indirizzo()), S_OK);
    Com<ICoreWebView2Deferral> differimento;
    ASSERT_EQ(p.args_risorsa->GetDeferral(differimento.indirizzo()), S_OK);

    struct Tabella {
        const char* interfaccia;
        IUnknown* oggetto;
        std::vector<std::wstring> metodi;
    };
    const Tabella tabelle[] = {
        {"ICoreWebView2NavigationStartingEventArgs",
         p.args_iniziata.get(),
         {L"get_Uri", L"get_IsUserInitiated", L"get_IsRedirected", L"get_RequestHeaders",
          L"get_Cancel", L"put_Cancel", L"get_NavigationId"}},
        {"ICoreWebView2ContentLoadingEventArgs",
         p.args_contenuto.get(),
         {L"get_IsErrorPage", L"get_NavigationId"}},
        {"ICoreWebView2NavigationCompletedEventArgs",
         p.args_completata.get(),
         {L"get_IsSuccess", L"get_WebErrorStatus", L"get_NavigationId"}},
        {"ICoreWebView2WebMessageReceivedEventArgs",
         p.args_messaggio.get(),
         {L"get_Source", L"get_WebMessageAsJson", L"TryGetWebMessageAsString"}},
        {"ICoreWebView2WebResourceRequestedEventArgs",
         p.args_risorsa.get(),
         {L"get_Request", L"get_Response", L"put_Response", L"GetDeferral",
          L"get_ResourceContext"}},
        {"ICoreWebView2WebResourceRequest",
         richiesta.get(),
         {L"get_Uri", L"put_Uri", L"get_Method", L"put_Method", L"get_Content", L"put_Content",
          L"get_Headers"}},
        {"ICoreWebView2WebResourceResponse",
         p.risposta.get(),
         {L"get_Content", L"put_Content", L"get_Headers", L"get_StatusCode", L"put_StatusCode",
          L"get_ReasonPhrase", L"put_ReasonPhrase"}},
        {"ICoreWebView2HttpResponseHeaders",
         intestazioni.get(),
         {L"AppendHeader", L"Contains", L"GetHeader", L"GetHeaders", L"GetIterator"}},
        {"ICoreWebView2Deferral", differimento.get(), {L"Complete"}},
        {"ICoreWebView2NewWindowRequestedEventArgs",
         p.args_finestra.get(),
         {L"get_Uri", L"put_NewWindow", L"get_NewWindow", L"put_Handled", L"get_Handled",
          L"get_IsUserInitiated", L"GetDeferral", L"get_WindowFeatures"}},
        {"ICoreWebView2ProcessFailedEventArgs", p.args_processo.get(), {L"get_ProcessFailedKind"}},
        {"ICoreWebView2AcceleratorKeyPressedEventArgs",
         p.args_tasto.get(),
         {L"get_KeyEventKind", L"get_VirtualKey", L"get_KeyEventLParam", L"get_PhysicalKeyStatus",
          L"get_Handled", L"put_Handled"}},
    };
    disposizione().runtime->solo_nomi(TRUE);
    for (const auto& tabella : tabelle) {
        EXPECT_EQ(metodi_per_posto(tabella.oggetto, tabella.metodi.size()), tabella.metodi)
            << tabella.interfaccia;
    }
    disposizione().runtime->solo_nomi(FALSE);
}

/// The slot of a virtual method in its method table, read from a pointer to it (the
/// Itanium C++ ABI that mingw-w64 follows keeps the slot's byte offset plus one).
template <typename M>
std::size_t posto(M metodo) {
    struct {
        std::uintptr_t valore;
        std::ptrdiff_t aggiustamento;
    } letto{};
    // The layout is assumed to be two words, an offset and an adjustment. If a compiler represents
    // member pointers in another size, the build stops here instead of reading wrong slots.
    static_assert(sizeof(M) == sizeof letto);
    std::memcpy(&letto, &metodo, sizeof letto);
    // With 8-byte pointers, slot 60 lies at byte 480 and is stored as 481, so (481 - 1) / 8 gives
    // 60 back.
    return static_cast<std::size_t>((letto.valore - 1) / sizeof(void*));
}

TEST(MetodiDichiarati, StannoAiPostiPubblicati) {
    // The published method tables: ICoreWebView2 ends at slot 60; ICoreWebView2_22's
    // two methods follow 120 slots of ICoreWebView2 to ICoreWebView2_21 (123, 124);
    // ICoreWebView2Environment5's two follow 9 of ICoreWebView2Environment to 4 (12, 13).
    EXPECT_EQ(posto(&ICoreWebView2::get_Settings), 3u);
    EXPECT_EQ(posto(&ICoreWebView2::remove_WindowCloseRequested), 60u);
    EXPECT_EQ(posto(&ICoreWebView2_22::AddWebResourceRequestedFilterWithRequestSourceKinds), 123u);
    EXPECT_EQ(posto(&ICoreWebView2_22::RemoveWebResourceRequestedFilterWithRequestSourceKinds),
              124u);
    EXPECT_EQ(posto(&ICoreWebView2Environment5::add_BrowserProcessExited), 12u);
    EXPECT_EQ(posto(&ICoreWebView2Environment5::remove_BrowserProcessExited), 13u);
    // The exit kind comes first at slot 3, so the process id is at 4. In a handler, Invoke is the
    // first method after IUnknown's three.
    EXPECT_EQ(posto(&ICoreWebView2BrowserProcessExitedEventArgs::get_BrowserProcessId), 4u);
    EXPECT_EQ(posto(&ICoreWebView2BrowserProcessExitedEventHandler::Invoke), 3u);
}

TEST_F(AmbienteWebView2, UnBrowserCadutoTieneLaCartellaFinoAllaSuaFine) {
    registra_runtime(HKEY_LOCAL_MACHINE, L"120.0.2210.91");
    const auto& finto = *disposizione().runtime;
    auto esito = crea(parametri(disposizione().programma_senza));
    ASSERT_TRUE(esito && esito->ambiente) << esito.testo_errore();
    Com<ICoreWebView2Environment5> cinque;
    ASSERT_EQ(esito->ambiente->QueryInterface(IID_ICoreWebView2Environment5,
                                              reinterpret_cast<void**>(cinque.indirizzo())),
              S_OK);
    std::vector<COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND> uscite;
    Com<ICoreWebView2BrowserProcessExitedEventArgs> args_uscita;
    auto uscita = GestoreBrowserUscito::crea(
        [&](ICoreWebView2Environment*, ICoreWebView2BrowserProcessExitedEventArgs* a) -> HRESULT {
            // The arguments are kept past the callback because their method table is checked at
            // the end of the test.
            a->AddRef();
            args_uscita.reimposta(a);
            COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND tipo{};
            a->get_BrowserProcessExitKind(&tipo);
            uscite.push_back(tipo);
            return S_OK;
        });
    EventRegistrationToken gettone{};
    ASSERT_EQ(cinque->add_BrowserProcessExited(uscita.get(), &gettone), S_OK);

    // Two webviews of the environment: both hear of the failure at once.
    int falliti = 0;
    // One handler serves both webviews, so the counter must reach 2 when the failure is announced
    // to each of them. Filtering by kind keeps other failures out of the count.
    auto fallito = GestoreProcessoFallito::crea(
        [&](ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* a) -> HRESULT {
            COREWEBVIEW2_PROCESS_FAILED_KIND tipo{};
            a->get_ProcessFailedKind(&tipo);
            if (tipo == COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED) ++falliti;
            return S_OK;
        });
    Com<ICoreWebView2Controller> controller[2];
    Com<ICoreWebView2> webview[2];
    for (int i = 0; i < 2; ++i) {
        controller[i] = crea_controller(esito->ambiente.get());
        ASSERT_TRUE(controller[i]);
        ASSERT_EQ(controller[i]->get_CoreWebView2(webview[i].indirizzo()), S_OK);
        ASSERT_EQ(webview[i]->add_ProcessFailed(fallito.get(), &gettone), S_OK);
    }
    // The failure is raised on the first webview alone. The second hears of it too because both
    // belong to the same environment and so share one browser process.
    finto.processo_fallito(webview[0].get(),
                           COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED);
    EXPECT_EQ(falliti, 2);
    // Its end comes later: until then the folder is the old browser's.
    EXPECT_TRUE(uscite.empty());
    // The same parameters mean the same user data folder, which the failed browser still holds.
    // The creation must report ERROR_INVALID_STATE, 5023 or 0x8007139F as an HRESULT, instead of
    // waiting or succeeding.
    const auto rifiutato = crea(parametri(disposizione().programma_senza));
    EXPECT_EQ(rifiutato.testo_errore(),
              messaggio_errore(ErroreAmbiente::CreazioneFallita, std::nullopt,
                               HRESULT_FROM_WIN32(ERROR_INVALID_STATE)));
    EXPECT_TRUE(pompa_finche([&] { return !uscite.empty(); }));
    // The vector comparison also requires that the exit was announced exactly once, and as a
    // failure, not as a normal end.
    EXPECT_EQ(uscite, std::vector<COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND>{
                          COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND_FAILED});
    // The same call that was refused now succeeds, and nothing but the exit event came between
    // them. A host recovering from a crash must therefore wait for this event before it creates a
    // new environment.
    const auto rifatto = crea(parametri(disposizione().programma_senza));
    EXPECT_TRUE(rifatto && rifatto->ambiente) << rifatto.testo_errore();

    disposizione().runtime->solo_nomi(TRUE);
    EXPECT_EQ(metodi_per_posto(args_uscita.get(), 2),
              (std::vector<std::wstring>{L"get_BrowserProcessExitKind", L"get_BrowserProcessId"}));
    const auto tabella = *reinterpret_cast<void* const* const*>(cinque.get());
    std::vector<std::wstring> nomi;
    // The two slots are called by number because metodi_per_posto starts at slot 3 and would go
    // through the inherited methods first. Here 12 and 13 are the methods that Environment5 itself
    // adds.
    for (std::size_t i : {12u, 13u}) {
        using Posto = HRESULT(STDMETHODCALLTYPE*)(void*, void*, void*);
        alignas(16) unsigned char zeri[64] = {};
        reinterpret_cast<Posto>(tabella[i])(cinque.get(), zeri, zeri);
        nomi.emplace_back(disposizione().runtime->ultimo());
    }
    disposizione().runtime->solo_nomi(FALSE);
    EXPECT_EQ(nomi, (std::vector<std::wstring>{L"add_BrowserProcessExited",
                                               L"remove_BrowserProcessExited"}));
    // The controllers are closed after the name-only mode has ended; in that mode Close would be
    // recorded without closing anything.
    for (auto& c : controller) c->Close();
}

TEST(FlussoAgile, SiLeggeDaOgniThreadEPassaTraGliAppartamentiComE) {
    // This thread is put in a single-threaded apartment and the reader below in the multithreaded
    // one, so the pointer really crosses an apartment boundary.
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    const std::string testo = "<!doctype html><p>Lumora</p>";
    Com<IStream> flusso = flusso_agile(testo);
    ASSERT_TRUE(flusso);
    Com<IUnknown> agile;
    // IAgileObject has no methods of its own; answering for it tells COM and the runtime that the
    // object may be called from any apartment.
    EXPECT_EQ(flusso->QueryInterface(IID_IAgileObject, reinterpret_cast<void**>(agile.indirizzo())),
              S_OK);
    // Marshalled to another apartment, it arrives as itself: no proxy back to this one.
    IStream* marshal = nullptr;
    ASSERT_EQ(CoMarshalInterThreadInterfaceInStream(IID_IStream, flusso.get(), &marshal), S_OK);
    std::string letto;
    IStream* arrivato = nullptr;
    // This thread blocks in join without pumping messages. A proxy calling back into its apartment
    // would wait forever, so the reading can finish only because the stream arrives as itself.
    std::thread([&] {
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        // This call also releases the stream that carried the marshalled pointer, whether or not
        // it succeeds, so nothing else frees it.
        if (SUCCEEDED(CoGetInterfaceAndReleaseStream(marshal, IID_IStream,
                                                     reinterpret_cast<void**>(&arrivato)))) {
            char blocco[7];
            ULONG n = 0;
            // The text has 28 bytes, so the 7-byte buffer takes four full reads and the next one
            // returns zero bytes. The loop ends on that count, because reaching the end of a
            // stream is S_FALSE, which still counts as success.
            while (SUCCEEDED(arrivato->Read(blocco, sizeof blocco, &n)) && n > 0)
                letto.append(blocco, n);
            arrivato->Release();
        }
        CoUninitialize();
    }).join();
    // Only the addresses are compared. The thread has already released its reference, while flusso
    // still keeps the object alive.
    EXPECT_EQ(static_cast<void*>(arrivato), static_cast<void*>(flusso.get()));
    EXPECT_EQ(letto, testo);
    // Read-only; its size, a seek back and a copy at the same place.
    ULONG scritti = 1;
    EXPECT_EQ(flusso->Write("x", 1, &scritti), STG_E_ACCESSDENIED);
    EXPECT_EQ(scritti, 0u);
    STATSTG stato{};
    ASSERT_EQ(flusso->Stat(&stato, STATFLAG_NONAME), S_OK);
    EXPECT_EQ(stato.cbSize.QuadPart, testo.size());
    LARGE_INTEGER indietro{};
    // Five bytes back from the end of 28 is position 23, and Seek must report that absolute
    // position.
    indietro.QuadPart = -5;
    ULARGE_INTEGER dove{};
    ASSERT_EQ(flusso->Seek(indietro, STREAM_SEEK_END, &dove), S_OK);
    EXPECT_EQ(dove.QuadPart, testo.size() - 5);
    Com<IStream> copia;
    ASSERT_EQ(flusso->Clone(copia.indirizzo()), S_OK);
    char coda[8] = {};
    ULONG n = 0;
    // The clone starts where the original stands, at 23, so it has five bytes left of the eight
    // requested. A short read gives S_FALSE, and n tells how many bytes are valid.
    EXPECT_EQ(copia->Read(coda, sizeof coda, &n), S_FALSE);
    EXPECT_EQ(std::string(coda, n), testo.substr(testo.size() - 5));
    CoUninitialize();
}

// ------------------------------------------------------------------ identifiers

template <typename... I>
std::vector<const IID*> identificatori() {
    // The parameter pack expands into one pointer for each interface, in the order given, so an
    // index in a failure message can be traced back to the list.
    return {iid_di<I>...};
}

TEST(Identificatori, OgniInterfacciaHaIlSuoEDueNonCoincidono) {
    const auto tutti = identificatori<
        ICoreWebView2, ICoreWebView2Settings, ICoreWebView2Controller, ICoreWebView2Controller2,
        ICoreWebView2Environment, ICoreWebView2EnvironmentOptions, ICoreWebView2EnvironmentOptions4,
        ICoreWebView2CustomSchemeRegistration, ICoreWebView2Deferral,
        ICoreWebView2HttpHeadersCollectionIterator, ICoreWebView2HttpRequestHeaders,
        ICoreWebView2HttpResponseHeaders, ICoreWebView2WebResourceRequest,
        ICoreWebView2WebResourceResponse, ICoreWebView2WebResourceRequestedEventArgs,
        ICoreWebView2NavigationStartingEventArgs, ICoreWebView2NavigationCompletedEventArgs,
        ICoreWebView2NewWindowRequestedEventArgs, ICoreWebView2ProcessFailedEventArgs,
        ICoreWebView2WebMessageReceivedEventArgs, ICoreWebView2AcceleratorKeyPressedEventArgs,
        ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
        ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
        ICoreWebView2NavigationStartingEventHandler, ICoreWebView2NavigationCompletedEventHandler,
        ICoreWebView2NewWindowRequestedEventHandler, ICoreWebView2DocumentTitleChangedEventHandler,
        ICoreWebView2ContainsFullScreenElementChangedEventHandler,
        ICoreWebView2WebMessageReceivedEventHandler, ICoreWebView2WebResourceRequestedEventHandler,
        ICoreWebView2ProcessFailedEventHandler,
        ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler,
        ICoreWebView2ExecuteScriptCompletedHandler, ICoreWebView2AcceleratorKeyPressedEventHandler,
        ICoreWebView2ContentLoadingEventArgs, ICoreWebView2ContentLoadingEventHandler,
        ICoreWebView2_22, ICoreWebView2Environment5, ICoreWebView2BrowserProcessExitedEventArgs,
        ICoreWebView2BrowserProcessExitedEventHandler>();
    // Each pair is compared once, which makes 780 comparisons for the 40 interfaces. An identifier
    // copied from another declaration would make QueryInterface hand out the wrong method table
    // without any compile error.
    for (std::size_t i = 0; i < tutti.size(); ++i) {
        ASSERT_NE(tutti[i], nullptr) << i;
        EXPECT_FALSE(stesso_iid(*tutti[i], IID_IUnknown)) << i;
        for (std::size_t j = i + 1; j < tutti.size(); ++j)
            EXPECT_FALSE(stesso_iid(*tutti[i], *tutti[j])) << i << " " << j;
    }
}

// ------------------------------------------------------------------ our own objects

TEST(OpzioniAmbiente, RegistrazioneDelloSchemaLocaleENuoveRegistrazioni) {
    // The new object starts with one reference, which the Com pointer takes over. The queries
    // below go through the base interface, as the runtime would, since it receives the options as
    // ICoreWebView2EnvironmentOptions.
    Com<OpzioniCom> opzioni(new OpzioniCom(L"--a", L"it-IT", L"112.0.1722.39", {schema_locale()}));
    Com<ICoreWebView2EnvironmentOptions4> quattro;
    ASSERT_EQ(static_cast<ICoreWebView2EnvironmentOptions*>(opzioni.get())
                  ->QueryInterface(IID_ICoreWebView2EnvironmentOptions4,
                                   reinterpret_cast<void**>(quattro.indirizzo())),
              S_OK);
    Com<IUnknown> da_quattro;
    ASSERT_EQ(
        quattro->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(da_quattro.indirizzo())),
        S_OK);
    Com<IUnknown> da_opzioni;
    ASSERT_EQ(static_cast<ICoreWebView2EnvironmentOptions*>(opzioni.get())
                  ->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(da_opzioni.indirizzo())),
              S_OK);
    // COM identifies an object by its IUnknown pointer, so asking through either interface must
    // give the same address, although the interface pointers themselves may differ.
    EXPECT_EQ(da_quattro.get(), da_opzioni.get()) << "one identity for both interfaces";

    UINT32 quanti = 0;
    ICoreWebView2CustomSchemeRegistration** schemi = nullptr;
    ASSERT_EQ(quattro->GetCustomSchemeRegistrations(&quanti, &schemi), S_OK);
    ASSERT_EQ(quanti, 1u);
    // The array and its entries are owned separately: each entry comes with a reference, taken
    // over here, and the array itself is freed with CoTaskMemFree. Freeing the array does not
    // release the entries.
    Com<ICoreWebView2CustomSchemeRegistration> schema(schemi[0]);
    CoTaskMemFree(schemi);
    LPCWSTR origini[] = {L"https://example.org"};
    ASSERT_EQ(schema->SetAllowedOrigins(1, origini), S_OK);
    UINT32 lette = 0;
    LPWSTR* elenco = nullptr;
    ASSERT_EQ(schema->GetAllowedOrigins(&lette, &elenco), S_OK);
    ASSERT_EQ(lette, 1u);
    // Strings follow the same rule: prendi_task takes the text, and the array that held it is
    // freed afterwards, so the entry must be read first.
    EXPECT_EQ(prendi_task(elenco[0]), L"https://example.org");
    CoTaskMemFree(elenco);

    // Replacing the registrations drops the old ones and keeps the new.
    ASSERT_EQ(quattro->SetCustomSchemeRegistrations(0, nullptr), S_OK);
    ASSERT_EQ(quattro->GetCustomSchemeRegistrations(&quanti, &schemi), S_OK);
    EXPECT_EQ(quanti, 0u);
    // For an empty list the output is set to null, which also replaces the pointer already freed
    // above, so there is no array to free.
    EXPECT_EQ(schemi, nullptr);
    // With a count above zero, a null array is an error and not an empty list.
    EXPECT_EQ(quattro->SetCustomSchemeRegistrations(1, nullptr), E_POINTER);
}

TEST(OpzioniAmbiente, CartellaDatiDelWebViewNellaCartellaDelClient) {
    EXPECT_EQ(cartella_dati_webview(fs::path("C:/dati/lumora")),
              fs::path("C:/dati/lumora") / "WebView2");
    // Without a client folder there is no folder for the webview either: the absence is passed on
    // instead of becoming a relative path.
    EXPECT_EQ(cartella_dati_webview(std::nullopt), std::nullopt);
}

}  // namespace
}  // namespace lumora::shell::win32::webview2
