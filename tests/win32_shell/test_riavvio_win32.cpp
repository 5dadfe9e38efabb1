// The shell's restart on Win32: the process that restarts ends with status 0 and a
// new process of the same program starts with the same arguments, however they had
// to be quoted on its command line.

#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "sistema/win32/testo_win.hpp"

namespace {

using namespace std::chrono_literals;

struct Avvio {
    DWORD processo = 0;
    std::vector<std::string> argomenti;
};

/// The lines that the program wrote: its process id and its arguments.
std::vector<Avvio> avvii(const std::filesystem::path& file) {
    std::ifstream letto(file, std::ios::binary);
    const std::string tutto{std::istreambuf_iterator<char>(letto), {}};
    std::vector<Avvio> elenco;
    std::size_t inizio = 0;
    for (std::size_t fine; (fine = tutto.find('\n', inizio)) != std::string::npos;
         inizio = fine + 1) {
        const std::string riga = tutto.substr(inizio, fine - inizio);
        const auto tab = riga.find('\t');
        if (tab == std::string::npos) continue;
        Avvio a;
        a.processo = static_cast<DWORD>(std::stoul(riga.substr(0, tab)));
        std::size_t p = tab + 1;
        for (std::size_t q; (q = riga.find('\x1f', p)) != std::string::npos; p = q + 1)
            a.argomenti.push_back(riga.substr(p, q - p));
        elenco.push_back(std::move(a));
    }
    return elenco;
}

TEST(RiavvioWin32, UnNuovoProcessoConGliStessiArgomentiEQuestoFinisce) {
    wchar_t cartella[MAX_PATH]{};
    ASSERT_GT(GetTempPathW(MAX_PATH, cartella), 0u);
    const std::filesystem::path file =
        std::filesystem::path(cartella) /
        ("lumora-riavvio-" + std::to_string(GetCurrentProcessId()) + " con spazio.txt");
    std::filesystem::remove(file);

    const std::wstring programma = lumora::sistema::win32::utf8_a_utf16(PROVA_RIAVVIO);
    // Spaces, quotes, a trailing backslash, an empty argument, backslashes inside a
    // word and characters beyond ASCII.
    std::wstring riga = L"\"" + programma + L"\" \"" + file.wstring() +
                        L"\" prima \"con spazio\" \"virgolette \\\"dentro\\\"\" "
                        L"\"barra finale\\\\\" \"\" \"\u00e8 \u2713\" a\\\\b";
    const std::vector<std::string> attesi = {lumora::sistema::win32::utf16_a_utf8(file.wstring()),
                                             "prima",
                                             "con spazio",
                                             "virgolette \"dentro\"",
                                             "barra finale\\",
                                             "",
                                             "\xC3\xA8 \xE2\x9C\x93",
                                             "a\\\\b"};

    STARTUPINFOW avvio{};
    avvio.cb = sizeof(avvio);
    PROCESS_INFORMATION processo{};
    ASSERT_TRUE(CreateProcessW(programma.c_str(), riga.data(), nullptr, nullptr, FALSE, 0, nullptr,
                               nullptr, &avvio, &processo))
        << GetLastError();
    CloseHandle(processo.hThread);
    ASSERT_EQ(WaitForSingleObject(processo.hProcess, 60000), WAIT_OBJECT_0);
    DWORD codice = 99;
    GetExitCodeProcess(processo.hProcess, &codice);
    CloseHandle(processo.hProcess);
    EXPECT_EQ(codice, 0u) << "the process that restarts ends with status 0";

    // The second process writes its line and ends at once.
    std::vector<Avvio> elenco;
    const auto limite = std::chrono::steady_clock::now() + 60s;
    while ((elenco = avvii(file)).size() < 2 && std::chrono::steady_clock::now() < limite)
        std::this_thread::sleep_for(50ms);
    ASSERT_EQ(elenco.size(), 2u) << "no new process after the restart";
    EXPECT_EQ(elenco[0].processo, processo.dwProcessId);
    EXPECT_NE(elenco[1].processo, elenco[0].processo);
    EXPECT_EQ(elenco[0].argomenti, attesi);
    EXPECT_EQ(elenco[1].argomenti, attesi);

    // It restarted once only: it is gone and wrote nothing more.
    HANDLE secondo = OpenProcess(SYNCHRONIZE, FALSE, elenco[1].processo);
    if (secondo != nullptr) {
        EXPECT_EQ(WaitForSingleObject(secondo, 60000), WAIT_OBJECT_0);
        CloseHandle(secondo);
    }
    EXPECT_EQ(avvii(file).size(), 2u);
    std::filesystem::remove(file);
}

}  // namespace
