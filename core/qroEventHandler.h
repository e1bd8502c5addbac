#pragma once
// Delivers events to the RMC ("MPEventGen"). Holds back all but the boot and
// daemon events until the first inventory document has been sent. Delivery
// is synchronous: generateEvent returns when the RMC command has ended.

#include <string>

#include "core/qroEvent.h"

class qroEventHandler {
public:
    // Delivers one event (or drops it before the first push); blocks until
    // the delivery has ended.
    void generateEvent(qroEvent event);
    // 0 when the RMC accepted the document, 1 otherwise.
    static int sendEventToRMC(std::string json);
    // The event document on one line (no trailing line feed).
    static std::string createEventJsonString(const qroEvent& event);
    // Raises a test event injected through the CLI: variable data with the
    // record under "Data", its "Type" and "EventInfo" "Injected Event",
    // source "QRO-CLI", time now.
    static void generateInjectedEvent(int eventID, std::string phyLoc, std::string moduleName,
                                      bool isServiceEvent, std::string type, Json::Value record);
    // The canned record of a manager's test event: its identity, the
    // location asked for and a healthy status in the given state.
    static Json::Value testRecord(const char* id, const char* name, const char* model,
                                  const std::string& phyLoc, const char* state);
    // Whether the event id may pass before the first inventory push.
    static bool isEarlyEvent(int eventID);
};

// Thread routine of one delivery; event points to the qroEvent to send.
void* startEventGeneration(void* event);
