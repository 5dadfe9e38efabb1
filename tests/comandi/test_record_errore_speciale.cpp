// "crash_precedente" when something other than a regular file stands at the crash
// record's name: the site gets null, and neither that thing nor what it leads to changes.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "comandi/banco.hpp"
#include "util/file.hpp"

using namespace lumora;
using namespace lumora::prova;
namespace fs = std::filesystem;

namespace {

class RecordSpeciale : public Banco {
protected:
    fs::path record() const { return cartella_ / "ultimo-errore.txt"; }
    std::string chiedi() { return invoca("main", "crash_precedente")->json(); }
};

TEST_F(RecordSpeciale, UnCollegamentoNonPortaFuoriIlFileACuiPunta) {
    // A valid record elsewhere: following the link would hand its text to the site and
    // then delete the link.
    const fs::path fuori = cartella_.parent_path() / (cartella_.filename().string() + "-fuori.txt");
    ASSERT_TRUE(util::scrivi_file_atomico(fuori, "versione 0.6.5 \xC2\xB7 segreto"));
    ASSERT_TRUE(util::crea_cartelle(cartella_));
    std::error_code e;
    fs::create_symlink(fuori, record(), e);
    if (e) {
        fs::remove(fuori);
        GTEST_SKIP() << "no symbolic links here: " << e.message();
    }
    crea_principale();
    EXPECT_EQ(chiedi(), "null");
    EXPECT_EQ(chiedi(), "null");
    EXPECT_TRUE(fs::is_symlink(record()));
    EXPECT_EQ(util::leggi_file(fuori), "versione 0.6.5 \xC2\xB7 segreto");
    fs::remove(fuori);
}

#ifndef _WIN32
TEST_F(RecordSpeciale, UnaFifoRispondeNullSubito) {
    ASSERT_TRUE(util::crea_cartelle(cartella_));
    ASSERT_EQ(::mkfifo(record().c_str(), 0600), 0);
    crea_principale();
    EXPECT_EQ(chiedi(), "null");
    EXPECT_EQ(fs::symlink_status(record()).type(), fs::file_type::fifo);
}
#endif

}  // namespace
