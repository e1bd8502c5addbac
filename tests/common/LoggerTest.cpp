/*
 * Runs the logger on a temporary host root and checks what reaches the log files and what reaches
 * syslog. A sink set in the fixture turns each syslog call into a recorded priority and text,
 * while file lines are read back from the root. Tests build their logger through make(), which
 * writes a configuration file, parses it, forgets earlier reports and constructs the logger from
 * it. The static helpers for directories and links are called directly, with paths already mapped
 * into the root. Directory failures that end the process are checked in child processes.
 */
#include "common/Logger.h"

#include "common/platformCheck.h"
#include "common/qroConfig.h"
#include "common/qroHost.h"
#include "common/qroSyslog.h"
#include "qroTempHostRoot.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <syslog.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

using CPlusPlusLogging::Logger;

namespace {

// Host paths as the configuration names them; the root maps them into its temporary tree. The test
// tables store these very pointers, so comparing a case's log with kMainLog by address is enough
// to tell which file is meant.
const char* const kMainLog = "/scratch/log/diruze/qro.log";
const char* const kDebugLog = "/scratch/log/diruze/debug/qro_debug.log";
const char* const kTmp = "/opt/diruze/tmp";
// Date text at the head of a file line, e.g. "Mar 7 04:05:09 ".
const char* const kDate = "(?:Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) [1-9][0-9]? [0-9]{2}:[0-9]{2}:[0-9]{2} ";

// One call to the syslog sink, with the text kept whole. Log lines carry their closing newline
// here, while the logger's own reports about files have none.
struct Message {
    int priority;
    std::string text;
};

class LoggerTest : public ::testing::Test {
protected:
    // The tmp folder has to exist before a logger is built, because the logger puts links to its
    // logs there.
    void SetUp() override {
        root.mkdirs(kTmp);
        platformCheck::getDirectoryPath();  // its first run reports the missing SMBIOS device
        // The sink keeps a pointer to this fixture, so it must be taken out again in TearDown
        // before the fixture is destroyed.
        qroSyslog::setSink([this](int priority, const std::string& text) { messages.push_back({priority, text}); });
    }
    void TearDown() override { qroSyslog::setSink(nullptr); }

    // A logger built from the given configuration members.
    std::unique_ptr<Logger> make(const std::string& members) {
        // The members are pasted between the opening brace and one extra key, so they must be
        // non-empty and must not end in a comma. For example, "LoggingLevel": "Error" is followed
        // by the UnreadKey member and the closing brace. Clearing the messages after the parse but
        // before the construction drops whatever the configuration reported.
        root.write("/etc/test-qro.conf", "{" + members + ", \"UnreadKey\": 1}");
        qroConfig config(root.path("/etc/test-qro.conf"));
        messages.clear();  // only what the logger itself reports
        return std::make_unique<Logger>(config);
    }

    // Splits the file at newlines. A last line without its newline still counts as a line, so the
    // number of lines alone doesn't prove that the last one was terminated.
    std::vector<std::string> lines(const std::string& hostPath) const {
        std::istringstream in(root.read(hostPath));
        std::vector<std::string> out;
        for (std::string line; std::getline(in, line);) out.push_back(line);
        return out;
    }

    // Needs priority and full text to match in the same message; the order and number of messages
    // don't matter.
    bool reported(int priority, const std::string& text) const {
        for (const Message& m : messages) {
            if (m.priority == priority && m.text == text) return true;
        }
        return false;
    }

    // Uses lstat so that the entry itself is examined and not what it points to. A missing entry
    // gives false.
    bool isLink(const std::string& hostPath) const {
        struct stat st;
        return lstat(root.path(hostPath).c_str(), &st) == 0 && S_ISLNK(st.st_mode);
    }

    // Sends both logs to files with debug lines switched on. The level text is pasted in
    // unchecked, which lets a test pass any spelling.
    std::string fileConfig(const char* level) const {
        return std::string("\"QROLogLocation\": \"") + kMainLog + "\", \"DebugLogLocation\": \"" + kDebugLog +
               "\", \"EnableDebugLog\": true, \"LoggingLevel\": \"" + level + "\"";
    }

