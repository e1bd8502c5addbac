/*
 * Checks the sysfs and procfs helpers against small files written under a temporary host root. The
 * fixture writes one attribute file, and the tests read it back through the text, number, buffer,
 * whole-file and line readers, freeing whatever these allocate. Further tests cover the directory
 * entry filters, uptime, the elapsed-time helpers and the port number of a network interface, for
 * which a derived fixture builds a small device tree with links.
 */
#include "common/sysfs.h"

#include "qroTempHostRoot.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <string>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using std::optional;
using std::string;

const char* const kAttr = "/sys/test/attr";

class SysfsReaderTest : public ::testing::Test {
protected:
    // Writes content at kAttr (none: no file) and returns its path.
    string attr(const optional<string>& content) {
        if (content)
            root.write(kAttr, *content);
        // The path is returned even when there is no file. An older file is not removed, so loops
        // over cases unlink it themselves.
        return root.path(kAttr);
    }
    // Readers that take a path are given root.path(...). uptime, enet_select and get_nic_port take
    // none and are expected to look inside this same root.
    qroTempHostRoot root;
};

// Takes ownership of the text and frees it. Null becomes nullopt, so a failed read stays distinct
// from an empty string.
optional<string> takeText(char* text) {
    if (!text)
        return std::nullopt;
    string s(text);
    free(text);
    return s;
}

// One file content with the value each reader should give for it. The x in a field name marks the
// readers that parse base 16.
struct TextCase {
    const char* name;
    optional<string> content;
    optional<string> text;
    uint16_t shex;
    uint32_t ihex;
    uint32_t uint;
    int32_t sint;
    unsigned long long ullong;
    uint8_t chex;
    long llong;
    unsigned long long llhex;
};

// Failure is all bits set in the reader's own width, which is -1 for the signed ones.
const uint32_t kU32 = 0xFFFFFFFFu;
const unsigned long long kU64 = ~0ULL;

// The same text differs by base: "42" is 42 or 0x42, and a decimal reader takes "0x1000" as 0
// because it stops at the x. Narrow readers keep the low bits, so 0xABC gives 0xBC and -5 gives
// 0xFFFB. A real ffff in the 16-bit reader cannot be told from failure. The literal "\0" "12\n" is
// split because \012 would be a single newline.
const TextCase kTextCases[] = {
    {"missing file", std::nullopt, std::nullopt, 0xFFFF, kU32, kU32, -1, kU64, 0xFF, -1, kU64},
    {"empty file", string(""), std::nullopt, 0xFFFF, kU32, kU32, -1, kU64, 0xFF, -1, kU64},
    {"first byte NUL", string("\0" "12\n", 4), std::nullopt, 0xFFFF, kU32, kU32, -1, kU64, 0xFF, -1, kU64},
    {"decimal", string("42\n"), string("42"), 0x42, 0x42, 42, 42, 42, 0x42, 42, 0x42},
    {"hex with prefix", string("0x1000\n"), string("0x1000"), 0x1000, 0x1000, 0, 0, 0, 0x00, 0, 0x1000},
    {"all ones reads like failure", string("ffff"), string("ffff"), 0xFFFF, 0xFFFF, kU32, -1, kU64, 0xFF, -1, 0xFFFF},
    {"letters parse only as hex", string("abc\n"), string("abc"), 0xABC, 0xABC, kU32, -1, kU64, 0xBC, -1, 0xABC},
    {"unparsable text", string("up\n"), string("up"), 0xFFFF, kU32, kU32, -1, kU64, 0xFF, -1, kU64},
    {"negative", string("-5\n"), string("-5"), 0xFFFB, 0xFFFFFFFB, 0xFFFFFFFB, -5, static_cast<unsigned long long>(-5LL),
     0xFB, -5, static_cast<unsigned long long>(-5LL)},
    {"first line only", string("7\n8\n"), string("7"), 7, 7, 7, 7, 7, 7, 7, 7},
};

