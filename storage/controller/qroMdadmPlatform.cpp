/*
 * Scans mdadm's platform text line by line, alternating between waiting for a version and waiting
 * for a controller, and keeps the resulting pairs for substring look-ups. Each parse discards the
 * former pairs, so a pointer from versionFor is good only until the next parse or the object's
 * end.
 */
#include "storage/controller/qroMdadmPlatform.h"

#include <sstream>

namespace {

const char* const VERSION_MARK = "Version : ";
const char* const CONTROLLER_MARK = "Controller : ";

} // namespace

void qroMdadmPlatform::parse(const std::string& output) {
    pairs.clear();
    std::istringstream lines(output);
    std::string line;
    bool seekingVersion = true;
    std::string pending;
    while (pairs.size() < MAX_PAIRS && std::getline(lines, line)) {
        if (line.empty())
            continue;
        if (seekingVersion) {
            const size_t at = line.find(VERSION_MARK);
            if (at != std::string::npos) {
                pending = line.substr(at + std::char_traits<char>::length(VERSION_MARK));
                seekingVersion = false;
            }
        } else {
            const size_t at = line.find(CONTROLLER_MARK);
            if (at != std::string::npos) {
                // Further version lines are ignored until a controller takes the pending one:
                // versions A and B followed by controller X give X with A.
                pairs.emplace_back(line.substr(at + std::char_traits<char>::length(CONTROLLER_MARK)), pending);
                seekingVersion = true;
            }
        }
    }
}

const char* qroMdadmPlatform::versionFor(const std::string& pciLocation) const {
    for (const auto& pair : pairs)
        if (pair.first.find(pciLocation) != std::string::npos)
            return pair.second.empty() ? nullptr : pair.second.c_str();
    return nullptr;
}
