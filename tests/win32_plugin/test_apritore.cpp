// The opener lets through only what the client opens: http and https links, the
// Store's product pages and existing local folders (opened as folders). The system's
// handler is replaced by a recorder, so that nothing is really launched.
#include "shell/win32/plugin/apritore.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "shell/contesto.hpp"
#include "shell/memoria/backend_memoria.hpp"
#include "supporto/app_plugin.hpp"
#include "supporto/cartelle.hpp"

using namespace lumora;
using namespace lumora::shell;

namespace {

// One call of the replaced system handler: what was to be opened and the class passed with it,
// empty when the handler received null.
struct Lancio {
    std::wstring oggetto;
    std::wstring classe;
};

class ApritoreWin32 : public ::testing::Test {
protected:
    void SetUp() override {
        auto fatta = test::app_con_plugin(
            win32::plugin_apritore([this](const std::wstring& oggetto, const wchar_t* classe) {
                // The handler captures the fixture, so each launch lands in the list the tests
                // inspect. The default Esito reports success to the opener.
                lanci_.push_back({oggetto, classe ? classe : L""});
                return Esito{};
            }),
            ContestoApp{});
        // A fatal failure in SetUp keeps the test body from running, so no test uses an unset
        // apritore_.
        ASSERT_TRUE(fatta.ok()) << fatta.testo_errore();
        applicazione_.emplace(std::move(fatta.valore()));
        apritore_ = applicazione_->handle().stato<Apritore>();
        ASSERT_NE(apritore_, nullptr);
    }

    std::optional<Applicazione> applicazione_;
    Apritore* apritore_ = nullptr;
    std::vector<Lancio> lanci_;
};

// The handler must receive the normalised link, not the caller's text: spaces and quotes are
// escaped, scheme and host become lower case, and an empty path becomes a slash.
TEST_F(ApritoreWin32, LinkAmmessiInFormaNormale) {
    const struct {
        const char* url;
        const wchar_t* atteso;
    } casi[] = {
        {"https://example.org/a b?x=\"1\"", L"https://example.org/a%20b?x=%221%22"},
        {"HTTP://Example.org", L"http://example.org/"},
        {"ms-windows-store://pdp/?productid=9ABC", L"ms-windows-store://pdp/?productid=9ABC"},
    };
    for (const auto& caso : casi) {
        // Emptied for each case so that the size check counts this link's launch alone.
        lanci_.clear();
        EXPECT_TRUE(apritore_->apri_url(caso.url)) << caso.url;
        ASSERT_EQ(lanci_.size(), 1u) << caso.url;
        EXPECT_EQ(lanci_[0].oggetto, caso.atteso);
        EXPECT_EQ(lanci_[0].classe, L"");
    }
}

TEST_F(ApritoreWin32, LinkRifiutati) {
    // A known scheme is not enough: the Store link to home is refused because it is not a product
    // page. The drive path also has a colon, where a scheme would end.
    for (const char* url : {"", "example.org", "/percorso", "file:///C:/Windows/system32/calc.exe",
                            "javascript:alert(1)", "ftp://example.org/", "data:text/html,x",
                            "ms-windows-store://home", "lumoraeorzet://quiz/",
                            "C:\\Windows\\notepad.exe", "shell:startup", "mailto:a@example.org"}) {
        EXPECT_FALSE(apritore_->apri_url(url)) << url;
    }
    // The list is never cleared in the loop, so one check covers every refused link.
    EXPECT_TRUE(lanci_.empty());
}

TEST_F(ApritoreWin32, SoloCartelleLocaliEsistenti) {
    test::CartellaTemporanea temp;
    // The space and the accented letter show that such a path reaches the handler unchanged.
    const auto cartella = temp / L"Download \u00e8";
    std::filesystem::create_directory(cartella);
    const auto file = temp / L"programma.exe";
    std::ofstream(file) << "MZ";
    // The executable exists, so it is refused for not being a folder. "C:relativa" names a drive
    // but still depends on that drive's current directory, and the last two are a network share
    // and a device-prefixed path.
    for (const std::filesystem::path& p :
         {std::filesystem::path(L"relativa"), std::filesystem::path(L"C:relativa"), file,
          temp / L"manca", std::filesystem::path(L"\\\\server\\condivisa"),
          std::filesystem::path(L"\\\\?\\C:\\")}) {
        EXPECT_FALSE(apritore_->apri_percorso(p)) << p;
    }
    EXPECT_TRUE(lanci_.empty());
    ASSERT_TRUE(apritore_->apri_percorso(cartella));
    ASSERT_EQ(lanci_.size(), 1u);
    EXPECT_EQ(lanci_[0].oggetto, cartella.wstring());
    // The explicit class asks for the path to be opened as a folder, whereas links carry none.
    EXPECT_EQ(lanci_[0].classe, L"folder");
}

}  // namespace
