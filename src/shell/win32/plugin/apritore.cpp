/*
 * Opens web links, Microsoft Store product pages and local folders with the programs Windows has
 * registered for them. The plugin registers a service under the Apritore interface; the service
 * checks each URL or path and passes what it accepts to a launcher function. That launcher is the
 * one given to the factory, or a ShellExecuteExW call if none was. Rejections and launch failures
 * come back as an Esito with a message.
 */
#include "shell/win32/plugin/apritore.hpp"

#include <windows.h>

#include <shellapi.h>

#include <system_error>

#include "shell/win32/plugin/maniglie.hpp"
#include "sistema/win32/testo_win.hpp"
#include "util/url.hpp"
#include "util/utf8.hpp"

namespace lumora::shell::win32 {

namespace {

using sistema::win32::utf16_a_utf8;
using sistema::win32::utf8_a_utf16;

Esito esegui_shell(const std::wstring& oggetto, const wchar_t* classe) {
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof(info);
    // SEE_MASK_NOASYNC makes the call finish its work before returning, since COM may be closed
    // right after it. Failures show no dialog and reach the caller through the return value.
    info.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI | (classe ? SEE_MASK_CLASSNAME : 0);
    info.lpVerb = L"open";
    info.lpFile = oggetto.c_str();
    info.lpClass = classe;
    info.nShow = SW_SHOWNORMAL;
    // The shell's handlers may use COM on this thread.
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    const BOOL ok = ShellExecuteExW(&info);
    // Read before CoUninitialize, which could overwrite the thread's last error.
    const DWORD errore = ok ? ERROR_SUCCESS : GetLastError();
    // S_FALSE (COM already initialised here) also counts as success and needs its matching call; a
    // failure such as RPC_E_CHANGED_MODE must not be balanced.
    if (SUCCEEDED(com)) CoUninitialize();
    if (!ok) return Esito::errore("the system could not open it: " + testo_errore_win32(errore));
    return {};
}

class ServizioApritore final : public Apritore {
public:
    explicit ServizioApritore(LanciatoreApertura lancia) : lancia_(std::move(lancia)) {}

    Esito apri_url(const std::string& url) override {
        const auto analizzato = util::Url::analizza(url);
        if (!analizzato)
            return Esito::errore("not an absolute URL (" + analizzato.testo_errore() +
                                 "): " + util::rendi_valido_utf8(url));
        const std::string& schema = analizzato->scheme();
        const bool web = schema == "http" || schema == "https";
        const bool store = schema == "ms-windows-store" && analizzato->host() == "pdp";
        if (!web && !store)
            return Esito::errore("this kind of link is not opened: " + schema + ":");
        // The serialised form: no spaces, quotes or control characters reach the shell.
        return lancia_(utf8_a_utf16(analizzato->href()), nullptr);
    }

    Esito apri_percorso(const std::filesystem::path& percorso) override {
        const std::wstring& testo = percorso.native();
        const std::string leggibile = utf16_a_utf8(testo);
        // The colon test leaves out network paths: C:\dati passes, \\server\dati does not.
        if (!percorso.is_absolute() || testo.size() < 3 || testo[1] != L':')
            return Esito::errore("not an absolute local path: " + leggibile);
        std::error_code ec;
        if (!std::filesystem::is_directory(percorso, ec))
            return Esito::errore("not an existing folder: " + leggibile);
        // The explicit class keeps the shell from choosing a handler by the name's extension.
        return lancia_(percorso.lexically_normal().wstring(), L"folder");
    }

private:
    const LanciatoreApertura lancia_;
};

class PluginApritore final : public Plugin {
public:
    explicit PluginApritore(LanciatoreApertura lancia) : lancia_(std::move(lancia)) {}
    std::string nome() const override { return "opener"; }
    Esito inizializza(const AppHandle& app) override {
        app.registra_servizio<Apritore>(
            std::make_shared<ServizioApritore>(lancia_ ? lancia_ : esegui_shell));
        return {};
    }

private:
    const LanciatoreApertura lancia_;
};

}  // namespace

std::unique_ptr<Plugin> plugin_apritore(LanciatoreApertura lancia) {
    return std::make_unique<PluginApritore>(std::move(lancia));
}

}  // namespace lumora::shell::win32
