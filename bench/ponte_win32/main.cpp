// Round trips through the page bridge of the WebView2 host against a bare echo, on
// the stand-in runtime (tests/win32_webview2/runtime_finto.cpp) under Wine: no page
// engine runs, so what is measured is the native side of one call alone.
//
// Ours: a window of the Win32 backend with the WebView2 host, on a page of the site.
// The stand-in delivers a call to a trivial command ("eco", which answers its argument
// object) as a string message from the site's document; it goes through the host's
// WebMessageReceived handler (sender from the message's source), the permission
// check, the dispatcher and the client's handler; an answer given on the UI thread,
// as this one is, goes to PostWebMessageAsString at once (one from another thread
// would pass the UI queue, whose user32 calls Wine 8 takes to its server process and
// back). The line "until the message handler returned" tells the handler's part from
// the whole; with the answer given inside the handler the two are the same work,
// timed at two points.
//
// Bare: a second webview of the same stand-in runtime, made directly from an
// environment of its own, whose only WebMessageReceived handler posts each message
// straight back. The same call texts, from the same source.
//
// Both run on the UI thread as one page would drive them: send a call, pump the
// thread's messages until the answer is posted, then the next. The stand-in tells the
// benchmark when a string is posted to the page; a call's time runs from handing the
// message to the stand-in to that moment. After a warm-up of both, the sides take
// turns in blocks (which side goes first alternates), every answer is checked after
// its block, and the median and the 99th percentile of each side are printed with
// their ratios.
//
//   bench_ponte_win32 [calls per side]

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "../comune.hpp"
#include "shell/app.hpp"
#include "shell/contesto.hpp"
#include "shell/ponte_pagina.hpp"
#include "shell/win32/backend_win32.hpp"
#include "shell/win32/finestra_win32.hpp"
#include "shell/win32/webview2/ambiente.hpp"
#include "shell/win32/webview2/contenuto_webview2.hpp"
#include "sistema/win32/testo_win.hpp"
#include "win32_webview2/runtime_registrato.hpp"
#include "util/json.hpp"

namespace {

using namespace lumora;
using namespace lumora::shell::win32::webview2;
using lumora::bench::percentile;
using sistema::win32::utf8_a_utf16;
namespace fs = std::filesystem;
using Orologio = std::chrono::steady_clock;

constexpr int RISCALDAMENTO = 500;
constexpr int BLOCCHI = 10;
constexpr const wchar_t* SORGENTE = L"https://sito.example/bacheca";
constexpr const char* VERSIONE_RUNTIME = "120.0.2210.91";
/// A call that has no answer after this long has lost its way.
constexpr auto LIMITE_CHIAMATA = std::chrono::seconds(10);

// ------------------------------------------------------------------ the stand-in

/// The stand-in runtime laid out as an installed one, registered for the user, and
/// the test exports the benchmark plays the page with. The registration is taken
/// away again at the end. The layout stays beside the program (the DLL is still
/// loaded when the program ends), and the next run writes over it.
struct Runtime {
    fs::path base = banco::cartella_programma_di_prova() / "bench_ponte_win32_runtime";
    fs::path programma = base / "programma";
    HMODULE modulo = nullptr;
    void (*messaggio_testo)(ICoreWebView2*, LPCWSTR, LPCWSTR) = nullptr;
    void (*al_postato)(ICoreWebView2*, void (*)(void*, LPCWSTR), void*) = nullptr;
    const wchar_t* (*dato)(ICoreWebView2*, int, int) = nullptr;
    void (*dimentica_postati)(ICoreWebView2*) = nullptr;

    template <typename F>
    bool cerca(F& funzione, const char* nome) {
        return banco::cerca_export(modulo, funzione, nome);
    }

