/*
 * Renders the text a host would print for a set of described drives and registers it on the fake
 * runner, so NVMe code can be tested without a host. A test describes its drives as Drive values,
 * or takes the two ready-made ones, and passes them to install(), which binds the text to command
 * lines built by the same helpers the tests compare against. A test that wants one odd answer
 * registers it after install(), because the later answer for a command line is the one used.
 * NvmeRunner adds one more outcome, a command ended by a signal.
 */
#pragma once
// Shared by the NVMe tests: canned esxcli answers for a host's NVMe drives on
// the in-process command runner.


#include <csignal>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "qroFakeCommandRunner.h"
#include "qroLogCapture.h"
#include "qroTempHostRoot.h"

namespace nvmetest {

// The in-process runner that can also report a command line as killed, as
// the host seam does with a command past its time limit.
class NvmeRunner : public qroFakeCommandRunner {
public:
    // Marks an exact command line, which is looked up when the command is opened, so a stream that
    // is already open keeps the outcome it had at that time.
    void kill(const std::string& command, bool killIt = true) {
        std::lock_guard<std::mutex> lock(killMutex);
        if (killIt)
            killed.insert(command);
        else
            killed.erase(command);
    }
    FILE* open(const std::string& command, const char* mode) override {
        FILE* stream = qroFakeCommandRunner::open(command, mode);
        std::lock_guard<std::mutex> lock(killMutex);
        if (stream != nullptr && killed.count(command) != 0)
            killedStreams.insert(stream);
        return stream;
    }
    int close(FILE* stream) override {
        bool wasKilled = false;
        {
            std::lock_guard<std::mutex> lock(killMutex);
            // The mark goes before the base class closes the stream: once closed, its FILE address
            // can be handed out again by another open(), and a late erase could then drop the new
            // stream's mark.
            wasKilled = killedStreams.erase(stream) != 0;
        }
        const int status = qroFakeCommandRunner::close(stream);
        // The value is a raw wait status, in which a bare signal number means death by that
        // signal; an exit code sits in the next byte up, so exit 1 reads as 1 << 8.
        return wasKilled ? SIGKILL : status;
    }

private:
    std::mutex killMutex;
    std::set<std::string> killed;
    std::set<FILE*> killedStreams;
};

const std::string LIST = "esxcli nvme device list";
inline std::string deviceGet(const std::string& a) { return "esxcli nvme device get -A " + a; }
const std::string PCI_LIST = "esxcli hardware pci list";
inline std::string namespaceList(const std::string& a) {
    return "esxcli nvme device namespace list -A " + a;
}
const std::string CAPACITY_LIST = "esxcli storage core device capacity list";
inline std::string smartGet(const std::string& a) {
    return "esxcli nvme device log smart get -A " + a;
}

struct Namespace {
    std::string name;
    std::string blockSize;
    std::string blockCount;
};

// One drive as the host reports it; SMART flags are the words printed.
struct Drive {
    std::string adapter;
    std::string serial;
    std::string model;
    std::string pciAddress;
    std::vector<Namespace> namespaces;
    std::string spare = "false", temperature = "false", reliability = "false",
                readOnly = "false", backup = "false";
    std::string percentageUsed = "3";
    std::string powerOnHours = "812";
};

inline std::string deviceText(const Drive& d) {
    return "   PCIVID: 0x144d\n   PCISSVID: 0x144d\n   Serial Number: " + d.serial +
           "\n   Model Number: " + d.model + "\n   Firmware Revision: FW" + d.serial +
           "\n   Controller ID: 65\n";
}

inline std::string smartText(const Drive& d) {
    return "   Health Information:\n"
           "   Available Spare Space Below Threshold: " + d.spare +
           "\n   Temperature Warning: " + d.temperature +
           "\n   NVM Subsystem Reliability Degradation: " + d.reliability +
           "\n   Read Only Mode: " + d.readOnly +
           "\n   Volatile Memory Backup Device Failure: " + d.backup +
           "\n   Available Spare: 100\n   Percentage Used: " + d.percentageUsed +
           "\n   Power On Hours: " + d.powerOnHours + "\n";
}

// Answers every command of the drives' discovery and health reads.
inline void install(qroFakeCommandRunner& runner, const std::vector<Drive>& drives) {
    std::string list = "HBA\n--------\n";
    // A NIC's block first: its address must not be taken for a drive's.
    std::string pci = "0000:86:00.1\n   Address: 0000:86:00.1\n   VMkernel Name: vmnic3\n\n";
    std::string capacities = "Device  Physical Blocksize  Logical Blocksize  Logical Block Count\n"
                             "------  ------  ------  ------\n";
    for (const Drive& d : drives) {
        list += d.adapter + "\n";
        runner.on(deviceGet(d.adapter), deviceText(d));
        // The Address line comes before the VMkernel Name line because the address lookup takes
        // only an address seen before the name in its block.
        pci += d.pciAddress + "\n   Address: " + d.pciAddress + "\n   Segment: 0x0000\n   VMkernel Name: " +
               d.adapter + "\n   Vendor Name: x\n\n";
        std::string namespaces = "Namespace ID  Status  Device Name\n------------  ------  -----\n";
        int id = 1;
        for (const Namespace& n : d.namespaces) {
            namespaces += std::to_string(id++) + "  Online  " + n.name + "\n";
            // One block size fills both the physical and the logical column, so drives set up here
            // cannot show which of the two is read.
            capacities += n.name + "  " + n.blockSize + "  " + n.blockSize + "  " + n.blockCount +
                          "  1 MiB  512n\n";
        }
        runner.on(namespaceList(d.adapter), namespaces);
        runner.on(smartGet(d.adapter), smartText(d));
    }
    // The host-wide lists are registered after the loop, once they hold the rows of all drives.
    runner.on(LIST, list);
    runner.on(PCI_LIST, pci);
    runner.on(CAPACITY_LIST, capacities);
}

// Adapter listings that exit 0 with neither their heading line nor an
// adapter line: no listing.
struct Output {
    const char* what;
    std::string text;
};
inline std::vector<Output> listingsWithoutHeading() {
    return {{"empty", ""},
            {"random", "q7$ zz\n%% 0x1f :: ---\n\t\n"},
            {"NUL-filled", std::string(64, '\0') + "\n" + std::string(7, '\0')},
            {"dashes only", "--------\n"}};
}

inline Drive samsung() {
    return {"vmhba4", "S5VWNA0R600123", "MZWLJ3T8HBLS-00007", "0000:af:00.0",
            {{"t10.NVMe____A_1", "512", "7501476528"}}};
}
inline Drive intel() {
    return {"vmhba5", "PHLJ912000Q84P0DGN", "SSDPE2KX040T8", "0000:d8:00.0",
            {{"t10.NVMe____B_1", "4096", "732566646"}, {"t10.NVMe____B_2", "4096", "244188662"}}};
}

} // namespace nvmetest
