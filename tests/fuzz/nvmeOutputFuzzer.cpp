// Feeds arbitrary text, as the output of every esxcli command, to the NVMe
// data source (adapter list, device properties with namespaces and
// capacities, SMART health) and to its line readers directly.

#include <string>
#include <vector>

#include "common/qroUtils.h"
#include "nvme/NVMeDeviceV1.h"
#include "nvme/qroNvmeOutputParser.h"
#include "nvme/qroNvmeVmwareInterface.h"
#include "qroFuzzHost.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    qroFuzzHost::get().answer(data, size);
    qroNvmeVmwareInterface* source = qroNvmeVmwareInterface::getInstance();
    std::vector<std::string> names;
    {
        qroNvmeRound round;
        source->populateNvmeInstances(names, round);
        NVMeDeviceV1 device;
        source->fetchNvmeProperties("vmhba4", device, round);
        qroNvmeSmartInfo smart;
        source->getNvmeSmartLogInfo("vmhba4", smart, round);
    }

    const std::string text(reinterpret_cast<const char*>(data), size);
    using P = qroNvmeOutputParser;
    const P::Lines lines = qroUtils::outputLines(text);
    std::vector<std::string> namespaces, missing, refused, repeated, listed;
    P::adapterNames(lines, listed, refused, repeated);
    P::printable(text);
    P::namespaceNames(lines, namespaces, missing, repeated);
    for (const std::string& name : namespaces) {
        int64_t bytes = 0;
        P::namespaceBytes(P::capacityRowWords(lines, name), bytes);
    }
    for (const std::string& name : names)
        P::pciBlockOfAdapter(text, name);
    return 0;
}