    /// An error text; empty when the runtime is in place.
    std::string prepara() {
        const fs::path dll = banco::cartella_programma_di_prova() / "runtime_finto.dll";
        const fs::path applicazione = base / "Application";
        const fs::path installata =
            applicazione / VERSIONE_RUNTIME / "EBWebView" / "x64" / "EmbeddedBrowserWebView.dll";
        std::error_code errore;
        fs::create_directories(installata.parent_path(), errore);
        fs::create_directories(programma, errore);
        // The copy of the run before goes first (this library's overwriting copy
        // refuses an existing file).
        fs::remove(installata, errore);
        if (!fs::copy_file(dll, installata, errore))
            return "cannot copy " + dll.string() + ": " + errore.message();
        banco::cancella_registrazioni();
        if (!banco::scrivi_registro(HKEY_CURRENT_USER, CHIAVE_CLIENT, L"pv",
                                    utf8_a_utf16(VERSIONE_RUNTIME)) ||
            !banco::scrivi_registro(HKEY_CURRENT_USER, CHIAVE_CLIENT, L"location",
                                    applicazione.wstring())) {
            return "cannot register the stand-in runtime";
        }
        // The same module the host loads: its exports see the host's webviews.
        modulo = LoadLibraryW(installata.c_str());
        if (modulo == nullptr) return "cannot load the stand-in runtime";
        if (!cerca(messaggio_testo, "LumoraProvaMessaggioTesto") ||
            !cerca(al_postato, "LumoraProvaAlPostato") || !cerca(dato, "LumoraProvaDato") ||
            !cerca(dimentica_postati, "LumoraProvaDimenticaPostati")) {
            return "the stand-in runtime lacks its test exports";
        }
        return {};
    }

    ~Runtime() { banco::cancella_registrazioni(); }
};

// ------------------------------------------------------------------ the bare echo

/// The bare handler: every string message goes straight back to the page.
class Eco final : public OggettoCom<ICoreWebView2WebMessageReceivedEventHandler> {
public:
    HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* mittente,
                                     ICoreWebView2WebMessageReceivedEventArgs* a) override {
        LPWSTR testo = nullptr;
        if (SUCCEEDED(a->TryGetWebMessageAsString(&testo)) && testo != nullptr)
            mittente->PostWebMessageAsString(testo);
        CoTaskMemFree(testo);
        return S_OK;
    }
};

/// A webview of a plain window, from an environment of its own, with the echo as its
/// only message handler.
struct WebviewNuda {
    HWND finestra = nullptr;
    Com<ICoreWebView2Environment> ambiente;
    Com<ICoreWebView2Controller> controller;
    Com<ICoreWebView2> webview;

    std::string prepara(const fs::path& programma) {
        finestra = CreateWindowExW(0, L"STATIC", L"nuda", WS_OVERLAPPEDWINDOW, 0, 0, 320, 240,
                                   nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
        if (finestra == nullptr) return "cannot make the bare webview's window";
        ParametriAmbiente parametri;
        parametri.cartella_programma = programma;
        std::string errore = "the environment did not complete";
        crea_ambiente(parametri, [&](EsitoAmbiente esito) {
            if (!esito || !esito->ambiente) {
                errore = "no environment: " + esito.testo_errore();
                return;
            }
            ambiente = std::move(esito->ambiente);
            errore.clear();
        });
        if (!errore.empty()) return errore;
        auto fatto = GestoreControllerCreato::crea(
            [this](HRESULT codice, ICoreWebView2Controller* c) -> HRESULT {
                if (SUCCEEDED(codice) && c != nullptr) {
                    c->AddRef();
                    controller = Com<ICoreWebView2Controller>(c);
                }
                return S_OK;
            });
        if (FAILED(ambiente->CreateCoreWebView2Controller(finestra, fatto.get())) || !controller)
            return "no controller for the bare webview";
        if (FAILED(controller->get_CoreWebView2(webview.indirizzo())) || !webview)
            return "no bare webview";
        Com<Eco> eco(new Eco());
        EventRegistrationToken gettone{};
        if (FAILED(webview->add_WebMessageReceived(eco.get(), &gettone)))
            return "the bare webview took no handler";
        return {};
    }

    ~WebviewNuda() {
        webview.reimposta();
        if (controller) controller->Close();
        controller.reimposta();
        if (finestra != nullptr) DestroyWindow(finestra);
    }
};

// ------------------------------------------------------------------ the page

/// What the page learns of the strings posted to it.
struct Pagina {
    bool risposto = false;
    Orologio::time_point arrivo;

