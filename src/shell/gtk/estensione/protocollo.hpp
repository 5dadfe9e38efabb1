#pragma once
// What the window and the client's module in the web process say to each other, and
// the rule the module applies. Plain GLib and the client's URL parser (linked into the
// module on its own), so that the module carries nothing else.

#include <glib.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/url.hpp"

namespace lumora::shell::gtk::estensione {

/// Page to window: asks for the rules; the answer's parameters are a list of
/// allowed origins ("as"), empty for a window without any.
inline constexpr const char* MESSAGGIO_REGOLE = "lumora-regole";
/// Page to window: a top-frame document request to this address ("s") was stopped.
inline constexpr const char* MESSAGGIO_ESTERNA = "lumora-esterna";

/// A stopped top-frame request is sent here instead: no handler serves this scheme,
/// so the load fails at once, without a request, and the window keeps its document
/// (an emptied request would load a blank document in its place).
inline constexpr const char* INDIRIZZO_FERMATO = "lumora-fermata:";

/// Whether `indirizzo` is the stand-in of a stopped request.
inline bool indirizzo_fermato(const char* indirizzo) {
    return indirizzo && g_str_has_prefix(indirizzo, INDIRIZZO_FERMATO);
}

/// What the module makes of an address: its origin "scheme://host[:port]" when it is
/// http(s) (the port only when it is not the scheme's default), empty for any other
/// scheme; none when the address cannot be read at all. Read by the client's own
/// URL parser, the one that judges the address afterwards: an address that WebKit
/// keeps is read the same way here (a stray "%", an escape of bytes that are not
/// UTF-8 or of NUL, a space) and never slips through as an address without origin.
inline std::optional<std::string> origine_http(std::string_view indirizzo) {
    const auto url = util::Url::analizza(indirizzo);
    if (!url) return std::nullopt;
    const std::string& schema = url->scheme();
    if (schema != "http" && schema != "https") return std::string();
    return url->origin();
}

/// `origine` without its port ("scheme://host").
inline std::string_view senza_porta(std::string_view origine) {
    const auto due_punti = origine.rfind(':');
    const auto inizio_host = origine.find("://");
    if (due_punti == std::string_view::npos || inizio_host == std::string_view::npos ||
        due_punti <= inizio_host + 2 || origine.find(']', due_punti) != std::string_view::npos) {
        return origine;
    }
    return origine.substr(0, due_punti);
}

/// Whether `origine` matches `modello`: the same origin; for "scheme://*.domain" a
/// host strictly under that domain with the same scheme and port; a pattern ending
/// in ":*" takes any port.
inline bool origine_corrisponde(std::string_view origine, std::string_view modello) {
    if (modello.ends_with(":*")) {
        modello.remove_suffix(2);
        origine = senza_porta(origine);
    }
    if (origine == modello) return true;
    const auto separatore = modello.find("://*.");
    if (separatore == std::string_view::npos) return false;
    const std::string_view schema = modello.substr(0, separatore + 3);
    const std::string_view dominio = modello.substr(separatore + 4);  // ".domain[:port]"
    if (!origine.starts_with(schema)) return false;
    const std::string_view resto = origine.substr(schema.size());  // "host[:port]"
    return resto.size() > dominio.size() && resto.ends_with(dominio) &&
           resto.substr(0, resto.size() - dominio.size()).find_first_of(":/") ==
               std::string_view::npos;
}

/// Whether a top-frame document request to `indirizzo` is to be stopped: an http(s)
/// address whose origin matches none of `origini`, or an address that cannot be read
/// (none, or one the parser refuses), which is never let through on a guess.
inline bool da_fermare(const char* indirizzo, const std::vector<std::string>& origini) {
    if (!indirizzo) return true;
    const auto origine = origine_http(indirizzo);
    if (!origine) return true;
    if (origine->empty()) return false;
    for (const auto& modello : origini) {
        if (origine_corrisponde(*origine, modello)) return false;
    }
    return true;
}

}  // namespace lumora::shell::gtk::estensione
