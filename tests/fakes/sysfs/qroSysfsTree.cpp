/*
 * Describes PCI functions, SCSI hosts and disks in memory and writes them out as a sysfs-like tree
 * of directories, attribute files and symlinks under a root. The adding and removing methods
 * change only the lists; nothing reaches the disk until build(), which clears the old tree and
 * writes everything again. Hosts name their PCI function by address, and disks find their host
 * through the number that starts their name, so build() throws when either is absent.
 */
#include "qroSysfsTree.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace {

// Creates each level in turn: "/a/b" gives "/a", then "/a/b". Results of mkdir are ignored because
// upper levels usually exist; a real failure surfaces when the caller writes or links there.
void mkdirs(const std::string& path) {
    std::string partial;
    for (size_t at = 1; at != std::string::npos;) {
        at = path.find('/', at + 1);
        partial = path.substr(0, at);
        mkdir(partial.c_str(), 0755);
    }
}

void writeFile(const std::string& path, const std::string& content) {
    mkdirs(path.substr(0, path.rfind('/')));
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

// The target is stored as plain text and need not exist yet. An existing entry at the link's place
// makes this throw.
void link(const std::string& target, const std::string& at) {
    mkdirs(at.substr(0, at.rfind('/')));
    if (symlink(target.c_str(), at.c_str()) != 0)
        throw std::runtime_error("cannot link " + at);
}

std::string hex(uint16_t value) {
    char text[16];
    snprintf(text, sizeof text, "0x%04x\n", value);
    return text;
}

// atoi stops at the first colon, so "2:0:1:0" gives 2.
int hostOf(const std::string& diskName) { return atoi(diskName.c_str()); }

} // namespace

qroSysfsTree::qroSysfsTree(std::string rootDir) : root_(std::move(rootDir)) {}

qroSysfsTree& qroSysfsTree::pci(const Pci& function) {
    functions_.push_back(function);
    return *this;
}

qroSysfsTree& qroSysfsTree::host(const Host& host) {
    hosts_.push_back(host);
    return *this;
}

qroSysfsTree& qroSysfsTree::disk(const Disk& disk) {
    disks_.push_back(disk);
    return *this;
}

void qroSysfsTree::removeHost(int number) {
    hosts_.erase(std::remove_if(hosts_.begin(), hosts_.end(), [&](const Host& h) { return h.number == number; }),
                 hosts_.end());
    // The disks go with their host, as build() would throw for a disk left without one.
    disks_.erase(std::remove_if(disks_.begin(), disks_.end(),
                                [&](const Disk& d) { return hostOf(d.name) == number; }),
                 disks_.end());
}

void qroSysfsTree::removeDisk(const std::string& name) {
    disks_.erase(std::remove_if(disks_.begin(), disks_.end(), [&](const Disk& d) { return d.name == name; }),
                 disks_.end());
}

// The pointer is into the vector, so adding or removing hosts can invalidate it. Changes made
// through it show up at the next build().
qroSysfsTree::Host* qroSysfsTree::findHost(int number) {
    for (Host& h : hosts_)
        if (h.number == number)
            return &h;
    return nullptr;
}

qroSysfsTree::Disk* qroSysfsTree::findDisk(const std::string& name) {
    for (Disk& d : disks_)
        if (d.name == name)
            return &d;
    return nullptr;
}

const qroSysfsTree::Pci* qroSysfsTree::findPci(const std::string& address) const {
    for (const Pci& p : functions_)
        if (p.address == address)
            return &p;
    return nullptr;
}

// The path is without the root. Bridges are listed from the root bus downwards: bridge
// 0000:00:02.0 and address 0000:03:00.0 give /sys/devices/pci0000:00/0000:00:02.0/0000:03:00.0.
std::string qroSysfsTree::pciDir(const std::string& address) const {
    const Pci* function = findPci(address);
    if (!function)
        throw std::runtime_error("no PCI function " + address);
    // The root bus is named after the domain and bus of the first device below it.
    const std::string& first = function->bridges.empty() ? address : function->bridges.front();
    std::string dir = "/sys/devices/pci" + first.substr(0, 7);
    for (const std::string& bridge : function->bridges)
        dir += "/" + bridge;
    return dir + "/" + address;
}

std::string qroSysfsTree::hostDeviceDir(const Host& host) const {
    std::string dir = pciDir(host.pci);
    // A negative ata leaves this level out, so the host sits directly below its PCI function.
    if (host.ata >= 0)
        dir += "/ata" + std::to_string(host.ata);
    return dir + "/host" + std::to_string(host.number);
}

