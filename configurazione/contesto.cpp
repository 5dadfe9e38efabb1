/*
 * Builds one ContestoApp by value from compiled-in constants, generated settings and neighbouring
 * helpers. crea_contesto is the entry point and calls the other two functions for the plugin
 * settings and the page table. Nothing here keeps state between calls, so each call gives a fresh
 * context whose texts are copied from string views into owned strings.
 */
#include "configurazione/contesto.hpp"

#include "configurazione/capacita.hpp"
#include "configurazione/impostazioni.hpp"
#include "configurazione/pagine_incorporate.hpp"
#include "sistema/icona.hpp"

namespace lumora::configurazione {

util::JsonOrdinato impostazioni_plugin() {
    util::JsonOrdinato impostazioni = util::JsonOrdinato::object();
    impostazioni["deep-link"]["desktop"]["schemes"] =
        util::JsonOrdinato::array({std::string(SCHEMA_URL)});

    util::JsonOrdinato aggiornamenti = util::JsonOrdinato::object();
    // The origin has no trailing slash and the path starts with one, so plain joining gives
    // exactly one slash between host and "download". Changing either constant's slash breaks the
    // endpoint.
    aggiornamenti["endpoints"] =
        util::JsonOrdinato::array({std::string(URL_SITO) + std::string(PERCORSO_AGGIORNAMENTI)});
    aggiornamenti["pubkey"] = std::string(CHIAVE_PUBBLICA);
    aggiornamenti["windows"]["installMode"] = "passive";
    impostazioni["updater"] = std::move(aggiornamenti);
    return impostazioni;
}

shell::TabellaRisorse tabella_risorse() {
    shell::TabellaRisorse tabella;
    for (const PaginaIncorporata& p : pagine_incorporate()) {
        // The length is passed explicitly because page bytes may be Brotli data, where a zero byte
        // is ordinary and would otherwise end the string early. The bytes go in as embedded,
        // without being unpacked here.
        tabella.aggiungi(std::string(p.chiave),
                         std::string(reinterpret_cast<const char*>(p.dati), p.dimensione));
    }
    return tabella;
}

shell::ContestoApp crea_contesto() {
    shell::ContestoApp contesto;

    shell::ConfigurazioneApp& config = contesto.configurazione;
    config.nome_prodotto = std::string(NOME_PRODOTTO);
    config.versione = std::string(VERSIONE);
    config.identificatore = std::string(IDENTIFICATORE);
    config.cartella_avvio = "../avvio";
    config.icone = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                    "icons/icon.png",  "icons/icon.ico",    "icons/icon.icns"};
    config.impostazioni_plugin = impostazioni_plugin();

    contesto.icona_predefinita = sistema::icona_predefinita();

    // The version text is a constant of this file; a failed parse is impossible.
    contesto.pacchetto = {std::string(NOME_PRODOTTO),
                          shell::Versione::analizza(VERSIONE).value_or(shell::Versione{}), "Lumora",
                          "Lumora per computer", "lumora"};

    contesto.manifesti.emplace(std::string(CHIAVE_MANIFESTO_APP), permessi_app());
    contesto.tabella_capacita = tabella_capacita();
    // The key is the command name itself, so renaming the command without changing this text would
    // leave the limit attached to a name no longer called.
    contesto.limiti_chiamata.emplace(
        "salva_bytes", shell::LimiteChiamata{LIMITE_CHIAMATA_SALVA_BYTES,
                                             std::string(TESTO_SALVATAGGIO_TROPPO_GRANDE)});
    contesto.tabella_risorse = tabella_risorse();
    // The start page asks the site whether it answers before it goes there.
    contesto.connessioni_pagine.emplace("/index.html", std::string(URL_SITO));
    return contesto;
}

}  // namespace lumora::configurazione
