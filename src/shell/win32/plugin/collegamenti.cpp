#include "shell/win32/plugin/collegamenti.hpp"

#include <windows.h>

#include <algorithm>
#include <cctype>
#include <vector>

#include "shell/contesto.hpp"
#include "shell/win32/plugin/maniglie.hpp"
#include "sistema/avvio.hpp"
#include "sistema/win32/testo_win.hpp"
#include "util/json.hpp"
#include "util/url.hpp"
#include "util/utf8.hpp"

namespace lumora::shell::win32 {

namespace {

using sistema::win32::utf8_a_utf16;

/// ALPHA *( ALPHA / DIGIT / "+" / "-" / "." ), lower-cased; none otherwise.
std::optional<std::string> schema_valido(std::string_view schema) {
    if (schema.empty() || !std::isalpha(static_cast<unsigned char>(schema.front())))
        return std::nullopt;
    std::string risultato;
    for (const char c : schema) {
        const auto u = static_cast<unsigned char>(c);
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
        if (schema.is_string()) risultato.push_back(schema.get<std::string>());
    }
    return risultato;
}

Esito scrivi_testo(HKEY chiave, const wchar_t* nome, const std::wstring& valore) {
    const LSTATUS s =
        RegSetValueExW(chiave, nome, 0, REG_SZ, reinterpret_cast<const BYTE*>(valore.c_str()),
                       static_cast<DWORD>((valore.size() + 1) * sizeof(wchar_t)));
    if (s != ERROR_SUCCESS)
        return Esito::errore("the registry value could not be written: " + testo_errore_win32(s));
    return {};
}

Risultato<Chiave> crea_chiave(HKEY sotto, const std::wstring& percorso) {
    HKEY grezza = nullptr;
    const LSTATUS s =
        RegCreateKeyExW(sotto, percorso.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                        KEY_SET_VALUE | KEY_CREATE_SUB_KEY, nullptr, &grezza, nullptr);
    if (s != ERROR_SUCCESS)
        return Risultato<Chiave>::errore("the registry key could not be created: " +
                                         testo_errore_win32(s));
    return Chiave(grezza);
}

class ServizioCollegamenti final : public CollegamentiProfondi {
public:
    ServizioCollegamenti(std::optional<std::vector<std::string>> schemi, std::string nome_prodotto,
                         std::optional<std::filesystem::path> eseguibile)
        : schemi_(std::move(schemi)),
          nome_prodotto_(std::move(nome_prodotto)),
          eseguibile_(std::move(eseguibile)) {}

    std::optional<std::vector<std::string>> schemi() const override { return schemi_; }

    Esito registra(std::string_view schema_dato) override {
        const auto schema = schema_valido(schema_dato);
        if (!schema)
            return Esito::errore("not a valid URL scheme: " + util::rendi_valido_utf8(schema_dato));
        std::filesystem::path eseguibile;
        if (eseguibile_) {
            eseguibile = *eseguibile_;
        } else {
            const auto percorso = sistema::percorso_eseguibile();
            if (!percorso) return Esito::errore("the running executable cannot be found");
            eseguibile = std::filesystem::path(utf8_a_utf16(*percorso));
        }
        if (!eseguibile.is_absolute()) return Esito::errore("the executable path is not absolute");

        auto radice =
            crea_chiave(HKEY_CURRENT_USER, L"Software\\Classes\\" + utf8_a_utf16(*schema));
        if (!radice) return Esito::errore(radice.testo_errore());
        const std::string nome = nome_prodotto_.empty() ? *schema : nome_prodotto_;
        if (auto e = scrivi_testo(radice.valore().get(), nullptr, L"URL:" + utf8_a_utf16(nome)); !e)
            return e;
        if (auto e = scrivi_testo(radice.valore().get(), L"URL Protocol", L""); !e) return e;
        auto icona = crea_chiave(radice.valore().get(), L"DefaultIcon");
        if (!icona) return Esito::errore(icona.testo_errore());
        if (auto e =
                scrivi_testo(icona.valore().get(), nullptr, L"\"" + eseguibile.wstring() + L"\",0");
            !e)
            return e;
        auto comando = crea_chiave(radice.valore().get(), L"shell\\open\\command");
        if (!comando) return Esito::errore(comando.testo_errore());
        return scrivi_testo(comando.valore().get(), nullptr, comando_apertura(eseguibile));
    }

private:
    const std::optional<std::vector<std::string>> schemi_;
    const std::string nome_prodotto_;
    const std::optional<std::filesystem::path> eseguibile_;
};

class PluginCollegamenti final : public Plugin {
public:
    explicit PluginCollegamenti(std::optional<std::filesystem::path> eseguibile)
        : eseguibile_(std::move(eseguibile)) {}

    std::string nome() const override { return "deep-link"; }

    Esito inizializza(const AppHandle& app) override {
        auto servizio = std::make_shared<ServizioCollegamenti>(
            schemi_configurati(app.contesto()), app.contesto().configurazione.nome_prodotto,
            eseguibile_);
        app.registra_servizio<CollegamentiProfondi>(servizio);
        annuncia_collegamento_iniziale(app, *servizio);
        return {};
    }

private:
    /// A lone argument after the program path that is a URL of one of the schemes.
    static void annuncia_collegamento_iniziale(const AppHandle& app,
                                               const ServizioCollegamenti& servizio) {
        const auto& argomenti = app.argomenti();
        const auto schemi = servizio.schemi();
        if (argomenti.size() != 2 || !schemi) return;
        const auto url = util::Url::analizza(argomenti[1]);
        if (!url) return;
        const bool nostro =
            std::any_of(schemi->begin(), schemi->end(), [&](const std::string& schema) {
                const auto valido = schema_valido(schema);
                return valido && *valido == url.url->scheme();
            });
        if (!nostro) return;
        app.emetti(EVENTO_NUOVO_COLLEGAMENTO,
                   util::json_compatto(util::JsonOrdinato::array({url.url->href()})));
    }

    const std::optional<std::filesystem::path> eseguibile_;
};

}  // namespace

std::wstring comando_apertura(const std::filesystem::path& eseguibile) {
    return L"\"" + eseguibile.wstring() + L"\" \"%1\"";
}

std::unique_ptr<Plugin> plugin_collegamenti(std::optional<std::filesystem::path> eseguibile) {
    return std::make_unique<PluginCollegamenti>(std::move(eseguibile));
}

}  // namespace lumora::shell::win32