    static void al_postato(void* dati, LPCWSTR) {
        auto* pagina = static_cast<Pagina*>(dati);
        pagina->arrivo = Orologio::now();
        pagina->risposto = true;
    }
};

/// The argument object of call `i`, as the page's JSON writer makes it.
std::string argomenti(std::uint64_t i) {
    return "{\"i\":" + std::to_string(i) + ",\"testo\":\"andata e ritorno\"}";
}

/// Call `id` as the page's relay posts it (no URL: the host takes the source).
std::wstring chiamata(std::uint64_t id) {
    std::string testo(1, '\n');
    testo += std::to_string(id);
    testo += "\n\"eco\"\na";
    testo += argomenti(id);
    return utf8_a_utf16(testo);
}

/// One side: a webview, the calls it was sent and the times of their round trips.
struct Lato {
    using Atteso = std::wstring (*)(std::uint64_t id);
    Lato(const char* n, Atteso a) : nome(n), atteso(a) {}

    const char* nome;
    /// The answer the page expects to call `id` (the message itself for the echo).
    Atteso atteso;
    ICoreWebView2* webview = nullptr;
    Pagina pagina;
    std::uint64_t prossimo = 1;
    std::vector<double> giri;
    /// The part of each round trip until the message handler returned.
    std::vector<double> consegne;
};

std::wstring risposta_eco(std::uint64_t id) {
    return utf8_a_utf16(shell::ponte::messaggio_risposta(id, true, argomenti(id)));
}

/// Sends `quante` calls one after the other, each once the one before was answered,
/// and checks the answers; `conta` keeps their times. An error text, empty when every
/// call got its answer.
std::string blocco(const Runtime& runtime, Lato& lato, int quante, bool conta) {
    std::vector<std::wstring> testi;
    testi.reserve(static_cast<std::size_t>(quante));
    const std::uint64_t primo = lato.prossimo;
    for (int i = 0; i < quante; ++i) testi.push_back(chiamata(lato.prossimo++));
    runtime.dimentica_postati(lato.webview);
    runtime.al_postato(lato.webview, &Pagina::al_postato, &lato.pagina);

    std::string errore;
    for (const std::wstring& testo : testi) {
        lato.pagina.risposto = false;
        const auto inizio = Orologio::now();
        runtime.messaggio_testo(lato.webview, SORGENTE, testo.c_str());
        const auto consegnato = Orologio::now();
        // The page waits for its answer; the UI thread goes on with its messages.
        MSG messaggio{};
        while (!lato.pagina.risposto) {
            const BOOL letto = GetMessageW(&messaggio, nullptr, 0, 0);
            if (letto == 0 || letto == -1) {
                if (letto == 0) PostQuitMessage(static_cast<int>(messaggio.wParam));
                errore = "the loop ended during a call";
                break;
            }
            TranslateMessage(&messaggio);
            DispatchMessageW(&messaggio);
            if (!lato.pagina.risposto && Orologio::now() - inizio > LIMITE_CHIAMATA) {
                errore = "a call got no answer";
                break;
            }
        }
        if (!errore.empty()) break;
        if (conta) {
            lato.giri.push_back(
                std::chrono::duration<double, std::micro>(lato.pagina.arrivo - inizio).count());
            lato.consegne.push_back(
                std::chrono::duration<double, std::micro>(consegnato - inizio).count());
        }
    }
    runtime.al_postato(lato.webview, nullptr, nullptr);
    if (!errore.empty()) return std::string(lato.nome) + ": " + errore;

    for (int i = 0; i < quante; ++i) {
        const std::uint64_t id = primo + static_cast<std::uint64_t>(i);
        const wchar_t* postato = runtime.dato(lato.webview, 2, i);
        if (postato == nullptr || postato != lato.atteso(id)) {
            return std::string(lato.nome) + ": call " + std::to_string(id) + " was answered with " +
                   (postato ? sistema::win32::utf16_a_utf8(postato) : std::string("nothing"));
        }
    }
    return {};
}

void stampa(const Lato& noi, const Lato& nudo) {
    const auto& a = noi.giri;
    const auto& b = nudo.giri;
    const double mediana = percentile(a, 0.50);
    const double p99 = percentile(a, 0.99);
    const double mediana_nudo = percentile(b, 0.50);
    const double p99_nudo = percentile(b, 0.99);
    std::printf(
        "page -> native -> page round trips on the stand-in runtime: %zu + %zu in %d blocks\n",
        a.size(), b.size(), BLOCCHI);
    std::printf("ours (host, permission check, dispatcher, answer):\n");
    std::printf("  median: %.2f us\n", mediana);
    std::printf("  p99:    %.2f us\n", p99);
    std::printf("  min:    %.2f us   max: %.2f us\n", *std::min_element(a.begin(), a.end()),
                *std::max_element(a.begin(), a.end()));
    std::printf("  of which until the message handler returned: median %.2f us, p99 %.2f us\n",
                percentile(noi.consegne, 0.50), percentile(noi.consegne, 0.99));
    std::printf("bare echo (a WebMessageReceived handler posting the message back):\n");
    std::printf("  median: %.2f us\n", mediana_nudo);
    std::printf("  p99:    %.2f us\n", p99_nudo);
    std::printf("  min:    %.2f us   max: %.2f us\n", *std::min_element(b.begin(), b.end()),
                *std::max_element(b.begin(), b.end()));
    std::printf(
        "percentiles 90 / 95 / 99.9, ours: %.2f / %.2f / %.2f us, bare: %.2f / %.2f / %.2f us\n",
        percentile(a, 0.90), percentile(a, 0.95), percentile(a, 0.999), percentile(b, 0.90),
        percentile(b, 0.95), percentile(b, 0.999));
    // The bare echo is a function call on the stand-in, with no engine behind it: a ratio
    // to it says nothing of what a user meets. What is tracked is our native side's own
    // cost per call, the round trip less the bare echo's.
    std::printf("ratio median ours/bare: %.2f (no engine on either side)\n",
                mediana / mediana_nudo);
    std::printf("native cost per call: median %.2f us, p99 %.2f us\n", mediana - mediana_nudo,
                p99 - p99_nudo);
    std::printf("TARGET ponte_win32_costo_us %.2f <= 10\n", mediana - mediana_nudo);
    std::printf("TARGET ponte_win32_costo_p99_us %.2f <= 40\n", p99 - p99_nudo);
}

}  // namespace

