#pragma once
// Shared by the MegaRAID benchmarks: scenarios of N copies of the sample
// host's 9560 and the storage-library stand-in, opened by its path.
#include <dlfcn.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "common/qroJson.h"
#include "tests/fakes/storelib/storelibControl.h"

// N copies of the sample's first controller.
inline std::string qroSampleCopies(int controllers) {
    std::ifstream in(std::string(QRO_SOURCE_DIR) + "/tests/fakes/host/sample/etc/storelib/scenario.json");
    std::stringstream text;
    text << in.rdbuf();
    Json::Value sample, out;
    std::string errors;
    if (!qroJson::parse(text.str(), sample, errors))
        return "{}";
    for (int i = 0; i < controllers; ++i) {
        Json::Value c = sample["controllers"][0];
        c["id"] = i;
        c["serial"] = "SKC" + std::to_string(i);
        char pci[24];
        snprintf(pci, sizeof pci, "0000:%02x:00.0", 0x18 + i);
        c["pci"] = pci;
        out["controllers"].append(c);
    }
    Json::StreamWriterBuilder writer;
    return Json::writeString(writer, out);
}

inline const slControl* qroStoreLibStandIn() {
    // By path first: the bare-name open of the library wrapper then finds it loaded.
    static void* handle =
        dlopen((std::string(QRO_BINARY_DIR) + "/tests/fakes/storelib/libstorelib.so").c_str(), RTLD_NOW);
    return handle ? slControl::get() : nullptr;
}
