// Filtering of firmware events and the walk over the MegaRAID controllers.

#include "storage/megaraid/qroMegaRAIDEventHandler.h"

#include "common/qroLogLine.h"
#include "storage/megaraid/qroMegaRAIDController.h"
#include "storage/megaraid/qroMegaRAIDControllerFactory.h"
#include "storage/megaraid/qroMegaRAIDEventTables.h"
#include "storage/megaraid/qroSASEventDetail.h"
#include "storage/model/qroStorageControllerInfo.h"

#include <vector>

using qrolog::Level;
using namespace qroMegaRAIDEvents;

namespace {

const char* const MODULE = "STOR_MR";
constexpr unsigned char MEGARAID_FAMILY = 2;

// Letter case counts, and an empty locale or one such as SAS_EVENT fails here, so handleEvent
// drops it without a log line.
bool handledLocale(const std::string& locale) {
    return locale == "PD_EVENT" || locale == "CTRL_EVENT" || locale == "LD_EVENT" || locale == "BBU_EVENT" ||
           locale == "ALL_EVENT";
}

// An empty serial number names no controller: the library's controller id does.
bool names(const QRO_SAS_EVENT_DETAIL& event, const std::string& serial, const qroMegaRAIDController& controller) {
    // With no serial in the event, a controller matches only if its own serial is empty too and
    // the ids agree; a controller that has a serial is never matched by id alone.
    if (event.controllerSerialNumber.empty())
        return serial.empty() && controller.getLibraryControllerId() == event.ctrlId;
    return serial == event.controllerSerialNumber;
}

} // namespace

// Each check returns before the controller list is made, so an event dropped early leaves no
// references to give back.
void handleEvent(QRO_SAS_EVENT_DETAIL* event) {
    if (!event || !handledLocale(event->eventLocale))
        return;
    qrolog::line(Level::Info, MODULE, __LINE__, "Locale received: %s, eventClass= %d", event->eventLocale.c_str(),
                 static_cast<int>(event->eventClass));
    // Classes are firmware class + 2: a progress event (-1) arrives as 1 and stops here, an
    // information event (0) arrives as 2 and goes on. The value 7, used for unrecognised classes,
    // lies above CLASS_DEAD and is dropped as well.
    if (event->eventClass < CLASS_INFO || event->eventClass > CLASS_DEAD) {
        qrolog::line(Level::Info, MODULE, __LINE__, "Event received for lesser severity ignoring the FW event.");
        return;
    }
    // ALL_EVENT passes handledLocale so that its arrival is logged, but it goes no further.
    if (event->eventLocale == "ALL_EVENT") {
        qrolog::line(Level::Debug, MODULE, __LINE__, "Received event of other locale ignoring the FW event.");
        return;
    }

    // The factory's lock is held only while the list is made; each listed
    // controller carries a reference of ours until the end.
    std::vector<IqroStorageController*> controllers;
    qroMegaRAIDControllerFactory::getInstance()->getControllers(MEGARAID_FAMILY, controllers);
    qrolog::line(Level::Debug, MODULE, __LINE__, "Checking list of controllers size=%zu", controllers.size());
    bool found = false;
    for (IqroStorageController* listed : controllers) {
        // A listed controller of another type gives null and is skipped; it stays in the list and
        // is still released at the end.
        qroMegaRAIDController* controller = dynamic_cast<qroMegaRAIDController*>(listed);
        if (!controller)
            continue;
        qroStorageControllerInfo record;
        // The serial number compared below comes from this fresh record. A controller whose
        // discovery fails cannot be matched, so its event may end in the warning after the loop.
        if (controller->discoverInventory(record) < 0)
            continue;
        if (!names(*event, record.getSerialNumber(), *controller))
            continue;
        controller->analyzeAndGenerateEvent(event);
        found = true;
    }
    // Lower classes that match no controller vanish silently; from class 4 up the loss is logged.
    if (!found && event->eventClass >= CLASS_CRITICAL)
        qrolog::line(Level::Warning, MODULE, __LINE__,
                     "Ignoring CRITICAL/FATAL/DEAD event (%d, %d) received for controller[%s] absent in QRO inventory.",
                     static_cast<int>(event->eventCode), static_cast<int>(event->eventClass),
                     event->controllerSerialNumber.c_str());
    // This loop covers the skipped controllers too, because getControllers took a reference for
    // each entry.
    for (IqroStorageController* listed : controllers)
        listed->release();
}
