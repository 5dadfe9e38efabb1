// Global shortcuts on Windows: the key table, and registrations against the real
// RegisterHotKey of the desktop (a combination held by the plugin cannot be taken by
// anyone else; one held by someone else fails cleanly; a released one is free again).
// Presses are typed with SendInput while a window of the test has the focus. The
// combinations are none of the client's own, so a client running beside the tests
// does not hold them.
#include "shell/win32/plugin/scorciatoie.hpp"

#include <windows.h>

#include <gtest/gtest.h>

#include "shell/contesto.hpp"
#include "shell/memoria/backend_memoria.hpp"
#include "supporto/app_plugin.hpp"

using namespace lumora::shell;

namespace {

TEST(TastoVirtuale, CodiciDelloStandard) {
    const struct {
        const char* codice;
        std::optional<std::uint32_t> vk;
    } casi[] = {
        {"KeyM", 'M'},           {"KeyA", 'A'},          {"KeyZ", 'Z'},
        {"Digit0", '0'},         {"Digit9", '9'},        {"F1", VK_F1},
        {"F12", VK_F12},         {"F24", VK_F24},        {"Numpad5", VK_NUMPAD5},
        {"Space", VK_SPACE},     {"ArrowLeft", VK_LEFT}, {"Minus", VK_OEM_MINUS},
        {"Keym", std::nullopt},  {"Key", std::nullopt},  {"KeyMM", std::nullopt},
        {"F0", std::nullopt},    {"F25", std::nullopt},  {"F", std::nullopt},
        {"Digit", std::nullopt}, {"m", std::nullopt},    {"", std::nullopt},
        {"Fn", std::nullopt},
    };
    for (const auto& caso : casi)
        EXPECT_EQ(win32::tasto_virtuale(caso.codice), caso.vk) << caso.codice;
}

class Scorciatoie : public ::testing::Test {
protected:
    void SetUp() override {
        auto fatta = lumora::test::app_con_plugin(
            win32::plugin_scorciatoie(
                [this](const AppHandle&, const Scorciatoia& s, StatoTasto stato) {
                    premute_.push_back({s, stato});
                }),
            lumora::test::contesto_prova(), {}, &backend_);
        ASSERT_TRUE(fatta.ok()) << fatta.testo_errore();
        applicazione_.emplace(std::move(fatta.valore()));
        servizio_ = applicazione_->handle().stato<ScorciatoieGlobali>();
        ASSERT_NE(servizio_, nullptr);
    }

    static Scorciatoia sc(const char* testo) { return *Scorciatoia::analizza(testo); }

    /// Whether another program (this thread, for the test) could take the combination.
    static bool libera(UINT modificatori, UINT vk) {
        if (!RegisterHotKey(nullptr, 0x77, modificatori, vk)) return false;
        UnregisterHotKey(nullptr, 0x77);
        return true;
    }

