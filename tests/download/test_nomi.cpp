// Safe file names, the name taken from an address, and the download folder.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "banco_download.hpp"
#include "download/download.hpp"
#include "sistema/cartella_scaricati.hpp"
#include "util/file.hpp"

using namespace lumora;
using lumora::test::CartellaTemporanea;
using lumora::test::VariabileAmbiente;
namespace fs = std::filesystem;

namespace {

// Runs tables of inputs through the functions that clean a name, take one from an address and read
// a folder setting, then checks the folder search against real files and environment variables.
// Taking a name and cleaning it are separate steps: nome_da_url leaves percent escapes in place,
// and nome_file_sicuro then turns the percent sign into an underscore. The folder tests are built
// only off Windows. Their environment changes live in scope objects, so an inner block can
// override a value and the outer one is back when the block ends.
struct CasoNome {
    std::string nome;
    std::string atteso;
};

std::string ripeti(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

}  // namespace

// ASCII letters, digits, space and ". _ - ( )" survive, and other characters become one underscore
// each. The cut to 120 comes before the test for a blank name: 120 spaces and an "x" lose the "x",
// so what is left is blank and the fallback applies. In the other order the result would be 120
// spaces.
TEST(NomeFileSicuro, TabellaDiCasi) {
    const std::vector<CasoNome> casi = {
        {"canzone.mp3", "canzone.mp3"},
        {"AZaz09._- ()", "AZaz09._- ()"},
        // Nothing usable, or only spaces: the fallback.
        {"", "download.bin"},
        {"   ", "download.bin"},
        // Spaces and dots at the ends stay.
        {" parola ", " parola "},
        {"fine.", "fine."},
        {".nascosto", ".nascosto"},
        // Dot names are kept: the writers refuse them.
        {".", "."},
        {"..", ".."},
        {"...", "..."},
        // Separators and anything that could name another place.
        {"a/b\\c:d", "a_b_c_d"},
        {"../../etc/passwd", ".._.._etc_passwd"},
        {"/etc/passwd", "_etc_passwd"},
        {"C:\\Windows\\x.exe", "C__Windows_x.exe"},
        {"\\\\server\\share\\f", "__server_share_f"},
        {"a%20b.mp3", "a_20b.mp3"},
        {"!\"#$%&'*+,;<=>?@[]^`{|}~", "________________________"},
        // Control characters, NUL included.
        {std::string("a\0b", 3), "a_b"},
        {"tab\there\nnl\r\x7f\x01", "tab_here_nl___"},
        {"\t", "_"},
        // One "_" per non-ASCII character, whatever its length in bytes.
        {"citt\u00e0.mp3", "citt_.mp3"},
        {"\u00a0", "_"},
        {"\U0001F3B5 brano.mp3", "_ brano.mp3"},
        {"\u65e5\u672c\u8a9e.txt", "___.txt"},
        // Ill-formed UTF-8: each maximal ill-formed piece is one character.
        {"\xff\xfe", "__"},
        {"a\xc3", "a_"},
        {"\xe2\x82", "_"},
        // Limits: 120 characters, counted as characters, not bytes.
        {std::string(150, 'x'), std::string(120, 'x')},
        {std::string(118, 'a') + ".mp3", std::string(118, 'a') + ".m"},
        {std::string(119, 'a') + "\u00e8zz", std::string(119, 'a') + "_"},
        {ripeti("\u00e9", 121), std::string(120, '_')},
        {ripeti("\U0001F600", 125), std::string(120, '_')},
        {std::string(120, ' ') + "x", "download.bin"},
    };
    for (const auto& caso : casi) {
        SCOPED_TRACE(caso.nome);
        const std::string sicuro = nome_file_sicuro(caso.nome);
#ifdef _WIN32
        // On Windows the cleaned name also goes through the device-name step, so the expected text
        // takes the same step.
        EXPECT_EQ(sicuro, evita_nome_dispositivo(caso.atteso));
#else
        EXPECT_EQ(sicuro, caso.atteso);
#endif
        EXPECT_EQ(sicuro.find_first_of("/\\:"), std::string::npos);
        // size() counts bytes, yet it can check a limit set in characters, because by now each
        // non-ASCII character has become a one-byte underscore.
        EXPECT_LE(sicuro.size(), 120u);
    }
}

TEST(NomeFileSicuro, UnNomeNonEsceMaiDallaCartella) {
    const fs::path cartella = "/base/Downloads/Lumora";
    for (const std::string nome :
         {"../x", "..\\x", "/abs", "C:/x", "a/../../b", "%2e%2e%2fx", "..", "."}) {
        SCOPED_TRACE(nome);
        const fs::path p = cartella / nome_file_sicuro(nome);
        // This comparison is purely lexical: "/base/Downloads/Lumora/.." still has the folder as
        // its parent_path. It therefore holds for "." and ".." too, and refusing those two is left
        // to the code that writes.
        EXPECT_EQ(p.parent_path(), cartella);
        // A root in the name would matter because joining with an absolute path discards the left
        // side: the folder joined with "/abs" is just "/abs".
        EXPECT_FALSE(fs::path(nome_file_sicuro(nome)).has_root_path());
    }
}

// The part that counts ends at the first dot, loses its trailing spaces and is compared without
// regard to case: "AUX.tar.gz" is judged as "AUX" and "CON .txt" as "CON". Leading spaces do
// count, so " CON" is an ordinary name. COM1 and COM9 match, while COM0, COM10 and a bare LPT do
// not.
TEST(NomeDispositivo, RegolaDiWindows) {
    const std::vector<std::pair<std::string, bool>> casi = {
        {"CON", true},           {"con", true},        {"Con.txt", true},  {"CON .txt", true},
        {"CON.", true},          {"AUX.tar.gz", true}, {"NUL", true},      {"prn", true},
        {"NUL   ", true},        {"COM1", true},       {"com9.log", true}, {"LPT1", true},
        {"lpt9.x.y", true},      {"COM0", false},      {"COM10", false},   {"LPT", false},
        {"CONX", false},         {"XCON", false},      {" CON", false},    {"CON_", false},
        {"CONIN_", false},       {"_CON", false},      {".CON", false},    {"", false},
        {"download.bin", false},
    };
    for (const auto& [nome, dispositivo] : casi) {
        SCOPED_TRACE(nome);
        EXPECT_EQ(nome_dispositivo_windows(nome), dispositivo);
        // One underscore is enough, since "_CON" is not a device name itself; applying the step a
        // second time changes nothing.
        EXPECT_EQ(evita_nome_dispositivo(nome), dispositivo ? "_" + nome : nome);
    }
    // The prefix keeps the name within its 120 characters.
    const std::string lungo = "CON." + std::string(116, 'a');
    // "CON." and 116 letters already fill the 120 characters, so the prefix pushes out the last
    // letter: 1 + 4 + 115 = 120.
    EXPECT_EQ(evita_nome_dispositivo(lungo), "_CON." + std::string(115, 'a'));

#ifdef _WIN32
    EXPECT_EQ(nome_file_sicuro("con.txt"), "_con.txt");
    EXPECT_EQ(nome_file_sicuro("LPT1"), "_LPT1");
#else
    // Off Windows the device-name step is not part of the cleaning, and the name passes unchanged.
    EXPECT_EQ(nome_file_sicuro("con.txt"), "con.txt");
#endif
}

// The address is parsed first and the last path segment is taken from the result. Cutting the raw
// text at its last slash would give "evil" for "x.mp3?nome=../../evil". An empty last segment
// falls back as well: "/a/.." resolves to "/", which leaves no name.
TEST(NomeDaUrl, UltimoSegmentoDelPercorsoAnalizzato) {
    const std::vector<CasoNome> casi = {
        {"https://h.example/a/b/canzone.mp3", "canzone.mp3"},
        // Query and fragment are not part of the path; escapes stay.
        {"https://h.example/a/b%20c.mp3?x=1#y", "b%20c.mp3"},
        {"https://h.example/x.mp3?nome=../../evil", "x.mp3"},
        {"https://h.example/x.mp3#../../evil", "x.mp3"},
        // The parser escapes spaces and non-ASCII characters.
        {"https://h.example/a b.mp3", "a%20b.mp3"},
        {"https://h.example/citt\u00e0.mp3", "citt%C3%A0.mp3"},
        // Backslashes separate segments in http(s) addresses.
        {"https://h.example\\dir\\f.mp3", "f.mp3"},
        {"https://h.example/dir\\sub\\g.ogg", "g.ogg"},
        // Dot segments, also escaped ones, are resolved.
        {"https://h.example/a/../b/./c.mp3", "c.mp3"},
        {"https://h.example/a/%2e%2e/c.mp3", "c.mp3"},
        {"https://h.example/a/%2E./c.mp3", "c.mp3"},
        {"https://h.example/a/..", "download.bin"},
        {"https://h.example/a/.", "download.bin"},
        // An escaped slash is not a separator.
        {"https://h.example/%2F..%2Fevil", "%2F..%2Fevil"},
        // Tabs and newlines inside the address are dropped by the parser.
        {"https://h.example/a\tb\n.mp3", "ab.mp3"},
        // No last segment.
        {"https://h.example/dir/", "download.bin"},
        {"https://h.example", "download.bin"},
        {"https://h.example/", "download.bin"},
        // Addresses that do not parse.
        {"http://", "download.bin"},
        {"https://h.example:99999/x.mp3", "download.bin"},
        {"https://h.example:8o/x.mp3", "download.bin"},
        {"https://[::1/x.mp3", "download.bin"},
        {"https://a b.example/x.mp3", "download.bin"},
    };
    for (const auto& caso : casi) {
        SCOPED_TRACE(caso.nome);
        EXPECT_EQ(nome_da_url(caso.nome), caso.atteso);
    }
    // The two steps chained: the query is dropped, giving "b%20c.mp3", then the percent sign
    // becomes an underscore. The escape is never decoded to a space.
    EXPECT_EQ(nome_file_sicuro(nome_da_url("https://h.example/a/b%20c.mp3?x=1")), "b_20c.mp3");
}

#ifndef _WIN32

// A value must be in double quotes and be absolute or begin with $HOME or ${HOME}, followed by a
// slash or the end. A backslash is removed only before a double quote, dollar sign, backtick or
// backslash; before other characters, as in "a\nb", it stays in the path. An unusable line does
// not cancel a usable one before it.
TEST(CartellaDownload, VoceDiUserDirsLettaSenzaShell) {
    // The home is passed as an argument, so these results do not depend on the environment of the
    // process.
    const fs::path casa = "/home/u";
    const std::vector<std::pair<std::string, std::optional<fs::path>>> casi = {
        {"XDG_DOWNLOAD_DIR=\"$HOME/Scaricati\"\n", "/home/u/Scaricati"},
        {"XDG_DOWNLOAD_DIR=\"${HOME}/D\"", "/home/u/D"},
        {"  XDG_DOWNLOAD_DIR = \"$HOME/Spazi\"  ", "/home/u/Spazi"},
        {"XDG_DOWNLOAD_DIR=\"/srv/scaricati\"", "/srv/scaricati"},
        {"XDG_DOWNLOAD_DIR=\"$HOME\"", "/home/u"},
        {"XDG_DOWNLOAD_DIR=\"$HOME/A\"\r\n", "/home/u/A"},
        {"XDG_DOWNLOAD_DIR=\"$HOME/Dl \\\"x\\\" \\$y \\\\z \\`w\\`\"",
         "/home/u/Dl \"x\" $y \\z `w`"},
        {"XDG_DOWNLOAD_DIR=\"$HOME/a\\nb\"", "/home/u/a\\nb"},
        {"XDG_DOWNLOAD_DIR=\"$HOME/Scaricati\u00e8\"", "/home/u/Scaricati\u00e8"},
        // Expansions we do not perform, relative values, broken lines: skipped.
        {"XDG_DOWNLOAD_DIR=\"$HOME/$(rm -rf ~)\"", std::nullopt},
        {"XDG_DOWNLOAD_DIR=\"$HOME/`id`\"", std::nullopt},
        {"XDG_DOWNLOAD_DIR=\"$USER/x\"", std::nullopt},
        {"XDG_DOWNLOAD_DIR=\"$HOMEX/x\"", std::nullopt},
        {"XDG_DOWNLOAD_DIR=\"relativo/x\"", std::nullopt},
        {"XDG_DOWNLOAD_DIR=\"\"", std::nullopt},
        {"XDG_DOWNLOAD_DIR=$HOME/x", std::nullopt},
        {"XDG_DOWNLOAD_DIR=\"$HOME/x", std::nullopt},
        {"# XDG_DOWNLOAD_DIR=\"/commento\"", std::nullopt},
        {"XDG_DOWNLOAD_DIRX=\"/x\"", std::nullopt},
        {"XDG_DESKTOP_DIR=\"$HOME/Desktop\"", std::nullopt},
        {"", std::nullopt},
        // The last usable line counts.
        {"XDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_DOWNLOAD_DIR=\"$HOME/"
         "A\"\nXDG_DOWNLOAD_DIR=\"$HOME/B\"\n",
         "/home/u/B"},
        {"XDG_DOWNLOAD_DIR=\"$HOME/A\"\nXDG_DOWNLOAD_DIR=\"$(evil)\"\n", "/home/u/A"},
    };
    for (const auto& [testo, atteso] : casi) {
        SCOPED_TRACE(testo);
        EXPECT_EQ(sistema::cartella_download_da_user_dirs(testo, casa), atteso);
    }
    // "$HOME" needs a home to join to.
    EXPECT_EQ(sistema::cartella_download_da_user_dirs("XDG_DOWNLOAD_DIR=\"$HOME/x\"", fs::path()),
              std::nullopt);
}

// The sources are tried in this order: the XDG_DOWNLOAD_DIR variable, the user-dirs.dirs file,
// then Downloads in the home. "Lumora" is appended whichever one answers.
TEST(CartellaDownload, OrdineDelleFonti) {
    CartellaTemporanea base("lumora-download");
    const fs::path casa = base.percorso() / "casa";
    const fs::path config = base.percorso() / "config";
    fs::create_directories(casa / ".config");
    fs::create_directories(config);
    VariabileAmbiente v_casa("HOME", casa.string());
    VariabileAmbiente v_config("XDG_CONFIG_HOME", config.string());
    // Unset first, because an absolute value inherited from the machine would win over the sources
    // tested below.
    VariabileAmbiente v_diretta("XDG_DOWNLOAD_DIR", std::nullopt);

    // Nothing configured: the home's Downloads.
    EXPECT_EQ(cartella_download(), casa / "Downloads" / "Lumora");

    // user-dirs.dirs in $XDG_CONFIG_HOME.
    ASSERT_TRUE(util::scrivi_file_atomico(config / "user-dirs.dirs",
                                          "# generato\nXDG_DOWNLOAD_DIR=\"$HOME/Scaricati\"\n"));
    // The same call now answers differently, so the file is read again on each call; a cached
    // result would break this test.
    EXPECT_EQ(cartella_download(), casa / "Scaricati" / "Lumora");

    // A relative XDG_CONFIG_HOME is ignored: $HOME/.config is read instead.
    {
        VariabileAmbiente relativa("XDG_CONFIG_HOME", "relativa");
        // No file exists yet under casa/.config, so the answer is the default and not "Scaricati"
        // from the outer configuration folder.
        EXPECT_EQ(cartella_download(), casa / "Downloads" / "Lumora");
        ASSERT_TRUE(util::scrivi_file_atomico(casa / ".config" / "user-dirs.dirs",
                                              "XDG_DOWNLOAD_DIR=\"/srv/giu\"\n"));
        EXPECT_EQ(cartella_download(), fs::path("/srv/giu/Lumora"));
    }

    // The variable itself wins when absolute; a relative one is ignored.
    {
        VariabileAmbiente diretta("XDG_DOWNLOAD_DIR", (base.percorso() / "diretta").string());
        EXPECT_EQ(cartella_download(), base.percorso() / "diretta" / "Lumora");
    }
    {
        VariabileAmbiente diretta("XDG_DOWNLOAD_DIR", "relativa");
        // The outer XDG_CONFIG_HOME is in force again, so its file answers, not the one written
        // under casa/.config.
        EXPECT_EQ(cartella_download(), casa / "Scaricati" / "Lumora");
    }

    // No folder at all.
    {
        // Both variables have to go: an absolute XDG_CONFIG_HOME can still lead to a
        // user-dirs.dirs file without a home.
        VariabileAmbiente senza_casa("HOME", std::nullopt);
        VariabileAmbiente senza_config("XDG_CONFIG_HOME", std::nullopt);
        EXPECT_EQ(cartella_download(), std::nullopt);
        // A relative home counts as no home, so the result cannot depend on the working directory.
        VariabileAmbiente casa_relativa("HOME", "relativa");
        EXPECT_EQ(cartella_download(), std::nullopt);
    }
}

#endif
