// Feeds arbitrary library replies to the MegaRAID cache rebuild: every
// command's data buffer (and a firmware command's reply) is filled from the
// input, its status taken from it too, and a rebuild over all locales reads
// them back. Counts, lengths and texts are whatever the input says.

#include <cstring>

#include "qroFuzzHost.h"
#include "storage/megaraid/qroStoreLibInterface.h"

namespace {

namespace sl = qroStoreLib;

const uint8_t* input = nullptr;
size_t left = 0;

void take(uint8_t* to, size_t n) {
    const size_t k = n < left ? n : left;
    std::memcpy(to, input, k);
    std::memset(to + k, 0, n - k);
    input += k;
    left -= k;
}

uint32_t reply(void* frame) {
    if (left == 0)
        return sl::status::failed;  // out of input: every later command fails
    uint8_t pick = 0;
    take(&pick, 1);
    const uint8_t* f = static_cast<const uint8_t*>(frame);
    const uint32_t size = static_cast<uint32_t>(sl::get(f, sl::frame::size, sl::frame::dataSize));
    uint8_t* data = reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(sl::get(f, sl::frame::size, sl::frame::dataPtr)));
    if (data && size) {
        if (f[0] == sl::cmd::dcmd.type && f[1] == sl::cmd::dcmd.command && size >= sl::dcmd::size) {
            uint8_t* out =
                reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(sl::get(data, size, sl::dcmd::replyPtr)));
            const uint32_t length = static_cast<uint32_t>(sl::get(data, size, sl::dcmd::replyLength));
            if (out)
                take(out, length);
        } else {
            take(data, size);
        }
    }
    static const uint32_t statuses[] = {sl::status::success, sl::status::failed, sl::status::scsiDataOverrun,
                                        sl::status::scsiDataUnderrun, sl::status::invalidCtrl};
    return pick & 0x80 ? statuses[pick % (sizeof statuses / sizeof statuses[0])] : sl::status::success;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    qroFuzzHost::get();
    if (size < 2)
        return 0;
    input = data;
    left = size;
    // The controller list as the initialisation returned it.
    take(qroStoreLibInterface::gCtrlList, sizeof qroStoreLibInterface::gCtrlList);
    qroStoreLibInterface::pfnProcessLibCommandMR = reply;
    qroStoreLibInterface::pfnProcessLibCommand = reply;
    qroStoreLibInterface::initializeMRsuccessful = 1;
    qroStoreLibInterface* cache = qroStoreLibInterface::getInstance();
    for (const char* locale : {"All", "PD_EVENT", "LD_EVENT", "CTRL_EVENT"})
        cache->cacheBuild(locale);
    volatile size_t sum = 0;
    for (const auto& c : cache->getControllerCollection()) {
        sum = sum + c.serialNumber.size() + c.firmwareVersion.size() + c.pciLocation.size();
        for (const auto& d : cache->getPDInventoryForCtrl(c.controllerId))
            sum = sum + d.serialNumber.size() + d.vendor.size() + d.model.size() + d.capacity;
        for (const auto& v : cache->getLDInventoryForCtrl(c.controllerId))
            sum = sum + v.members.size() + v.raidLevel.size() + v.size;
    }
    (void)sum;
    return 0;
}
