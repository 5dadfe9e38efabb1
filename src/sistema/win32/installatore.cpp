// Handing a verified update package to the Windows installer: the package is saved in
// a new folder under the user's temporary folder that only the user can open, then
// msiexec installs it in its passive mode (a progress bar, no questions).

#include "sistema/installatore.hpp"

#include <windows.h>
#include <sddl.h>

#include <algorithm>
#include <string>
#include <system_error>

#include "sistema/win32/installatore_win.hpp"
#include "sistema/win32/maniglia_win.hpp"
#include "sistema/win32/testo_win.hpp"
#include "util/file.hpp"

namespace lumora::sistema {

namespace win32 {

std::wstring quota_argomento(std::wstring_view argomento) {
    if (!argomento.empty() && argomento.find_first_of(L" \t\n\v\"") == std::wstring_view::npos) {
        return std::wstring(argomento);
    }
    std::wstring uscita = L"\"";
    std::size_t barre = 0;
    for (const wchar_t c : argomento) {
        if (c == L'\\') {
            ++barre;
        } else if (c == L'"') {
            // The backslashes before a quotation mark are doubled (those already written
            // count once), and the mark is escaped.
            uscita.append(barre + 1, L'\\');
            uscita.push_back(c);
            barre = 0;
            continue;
        } else {
            barre = 0;
        }
        uscita.push_back(c);
    }
    // Backslashes before the closing quotation mark are doubled too.
    uscita.append(barre, L'\\');
    uscita.push_back(L'"');
    return uscita;
}

std::wstring riga_di_comando(const std::vector<std::wstring>& argomenti) {
    std::wstring riga;
    for (const auto& a : argomenti) {
        if (!riga.empty()) riga.push_back(L' ');
        riga += quota_argomento(a);
    }
    return riga;
}

std::vector<std::wstring> argomenti_installatore(const std::filesystem::path& programma,
                                                 const std::filesystem::path& pacchetto) {
    return {programma.wstring(), L"/i", pacchetto.wstring(), L"/passive", L"/norestart"};
}

}  // namespace win32

namespace {

using win32::Maniglia;

/// A security descriptor that gives the current user, and no one else, full access
/// (inherited by what the folder holds); none when it cannot be made.
win32::MemoriaLocale<void> descrittore_solo_utente() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return {};
    const Maniglia t(token);
    DWORD dimensione = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &dimensione);
    if (dimensione == 0) return {};
    std::string buffer(dimensione, '\0');
    if (!GetTokenInformation(token, TokenUser, buffer.data(), dimensione, &dimensione)) return {};
    const auto* utente = reinterpret_cast<const TOKEN_USER*>(buffer.data());
    win32::MemoriaLocale<wchar_t> sid;
    if (!ConvertSidToStringSidW(utente->User.Sid, sid.indirizzo())) return {};
    const std::wstring sddl = L"D:P(A;OICI;FA;;;" + std::wstring(sid.get()) + L")";
    win32::MemoriaLocale<void> descrittore;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1,
                                                              descrittore.indirizzo(), nullptr)) {
        return {};
    }
    return descrittore;
}

bool nome_semplice(std::string_view nome) {
    if (nome.empty() || nome == "." || nome == "..") return false;
    return nome.find_first_of(std::string_view("/\\:\0", 4)) == std::string_view::npos;
}

bool scrivi_tutto(HANDLE file, std::string_view dati) {
    while (!dati.empty()) {
        const auto pezzo = static_cast<DWORD>(std::min<std::size_t>(dati.size(), 1u << 24));
        DWORD scritti = 0;
        if (!WriteFile(file, dati.data(), pezzo, &scritti, nullptr) || scritti == 0) return false;
        dati.remove_prefix(scritti);
    }
    return true;
}

}  // namespace

util::Risultato<std::filesystem::path> salva_pacchetto_privato(std::string_view pacchetto,
                                                               std::string_view nome) {
    using Percorso = util::Risultato<std::filesystem::path>;
    if (!nome_semplice(nome)) return Percorso::errore("not a plain file name");
    const win32::MemoriaLocale<void> descrittore = descrittore_solo_utente();
    if (!descrittore) return Percorso::errore("no security descriptor for the user");
    SECURITY_ATTRIBUTES attributi{sizeof(SECURITY_ATTRIBUTES), descrittore.get(), FALSE};

    // A new folder: an existing one (someone else's, or a leftover) is never reused.
    std::filesystem::path cartella;
    bool creata = false;
    for (int tentativo = 0; tentativo < 16 && !creata; ++tentativo) {
        cartella =
            util::cartella_temporanea() / ("lumora-aggiornamento-" + util::etichetta_casuale());
        creata = CreateDirectoryW(cartella.c_str(), &attributi) != FALSE;
        if (!creata && GetLastError() != ERROR_ALREADY_EXISTS) break;
    }
    if (!creata)
        return Percorso::errore("CreateDirectoryW failed: " + std::to_string(GetLastError()));

    const std::filesystem::path file = cartella / std::filesystem::path(win32::utf8_a_utf16(nome));
    bool ok;
    DWORD errore;
    {
        Maniglia h(CreateFileW(file.c_str(), GENERIC_WRITE, 0, &attributi, CREATE_NEW,
                               FILE_ATTRIBUTE_NORMAL, nullptr));
        ok = h && scrivi_tutto(h.get(), pacchetto) && FlushFileBuffers(h.get());
        errore = ok ? ERROR_SUCCESS : GetLastError();
    }
    if (!ok) {
        std::error_code e;
        std::filesystem::remove_all(cartella, e);
        return Percorso::errore("writing the package failed: " + std::to_string(errore));
    }
    return file;
}

util::Esito avvia_installatore(const std::filesystem::path& pacchetto) {
    // The installer is taken from the system folder, never found on the search path.
    std::wstring sistema(MAX_PATH, L'\0');
    const UINT n = GetSystemDirectoryW(sistema.data(), static_cast<UINT>(sistema.size()));
    if (n == 0 || n >= sistema.size())
        return util::Esito::errore("cartella di sistema non trovata");
    sistema.resize(n);
    const std::filesystem::path programma = std::filesystem::path(sistema) / L"msiexec.exe";

    std::wstring riga = win32::riga_di_comando(win32::argomenti_installatore(programma, pacchetto));
    STARTUPINFOW avvio{};
    avvio.cb = sizeof(avvio);
    PROCESS_INFORMATION processo{};
    if (!CreateProcessW(programma.c_str(), riga.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        nullptr, &avvio, &processo)) {
        return util::Esito::errore("CreateProcessW: errore " + std::to_string(GetLastError()));
    }
    const Maniglia filo(processo.hThread);
    const Maniglia avviato(processo.hProcess);
    return {};
}

bool installatore_riavvia_il_client() {
    return true;
}

std::string_view chiave_piattaforma_aggiornamenti() {
    return "windows-x86_64";
}

std::string_view nome_pacchetto_aggiornamento() {
    return "lumora-aggiornamento.msi";
}

}  // namespace lumora::sistema
