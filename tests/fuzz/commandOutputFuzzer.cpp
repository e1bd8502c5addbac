// Feeds arbitrary command output to the readers of host command output. The
// first byte picks the reader: the CSV form and its regular-expression
// look-ups, the saved hardware list's id look-ups, the FC topology and name
// maps, the esxtop memory sample and the OS identity texts.

#include <string>
#include <vector>

#include "common/qroUtils.h"
#include "core/HostResourceManager.h"
#include "qroFuzzHost.h"

namespace {

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::string::size_type start = 0;
    while (start < text.size()) {
        std::string::size_type end = text.find('\n', start);
        end = end == std::string::npos ? text.size() : end + 1;
        out.push_back(text.substr(start, end - start));
        start = end;
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    qroFuzzHost& host = qroFuzzHost::get();
    const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
    host.answer(data + 1, size - 1);
    volatile size_t sum = 0;
    switch (data[0] % 6) {
    case 0: {
        std::string csv = qroUtils::parseEsxiCommandOutputAsCsv(lines(text));
        for (const char* pattern : {",Vendor ID: 0x[A-Za-z0-9]{4}", ",SubDevice ID: 0x[A-Za-z0-9]{4}",
                                    "Version: [0-9.]*", "^.*$"})
            sum = sum + qroUtils::getValueByRegexFromLocalcli(csv, pattern).size();
        break;
    }
    case 1:
        sum = sum + qroUtils::getValueByRegexFromLocalcli(text, ",Device ID: 0x[A-Za-z0-9]{4}").size();
        break;
    case 2: {
        // The id look-ups read the saved hardware list itself.
        host.write("/opt/diruze/tmp/qro_hwlist.txt", data + 1, size - 1);
        auto ids = qroUtils::get_vendor_device("0000:3b:00.0");
        auto subIds = qroUtils::get_subvendor_subdevice("0000:3b:00.0");
        sum = sum + std::get<0>(ids).size() + std::get<1>(subIds).size();
        break;
    }
    case 3:
        qroUtils::fcGeoIDMap.clear();
        qroUtils::fcNameMap.clear();
        qroUtils::initFcInfoMap();
        qroUtils::initFcNameMap();
        sum = sum + qroUtils::getFcPciStr("vmhba2").size() + qroUtils::getFcOsDevicename("vmhba2").size();
        break;
    case 4: {
        HostResourceManager manager;
        std::vector<double> memory = manager.getTotalPhysicalMemory();
        sum = sum + memory.size();
        break;
    }
    default:
        qroUtils::OSVersion.clear();
        qroUtils::OSName.clear();
        sum = sum + qroUtils::readHostOSVersion().size() + qroUtils::readHostOSName().size();
        break;
    }
    (void)sum;
    return 0;
}