    qroTempHostRoot root;
    // Filled by the sink without a lock, so lines written by several threads at once belong in a
    // file log, as in ConcurrentLinesStayWhole.
    std::vector<Message> messages;
};

// One call of a logging method and the line it must leave. The method is held as a member pointer
// so that a single test body serves every severity.
struct FileLineCase {
    const char* name;
    void (Logger::*write)(const std::string&, const std::string&, int);
    int line;
    const char* log;
    std::string tail;  // everything after the date text
};

// Shown in test names instead of the record's bytes.
void PrintTo(const FileLineCase& c, std::ostream* out) { *out << c.name; }

// Line numbers are zero-filled to three characters and cut after four: 7 gives 007, 100 stays as
// it is, -5 gives -05 and 12345 gives 1234. The error, warning and info tags are padded to one
// width so that the numbers line up, but always() writes its INFO tag with a single space.
const FileLineCase kFileLines[] = {
    {"Error", &Logger::error, 7, kMainLog, "[ERROR]   007 QRO_UTILS: disk gone"},
    {"Warning", &Logger::warning, 42, kMainLog, "[WARNING] 042 QRO_UTILS: disk gone"},
    {"Info", &Logger::info, 99, kMainLog, "[INFO]    099 QRO_UTILS: disk gone"},
    {"Always", &Logger::always, 100, kMainLog, "[INFO] 100 QRO_UTILS: disk gone"},
    {"DebugFiveDigitLine", &Logger::debug, 12345, kDebugLog, "[DEBUG] 1234 QRO_UTILS: disk gone"},
    {"NegativeLine", &Logger::warning, -5, kMainLog, "[WARNING] -05 QRO_UTILS: disk gone"},
};

class LoggerFileLineTest : public LoggerTest, public ::testing::WithParamInterface<FileLineCase> {};

TEST_P(LoggerFileLineTest, WritesOneFlushedLine) {
    const FileLineCase& c = GetParam();
    // Info is the level that lets the info case through; the debug case depends on EnableDebugLog
    // instead.
    auto logger = make(fileConfig("Info"));
    ((*logger).*c.write)("disk gone", "QRO_UTILS", c.line);
    // Read while the logger still holds the file open: every line is flushed.
    std::vector<std::string> written = lines(c.log);
    ASSERT_EQ(written.size(), 1u);
    EXPECT_TRUE(std::regex_match(written[0], std::regex(std::string(kDate) + ".*"))) << written[0];
    // Cuts off the date, whose day has one or two digits. In "Mar 7 04:05:09 " the second space is
    // at index 5, and ten more characters pass that space, the eight of the time and the space
    // after it, so the tail starts at 15. With a two-digit day it starts at 16.
    EXPECT_EQ(written[0].substr(written[0].find(' ', written[0].find(' ') + 1) + 10), c.tail) << written[0];
    // The line must land in one log only, so the other one is checked to be empty.
    const char* other = c.log == kMainLog ? kDebugLog : kMainLog;
    EXPECT_TRUE(lines(other).empty());
}

// The case names become part of the test names, so they must be unique and hold only letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(Tags, LoggerFileLineTest, ::testing::ValuesIn(kFileLines),
                         [](const ::testing::TestParamInfo<FileLineCase>& info) { return std::string(info.param.name); });

TEST_F(LoggerTest, FileLinesAppendAcrossLoggers) {
    // Each logger is a temporary that is destroyed at the end of its statement, so the first has
    // closed the file before the second opens it. Two lines afterwards show that opening appends
    // and doesn't truncate.
    make(fileConfig("Info"))->error("first", "M", 1);
    make(fileConfig("Info"))->error("second", "M", 2);
    std::vector<std::string> written = lines(kMainLog);
    ASSERT_EQ(written.size(), 2u);
    EXPECT_NE(written[0].find("M: first"), std::string::npos);
    EXPECT_NE(written[1].find("M: second"), std::string::npos);
}

// A host command, and whatever it leaves running, holds neither log file.
TEST_F(LoggerTest, HostCommandsDoNotInheritTheLogFiles) {
    auto logger = make(fileConfig("Info"));
    logger->warning("open", "M", 1);
    logger->debug("open", "M", 1);
    // Without a replacement runner the command reaches a real shell. There $$ is the shell's own
    // process id, so the listing shows the descriptors that shell inherited, with their targets.
    qroHost::setRunner(nullptr);
    std::string descriptors;
    ASSERT_EQ(qroHost::run("ls -l /proc/$$/fd", descriptors), 0);
    // Guards the two checks below, which would also pass on an empty listing.
    EXPECT_NE(descriptors.find("pipe:"), std::string::npos) << descriptors;  // its standard output
    EXPECT_EQ(descriptors.find(root.path(kMainLog)), std::string::npos) << descriptors;
    EXPECT_EQ(descriptors.find(root.path(kDebugLog)), std::string::npos) << descriptors;
}

