#pragma once
// The few host-operating-system services the daemon needs, behind one
// interface so the host can be swapped.

#include <map>
#include <string>
#include <vector>

class qroOSInterface {
public:
    // Saves the host's listing of PCI functions as the hardware PCI list.
    virtual int populateHardwarePCIDetails() = 0;
    // At a build: saves the list again while the last save failed or the
    // saved list has gone missing (one attempt, a warning when it fails).
    // False when no list is saved afterwards.
    virtual bool refreshHardwarePCIDetails() = 0;
    virtual int Initialize() = 0;
    virtual void UnInitialize() = 0;
    virtual std::map<std::string, std::string> getPciIdInfo(std::string id) = 0;
    virtual bool isExecuteCommandSuccessful(int status) = 0;
    virtual bool executeCommandAndFetchOutput(std::string command, std::vector<std::string>& output) = 0;
    virtual ~qroOSInterface() = default;
};
