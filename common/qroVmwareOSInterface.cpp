#include "common/qroVmwareOSInterface.h"

#include "common/platformCheck.h"
#include "common/qroHost.h"

#include <cstdio>

qroVmwareOSInterface* qroVmwareOSInterface::objInstance = nullptr;

qroVmwareOSInterface* qroVmwareOSInterface::getInstance() {
    // The first call is made while the library loads, before any thread runs.
    if (!objInstance)
        objInstance = new qroVmwareOSInterface();
    return objInstance;
}

std::string qroVmwareOSInterface::hardwarePCIListPath() {
    return platformCheck::getDirectoryPath() + "/tmp/qro_hwlist.txt";
}

int qroVmwareOSInterface::populateHardwarePCIDetails() {
    std::string command = "localcli hardware pci list > " + qroHost::path(hardwarePCIListPath());
    FILE* shell = qroHost::popen(command, "r");
    if (!shell)
        return -1;
    // Closing waits until the listing has been written.
    qroHost::pclose(shell);
    return 0;
}

int qroVmwareOSInterface::Initialize() {
    return 0;
}

void qroVmwareOSInterface::UnInitialize() {
    std::string file = qroHost::path(hardwarePCIListPath());
    FILE* list = fopen(file.c_str(), "r");
    if (!list)
        return;
    fclose(list);
    remove(file.c_str());
}

std::map<std::string, std::string> qroVmwareOSInterface::getPciIdInfo(std::string) {
    return {};
}

bool qroVmwareOSInterface::isExecuteCommandSuccessful(int) {
    return false;
}

bool qroVmwareOSInterface::executeCommandAndFetchOutput(std::string, std::vector<std::string>&) {
    return false;
}
