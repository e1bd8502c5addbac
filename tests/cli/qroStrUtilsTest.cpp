/*
 * Checks Str_Strcat, a bounded append whose size argument counts the whole buffer, terminator
 * included, and not the room left. A table covers plain appends and cuts, and two further tests
 * cover an unterminated destination and a size of zero. The size passed is smaller than the real
 * array throughout, so the bytes past the limit can be inspected.
 */
#include "common/qroStrUtils.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

struct AppendCase {
    const char* name;
    std::string start;   // text already in the buffer
    const char* append;
    std::size_t size;    // buffer size handed to Str_Strcat
    std::string expect;
};

// The buffer is larger than the size given, so a write past `size` shows up
// as a changed guard byte.
TEST(qroStrUtilsTest, AppendStaysTerminatedWithinSize) {
    // At size 10, "538" leaves room for six characters, since 3 + 6 + 1 for the terminator is 10.
    const AppendCase cases[] = {
        {"fits", "538", " ", 50, "538 "},
        {"fills exactly", "538", "0123456789ABCDEF", 20, "5380123456789ABCDEF"},
        {"cut at the size", "538", "0123456789ABCDEF", 10, "538012345"},
        {"already full", "123456789", "X", 10, "123456789"},
        {"empty source", "abc", "", 10, "abc"},
        {"empty destination", "", "abc", 10, "abc"},
        {"size one", "", "abc", 1, ""},
    };
    for (const AppendCase& c : cases) {
        SCOPED_TRACE(c.name);
        char buf[64];
        std::memset(buf, '#', sizeof buf);
        // Copies the terminator too, because the '#' fill contains none.
        std::memcpy(buf, c.start.c_str(), c.start.size() + 1);
        ASSERT_EQ(buf, Str_Strcat(buf, c.append, c.size));
        EXPECT_EQ(c.expect, std::string(buf));
        for (std::size_t i = c.size; i < sizeof buf; ++i)
            ASSERT_EQ('#', buf[i]) << "byte " << i << " written";
    }
}

TEST(qroStrUtilsTest, UnterminatedDestinationIsTerminatedInsideSize) {
    char buf[12];
    std::memset(buf, 'A', sizeof buf);
    Str_Strcat(buf, "B", 8);
    // None of the first 8 bytes is a terminator, so the eighth becomes one and "B" is dropped.
    EXPECT_EQ(std::string(7, 'A'), std::string(buf));
    EXPECT_EQ('A', buf[8]);
}

TEST(qroStrUtilsTest, SizeZeroTouchesNothing) {
    char buf[4] = {'x', 'y', 'z', 'w'};
    Str_Strcat(buf, "abc", 0);
    EXPECT_EQ(0, std::memcmp(buf, "xyzw", 4));
}

} // namespace
