#include "util/json.hpp"

#include "util/utf8.hpp"

namespace lumora::util {
namespace {

template <typename J>
std::string compatto(const J& valore) {
    // The replace handler writes U+FFFD for each maximal ill-formed subpart instead of
    // throwing; non-finite numbers come out as null.
    return valore.dump(-1, ' ', false, J::error_handler_t::replace);
}

void aggiungi_escape_u(std::string& out, unsigned valore) {
    static constexpr char kEsadecimali[] = "0123456789abcdef";
    out += "\\u";
    for (int spostamento = 12; spostamento >= 0; spostamento -= 4) {
        out += kEsadecimali[(valore >> spostamento) & 0xF];
    }
}

}  // namespace

std::string testo_errore_json(ErroreJson errore) {
    switch (errore) {
        case ErroreJson::TroppoProfondo:
            return "nested deeper than " + std::to_string(PROFONDITA_MASSIMA_JSON) + " levels";
        case ErroreJson::NonJson:
            break;
    }
    return "not JSON";
}

std::optional<ErroreJson> controlla_testo_json(std::string_view testo) {
    if (testo.find('\0') != std::string_view::npos) return ErroreJson::NonJson;
    // For text that is JSON this depth is exact: a '"' outside strings always opens
    // one, and inside a string only an unescaped '"' closes it. For other text it may
    // be off, and the parser refuses that text anyway.
    std::size_t profondita = 0;
    bool in_stringa = false;
    for (std::size_t i = 0; i < testo.size(); ++i) {
        const char c = testo[i];
        if (in_stringa) {
            if (c == '\\') {
                ++i;  // the escaped character never closes the string
            } else if (c == '"') {
                in_stringa = false;
            }
            continue;
        }
        switch (c) {
            case '"':
                in_stringa = true;
                break;
            case '[':
            case '{':
                if (++profondita > PROFONDITA_MASSIMA_JSON) return ErroreJson::TroppoProfondo;
                break;
            case ']':
            case '}':
                if (profondita > 0) --profondita;
                break;
            default:
                break;
        }
    }
    return std::nullopt;
}

template <typename J>
Risultato<J> leggi_json(std::string_view testo) {
    if (const auto errore = controlla_testo_json(testo))
        return Risultato<J>::errore(testo_errore_json(*errore));
    J valore = J::parse(testo, nullptr, /*allow_exceptions=*/false);
    if (valore.is_discarded()) return Risultato<J>::errore(testo_errore_json(ErroreJson::NonJson));
    return Risultato<J>(std::move(valore));
}

template Risultato<Json> leggi_json<Json>(std::string_view testo);
template Risultato<JsonOrdinato> leggi_json<JsonOrdinato>(std::string_view testo);

bool json_valido(std::string_view testo) {
    return !controlla_testo_json(testo) && Json::accept(testo);
}

std::string json_compatto(const JsonOrdinato& valore) {
    return compatto(valore);
}

std::string json_compatto(const Json& valore) {
    return compatto(valore);
}

std::string stringa_json(std::string_view testo) {
    const std::string valido = rendi_valido_utf8(testo);
    const std::string_view s = valido;
    std::string out;
    out.reserve(s.size() + 2);
    out += '"';
    for (std::size_t i = 0; i < s.size(); ++i) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (aggiungi_escape_json(out, s[i])) continue;
        switch (c) {
            case '<':
                // "</" could close the <script> element holding the literal, and "<!--"
                // switches the HTML tokenizer into its escaped script states.
                if (s.substr(i + 1, 1) == "/") {
                    out += "<\\/";
                    ++i;
                } else if (s.substr(i + 1, 3) == "!--") {
                    aggiungi_escape_u(out, '<');
                } else {
                    out += '<';
                }
                break;
            case 0xE2:
                // U+2028 and U+2029 end a line in older script engines.
                if (s.substr(i, 3) == "\xE2\x80\xA8" || s.substr(i, 3) == "\xE2\x80\xA9") {
                    aggiungi_escape_u(out, s[i + 2] == '\xA8' ? 0x2028 : 0x2029);
                    i += 2;
                } else {
                    out += static_cast<char>(c);
                }
                break;
            default:
                out += static_cast<char>(c);
        }
    }
    out += '"';
    return out;
}

bool aggiungi_escape_json(std::string& out, char c) {
    switch (c) {
        case '"':
            out += "\\\"";
            return true;
        case '\\':
            out += "\\\\";
            return true;
        case '\b':
            out += "\\b";
            return true;
        case '\f':
            out += "\\f";
            return true;
        case '\n':
            out += "\\n";
            return true;
        case '\r':
            out += "\\r";
            return true;
        case '\t':
            out += "\\t";
            return true;
        default:
            if (static_cast<unsigned char>(c) < 0x20) {
                aggiungi_escape_u(out, static_cast<unsigned char>(c));
                return true;
            }
            return false;
    }
}

}  // namespace lumora::util
