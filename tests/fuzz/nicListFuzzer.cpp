// Feeds arbitrary text to the reader of the host's Ethernet interface list
// and checks the shape of every row it accepts.

#include "adapters/nic/NICListParser.h"

#include <cstdlib>
#include <sstream>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    std::vector<std::vector<std::string>> rows;
    NICListParser::parseList(in, rows);
    for (const std::vector<std::string>& row : rows) {
        if (row.size() != NICListParser::ROW_FIELDS)
            abort();
        for (const std::string& field : row)
            if (field.empty())
                abort();
    }
    return 0;
}