// Ties the letter of each text to its line number, so a line mixed from two threads can't match.
// Thread 2 writes fifty times 'c' with number 102; the pattern captures the 2, and 'a' + 2 gives
// back the expected 'c'. Four threads with 200 lines each make the 800 lines, so lost lines show
// up as well.
TEST_F(LoggerTest, ConcurrentLinesStayWhole) {
    auto logger = make(fileConfig("Info"));
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&logger, t] {
            for (int i = 0; i < 200; ++i) logger->warning(std::string(50, static_cast<char>('a' + t)), "MT", 100 + t);
        });
    }
    for (std::thread& th : threads) th.join();
    std::regex whole(std::string(kDate) + R"(\[WARNING\] 10([0-3]) MT: ([a-d]+))");
    std::vector<std::string> written = lines(kMainLog);
    EXPECT_EQ(written.size(), 800u);
    for (const std::string& line : written) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(line, m, whole)) << line;
        EXPECT_EQ(m[2].str(), std::string(50, static_cast<char>('a' + (m[1].str()[0] - '0')))) << line;
    }
}

TEST_F(LoggerTest, ThreadsLoggingFirstAtOnceShareOneLogger) {
    // Sets the shared instance aside so that the threads meet the state before first use. It is
    // put back before the checks, so a failed expectation can't leave later tests with the new
    // logger.
    Logger* const saved = Logger::m_Instance;
    Logger::m_Instance = nullptr;
    // Holds the threads in a spin until all are started, which brings their first getInstance()
    // calls close together.
    std::atomic<bool> go{false};
    std::vector<Logger*> seen(16, nullptr);
    std::vector<std::thread> threads;
    for (size_t t = 0; t < seen.size(); ++t) {
        threads.emplace_back([&, t] {
            while (!go.load()) std::this_thread::yield();
            // Each thread writes only its own element, so the vector needs no lock; the joins make
            // the values visible to the main thread.
            seen[t] = Logger::getInstance();
        });
    }
    go.store(true);
    for (std::thread& th : threads) th.join();
    Logger* const made = Logger::m_Instance;
    Logger::m_Instance = saved;
    for (Logger* instance : seen) EXPECT_EQ(instance, made);
    // The test owns the logger made here, since the instance pointer no longer refers to it. It
    // goes only after the comparisons.
    delete made;
}

// A configured level, the number getLoglevel() must then return, and whether a line of each
// severity gets through.
struct LevelCase {
    const char* level;
    int expected;
    bool info, warning, error;
};

// Shown in test names instead of the record's bytes.
void PrintTo(const LevelCase& c, std::ostream* out) { *out << c.level; }

// A higher number admits less: 2 passes info and above, 3 starts at warnings and 4 leaves errors.
// The spelling "ERROR" shows that case is ignored.
const LevelCase kLevels[] = {
    {"Info", 2, true, true, true},
    {"ERROR", 4, false, false, true},
    {"Warning", 3, false, true, true},
    {"Debug", 3, false, true, true},  // not a level: the configuration makes it Warning
};

class LoggerLevelTest : public LoggerTest, public ::testing::WithParamInterface<LevelCase> {};

TEST_P(LoggerLevelTest, AdmitsItsLevels) {
    const LevelCase& c = GetParam();
    // No log location is configured, so the lines arrive at the syslog sink, where reported() can
    // find them.
    auto logger = make(std::string("\"LoggingLevel\": \"") + c.level + "\"");
    EXPECT_EQ(logger->getLoglevel(), c.expected);
    logger->info("i", "M", 1);
    logger->warning("w", "M", 1);
    logger->error("e", "M", 1);
    // Comparing with the flag checks both directions: an admitted line must be there with this
    // exact text, and a held-back one must not.
    EXPECT_EQ(reported(LOG_INFO, "[INFO]    001 M: i\n"), c.info);
    EXPECT_EQ(reported(LOG_WARNING, "[WARNING] 001 M: w\n"), c.warning);
    EXPECT_EQ(reported(LOG_ERR, "[ERROR]   001 M: e\n"), c.error);
}

