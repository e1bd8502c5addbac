/*
 * Formats log lines and sends them to a file or to the system log, chosen separately for main and
 * debug output. The first getInstance() call runs createInstance, whose build step takes levels,
 * targets and paths from the configuration and opens the files. From then on a line passes its
 * level test, and write hands it to logIntoFile or logIntoSyslog by target. Both writers hold
 * logMutex. isFileExceeded closes and reopens the streams logIntoFile uses but takes no lock
 * itself, so its caller must keep writers out.
 */
#include "common/Logger.h"

#include "common/platformCheck.h"
#include "common/qroConfig.h"
#include "common/qroHost.h"
#include "common/qroSyslog.h"
#include "common/qroUtils.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <libgen.h>
#include <pthread.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>
#include <vector>

namespace CPlusPlusLogging {

std::atomic<Logger*> Logger::m_Instance{nullptr};
bool Logger::enableDebug = false;
bool Logger::enableTelemetryLogging = false;

namespace {

const int kFileTarget = 2;
const int kSyslogTarget = 3;
const int kDebugOn = 1;

const char* const kBackupFolder = "/scratch/log/diruze/backup_log";
// A log file larger than this is copied to the backup folder and restarted.
const std::streamoff kMaxLogFileSize = 499999999;

// Tags as written; the error and info tags are padded to nine characters.
const char* const kErrorTag = "[ERROR]  ";
const char* const kWarningTag = "[WARNING]";
const char* const kInfoTag = "[INFO]   ";
const char* const kDebugTag = "[DEBUG]";
const char* const kAlwaysTag = "[INFO]";

// Only the text is lowered, so the word must be given in lower case: "WARNING" is found by
// "warning", but nothing is found by "Warning".
bool containsNoCase(const std::string& text, const char* word) {
    std::string lower(text);
    for (char& c : lower) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return lower.find(word) != std::string::npos;
}

// Configured log locations are host paths when absolute.
std::string hostFile(const std::string& path) {
    // A relative path, or the word "syslog", comes back unchanged, so build can call this before
    // it looks at the target.
    return !path.empty() && path[0] == '/' ? qroHost::path(path) : path;
}

std::string tmpFolder() {
    return qroHost::path(platformCheck::getDirectoryPath() + "/tmp");
}

// Three digits up to 99, else the number cut to four characters.
std::string lineText(int line) {
    char buffer[5];
    // The buffer holds four characters and the terminator: 7 gives "007", 250 gives "250" and
    // 12345 is cut to "1234".
    snprintf(buffer, sizeof(buffer), line <= 99 ? "%03d" : "%d", line);
    return buffer;
}

void report(int priority, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Goes straight to the system log because build calls it while the logger is still being made.
// Logging through getInstance() at that point would enter createInstance again and wait on the
// creation mutex this thread already holds. Text beyond 4095 characters is cut.
void report(int priority, const char* format, ...) {
    char text[4096];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    qroSyslog::write(priority, text);
}

// A log file for appending, created when missing; nullptr (errno set) when
// it cannot be opened.
FILE* openLogFile(const std::string& file) {
    // O_APPEND makes every write land at the current end of the file, even when another process
    // writes to it too.
    int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    if (fd < 0)
        return nullptr;
    FILE* stream = fdopen(fd, "a");
    if (stream == nullptr) {
        // close may change errno, so the fdopen error is kept aside for the caller's message.
        int err = errno;
        close(fd);
        errno = err;
    }
    return stream;
}

// Takes the pointer by reference and clears it, so a later logIntoFile sees nullptr and drops the
// line instead of using a closed stream.
void closeLogFile(FILE*& stream) {
    if (stream != nullptr)
        fclose(stream);
    stream = nullptr;
}

// The logger cannot start: said in the system log and on standard error
// (a program run by hand has no other place to say it), then the end.
[[noreturn]] void fatal(int code, const char* format, ...) __attribute__((format(printf, 2, 3)));
[[noreturn]] void fatal(int code, const char* format, ...) {
    char text[4096];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    qroSyslog::write(LOG_ERR, text);
    fprintf(stderr, "%s\n", text);
    // The parent process sees only the low eight bits: -10 arrives as 246 and -11 as 245.
    exit(code);
}

} // namespace

void Logger::loggerInit() { getInstance(); }

Logger* Logger::createInstance() {
    // One creator: two threads logging first at once must not build two.
    static std::mutex creation;
    std::lock_guard<std::mutex> lock(creation);
    // Looked up again under the lock: a thread that waited here while another built the logger
    // must return that one.
    Logger* instance = m_Instance.load();
    if (instance == nullptr) {
        instance = new Logger();
        // Stored only after the constructor has returned, so the lock-free path in getInstance()
        // can't hand out a half-built logger.
        m_Instance.store(instance);
    }
    return instance;
}

Logger::Logger() {
    build(*qroConfig::getInstance());
}

Logger::Logger(const qroConfig& config) {
    build(config);
}

void Logger::build(const qroConfig& config) {
    bool debugEnabled = config.getDebugLogSettings();
    debugLogPath = config.getQRODebugLogFileLocation();
    mainLogPath = config.getQROLogFileLocation();
    std::string level = config.getQROLoggingLevel();

    mainTarget = qroConfig::isEquals(mainLogPath, "syslog") ? kSyslogTarget : kFileTarget;
    debugTarget = qroConfig::isEquals(debugLogPath, "syslog") ? kSyslogTarget : kFileTarget;
    debugLevel = debugEnabled ? kDebugOn : LOG_LEVEL_DISABLE;

    // The first match wins, so a text with both "error" and "warning" in it gives the error level.
    // An empty or unknown text falls through to warning.
    if (containsNoCase(level, "error"))
        logLevel = LOG_LEVEL_ERROR;
    else if (containsNoCase(level, "warning"))
        logLevel = LOG_LEVEL_WARNING;
    else if (containsNoCase(level, "info"))
        logLevel = LOG_LEVEL_INFO;
    else
        logLevel = LOG_LEVEL_WARNING;

    std::string mainFile = hostFile(mainLogPath);
    std::string debugFile = hostFile(debugLogPath);

    if (mainTarget == kFileTarget) {
        if (createParentDirectories(mainFile) != 0) {
            int err = errno;
            fatal(-10, "Failed to create directory path for QRO log file [%s]: %d - %s", mainLogPath.c_str(), err,
                  strerror(err));
        }
        // Made for the debug file even when debug is off. With the debug log on syslog the path
        // has no slash, so nothing is created and the call returns 0.
        if (createParentDirectories(debugFile) != 0) {
            int err = errno;
            fatal(-11, "Failed to create directory path for QRO debug log file [%s]: %d - %s", debugLogPath.c_str(),
                  err, strerror(err));
        }
        mainLogStream = openLogFile(mainFile);
        // Unlike a missing directory this doesn't end the process: the stream stays nullptr and
        // logIntoFile drops the main lines.
        if (mainLogStream == nullptr) {
            int err = errno;
            report(LOG_ERR, "Error opening QRO log file [%s]: %d - %s", mainLogPath.c_str(), err, strerror(err));
        }
    }

    if (debugTarget == kFileTarget && debugEnabled) {
        debugLogStream = openLogFile(debugFile);
        if (debugLogStream == nullptr) {
            int err = errno;
            report(LOG_ERR, "Error opening the QRO debug log file[%s]: %d - %s", debugLogPath.c_str(), err,
                   strerror(err));
        }
    }

    // Linking comes after the opens because linkIntoTmpFolder skips a target that can't be read,
    // and a log file may not exist before openLogFile creates it.
    std::string folder = tmpFolder();
    if (mainTarget == kFileTarget) linkIntoTmpFolder(mainFile, folder);
    if (debugTarget == kFileTarget) linkIntoTmpFolder(debugFile, folder);
    linkIntoTmpFolder(qroHost::path(kBackupFolder), folder);
}

Logger::~Logger() {
    closeLogFile(mainLogStream);
    closeLogFile(debugLogStream);
    if (enableTelemetryLogging) telemetryLogStream.close();
}

void Logger::write(const char* tag, const std::string& message, const std::string& module, int line, int target) {
    std::string tagText(tag);
    if (target == kFileTarget)
        logIntoFile(tagText, message, module, line);
    else if (target == kSyslogTarget)
        logIntoSyslog(tagText, message, module, line);
}

// A higher level lets fewer lines through. Level 4 passes this test alone, 3 passes the warning
// test as well, 2 also passes info, and 12 blocks all three.
void Logger::error(const std::string& message, const std::string& module, int line) {
    if (logLevel < 5) write(kErrorTag, message, module, line, mainTarget);
}

void Logger::warning(const std::string& message, const std::string& module, int line) {
    if (logLevel < 4) write(kWarningTag, message, module, line, mainTarget);
}

void Logger::info(const std::string& message, const std::string& module, int line) {
    if (logLevel < 3) write(kInfoTag, message, module, line, mainTarget);
}

// Depends on debugLevel alone, which build sets from the configuration; updateLogLevel and
// disableLog don't affect debug lines.
void Logger::debug(const std::string& message, const std::string& module, int line) {
    if (debugLevel == kDebugOn) write(kDebugTag, message, module, line, debugTarget);
}

void Logger::always(const std::string& message, const std::string& module, int line) {
    write(kAlwaysTag, message, module, line, mainTarget);
}

void Logger::updateLogLevel(LOG_LEVEL level) { logLevel = level; }
void Logger::enaleLog() { logLevel = LOG_LEVEL_ENABLE; }
void Logger::disableLog() { logLevel = LOG_LEVEL_DISABLE; }
void Logger::enableFileLogging() { mainTarget = kFileTarget; }

// The tag, not the caller, picks the stream: a DEBUG tag goes to the debug log, the other known
// tags to the main log. The lock covers both the choice and the write, so lines of two threads
// can't mix. A finished line looks like "Mar 7 04:05:09 [WARNING] 007 module: text".
void Logger::logIntoFile(const std::string& tag, const std::string& message, const std::string& module, int line) {
    std::lock_guard<std::mutex> guard(logMutex);
    std::string date = qroUtils::getDateTime();
    std::string number = lineText(line);
    FILE* stream = nullptr;
    if (tag.find("DEBUG") != std::string::npos)
        stream = debugLogStream;
    else if (tag.find("ERROR") != std::string::npos || tag.find("WARNING") != std::string::npos ||
             tag.find("INFO") != std::string::npos)
        stream = mainLogStream;
    if (stream == nullptr) return;
    std::string text = date + ' ' + tag + ' ' + number + ' ' + module + ": " + message + '\n';
    fwrite(text.data(), 1, text.size(), stream);
    // Flushed per line so that a crash right after doesn't lose what is still in the stdio buffer.
    fflush(stream);
}

// Adds no date, unlike logIntoFile. The priority comes from the tag, so lines from always(),
// tagged [INFO], go out as LOG_INFO.
void Logger::logIntoSyslog(const std::string& tag, const std::string& message, const std::string& module, int line) {
    std::lock_guard<std::mutex> guard(logMutex);
    std::string text = tag + " " + lineText(line) + " " + module + ": " + message + "\n";
    int priority = LOG_INFO;
    if (tag.find("ERROR") != std::string::npos)
        priority = LOG_ERR;
    else if (tag.find("WARNING") != std::string::npos)
        priority = LOG_WARNING;
    else if (tag.find("INFO") != std::string::npos)
        priority = LOG_INFO;
    else if (tag.find("DEBUG") != std::string::npos)
        priority = LOG_DEBUG;
    if (!text.empty()) qroSyslog::write(priority, text);
}

// Locks the same mutex the two writers take, and it isn't recursive: a thread holding it must not
// log before unlock(). Returns the pthread result, 0 on success.
int Logger::lock() {
    return pthread_mutex_lock(logMutex.native_handle());
}

int Logger::unlock() {
    return pthread_mutex_unlock(logMutex.native_handle());
}

void Logger::isFileExceeded(std::string path) {
    std::string file = hostFile(path);
    std::streamoff size = 0;
    {
        // Opened at the end of the file, so tellg gives the size without reading. A file that
        // can't be opened is left alone.
        std::ifstream in(file, std::ios::in | std::ios::binary | std::ios::ate);
        if (!in.is_open()) return;
        size = in.tellg();
    }
    // A file of exactly 499999999 bytes stays; one more byte starts the copy.
    if (size <= kMaxLogFileSize) return;

    std::string date = qroUtils::getDateTime();
    std::string backupFolder = qroHost::path(kBackupFolder);
    DIR* dir = opendir(backupFolder.c_str());
    if (dir != nullptr) {
        closedir(dir);
    } else {
        mkdir(backupFolder.c_str(), 0700);
        // build could not link the folder while it didn't exist, so the link is made when the
        // folder is.
        linkIntoTmpFolder(backupFolder, tmpFolder());
    }

    size_t slash = path.find_last_of("/\\");
    std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    // Month, day, hour and minute of the date text ("Mar 7 04:05:09").
    std::string suffix;
    {
        char month[8] = "", day[8] = "";
        int hour = 0, minute = 0, second = 0;
        // Month and day are enough; a missing hour or minute stays 0. "Mar 7 04:05:09" gives
        // "_Mar_7_04_05", so a second backup of the same log within that minute replaces the
        // first.
        if (sscanf(date.c_str(), "%7s %7s %d:%d:%d", month, day, &hour, &minute, &second) >= 2) {
            char text[64];
            snprintf(text, sizeof(text), "_%s_%s_%02d_%02d", month, day, hour, minute);
            suffix = text;
        }
    }
    std::string backup = backupFolder + "/" + base + suffix;
    {
        std::ifstream in(file, std::ios::in | std::ios::binary);
        std::ofstream out(backup, std::ios::out | std::ios::binary | std::ios::trunc);
        if (in.is_open() && out.is_open()) out << in.rdbuf();
    }

    // Compared with the path as configured, before hostFile changes it, so callers must pass that
    // spelling. Another path is copied but not restarted.
    if (path == mainLogPath) {
        // Closed before the removal, since an open stream would go on writing to the deleted file.
        // openLogFile then creates an empty one.
        closeLogFile(mainLogStream);
        remove(file.c_str());
        mainLogStream = openLogFile(file);
    } else if (path == debugLogPath) {
        closeLogFile(debugLogStream);
        remove(file.c_str());
        debugLogStream = openLogFile(file);
    }
}

int Logger::createParentDirectories(const std::string& filePath) {
    std::string copy(filePath);
    // Starts at 1 to step over a leading slash. "/a/b/c.log" creates "/a" and then "/a/b"; the
    // last part has no slash after it and is left alone. Directories already there are accepted,
    // and on failure errno is left for the caller's message.
    for (size_t i = 1; i < copy.size(); ++i) {
        if (copy[i] != '/') continue;
        copy[i] = '\0';
        int rc = mkdir(copy.c_str(), 0700);
        copy[i] = '/';
        if (rc != 0 && errno != EEXIST) return -1;
    }
    return 0;
}

int Logger::linkIntoTmpFolder(const std::string& target, const std::string& folder) {
    if (access(target.c_str(), R_OK) != 0) return 0;

    // basename may change the text it is given, so it works on a writable copy.
    std::vector<char> copy(target.begin(), target.end());
    copy.push_back('\0');
    const char* base = basename(copy.data());
    if (base == nullptr || *base == '\0') {
        report(LOG_WARNING, "basename(%s) returned NULL", target.c_str());
        return -1;
    }
    std::string link = folder + "/" + base;
    // Without this test the remove below would delete the target itself.
    if (target == link) {
        report(LOG_WARNING,
               "Target path(%s) matches symbolic link path(%s). Hence, symbolic link will not be created.",
               target.c_str(), link.c_str());
        return -1;
    }
    // symlink doesn't replace an existing name, so the old link goes first. Having none is normal.
    if (remove(link.c_str()) != 0 && errno != ENOENT) {
        report(LOG_WARNING, "remove(%s) completed with errno [%d]", link.c_str(), errno);
        return -1;
    }
    if (symlink(target.c_str(), link.c_str()) != 0 && errno != EEXIST) {
        report(LOG_WARNING, "symlink(%s, %s) completed with errno [%d]", target.c_str(), link.c_str(), errno);
        return -1;
    }
    return 0;
}

} // namespace CPlusPlusLogging
