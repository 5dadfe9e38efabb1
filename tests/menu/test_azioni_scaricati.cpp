// The tray-menu action "download_cartella" with the download folder redirected into
// the test's data folder through the XDG variable, as the desktop's user folders do.

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "banco_azioni.hpp"

namespace lumora::prova {
namespace {

class AzioneCartellaDownload : public AzioniTest {
public:
    void SetUp() override {
        ::setenv("XDG_DOWNLOAD_DIR", (dati_.percorso() / "Scaricati").c_str(), 1);
        AzioniTest::SetUp();
    }
    void TearDown() override {
        ::unsetenv("XDG_DOWNLOAD_DIR");
        AzioniTest::TearDown();
    }
};

TEST_F(AzioneCartellaDownload, CreaLaCartellaELaApreDopoAverChiusoIlMenu) {
    auto risposta =
        backend_->invoca("menu", "menu_azione", R"({"id":"download_cartella"})", PAGINA_MENU_URL);
    ASSERT_TRUE(risposta->attendi());
    ASSERT_TRUE(risposta->ok()) << risposta->errore();
    EXPECT_EQ(risposta->json(), "null");
    // Nothing touched the disk on the UI thread: the folder is found and made on a
    // lane, then opened back on the UI thread.
    const auto cartella = dati_.percorso() / "Scaricati" / "Lumora";
    backend_->esegui_coda();
    EXPECT_FALSE(std::filesystem::exists(cartella));
    EXPECT_TRUE(apritore_->aperti().empty());
    EXPECT_EQ(lavori().in_coda(), 1u);
    lavori().esegui_in_attesa();
    backend_->esegui_coda();

    EXPECT_FALSE(menu_aperto());
    const auto eval = menu_->eval_eseguiti();
    ASSERT_FALSE(eval.empty());
    EXPECT_EQ(eval.front(), JS_MENU_CHIUSO);
    EXPECT_TRUE(std::filesystem::is_directory(cartella));
    EXPECT_EQ(apritore_->aperti(), std::vector<std::string>{cartella.string()});
}

TEST_F(AzioneCartellaDownload, UnaCartellaCheNonSiApreLasciaUnaRiga) {
    apritore_->fallisci(true);
    testing::internal::CaptureStderr();
    auto risposta =
        backend_->invoca("menu", "menu_azione", R"({"id":"download_cartella"})", PAGINA_MENU_URL);
    ASSERT_TRUE(risposta->attendi());
    lavori().esegui_in_attesa();
    backend_->esegui_coda();
    const std::string scritto = testing::internal::GetCapturedStderr();
    // The menu's answer is the same; the refusal is not lost.
    EXPECT_EQ(risposta->json(), "null");
    EXPECT_NE(scritto.find("lumora: download folder: no handler\n"), std::string::npos) << scritto;
}

}  // namespace
}  // namespace lumora::prova