INSTANTIATE_TEST_SUITE_P(Levels, LoggerLevelTest, ::testing::ValuesIn(kLevels),
                         [](const ::testing::TestParamInfo<LevelCase>& info) { return std::string(info.param.level); });

TEST_F(LoggerTest, AlwaysIgnoresTheLevel) {
    auto logger = make("\"LoggingLevel\": \"Error\"");
    // After either setter the error is dropped, although the configured level would admit it, and
    // the always() line is the one message left. It goes out with info priority.
    for (void (Logger::*set)() : {&Logger::enaleLog, &Logger::disableLog}) {
        ((*logger).*set)();
        messages.clear();
        logger->error("e", "M", 3);
        logger->always("banner", "M", 3);
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].priority, LOG_INFO);
        EXPECT_EQ(messages[0].text, "[INFO] 003 M: banner\n");
    }
    // Setting the level explicitly works after the switches too, and gives the same number as a
    // configured "Info".
    logger->updateLogLevel(CPlusPlusLogging::LOG_LEVEL_INFO);
    EXPECT_EQ(logger->getLoglevel(), 2);
}

TEST_F(LoggerTest, SyslogTargetInAnyCase) {
    auto logger = make("\"QROLogLocation\": \"SYSLOG\", \"DebugLogLocation\": \"Syslog\", \"EnableDebugLog\": true");
    // With debug lines on, the debug level is 1; DebugOffWritesNoDebugLines expects 12 when they
    // are off.
    EXPECT_EQ(logger->getDebugLoglevel(), 1);
    logger->warning("w", "FC_RM", 42);
    logger->debug("d", "FC_RM", 8);
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].priority, LOG_WARNING);
    EXPECT_EQ(messages[0].text, "[WARNING] 042 FC_RM: w\n");
    EXPECT_EQ(messages[1].priority, LOG_DEBUG);
    EXPECT_EQ(messages[1].text, "[DEBUG] 008 FC_RM: d\n");
    // The target word must not be taken for a file name, nor may any log directory be created for
    // it.
    EXPECT_FALSE(root.exists("/scratch"));
}

TEST_F(LoggerTest, SyslogPriorityByTag) {
    auto logger = make("\"LoggingLevel\": \"Info\"");
    // An unknown tag is still sent, with info priority. The tag is written as passed, followed by
    // one space, so "[ERROR]" isn't padded here as it is when error() is called.
    const std::pair<std::string, int> tags[] = {
        {"[ERROR]", LOG_ERR}, {"[WARNING]", LOG_WARNING}, {"[INFO]", LOG_INFO}, {"[DEBUG]", LOG_DEBUG}, {"[X]", LOG_INFO}};
    for (const auto& tag : tags) {
        messages.clear();
        std::string t = tag.first, message = "m", module = "M";
        logger->logIntoSyslog(t, message, module, 5);
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].priority, tag.second) << tag.first;
        EXPECT_EQ(messages[0].text, tag.first + " 005 M: m\n");
    }
}

TEST_F(LoggerTest, FileLineWithUnknownTagWritesNothing) {
    auto logger = make(fileConfig("Info"));
    // Unlike the syslog path, the file path drops a line whose tag it doesn't know: neither log
    // receives it.
    std::string tag = "[TRACE]", message = "m", module = "M";
    logger->logIntoFile(tag, message, module, 1);
    EXPECT_TRUE(lines(kMainLog).empty());
    EXPECT_TRUE(lines(kDebugLog).empty());
}

TEST_F(LoggerTest, DebugOffWritesNoDebugLines) {
    auto logger = make("\"EnableDebugLog\": false");
    EXPECT_EQ(logger->getDebugLoglevel(), 12);
    logger->debug("d", "M", 1);
    EXPECT_TRUE(messages.empty());
}

TEST_F(LoggerTest, DebugFileInMissingDirectoryIsLost) {
    // Without a main log file in the configuration the debug log's directory isn't created, so
    // opening fails with error 2, no such file or directory. The report names the host path,
    // without the temporary root. The later debug call must simply lose its line.
    auto logger = make("\"DebugLogLocation\": \"/scratch/nodir/d.log\", \"EnableDebugLog\": true");
    EXPECT_FALSE(root.exists("/scratch/nodir"));
    EXPECT_TRUE(reported(LOG_ERR, "Error opening the QRO debug log file[/scratch/nodir/d.log]: 2 - No such file or directory"));
    logger->debug("lost", "M", 1);
    EXPECT_FALSE(root.exists("/scratch/nodir/d.log"));
}

