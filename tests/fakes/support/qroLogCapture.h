#pragma once
// A logger that admits every level, debug included, and hands its lines to
// the test through the system-log sink, for as long as the object lives.

#include "common/Logger.h"
#include "common/qroConfig.h"
#include "common/qroSyslog.h"

#include "qroTempHostRoot.h"

#include <cstdlib>
#include <mutex>
#include <string>
#include <syslog.h>
#include <vector>

class qroLogCapture {
public:
    struct Line {
        int priority;
        std::string text;  // "[TAG] line MODULE: message"
    };

    // Logs every level, debug included, to the system log sink below.
    explicit qroLogCapture(const qroTempHostRoot& root) {
        root.write("/etc/physloc-test-qro.conf",
                   "{\"EnableDebugLog\": true, \"LoggingLevel\": \"Info\", \"QROLogLocation\": \"syslog\", "
                   "\"DebugLogLocation\": \"syslog\"}");
        qroConfig config(root.path("/etc/physloc-test-qro.conf"));
        // Loggers are never freed while the process runs; the replaced ones
        // are kept here (still reachable) in case a line is being written.
        static auto* replaced = new std::vector<CPlusPlusLogging::Logger*>;
        replaced->push_back(CPlusPlusLogging::Logger::m_Instance);
        CPlusPlusLogging::Logger::m_Instance = new CPlusPlusLogging::Logger(config);
        qroSyslog::setSink([this](int priority, const std::string& text) {
            std::lock_guard<std::mutex> guard(lock_);
            lines_.push_back({priority, text.substr(0, text.find_last_not_of('\n') + 1)});
        });
    }
    ~qroLogCapture() { qroSyslog::setSink(nullptr); }

    void clear() {
        std::lock_guard<std::mutex> guard(lock_);
        lines_.clear();
    }
    // Every line, for failure messages.
    std::string dump() const {
        const char* path = getenv("LD_LIBRARY_PATH");
        std::string text = std::string("\nLD_LIBRARY_PATH=") + (path ? path : "(unset)");
        for (const Line& line : lines_)
            text += "\n" + line.text;
        return text;
    }
    const std::vector<Line>& lines() const { return lines_; }

    // Lines of a module whose message starts with the given text.
    std::vector<Line> find(const std::string& module, const std::string& messageStart) const {
        std::lock_guard<std::mutex> guard(lock_);
        std::vector<Line> found;
        const std::string key = " " + module + ": " + messageStart;
        for (const Line& line : lines_)
            if (line.text.find(key) != std::string::npos)
                found.push_back(line);
        return found;
    }
    bool has(int priority, const std::string& module, const std::string& messageStart) const {
        for (const Line& line : find(module, messageStart))
            if (line.priority == priority)
                return true;
        return false;
    }

private:
    mutable std::mutex lock_;  // lines may come from other threads
    std::vector<Line> lines_;
};
