/*
 * Checks that a qroFieldPattern built from a literal key and a width reads the same value out of a
 * text as one built from a regular expression. The first test runs both forms over shared tables
 * of keys and awkward texts and compares their valueIn results. The second pins a few results to
 * fixed strings, since two forms that agree could still both be wrong.
 */
#include "common/qroFieldPattern.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace std::string_literals;

struct KeyCase {
    const char* key;
    // 0 takes the run of non-blank characters after the key; 4 needs four letters or digits and
    // leaves the rest, so 0x144d99 gives 0x144d.
    size_t width;
    const char* regex;  // what the key stands for
};

// Key and width must say the same as the regex beside them, or the comparison fails for a correct
// scan.
const KeyCase KEYS[] = {
    {",Serial Number: ", 0, ",Serial Number: \\S+"},
    {",PCISSVID: 0x", 4, ",PCISSVID: 0x[A-Za-z0-9]{4}"},
    {",Percentage Used: ", 0, ",Percentage Used: \\S+"},
};

// The s suffix keeps the bytes after an embedded NUL, where a plain literal would end. "\0" "34"
// is split because \034 would be read as one octal character.
const std::string TEXTS[] = {
    "",
    " ,Serial Number: S3EVNX0K ,Model Number: Disk",
    " ,Serial Number: ",
    " ,Serial Number:  ,Serial Number: SECOND",
    " ,Serial Number: \t ,Serial Number: X",
    " ,Serial Number: A\vB",
    " ,Serial Number: A\fB ,Serial Number: C",
    " ,Serial Number: \xc3\xa9t\xff ,x",
    " ,Serial Number:X",
    ",Serial Number: first ,Serial Number: second",
    "Serial Number: nocomma",
    " ,serial number: lower",
    " ,Serial Number: before\0after"s,
    " ,Serial\0 Number: hidden"s,
    " ,Serial Number: \0hidden"s,
    " ,Serial Number: ,Serial Number: ,Serial Number: last",
    " ,PCISSVID: 0x144d ,PCISSVID: 0x1234",
    " ,PCISSVID: 0x144",
    " ,PCISSVID: 0x144 ,PCISSVID: 0xABCD",
    " ,PCISSVID: 0x144d5",
    " ,PCISSVID: 0x14-d ,PCISSVID: 0x0000",
    " ,PCISSVID: 0X144d",
    " ,PCISSVID: 0x\xc3\xa9zz",
    " ,PCISSVID: 0x12\0" "34"s,
    " ,PCISSVID: 0x_abc ,PCISSVID: 0xzZ9a",
    " ,Percentage Used: 3% ,Power On Hours: 1",
    " ,Percentage Used: ,Percentage Used: 0",
    " ,Percentage Used:",
    " ,Percentage Used: \r\n",
};

// The plain scan gives what the regular expression it stands for gives, on every text.
TEST(qroFieldPatternTest, KeyScanFindsWhatItsRegexFinds) {
    for (const KeyCase& key : KEYS) {
        const qroFieldPattern scanned(key.key, key.width);
        const qroFieldPattern compiled{std::string(key.regex)};
        for (const std::string& text : TEXTS)
            EXPECT_EQ(scanned.valueIn(text), compiled.valueIn(text)) << key.regex << " in [" << text << "]";
    }
}

TEST(qroFieldPatternTest, KeyScanValues) {
    struct Case {
        const char* key;
        size_t width;
        std::string text;
        // Keeps the 0x although the key contains it; empty when nothing matches. A candidate that
        // is too short does not end the search: 0x14 is passed over for 0xbeef.
        const char* value;
    };
    const Case cases[] = {
        {",Serial Number: ", 0, " ,Serial Number: S3EV ,Model Number: M", "S3EV"},
        {",Serial Number: ", 0, " ,Serial Number:  ,Serial Number: B", "B"},
        {",Serial Number: ", 0, " ,Serial Number: ", ""},
        {",Serial Number: ", 0, " ,Serial Number: A\0B"s, "A"},
        {",PCISSVID: 0x", 4, " ,PCISSVID: 0x144d", "0x144d"},
        {",PCISSVID: 0x", 4, " ,PCISSVID: 0x144d99", "0x144d"},
        {",PCISSVID: 0x", 4, " ,PCISSVID: 0x14 ,PCISSVID: 0xbeef", "0xbeef"},
        {",PCISSVID: 0x", 4, " ,PCISSVID: 0x14", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(qroFieldPattern(c.key, c.width).valueIn(c.text), c.value) << c.text;
}

} // namespace
