/*
 * Builds events from arguments taken by value and moved into the members, so temporaries reach the
 * event without a deep copy. Inside each initialiser's parentheses the name means the parameter,
 * not the member it shadows.
 */
#include "core/qroEvent.h"

#include <utility>

// variableData stays a null Json::Value, which createEventJsonString takes as the sign to write no
// "VariableData".
qroEvent::qroEvent(int eventID, std::string phyLoc, std::string moduleName, bool isServiceEvent,
                   std::string eventTime, std::string partNum, std::string source)
    : eventID(eventID), eventTime(std::move(eventTime)), isServiceEvent(isServiceEvent),
      moduleName(std::move(moduleName)), partNum(std::move(partNum)), phyLoc(std::move(phyLoc)),
      source(std::move(source)) {}

// phyLoc and partNum stay empty, and an empty location keeps "PhysicalLocation" out of the event
// document.
qroEvent::qroEvent(int eventID, std::string moduleName, bool isServiceEvent, std::string eventTime,
                   Json::Value variableData, std::string source)
    : eventID(eventID), eventTime(std::move(eventTime)), isServiceEvent(isServiceEvent),
      moduleName(std::move(moduleName)), source(std::move(source)),
      variableData(std::move(variableData)) {}

qroEvent::qroEvent(int eventID, std::string phyLoc, std::string moduleName, bool isServiceEvent,
                   std::string eventTime, std::string partNum, Json::Value variableData,
                   std::string source)
    : eventID(eventID), eventTime(std::move(eventTime)), isServiceEvent(isServiceEvent),
      moduleName(std::move(moduleName)), partNum(std::move(partNum)), phyLoc(std::move(phyLoc)),
      source(std::move(source)), variableData(std::move(variableData)) {}
