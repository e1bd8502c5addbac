#pragma once
// The system interface of the ESXi host.

#include "common/qroOSInterface.h"

#include <mutex>
#include <string>

class qroVmwareOSInterface : public qroOSInterface {
public:
    // The process's one instance, created on first use and never destroyed.
    static qroVmwareOSInterface* getInstance();

    int populateHardwarePCIDetails() override;
    bool refreshHardwarePCIDetails() override;
    int Initialize() override;
    void UnInitialize() override;
    std::map<std::string, std::string> getPciIdInfo(std::string id) override;
    bool isExecuteCommandSuccessful(int status) override;
    bool executeCommandAndFetchOutput(std::string command, std::vector<std::string>& output) override;

    // Host path of the hardware PCI list ("<install dir>/tmp/qro_hwlist.txt").
    static std::string hardwarePCIListPath();

    static qroVmwareOSInterface* objInstance;

private:
    qroVmwareOSInterface() = default;
    // One run of the listing, saved whole or not at all: 0, or -1 with what
    // failed in why.
    int saveHardwarePCIList(std::string& why);

    // The FC and NIC managers' threads may both ask for a refresh.
    std::mutex listLock;
    enum { ListNotTried, ListSaved, ListFailed } listState = ListNotTried;  // under listLock
};
