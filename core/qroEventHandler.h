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

// What became of the events raised on one thread while an instance lives on
// it: the test-event server asks it of the request it hands to a manager.
// Instances nest; the innermost one collects.
class qroEventOutcome {
public:
    qroEventOutcome();
    ~qroEventOutcome();
    qroEventOutcome(const qroEventOutcome&) = delete;
    qroEventOutcome& operator=(const qroEventOutcome&) = delete;

    // 0 when at least one event was raised and the RMC accepted every one;
    // 1 when none was, or one was held back or not accepted.
    int status() const { return raised_ > 0 && accepted_ == raised_ ? 0 : 1; }
    int raised() const { return raised_; }

    // Called by the event path for each event raised on this thread.
    static void record(bool accepted);

private:
    int raised_ = 0;
    int accepted_ = 0;
    qroEventOutcome* outer_;
};

// Thread routine of one delivery; event points to the qroEvent to send. The
// RMC's result (0 accepted, 1 not) is kept in qroEventDelivery::result when
// the argument is one.
struct qroEventDelivery {
    const qroEvent* event;
    int result;
};
void* startEventGeneration(void* delivery);
