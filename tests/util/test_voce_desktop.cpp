// Desktop-entry values: the string escapes, the Exec command line made from a start
// command, and the arguments a launcher splits an Exec line into.

#include "util/voce_desktop.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using namespace lumora::util;

using Argomenti = std::optional<std::vector<std::string>>;

TEST(VoceDesktop, ExecOfAStartCommandAndBack) {
    struct Caso {
        std::string comando;
        std::string exec;  // as written in the file
    };
    const std::vector<Caso> casi = {
        // Quoted only where the Exec key asks for it: a launcher that splits the line
        // itself would take the quotation marks for part of the program's name.
        {R"("/usr/bin/lumora" --nascosta)", R"(/usr/bin/lumora --nascosta)"},
        {R"("/opt/lumora-1.2_x+y@z=w,v:u/lumora" --a=b)",
         R"(/opt/lumora-1.2_x+y@z=w,v:u/lumora --a=b)"},
        {R"("/opt/con spazio/lumora" --nascosta)", R"("/opt/con spazio/lumora" --nascosta)"},
        // Inside quotes a backslash, $, ` and " are escaped for the command line, then
        // the backslashes once more for the string value.
        {R"("/a\b/lumora" --nascosta)", R"("/a\\\\b/lumora" --nascosta)"},
        {R"("/a$b`c/lumora" --nascosta)", R"("/a\\$b\\`c/lumora" --nascosta)"},
        {R"("/a"b/lumora" --nascosta)", R"("/a\\"b/lumora" --nascosta)"},
        {R"("/a" --nascosta/lumora" --nascosta)", R"("/a\\" --nascosta/lumora" --nascosta)"},
        {R"("/fine"" --nascosta)", R"("/fine\\"" --nascosta)"},
        {R"("/a\"b" --nascosta)", R"("/a\\\\\\"b" --nascosta)"},
        // % is a field code everywhere.
        {R"("/100%/lumora" --x=50%)", R"(/100%%/lumora --x=50%%)"},
        {R"("/100% x/lumora")", R"("/100%% x/lumora")"},
        {"\"/a\nb/lumora\"", R"("/a\nb/lumora")"},
        {"\"/a\tb\"", R"("/a\tb")"},
        {"\"/m\xC3\xBCsica/lumora\" --nascosta", "/m\xC3\xBCsica/lumora --nascosta"},
        // Every reserved character brings the quotation marks.
        {R"("/a'b/lumora")", R"("/a'b/lumora")"},
        {R"("/a>b<c~d|e&f;g*h?i#j(k)l/lumora")", R"("/a>b<c~d|e&f;g*h?i#j(k)l/lumora")"},
        {R"("" --nascosta)", R"("" --nascosta)"},
        // Further arguments likewise.
        {R"("/x" a'b c$d)", R"(/x "a'b" "c\\$d")"},
        {"", ""},
    };
    for (const auto& c : casi) {
        EXPECT_EQ(exec_desktop_da_comando(c.comando), c.exec) << c.comando;
        EXPECT_EQ(comando_da_exec_desktop(c.exec), c.comando) << c.exec;
    }
}

TEST(VoceDesktop, OtherCommandsComeBackAsAQuotedProgramAndItsArguments) {
    struct Caso {
        std::string comando;
        std::string exec;
        std::string riletto;
    };
    const std::vector<Caso> casi = {
        {"/usr/bin/lumora --nascosta", R"(/usr/bin/lumora --nascosta)",
         R"("/usr/bin/lumora" --nascosta)"},
        {" lumora", R"(lumora)", R"("lumora")"},
        {R"(lumora \x)", R"(lumora "\\\\x")", R"("lumora" \x)"},
        {R"("/x"  --a  )", R"(/x --a)", R"("/x" --a)"},
        {R"("/fine\)", R"("/fine\\\\")", R"("/fine\")"},  // no closing quotation mark
    };
    for (const auto& c : casi) {
        EXPECT_EQ(exec_desktop_da_comando(c.comando), c.exec) << c.comando;
        EXPECT_EQ(comando_da_exec_desktop(c.exec), c.riletto) << c.exec;
    }
}

TEST(VoceDesktop, ArgumentsOfAnExecLineAsTheLauncherSplitsThem) {
    struct Caso {
        std::string exec;  // as written in the file
        Argomenti argomenti;
    };
    const std::vector<Caso> casi = {
        {R"(/usr/bin/lumora --nascosta)", Argomenti({"/usr/bin/lumora", "--nascosta"})},
        {"  a \\t b\\n\\nc ", Argomenti({"a", "b", "c"})},
        {R"(a"b c"d 'e f'g h\\ i)", Argomenti({"ab cd", "e fg", "h i"})},
        {R"("a\\qb" 'c\\d')", Argomenti({"a\\qb", "c\\d"})},
        {R"("a\\\nb")", Argomenti({"a\nb"})},
        {R"(a\\\nb c)", Argomenti({"ab", "c"})},
        {R"(a#b #c\nd)", Argomenti({"a#b", "d"})},
        {R"("" x)", Argomenti({"", "x"})},
        {R"(x %f %U 100%% %)", Argomenti({"x", "100%", "%"})},
        {R"("%%f")", Argomenti({"%f"})},
        {R"("x\q" y\q)", Argomenti({"x\\q", "yq"})},  // an unknown string escape is kept as written
        {R"(x\)", Argomenti({"x"})},  // a backslash at the end of the value is dropped
        {"", Argomenti(std::vector<std::string>{})},
        {R"(\s\s)", Argomenti(std::vector<std::string>{})},
        {R"("/a"b/lumora" --nascosta)", std::nullopt},  // a quotation left open
        {R"('a)", std::nullopt},
        {R"(a\\)", std::nullopt},  // a command line ending in a backslash
    };
    for (const auto& c : casi) EXPECT_EQ(argomenti_da_exec_desktop(c.exec), c.argomenti) << c.exec;
    EXPECT_EQ(comando_da_exec_desktop(R"("/a"b/lumora" --nascosta)"), std::nullopt);
    EXPECT_EQ(comando_da_exec_desktop(""), "");
}

TEST(VoceDesktop, CommandTextsSplitIntoTheirArguments) {
    struct Caso {
        std::string comando;
        std::vector<std::string> argomenti;
    };
    const std::vector<Caso> casi = {
        {R"("/a b/c" --nascosta)", {"/a b/c", "--nascosta"}},
        {R"("/a" b" --nascosta)", {"/a\" b", "--nascosta"}},
        {R"("/a"b")", {"/a\"b"}},
        {R"(/a b  c)", {"/a", "b", "c"}},
        {R"("/a)", {"/a"}},
        {"", {}},
    };
    for (const auto& c : casi) {
        EXPECT_EQ(argomenti_da_comando(c.comando), c.argomenti) << c.comando;
    }
    EXPECT_EQ(comando_da_argomenti({"/a\" b", "--nascosta"}), R"("/a" b" --nascosta)");
    EXPECT_EQ(comando_da_argomenti({}), "");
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
    for (const auto& c : casi)
        EXPECT_EQ(leggi_valore_stringa_desktop(c.valore), c.testo) << c.valore;
    EXPECT_EQ(valore_stringa_desktop(" a b\\"), R"(\sa b\\)");
    // A hand-written Exec with an escaped quotation mark inside quotes.
    EXPECT_EQ(comando_da_exec_desktop(R"("/a\\"b" --nascosta)"), R"("/a"b" --nascosta)");
}

}  // namespace
