#pragma once
// A host root for the Fibre Channel tests: the stand-in HBA library copied
// in under names of the test's choosing, each with its fixture beside it,
// the library list, and the manager's log lines captured.

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include <json/json.h>

#include <sstream>

#include "common/Logger.h"
#include "common/qroConfig.h"
#include "common/qroSyslog.h"
#include "qroTempHostRoot.h"

inline const std::string& hbaStandInLibrary() {
    static const std::string path = std::string(QRO_BINARY_DIR) + "/tests/fakes/hba/libqro_hba_standin.so";
    return path;
}

// The JSON document of an RMC log line ("CMD name length {...}"); null when
// it holds none.
inline Json::Value fcDocumentOf(const std::string& line) {
    std::string::size_type start = line.find('{');
    Json::Value document;
    if (start == std::string::npos)
        return document;
    std::istringstream in(line.substr(start));
    Json::CharReaderBuilder builder;
    std::string errors;
    if (!Json::parseFromStream(builder, in, &document, &errors))
        document = Json::Value();
    return document;
}

class FcTestHost {
public:
    qroTempHostRoot root;

    // Host path of a copy of the stand-in named lib<name>.so with its fixture.
    std::string addLibrary(const std::string& name, const std::string& fixture) const {
        std::string hostPath = "/opt/hba/lib" + name + ".so";
        root.mkdirs("/opt/hba");
        std::filesystem::copy_file(hbaStandInLibrary(), root.path(hostPath),
                                   std::filesystem::copy_options::overwrite_existing);
        chmod(root.path(hostPath).c_str(), 0755);
        setFixture(name, fixture);
        return hostPath;
    }
    void setFixture(const std::string& name, const std::string& fixture) const {
        writeSafe("/opt/hba/lib" + name + ".adapters", fixture);
    }
    void writeConf(const std::string& text) const { writeSafe("/opt/diruze/data/hba.conf", text); }
    // Any other library (one without HBA_RegisterLibrary, say) copied in.
    std::string addForeignLibrary(const std::string& from, const std::string& name) const {
        std::string hostPath = "/opt/hba/" + name;
        root.mkdirs("/opt/hba");
        std::filesystem::copy_file(from, root.path(hostPath),
                                   std::filesystem::copy_options::overwrite_existing);
        chmod(root.path(hostPath).c_str(), 0755);
        return hostPath;
    }
    void writeSafe(const std::string& hostPath, const std::string& text) const {
        root.write(hostPath, text);
        chmod(root.path(hostPath).c_str(), 0644);
    }
};

// Collects every log line (debug included) while it lives.
class FcLogCapture {
public:
    explicit FcLogCapture(const qroTempHostRoot& root)
        : config(writeConfig(root)), logger(config), saved(CPlusPlusLogging::Logger::m_Instance) {
        CPlusPlusLogging::Logger::m_Instance = &logger;
        qroSyslog::setSink([this](int, const std::string& text) {
            std::lock_guard<std::mutex> lock(mutex);
            lines.push_back(text);
            times.push_back(std::chrono::steady_clock::now());
        });
    }
    ~FcLogCapture() {
        qroSyslog::setSink(nullptr);
        CPlusPlusLogging::Logger::m_Instance = saved;
    }
    std::vector<std::string> all() {
        std::lock_guard<std::mutex> lock(mutex);
        return lines;
    }
    // Lines that contain text, in order.
    std::vector<std::string> matching(const std::string& text) {
        std::vector<std::string> found;
        for (const std::string& line : all())
            if (line.find(text) != std::string::npos)
                found.push_back(line);
        return found;
    }
    bool contains(const std::string& text) { return !matching(text).empty(); }
    // Every line with the time it arrived.
    std::vector<std::pair<std::chrono::steady_clock::time_point, std::string>> timeline() {
        std::lock_guard<std::mutex> lock(mutex);
        std::vector<std::pair<std::chrono::steady_clock::time_point, std::string>> out;
        for (size_t i = 0; i < lines.size(); ++i)
            out.push_back({times[i], lines[i]});
        return out;
    }
    // When each line that contains text arrived.
    std::vector<std::chrono::steady_clock::time_point> arrivals(const std::string& text) {
        std::lock_guard<std::mutex> lock(mutex);
        std::vector<std::chrono::steady_clock::time_point> found;
        for (size_t i = 0; i < lines.size(); ++i)
            if (lines[i].find(text) != std::string::npos)
                found.push_back(times[i]);
        return found;
    }

private:
    static std::string writeConfig(const qroTempHostRoot& root) {
        root.write("/etc/fc-debug-qro.conf",
                   "{\"QROLogLocation\": \"syslog\", \"DebugLogLocation\": \"syslog\", "
                   "\"LoggingLevel\": \"Info\", \"EnableDebugLog\": true}");
        return root.path("/etc/fc-debug-qro.conf");
    }

    qroConfig config;
    CPlusPlusLogging::Logger logger;
    CPlusPlusLogging::Logger* saved;
    std::mutex mutex;
    std::vector<std::string> lines;
    std::vector<std::chrono::steady_clock::time_point> times;
};
