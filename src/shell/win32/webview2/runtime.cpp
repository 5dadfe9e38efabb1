// Reading the runtime's registration and comparing versions.

#include "shell/win32/webview2/runtime.hpp"

#include <windows.h>

#include <system_error>
#include <vector>

#include "sistema/win32/maniglia_win.hpp"

namespace lumora::shell::win32::webview2 {

namespace fs = std::filesystem;

// Finds the installed WebView2 runtime by reading its version text and folder from the registry.
// trova_runtime walks the sources in order; for each one da_sorgente reads the version through
// leggi_valore, parses it here and looks for a folder that exists. Failures travel as an empty
// optional, so a missing key, a bad version or an absent folder just moves the search on. The
// parser takes one dot-separated part per turn: "112.0.1722.39" fills parti with 112, 0, 1722 and
// 39.
std::optional<Versione> Versione::da_testo(std::wstring_view testo) {
    Versione v;
    std::size_t indice = 0;
    std::size_t inizio = 0;
    while (indice < 4) {
        const std::size_t fine = testo.find(L'.', inizio);
        const std::wstring_view parte =
            testo.substr(inizio, fine == std::wstring_view::npos ? fine : fine - inizio);
        // An empty part covers "1..2.3" and a trailing dot. Nine digits give at most 999999999,
        // which fits in 32 bits, so the sum below cannot overflow.
        if (parte.empty() || parte.size() > 9) return std::nullopt;
        std::uint32_t valore = 0;
        for (wchar_t c : parte) {
            if (c < L'0' || c > L'9') return std::nullopt;
            valore = valore * 10 + static_cast<std::uint32_t>(c - L'0');
        }
        v.parti[indice++] = valore;
        if (fine == std::wstring_view::npos) break;
        inizio = fine + 1;
        // Reached only when a dot follows the fourth part, so "1.2.3.4." is refused too.
        if (indice == 4) return std::nullopt;  // a fifth part
    }
    if (indice != 4) return std::nullopt;
    return v;
}

std::wstring Versione::testo() const {
    return std::to_wstring(parti[0]) + L"." + std::to_wstring(parti[1]) + L"." +
           std::to_wstring(parti[2]) + L"." + std::to_wstring(parti[3]);
}

fs::path RuntimeInstallato::dll_client() const {
    return cartella / L"EBWebView" / L"x64" / L"EmbeddedBrowserWebView.dll";
}

namespace {

/// Where the registry is read: a root key and the view of it.
struct SorgenteRegistro {
    HKEY radice;
    REGSAM vista;
};

/// The sources in order: per machine (the 32-bit view, which is WOW6432Node on 64-bit
/// Windows), then per user.
std::array<SorgenteRegistro, 2> sorgenti_runtime() {
    return {{{HKEY_LOCAL_MACHINE, KEY_WOW64_32KEY}, {HKEY_CURRENT_USER, 0}}};
}

/// A text value (REG_SZ or REG_EXPAND_SZ, unexpanded) of an open key; none when it is
/// missing, of another type or empty.
std::optional<std::wstring> leggi_testo(HKEY chiave, const wchar_t* nome) {
    DWORD tipo = 0;
    DWORD byte = 0;
    if (RegQueryValueExW(chiave, nome, nullptr, &tipo, nullptr, &byte) != ERROR_SUCCESS)
        return std::nullopt;
    if ((tipo != REG_SZ && tipo != REG_EXPAND_SZ) || byte > 64 * 1024) return std::nullopt;
    // The extra zeroed element keeps the buffer non-empty and terminated even if the stored value
    // has no terminator.
    std::vector<wchar_t> dati(byte / sizeof(wchar_t) + 1, L'\0');
    // byte still holds the size from the first query, so a value that has grown since then fails
    // here instead of overrunning the buffer.
    if (RegQueryValueExW(chiave, nome, nullptr, &tipo, reinterpret_cast<BYTE*>(dati.data()),
                         &byte) != ERROR_SUCCESS)
        return std::nullopt;
    std::wstring testo(dati.data(), byte / sizeof(wchar_t));
    while (!testo.empty() && testo.back() == L'\0') testo.pop_back();
    if (testo.empty()) return std::nullopt;
    return testo;
}

std::optional<std::wstring> leggi_valore(const SorgenteRegistro& sorgente, const wchar_t* percorso,
                                         const wchar_t* nome) {
    sistema::win32::ChiaveRegistro chiave;
    if (RegOpenKeyExW(sorgente.radice, percorso, 0, KEY_QUERY_VALUE | sorgente.vista,
                      chiave.indirizzo()) != ERROR_SUCCESS)
        return std::nullopt;
    return leggi_testo(chiave.get(), nome);
}

bool cartella_esiste(const fs::path& cartella) {
    std::error_code errore;
    // The overload with an error code reports an unreadable path as false and does not throw.
    return fs::is_directory(cartella, errore);
}

std::optional<RuntimeInstallato> da_sorgente(const SorgenteRegistro& sorgente) {
    const auto pv = leggi_valore(sorgente, CHIAVE_CLIENT, L"pv");
    if (!pv) return std::nullopt;
    const auto versione = Versione::da_testo(*pv);
    if (!versione || *versione == Versione{}) return std::nullopt;
    RuntimeInstallato runtime{*versione, {}};
    // A recorded folder that is no longer on disk does not end the search; the client key's
    // location is tried next.
    if (const auto cartella = leggi_valore(sorgente, CHIAVE_STATO, L"EBWebView");
        cartella && cartella_esiste(*cartella)) {
        runtime.cartella = *cartella;
        return runtime;
    }
    if (const auto posizione = leggi_valore(sorgente, CHIAVE_CLIENT, L"location")) {
        // Joins the version text exactly as recorded, for example location\120.0.2210.91.
        fs::path cartella = fs::path(*posizione) / *pv;
        if (cartella_esiste(cartella)) {
            runtime.cartella = std::move(cartella);
            return runtime;
        }
    }
    return std::nullopt;
}

}  // namespace

std::optional<RuntimeInstallato> trova_runtime(const Versione& minima) {
    std::optional<RuntimeInstallato> piu_recente;
    for (const auto& sorgente : sorgenti_runtime()) {
        auto runtime = da_sorgente(sorgente);
        if (!runtime) continue;
        // Order beats age here: with a minimum of 112, a per-machine 120 is returned even if the
        // user has 125.
        if (runtime->versione >= minima) return runtime;
        // The strict comparison keeps the earlier source when two old versions are equal.
        if (!piu_recente || runtime->versione > piu_recente->versione)
            piu_recente = std::move(runtime);
    }
    return piu_recente;
}

}  // namespace lumora::shell::win32::webview2
