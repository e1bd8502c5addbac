// The host's interface list cut into rows of ten fields.

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "adapters/nic/NICListParser.h"
#include "qroNicTestHost.h"

namespace {

using Rows = std::vector<std::vector<std::string>>;

const std::string ROW0 =
    "vmnic0  0000:5e:00.0  i40en   Up            Up           10000  Full    3c:fd:fe:a1:b2:c0  1500  Intel(R) "
    "Ethernet Controller X710 for 10GbE SFP+";
const std::vector<std::string> FIELDS0 = {"vmnic0", "0000:5e:00.0", "i40en", "Up", "Up", "10000", "Full",
                                          "3c:fd:fe:a1:b2:c0", "1500",
                                          "Intel(R) Ethernet Controller X710 for 10GbE SFP+"};

struct ListCase {
    const char* name;
    std::string text;
    NICListParser::Result result;
    Rows rows;  // what the caller has afterwards
};

void PrintTo(const ListCase& c, std::ostream* os) { *os << c.name; }

class ListParse : public ::testing::TestWithParam<ListCase> {};

TEST_P(ListParse, Rows) {
    const ListCase& c = GetParam();
    std::istringstream in(c.text);
    Rows rows = {{"left", "over"}};
    EXPECT_EQ(c.result, NICListParser::parseList(in, rows));
    EXPECT_EQ(c.rows, rows);
}

const std::string HEAD = nictest::LIST_HEAD;

INSTANTIATE_TEST_SUITE_P(
    Cases, ListParse,
    ::testing::Values(
        ListCase{"HeaderAndOneRow", HEAD + ROW0 + "\n", NICListParser::LIST_OK, {FIELDS0}},
        ListCase{"LastLineWithoutNewline", HEAD + ROW0, NICListParser::LIST_OK, {FIELDS0}},
        ListCase{"OnlyTheTwoHeaderLines", HEAD, NICListParser::LIST_OK, {}},
        ListCase{"Empty", "", NICListParser::LIST_NO_HEADER, {}},
        ListCase{"HeaderIsCaseSensitive", "name pci\n---\n" + ROW0 + "\n", NICListParser::LIST_NO_HEADER, {}},
        // Line 2 is never data, whatever it holds.
        ListCase{"SecondLineSkipped", "Name\n" + ROW0 + "\n" + ROW0 + "\n", NICListParser::LIST_OK, {FIELDS0}},
        ListCase{"ExactlyTenFields", HEAD + "a b c d e f g h i j\n", NICListParser::LIST_OK,
                 {{"a", "b", "c", "d", "e", "f", "g", "h", "i", "j"}}},
        // Tabs, runs of blanks and trailing blanks separate; the description
        // is joined with single blanks.
        ListCase{"DescriptionJoined", HEAD + "a\tb  c d e f g h i  j\t k   l m   \t\n", NICListParser::LIST_OK,
                 {{"a", "b", "c", "d", "e", "f", "g", "h", "i", "j k l m"}}},
        ListCase{"LeadingBlanks", HEAD + "   a b c d e f g h i j\n", NICListParser::LIST_OK,
                 {{"a", "b", "c", "d", "e", "f", "g", "h", "i", "j"}}},
        // A short row rejects the whole list; the rows before it stay read.
        ListCase{"NineFieldsRejects", HEAD + ROW0 + "\na b c d e f g h i\n" + ROW0 + "\n",
                 NICListParser::LIST_SHORT_ROW, {FIELDS0}},
        // Lines without any field are skipped, not taken as short rows.
        ListCase{"EmptyAndBlankLinesSkipped", HEAD + "\n" + ROW0 + "\n \t \n\n", NICListParser::LIST_OK,
                 {FIELDS0}},
        ListCase{"CarriageReturnIsBlank", HEAD + ROW0 + "\r\n", NICListParser::LIST_OK, {FIELDS0}}));

TEST(ListTokens, SplitsAtAnyWhiteSpace) {
    EXPECT_EQ((std::vector<std::string>{"vmnic0", "Up"}), NICListParser::tokens("  vmnic0 \t Up \n"));
    EXPECT_TRUE(NICListParser::tokens(" \t ").empty());
    EXPECT_TRUE(NICListParser::tokens("").empty());
}

} // namespace
