#pragma once
// Deep links of the client's URL scheme: the router, the second launch's hand-over,
// the deep-link plugin's event and the scan of the command line at start.
//
// Every navigation a link asks for goes through naviga_principale: the site's origin
// and a "/"-path joined as text and parsed, never resolved against a base, and never
// loaded when it would leave the site.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/app.hpp"

namespace lumora {

/// What a deep link begins with (15 bytes, compared byte for byte).
inline constexpr std::string_view PREFISSO_COLLEGAMENTO = "lumoraeorzet://";
/// The longest deep link routed, in bytes; a longer one is ignored whole.
inline constexpr std::size_t MASSIMO_COLLEGAMENTO = 8 * 1024;

/// The first argument, in order and the program path included, that is a deep link
/// (begins with PREFISSO_COLLEGAMENTO); none when there is none.
std::optional<std::string> collegamento_da_argomenti(const std::vector<std::string>& argomenti);

/// A second launch handed over its arguments (program path first): the main window
/// comes to the front, then the first deep link among them is routed. The working
/// folder is not used.
void su_seconda_istanza(const shell::AppHandle& app, const std::vector<std::string>& argomenti,
                        const std::string& cartella);

/// The deep-link plugin announced links: `payload` is a JSON array of URL strings.
/// The first one is routed in its normalised form; a payload that is not such an
/// array (any element not a string that parses as a URL, or longer than
/// MASSIMO_COLLEGAMENTO) is ignored whole.
void su_nuovo_collegamento(const shell::AppHandle& app, const std::string& payload);

/// Routes one deep link: kiosk, share, discord, azione/mute, azione/musica,
/// azione/lettore, and any other path opened on the site in the main window. A text
/// that does not begin with PREFISSO_COLLEGAMENTO, or is longer than
/// MASSIMO_COLLEGAMENTO, is ignored.
void gestisci_collegamento(const shell::AppHandle& app, const std::string& collegamento);

/// The site path a share link opens (the destination of the share route) and the
/// shared text, from the link's query.
struct Condivisione {
    std::string destinazione;
    std::string testo;
};
Condivisione analizza_condivisione(std::string_view query);

/// A query value decoded: "+" is a space, "%" and two hexadecimal digits a byte, any
/// other "%" stays; the bytes are then read as UTF-8 (ill-formed sequences U+FFFD).
std::string decodifica_valore(std::string_view valore);

}  // namespace lumora
