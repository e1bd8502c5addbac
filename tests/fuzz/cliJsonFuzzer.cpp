// Feeds arbitrary text to qroCli's check of an event document.

#include <cstdio>
#include <string>

#include "cli/qroTestEventRequest.h"
#include "qroFuzzHost.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool quiet = [] {
        qroFuzzHost::get();
        return std::freopen("/dev/null", "w", stdout) != nullptr;
    }();
    (void)quiet;
    validateTestEventJson(std::string(reinterpret_cast<const char*>(data), size));
    return 0;
}