std::string qroSysfsTree::hostDir(int number) const { return "/sys/class/scsi_host/host" + std::to_string(number); }

// Builds the SCSI unit serial number page: a zero byte, page code 0x80, then the length in two
// bytes, high byte first. A serial of 8 characters gets 00 80 00 08 in front, one of 300 gets 00
// 80 01 2C.
std::string qroSysfsTree::serialPage(const std::string& serial) {
    std::string page;
    page += '\0';
    page += '\x80';
    page += static_cast<char>(serial.size() >> 8);
    page += static_cast<char>(serial.size() & 0xFF);
    return page + serial;
}

void qroSysfsTree::build() const {
    // Starting from nothing keeps removed hosts and disks from lingering, and link() needs its
    // places free. Only sys below the root is deleted.
    std::string command = "rm -rf '" + root_ + "/sys'";
    if (std::system(command.c_str()) != 0)
        throw std::runtime_error("cannot clear " + root_ + "/sys");
    // Made up front so that both class folders exist even with no hosts or disks.
    mkdirs(root_ + "/sys/class/scsi_host");
    mkdirs(root_ + "/sys/class/scsi_device");

    for (const Pci& function : functions_) {
        const std::string dir = root_ + pciDir(function.address);
        writeFile(dir + "/vendor", hex(function.vendor));
        writeFile(dir + "/device", hex(function.device));
        writeFile(dir + "/subsystem_vendor", hex(function.subsystemVendor));
        writeFile(dir + "/subsystem_device", hex(function.subsystemDevice));
    }
    for (const Host& host : hosts_) {
        const std::string name = "host" + std::to_string(host.number);
        const std::string device = hostDeviceDir(host);
        const std::string classDir = device + "/scsi_host/" + name;
        writeFile(root_ + classDir + "/state", host.state + "\n");
        writeFile(root_ + classDir + "/proc_name", host.procName + "\n");
        // An empty value leaves the attribute file out altogether, rather than writing an empty
        // one.
        if (!host.boardTracer.empty())
            writeFile(root_ + classDir + "/board_tracer", host.boardTracer + "\n");
        if (!host.firmware.empty())
            writeFile(root_ + classDir + "/firmware_revision", host.firmware + "\n");
        // Three levels up from classDir is the folder that holds the host's device directory, so
        // the link leads back to that directory.
        link("../../../" + name, root_ + classDir + "/device");
        // Relative to /sys/class/scsi_host, two levels up is sys, so the link stays inside the
        // root wherever that lies.
        link("../../devices" + classDir.substr(std::string("/sys/devices").size()), root_ + hostDir(host.number));
    }
    for (const Disk& disk : disks_) {
        const Host* host = nullptr;
        for (const Host& h : hosts_)
            if (h.number == hostOf(disk.name))
                host = &h;
        if (!host)
            throw std::runtime_error("no host for disk " + disk.name);
        // Cutting at the last colon drops the final number: "2:0:1:0" belongs to target2:0:1.
        const std::string target = "target" + disk.name.substr(0, disk.name.rfind(':'));
        const std::string device = hostDeviceDir(*host) + "/" + target + "/" + disk.name;
        const std::string at = root_ + device;
        writeFile(at + "/vendor", disk.vendor + "\n");
        writeFile(at + "/model", disk.model + "\n");
        writeFile(at + "/rev", disk.rev + "\n");
        writeFile(at + "/type", disk.type + "\n");
        // Written byte for byte with no newline added, since the page is binary and may hold zero
        // bytes.
        if (!disk.vpd80.empty())
            writeFile(at + "/vpd_pg80", std::string(disk.vpd80.begin(), disk.vpd80.end()));
        if (!disk.inquiry.empty())
            writeFile(at + "/inquiry", std::string(disk.inquiry.begin(), disk.inquiry.end()));
        if (!disk.sg.empty())
            mkdirs(at + "/scsi_generic/" + disk.sg);
        if (!disk.block.empty())
            writeFile(at + "/block/" + disk.block + "/size", std::to_string(disk.sectors) + "\n");
        const std::string classDir = device + "/scsi_device/" + disk.name;
        link("../../../" + disk.name, root_ + classDir + "/device");
        link("../../devices" + classDir.substr(std::string("/sys/devices").size()),
             root_ + "/sys/class/scsi_device/" + disk.name);
    }
}
