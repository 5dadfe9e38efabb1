/*
 * Builds the table that says which window, on which page origin, may call which command. Each
 * client command yields an allow and a deny permission, and four capabilities name the allow ones
 * by identifier and list shell commands directly. The expansion looks the identifiers up in the
 * manifest and writes one entry per window, origin and command. Nothing is cached, so each call
 * builds its result anew.
 */
#include "configurazione/capacita.hpp"

#include <algorithm>

#include "configurazione/impostazioni.hpp"
#include "shell/comandi_shell.hpp"

namespace lumora::configurazione {

namespace {

// Names that differ just in '_' against '-' would end up with the same identifier, and the lookup
// in espandi_capacita takes the first match.
std::string con_trattini(std::string_view comando) {
    std::string nome(comando);
    std::replace(nome.begin(), nome.end(), '_', '-');
    return nome;
}

// Goes through the same function as permessi_app, so the identifiers match by construction. A
// misspelt command still compiles but finds no permission and grants nothing.
std::vector<std::string> consenti(std::initializer_list<std::string_view> comandi) {
    std::vector<std::string> permessi;
    for (auto c : comandi) permessi.push_back(identificatore_consenti(c));
    return permessi;
}

// Copies the views, not their text, so the strings behind the groups must outlive the result.
std::vector<std::string_view> comandi_shell(
    std::initializer_list<std::span<const std::string_view>> gruppi) {
    std::vector<std::string_view> comandi;
    for (auto gruppo : gruppi) comandi.insert(comandi.end(), gruppo.begin(), gruppo.end());
    return comandi;
}

}  // namespace

std::string identificatore_consenti(std::string_view comando) {
    return "allow-" + con_trattini(comando);
}
std::string identificatore_nega(std::string_view comando) {
    return "deny-" + con_trattini(comando);
}

std::vector<shell::Permesso> permessi_app() {
    std::vector<shell::Permesso> permessi;
    permessi.reserve(COMANDI_CLIENT.size() * 2);
    for (auto comando : COMANDI_CLIENT) {
        // The pair for "apri_app" is "allow-apri-app", with the command in its allowed list, and
        // "deny-apri-app", whose allowed list is empty.
        permessi.push_back({identificatore_consenti(comando), {std::string(comando)}, {}});
        permessi.push_back({identificatore_nega(comando), {}, {std::string(comando)}});
    }
    std::sort(permessi.begin(), permessi.end(),
              [](const shell::Permesso& a, const shell::Permesso& b) {
                  return a.identificatore < b.identificatore;
              });
    return permessi;
}

Capacita capacita_main() {
    return {"main", true,
            consenti({"apri_discord", "apri_film_pip", "apri_lettore", "apri_store",
                      "crash_precedente", "film_pip_chiudi", "finestra", "finestra_stato",
                      "media_state", "notify", "open_external", "salva_bytes", "salva_media",
                      "schermo_intero", "set_activity", "set_unread", "stato_aggiornamento"}),
            comandi_shell({shell::comandi::PREDEFINITI})};
}

// Holds no client permission: film_pip_chiudi is granted to the main window, not to this one.
Capacita capacita_film_pip() {
    return {"film-pip",
            true,
            {},
            comandi_shell({shell::comandi::PREDEFINITI, shell::comandi::OPERAZIONI_FILM_PIP})};
}

Capacita capacita_lettore() {
    return {"lettore", false,
            consenti({"apri_app", "lettore_chiudi", "media_mute", "media_seek", "media_stato",
                      "media_toggle", "media_volume"}),
            comandi_shell({shell::comandi::PREDEFINITI, shell::comandi::OPERAZIONI_LETTORE})};
}

Capacita capacita_menu() {
    return {"menu", false, consenti({"menu_azione", "menu_chiudi", "menu_misura", "menu_stato"}),
            comandi_shell({shell::comandi::PREDEFINITI})};
}

std::vector<Capacita> capacita() {
    return {capacita_main(), capacita_film_pip(), capacita_lettore(), capacita_menu()};
}

shell::TabellaCapacita espandi_capacita(std::span<const Capacita> capacita,
                                        std::span<const shell::Permesso> manifesto,
                                        std::span<const std::string_view> origini) {
    // The origin patterns are built once here and copied into each entry that needs them.
    std::vector<shell::OrigineConcessione> remote;
    for (auto o : origini) remote.emplace_back(shell::ModelloUrl(std::string(o)));

    shell::TabellaCapacita tabella;
    for (const Capacita& c : capacita) {
        std::vector<std::string> comandi;
        for (const auto& id : c.permessi) {
            const auto p = std::find_if(
                manifesto.begin(), manifesto.end(),
                [&](const shell::Permesso& permesso) { return permesso.identificatore == id; });
            if (p != manifesto.end())
                comandi.insert(comandi.end(), p->consentiti.begin(), p->consentiti.end());
        }
        comandi.insert(comandi.end(), c.comandi_shell.begin(), c.comandi_shell.end());

        for (const auto& comando : comandi) {
            // The first grant creates the list and later capabilities append to it, so their order
            // is kept. With two site origins, a command listed once in all four capabilities gets
            // 3 + 3 + 1 + 1 = 8 entries. Repeats are not merged.
            auto& voci = tabella[comando];
            const std::vector<std::string> finestre{std::string(c.finestra)};
            voci.push_back({finestre, {}, shell::OrigineLocale{}});
            if (c.origini_sito) {
                for (const auto& o : remote) voci.push_back({finestre, {}, o});
            }
        }
    }
    return tabella;
}

shell::TabellaCapacita tabella_capacita() {
    const auto manifesto = permessi_app();
    const auto tutte = capacita();
    return espandi_capacita(tutte, manifesto, origini_sito);
}

}  // namespace lumora::configurazione
