// The Ethernet manager's two host commands: the interface list, which the
// shell writes into the list work file, and the link poll, read directly.

#include "adapters/nic/NICResourceManager.h"

#include <set>
#include <sstream>

#include "adapters/nic/NICListParser.h"
#include "adapters/nic/NICWorkFile.h"
#include "common/qroHost.h"
#include "common/qroLogLine.h"
#include "common/qroPosixIo.h"

using qrolog::Level;

namespace {
const char* const MODULE = "NIC_RM";
const char* const LIST_FILE = "/tmp/qro_niclist.txt";
const char* const LIST_COMMAND = "localcli network nic list";
} // namespace

// Callers may use rows only when the result is 0, as a parse that fails midway need not leave them
// empty.
int NICResourceManager::getInterfaceDetails(std::vector<std::vector<std::string>>& rows) {
    rows.clear();
    NICWorkFile list(LIST_FILE);
    // Appending is enough because the work file object has just removed any leftover. The shell's
    // status is checked before the file is read, so output of a failed command is not parsed.
    const int status = qroHost::system(std::string(LIST_COMMAND) + " >> " + list.path());
    if (status != 0) {
        qrolog::line(Level::Error, MODULE, __LINE__,
                     "Error occurred in gathering network interface information. (%s: %s)", LIST_COMMAND,
                     qroHost::statusText(status).c_str());
        return -1;
    }
    std::string text;
    std::string why;
    if (!qroPosixIo::readRegularFile(list.path(), qroHost::kMaxCommandOutput, text, &why)) {
        qrolog::line(Level::Error, MODULE, __LINE__,
                     "Error occurred in gathering network interface information. (%s %s)", list.path().c_str(),
                     why.c_str());
        return -1;
    }
    std::istringstream in(text);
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

// Runs the command without holding mlock and returns with it released, which the caller needs
// because it goes on to cacheBuild. A failed command counts as no change.
bool NICResourceManager::checkLinkState() {
    qrolog::line(Level::Debug, MODULE, __LINE__, "Getting list of interfaces");
    // The list alone, filtered here: its own exit status decides.
    std::string list;
    const int status = qroHost::run(LIST_COMMAND, list);
    if (status != 0) {
        // The first failure after a build is a warning and later ones are debug lines, until
        // cacheBuild resets the flag.
        qrolog::line(pollFailureSaid ? Level::Debug : Level::Warning, MODULE, __LINE__,
                     "Error occurred in checking link state information : %s: %s", LIST_COMMAND,
                     qroHost::statusText(status).c_str());
        pollFailureSaid = true;
        return false;
    }
    std::istringstream in(list);
    std::string line;
    // Passes over the two lines above the rows; shorter output simply leaves nothing to compare.
    for (int skip = 0; skip < 2 && std::getline(in, line); ++skip) {
    }
    // Name and link status (fields 1 and 5) of each line that has them; a
    // repeated name counts once, as in the build.
    std::set<std::string> names;
    while (std::getline(in, line)) {
        const std::vector<std::string> fields = NICListParser::tokens(line);
        // The size check protects fields[4], and it comes first so that a short line does not use
        // up its name.
        if (fields.size() < 5 || !names.insert(fields[0]).second)
            continue;
        std::lock_guard<std::mutex> lock(mlock);
        for (const PhyAdapterInventory& record : _NICInfo) {
            // If a record says "Up" and the row says "Down", the poll ends here with true. A name
            // without a record is no change, so a new interface waits for the next build.
            if (record.getIntfName() == fields[0] && record.getLinkStatus() != fields[4]) {
                qrolog::line(Level::Debug, MODULE, __LINE__, "Found a status change");
                return true;
            }
        }
    }
    qrolog::line(Level::Debug, MODULE, __LINE__, "No status change");
    return false;
}
