#pragma once
// The build settings of this client (CMake cache variables, see
// cmake/Impostazioni.cmake) and the fixed values of its identity.

#include <array>
#include <string_view>

namespace lumora::configurazione {

inline constexpr std::string_view NOME_PRODOTTO = "Lumora";
inline constexpr std::string_view VERSIONE = "0.6.5";
/// The client's URL scheme (links "lumoraeorzet://...").
inline constexpr std::string_view SCHEMA_URL = "lumoraeorzet";
/// Path of the update document on the site's origin.
inline constexpr std::string_view PERCORSO_AGGIORNAMENTI = "/download/latest.json";

/// The site's origin: "https://" + host, no trailing slash.
extern const std::string_view URL_SITO;
/// The three product domains: the main domain, the second domain, and the product
/// name under the second top-level domain.
extern const std::array<std::string_view, 3> DOMINI_PRODOTTO;
/// The site's origins as URL patterns "https://" + host + "/*", in this order: the
/// host of URL_SITO, the main domain, "beta." + main domain, "www." + second domain,
/// the second domain, "www." + third domain, the third domain.
extern const std::array<std::string_view, 7> origini_sito;
/// Invitation link to the Discord server.
extern const std::string_view URL_INVITO_DISCORD;
/// Discord application id of the presence.
extern const std::string_view DISCORD_APP_ID;
/// Large image of the presence.
extern const std::string_view URL_ICONA_PRESENZA;
/// Application identifier (reverse-domain form); names the data folder.
extern const std::string_view IDENTIFICATORE;
/// The client's product id in the Store (its product page is
/// "ms-windows-store://pdp/?productid=" followed by it).
extern const std::string_view ID_PRODOTTO_STORE;
/// The updater's public key: Base64 of a two-line minisign public-key file.
extern const std::string_view CHIAVE_PUBBLICA;

}  // namespace lumora::configurazione
