/*
 * Reads the link schemes from the plugin settings, derives desktop entry ids from them and
 * announces a link given on the command line. The scheme list is copied from the configuration
 * unchecked; the check runs where a scheme is used, so one malformed entry does not spoil the
 * others when a link is matched. Nothing here keeps state between calls.
 */
#include "shell/collegamenti_profondi.hpp"

#include <algorithm>
#include <cctype>

#include "shell/contesto.hpp"
#include "shell/servizi.hpp"
#include "util/json.hpp"
#include "util/url.hpp"

namespace lumora::shell {

std::optional<std::string> schema_valido(std::string_view schema) {
    if (schema.empty() || !std::isalpha(static_cast<unsigned char>(schema.front())))
        return std::nullopt;
    std::string risultato;
    for (const char c : schema) {
        const auto u = static_cast<unsigned char>(c);
        // std::isalnum follows the C locale and could accept a byte from 0x80 up as a letter, so
        // such bytes are refused before it is asked.
        if (u >= 0x80 || !(std::isalnum(u) || c == '+' || c == '-' || c == '.'))
            return std::nullopt;
        risultato += static_cast<char>(std::tolower(u));
    }
    return risultato;
}

std::optional<std::vector<std::string>> schemi_configurati(const ContestoApp& contesto) {
    const auto& impostazioni = contesto.configurazione.impostazioni_plugin;
    const auto plugin = impostazioni.find("deep-link");
    if (plugin == impostazioni.end() || !plugin->is_object()) return std::nullopt;
    const auto desktop = plugin->find("desktop");
    if (desktop == plugin->end() || !desktop->is_object()) return std::nullopt;
    const auto schemi = desktop->find("schemes");
    if (schemi == desktop->end() || !schemi->is_array()) return std::nullopt;
    std::vector<std::string> risultato;
    for (const auto& schema : *schemi) {
        // Entries that are not strings are skipped, so the result can be an empty list, which is
        // different from none.
        if (schema.is_string()) risultato.push_back(schema.get<std::string>());
    }
    return risultato;
}

std::string voce_desktop_schema(std::string_view identificatore, std::string_view schema) {
    return std::string(identificatore) + "-" + std::string(schema);
}

std::string voce_desktop_app(const ContestoApp& contesto) {
    const auto schemi = schemi_configurati(contesto);
    if (!schemi || schemi->empty()) return {};
    // Only the first scheme counts: with "1x" followed by "abc" the id is empty, because "1x"
    // starts with a digit and the second is not tried.
    const auto schema = schema_valido(schemi->front());
    if (!schema) return {};
    return voce_desktop_schema(contesto.configurazione.identificatore, *schema);
}

void annuncia_collegamento_iniziale(const AppHandle& app,
                                    const std::optional<std::vector<std::string>>& schemi) {
    const auto& argomenti = app.argomenti();
    if (argomenti.size() != 2 || !schemi) return;
    const auto url = util::Url::analizza(argomenti[1]);
    if (!url) return;
    const bool nostro = std::any_of(schemi->begin(), schemi->end(), [&](const std::string& schema) {
        const auto valido = schema_valido(schema);
        // The configured scheme is lower-cased before the comparison, so "Abc" in the settings is
        // compared as "abc"; one that fails the check matches no URL.
        return valido && *valido == url->scheme();
    });
    if (!nostro) return;
    app.emetti(EVENTO_NUOVO_COLLEGAMENTO,
               util::json_compatto(util::JsonOrdinato::array({url->href()})));
}

}  // namespace lumora::shell