int main(int argc, char** argv) {
    const int chiamate = argc > 1 ? std::atoi(argv[1]) : 20000;
    if (chiamate < 1) {
        std::fprintf(stderr, "usage: bench_ponte_win32 [calls per side]\n");
        return 2;
    }
    const int per_blocco = std::max(1, chiamate / BLOCCHI);

    Runtime runtime;
    if (const std::string errore = runtime.prepara(); !errore.empty()) {
        std::fprintf(stderr, "stand-in runtime: %s\n", errore.c_str());
        return 1;
    }

    shell::ContestoApp contesto;
    contesto.configurazione.nome_prodotto = "Bench";
    contesto.configurazione.identificatore = "example.lumora.bench.ponte";
    contesto.pacchetto.nome = "Bench";
    contesto.pacchetto.versione = *shell::Versione::analizza("1.0.0");
    contesto.tabella_capacita["eco"] = {
        shell::Concessione{{"bench"}, {}, shell::ModelloUrl("https://sito.example/*")}};

    shell::OpzioniWin32 opzioni;
    OpzioniWebView2 o;
    o.cartella_programma = runtime.programma;
    opzioni.fabbrica_contenuto = fabbrica_webview2(std::move(o));

    std::string errore;
    Lato noi("ours", risposta_eco);
    Lato nudo("bare", chiamata);
    shell::Builder builder(shell::crea_backend_win32(std::move(opzioni)));
    builder.lavoratori(1);
    builder.gestore_comandi([](const shell::AppHandle&, shell::ChiamataComando& c) {
        if (c.comando != "eco") return false;
        c.risposta->risolvi(util::json_compatto(std::get<util::JsonOrdinato>(c.payload)));
        return true;
    });
    // The runtime loads the first page later, from the loop: the calls start once it
    // has, or their answers would go to a page that is going.
    bool caricata = false;
    builder.preparazione([&](const shell::AppHandle& app) -> shell::Esito {
        shell::ImpostazioniFinestra f;
        f.etichetta = "bench";
        f.contenuto = shell::ContenutoFinestra::remoto("https://sito.example/bacheca");
        f.dimensione_interna = shell::DimensioneLogica{320, 240};
        f.su_caricamento = [&caricata](const shell::FinestraPtr&, shell::FaseCaricamento fase,
                                       const std::string&) {
            if (fase == shell::FaseCaricamento::Finito) caricata = true;
        };
        auto fatta = app.costruisci_finestra(f);
        if (!fatta) return shell::Esito::errore(fatta.testo_errore());
        const shell::FinestraPtr finestra = fatta.valore();
        // The measurement, once the loop runs.
        app.esegui_su_ui([&, app, finestra] {
            const auto fine = [&](std::string testo) {
                errore = std::move(testo);
                app.esci(errore.empty() ? 0 : 1);
            };
            const auto nativa =
                std::dynamic_pointer_cast<shell::win32::FinestraWin32>(finestra->nativa());
            auto* contenuto =
                nativa ? dynamic_cast<ContenutoWebView2*>(nativa->contenuto()) : nullptr;
            if (contenuto == nullptr || !contenuto->pronto())
                return fine("the window's webview is not ready");
            const auto limite = Orologio::now() + LIMITE_CHIAMATA;
            MSG messaggio{};
            while (!caricata && Orologio::now() < limite &&
                   GetMessageW(&messaggio, nullptr, 0, 0) > 0) {
                TranslateMessage(&messaggio);
                DispatchMessageW(&messaggio);
            }
            if (!caricata) return fine("the window's first page did not load");
            noi.webview = contenuto->webview();
            WebviewNuda nuda;
            if (std::string e = nuda.prepara(runtime.programma); !e.empty()) return fine(e);
            nudo.webview = nuda.webview.get();

            const UINT_PTR sveglia = SetTimer(nullptr, 0, 1000, nullptr);
            std::string e = blocco(runtime, noi, RISCALDAMENTO, false);
            if (e.empty()) e = blocco(runtime, nudo, RISCALDAMENTO, false);
            for (int b = 0; b < BLOCCHI && e.empty(); ++b) {
                Lato& primo = b % 2 == 0 ? noi : nudo;
                Lato& secondo = b % 2 == 0 ? nudo : noi;
                e = blocco(runtime, primo, per_blocco, true);
                if (e.empty()) e = blocco(runtime, secondo, per_blocco, true);
            }
            KillTimer(nullptr, sveglia);
            fine(e);
        });
        return {};
    });
    const auto eseguita = lumora::bench::costruisci_ed_esegui(builder, std::move(contesto));
    if (!eseguita) return 1;
    const int codice = *eseguita;
    if (codice != 0 || !errore.empty() || noi.giri.empty() || nudo.giri.empty()) {
        std::fprintf(stderr, "the run failed: %s\n",
                     errore.empty() ? "no round trips" : errore.c_str());
        return 1;
    }
    stampa(noi, nudo);
    return 0;
}