TEST_F(SysfsReaderTest, TextAndTypedReaders) {
    for (const TextCase& c : kTextCases) {
        SCOPED_TRACE(c.name);
        string path = attr(c.content);
        const char* p = path.c_str();
        EXPECT_EQ(takeText(get_sysfs_str(p)), c.text);
        EXPECT_EQ(get_sysfs_shex(p), c.shex);
        EXPECT_EQ(get_sysfs_ihex(p), c.ihex);
        EXPECT_EQ(get_sysfs_uint(p), c.uint);
        EXPECT_EQ(get_sysfs_int(p), c.sint);
        EXPECT_EQ(get_sysfs_ullong(p), c.ullong);
        EXPECT_EQ(get_sysfs_chex(p), c.chex);
        EXPECT_EQ(get_sysfs_llong(p), c.llong);
        EXPECT_EQ(get_sysfs_llhex(p), c.llhex);
        // Has no column of its own: it must match the 64-bit hex value cut to the width of
        // unsigned long.
        EXPECT_EQ(get_sysfs_lhex(p), static_cast<unsigned long>(c.llhex));
        // Keeps a later case without content from reading this case's file.
        unlink(path.c_str());
    }
}

// The decimal value needs 44 bits and the same digits read as hex need 53, so a reader passing
// through 32 bits would lose the top.
TEST_F(SysfsReaderTest, WideReadersKeepSixtyFourBits) {
    string path = attr(string("12345678901234\n"));
    EXPECT_EQ(get_sysfs_ullong(path.c_str()), 12345678901234ULL);
    EXPECT_EQ(get_sysfs_llong(path.c_str()), 12345678901234L);
    EXPECT_EQ(get_sysfs_llhex(path.c_str()), 0x12345678901234ULL);
    EXPECT_EQ(get_sysfs_lhex(path.c_str()), 0x12345678901234UL);
}

TEST_F(SysfsReaderTest, NumericHelperTellsUnreadableFromUnparsable) {
    int value = 17;
    // Has to come first, since attr would not remove a file left by the next call.
    EXPECT_EQ(_get_sysfs_numeric(attr(std::nullopt).c_str(), "%d", &value), -1);
    // The file was read but no item was converted, hence 0 and not -1, and value keeps its 17.
    EXPECT_EQ(_get_sysfs_numeric(attr(string("zz\n")).c_str(), "%d", &value), 0);
    EXPECT_EQ(value, 17);
}

// Text beyond 4096 bytes is dropped without an error, and the buffer reader reports the shortened
// length.
TEST_F(SysfsReaderTest, AttributeReadStopsAt4096Bytes) {
    string big(5000, 'x');
    string path = attr(big);
    EXPECT_EQ(takeText(get_sysfs_str(path.c_str())), big.substr(0, 4096));
    size_t length = 0;
    void* buf = get_sysfs_buf(path.c_str(), &length);
    ASSERT_NE(buf, nullptr);
    EXPECT_EQ(length, 4096u);
    free(buf);
}

struct BufCase {
    const char* name;
    optional<string> content;
    optional<string> bytes;
};

TEST_F(SysfsReaderTest, BufferReader) {
    const BufCase cases[] = {
        {"missing file", std::nullopt, std::nullopt},
        {"empty file", string(""), std::nullopt},
        {"bytes kept as read", string("\0a\nb", 4), string("\0a\nb", 4)},
    };
    for (const BufCase& c : cases) {
        SCOPED_TRACE(c.name);
        string path = attr(c.content);
        // A marker value: on failure the reader must leave the length unwritten.
        size_t length = 99;
        char* buf = static_cast<char*>(get_sysfs_buf(path.c_str(), &length));
        if (!c.bytes) {
            EXPECT_EQ(buf, nullptr);
            EXPECT_EQ(length, 99u);
        } else {
            ASSERT_NE(buf, nullptr);
            // Built with the length because the content begins with a zero byte and holds more
            // after it.
            EXPECT_EQ(string(buf, length), *c.bytes);
        }
        free(buf);
        unlink(path.c_str());
    }
}

