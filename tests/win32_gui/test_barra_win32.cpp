// The system's taskbar services on a real window: the subclass procedure with
// WM_COMMAND / THBN_CLICKED and "TaskbarButtonCreated", icons made from a canvas,
// the flash, the raise, and the taskbar list and jump list, which Wine only stubs
// (its taskbar list accepts every call; its destination list refuses BeginList).

#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>
#include <shobjidl.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "ambiente_windows.hpp"
#include "sistema/barra_applicazioni.hpp"

namespace lumora {
namespace {

using sistema::ManigliaFinestra;

constexpr UINT MESSAGGIO_CLIC_POSTATO = WM_APP + 7;

/// What the window's own procedure received.
std::vector<UINT> RICEVUTI_FINESTRA;
/// What the test's subclass procedure received.
struct Ricevuto {
    ManigliaFinestra finestra;
    std::uint32_t messaggio;
    std::uintptr_t wparam;
    std::intptr_t lparam;
    std::uintptr_t id;
    std::uintptr_t dati;
};
std::vector<Ricevuto> RICEVUTI_SOTTOCLASSE;
std::vector<WPARAM> CLIC_ESEGUITI;

LRESULT CALLBACK procedura_finestra(HWND finestra, UINT messaggio, WPARAM wparam, LPARAM lparam) {
    if (messaggio == WM_COMMAND || messaggio >= WM_APP || messaggio >= 0xC000)
        RICEVUTI_FINESTRA.push_back(messaggio);
    if (messaggio == MESSAGGIO_CLIC_POSTATO) {
        CLIC_ESEGUITI.push_back(wparam);
        return 0;
    }
    if (messaggio == WM_COMMAND) return 0x77;
    return DefWindowProcW(finestra, messaggio, wparam, lparam);
}

/// Like the client's procedure: a toolbar click is posted (not run here) and
/// answered with 0; everything else is passed on.
std::intptr_t procedura_prova(ManigliaFinestra finestra, std::uint32_t messaggio,
                              std::uintptr_t wparam, std::intptr_t lparam, std::uintptr_t id,
                              std::uintptr_t dati) {
    RICEVUTI_SOTTOCLASSE.push_back({finestra, messaggio, wparam, lparam, id, dati});
    if (messaggio == WM_COMMAND && HIWORD(static_cast<DWORD>(wparam)) == THBN_CLICKED) {
        PostMessageW(reinterpret_cast<HWND>(finestra), MESSAGGIO_CLIC_POSTATO, LOWORD(wparam), 0);
        return 0;
    }
    return sistema::barra_applicazioni().procedura_seguente(finestra, messaggio, wparam, lparam);
}

void svuota_coda(HWND finestra) {
    MSG m;
    while (PeekMessageW(&m, finestra, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
}

class BarraWin32 : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(com_.ok());
        WNDCLASSW classe{};
        classe.lpfnWndProc = procedura_finestra;
        classe.hInstance = GetModuleHandleW(nullptr);
        classe.lpszClassName = L"LumoraProvaBarra";
        RegisterClassW(&classe);  // already registered by an earlier test: fine
        finestra_ =
            CreateWindowExW(0, L"LumoraProvaBarra", L"Lumora prova", WS_OVERLAPPEDWINDOW, 0, 0, 300,
                            200, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
        ASSERT_NE(finestra_, nullptr);
        RICEVUTI_FINESTRA.clear();
        RICEVUTI_SOTTOCLASSE.clear();
        CLIC_ESEGUITI.clear();
    }
    void TearDown() override {
        if (finestra_ != nullptr) DestroyWindow(finestra_);
    }
    ManigliaFinestra maniglia() const { return reinterpret_cast<ManigliaFinestra>(finestra_); }

    prova::ComSulThread com_;
    HWND finestra_ = nullptr;
};

TEST_F(BarraWin32, IlClicDellaBarraArrivaAllaSottoclasseEVienePostato) {
    auto& barra = sistema::barra_applicazioni();
    ASSERT_TRUE(barra.installa_sottoclasse(maniglia(), procedura_prova, 0x6B78, 0).ok());

    const WPARAM clic = MAKEWPARAM(2, THBN_CLICKED);
    EXPECT_EQ(SendMessageW(finestra_, WM_COMMAND, clic, 0), 0);
    ASSERT_EQ(RICEVUTI_SOTTOCLASSE.size(), 1u);
    EXPECT_EQ(RICEVUTI_SOTTOCLASSE[0].finestra, maniglia());
    EXPECT_EQ(RICEVUTI_SOTTOCLASSE[0].messaggio, static_cast<std::uint32_t>(WM_COMMAND));
    EXPECT_EQ(RICEVUTI_SOTTOCLASSE[0].wparam, clic);
    EXPECT_EQ(RICEVUTI_SOTTOCLASSE[0].id, 0x6B78u);
    EXPECT_EQ(RICEVUTI_SOTTOCLASSE[0].dati, 0u);
    // Not passed on, and not carried out inside the procedure.
    EXPECT_TRUE(RICEVUTI_FINESTRA.empty());
    EXPECT_TRUE(CLIC_ESEGUITI.empty());
    svuota_coda(finestra_);
    EXPECT_EQ(CLIC_ESEGUITI, std::vector<WPARAM>{2});
    RICEVUTI_FINESTRA.clear();

    // Another WM_COMMAND reaches the window's own procedure, whose answer comes back.
    EXPECT_EQ(SendMessageW(finestra_, WM_COMMAND, MAKEWPARAM(5, 0), 0), 0x77);
    EXPECT_EQ(RICEVUTI_FINESTRA, std::vector<UINT>{WM_COMMAND});
}

TEST_F(BarraWin32, TaskbarButtonCreatedRegistratoEPassatoOltre) {
    auto& barra = sistema::barra_applicazioni();
    const std::uint32_t id = barra.registra_messaggio("TaskbarButtonCreated");
    ASSERT_GE(id, 0xC000u);
    EXPECT_EQ(barra.registra_messaggio("TaskbarButtonCreated"), id);
    EXPECT_EQ(RegisterWindowMessageW(L"TaskbarButtonCreated"), id);

    ASSERT_TRUE(barra.installa_sottoclasse(maniglia(), procedura_prova, 0x6B78, 0).ok());
    SendMessageW(finestra_, id, 0, 0);
    ASSERT_EQ(RICEVUTI_SOTTOCLASSE.size(), 1u);
    EXPECT_EQ(RICEVUTI_SOTTOCLASSE[0].messaggio, id);
    EXPECT_EQ(RICEVUTI_FINESTRA, std::vector<UINT>{id});
}

TEST_F(BarraWin32, ReinstallareERimuovereLaSottoclasse) {
    auto& barra = sistema::barra_applicazioni();
    ASSERT_TRUE(barra.installa_sottoclasse(maniglia(), procedura_prova, 0x6B78, 0).ok());
    ASSERT_TRUE(barra.installa_sottoclasse(maniglia(), procedura_prova, 0x6B78,
                                           5)
                    .ok());  // replaces, not stacks
    SendMessageW(finestra_, WM_COMMAND, MAKEWPARAM(1, THBN_CLICKED), 0);
    ASSERT_EQ(RICEVUTI_SOTTOCLASSE.size(), 1u);
    EXPECT_EQ(RICEVUTI_SOTTOCLASSE[0].dati, 5u);

    ASSERT_TRUE(barra.rimuovi_sottoclasse(maniglia(), procedura_prova, 0x6B78).ok());
    EXPECT_FALSE(barra.rimuovi_sottoclasse(maniglia(), procedura_prova, 0x6B78).ok());
    RICEVUTI_SOTTOCLASSE.clear();
    EXPECT_EQ(SendMessageW(finestra_, WM_COMMAND, MAKEWPARAM(1, THBN_CLICKED), 0), 0x77);
    EXPECT_TRUE(RICEVUTI_SOTTOCLASSE.empty());
}

TEST_F(BarraWin32, LaSottoclasseFinisceConLaFinestra) {
    // Destroying the window with the subclass in place frees what it carries
    // (checked by the absence of a crash; a sanitizer build would see a leak).
    ASSERT_TRUE(sistema::barra_applicazioni()
                    .installa_sottoclasse(maniglia(), procedura_prova, 0x6B78, 0)
                    .ok());
    EXPECT_TRUE(DestroyWindow(finestra_));
    finestra_ = nullptr;
    EXPECT_FALSE(RICEVUTI_SOTTOCLASSE.empty());  // WM_DESTROY and WM_NCDESTROY went through it
}

/// Reads an icon's colour bitmap back as 32-bit pixels (blue, green, red, alpha).
std::vector<std::uint8_t> leggi_colore(HICON icona) {
    ICONINFO info{};
    if (!GetIconInfo(icona, &info)) return {};
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bi.bmiHeader.biWidth = 32;
    bi.bmiHeader.biHeight = -32;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    bi.bmiHeader.biCompression = BI_RGB;
    std::vector<std::uint8_t> pixel(32 * 32 * 4);
    HDC dc = CreateCompatibleDC(nullptr);
    const int righe = GetDIBits(dc, info.hbmColor, 0, 32, pixel.data(), &bi, DIB_RGB_COLORS);
    DeleteDC(dc);
    DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
    if (righe != 32) return {};
    return pixel;
}

TEST_F(BarraWin32, IconaDaTelaBgraEDaImmagineRgba) {
    auto& barra = sistema::barra_applicazioni();
    std::vector<std::uint8_t> tela(32 * 32 * 4);
    for (std::size_t i = 0; i < 32 * 32; ++i) {
        tela[i * 4] = 255;
        tela[i * 4 + 1] = 255;
        tela[i * 4 + 2] = 255;
        tela[i * 4 + 3] = static_cast<std::uint8_t>(i % 256);
    }
    const auto icona = barra.crea_icona_bgra(32, tela);
    ASSERT_NE(icona, 0u);
    EXPECT_EQ(leggi_colore(reinterpret_cast<HICON>(icona)), tela);
    barra.distruggi_icona(icona);

    // RGBA: red with some alpha comes back as blue-green-red-alpha.
    util::ImmagineRgba rossa;
    rossa.larghezza = rossa.altezza = 32;
    for (int i = 0; i < 32 * 32; ++i) rossa.pixel.insert(rossa.pixel.end(), {250, 10, 20, 200});
    const auto icona_rossa = barra.crea_icona_rgba(rossa);
    ASSERT_NE(icona_rossa, 0u);
    const auto letta = leggi_colore(reinterpret_cast<HICON>(icona_rossa));
    ASSERT_EQ(letta.size(), 32u * 32u * 4u);
    EXPECT_EQ(letta[0], 20);
    EXPECT_EQ(letta[1], 10);
    EXPECT_EQ(letta[2], 250);
    EXPECT_EQ(letta[3], 200);
    barra.distruggi_icona(icona_rossa);

    // Sizes that do not match are refused.
    EXPECT_EQ(barra.crea_icona_bgra(32, std::span<const std::uint8_t>(tela.data(), 100)), 0u);
    rossa.altezza = 16;
    EXPECT_EQ(barra.crea_icona_rgba(rossa), 0u);
}

TEST_F(BarraWin32, LampeggioEPrimoPiano) {
    auto& barra = sistema::barra_applicazioni();
    ShowWindow(finestra_, SW_SHOWNOACTIVATE);
    EXPECT_TRUE(barra.lampeggia(maniglia(), sistema::Lampeggio::Informativo).ok());
    EXPECT_TRUE(barra.lampeggia(maniglia(), sistema::Lampeggio::Ferma).ok());
    EXPECT_FALSE(barra.lampeggia(0, sistema::Lampeggio::Informativo).ok());
    EXPECT_TRUE(barra.porta_in_primo_piano(maniglia()).ok());
    EXPECT_FALSE(barra.porta_in_primo_piano(0).ok());
}

TEST_F(BarraWin32, UnaFinestraCheNonCEDiceCosaNonEAndato) {
    // The handle of a window already gone, as the main window's is after it closed.
    HWND sparita = CreateWindowExW(0, L"LumoraProvaBarra", L"sparita", WS_OVERLAPPEDWINDOW, 0, 0,
                                   100, 100, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(sparita, nullptr);
    ASSERT_TRUE(DestroyWindow(sparita));
    const auto maniglia_sparita = reinterpret_cast<ManigliaFinestra>(sparita);
    auto& barra = sistema::barra_applicazioni();

    struct Caso {
        const char* nome;
        std::function<util::Esito()> chiamata;
        std::vector<std::string> attesi;  // what the reason names
    };
    const std::vector<Caso> casi = {
        {"lampeggia",
         [&] { return barra.lampeggia(maniglia_sparita, sistema::Lampeggio::Informativo); },
         {"FlashWindowEx", "error 1400"}},
        {"porta_in_primo_piano",
         [&] { return barra.porta_in_primo_piano(maniglia_sparita); },
         {"BringWindowToTop failed", "error 1400"}},
        {"installa_sottoclasse",
         [&] { return barra.installa_sottoclasse(maniglia_sparita, procedura_prova, 0x6B78, 0); },
         {"SetWindowSubclass", "error 1400"}},
        {"rimuovi_sottoclasse",
         [&] { return barra.rimuovi_sottoclasse(maniglia_sparita, procedura_prova, 0x6B78); },
         {"no such subclass"}},
    };
    for (const Caso& caso : casi) {
        SCOPED_TRACE(caso.nome);
        const util::Esito esito = caso.chiamata();
        ASSERT_FALSE(esito.ok());
        for (const std::string& atteso : caso.attesi)
            EXPECT_NE(esito.testo().find(atteso), std::string::npos) << esito.testo();
    }
}

TEST_F(BarraWin32, PercorsoDelProgramma) {
    const auto percorso = sistema::barra_applicazioni().percorso_programma();
    ASSERT_TRUE(percorso.has_value());
    EXPECT_EQ(percorso->extension(), ".exe");
    EXPECT_TRUE(std::filesystem::is_regular_file(*percorso));
}

TEST_F(BarraWin32, PulsantiDellaMiniaturaESovrapposizione) {
    // Wine's taskbar list is made and initialised too, and answers these calls with
    // success (without showing anything): the client's toolbar runs as on Windows.
    // The calls and their arguments are checked in test_com_barra_win32.cpp.
    auto& barra = sistema::barra_applicazioni();
    auto elenco = barra.crea_elenco();
    ASSERT_NE(elenco, nullptr);
    ShowWindow(finestra_, SW_SHOWNOACTIVATE);
    std::array<sistema::PulsanteMiniatura, 3> pulsanti{};
    for (std::uint32_t i = 0; i < 3; ++i) {
        pulsanti[i].maschera = 0x0E;
        pulsanti[i].id = i + 1;
        pulsanti[i].suggerimento[0] = u'A' + static_cast<char16_t>(i);
    }
    EXPECT_TRUE(elenco->aggiungi_pulsanti(maniglia(), pulsanti).ok());
    EXPECT_TRUE(elenco->aggiorna_pulsanti(maniglia(), pulsanti).ok());
    EXPECT_TRUE(elenco->imposta_sovrapposizione(maniglia(), 0, "").ok());
    elenco.reset();
    // The window still works once the list is released.
    EXPECT_EQ(SendMessageW(finestra_, WM_COMMAND, MAKEWPARAM(9, 0), 0), 0x77);
}

TEST_F(BarraWin32, JumpListPubblicataORifiutataSenzaDanni) {
    auto& barra = sistema::barra_applicazioni();
    const auto programma = barra.percorso_programma();
    ASSERT_TRUE(programma.has_value());
    std::vector<sistema::CompitoJumpList> compiti = {
        {"Giochi del giorno", *programma, "lumoraeorzet://quiz/", *programma},
        {"Notifiche", *programma, "lumoraeorzet://notifications/", *programma},
    };
    const util::Esito pubblicata = barra.pubblica_jump_list(compiti);
    // Wine makes the destination list but does not implement BeginList: the
    // publication fails there (the calls are checked in test_com_barra_win32.cpp).
    EXPECT_EQ(pubblicata.ok(), !prova::sotto_wine()) << pubblicata.testo();
    // The error detail was taken, and the thread's COM and the window go on working.
    IErrorInfo* errore = nullptr;
    EXPECT_EQ(GetErrorInfo(0, &errore), S_FALSE);
    if (errore != nullptr) errore->Release();
    EXPECT_EQ(barra.pubblica_jump_list(compiti).ok(), pubblicata.ok());
    EXPECT_EQ(SendMessageW(finestra_, WM_COMMAND, MAKEWPARAM(9, 0), 0), 0x77);
}

}  // namespace
}  // namespace lumora
