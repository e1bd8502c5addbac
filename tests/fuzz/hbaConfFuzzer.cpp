// Feeds arbitrary lines to the reader of the HBA library list and checks
// that every line it accepts names a library it may safely open.

#include "adapters/fc/hbaConfLine.h"

#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string line(reinterpret_cast<const char*>(data), size);
    std::string name;
    std::string path;
    if (hbaParseConfLine(line, name, path) != hbaConfLineKind::Library)
        return 0;
    if (name.empty() || name.size() > 63 || name.find('\n') != std::string::npos)
        abort();
    if (path.empty() || path.size() > 255 || path[0] != '/')
        abort();
    for (char c : path)
        if (!(c == '-' || c == '.' || c == '/' || c == '_' || (c >= '0' && c <= '9') ||
              (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')))
            abort();
    return 0;
}
