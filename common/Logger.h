#pragma once
// The one logging service of the process. Two outputs, each a file or the
// system log by configuration: the main log (error, warning, info and the
// always-lines) and the debug log (debug lines). Settings are read once from
// qroConfig when the logger is built.
//
// Callers test the level before formatting a message:
//   error   getLoglevel() < 5
//   warning getLoglevel() < 4
//   info    getLoglevel() < 3
//   debug   getDebugLoglevel() == 1 || getLoglevel() < 2

#include <atomic>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <string>

class qroConfig;

namespace CPlusPlusLogging {

enum LOG_LEVEL {
    LOG_LEVEL_INFO = 2,
    LOG_LEVEL_WARNING = 3,
    LOG_LEVEL_ERROR = 4,
    LOG_LEVEL_ENABLE = 6,
    LOG_LEVEL_DISABLE = 12,
};

class Logger {
public:
    // Builds the process's logger when there is none yet.
    static void loggerInit();
    // The process's logger, built first when there is none; takes no lock
    // once built (every level test goes through here).
    static Logger* getInstance() {
        Logger* instance = m_Instance.load(std::memory_order_acquire);
        return instance != nullptr ? instance : createInstance();
    }

    // A logger with the settings of the given configuration, apart from the
    // process's one (for tools and tests). Ends the process with -10 / -11
    // when a log file's directories cannot be created.
    explicit Logger(const qroConfig& config);
    ~Logger();
    Logger(const Logger&) = delete;
    Logger& operator=(const Logger&) = delete;

    void error(const std::string& message, const std::string& module, int line);
    void warning(const std::string& message, const std::string& module, int line);
    void info(const std::string& message, const std::string& module, int line);
    void debug(const std::string& message, const std::string& module, int line);
    // Written to the main log whatever the level.
    void always(const std::string& message, const std::string& module, int line);

    int getLoglevel() const { return logLevel; }
    int getDebugLoglevel() const { return debugLevel; }
    void updateLogLevel(LOG_LEVEL level);
    void enaleLog();
    void disableLog();
    // Main output to file; opens no file.
    void enableFileLogging();

    void logIntoFile(const std::string& tag, const std::string& message, const std::string& module, int line);
    void logIntoSyslog(const std::string& tag, const std::string& message, const std::string& module, int line);

    int lock();
    int unlock();
    // For the crash handler, which must not wait on a lock its own thread may hold.
    bool tryLock() { return logMutex.try_lock(); }

    // Copies a log file past its size limit into the backup folder and
    // restarts it. Takes no lock: hold logMutex or call it while no one logs.
    void isFileExceeded(std::string path);

    // Creates every parent directory of a file path (mode 0700); 0 or -1.
    static int createParentDirectories(const std::string& filePath);
    // Makes folder/<base name of target> a symbolic link to target when
    // target is readable; 0 or -1 (with a warning in the system log).
    static int linkIntoTmpFolder(const std::string& target, const std::string& folder);

    // Atomic: the first log lines of several threads may race to create it.
    static std::atomic<Logger*> m_Instance;
    static bool enableDebug;
    static bool enableTelemetryLogging;

private:
    Logger();
    static Logger* createInstance();
    void build(const qroConfig& config);
    void write(const char* tag, const std::string& message, const std::string& module, int line, int target);

    // Opened close-on-exec: a host command, or a child it leaves behind,
    // never holds the daemon's log files. nullptr when not open.
    FILE* mainLogStream = nullptr;
    FILE* debugLogStream = nullptr;
    std::ofstream telemetryLogStream;
    std::string debugLogPath;
    std::string mainLogPath;
    std::mutex logMutex;
    int logLevel = LOG_LEVEL_WARNING;
    int debugLevel = LOG_LEVEL_DISABLE;
    int mainTarget = 3;
    int debugTarget = 3;
};

} // namespace CPlusPlusLogging
