// The library's event callback: decodes one firmware event, names its
// controller and drive as the cache knows them, refreshes the cache for the
// event's locale and hands the event to the registered handler.

#include "storage/megaraid/qroSASLSIEvent.h"

#include "common/qroLogLine.h"
#include "storage/megaraid/qroStoreLibLayout.h"

using qrolog::Level;
namespace sl = qroStoreLib;

namespace {

const char* const MODULE = "LSI_EVENT_INTERF";
const char* const NOT_AVAILABLE = "NotAvailable";
constexpr uint32_t NO_CONTROLLER = 0xFFFFFFFF;
constexpr uint32_t DRIVE_INSERTED = 0x005B;
constexpr uint32_t DRIVE_STATE_CHANGED = 0x0072;

// Leaves the removal lock on every way out of the callback.
struct LockShare {
    LockShare() : mayWork(qroSASLSIEvent::epRemoveLock.enter()) {}
    ~LockShare() { qroSASLSIEvent::epRemoveLock.leave(); }
    const bool mayWork;
};

bool handledLocale(const std::string& locale) {
    return locale == "PD_EVENT" || locale == "CTRL_EVENT" || locale == "LD_EVENT" || locale == "BBU_EVENT";
}

} // namespace

uint32_t AENCallBack(void* eventRecord) {
    LockShare share;
    const uint8_t* record = static_cast<const uint8_t*>(eventRecord);
    QRO_SAS_EVENT_DETAIL event;
    const qroSASEventDecoding decoded = qroDecodeSASEvent(record, record ? sl::eventDetail::size : 0, event);
    if (!share.mayWork || decoded.statusWord != 0)
        return decoded.statusWord;

    qroStoreLibInterface* cache = qroStoreLibInterface::getInstance();
    const qroStoreLibInterface::CTRL_INFO controller = cache->getControllerInventory(event.ctrlId);
    event.controllerSerialNumber = controller.controllerId != NO_CONTROLLER ? controller.serialNumber : NOT_AVAILABLE;
    if (!handledLocale(event.eventLocale))
        return decoded.statusWord;

    if (event.eventLocale == "BBU_EVENT") {
        event.driveSerialNumber.clear();
    } else {
        event.driveSerialNumber = NOT_AVAILABLE;
    }
    if (event.eventLocale == "PD_EVENT") {
        if (!decoded.argTypeKnown)
            qrolog::line(Level::Info, MODULE, __LINE__,
                         "Ignoring LSI MegaRAID PD-locale event argument type: [%d]; Event code: [0x%x]",
                         decoded.argType, event.eventCode);
        if (decoded.deviceId >= 0) {
            for (const qroStoreLibInterface::PD_INFO& drive : cache->getPDInventoryForCtrl(event.ctrlId)) {
                if (drive.deviceId != static_cast<uint32_t>(decoded.deviceId))
                    continue;
                event.driveSerialNumber = drive.serialNumber;
                if (event.eventCode == DRIVE_INSERTED || event.eventCode == DRIVE_STATE_CHANGED) {
                    qrolog::line(Level::Debug, MODULE, __LINE__,
                                 "Resetting retry/failure counters on PD inserted/state-change event @ [%d:%d].",
                                 event.enclosure, event.slot);
                    // The rebuild below tries that drive's serial number again.
                    cache->resetSerialRetryCount(event.ctrlId, drive.deviceId);
                }
                break;
            }
        }
    } else if (event.eventLocale == "LD_EVENT" && !decoded.argTypeKnown) {
        qrolog::line(Level::Info, MODULE, __LINE__,
                     "Ignoring LSI MegaRAID LD-locale event argument type: [%d]; Event code: [0x%x]", decoded.argType,
                     event.eventCode);
    }

    qrolog::line(Level::Info, MODULE, __LINE__, "[Msg # 0x%04x] %s", event.eventCode, event.eventDescription.c_str());
    cache->cacheBuild(event.eventLocale);
    // One event at a time: the handler runs to its end before we return.
    if (qroSASEventHandlerFn handler = qroSASLSIEvent::_qroSASFunc.load())
        handler(&event);
    return decoded.statusWord;
}
