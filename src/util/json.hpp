#pragma once
// JSON values (nlohmann-json), their compact text, and the one bounded reader of JSON
// that comes from outside the process (pages, files, other programs, the network).

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "util/esito.hpp"

namespace lumora::util {

/// Objects keep their members sorted by key.
using Json = nlohmann::json;
/// Objects keep their members in insertion order.
using JsonOrdinato = nlohmann::ordered_json;

/// The deepest nesting of arrays and objects that the readers below accept: a value
/// may lie inside at most 128 of them ("[]" is 1 deep, "{"a":[1]}" 2). Copying,
/// comparing or writing a value recurses once per level, so text nested deeper is
/// refused before anything is built: 128 levels cost a few kilobytes of stack on any
/// thread, and no JSON that this client reads comes near them.
inline constexpr std::size_t PROFONDITA_MASSIMA_JSON = 128;

/// Why a text was refused.
enum class ErroreJson {
    NonJson,         ///< not one JSON value with white space around it and nothing else
    TroppoProfondo,  ///< arrays and objects nested deeper than PROFONDITA_MASSIMA_JSON
};

/// "not JSON", or "nested deeper than 128 levels".
std::string testo_errore_json(ErroreJson errore);

/// The cheap check that comes before any parse, in one pass over the text and
/// without recursion: TroppoProfondo when arrays and objects (brackets outside
/// strings, escapes followed) nest deeper than PROFONDITA_MASSIMA_JSON; NonJson when
/// the text holds a NUL byte, which JSON never allows raw and which the parser would
/// take for the end of the text. None when the text may be parsed; it is not yet
/// known to be JSON. For readers that parse on their own; `leggi_json` calls it.
std::optional<ErroreJson> controlla_testo_json(std::string_view testo);

/// Reads the whole of `testo` as one JSON value: white space around it is allowed,
/// anything else after it (a NUL byte too) is refused, and so is nesting deeper than
/// PROFONDITA_MASSIMA_JSON, before any parse. `J` is Json (members sorted by key) or
/// JsonOrdinato (members in the text's order). Never throws for bad input; the error
/// text of a refusal is testo_errore_json of its ErroreJson.
template <typename J = Json>
Risultato<J> leggi_json(std::string_view testo);

extern template Risultato<Json> leggi_json<Json>(std::string_view testo);
extern template Risultato<JsonOrdinato> leggi_json<JsonOrdinato>(std::string_view testo);

/// Whether `leggi_json` would read `testo`, without building the value.
bool json_valido(std::string_view testo);

/// Reads `testo` into an nlohmann SAX handler after the same check as `leggi_json`
/// (depth, NUL byte) and with the same strictness (nothing after the value). An error
/// when the text is refused (testo_errore_json) or the handler stops the read.
template <typename Sax>
Esito leggi_json_sax(std::string_view testo, Sax* sax) {
    if (const auto errore = controlla_testo_json(testo))
        return Esito::errore(testo_errore_json(*errore));
    if (!Json::sax_parse(testo, sax, nlohmann::detail::input_format_t::json, /*strict=*/true))
        return Esito::errore("not JSON, or refused by the reader");
    return {};
}

/// Compact JSON text (no spaces), UTF-8, non-finite numbers written as null. Invalid
/// UTF-8 in strings and keys is written as U+FFFD; this never throws for that.
std::string json_compatto(const JsonOrdinato& valore);
std::string json_compatto(const Json& valore);

/// A JSON string literal (quotes included) holding `testo`. Invalid UTF-8 becomes U+FFFD.
/// Safe to paste into a script: U+2028 and U+2029 are escaped, and so is "</" (and
/// "<!--"), so the literal can neither end nor confuse an HTML <script> element.
std::string stringa_json(std::string_view testo);

/// Appends JSON's own escape of `c` when it needs one (quote, backslash, control
/// characters, with the short forms \b \f \n \r \t); false, appending nothing, for
/// any other byte.
bool aggiungi_escape_json(std::string& out, char c);

}  // namespace lumora::util
