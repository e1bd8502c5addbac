/*
 * Turns a raised event into a one-line JSON document and hands it to the RMC. generateEvent first
 * applies the inventory gate, then runs startEventGeneration on a short-lived thread, which builds
 * the text, logs it and sends it. The caller joins that thread and reports the result to the
 * innermost qroEventOutcome of its own thread. Apart from that thread-local pointer, no state is
 * kept between events.
 */
#include "core/qroEventHandler.h"

#include <pthread.h>

#include <algorithm>
#include <iterator>

#include "common/Logger.h"
#include "common/qroUtils.h"
#include "core/IPMIUtils.h"
#include "core/qroJsonAggregator.h"

using CPlusPlusLogging::Logger;

namespace {

const char* const MODULE = "EVT_HANDLER";

// Boot, shutdown and daemon start/stop events reach the RMC even before the
// first inventory document does.
const int EARLY_EVENT_IDS[] = {356, 359, 360, 434, 435, 1337, 1338, 1441, 1442, 1443};

// Locations that mean "none" and are left out of the document.
const char* const NO_LOCATION_TEXTS[] = {"Not Applicable", "Not Available", "NotApplicable",
                                         "NotAvailable"};

// The comparison is exact and case-sensitive: "Not Available" is left out, while "not available"
// would be written as a location.
bool isKnownLocation(const std::string& phyLoc) {
    if (phyLoc.empty())
        return false;
    return std::none_of(std::begin(NO_LOCATION_TEXTS), std::end(NO_LOCATION_TEXTS),
                        [&](const char* text) { return phyLoc == text; });
}

// Innermost outcome of this thread, null when there is none. Being per thread, it needs no lock.
thread_local qroEventOutcome* currentOutcome = nullptr;

} // namespace

// Constructor and destructor work as push and pop on a chain linked through outer_. Instances must
// therefore end in reverse order on the thread that created them, as scoped locals do.
qroEventOutcome::qroEventOutcome() : outer_(currentOutcome) { currentOutcome = this; }

qroEventOutcome::~qroEventOutcome() { currentOutcome = outer_; }

// Without an outcome on this thread the call does nothing. With two events raised and one held
// back, raised_ is 2 and accepted_ is 1, so status() gives 1.
void qroEventOutcome::record(bool accepted) {
    if (currentOutcome == nullptr)
        return;
    ++currentOutcome->raised_;
    if (accepted)
        ++currentOutcome->accepted_;
}

bool qroEventHandler::isEarlyEvent(int eventID) {
    return std::find(std::begin(EARLY_EVENT_IDS), std::end(EARLY_EVENT_IDS), eventID) !=
           std::end(EARLY_EVENT_IDS);
}

void qroEventHandler::generateEvent(qroEvent event) {
    // An event stopped here is dropped, not queued; it still counts as raised, so the outcome's
    // status becomes 1.
    if (!qroJsonAggregator::getInstance()->isInventorySent() && !isEarlyEvent(event.getEventID())) {
        qroEventOutcome::record(false);
        return;
    }

    // The event lives in this frame until the delivery thread has ended.
    qroEventDelivery delivery{&event, 1};
    pthread_t worker;
    if (pthread_create(&worker, nullptr, startEventGeneration, &delivery) != 0) {
        Logger::getInstance()->error("Unable to spawn a thread to handle event.", MODULE, __LINE__);
        qroEventOutcome::record(false);
        return;
    }
    // The join keeps event and delivery alive while the worker uses them, and makes its write of
    // delivery.result visible below.
    pthread_join(worker, nullptr);
    // Recorded here and not in the worker, whose own thread-local currentOutcome is null.
    qroEventOutcome::record(delivery.result == 0);
}

void qroEventHandler::generateInjectedEvent(int eventID, std::string phyLoc,
                                            std::string moduleName, bool isServiceEvent,
                                            std::string type, Json::Value record) {
    Json::Value data(Json::objectValue);
    data["Type"] = type;
    data["Data"] = record;
    data["EventInfo"] = "Injected Event";
    // Injected events pass the same gate as others, so an id outside the early list is dropped
    // before the first push.
    qroEventHandler().generateEvent(qroEvent(eventID, phyLoc, moduleName, isServiceEvent,
                                             qroUtils::getTime(), "", data, "QRO-CLI"));
}

Json::Value qroEventHandler::testRecord(const char* id, const char* name, const char* model,
                                        const std::string& phyLoc, const char* state) {
    Json::Value record(Json::objectValue);
    record["Id"] = id;
    record["Name"] = name;
    record["Model"] = model;
    record["PhysicalLocation"] = phyLoc;
    // Indexing the absent "Status" creates it as an object, so it needs no separate set-up.
    record["Status"]["State"] = state;
    record["Status"]["Health"] = "OK";
    return record;
}

std::string qroEventHandler::createEventJsonString(const qroEvent& event) {
    qroUtils utils;
    Json::Value document(Json::objectValue);
    document["ID"] = event.getEventID();
    document["EventTime"] = event.getEventTime();
    document["Source"] = event.getSource();
    document["HostName"] = utils.readHostName();
    document["OSVersion"] = utils.readHostOSVersion();
    int osType = 0;
    utils.getOSType(&osType);
    document["OSType"] = osType;

    std::string address = utils.getPrimaryIPAddress();
    // Without an address the key is absent, not an empty array; append turns the new null member
    // into an array.
    if (!address.empty()) {
        Json::Value entry(Json::objectValue);
        entry["Address"] = address;
        document["IPv4Addresses"].append(entry);
    }
    std::string phyLoc = event.getPhyLoc();
    if (isKnownLocation(phyLoc))
        document["PhysicalLocation"] = phyLoc;
    Json::Value variableData = event.getVariableData();
    if (!variableData.isNull())
        document["VariableData"] = variableData;

    return qroJsonAggregator::writeSingleLine(document);
}

// Runs on the worker thread and reports only through delivery->result, since generateEvent
// discards the thread's return value.
void* startEventGeneration(void* arg) {
    auto* delivery = static_cast<qroEventDelivery*>(arg);
    std::string text = qroEventHandler::createEventJsonString(*delivery->event);
    Logger::getInstance()->info(text, MODULE, __LINE__);
    delivery->result = qroEventHandler::sendEventToRMC(text);
    return nullptr;
}

int qroEventHandler::sendEventToRMC(std::string json) {
    int result;
    {
        // The block ends the link's lifetime before the result is logged.
        ipmi::IPMIUtils link;
        result = link.RMC_CLI_Cmd_Execution("MPEventGen", json);
    }
    if (result == 1)
        Logger::getInstance()->error("FAILURE in logging event to RMC", MODULE, __LINE__);
    else
        Logger::getInstance()->debug("SUCCESS in delivering event to RMC", MODULE, __LINE__);
    return result;
}
