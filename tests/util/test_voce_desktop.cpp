// Desktop-entry values: the string escapes and the Exec command line made from a
// quoted command, both read back to exactly what was written.

#include "util/voce_desktop.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace lumora::util;

TEST(VoceDesktop, ExecOfAQuotedCommand) {
    struct Caso {
        std::string comando;
        std::string exec;  // as written in the file
    };
    const std::vector<Caso> casi = {
        {R"("/usr/bin/lumora" --nascosta)", R"("/usr/bin/lumora" --nascosta)"},
        {R"("/opt/con spazio/lumora" --nascosta)", R"("/opt/con spazio/lumora" --nascosta)"},
        // Inside quotes a backslash, $ and ` are escaped for the command line, then the
        // backslashes once more for the string value.
        {R"("/a\b/lumora" --nascosta)", R"("/a\\\\b/lumora" --nascosta)"},
        {R"("/a$b`c/lumora" --nascosta)", R"("/a\\$b\\`c/lumora" --nascosta)"},
        // % is a field code everywhere.
        {R"("/100%/lumora" --x=50%)", R"("/100%%/lumora" --x=50%%)"},
        {"\"/a\nb/lumora\"", R"("/a\nb/lumora")"},
        {"\"/a\tb\"", R"("/a\tb")"},
        {" lumora", R"(\slumora)"},
        {R"(lumora \x)", R"(lumora \\x)"},
        {"\"/m\xC3\xBCsica/lumora\" --nascosta", "\"/m\xC3\xBCsica/lumora\" --nascosta"},
        {"", ""},
    };
    for (const auto& c : casi) {
        EXPECT_EQ(exec_desktop_da_comando(c.comando), c.exec) << c.comando;
        EXPECT_EQ(comando_da_exec_desktop(c.exec), c.comando) << c.exec;
    }
}

TEST(VoceDesktop, AnyCommandReadsBackUnchanged) {
    const std::vector<std::string> comandi = {
        R"("/a"b/lumora" --nascosta)",       // a quotation mark inside the path
        R"("/a\"b" --nascosta)",             // a backslash before a quotation mark
        R"("/x\\y\$z" "%%u" \ %)",
        "\"/fine\\",                         // unbalanced quote, trailing backslash
        "\\s\\n%%%\"\\`\"\\$",
        "\"\r\n\t \\\\\" \\s",
    };
    for (const auto& c : comandi) EXPECT_EQ(comando_da_exec_desktop(exec_desktop_da_comando(c)), c) << c;
}

TEST(VoceDesktop, StringValuesReadTheirEscapesAndKeepOtherBackslashes) {
    struct Caso {
        std::string valore;
        std::string testo;
    };
    const std::vector<Caso> casi = {
        {R"(a\sb\nc\td\re\\f)", "a b\nc\td\re\\f"},
        {R"(\q\)", R"(\q\)"},
        {R"(\\\\)", R"(\\)"},
        {"", ""},
    };
    for (const auto& c : casi) EXPECT_EQ(leggi_valore_stringa_desktop(c.valore), c.testo) << c.valore;
    EXPECT_EQ(valore_stringa_desktop(" a b\\"), R"(\sa b\\)");
    // A hand-written Exec with an escaped quotation mark inside quotes.
    EXPECT_EQ(comando_da_exec_desktop(R"("/a\\"b" --nascosta)"), R"("/a"b" --nascosta)");
}

}  // namespace
