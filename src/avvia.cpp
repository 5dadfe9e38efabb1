#include "avvia.hpp"

#include <cstdio>
#include <cstdlib>
#include <optional>

#include "configurazione/contesto.hpp"
#include "download/stato_download.hpp"
#include "lib/avvio.hpp"
#include "lib/collegamenti.hpp"
#include "lib/comandi.hpp"
#include "lib/eventi_finestra.hpp"
#include "lib/scorciatoie.hpp"
#include "base/principale.hpp"
#include "presenza/ciclo_presenza.hpp"
#include "presenza/messaggio.hpp"
#include "shell/contesto.hpp"
#ifdef _WIN32
#include "shell/win32/backend_win32.hpp"
#include "shell/win32/plugin/registrati.hpp"
#include "shell/win32/webview2/contenuto_webview2.hpp"
#ifdef LUMORA_BUILD_PROVA
#include "pagina_prova.hpp"
#endif
#else
#include "shell/gtk/backend_gtk.hpp"
#include "shell/gtk/plugin/apritore.hpp"
#include "shell/gtk/plugin/collegamenti.hpp"
#include "shell/gtk/plugin/istanza_singola.hpp"
#include "shell/gtk/plugin/notifiche.hpp"
#include "shell/gtk/plugin/registrati.hpp"
#include "shell/gtk/plugin/scorciatoie.hpp"
#include "shell/gtk/rasterizzazione.hpp"
#endif
#include "shell/stato_finestre.hpp"
#include "sistema/processo_nativo.hpp"
#include "util/fatale.hpp"

