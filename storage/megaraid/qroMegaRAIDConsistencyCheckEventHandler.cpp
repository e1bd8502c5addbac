// Consistency-check events: error reports accumulate in the volume's current
// state; an end moves it into the previous state and raises one event.

#include "storage/megaraid/qroMegaRAIDConsistencyCheckEventHandler.h"

#include "common/Logger.h"
#include "common/qroLogLine.h"
#include "storage/megaraid/qroMegaRAIDController.h"
#include "storage/megaraid/qroMegaRAIDEventRaise.h"
#include "storage/megaraid/qroMegaRAIDEventTables.h"
#include "storage/megaraid/qroMegaRAIDLogicalDiskConsistencyCheckState.h"
#include "storage/megaraid/qroSASEventDetail.h"
#include "storage/model/qroLogicalDiskExtInfo.h"

#include <vector>

using qrolog::Level;
using namespace qroMegaRAIDEvents;

namespace {

const char* const MODULE = "LSIMR_CC_EVT_HNDLR";
using State = qroMegaRAIDLogicalDiskConsistencyCheckState;

// Keeps the message of the first fault only; later ones are counted but do not replace it. The
// fault flag set here also selects the outcome when the check ends.
void firstFault(State& current, const QRO_SAS_EVENT_DETAIL& event) {
    if (current.getCCFaultDetected())
        return;
    current.setCCFaultDetected(true);
    current.setCCEventMessage(event.eventDescription);
}

void logState(const char* which, const qroLogicalDiskInfo& volume, const State& state) {
    qrolog::line(Level::Info, MODULE, __LINE__, "MegaRAID CC State [%s] - %s: [%d], [%s], [%s]",
                 volume.getDurableName().c_str(), which, state.getCCResult(),
                 state.getCCFaultDetected() ? "true" : "false", state.getCCEventMessage().c_str());
}

void raise(qroMegaRAIDController* controller, qroLogicalDiskInfo& volume, QRO_SAS_EVENT_DETAIL* event, int eventId,
           std::string detail) {
    // The event text has to be in the volume before the record takes it over below. It also stays
    // in the caller's volume afterwards.
    volume.setEventInfoString(controller->getAddEventInfoWithOptionalDetail(event, detail));
    qroLogicalDiskExtInfo record;
    record.LogicalDisk = volume;
    controller->getPhyDiskListForLD(volume, record.PhysicalDisks);
    raiseEvent(eventId, false, record);
}

} // namespace

// False tells the caller that the code is not a consistency-check event. True means it was dealt
// with here, which includes codes that raise nothing and volumes without a state. controller and
// event must not be null.
bool qroMegaRAIDConsistencyCheckEventHandler::processConsistencyCheckEvents(qroMegaRAIDController* controller,
                                                                            qroLogicalDiskInfo& volume,
                                                                            QRO_SAS_EVENT_DETAIL* event) {
    const CCEvent* row = consistencyCheckEvent(event->eventCode);
    if (!row) {
        if (isConsistencyCheckNoEvent(event->eventCode)) {
            qrolog::line(Level::Debug, MODULE, __LINE__, "No event achieved");
            return true;
        }
        qrolog::line(Level::Debug, MODULE, __LINE__, "default case");
        return false;
    }
    qrolog::line(Level::Debug, MODULE, __LINE__, "Inside %s", row->name);

    // The cast gives null both for a missing state and for one of another type, so the test below
    // covers the two cases.
    State* current = dynamic_cast<State*>(volume.getCurrentCCState());
    State* previous = dynamic_cast<State*>(volume.getPreviousCCState());
    if (!current || !previous) {
        qrolog::line(Level::Warning, MODULE, __LINE__,
                     "Volume [%s] has no consistency-check state; event [%u] skipped.",
                     volume.getDurableName().c_str(), event->eventCode);
        return true;
    }

    // Zero stands for no event; only the End case can change it.
    int eventId = 0;
    std::string detail;
    // Two corrected errors followed by one parity error leave counts raised by 2 and 1 and the
    // message of the first corrected error. No event is raised until the End row arrives.
    switch (row->action) {
    case CCAction::Corrected:
        firstFault(*current, *event);
        current->setCorrectedMediumErrorCount(current->getCorrectedMediumErrorCount() + 1);
        break;
    case CCAction::Uncorrectable:
        firstFault(*current, *event);
        current->setUncorrectableMultipleMediumErrorCount(current->getUncorrectableMultipleMediumErrorCount() + 1);
        break;
    case CCAction::InconsistentParity:
        firstFault(*current, *event);
        current->setInconsistentParityCount(current->getInconsistentParityCount() + 1);
        break;
    case CCAction::ParityLoggingStopped:
        // This does not go through firstFault, so on its own it does not switch the end to the
        // withFault outcome.
        current->setTooManyInconsistentParityDetected(true);
        break;
    case CCAction::End: {
        // Chosen by the running check's state before it moves.
        const CCOutcome& outcome = current->getCCFaultDetected() ? row->withFault : row->withoutFault;
        // The text is copied out now because the current state is reset before the event is
        // raised. Any other detail kind leaves it empty.
        if (outcome.detail == CCDetail::FirstFaultMessage)
            detail = current->getCCEventMessage();
        else if (outcome.detail == CCDetail::Summary)
            detail = current->getStateInfoString();
        eventId = outcome.eventId;
        // Stored before the copy, so that the previous state carries the result of the finished
        // check.
        current->setCCResult(outcome.result);
        *previous = *current;
        // Must follow the copy, or the finished check's counts and message would be lost.
        current->resetCCState();
        break;
    }
    }
    // The states are logged after the move, so at an end "Old" shows the check that has just
    // finished and "New" the reset state. For the other rows "Old" is the check before the running
    // one.
    if (row->stateLines && CPlusPlusLogging::Logger::getInstance()->getDebugLoglevel() == 1) {
        logState("Old", volume, *previous);
        logState("New", volume, *current);
    }
    // Raised last, with both states already settled for the volume that goes into the event
    // record.
    if (eventId)
        raise(controller, volume, event, eventId, detail);
    return true;
}