TEST_F(LoggerTest, DebugOffStillPreparesAndLinksTheDebugFile) {
    // Left in place for the second logger below, which must link to this file and keep its content
    // even though debug lines are off.
    root.write(kDebugLog, "an earlier run\n");
    root.write("/scratch/log/other/old.log", "");
    // With a main log file configured, the debug log's directory is created even while debug is
    // off. The debug file itself isn't.
    auto logger = make(std::string("\"QROLogLocation\": \"") + kMainLog +
                       "\", \"DebugLogLocation\": \"/scratch/log/fresh/d.log\", \"EnableDebugLog\": false");
    EXPECT_TRUE(root.exists("/scratch/log/fresh"));
    EXPECT_FALSE(root.exists("/scratch/log/fresh/d.log"));
    EXPECT_TRUE(isLink(std::string(kTmp) + "/qro.log"));

    // An existing backup folder beside the main log gets its own link in the tmp folder.
    root.mkdirs("/scratch/log/diruze/backup_log");
    auto second = make(std::string("\"QROLogLocation\": \"") + kMainLog + "\", \"DebugLogLocation\": \"" + kDebugLog +
                       "\", \"EnableDebugLog\": false");
    EXPECT_TRUE(isLink(std::string(kTmp) + "/qro_debug.log"));
    // The read goes through the link, so the old text shows both where the link leads and that the
    // file wasn't emptied.
    EXPECT_EQ(root.read(std::string(kTmp) + "/qro_debug.log"), "an earlier run\n");
    EXPECT_TRUE(isLink(std::string(kTmp) + "/backup_log"));
}

TEST_F(LoggerTest, LogInsideTheTmpFolderIsNotReplacedByALink) {
    // Here the log and its link would have the same path. As linking replaces what stands in the
    // link's place, going on would remove the log itself. The warning holds the mapped paths
    // inside the root.
    auto logger = make("\"QROLogLocation\": \"/opt/diruze/tmp/qro.log\"");
    std::string file = root.path("/opt/diruze/tmp/qro.log");
    EXPECT_TRUE(reported(LOG_WARNING, "Target path(" + file + ") matches symbolic link path(" + file +
                                          "). Hence, symbolic link will not be created."));
    EXPECT_FALSE(isLink("/opt/diruze/tmp/qro.log"));
    logger->warning("kept", "M", 1);
    EXPECT_EQ(lines("/opt/diruze/tmp/qro.log").size(), 1u);
}

TEST_F(LoggerTest, UnopenableMainLogIsReportedAndLoggingGoesOn) {
    // A directory can't be opened for writing, which makes the open fail whatever rights the test
    // runs with.
    root.mkdirs("/scratch/log/diruze/qro.log");  // a directory in the file's place
    auto logger = make(std::string("\"QROLogLocation\": \"") + kMainLog + "\"");
    bool found = false;
    for (const Message& m : messages) {
        // rfind with position 0 tests for a prefix, leaving the system's error text after it open.
        found = found || (m.priority == LOG_ERR && m.text.rfind("Error opening QRO log file [" + std::string(kMainLog) + "]: ", 0) == 0);
    }
    EXPECT_TRUE(found);
    // Nothing is expected of this line except that the call returns with no file open behind it.
    logger->warning("lost", "M", 1);
}

struct ExitCase {
    const char* name;
    std::string members;
    int status;
};

TEST_F(LoggerTest, UncreatableDirectoryEndsTheProcess) {
    // The threadsafe style runs the test binary again for the child instead of continuing in a
    // plain fork.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    root.write("/scratch/blocker", "a file where a directory must go");
    // The exit status tells which log's directories couldn't be made: 246 for the main log, 245
    // for the debug log. A plain file in the middle of the path blocks creation even for the
    // superuser.
    const ExitCase cases[] = {
        {"main", "\"QROLogLocation\": \"/scratch/blocker/log/qro.log\"", 246},
        {"debug", std::string("\"QROLogLocation\": \"") + kMainLog + "\", \"DebugLogLocation\": \"/scratch/blocker/sub/d.log\"",
         245},
    };
    for (const ExitCase& c : cases) {
        EXPECT_EXIT(make(c.members), ::testing::ExitedWithCode(c.status), "") << c.name;
    }
    // The main log is not opened before the debug log's directories exist.
    EXPECT_FALSE(root.exists(kMainLog));
}