// Unlike the attribute readers, ReadFile does not cut: exactly SYSFS_FILE_MAX bytes are accepted,
// and one more gives null.
TEST_F(SysfsReaderTest, ReadFileRefusesAFileBeyondItsBound) {
    SYSFS_FILE_BLOCK* block = ReadFile(attr(string(SYSFS_FILE_MAX, 'x')).c_str());
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block->size, SYSFS_FILE_MAX);
    free(block);
    EXPECT_EQ(ReadFile(attr(string(SYSFS_FILE_MAX + 1, 'x')).c_str()), nullptr);
}

TEST_F(SysfsReaderTest, ReadFileHoldsTheWholeFileAndTwoZeroBytes) {
    EXPECT_EQ(ReadFile(nullptr), nullptr);
    EXPECT_EQ(ReadFile(attr(std::nullopt).c_str()), nullptr);
    // Size 0 must still give a block, not null. 4096 is where the attribute readers stop, and
    // 10000 lies well past it.
    for (size_t size : {size_t(0), size_t(10), size_t(4096), size_t(10000)}) {
        SCOPED_TRACE(size);
        string content(size, 'q');
        // Newlines at every 97th byte show that a line end does not stop the read, as it does in
        // get_sysfs_str.
        for (size_t i = 0; i < size; i += 97)
            content[i] = '\n';
        SYSFS_FILE_BLOCK* block = ReadFile(attr(content).c_str());
        ASSERT_NE(block, nullptr);
        ASSERT_EQ(block->size, static_cast<int32_t>(size));
        EXPECT_EQ(string(block->data, size), content);
        EXPECT_EQ(block->data[size], '\0');
        // The two zero bytes lie beyond size and are not counted in it.
        EXPECT_EQ(block->data[size + 1], '\0');
        free(block);
    }
}

// A writer that hands out its text in two bursts, the second only once the
// first has been read, as /proc files do.
TEST_F(SysfsReaderTest, ReadFileCarriesOnAfterAShortRead) {
    string fifo = root.path("/proc/fifo");
    root.mkdirs("/proc");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const string first = "first part\n", second = "second part\n";
    // Opening a FIFO for writing blocks until someone opens it for reading, so the writer needs
    // its own thread while ReadFile reads on this one.
    std::thread writer([&] {
        int fd = open(fifo.c_str(), O_WRONLY);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(write(fd, first.data(), first.size()), static_cast<ssize_t>(first.size()));
        int pending = 1;
        // FIONREAD gives the bytes still unread. Waiting for 0 makes sure the first burst was
        // taken before the second is written, so the two cannot arrive in one read.
        while (pending > 0 && ioctl(fd, FIONREAD, &pending) == 0)
            std::this_thread::yield();
        ASSERT_EQ(write(fd, second.data(), second.size()), static_cast<ssize_t>(second.size()));
        // Closing the only writing end gives the reader its end of file; until then ReadFile would
        // wait for more.
        close(fd);
    });
    SYSFS_FILE_BLOCK* block = ReadFile(fifo.c_str());
    // Join before any ASSERT: returning with the thread still joinable would end the whole
    // program.
    writer.join();
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(string(block->data, block->size), first + second);
    free(block);
}

struct LinesCase {
    const char* name;
    string content;
    std::vector<string> lines;
};

