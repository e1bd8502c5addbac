// qro_storelib_dump [SCENARIO] [LOCALE...]: binds the storage library found
// on the loader's search path (the stand-in, given SCENARIO when named),
// rebuilds the library cache for each locale in turn ("All" when none is
// given) and prints the cache after each rebuild with the number of library
// commands it took.
//   LD_LIBRARY_PATH=build/tests/fakes/storelib build/tests/fakes/storelib/qro_storelib_dump
//       tests/fakes/host/sample/etc/storelib/scenario.json All PD_EVENT BBU_EVENT

#include "storage/megaraid/qroStoreLibInterface.h"
#include "tests/fakes/storelib/storelibControl.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

void dump(qroStoreLibInterface* cache) {
    for (const qroStoreLibInterface::CTRL_INFO& c : cache->getControllerCollection()) {
        printf("controller %u  serial=\"%s\" firmware=\"%s\" pciId=0x%08X subsysId=0x%08X interface=\"%s\" pci=\"%s\"\n",
               c.controllerId, c.serialNumber.c_str(), c.firmwareVersion.c_str(), c.pciId, c.subsysId,
               c.interface.c_str(), c.pciLocation.c_str());
    }
    // Inventories are asked for by controller number, 0 to 63, and not by walking the collection
    // above. A drive or volume cached under a number that the collection lacks is therefore still
    // printed, while anything under 64 or higher is not.
    for (uint32_t id = 0; id < 64; ++id) {
        const std::vector<qroStoreLibInterface::PD_INFO> drives = cache->getPDInventoryForCtrl(id);
        const std::vector<qroStoreLibInterface::LD_INFO> volumes = cache->getLDInventoryForCtrl(id);
        for (const qroStoreLibInterface::PD_INFO& d : drives)
            printf("  drive ctrl=%u dev=%u [%u:%u] %s %s serial=\"%s\" model=\"%s\" rev=\"%s\" vendor=\"%s\" "
                   "capacity=%llu state=\"%s\" health=%u retries=%u/%u\n",
                   id, d.deviceId, d.enclosureId, d.slotNumber, d.interfaceType.c_str(), d.mediaType.c_str(),
                   d.serialNumber.c_str(), d.model.c_str(), d.firmwareRevision.c_str(), d.vendor.c_str(),
                   static_cast<unsigned long long>(d.capacity), d.state.c_str(), d.health, d.serialRetryCount,
                   d.vendorRetryCount);
        for (const qroStoreLibInterface::LD_INFO& v : volumes) {
            std::string members;
            // Members are joined with a comma before each one but the first, so an empty list
            // prints as members=[].
            for (const std::string& m : v.members)
                members += (members.empty() ? "" : ",") + m;
            printf("  volume ctrl=%u target=%u durable=%s raid=\"%s\" size=%llu state=\"%s\" health=%u members=[%s]\n",
                   id, v.targetId, v.durableName.c_str(), v.raidLevel.c_str(),
                   static_cast<unsigned long long>(v.size), v.state.c_str(), v.health, members.c_str());
        }
    }
}

} // namespace

int main(int argc, char** argv) {
    const slControl* control = slControl::get();
    if (!control) {
        fprintf(stderr, "libstorelib.so (the stand-in) is not on the loader's path\n");
        return 2;
    }
    int arg = 1;
    // The first argument counts as a scenario when it contains a slash; without one it is taken
    // for a locale. A file in the current folder must be given as ./scenario.json.
    if (arg < argc && std::string(argv[arg]).find('/') != std::string::npos) {
        if (control->load(argv[arg]) != 0)
            return 2;
        ++arg;
    }
    std::vector<std::string> locales(argv + arg, argv + argc);
    if (locales.empty())
        locales.push_back("All");

    qroStoreLibInterface* cache = qroStoreLibInterface::getInstance();
    // A failed start does not end the run: the rebuilds are still tried and printed, and the
    // result decides the exit code.
    const int bound = cache->qroStoreInit();
    printf("qroStoreInit: %d (commands: %u)\n", bound, control->commands());
    for (const std::string& locale : locales) {
        // Resets the count, so the number printed below covers this one rebuild and not the start
        // or an earlier locale.
        control->clear();
        cache->cacheBuild(locale);
        printf("cacheBuild(\"%s\"): %u library commands\n", locale.c_str(), control->commands());
        dump(cache);
    }
    return bound ? 0 : 1;
}
