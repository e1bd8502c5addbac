/*
 * Carries the facts of one event from the code that raises it to the code that writes its
 * document. The values are fixed by the constructor and read through getters; only assignment of a
 * whole event changes them later.
 */
#pragma once
// One event for the RMC, copied by value from whoever raises it to the
// event handler.

#include <string>

#include <json/json.h>

class qroEvent {
public:
    // The three constructors differ in argument count (7, 6 and 8), which is what selects between
    // them.
    qroEvent(int eventID, std::string phyLoc, std::string moduleName, bool isServiceEvent,
             std::string eventTime, std::string partNum, std::string source);
    qroEvent(int eventID, std::string moduleName, bool isServiceEvent, std::string eventTime,
             Json::Value variableData, std::string source);
    qroEvent(int eventID, std::string phyLoc, std::string moduleName, bool isServiceEvent,
             std::string eventTime, std::string partNum, Json::Value variableData,
             std::string source);
    qroEvent(const qroEvent&) = default;
    qroEvent& operator=(const qroEvent&) = default;
    ~qroEvent() = default;

    int getEventID() const { return eventID; }
    std::string getEventTime() const { return eventTime; }
    bool getisServiceEvent() const { return isServiceEvent; }
    std::string getModuleName() const { return moduleName; }
    std::string getPartNum() const { return partNum; }
    std::string getPhyLoc() const { return phyLoc; }
    std::string getSource() const { return source; }
    // Returns a deep copy of the whole tree, so fetch it once and keep it when several fields are
    // needed.
    Json::Value getVariableData() const { return variableData; }

private:
    int eventID;
    std::string eventTime;
    bool isServiceEvent;
    std::string moduleName;
    std::string partNum;
    std::string phyLoc;
    std::string source;
    Json::Value variableData;  // null when the event has none
};
