#pragma once
// The system interface of the ESXi host.

#include "common/qroOSInterface.h"

#include <string>

class qroVmwareOSInterface : public qroOSInterface {
public:
    // The process's one instance, created on first use and never destroyed.
    static qroVmwareOSInterface* getInstance();

    int populateHardwarePCIDetails() override;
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
};