TEST_F(LoggerTest, SmallFileIsNotRestarted) {
    auto logger = make(fileConfig("Info"));
    logger->warning("keep", "M", 1);
    // Neither a short file nor a missing one may trigger a restart: the line stays, and no backup
    // folder appears.
    logger->isFileExceeded(kMainLog);
    logger->isFileExceeded("/scratch/missing.log");
    EXPECT_EQ(lines(kMainLog).size(), 1u);
    EXPECT_FALSE(root.exists("/scratch/log/diruze/backup_log"));
}

struct DirCase {
    const char* name;
    const char* path;  // inside the host root
    int result;
    const char* created;  // a directory that must exist afterwards, or ""
    const char* absent;   // an entry that must not exist afterwards
};

TEST_F(LoggerTest, CreateParentDirectories) {
    root.write("/plain", "");
    // What follows the last slash counts as the file name and isn't created. So "/d/e/" makes e a
    // directory, while "/f//g/h" stops at g and treats the double slash as one. A file in the way
    // gives -1.
    const DirCase cases[] = {
        {"nested", "/a/b/c/file.log", 0, "/a/b/c", "/a/b/c/file.log"},
        {"existing", "/opt/diruze/tmp/x.log", 0, "/opt/diruze/tmp", "/opt/diruze/tmp/x.log"},
        {"trailingSlash", "/d/e/", 0, "/d/e", ""},
        {"doubleSlash", "/f//g/h", 0, "/f/g", "/f/g/h"},
        {"underAFile", "/plain/sub/x.log", -1, "", "/plain/sub"},
    };
    for (const DirCase& c : cases) {
        EXPECT_EQ(Logger::createParentDirectories(root.path(c.path)), c.result) << c.name;
        // An empty string means there is nothing to check, because looking it up would test the
        // root itself.
        if (*c.created) {
            EXPECT_TRUE(root.exists(c.created)) << c.name;
        }
        if (*c.absent) {
            EXPECT_FALSE(root.exists(c.absent)) << c.name;
        }
    }
    // A bare word and a lone slash have no parent to create, which counts as success.
    EXPECT_EQ(Logger::createParentDirectories("syslog"), 0);
    EXPECT_EQ(Logger::createParentDirectories("/"), 0);
}

TEST_F(LoggerTest, LinkIntoTmpFolder) {
    std::string folder = root.path(kTmp);
    root.write("/scratch/a.log", "A");
    root.write(std::string(kTmp) + "/a.log", "stale copy");

    // A missing target is no error: the call returns 0 and leaves no dangling link.
    EXPECT_EQ(Logger::linkIntoTmpFolder(root.path("/scratch/none.log"), folder), 0);
    EXPECT_FALSE(root.exists(std::string(kTmp) + "/none.log"));

    EXPECT_EQ(Logger::linkIntoTmpFolder(root.path("/scratch/a.log"), folder), 0);
    EXPECT_TRUE(isLink(std::string(kTmp) + "/a.log"));
    EXPECT_EQ(root.read(std::string(kTmp) + "/a.log"), "A");
    EXPECT_EQ(Logger::linkIntoTmpFolder(root.path("/scratch/a.log"), folder), 0);  // again: replaced, not failed
    EXPECT_TRUE(messages.empty());

    // A non-empty directory in the link's place cannot be removed.
    root.write("/scratch/b.log", "B");
    // Writing the inner file makes b.log a directory with content, which remove() refuses. The
    // call then gives up with -1 and one warning.
    root.write(std::string(kTmp) + "/b.log/inner", "");
    EXPECT_EQ(Logger::linkIntoTmpFolder(root.path("/scratch/b.log"), folder), -1);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].priority, LOG_WARNING);
    EXPECT_EQ(messages[0].text.rfind("remove(" + folder + "/b.log) completed with errno [", 0), 0u) << messages[0].text;

    // Into a folder that does not exist.
    messages.clear();
    // The target exists this time, so it is symlink() that fails, with error 2. The single message
    // shows that having nothing to remove beforehand isn't reported.
    EXPECT_EQ(Logger::linkIntoTmpFolder(root.path("/scratch/a.log"), root.path("/nofolder")), -1);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text.rfind("symlink(" + root.path("/scratch/a.log") + ", " + root.path("/nofolder") +
                                         "/a.log) completed with errno [2]",
                                     0),
              0u)
        << messages[0].text;
}

} // namespace
