#pragma once
// What the Ethernet tests share: a command runner that also plays the
// shell's output redirection, the exact command lines of the manager and
// its discovery, and a location interface double.

#include <csignal>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "physloc/qroPhysLocInterface.h"
#include "qroFakeCommandRunner.h"
#include "qroTempHostRoot.h"

namespace nictest {

const char* const LIST_FILE = "/opt/diruze/tmp/qro_niclist.txt";
const char* const DETAILS_FILE = "/opt/diruze/tmp/qro_nicAddDetails.txt";
const char* const HW_LIST = "/opt/diruze/tmp/qro_hwlist.txt";

inline std::string listCommand(const qroTempHostRoot& root) {
    return "localcli network nic list >> " + root.path(LIST_FILE);
}
// The link poll reads the list's own output.
inline std::string pollCommand() {
    return "localcli network nic list";
}
inline std::string detailsCommand(const qroTempHostRoot& root, const std::string& intf) {
    return "localcli network nic get -n " + intf + " > " + root.path(DETAILS_FILE);
}
inline std::string grepCommand(const qroTempHostRoot& root) {
    return "grep \"Firmware Version\" " + root.path(DETAILS_FILE);
}
// The saved hardware list's block of one function.
inline std::string hardwareBlock(const std::string& address, const std::string& vendor, const std::string& device,
                                 const std::string& subVendor, const std::string& subDevice) {
    std::string block = address + "\n   Address: " + address + "\n";
    if (!vendor.empty())
        block += "   Vendor ID: " + vendor + "\n";
    if (!device.empty())
        block += "   Device ID: " + device + "\n";
    if (!subVendor.empty())
        block += "   SubVendor ID: " + subVendor + "\n";
    if (!subDevice.empty())
        block += "   SubDevice ID: " + subDevice + "\n";
    return block + "\n";
}

// The host's list header and dashes line.
const char* const LIST_HEAD =
    "Name    PCI Device    Driver  Admin Status  Link Status  Speed  Duplex  MAC Address         MTU  Description\n"
    "------  ------------  ------  ------------  -----------  -----  ------  -----------------  ----  -----------\n";

// Command lines that redirect their output ("cmd > file", "cmd >>file")
// write the canned text into that file, as the shell would: '>' replaces
// it, '>>' appends.
class RedirectingRunner : public qroFakeCommandRunner {
public:
    // Text a redirecting command line writes, and its exit status.
    void writes(const std::string& command, const std::string& text, int status = 0) {
        std::lock_guard<std::mutex> lock(mutex);
        files[command] = text;
        on(command, "", status);
    }

    int system(const std::string& command) override {
        int status = qroFakeCommandRunner::system(command);
        redirect(command);
        if (during)
            during(command);
        return status;
    }

    // Called after each system() command has written its file.
    std::function<void(const std::string&)> during;
    // Called as each popen() command starts.
    std::function<void(const std::string&)> opening;
    // grep over a file answers with the file's lines that hold the text.
    FILE* open(const std::string& command, const char* mode) override {
        if (opening)
            opening(command);
        const std::string grep = "grep \"";
        if (command.compare(0, grep.size(), grep) == 0) {
            size_t close = command.find('"', grep.size());
            std::string pattern = command.substr(grep.size(), close - grep.size());
            std::ifstream in(command.substr(close + 2));
            std::string line, found;
            while (std::getline(in, line))
                if (line.find(pattern) != std::string::npos)
                    found += line + "\n";
            on(command, found, found.empty() ? 1 : 0);
        }
        FILE* stream = qroFakeCommandRunner::open(command, mode);
        if (stream != nullptr) {
            redirect(command);
            std::lock_guard<std::mutex> lock(mutex);
            streams[stream] = command;
        }
        return stream;
    }
    // The command ends as one killed at its time limit or at the stop.
    void kills(const std::string& command) {
        std::lock_guard<std::mutex> lock(mutex);
        killed.insert(command);
    }
    int close(FILE* stream) override {
        bool kill;
        {
            std::lock_guard<std::mutex> lock(mutex);
            kill = killed.count(streams[stream]) > 0;
            streams.erase(stream);
        }
        const int status = qroFakeCommandRunner::close(stream);
        return kill ? SIGKILL : status;
    }
    size_t count(const std::string& command) const {
        size_t n = 0;
        for (const std::string& c : commands())
            n += c == command;
        return n;
    }

private:
    void redirect(const std::string& command) {
        std::string text;
        {
            std::lock_guard<std::mutex> lock(mutex);
            auto found = files.find(command);
            if (found == files.end())
                return;
            text = found->second;
        }
        size_t at = command.rfind('>');
        bool append = at > 0 && command[at - 1] == '>';
        std::string path = command.substr(at + 1);
        path.erase(0, path.find_first_not_of(' '));
        std::ofstream out(path, append ? std::ios::app | std::ios::binary : std::ios::trunc | std::ios::binary);
        out << text;
    }

    std::mutex mutex;
    std::map<std::string, std::string> files;
    std::map<FILE*, std::string> streams;
    std::set<std::string> killed;
};

// Locations and placement by address; everything else unknown.
class LocationDouble : public qroPhysLocInterface {
public:
    bool Initialize() override { return true; }
    void UnInitialize() override {}
    std::string getPCIeSlotForIOSlot(std::string) override { return "0"; }
    std::string getPhysLocForIOSlot(std::string) override { return unknown; }
    std::string getPhysLocForNetworkAdapter(std::string pciAddress) override {
        std::lock_guard<std::mutex> lock(mutex);
        asked.push_back(pciAddress);
        auto found = locations.find(pciAddress);
        return found == locations.end() ? unknown : found->second;
    }
    std::string getPhysLocForChassisDriveSlot(std::string, int) override { return unknown; }
    std::string getPhysLocForExternalDrive(std::string) override { return unknown; }
    std::string getPhysLocForChassisStorageBackplane(std::string, int) override { return unknown; }
    int checkPCIDevicesLocatedInSameChassis(std::string, std::string) override { return -2; }
    int checkIfPCICardIsOnBoard(std::string pciAddress) override {
        std::lock_guard<std::mutex> lock(mutex);
        auto found = placements.find(pciAddress);
        return found == placements.end() ? -4 : found->second;
    }
    int getChassisLocationForIOSlot(std::string, std::string&) override { return -4; }
    std::string getPhysLocLibraryName() override { return "location double"; }

    std::mutex mutex;
    std::map<std::string, std::string> locations;
    std::map<std::string, int> placements;  // 2 on board, 3 add-in
    std::vector<std::string> asked;

private:
    const char* const unknown = "FFFFFFFFFFFFFFFF";
};

} // namespace nictest
