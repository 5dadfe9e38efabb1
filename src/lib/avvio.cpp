#include "lib/avvio.hpp"

#include "barra/barra.hpp"
#include "barra/jump_list.hpp"
#include "barra/miniature.hpp"
#include "configurazione/impostazioni.hpp"
#include "aggiornamenti/aggiornamenti.hpp"
#include "aggiornamenti/avvio_automatico.hpp"
#include "aggiornamenti/store.hpp"
#include "lib/azioni.hpp"
#include "lib/collegamenti.hpp"
#include "lib/eventi_finestra.hpp"
#include "menu/finestra_menu.hpp"
#include "base/stato_cliente.hpp"
#include "lib/pagina.hpp"
#include "lib/prima_pagina.hpp"
#include "base/principale.hpp"
#include "lib/rapporto_errore.hpp"
#include "lib/scorciatoie.hpp"
#include "notifiche/identita.hpp"
#include "preferenze/preferenze_app.hpp"
#include "shell/contesto.hpp"
#include "sistema/identita_app.hpp"
#include "sistema/rete.hpp"
#include "util/fatale.hpp"
#include "util/file.hpp"
#include "util/url.hpp"

namespace lumora {

namespace {

constexpr std::string_view ETICHETTA_PRINCIPALE = "main";
constexpr std::string_view ID_TRAY = "kx-tray";
constexpr shell::Colore SFONDO_PRINCIPALE{14, 9, 6, 255};

bool argomento_presente(const shell::AppHandle& app, std::string_view cercato) {
    for (const auto& argomento : app.argomenti()) {
        if (argomento == cercato) return true;
    }
    return false;
}

/// The main window with its scripts and hooks, built by the setup step.
shell::Risultato<shell::FinestraPtr> costruisci_principale(
    const shell::AppHandle& app, const shell::ContenutoFinestra& contenuto, bool kiosk) {
    const bool visibile = !argomento_presente(app, "--nascosta") || kiosk;
    shell::CostruttoreFinestra costruttore(std::string(ETICHETTA_PRINCIPALE), contenuto);
    imposta_argomenti_browser(costruttore)
        .decorazioni(false)
        .ombra(true)
        .titolo(std::string(configurazione::NOME_PRODOTTO))
        .dimensione_interna(1280, 820)
        .dimensione_minima(900, 600)
        .colore_sfondo(SFONDO_PRINCIPALE)
        .visibile(visibile)
        .schermo_intero(kiosk)
        .nella_barra(!kiosk)
        .script_avvio(script_ponte_sito())
        .script_avvio(script_globali_desktop(kiosk))
        .script_avvio(script_barra_titolo())
        .filtro_navigazione(filtro_navigazione(app))
        .origini_navigazione(origini_navigazione())
        .su_caricamento(su_caricamento_pagina);
    return costruttore.costruisci(app);
}

/// The tray icon "kx-tray", the last thing the setup step builds.
shell::Esito crea_icona_tray(const shell::AppHandle& app) {
    const auto& icona = app.contesto().icona_predefinita;
    if (!icona) util::errore_fatale("icona dell'app");
    shell::ImpostazioniTray impostazioni;
    impostazioni.id = std::string(ID_TRAY);
    impostazioni.icona = *icona;
    impostazioni.tooltip = std::string(configurazione::NOME_PRODOTTO);
    impostazioni.menu_con_click_sinistro = false;
    impostazioni.su_evento = su_evento_tray;
    // No native menu on a left click; the icon's own menu serves the hosts that show an
    // item's menu on a right click instead of reporting it.
    impostazioni.menu = voci_menu_tray();
    impostazioni.su_menu = su_menu_tray;
    auto fatta = app.costruisci_tray(impostazioni);
    if (!fatta) return shell::Esito::errore(fatta.testo_errore());
    return {};
}

}  // namespace

std::string scegli_prima_pagina(const shell::AppHandle& app, bool kiosk) {
    if (kiosk) {
        const Preferenze preferenze = leggi_preferenze(app);
        if (!preferenze.kiosk_path.empty() && preferenze.kiosk_path.front() == '/')
            return preferenze.kiosk_path;
        return "/";
    }
    std::string testo;
    if (const auto percorso = percorso_ultima_pagina(app)) {
        if (auto letto = util::leggi_file(*percorso)) testo = std::move(*letto);
    }
    return prima_pagina_da_ricordo(testo);
}

std::string percorso_con_modo(const std::string& prima_pagina, std::string_view modo) {
    if (prima_pagina == "/") return "/?app=" + std::string(modo);
    const char* separatore = prima_pagina.find('?') != std::string::npos ? "&app=" : "?app=";
    return prima_pagina + separatore + std::string(modo);
}

shell::ContenutoFinestra contenuto_principale(bool sonda_riuscita, const std::string& prima_pagina,
                                              std::string_view modo) {
    if (!sonda_riuscita) {
        return shell::ContenutoFinestra::locale(
            prima_pagina == "/" ? "index.html" : "index.html?p=" + prima_pagina);
    }
    const std::string testo =
        std::string(configurazione::URL_SITO) + percorso_con_modo(prima_pagina, modo);
    const auto url = util::Url::analizza(testo);
    if (!url) util::errore_fatale("url sito: " + url.testo_errore());
    return shell::ContenutoFinestra::remoto(url->href());
}

bool sonda_sito(std::string_view url_sito, std::chrono::milliseconds limite) {
    const auto url = util::Url::analizza(url_sito);
    if (!url || url->hostname().empty()) return false;
    std::string host = url->hostname();
    if (host.size() > 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    const std::string porta = std::to_string(url->port_numero().value_or(443));
    return sistema::connetti_tcp(host, porta, limite).ok();
}

shell::Esito prepara_app(const shell::AppHandle& app) {
    // Leftovers of writes cut short in earlier runs (a second launch never gets here).
    if (const auto dati = app.cartella_dati()) util::rimuovi_temporanei_abbandonati(*dati);

    // An existing start-at-login entry names the program that runs now.
    ripara_avvio_run();

    // Outside a packaged install, the identity under which Windows shows the toasts
    // (the application identifier), before any window exists.
    if (!famiglia_pacchetto()) {
        const auto& configurazione = app.contesto().configurazione;
        sistema::registra_identita_app(configurazione.identificatore, configurazione.nome_prodotto);
    }

    // Preferences, crash hook.
    carica_preferenze(app);
    installa_rapporto_errore(app);

    // Kiosk mode, decided once for the whole setup.
    const bool kiosk = kiosk_attivo(app);
    if (kiosk) stato_cliente(app).kiosk = true;

    // First page, probe, content.
    const std::string prima_pagina = scegli_prima_pagina(app, kiosk);
    const std::string_view modo = kiosk ? "kiosk" : "desktop";
    const bool sonda = sonda_sito(configurazione::URL_SITO);
    const shell::ContenutoFinestra contenuto = contenuto_principale(sonda, prima_pagina, modo);

    // The main window; a failure ends the setup.
    auto principale = costruisci_principale(app, contenuto, kiosk);
    if (!principale) return shell::Esito::errore(principale.testo_errore());

    // Finish it.
    {
        shell::FinestraPtr finestra = principale.valore();
        // Cosmetic: a window that keeps its decorations or its full screen still works.
        (void)finestra->imposta_decorazioni(false);
        if (!kiosk) (void)finestra->imposta_schermo_intero(false);
        // A refused timer means the application is closing: nothing to re-inject.
        (void)reinietta_barra_titolo(app, finestra);
    }

    // The taskbar's jump list and the thumbnail toolbar; each leaves itself out
    // where the taskbar does not have them.
    imposta_jump_list(app);
    prepara_barra_miniature(app);

    // A deep link on the command line.
    if (const auto collegamento = collegamento_da_argomenti(app.argomenti()))
        gestisci_collegamento(app, *collegamento);

    // The global shortcuts.
    registra_scorciatoie(app);

    // The URL scheme, outside a packaged install.
    if (!famiglia_pacchetto()) {
        if (auto* collegamenti = app.stato<shell::CollegamentiProfondi>()) {
            if (const auto schemi = collegamenti->schemi()) {
                for (const auto& schema : *schemi) {
                    if (!collegamenti->registra(schema)) break;
                }
            }
        }
    }

    // Links the deep-link plugin announces while the client runs. The application keeps
    // its listeners: a weak handle.
    app.ascolta(shell::EVENTO_NUOVO_COLLEGAMENTO,
                [debole = app.debole()](const std::string& payload) {
                    if (const shell::AppHandle viva = debole.forte(); viva.valido())
                        su_nuovo_collegamento(viva, payload);
                });

    // The tray icon; a failure ends the setup.
    if (shell::Esito tray = crea_icona_tray(app); !tray) return tray;

    // The hidden menu window, made 2 s after start.
    app.gestisci<GanciMenu>(GanciMenu{chiudi_menu, [](const shell::AppHandle& a) {
                                          return stato_finestra_menu(a).aperto_ms.load();
                                      }});
    app.gestisci<GanciAzioni>(GanciAzioni{[](const shell::AppHandle&) { return avvio_attivo(); },
                                          [](const shell::AppHandle& a) { cambia_avvio(a); },
                                          [](const shell::AppHandle& a, bool manuale) {
                                              avvia_controllo_aggiornamenti(a, manuale);
                                          }});
    if (!precrea_finestra_menu(app)) util::errore_fatale("failed to spawn thread");

    // In a packaged install, the Store update check.
    if (famiglia_pacchetto()) {
        if (!controlla_aggiornamenti_store(app)) util::errore_fatale("failed to spawn thread");
    }

    // Outside a packaged install, the self-update schedule.
    if (!famiglia_pacchetto()) pianifica_aggiornamenti(app);

    return {};
}

}  // namespace lumora
