/*
 * Checks the qroUtils helpers for time text, string cutting, the cached OS identity, host
 * addresses and boot times. Shell answers are scripted through qroFakeCommandRunner, which also
 * records the commands so that caching can be counted, while host files are laid out under a
 * qroTempHostRoot. qroUtils keeps its version, name and address strings in static members, so
 * tests that depend on them use the fixture, which empties them first.
 */
#include "common/qroUtils.h"

#include "qroFakeCommandRunner.h"
#include "qroTempHostRoot.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <thread>

namespace {

// The static strings of qroUtils outlive a test, so they are emptied before the body runs;
// otherwise an OS version cached by one test would be answered to the next and its scripted
// command would not run.
class qroUtilsHostTest : public ::testing::Test {
protected:
    void SetUp() override {
        qroUtils::OSVersion.clear();
        qroUtils::OSName.clear();
        std::lock_guard<std::mutex> guard(qroUtils::mutex_lock);
        qroUtils::primaryIPv4Address.clear();
        qroUtils::auxIPv4Address.clear();
    }
    qroTempHostRoot root;
};

// Local time at a fixed zone, so that epoch values are known.
struct FixedZone {
    explicit FixedZone(const char* zone) {
        const char* old = getenv("TZ");
        had = old != nullptr;
        // The text is copied before setenv, because setenv may invalidate the pointer that getenv
        // returned.
        if (had) previous = old;
        setenv("TZ", zone, 1);
        tzset();
    }
    ~FixedZone() {
        // An unset TZ and an empty one mean different zones, so a variable that was not there is
        // removed again rather than set to empty text.
        if (had) setenv("TZ", previous.c_str(), 1); else unsetenv("TZ");
        tzset();
    }
    bool had;
    std::string previous;
};

}  // namespace

TEST(qroUtilsHost, TimeTextForms) {
    EXPECT_TRUE(std::regex_match(qroUtils::getTime(),
                                 std::regex("[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}")));
    EXPECT_TRUE(std::regex_match(qroUtils::getUTCTime(),
                                 std::regex("[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}Z")));
    // The day carries no padding: "Mar 7 04:05:09" fits, while "Mar 07" or two blanks before the 7
    // would not.
    EXPECT_TRUE(std::regex_match(
        qroUtils::getDateTime(),
        std::regex("(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) [1-9][0-9]? [0-9]{2}:[0-9]{2}:[0-9]{2}")));
    FixedZone utc("UTC");
    EXPECT_EQ("UTC", qroUtils::getTimeZone());
}

TEST(qroUtilsHost, TimeStampToEpoch) {
    // With the zone at UTC the expected numbers hold even if the conversion passes through local
    // time. 2024-03-07 is day 19789 since 1970, and 19789 * 86400 + 4 * 3600 + 5 * 60 + 9 =
    // 1709784309.
    FixedZone utc("UTC");
    const struct {
        const char* stamp;
        long epoch;
    } cases[] = {
        {"2024-03-07T04:05:09Z", 1709784309},
        {"2024-03-07T04:05:09.123Z", 1709784309},
        {"1970-01-01T00:00:00Z", 0},
        {"2024-03-07T04:05:09", 0},  // 19 characters
        {"", 0},
    };
    for (const auto& c : cases) {
        // A result of 0 is ambiguous: it is the start of 1970 as well as the answer to text that
        // is too short.
        EXPECT_EQ(c.epoch, qroUtils::toEpoc(c.stamp)) << c.stamp;
    }
}

TEST(qroUtilsHost, TimespecDifferenceBorrowsASecond) {
    const struct {
        timespec later, earlier, out;
    } cases[] = {
        {{5, 100}, {3, 200}, {1, 999999900}},
        {{5, 300}, {3, 200}, {2, 100}},
        {{3, 0}, {3, 0}, {0, 0}},
    };
    for (auto c : cases) {
        timespec out{};
        // In the first row 100 - 200 is negative, so one second is borrowed: 100 + 1000000000 -
        // 200 = 999999900 nanoseconds, leaving 5 - 3 - 1 = 1 second.
        qroUtils::diffTimespec(c.later, c.earlier, out);
        EXPECT_EQ(c.out.tv_sec, out.tv_sec);
        EXPECT_EQ(c.out.tv_nsec, out.tv_nsec);
    }
}

