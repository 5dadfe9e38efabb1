/*
 * Defines the settings that the public header declares extern, taking each value from the
 * generated header, so code that uses them need not include the generated one.
 */
#include "configurazione/impostazioni.hpp"

// Written by lumora_aggiungi_configurazione into this library's own build folder.
#include "impostazioni_generate.hpp"

namespace lumora::configurazione {

// The extern declarations included above give these const objects external linkage; without them
// each would be private to this file.
const std::string_view URL_SITO = generato::URL_SITO;
const std::array<std::string_view, 3> DOMINI_PRODOTTO = generato::DOMINI_PRODOTTO;
const std::array<std::string_view, 7> origini_sito = generato::ORIGINI_SITO;
const std::string_view URL_INVITO_DISCORD = generato::URL_INVITO_DISCORD;
const std::string_view DISCORD_APP_ID = generato::DISCORD_APP_ID;
const std::string_view URL_ICONA_PRESENZA = generato::URL_ICONA_PRESENZA;
const std::string_view IDENTIFICATORE = generato::IDENTIFICATORE;
const std::string_view CHIAVE_PUBBLICA = generato::CHIAVE_PUBBLICA;
const std::string_view ID_PRODOTTO_STORE = generato::ID_PRODOTTO_STORE;

}  // namespace lumora::configurazione
