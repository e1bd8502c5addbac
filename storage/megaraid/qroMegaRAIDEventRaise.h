#pragma once
// Every MegaRAID event leaves through these: one debug line naming the id
// and the service-event flag, then the storage manager's event path, which
// returns once the event has been delivered or dropped.

#include <string>

#include "storage/model/qroInventoryBase.h"

namespace qroMegaRAIDEvents {

// Controller and drive events: with the unit's location.
void raiseEvent(int eventId, const std::string& physicalLocation, bool isServiceEvent, qroInventoryBase& item);
// Volume events: no location.
void raiseEvent(int eventId, bool isServiceEvent, qroInventoryBase& item);

} // namespace qroMegaRAIDEvents
