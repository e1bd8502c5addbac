#pragma once
// The SCSI part of a host's /sys, written under a host root from a small
// description: PCI functions (behind bridges, if any), SCSI hosts on them
// (SAS-style, or SATA-style under an ataN port) and SCSI disks on the hosts,
// with the class links a kernel makes:
//
//   /sys/devices/pci0000:00/0000:00:17.0/{vendor,device,subsystem_vendor,subsystem_device}
//   /sys/devices/pci0000:00/0000:00:17.0/ata3/host2/scsi_host/host2/{state,proc_name,...}
//   /sys/class/scsi_host/host2 -> ../../devices/pci0000:00/0000:00:17.0/ata3/host2/scsi_host/host2
//   .../host2/target2:0:0/2:0:0:0/{vendor,model,rev,type,vpd_pg80,inquiry,scsi_generic/sg2,block/sda/size}
//   /sys/class/scsi_device/2:0:0:0 -> ../../devices/.../2:0:0:0/scsi_device/2:0:0:0
//
// Change the description and build() again to add or remove a host or a
// disk between two discoveries; build() rewrites /sys from scratch.
//
//   qroSysfsTree tree(root.dir());
//   tree.pci({"0000:00:17.0", 0x8086, 0x2826, 0x8086, 0x35d8});
//   tree.host({2, "0000:00:17.0", 3});
//   tree.disk({"2:0:0:0", 2, "sg2", "sda"});
//   tree.build();

#include <cstdint>
#include <string>
#include <vector>

class qroSysfsTree {
public:
    struct Pci {
        std::string address;  // "0000:3b:00.0"
        uint16_t vendor = 0;
        uint16_t device = 0;
        uint16_t subsystemVendor = 0;
        uint16_t subsystemDevice = 0;
        std::vector<std::string> bridges;  // PCI addresses between the root port and the function
    };
    struct Host {
        int number = 0;
        std::string pci;  // address of its PCI function
        int ata = -1;     // SATA port number; -1 for a host straight on the function
        std::string state = "running";
        std::string procName = "ahci";
        std::string boardTracer;   // written only when not empty
        std::string firmware;      // "firmware_revision", written only when not empty
    };
    struct Disk {
        std::string name;  // "2:0:0:0"; the first number is its host
        std::string sg;    // "sg2"; no scsi_generic entry when empty
        std::string block;  // "sda"; no block entry when empty
        uint64_t sectors = 1953525168;
        std::string vendor = "ATA     ";
        std::string model = "QX72000530KT";
        std::string rev = "SN03";
        std::string type = "0";
        std::vector<uint8_t> vpd80;    // raw page; no attribute when empty
        std::vector<uint8_t> inquiry;  // raw data; no attribute when empty
    };

    explicit qroSysfsTree(std::string rootDir);

    qroSysfsTree& pci(const Pci& function);
    qroSysfsTree& host(const Host& host);
    qroSysfsTree& disk(const Disk& disk);
    void removeHost(int number);  // and its disks
    void removeDisk(const std::string& name);
    Host* findHost(int number);
    Disk* findDisk(const std::string& name);

    // Writes the description under <root>/sys, replacing what was there.
    void build() const;

    // Host paths of the pieces, as the system sees them.
    std::string pciDir(const std::string& address) const;
    std::string hostDir(int number) const;  // the scsi_host class directory of the host
    static std::string serialPage(const std::string& serial);  // a VPD page 80h

private:
    const Pci* findPci(const std::string& address) const;
    std::string hostDeviceDir(const Host& host) const;

    std::string root_;
    std::vector<Pci> functions_;
    std::vector<Host> hosts_;
    std::vector<Disk> disks_;
};
