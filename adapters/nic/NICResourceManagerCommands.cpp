// The Ethernet manager's two host commands: the interface list and the
// link poll, each written by the shell into the list work file.

#include "adapters/nic/NICResourceManager.h"

#include <cerrno>
#include <cstring>
#include <fstream>

#include "adapters/nic/NICListParser.h"
#include "adapters/nic/NICWorkFile.h"
#include "common/qroHost.h"
#include "common/qroLogLine.h"

using qrolog::Level;

namespace {
const char* const MODULE = "NIC_RM";
const char* const LIST_FILE = "/tmp/qro_niclist.txt";
} // namespace

int NICResourceManager::getInterfaceDetails(std::vector<std::vector<std::string>>& rows) {
    rows.clear();
    NICWorkFile list(LIST_FILE);
    if (qroHost::system("localcli network nic list >> " + list.path()) != 0) {
        qrolog::line(Level::Error, MODULE, __LINE__, "Error occurred in gathering network interface information.");
        return -1;
    }
    std::ifstream in(list.path());
    if (!in.is_open()) {
        qrolog::line(Level::Error, MODULE, __LINE__, "Error occurred in gathering network interface information.");
        return -1;
    }
    switch (NICListParser::parseList(in, rows)) {
    case NICListParser::LIST_OK:
        return 0;
    case NICListParser::LIST_NO_HEADER:
        qrolog::line(Level::Debug, MODULE, __LINE__, "Unable to find NIC information.");
        return -1;
    case NICListParser::LIST_SHORT_ROW:
        qrolog::line(Level::Debug, MODULE, __LINE__, "An error occurred while trying to fetch NIC information");
        return -1;
    }
    return -1;
}

bool NICResourceManager::checkLinkState() {
    qrolog::line(Level::Debug, MODULE, __LINE__, "Getting list of interfaces");
    NICWorkFile poll(LIST_FILE);
    if (qroHost::system("localcli network nic list | /usr/bin/awk '{print$1, $5}' >>" + poll.path()) != 0) {
        const int error = errno;
        qrolog::line(Level::Error, MODULE, __LINE__, "Error occurred in checking link state information : %s",
                     strerror(error));
        return false;
    }
    std::ifstream in(poll.path());
    if (!in.is_open()) {
        qrolog::line(Level::Error, MODULE, __LINE__, "Error occurred in checking link state information : %s",
                     strerror(errno));
        return false;
    }
    std::string line;
    for (int skip = 0; skip < 2 && std::getline(in, line); ++skip) {
    }
    while (std::getline(in, line)) {
        const std::vector<std::string> fields = NICListParser::tokens(line);
        if (fields.size() != 2)
            continue;
        std::lock_guard<std::mutex> lock(mlock);
        for (const PhyAdapterInventory& record : _NICInfo) {
            if (record.getIntfName() == fields[0] && record.getLinkStatus() != fields[1]) {
                qrolog::line(Level::Debug, MODULE, __LINE__, "Found a status change");
                return true;
            }
        }
    }
    qrolog::line(Level::Debug, MODULE, __LINE__, "No status change");
    return false;
}
