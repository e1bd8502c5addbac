#pragma once
// Shared by the storage-library tests: the library wrapper bound afresh to
// the stand-in (found on the loader's path, as in production) with a given
// scenario, the commands the stand-in received, and the log lines.

#include "common/qroClock.h"
#include "common/qroJson.h"
#include "storage/megaraid/qroStoreLibInterface.h"
#include "tests/fakes/storelib/storelibControl.h"

#include "qroLogCapture.h"
#include "qroTempHostRoot.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

// One command as the stand-in received it.
struct slCommand {
    uint8_t frame[40];
    std::vector<uint8_t> input;
    int64_t status;

    uint8_t type() const { return frame[0]; }
    uint8_t command() const { return frame[1]; }
    uint32_t u32(size_t at) const {
        return frame[at] | frame[at + 1] << 8 | frame[at + 2] << 16 | static_cast<uint32_t>(frame[at + 3]) << 24;
    }
};

// The sample host's scenario as a document, to be changed by a test.
inline Json::Value qroSampleScenario() {
    std::ifstream in(std::string(QRO_SOURCE_DIR) + "/tests/fakes/host/sample/etc/storelib/scenario.json");
    std::stringstream text;
    text << in.rdbuf();
    Json::Value root;
    std::string errors;
    EXPECT_TRUE(qroJson::parse(text.str(), root, errors)) << errors;
    return root;
}

// The sample's scenario with its second card (vmhba1) of a chipset the cache
// leaves out (a SAS3516), so that one card is cached and one is not.
inline Json::Value qroSampleScenarioOneKnownCard() {
    Json::Value root = qroSampleScenario();
    root["controllers"][1]["deviceId"] = "0x0014";
    root["controllers"][1]["subDeviceId"] = "0x9460";
    return root;
}

// Appends a fault, given as its JSON text, to the scenario's faults.
inline void qroAddFault(Json::Value& scenario, const char* fault) {
    Json::Value value;
    std::string errors;
    EXPECT_TRUE(qroJson::parse(fault, value, errors)) << fault << ": " << errors;
    scenario["faults"].append(value);
}

inline std::string qroJsonText(const Json::Value& value) {
    Json::StreamWriterBuilder writer;
    writer["indentation"] = "";
    return Json::writeString(writer, value);
}

class qroStoreLibTest : public ::testing::Test {
protected:
    void SetUp() override {
        control = slControl::get();
        ASSERT_NE(control, nullptr) << "libstorelib.so (the stand-in) is not on the loader's path";
        qroClock::setScale(0.001);
    }
    void TearDown() override { qroClock::setScale(1); }

    // Empties the cache of what earlier tests left, loads the scenario and
    // binds the wrapper afresh; the result of qroStoreInit.
    int bind(const Json::Value& scenario) {
        EXPECT_EQ(control->load("{}"), 0);
        unbind();
        cache->qroStoreInit();
        cache->cacheBuild("All");
        cache->cacheBuild("All");
        EXPECT_EQ(control->load(qroJsonText(scenario).c_str()), 0);
        unbind();
        const int bound = cache->qroStoreInit();
        control->clear();
        return bound;
    }
    // As if no earlier test had bound it (the stand-in stays loaded).
    static void unbind() {
        qroStoreLibInterface::pfnProcessLibCommandMR = nullptr;
        qroStoreLibInterface::pfnProcessLibCommand = nullptr;
        qroStoreLibInterface::dllInstanceMR = nullptr;
        qroStoreLibInterface::libMRPresent = 0;
        qroStoreLibInterface::initializeMRsuccessful = 0;
        qroStoreLibInterface::doNotRetryLibLoad = 0;
    }
    std::vector<slCommand> commands() const {
        std::vector<slCommand> all;
        const unsigned n = control->commands();
        for (unsigned i = 0; i < n; ++i) {
            slCommand c;
            unsigned char data[800];
            unsigned length = 0;
            c.status = control->command(i, c.frame, data, sizeof data, &length);
            if (c.status < 0)
                break;
            c.input.assign(data, data + length);
            all.push_back(c);
        }
        return all;
    }
    // "type/command" of every command, in order.
    std::vector<std::string> commandNames() const {
        std::vector<std::string> names;
        for (const slCommand& c : commands())
            names.push_back(std::to_string(c.type()) + "/" + std::to_string(c.command()));
        return names;
    }

    const qroStoreLibInterface::PD_INFO* drive(uint32_t ctrl, uint32_t deviceId) {
        drives = cache->getPDInventoryForCtrl(ctrl);
        for (const auto& d : drives)
            if (d.deviceId == deviceId)
                return &d;
        return nullptr;
    }

    const slControl* control = nullptr;
    qroStoreLibInterface* cache = qroStoreLibInterface::getInstance();
    qroTempHostRoot root;
    qroLogCapture log{root};
    std::vector<qroStoreLibInterface::PD_INFO> drives;
};
