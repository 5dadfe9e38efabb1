#pragma once
// JSON values (nlohmann-json) and their compact text.

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace lumora::util {

/// Objects keep their members sorted by key.
using Json = nlohmann::json;
/// Objects keep their members in insertion order.
using JsonOrdinato = nlohmann::ordered_json;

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
