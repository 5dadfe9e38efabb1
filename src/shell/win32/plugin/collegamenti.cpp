/*
 * Registers URL schemes for the current user and announces the link this program was started with.
 * At start the plugin reads the configured schemes from the application's context, registers a
 * service that carries them, then has the initial link announced against the same list.
 * Registration happens later, when someone calls the service: it checks the scheme, settles which
 * executable to use, and writes the class key, its icon and its open command in that order. The
 * first failure ends the call with its error text.
 */
#include "shell/win32/plugin/collegamenti.hpp"

#include <windows.h>

#include <algorithm>
#include <cctype>
#include <vector>

#include "shell/collegamenti_profondi.hpp"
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

// The byte count includes the terminating null, as REG_SZ expects: a 3-character value is written
// as (3 + 1) * 2 = 8 bytes. A null name writes the key's default value.
Esito scrivi_testo(HKEY chiave, const wchar_t* nome, const std::wstring& valore) {
    const LSTATUS s =
        RegSetValueExW(chiave, nome, 0, REG_SZ, reinterpret_cast<const BYTE*>(valore.c_str()),
                       static_cast<DWORD>((valore.size() + 1) * sizeof(wchar_t)));
    if (s != ERROR_SUCCESS)
        return Esito::errore("the registry value could not be written: " + testo_errore_win32(s));
    return {};
}

// An existing key is opened rather than replaced, so registering a scheme again overwrites its
// values in place. The access asked for covers setting values and creating subkeys, which is what
// registra needs; reading through this handle would need more rights.
Risultato<ChiaveRegistro> crea_chiave(HKEY sotto, const std::wstring& percorso) {
    ChiaveRegistro chiave;
    const LSTATUS s =
        RegCreateKeyExW(sotto, percorso.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                        KEY_SET_VALUE | KEY_CREATE_SUB_KEY, nullptr, chiave.indirizzo(), nullptr);
    if (s != ERROR_SUCCESS)
        return Risultato<ChiaveRegistro>::errore("the registry key could not be created: " +
                                                 testo_errore_win32(s));
    return chiave;
}

class ServizioCollegamenti final : public CollegamentiProfondi {
public:
    ServizioCollegamenti(std::optional<std::vector<std::string>> schemi,
                         std::optional<std::filesystem::path> eseguibile)
        : schemi_(std::move(schemi)), eseguibile_(std::move(eseguibile)) {}

    std::optional<std::vector<std::string>> schemi() const override { return schemi_; }

    Esito registra(std::string_view schema_dato) override {
        // From here on the form returned by schema_valido is used, not the caller's text, so only
        // a validated scheme becomes part of a key path.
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
        // Checked before the first registry write, so a relative path leaves the registry
        // untouched. Windows runs the command later from some other working folder, where a
        // relative path would not resolve.
        if (!eseguibile.is_absolute()) return Esito::errore("the executable path is not absolute");

        auto radice =
            crea_chiave(HKEY_CURRENT_USER, L"Software\\Classes\\" + utf8_a_utf16(*schema));
        if (!radice) return Esito::errore(radice.testo_errore());
        // The documented form of a URL protocol's description.
        if (auto e = scrivi_testo(radice.valore().get(), nullptr,
                                  L"URL:" + utf8_a_utf16(*schema) + L" protocol");
            !e)
            return e;
        // Windows looks for a value of this name to treat the class as a URL protocol.
        if (auto e = scrivi_testo(radice.valore().get(), L"URL Protocol", L""); !e) return e;
        auto icona = crea_chiave(radice.valore().get(), L"DefaultIcon");
        if (!icona) return Esito::errore(icona.testo_errore());
        // The path is quoted because the icon index follows a comma; index 0 picks the file's
        // first icon.
        if (auto e =
                scrivi_testo(icona.valore().get(), nullptr, L"\"" + eseguibile.wstring() + L"\",0");
            !e)
            return e;
        // RegCreateKeyExW creates the missing intermediate keys too, so one call makes shell, open
        // and command.
        auto comando = crea_chiave(radice.valore().get(), L"shell\\open\\command");
        if (!comando) return Esito::errore(comando.testo_errore());
        return scrivi_testo(comando.valore().get(), nullptr, comando_apertura(eseguibile));
    }

private:
    const std::optional<std::vector<std::string>> schemi_;
    const std::optional<std::filesystem::path> eseguibile_;
};

class PluginCollegamenti final : public Plugin {
public:
    explicit PluginCollegamenti(std::optional<std::filesystem::path> eseguibile)
        : eseguibile_(std::move(eseguibile)) {}

    std::string nome() const override { return "deep-link"; }

    Esito inizializza(const AppHandle& app) override {
        auto servizio =
            std::make_shared<ServizioCollegamenti>(schemi_configurati(app.contesto()), eseguibile_);
        // The service is in place before the link is announced.
        app.registra_servizio<CollegamentiProfondi>(servizio);
        annuncia_collegamento_iniziale(app, servizio->schemi());
        return {};
    }

private:
    const std::optional<std::filesystem::path> eseguibile_;
};

}  // namespace

// For C:\My App\app.exe the result is "C:\My App\app.exe" "%1". The first pair of quotes keeps a
// path with spaces in one piece, the second does the same for the link Windows puts in place of
// %1.
std::wstring comando_apertura(const std::filesystem::path& eseguibile) {
    return L"\"" + eseguibile.wstring() + L"\" \"%1\"";
}

std::unique_ptr<Plugin> plugin_collegamenti(std::optional<std::filesystem::path> eseguibile) {
    return std::make_unique<PluginCollegamenti>(std::move(eseguibile));
}

}  // namespace lumora::shell::win32