// The two ends differ: in front just blanks go, so "\t abc" stays whole, while at the back tabs,
// line ends, \v and \f go as well. A lone tab is kept, yet a blank followed by a tab gives empty
// text.
TEST(qroUtilsHost, TrimLeadingTrailingSpaces) {
    const struct {
        std::string in, out;
    } cases[] = {
        {"", ""},           {" ", ""},          {"a", "a"},
        {"  abc  ", "abc"}, {"\t", "\t"},       {"\t abc", "\t abc"},
        {"abc\n", "abc"},   {"  a b \r\n", "a b"}, {"   ", ""},
        {" \t", ""},        {"x\v\f", "x"},
    };
    for (const auto& c : cases) {
        std::string out = "junk";
        qroUtils::trimLeadingTrailingSpaces(c.in, out);
        EXPECT_EQ(c.out, out) << '"' << c.in << '"';
    }
}

TEST(qroUtilsHost, SubStrBetweenMarkers) {
    const struct {
        const char *start, *end, *source, *result;
    } cases[] = {
        {"r", "i", "r001i02s03", "001"},
        {"i", "s", "r001i02s03", "02"},
        {"s", "", "r001i02s03", "03"},
        {"x", "i", "r001i02s03", "r001"},       // no start: up to end
        {"x", "y", "r001i02s03", "r001i02s03"},  // neither
        {"i", "r", "r001i02s03", "02s03"},       // end before start: the rest
        {"r", "y", "r001", "001"},
    };
    for (const auto& c : cases) {
        // In "r001i02s03" r stands at 0, i at 4 and s at 7. Markers r and i cut characters 1 to 3,
        // "001"; with i and r the end marker lies before the start, so the cut runs from 5 to the
        // end, "02s03".
        EXPECT_EQ(c.result, qroUtils::getSubStr(c.start, c.end, c.source))
            << c.start << " " << c.end << " " << c.source;
    }
}

TEST_F(qroUtilsHostTest, OsVersionAndNameFromTheVersionListing) {
    qroFakeCommandRunner runner;
    runner.on("localcli system version get | grep -i Version:", "   Version: 7.0.3\n");
    runner.on("localcli system version get | grep -i Product", "   Product: VMware ESXi Server\n");
    EXPECT_EQ("7.0.3", qroUtils::readHostOSVersion());
    // The answer is the text after the colon with its blanks taken out, inner ones included, so
    // "VMware ESXi Server" becomes one word.
    EXPECT_EQ("VMwareESXiServer", qroUtils::readHostOSName());
    // Cached: asked once each.
    EXPECT_EQ("7.0.3", qroUtils::readHostOSVersion());
    EXPECT_EQ("VMwareESXiServer", qroUtils::readHostOSName());
    EXPECT_EQ(2u, runner.commands().size());
}

TEST_F(qroUtilsHostTest, OsVersionRetriedUntilAnswered) {
    qroFakeCommandRunner runner;
    runner.failOpen("localcli system version get | grep -i Version:");
    EXPECT_EQ("", qroUtils::readHostOSVersion());
    // The newer runner answers from here on although the first is still alive, so the failed start
    // is not part of the count of two below.
    qroFakeCommandRunner answering;
    EXPECT_EQ("", qroUtils::readHostOSVersion());  // empty output: not cached
    answering.on("localcli system version get | grep -i Version:", "Version 7.0.3\n");
    EXPECT_EQ("Version7.0.3", qroUtils::readHostOSVersion());  // no colon: whole text
    EXPECT_EQ(2u, answering.commands().size());
}

