#pragma once
// Shared by the location tests: a logger that admits every level and hands
// its lines to the test, a GeoID map built from an SMBIOS image under a
// throw-away host root, and a runner of location cases. The platform id is read once per process, so one
// test binary serves one platform family.

#include "common/Logger.h"
#include "common/qroConfig.h"
#include "common/qroSyslog.h"
#include "common/qroUtils.h"
#include "common/smbios.h"
#include "physloc/qroPhysLocInterface.h"

#include "qroLogCapture.h"
#include "qroTempHostRoot.h"
#include "tests/fakes/smbios/qroSmbiosImage.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <syslog.h>
#include <vector>

// Set in a process whose loader path was chosen on purpose (by the start
// below or by a test's child process).
#define QRO_PHYSLOC_LOADER_PATH_SET "QRO_PHYSLOC_LOADER_PATH_SET"

// The plug-ins are opened by bare name, so their folder must be on the
// loader's path, which the loader reads only when the process starts. When
// the test binary was started without it (by hand, or by a runner that drops
// the variable), it starts itself again with the folder appended.
__attribute__((constructor)) inline void qroPutPlugInsOnLoaderPath() {
    if (getenv(QRO_PHYSLOC_LOADER_PATH_SET))
        return;
    const char* current = getenv("LD_LIBRARY_PATH");
    const std::string path = current ? current : "";
    const std::string plugins = QRO_PHYSLOC_PLUGIN_DIR;
    setenv(QRO_PHYSLOC_LOADER_PATH_SET, "1", 1);
    if ((":" + path + ":").find(":" + plugins + ":") != std::string::npos)
        return;
    setenv("LD_LIBRARY_PATH", (path.empty() ? plugins : path + ":" + plugins).c_str(), 1);
    std::ifstream cmdline("/proc/self/cmdline", std::ios::binary);
    std::string all((std::istreambuf_iterator<char>(cmdline)), std::istreambuf_iterator<char>());
    std::vector<char*> argv;
    for (size_t at = 0, end; at < all.size() && (end = all.find('\0', at)) != std::string::npos; at = end + 1)
        argv.push_back(&all[at]);
    if (argv.empty())
        return;
    argv.push_back(nullptr);
    execv("/proc/self/exe", argv.data());  // returns only on failure: run on without the plug-ins
}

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

// One question to a location interface and the location it must answer.
struct qroLocationCase {
    const char* what;
    std::function<std::string(qroPhysLocInterface*)> ask;
    const char* expected;
};

template <size_t N>
void qroExpectLocations(qroPhysLocInterface* location, const qroLocationCase (&cases)[N]) {
    for (const qroLocationCase& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.ask(location), c.expected);
    }
}
