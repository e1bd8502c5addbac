#pragma once
// Shared by the location tests: a logger that admits every level and hands
// its lines to the test, and a GeoID map built from an SMBIOS image under a
// throw-away host root. The platform id is read once per process, so one
// test binary serves one platform family.

#include "common/Logger.h"
#include "common/qroConfig.h"
#include "common/qroSyslog.h"
#include "common/qroUtils.h"
#include "common/smbios.h"

#include "qroTempHostRoot.h"
#include "tests/fakes/smbios/qroSmbiosImage.h"

#include <gtest/gtest.h>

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
        // The process's logger is never freed; the one replaced stays alive.
        CPlusPlusLogging::Logger::m_Instance = new CPlusPlusLogging::Logger(config);
        qroSyslog::setSink([this](int priority, const std::string& text) {
            lines_.push_back({priority, text.substr(0, text.find_last_not_of('\n') + 1)});
        });
    }
    ~qroLogCapture() { qroSyslog::setSink(nullptr); }

    void clear() { lines_.clear(); }
    const std::vector<Line>& lines() const { return lines_; }

    // Lines of a module whose message starts with the given text.
    std::vector<Line> find(const std::string& module, const std::string& messageStart) const {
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
    std::vector<Line> lines_;
};

// One SMBIOS record naming a PCI address.
struct qroGeoIDRecord {
    std::string designation;
    std::string pciAddress;
    bool onBoard;  // type 41 rather than a slot (type 9)
};

// Writes the image under root and builds the GeoID map from it.
inline void qroBuildGeoIDMap(const qroTempHostRoot& root, const std::string& platformId,
                             const std::vector<qroGeoIDRecord>& records, const std::string& manufacturer = "TRV") {
    qroSmbiosImage::SystemInfo info;
    info.manufacturer = manufacturer;
    info.family = platformId;
    qroSmbiosImage image;
    image.systemInfo(info);
    for (const qroGeoIDRecord& r : records) {
        if (r.onBoard)
            image.onboardDevice(r.designation, r.pciAddress);
        else
            image.slot(r.designation, r.pciAddress);
    }
    ASSERT_TRUE(image.write(root.path(SMBIOS_DEVICE_PATH)));
    qroUtils::geoIDMap.clear();
    qroUtils::initializeSMBIOS();
    ASSERT_TRUE(qroUtils::smbiosVmwareInit);
    ASSERT_EQ(qroUtils::getPlatformFamily(), platformId) << "one platform family per test binary";
    qroUtils::initGeoIDMap();
}