TEST_F(qroUtilsHostTest, OsVersionFilledOnceUnderConcurrentFirstCalls) {
    qroFakeCommandRunner runner;
    runner.on("localcli system version get | grep -i Version:", "Version: 8.0.1\n");
    std::vector<std::thread> threads;
    std::atomic<int> wrong{0};
    for (int i = 0; i < 8; ++i) {
        threads.emplace_back([&wrong] {
            if (qroUtils::readHostOSVersion() != "8.0.1") ++wrong;
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(0, wrong.load());
    // Eight first callers share one command, so checking the cache and filling it must act as one
    // step.
    EXPECT_EQ(1u, runner.commands().size());
}

TEST_F(qroUtilsHostTest, PrimaryAddressFallsBackToAux) {
    EXPECT_TRUE(qroUtils::setPrimaryIPAddress({}));
    EXPECT_EQ("127.0.0.1", qroUtils::getPrimaryIPAddress());
    qroUtils::setPrimaryIPAddress({"10.0.0.1", "10.0.0.2"});
    EXPECT_EQ("10.0.0.1", qroUtils::getPrimaryIPAddress());

    {
        // The block releases the lock before the getter runs, because a std::mutex must not be
        // locked twice by one thread.
        std::lock_guard<std::mutex> guard(qroUtils::mutex_lock);
        qroUtils::primaryIPv4Address.clear();
        qroUtils::auxIPv4Address = "10.9.9.9";
    }
    EXPECT_EQ("10.9.9.9", qroUtils::getPrimaryIPAddress());

    // Nothing stored: one scan fills both.
    {
        std::lock_guard<std::mutex> guard(qroUtils::mutex_lock);
        qroUtils::primaryIPv4Address.clear();
        qroUtils::auxIPv4Address.clear();
    }
    std::string primary = qroUtils::getPrimaryIPAddress();
    EXPECT_FALSE(primary.empty());
    EXPECT_EQ(qroUtils::auxIPv4Address, primary);
}

TEST_F(qroUtilsHostTest, ScanKeepsAuxWhileStillPresent) {
    std::vector<std::string> found = qroUtils::updateAndFetchIPAddresses();
    for (const auto& address : found) {
        EXPECT_NE("127.0.0.1", address);
        EXPECT_TRUE(qroUtils::is_ipv4_address(address)) << address;
    }
    std::string expectedPrimary = found.empty() ? "127.0.0.1" : found.front();
    EXPECT_EQ(expectedPrimary, qroUtils::primaryIPv4Address);
    if (found.size() >= 2) {
        qroUtils::auxIPv4Address = found[1];
        qroUtils::getIPAddresses();
        EXPECT_EQ(found[1], qroUtils::auxIPv4Address);
    }
    qroUtils::auxIPv4Address = "192.0.2.77";  // gone from the host
    qroUtils::getIPAddresses();
    EXPECT_EQ(expectedPrimary, qroUtils::auxIPv4Address);
}

TEST(qroUtilsHost, Ipv4AddressText) {
    const struct {
        const char* text;
        bool valid;
    } cases[] = {
        {"10.0.0.1", true}, {"255.255.255.255", true}, {"0.0.0.0", false}, {"256.1.1.1", false},
        {"1.2.3", false},   {"", false},               {"::1", false},     {"1.2.3.4 ", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.valid, qroUtils::is_ipv4_address(c.text)) << c.text;
    }
}

TEST_F(qroUtilsHostTest, BootTimesFromTheBootSummary) {
    FixedZone utc("UTC");
    root.write("/var/log/vmksummary.log",
               "2024-03-01T10:00:00Z bootstop: Host has booted\n"
               "2024-03-05T11:00:00Z bootstop: Host is rebooting\n"
               "2024-03-05T11:10:00Z bootstop: Host has booted\n"
               "2024-03-07T04:05:09Z bootstop: Host has booted\n");
    // The start value -5 is not an expected result, so a variable the functions left alone can be
    // told from one they set to 0.
    long latest = -5, previous = -5;
    // The last two "Host has booted" lines count, so the boot of 2024-03-01 is passed over. The
    // shutdown time comes from the "Host is rebooting" line.
    EXPECT_EQ(0, qroUtils::fetchSystemBootTime(latest, previous));
    EXPECT_EQ(1709784309, latest);
    EXPECT_EQ(1709637000, previous);  // 2024-03-05T11:10:00Z
    long shutdown = -5;
    EXPECT_EQ(0, qroUtils::fetchSystemShutdownTime(shutdown));
    EXPECT_EQ(1709636400, shutdown);
    // Nothing is left behind in the shared temporary folder.
    EXPECT_FALSE(root.exists("/tmp/qroboot.log"));

    root.write("/var/log/vmksummary.log", "2024-03-01T10:00:00Z Host has booted\n");
    latest = previous = -5;
    EXPECT_EQ(0, qroUtils::fetchSystemBootTime(latest, previous));
    EXPECT_EQ(1709287200, latest);
    EXPECT_EQ(0, previous);

    // Without a matching line the call still returns 0: latest keeps its old value while previous
    // becomes 0. A caller must therefore preset latest, as the return value does not tell that
    // nothing was found.
    root.write("/var/log/vmksummary.log", "nothing\n");
    latest = previous = -5;
    EXPECT_EQ(0, qroUtils::fetchSystemBootTime(latest, previous));
    EXPECT_EQ(-5, latest);
    EXPECT_EQ(0, previous);
    shutdown = -5;
    EXPECT_EQ(0, qroUtils::fetchSystemShutdownTime(shutdown));
    EXPECT_EQ(-5, shutdown);
}

TEST_F(qroUtilsHostTest, BootTimeFailsWhenTheQueryFails) {
    qroFakeCommandRunner runner;
    runner.setDefaultStatus(1);
    long latest = -5, previous = -5, shutdown = -5;
    EXPECT_EQ(-1, qroUtils::fetchSystemBootTime(latest, previous));
    EXPECT_EQ(-1, qroUtils::fetchSystemShutdownTime(shutdown));
    EXPECT_EQ(-5, latest);
    EXPECT_EQ(-5, shutdown);
    runner.failOpen("grep");
    EXPECT_EQ(-1, qroUtils::fetchSystemBootTime(latest, previous));
}

TEST_F(qroUtilsHostTest, PersistentStorageSyncCommand) {
    qroFakeCommandRunner runner;
    runner.on(root.path("/bin/vim-cmd") + " hostsvc/firmware/sync_config", "", 1);
    qroUtils::synchronizePersistentStorage();  // warns, never fails the caller
    EXPECT_EQ(std::vector<std::string>{root.path("/bin/vim-cmd") + " hostsvc/firmware/sync_config"},
              runner.commands());
}

TEST_F(qroUtilsHostTest, LineFromFile) {
    root.write("/f.txt", "alpha\nbeta gamma\n\nbeta two\n");
    // The first line that contains the text wins, so "beta two" is not reached. No match and a
    // missing file give the same empty text.
    EXPECT_EQ("beta gamma", qroUtils::getLineFromFile(root.path("/f.txt"), "beta"));
    EXPECT_EQ("", qroUtils::getLineFromFile(root.path("/f.txt"), "delta"));
    EXPECT_EQ("", qroUtils::getLineFromFile(root.path("/missing.txt"), "beta"));
}

TEST(qroUtilsHost, SmallFacts) {
    int type = 0;
    EXPECT_TRUE(qroUtils::getOSType(&type));
    EXPECT_EQ(104, type);
    EXPECT_FALSE(qroUtils::readHostName().empty());
    EXPECT_NE(std::string::npos, qroUtils::readHostOSDescription().find(qroUtils::readHostName()));
    qroUtils::setSystemCurrentBootTime(1234);
    EXPECT_EQ(1234, qroUtils::getSystemCurrentBootTime());
    qroUtils utils;
    utils.setCacheRefreshTimeInterval(60);
    EXPECT_EQ(60, utils.getCacheRefreshTimeInterval());
    EXPECT_FALSE(qroUtils::getErrorDescription(ENOENT).empty());
}

namespace {

TEST_F(qroUtilsHostTest, OsIdentityIsCutToAFieldAndAFailedCommandIsNoAnswer) {
    qroFakeCommandRunner runner;
    runner.on("localcli system version get | grep -i Version:", "Version: " + std::string(100000, '7') + "\n");
    EXPECT_EQ(std::string(qroUtils::kMaxIdentityText, '7'), qroUtils::readHostOSVersion());

    // A failing exit code: nothing cached, whatever was printed.
    for (int status : {1, 127, 137}) {
        SCOPED_TRACE(status);
        runner.on("localcli system version get | grep -i Product", "Product: VMware ESXi\n", status);
        // A name cached by an earlier round would be returned without running the command and
        // would hide what this status does.
        qroUtils::OSName.clear();
        EXPECT_EQ("", qroUtils::readHostOSName());
    }
}

TEST_F(qroUtilsHostTest, HostNameDescriptionAndAddressesOfTheFakeHost) {
    root.write("/etc/uname", "VMkernel\nesx-sample\n7.0.3\n#1 SMP Release build-21930508\nx86_64\n");
    root.write("/etc/ifaddrs", "lo 127.0.0.1\nvmk0 192.0.2.10\nvmk1 192.0.2.11\n");
    EXPECT_EQ("esx-sample", qroUtils::readHostName());
    EXPECT_EQ("VMkernel esx-sample 7.0.3 #1 SMP Release build-21930508 x86_64", qroUtils::readHostOSDescription());
    EXPECT_EQ((std::vector<std::string>{"192.0.2.10", "192.0.2.11"}), qroUtils::updateAndFetchIPAddresses());
    EXPECT_EQ("192.0.2.10", qroUtils::getPrimaryIPAddress());
}

} // namespace