// A line counts only once its newline is found, so "a\nb" gives just "a" and "abc" gives none.
// Empty lines do count.
TEST_F(SysfsReaderTest, ReadFileLinesCountsNewlineEndedLines) {
    const LinesCase cases[] = {
        {"two lines", "a\nb\n", {"a", "b"}},
        {"text after the last newline", "a\nb", {"a"}},
        {"no newline", "abc", {}},
        {"empty file", "", {}},
        {"empty lines", "\n\nx\n", {"", "", "x"}},
    };
    for (const LinesCase& c : cases) {
        SCOPED_TRACE(c.name);
        SYSFS_FILE_LINES* list = ReadFileLines(attr(c.content).c_str());
        ASSERT_NE(list, nullptr);
        std::vector<string> got(list->line, list->line + list->count);
        EXPECT_EQ(got, c.lines);
        // The block pointer is read from the list, so the list is freed last. The strings were
        // copied out above.
        free(list->block);
        free(list);
    }
    // A file that cannot be read gives null, while an empty file gives a list with count 0.
    EXPECT_EQ(ReadFileLines(root.path("/nowhere").c_str()), nullptr);
}

// Only the name is filled in. Copying at most one byte less than the array holds keeps the final
// zero from memset.
struct dirent entry(const char* name) {
    struct dirent e;
    memset(&e, 0, sizeof e);
    strncpy(e.d_name, name, sizeof e.d_name - 1);
    return e;
}

struct FilterCase {
    const char* name;
    int file, pci, proc;
};

TEST(SysfsFilterTest, PlainFilters) {
    // Only "." and ".." are refused as files; other names starting with a dot pass. A PCI name
    // needs its function part, and a process name must be a number other than 0.
    const FilterCase cases[] = {
        {".", 0, 0, 0},
        {"..", 0, 0, 0},
        {".hidden", 1, 0, 0},
        {"...", 1, 0, 0},
        {"0000:03:00.0", 1, 1, 0},
        {"0000:03:00", 1, 0, 0},
        {"1234", 1, 0, 1},
        {"9", 1, 0, 1},
        {"0", 1, 0, 0},
        {"self", 1, 0, 0},
    };
    for (const FilterCase& c : cases) {
        SCOPED_TRACE(c.name);
        struct dirent e = entry(c.name);
        // Filters follow the scandir convention, where any nonzero value keeps the entry, so only
        // zero or nonzero is compared.
        EXPECT_EQ(file_select(&e) != 0, c.file != 0);
        EXPECT_EQ(pci_select(&e) != 0, c.pci != 0);
        EXPECT_EQ(proc_select(&e) != 0, c.proc != 0);
    }
}

