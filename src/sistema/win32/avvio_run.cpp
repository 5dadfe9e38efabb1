// Start at login on Windows: the current user's value under
// HKCU\Software\Microsoft\Windows\CurrentVersion\Run, the running executable's path
// and the system's settings page of start-up apps.

#include "sistema/avvio.hpp"

#include <windows.h>
#include <objbase.h>
#include <shellapi.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "sistema/win32/maniglia_win.hpp"
#include "sistema/win32/testo_win.hpp"

namespace lumora::sistema {

namespace {

// Reads, writes and deletes the program's text value in the user's Run key, finds the executable's
// path and opens the start-up settings page. Reading goes through a key object: apri_chiave_run
// makes it, leggi_valore_run queries it and chiudi_chiave_run drops it. scrivi_valore_run opens a
// key of its own, so it needs none of these calls first. Both sides take the value's name from
// nome_valore and so always meet on the same entry.
constexpr const wchar_t* CHIAVE_RUN = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
// In bytes, so room for 1024 UTF-16 units before the read has to be repeated.
constexpr DWORD PRIMO_BUFFER = 2048;

std::wstring nome_valore() {
    return win32::utf8_a_utf16(NOME_VALORE_RUN);
}

// Registry functions return their error code directly, so it is passed in here and not taken from
// GetLastError.
std::string errore_windows(const char* funzione, LSTATUS codice) {
    return std::string(funzione) + ": errore " + std::to_string(static_cast<long>(codice));
}

class ChiaveRunWin final : public ChiaveRun {
public:
    explicit ChiaveRunWin(win32::ChiaveRegistro chiave) : chiave_(std::move(chiave)) {}
    HKEY get() const { return chiave_.get(); }

private:
    win32::ChiaveRegistro chiave_;
};

}  // namespace

// Opens for reading only and never creates the key: a missing one is an error here, whereas
// scrivi_valore_run creates it.
AperturaChiaveRun apri_chiave_run() {
    win32::ChiaveRegistro chiave;
    const LSTATUS esito =
        RegOpenKeyExW(HKEY_CURRENT_USER, CHIAVE_RUN, 0, KEY_READ, chiave.indirizzo());
    if (esito != ERROR_SUCCESS)
        return AperturaChiaveRun::errore(errore_windows("RegOpenKeyExW", esito));
    return AperturaChiaveRun(std::make_unique<ChiaveRunWin>(std::move(chiave)));
}

ValoreRun leggi_valore_run(ChiaveRun& chiave) {
    // The interface may have other implementations; one that holds no registry handle gets an
    // error.
    auto* win = dynamic_cast<ChiaveRunWin*>(&chiave);
    if (win == nullptr) return ValoreRun::errore("chiave Run non valida");
    const std::wstring nome = nome_valore();

    std::vector<BYTE> dati(PRIMO_BUFFER);
    DWORD tipo = 0;
    DWORD dimensione = 0;
    LSTATUS esito;
    for (;;) {
        // The call overwrites this with the value's size, so it must be set back to the buffer's
        // capacity on each round. A value of 5000 bytes fails in the first 2048, reports 5000, and
        // fits on the second round.
        dimensione = static_cast<DWORD>(dati.size());
        esito =
            RegQueryValueExW(win->get(), nome.c_str(), nullptr, &tipo, dati.data(), &dimensione);
        if (esito != ERROR_MORE_DATA) break;
        // The value grew or is longer than the buffer: take the size Windows reports
        // (never less than one more byte, so the loop always moves on).
        dati.resize(std::max<std::size_t>(dimensione, dati.size() + 1));
    }
    if (esito != ERROR_SUCCESS) return ValoreRun::errore(errore_windows("RegQueryValueExW", esito));
    // Numbers and binary data are refused. The text of a REG_EXPAND_SZ is returned as stored, with
    // its %VARIABLES% unexpanded.
    if (tipo != REG_SZ && tipo != REG_EXPAND_SZ && tipo != REG_MULTI_SZ) {
        return ValoreRun::errore("il valore Run non è un testo (tipo " + std::to_string(tipo) +
                                 ")");
    }

    // UTF-16 units; an odd last byte is ignored.
    std::wstring unita(dimensione / 2, L'\0');
    // Stored strings need not end with a NUL, so the length comes from the byte count and trailing
    // NULs are cut afterwards: "ab" stored with its NUL is 6 bytes, 3 units, then 2.
    std::memcpy(unita.data(), dati.data(), unita.size() * sizeof(wchar_t));
    while (!unita.empty() && unita.back() == L'\0') unita.pop_back();
    // The NULs left now are those between strings, so "a", "b" becomes two lines with no line
    // break at the end.
    if (tipo == REG_MULTI_SZ) {
        for (auto& u : unita) {
            if (u == L'\0') u = L'\n';
        }
    }
    return win32::utf16_a_utf8(unita);
}

void chiudi_chiave_run(AperturaChiaveRun apertura) {
    if (apertura) apertura.valore().reset();
}

// Without a text the value is deleted; an empty text is still written, as a lone NUL.
util::Esito scrivi_valore_run(std::optional<std::string_view> testo) {
    win32::ChiaveRegistro chiave;
    if (const LSTATUS aperta =
            RegCreateKeyExW(HKEY_CURRENT_USER, CHIAVE_RUN, 0, nullptr, REG_OPTION_NON_VOLATILE,
                            KEY_ALL_ACCESS, nullptr, chiave.indirizzo(), nullptr);
        aperta != ERROR_SUCCESS) {
        return util::Esito::errore("RegCreateKeyExW failed: " + std::to_string(aperta));
    }
    const std::wstring nome = nome_valore();
    util::Esito esito;
    if (testo) {
        const std::wstring dati = win32::utf8_a_utf16(*testo);
        // The size counts the terminating NUL, in bytes.
        const auto byte = static_cast<DWORD>((dati.size() + 1) * sizeof(wchar_t));
        const LSTATUS scritto = RegSetValueExW(chiave.get(), nome.c_str(), 0, REG_SZ,
                                               reinterpret_cast<const BYTE*>(dati.c_str()), byte);
        if (scritto != ERROR_SUCCESS)
            esito = util::Esito::errore("RegSetValueExW failed: " + std::to_string(scritto));
    } else {
        const LSTATUS tolto = RegDeleteValueW(chiave.get(), nome.c_str());
        // A value that is already absent is the wanted result, so it counts as success.
        if (tolto != ERROR_SUCCESS && tolto != ERROR_FILE_NOT_FOUND)
            esito = util::Esito::errore("RegDeleteValueW failed: " + std::to_string(tolto));
    }
    return esito;
}

std::optional<std::string> percorso_eseguibile() {
    // The room doubles from 260 units up to 66560; if the path does not fit even there, the answer
    // is none.
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        // Cleared so that the check after the call cannot see an error left by an earlier one.
        SetLastError(ERROR_SUCCESS);
        const DWORD n =
            GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n == 0) return std::nullopt;
        // A path that filled the buffer may have been cut: try again with more room.
        if (n < buffer.size() && GetLastError() != ERROR_INSUFFICIENT_BUFFER) {
            buffer.resize(n);
            return win32::utf16_a_utf8(buffer);
        }
        if (buffer.size() >= 65536) return std::nullopt;
        buffer.resize(buffer.size() * 2);
    }
}

util::Esito apri_impostazioni_avvio() {
    // The system's URI handler opens the page; no command interpreter is involved.
    // The shell asks for COM on the calling thread.
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof(info);
    // No error box is shown, as the failure goes back to the caller. SEE_MASK_NOASYNC makes the
    // call finish its work before returning, which matters because COM may be closed on this
    // thread right after.
    info.fMask = SEE_MASK_FLAG_NO_UI | SEE_MASK_NOASYNC;
    info.lpVerb = L"open";
    info.lpFile = L"ms-settings:startupapps";
    info.nShow = SW_SHOWNORMAL;
    const bool ok = ShellExecuteExW(&info) != FALSE;
    // Read before CoUninitialize, which could change the thread's last error.
    const DWORD errore = ok ? ERROR_SUCCESS : GetLastError();
    // Only a successful CoInitializeEx, S_FALSE included, needs its counterpart. If the thread
    // already uses COM in another mode the call fails, and closing here would undo someone else's
    // initialisation.
    if (SUCCEEDED(com)) CoUninitialize();
    if (!ok) return util::Esito::errore("ShellExecuteExW failed: " + std::to_string(errore));
    return {};
}

}  // namespace lumora::sistema