namespace lumora {

namespace {

constexpr std::size_t PILA_CONFIGURAZIONE = 8u * 1024u * 1024u;

/// Builds the context on a thread with an 8 MiB stack and waits for it.
std::optional<shell::ContestoApp> contesto_su_pila_grande() {
    std::optional<shell::ContestoApp> contesto;
    if (!sistema::esegui_con_pila(PILA_CONFIGURAZIONE,
                                  [&contesto] { contesto = configurazione::crea_contesto(); })) {
        util::errore_fatale("unable to create thread with 8MiB stack");
    }
    return contesto;
}

#ifdef _WIN32
/// Every window's page on WebView2; without a usable runtime the windows say why.
std::unique_ptr<shell::Backend> crea_backend() {
    shell::OpzioniWin32 opzioni;
#ifdef LUMORA_BUILD_PROVA
    // Test builds only: the pages' calls come from the end-to-end scripts.
    opzioni.fabbrica_contenuto = prova::fabbrica_pagina_prova();
#else
    opzioni.fabbrica_contenuto =
        shell::win32::webview2::fabbrica_webview2(shell::win32::webview2::opzioni_programma());
#endif
    return shell::crea_backend_win32(std::move(opzioni));
}
#else
shell::OpzioniGtk opzioni_backend() {
    shell::OpzioniGtk opzioni;
#ifdef LUMORA_BUILD_PROVA
    // Test builds only: the loopback fixture site's certificate, for its host alone.
    if (const char* pem = std::getenv("LUMORA_PROVA_CERTIFICATO")) {
        if (const char* host = std::getenv("LUMORA_PROVA_HOST"))
            opzioni.certificati_fidati.push_back({host, pem});
    }
    opzioni.console_su_stdout = std::getenv("LUMORA_PROVA_CONSOLE") != nullptr;
#endif
    return opzioni;
}

std::unique_ptr<shell::Backend> crea_backend() {
    // Before any web process and any thread of ours: it sets the environment they inherit.
    shell::gtk::scegli_rasterizzazione();
    return shell::crea_backend_gtk(opzioni_backend());
}
#endif

/// The window state is kept for the main window only: the mini player, the film
/// window and the menu are placed by their own code, and a window with nothing
/// stored would otherwise be shown the moment it is built (the menu is built hidden).
shell::ImpostazioniStatoFinestre impostazioni_stato_finestre() {
    shell::ImpostazioniStatoFinestre impostazioni;
    impostazioni.nome_file = ".window-state.json";
    impostazioni.escluse = {"film-pip", "lettore", "menu"};
    return impostazioni;
}

/// Started at login with the main window hidden; entered under the application's name.
shell::ImpostazioniAvvioAutomatico impostazioni_avvio_automatico() {
    shell::ImpostazioniAvvioAutomatico impostazioni;
    impostazioni.argomenti = {"--nascosta"};
    return impostazioni;
}

}  // namespace

void registra_plugin(shell::Builder& builder) {
#ifdef _WIN32
    shell::win32::registra_plugin_win32(builder, {su_seconda_istanza, impostazioni_stato_finestre(),
                                                  impostazioni_avvio_automatico(), su_scorciatoia});
#else
    builder.plugin(shell::gtk::plugin_istanza_singola(su_seconda_istanza))
        .plugin(shell::gtk::plugin_collegamenti())
        .plugin(shell::gtk::plugin_notifiche())
        .plugin(shell::gtk::plugin_apritore())
        .plugin(std::make_unique<shell::PluginStatoFinestre>(impostazioni_stato_finestre()))
        .plugin(shell::gtk::plugin_avvio_automatico(impostazioni_avvio_automatico()))
        .plugin(shell::gtk::plugin_aggiornatore())
        .plugin(shell::gtk::plugin_processo())
        .plugin(shell::gtk::plugin_scorciatoie(su_scorciatoia));
#endif
}

#ifdef LUMORA_BUILD_PROVA
namespace prova_guasti {

// Never equal to a level reached: keeps the recursion finite in the compiler's eyes.
volatile int g_livello_finale = -1;

/// Recurses until the thread's stack runs out; each level keeps a buffer live.
[[gnu::noinline]] int sprofonda(int livello) {
    volatile char blocco[1024];
    blocco[0] = static_cast<char>(livello);
    if (livello == g_livello_finale) return blocco[0];
    return sprofonda(livello + 1) + blocco[0];
}

/// Test builds only: with LUMORA_PROVA_ESAURISCI_PILA_MS set, the UI thread runs out
/// of stack that many milliseconds after the setup, as a runaway recursion would.
shell::Esito prepara_con_guasti(const shell::AppHandle& app) {
    shell::Esito esito = prepara_app(app);
    if (const char* ms = std::getenv("LUMORA_PROVA_ESAURISCI_PILA_MS")) {
        // Refused only while the application ends, when there is no fault left to show.
        (void)app.dopo(util::Millisecondi(std::strtol(ms, nullptr, 10)),
                       [app] { (void)app.esegui_su_ui([] { (void)sprofonda(0); }); });
    }
    return esito;
}

}  // namespace prova_guasti
#endif

int avvia(int argc, char** argv) {
    std::vector<std::string> argomenti(argv, argv + argc);

    // The builder and the plugins, the single instance first.
    shell::Builder builder(crea_backend());
    builder.argomenti(argomenti);
    registra_plugin(builder);

    // The managed state.
    builder.gestisci<StatoDownload>();

    // The callbacks.
    builder
        .gestore_comandi(gestore_comandi)
#ifdef LUMORA_BUILD_PROVA
        .preparazione(prova_guasti::prepara_con_guasti)
#else
        .preparazione(prepara_app)
#endif
        .su_evento_finestra(su_evento_finestra);

    // The compiled-in configuration.
    auto contesto = contesto_su_pila_grande();
    if (!contesto) {
        std::fputs("the configuration thread ended without a context\n", stderr);
        std::exit(101);
    }

    // Build and run.
    auto applicazione = builder.costruisci(std::move(*contesto));
    if (!applicazione) util::errore_fatale("avvio di Lumora: " + applicazione.testo_errore());
    // The presence runs on the application's task runtime, from before the setup step.
    avvia_presenza(applicazione.valore().handle());
    return applicazione.valore().esegui();
}

}  // namespace lumora