    memoria::BackendMemoria* backend_ = nullptr;
    std::optional<Applicazione> applicazione_;
    ScorciatoieGlobali* servizio_ = nullptr;
    std::vector<std::pair<Scorciatoia, StatoTasto>> premute_;
};

TEST_F(Scorciatoie, RegistrareTieneLaCombinazioneEAnnullareLaRilascia) {
    ASSERT_TRUE(libera(MOD_CONTROL | MOD_ALT, 'J'));
    ASSERT_TRUE(servizio_->registra(sc("ctrl+alt+KeyJ")));
    ASSERT_TRUE(servizio_->registra(sc("ctrl+alt+shift+KeyJ")));
    EXPECT_EQ(servizio_->registrate(),
              (std::vector<Scorciatoia>{sc("ctrl+alt+KeyJ"), sc("ctrl+alt+shift+KeyJ")}));
    // Held for real: nobody else gets either, and the plugin refuses a duplicate.
    EXPECT_FALSE(libera(MOD_CONTROL | MOD_ALT, 'J'));
    EXPECT_FALSE(libera(MOD_CONTROL | MOD_ALT | MOD_SHIFT, 'J'));
    EXPECT_FALSE(servizio_->registra(sc("ctrl+alt+KeyJ")));

    ASSERT_TRUE(servizio_->annulla(sc("ctrl+alt+KeyJ")));
    EXPECT_TRUE(libera(MOD_CONTROL | MOD_ALT, 'J'));
    EXPECT_FALSE(libera(MOD_CONTROL | MOD_ALT | MOD_SHIFT, 'J'));
    EXPECT_FALSE(servizio_->annulla(sc("ctrl+alt+KeyJ")));

    ASSERT_TRUE(servizio_->annulla_tutte());
    EXPECT_TRUE(servizio_->registrate().empty());
    EXPECT_TRUE(libera(MOD_CONTROL | MOD_ALT | MOD_SHIFT, 'J'));
}

TEST_F(Scorciatoie, UnaCombinazioneGiaPresaFallisceELeAltreSiRegistrano) {
    ASSERT_TRUE(RegisterHotKey(nullptr, 0x55, MOD_CONTROL | MOD_ALT, 'Q'));
    const Esito presa = servizio_->registra(sc("ctrl+alt+KeyQ"));
    UnregisterHotKey(nullptr, 0x55);
    EXPECT_FALSE(presa);
    EXPECT_NE(presa.testo().find("ctrl+alt+KeyQ"), std::string::npos) << presa.testo();
    EXPECT_TRUE(servizio_->registra(sc("ctrl+alt+KeyY")));
    EXPECT_EQ(servizio_->registrate(), (std::vector<Scorciatoia>{sc("ctrl+alt+KeyY")}));
    // A key this layer does not know fails the same way, without touching the others.
    EXPECT_FALSE(servizio_->registra(Scorciatoia{Scorciatoia::Ctrl, "Tasto"}));
    EXPECT_EQ(servizio_->registrate().size(), 1u);
}

TEST_F(Scorciatoie, UnaPressioneArrivaAlGestoreSulThreadUi) {
    ASSERT_TRUE(servizio_->registra(sc("ctrl+alt+KeyK")));
    ASSERT_TRUE(servizio_->registra(sc("ctrl+alt+KeyY")));
    // Wine turns typed keys into hot keys only while one of its windows has the focus.
    HWND finestra =
        CreateWindowExW(0, L"STATIC", L"tasti", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10, 10, 200, 100,
                        nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(finestra, nullptr);
    const auto scorri = [] {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    };
    const ULONGLONG limite_fuoco = GetTickCount64() + 20000;
    while (GetForegroundWindow() != finestra && GetTickCount64() < limite_fuoco) {
        SetForegroundWindow(finestra);
        scorri();
        Sleep(20);
    }
    if (GetForegroundWindow() != finestra) {
        DestroyWindow(finestra);
        GTEST_SKIP() << "no window of the test got the focus";
    }
    const auto tasto = [](WORD vk, bool su) {
        INPUT i{};
        i.type = INPUT_KEYBOARD;
        i.ki.wVk = vk;
        i.ki.dwFlags = su ? KEYEVENTF_KEYUP : 0;
        return i;
    };
    INPUT sequenza[] = {tasto(VK_CONTROL, false), tasto(VK_MENU, false), tasto('K', false),
                        tasto('K', true),         tasto(VK_MENU, true),  tasto(VK_CONTROL, true)};
    ASSERT_EQ(SendInput(6, sequenza, sizeof(INPUT)), 6u);
    const ULONGLONG limite = GetTickCount64() + 20000;
    while (premute_.empty() && GetTickCount64() < limite) {
        scorri();
        backend_->esegui_coda();
        Sleep(10);
    }
    DestroyWindow(finestra);
    ASSERT_EQ(premute_.size(), 1u);
    EXPECT_EQ(premute_[0].first, sc("ctrl+alt+KeyK"));
    EXPECT_EQ(premute_[0].second, StatoTasto::Premuto);
}

}  // namespace
