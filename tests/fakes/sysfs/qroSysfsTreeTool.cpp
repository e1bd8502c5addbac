// qro_sysfs_tree ROOT: writes a sample SCSI /sys under a host root by hand:
// a Lewisburg chipset SATA controller (0000:00:17.0, hosts 2-5 on ATA ports
// 3-6, one SATA disk on host 3) and a SmartRAID card behind a bridge
// (0000:3b:00.0, hosts 0-1, two SAS disks). Run the daemon or the tests'
// factory against ROOT to see them discovered.

#include <cstdio>
#include <exception>

#include "qroSysfsTree.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: %s ROOT\n", argv[0]);
        return 2;
    }
    try {
        qroSysfsTree tree(argv[1]);
        qroSysfsTree::Pci chipset;
        chipset.address = "0000:00:17.0";
        chipset.vendor = 0x8086, chipset.device = 0x2826, chipset.subsystemVendor = 0x8086;
        chipset.subsystemDevice = 0x35d8;
        qroSysfsTree::Pci smart;
        smart.address = "0000:3b:00.0";
        smart.vendor = 0x9005, smart.device = 0x028F, smart.subsystemVendor = 0x9005, smart.subsystemDevice = 0x1200;
        smart.bridges = {"0000:3a:00.0"};
        tree.pci(chipset).pci(smart);
        for (int host = 2; host <= 5; ++host) {
            qroSysfsTree::Host h;
            h.number = host, h.pci = chipset.address, h.ata = host + 1;
            tree.host(h);
        }
        for (int host = 0; host <= 1; ++host) {
            qroSysfsTree::Host h;
            h.number = host, h.pci = smart.address, h.procName = "smartpqi";
            h.firmware = "1.98-0", h.boardTracer = "7C25H618MP4";
            tree.host(h);
        }
        qroSysfsTree::Disk sata;
        sata.name = "3:0:0:0", sata.sg = "sg2", sata.block = "sdc";
        const std::string serial = qroSysfsTree::serialPage("4KT7WRN2");
        sata.vpd80.assign(serial.begin(), serial.end());
        tree.disk(sata);
        for (int target = 0; target <= 1; ++target) {
            qroSysfsTree::Disk sas;
            sas.name = "0:0:" + std::to_string(target) + ":0", sas.sg = "sg" + std::to_string(target);
            sas.block = std::string("sd") + static_cast<char>('a' + target);
            sas.vendor = "SEAGATE ", sas.model = "ST1200MM0009", sas.rev = "N003";
            const std::string page = qroSysfsTree::serialPage("SAS" + std::to_string(target));
            sas.vpd80.assign(page.begin(), page.end());
            tree.disk(sas);
        }
        tree.build();
    } catch (const std::exception& e) {
        fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
