#pragma once
// A Fibre Channel manager test on a host root like the sample's: the QLogic
// adapter's two functions (0000:3b:00.0 vmhba2 and 0000:3b:00.1 vmhba3) in
// the saved PCI list, the host's FC maps and GeoIDs filled, a Brio platform,
// the stand-in library listed in hba.conf and the RMC in process.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <json/json.h>

#include "adapters/fc/FCResourceManager.h"
#include "adapters/fc/hbaLoader.h"
#include "common/qroClock.h"
#include "common/qroConfig.h"
#include "common/qroUtils.h"
#include "core/qroJsonAggregator.h"
#include "fcTestHost.h"
#include "tests/fakes/ipmi/qroFakeRmc.h"

struct FcPort {
    std::string wwpn;
    std::string state;
};

// One stand-in adapter; extra holds further fixture lines (fail ..., ports N).
inline std::string fcAdapter(const std::string& name, const std::string& nodeWwn,
                             const std::vector<FcPort>& ports, const std::string& extra = "") {
    std::string text = "adapter " + name + "\n";
    text += "  model QLE2742\n";
    text += "  description QLE2742 Dual Port 32Gb Fibre Channel to PCIe Adapter\n";
    // The serial ends in the last two characters of the WWN: FC_NODE_2 gives RFD2234M2c. A WWN of
    // fewer than 21 characters makes substr throw.
    text += "  serial RFD2234M" + nodeWwn.substr(21) + "\n";
    text += "  firmware 8.08.231\n  optionrom 3.39\n";
    text += "  nodewwn " + nodeWwn + "\n";
    for (const FcPort& port : ports)
        text += "  port " + port.wwpn + " " + port.state + "\n";
    // The extra lines come last and so belong to this adapter. They need their own line feed at
    // the end, because the next adapter's text is appended directly.
    return text + extra;
}

const char* const FC_NODE_2 = "20:00:00:24:ff:7a:1b:2c";
const char* const FC_NODE_3 = "20:00:00:24:ff:7a:1b:2d";
const char* const FC_PORT_2 = "21:00:00:24:ff:7a:1b:2c";
const char* const FC_PORT_3 = "21:00:00:24:ff:7a:1b:2d";

// The sample's two adapters with the given port states.
inline std::string fcSampleFixture(const std::string& state2, const std::string& state3,
                                   const std::string& head = "") {
    // The head stands before the first adapter line, the place for settings of the library as a
    // whole; it too must end in a line feed.
    return head + fcAdapter("qlnativefc-vmhba2", FC_NODE_2, {{FC_PORT_2, state2}}) +
           fcAdapter("qlnativefc-vmhba3", FC_NODE_3, {{FC_PORT_3, state3}});
}

class FcManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        qroClock::setScale(0.001);
        host.writeSafe("/opt/diruze/vital/qro.conf",
                       "{\"EnableResources\": [\"All\"], \"CacheRefreshInSeconds\": {\"Global\": 30}}");
        qroConfig::getInstance()->initConfigSettings();
        std::ifstream pci(std::string(QRO_SOURCE_DIR) +
                          "/tests/fakes/host/sample/data/localcli_hardware_pci_list.txt");
        std::stringstream text;
        text << pci.rdbuf();
        host.root.write("/opt/diruze/tmp/qro_hwlist.txt", text.str());
        // The event documents ask the host for its version.
        host.root.write("/bin/localcli", "#!/bin/sh\nexit 1\n");
        chmod(host.root.path("/bin/localcli").c_str(), 0755);

        // These statics outlive the test, so their values are kept for TearDown. The GeoID map is
        // saved whole because entries are added to whatever it already holds.
        savedPlatform = qroUtils::platformFamily;
        savedManufacturer = qroUtils::systemManufacturer;
        savedCached = qroUtils::systemInformationCached.load();
        savedGeoIDs = qroUtils::geoIDMap;
        qroUtils::platformFamily = "1590PID02020001";
        qroUtils::systemManufacturer = "TRV";
        qroUtils::systemInformationCached.store(true);
        // Both functions sit on one card and so share a GeoID; only the PCI address tells them
        // apart.
        qroUtils::geoIDMap["0000:3b:00.0"] = "r001u05p0i02";
        qroUtils::geoIDMap["0000:3b:00.1"] = "r001u05p0i02";
        qroUtils::fcGeoIDMap["vmhba2"] = {"0000:3b:00.0", "vmhba2"};
        qroUtils::fcGeoIDMap["vmhba3"] = {"0000:3b:00.1", "vmhba3"};
        // The maps chain by key: FC_NODE_2 leads to vmhba2, that to 0000:3b:00.0, and that to
        // r001u05p0i02. A node WWN in a fixture that is not entered here has no such chain.
        qroUtils::fcNameMap[FC_NODE_2] = "vmhba2";
        qroUtils::fcNameMap[FC_NODE_3] = "vmhba3";

        qroJsonAggregator::pushInventory = false;
        qroJsonAggregator::firstInventoryPushComplete.store(true);
    }
    void TearDown() override {
        // The library was loaded from the host root, so it is released while host, a member
        // destroyed after TearDown, still exists.
        HBA_FreeLibrary();
        qroJsonAggregator::pushInventory = true;
        qroJsonAggregator::firstInventoryPushComplete.store(false);
        qroUtils::fcGeoIDMap.clear();
        qroUtils::fcNameMap.clear();
        qroUtils::geoIDMap = savedGeoIDs;
        qroUtils::platformFamily = savedPlatform;
        qroUtils::systemManufacturer = savedManufacturer;
        qroUtils::systemInformationCached.store(savedCached);
    }

    // Lists one stand-in library with this fixture.
    void useFixture(const std::string& fixture) {
        // Only the first call copies the library and writes the list. Later calls replace just the
        // fixture text, since copying again would write over a library that may already be loaded.
        if (!listed) {
            host.writeConf("qlogic " + host.addLibrary("standin", fixture) + "\n");
            listed = true;
        } else {
            host.setFixture("standin", fixture);
        }
    }

    std::vector<Json::Value> list(FCResourceManager& manager, int* result = nullptr) {
        std::vector<Json::Value> records;
        int r = manager.getInventoryJsonObject(records);
        if (result)
            *result = r;
        return records;
    }

    // The events the RMC received, as documents.
    std::vector<Json::Value> events() {
        std::vector<Json::Value> out;
        for (const std::string& line : rmc.lines("CMD MPEventGen ")) {
            // A line without a readable JSON document comes back null and is dropped, so the
            // result can be shorter than the list of commands.
            Json::Value document = fcDocumentOf(line);
            if (!document.isNull())
                out.push_back(document);
        }
        return out;
    }

    FcTestHost host;
    qroFakeRmc rmc;
    bool listed = false;

private:
    std::string savedPlatform;
    std::string savedManufacturer;
    bool savedCached = false;
    std::map<std::string, std::string> savedGeoIDs;
};
