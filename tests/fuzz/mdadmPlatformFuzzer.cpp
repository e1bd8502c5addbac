// Feeds arbitrary text as mdadm's platform report to the Lewisburg
// controller's reader: the first line is the PCI location looked up, the
// rest the report.

#include <string>

#include "storage/controller/qroMdadmPlatform.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::string::size_type end = text.find('\n');
    const std::string location = text.substr(0, end);
    qroMdadmPlatform table;
    table.parse(end == std::string::npos ? "" : text.substr(end + 1));
    if (table.size() > qroMdadmPlatform::MAX_PAIRS)
        __builtin_trap();
    volatile size_t sum = 0;
    if (const char* version = table.versionFor(location))
        for (const char* p = version; *p; ++p)
            sum += static_cast<unsigned char>(*p);
    (void)sum;
    return 0;
}