TEST_F(SysfsReaderTest, EthernetFilterWantsSixByteAddresses) {
    // Ethernet addresses have 6 bytes and InfiniBand ones 20. lo gets a directory without
    // addr_len, which must count as not Ethernet.
    root.write("/sys/class/net/vmnic0/addr_len", "6\n");
    root.write("/sys/class/net/ib0/addr_len", "20\n");
    root.mkdirs("/sys/class/net/lo");
    const struct {
        const char* name;
        bool listed;
    } cases[] = {{"vmnic0", true}, {"ib0", false}, {"lo", false}, {"absent", false}, {".", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        struct dirent e = entry(c.name);
        EXPECT_EQ(enet_select(&e) != 0, c.listed);
    }
}

// The path cut at its buffer's size would name a file holding 6.
TEST_F(SysfsReaderTest, EthernetFilterDoesNotOpenACutPath) {
    const string prefix = root.path("/sys/class/net/");
    // Keeps the unsigned subtraction below from wrapping round.
    ASSERT_LT(prefix.size(), 200u);
    // Prefix and name come to 254 characters; adding "/addr_len" makes 263.
    string name(254 - prefix.size(), 'n');
    root.write("/sys/class/net/" + name, "6\n");
    struct dirent e = entry(name.c_str());
    EXPECT_EQ(enet_select(&e), 0);
}

TEST_F(SysfsReaderTest, Uptime) {
    const struct {
        const char* name;
        optional<string> content;
        // Uptime in hundredths of a second: "1.25" gives 1 * 100 + 25 = 125. A missing file and
        // text that does not parse both give 0.
        long expected;
    } cases[] = {
        {"hundredths", string("1.25 3.50\n"), 125},
        {"missing file", std::nullopt, 0},
        {"no fraction", string("7 8\n"), 0},
        {"garbage", string("up\n"), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the file of the previous case, so that the missing file case finds none.
        unlink(root.path("/proc/uptime").c_str());
        if (c.content)
            root.write("/proc/uptime", *c.content);
        EXPECT_EQ(uptime(), c.expected);
    }
}

TEST(SysfsTimeTest, ElapsedTimeSinceTheMarkMovesTheMark) {
    SYSFS_ETIME record;
    init_etime(&record);
    // Put the mark 1.9 s back so the microseconds have to borrow often.
    record.mark.tv_sec -= 2;
    record.mark.tv_usec += 100000;
    // Carries into the seconds so the microseconds stay below one million: 950000 + 100000 becomes
    // 50000 and one second more.
    if (record.mark.tv_usec >= 1000000) {
        record.mark.tv_usec -= 1000000;
        record.mark.tv_sec += 1;
    }
    uint32_t ms = get_etime(&record);
    EXPECT_GE(ms, 1900u);
    // The extra second allows for a slow machine between the two clock readings.
    EXPECT_LT(ms, 2900u);
    // Reading the time moves the mark to now, so each reading measures from the one before.
    EXPECT_EQ(record.mark.tv_sec, record.now.tv_sec);
    EXPECT_EQ(record.mark.tv_usec, record.now.tv_usec);

    // One second back from the moved mark; this reader returns microseconds.
    record.mark.tv_sec -= 1;
    uint32_t us = get_uetime(&record);
    EXPECT_GE(us, 1000000u);
    EXPECT_LT(us, 2000000u);
}

class NicPortTest : public SysfsReaderTest {
protected:
    // Interface names on one PCI function directory, linked from class/net.
    void function(const string& dir, const std::vector<string>& names) {
        for (const string& n : names) {
            root.mkdirs("/sys/devices/pci0000:00/" + dir + "/net/" + n);
            root.mkdirs("/sys/class/net/" + n);
            // The link is relative: three steps up from the interface's directory is /sys, so it
            // resolves inside the temporary root and not on the real host.
            string link = root.path("/sys/class/net/" + n + "/device");
            ASSERT_EQ(symlink(("../../../devices/pci0000:00/" + dir).c_str(), link.c_str()), 0);
        }
    }
};

TEST_F(NicPortTest, PortFromPositionOrFunctionNumber) {
    // Two interfaces on one function are told apart by position, giving ports 1 and 2. One alone
    // on a function takes the function number plus one, so .3 gives 4, and a directory name
    // without a function number gives 1.
    function("0000:03:00.0", {"vmnic0", "vmnic1"});
    function("0000:03:00.3", {"vmnic3"});
    function("bridge", {"vmnicx"});
    // An interface whose function lists only others.
    root.mkdirs("/sys/devices/pci0000:00/0000:04:00.0/net/other");
    // The link resolves, but the function's net directory does not list this name, so there is no
    // port to give.
    root.mkdirs("/sys/class/net/stray");
    ASSERT_EQ(symlink("../../../devices/pci0000:00/0000:04:00.0", root.path("/sys/class/net/stray/device").c_str()),
              0);
    const struct {
        const char* name;
        int port;
    } cases[] = {
        {"vmnic0", 1}, {"vmnic1", 2}, {"vmnic3", 4}, {"vmnicx", 1}, {"stray", -1}, {"absent", -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(get_nic_port(c.name), c.port);
    }
}

TEST_F(NicPortTest, LongInterfaceNameFails) {
    // 300 characters is more than a file name may have on Linux (255); the result must be the same
    // -1 as for an unknown interface.
    EXPECT_EQ(get_nic_port(string(300, 'e').c_str()), -1);
}

} // namespace
