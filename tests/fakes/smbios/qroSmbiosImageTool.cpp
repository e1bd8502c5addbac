// Makes an SMBIOS image by hand:
//   qro_smbios_image OUT [--family ID] [--manufacturer NAME] [--product NAME]
//                        [--serial TEXT] [--no-system]
//                        [--slot ADDRESS=DESIGNATION]... [--onboard ADDRESS=DESIGNATION]...
// ADDRESS is "%04x:%02x:%02x.%x", or "none" for an empty slot. Records are
// written in the order given: the system record first, then slots, then
// on-board devices, then the end of the table. Put OUT at <host root>/vmfs/devices/char/mem/smbios.

#include "tests/fakes/smbios/qroSmbiosImage.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

int usage() {
    fprintf(stderr,
            "usage: qro_smbios_image OUT [--family ID] [--manufacturer NAME] [--product NAME]\n"
            "                        [--serial TEXT] [--no-system]\n"
            "                        [--slot ADDRESS=DESIGNATION]... [--onboard ADDRESS=DESIGNATION]...\n"
            "ADDRESS is %%04x:%%02x:%%02x.%%x, or none for an empty slot\n");
    return 2;
}

bool splitDevice(const std::string& arg, std::pair<std::string, std::string>& out) {
    size_t eq = arg.find('=');
    if (eq == std::string::npos)
        return false;
    out = {arg.substr(0, eq), arg.substr(eq + 1)};
    if (out.first == "none") {  // an empty slot: the address fields all ones
        out.first.clear();
        return true;
    }
    uint16_t s;
    uint8_t b, d;
    return qroSmbiosImage::parseAddress(out.first, s, b, d);
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argv[1][0] == '-')
        return usage();
    std::string out = argv[1];
    qroSmbiosImage::SystemInfo info;
    bool system = true;
    std::vector<std::pair<std::string, std::string>> slots, onboard;
    for (int i = 2; i < argc; ++i) {
        std::string opt = argv[i];
        bool hasValue = i + 1 < argc;
        if (opt == "--no-system") {
            system = false;
        } else if (opt == "--family" && hasValue) {
            info.family = argv[++i];
        } else if (opt == "--manufacturer" && hasValue) {
            info.manufacturer = argv[++i];
        } else if (opt == "--product" && hasValue) {
            info.productName = argv[++i];
        } else if (opt == "--serial" && hasValue) {
            info.serialNumber = argv[++i];
        } else if ((opt == "--slot" || opt == "--onboard") && hasValue) {
            std::pair<std::string, std::string> dev;
            if (!splitDevice(argv[++i], dev)) {
                fprintf(stderr, "qro_smbios_image: bad device '%s' (want ADDRESS=DESIGNATION)\n", argv[i]);
                return 2;
            }
            (opt == "--slot" ? slots : onboard).push_back(dev);
        } else {
            return usage();
        }
    }
    qroSmbiosImage image;
    if (system)
        image.systemInfo(info);
    for (const auto& s : slots)
        image.slot(s.second, s.first);
    for (const auto& d : onboard)
        image.onboardDevice(d.second, d.first);
    if (!image.write(out)) {
        fprintf(stderr, "qro_smbios_image: cannot write %s\n", out.c_str());
        return 1;
    }
    return 0;
}
