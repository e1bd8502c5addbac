// The lines of the HBA library list, one table.

#include <gtest/gtest.h>

#include <string>

#include "adapters/fc/hbaConfLine.h"

namespace {

// The expected name and path count only for the Library kind; the other rows leave them empty and
// they are not compared.
struct LineCase {
    const char* what;
    std::string line;
    hbaConfLineKind kind;
    const char* name;
    const char* path;
};

// GoogleTest finds this by argument-dependent lookup and prints the row's label in place of the
// raw bytes of the struct.
void PrintTo(const LineCase& c, std::ostream* out) { *out << c.what; }

// Both sides of each limit: names of 64 and 63 characters, paths of 256 and 255 with the slash
// counted. They must stay above the table, which reads them during initialization and keeps
// pointers into their text.
const std::string LONG_NAME(64, 'n');
const std::string LONGEST_NAME(63, 'n');
const std::string LONG_PATH = "/" + std::string(255, 'p');
const std::string LONGEST_PATH = "/" + std::string(254, 'p');

// A TAB anywhere is preferred as separator over an earlier blank, and the blanks and TABs after it
// are skipped. The path then ends at the first character it may not hold, and only what is left is
// measured: the row with 300 trailing characters still gives /l.so.
const LineCase CASES[] = {
    {"comment", "# qlogic /usr/lib/libql.so\n", hbaConfLineKind::Comment, "", ""},
    {"empty line", "\n", hbaConfLineKind::Empty, "", ""},
    {"nothing at all", "", hbaConfLineKind::Empty, "", ""},
    {"TAB", "qlogic\t/usr/lib/libql.so\n", hbaConfLineKind::Library, "qlogic", "/usr/lib/libql.so"},
    {"one blank", "qlogic /usr/lib/libql.so\n", hbaConfLineKind::Library, "qlogic", "/usr/lib/libql.so"},
    {"two TABs and two blanks", "qlogic\t\t  /usr/lib/libql.so\n", hbaConfLineKind::Library, "qlogic",
     "/usr/lib/libql.so"},
    {"TAB wins over an earlier blank", "q logic\t/usr/lib/libql.so\n", hbaConfLineKind::Library,
     "q logic", "/usr/lib/libql.so"},
    {"CR line end", "emulex /usr/lib/libemx.so\r\n", hbaConfLineKind::Library, "emulex",
     "/usr/lib/libemx.so"},
    {"no line feed at the end of the file", "emulex /usr/lib/libemx.so", hbaConfLineKind::Library,
     "emulex", "/usr/lib/libemx.so"},
    {"blank inside the path cuts it", "qlogic /usr/lib/lib ql.so\n", hbaConfLineKind::Library,
     "qlogic", "/usr/lib/lib"},
    {"shell text ends the path", "qlogic /usr/lib/libql.so;rm -rf /\n", hbaConfLineKind::Library,
     "qlogic", "/usr/lib/libql.so"},
    {"path characters kept", "v-1_2 /opt/V-1_2.x/lib9.so.1\n", hbaConfLineKind::Library, "v-1_2",
     "/opt/V-1_2.x/lib9.so.1"},
    {"name only", "qlogic\n", hbaConfLineKind::NoSeparator, "", ""},
    {"leading blank, no TAB: empty name", " qlogic /usr/lib/libql.so\n", hbaConfLineKind::EmptyName,
     "", ""},
    {"separator and nothing after", "qlogic\t \n", hbaConfLineKind::EmptyPath, "", ""},
    {"path starting with a bad character", "qlogic $HOME/libql.so\n", hbaConfLineKind::EmptyPath, "",
     ""},
    {"relative path", "qlogic lib/libql.so\n", hbaConfLineKind::NotAbsolute, "", ""},
    {"name of 63 characters fits", LONGEST_NAME + " /l.so\n", hbaConfLineKind::Library,
     LONGEST_NAME.c_str(), "/l.so"},
    {"name of 64 characters does not", LONG_NAME + " /l.so\n", hbaConfLineKind::NameTooLong, "", ""},
    {"path of 255 characters fits", "n " + LONGEST_PATH + "\n", hbaConfLineKind::Library, "n",
     LONGEST_PATH.c_str()},
    {"path of 256 characters does not", "n " + LONG_PATH + "\n", hbaConfLineKind::PathTooLong, "", ""},
    {"long tail after the path is dropped first", "n /l.so " + std::string(300, 'x') + "\n",
     hbaConfLineKind::Library, "n", "/l.so"},
};

class ConfLineTest : public ::testing::TestWithParam<LineCase> {};

TEST_P(ConfLineTest, Parses) {
    const LineCase& c = GetParam();
    // The marker text shows whether the parser wrote to its outputs; on any kind but Library it
    // must leave both alone.
    std::string name = "untouched";
    std::string path = "untouched";
    EXPECT_EQ(hbaParseConfLine(c.line, name, path), c.kind);
    if (c.kind == hbaConfLineKind::Library) {
        EXPECT_EQ(name, c.name);
        EXPECT_EQ(path, c.path);
    } else {
        EXPECT_EQ(name, "untouched");
        EXPECT_EQ(path, "untouched");
    }
}

// Each row becomes a test of its own, numbered by its position, so a row inserted in the middle
// renumbers those after it.
INSTANTIATE_TEST_SUITE_P(Lines, ConfLineTest, ::testing::ValuesIn(CASES));

} // namespace
