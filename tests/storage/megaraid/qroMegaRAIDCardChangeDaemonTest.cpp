// The daemon on a copy of the sample host whose storage library has a card
// pulled or added while it runs (its scenario file edited, as set-card.sh
// does): the inventories the RMC gets hold exactly the cards present, each
// with its own drives and volume once, never a blank controller, and the
// library is never sent a command for a card its last list did not hold.

#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <json/json.h>

#include "qroDaemonHost.h"
#include "qroTempHostRoot.h"

namespace {

// Strings in one source file are initialised in the order they are defined, so these two must come
// before the paths built from them.
const std::string BIN = QRO_BINARY_DIR;
const std::string SOURCE = QRO_SOURCE_DIR;
const std::string EXECUTIVE = BIN + "/daemon/qroExecutive";
const std::string STANDIN = BIN + "/tests/fakes/ipmi/libqro_rmc_standin.so";
const std::string PLUGINS = BIN + "/plugins/physloc";
const std::string SAMPLE = SOURCE + "/tests/fakes/host/sample";
// A path inside the temporary host root, not on the real machine; it is passed through root before
// use.
const std::string SCENARIO = "/etc/storelib/scenario.json";

using Serials = std::set<std::string>;

// Four 9361 cards (no I/O loading gate), each with two drives and a volume;
// the fourth starts out of its slot.
Json::Value scenario(const std::string& pulled, const std::string& added) {
    // Both arrays are indexed by the card number. The serials are three characters long, and the
    // test relies on that when it cuts a card's serial out of a drive's.
    const char* const serials[] = {"SKA", "SKB", "SKC", "SKD"};
    const char* const pci[] = {"0000:18:00.0", "0000:3b:00.0", "0000:5e:00.0", "0000:86:00.0"};
    Json::Value root;
    for (int i = 0; i < 4; ++i) {
        const std::string serial = serials[i];
        Json::Value card;
        card["id"] = i;
        card["pci"] = pci[i];
        card["deviceId"] = "0x005d";
        card["subVendorId"] = "0x1000";
        card["subDeviceId"] = "0x9361";
        card["serial"] = serial;
        card["firmware"] = "4.680.00-8577";
        card["newestSeq"] = 10;
        // With both arguments empty, SKA, SKB and SKC are present. Pulling "SKB" leaves SKA and
        // SKC; adding "SKD" gives all four.
        card["present"] = serial == added || (serial != "SKD" && serial != pulled);
        for (int d = 0; d < 2; ++d) {
            Json::Value drive;
            // Gives 8 and 9, the ids the volume names as its members. They repeat on each card, so
            // drives are told apart by serial alone, such as SKB-D2.
            drive["deviceId"] = 8 + d;
            drive["enclosure"] = 62;
            drive["slot"] = d;
            drive["state"] = 24;
            drive["serial"] = serial + "-D" + std::to_string(d + 1);
            drive["blocks"] = 1000000;
            card["drives"].append(drive);
        }
        Json::Value volume;
        volume["targetId"] = 0;
        volume["raid"] = 1;
        volume["blocks"] = 1000000;
        // Thirty fixed characters, two hex digits for the card and the closing null make 33. The
        // last two digits, 00 to 03, keep the names unique across cards.
        char name[33];
        snprintf(name, sizeof name, "600062b20c4a7f002f5e1a4b8c9d0e%02x", i);
        volume["durableName"] = name;
        volume["members"].append(8);
        volume["members"].append(9);
        card["volumes"].append(volume);
        root["controllers"].append(card);
    }
    return root;
}

std::string text(const Json::Value& value) {
    Json::StreamWriterBuilder writer;
    writer["indentation"] = "";
    return Json::writeString(writer, value);
}

// One case: the test's name, the card to take out, the card to put in (either may be empty), and
// the serials expected afterwards.
struct Change {
    const char* what;
    const char* pulled;
    const char* added;
    Serials after;
};

// GoogleTest finds this by argument lookup and prints the case name instead of the raw bytes of
// the struct.
void PrintTo(const Change& change, std::ostream* out) { *out << change.what; }

class MegaRAIDCardChangeDaemonTest : public ::testing::TestWithParam<Change> {
protected:
    // The sample tree is copied first, so the files written after it replace the sample's own. All
    // of it must be in place before the daemon starts and reads it.
    void SetUp() override {
        for (const std::string& file : {EXECUTIVE, STANDIN})
            if (access(file.c_str(), R_OK) != 0)
                GTEST_SKIP() << "not built: " << file;
        qroCopyHostTree(SAMPLE, root);
        root.write(SCENARIO, text(scenario("", "")));
        root.write("/opt/diruze/vital/qro.conf",
                   "{\"EnableDebugLog\":\"false\",\"InventoryQueryIntervalInSeconds\":1,\"EnableResources\":[\"StorageControllers\"],"
                   "\"CacheRefreshInSeconds\":{\"Global\":30}}");
        // Every doorbell asks for the inventory.
        root.write("/var/run/rmc.doorbell", "WriteInventory");
        daemon = qroStartDaemon(EXECUTIVE, root, "0.01", STANDIN, PLUGINS);
        ASSERT_GT(daemon, 0);
    }
    void TearDown() override { qroStopProcess(daemon); }

    // Parses the whole log again on each call. The test carries an index from one call to the
    // next, so documents must keep their positions as the log grows.
    std::vector<Json::Value> inventories() const {
        return qroRmcDocuments(root.read("/var/log/rmc.log"), "WriteInventory");
    }
    // A set hides repeats, so the test also compares its size with the array's. A controller
    // without a serial number shows up as an empty string.
    static Serials controllers(const Json::Value& doc) {
        Serials serials;
        for (const Json::Value& c : doc["HostDataCollection"]["StorageControllers"])
            serials.insert(c["SerialNumber"].asString());
        return serials;
    }
    // The first inventory from index on that lists exactly these cards; -1
    // when none came within the patience.
    int awaitInventory(size_t from, const Serials& expected) const {
        // Written by the lambda when it finds a match; if the wait runs out, -1 is what the caller
        // gets.
        int found = -1;
        qroWaitUntil(
            [&] {
                const std::vector<Json::Value> docs = inventories();
                for (size_t i = from; i < docs.size(); ++i)
                    if (controllers(docs[i]) == expected) {
                        found = static_cast<int>(i);
                        return true;
                    }
                return false;
            },
            qroPatience);
        return found;
    }
    // An edit as set-card.sh makes it: a whole new file put in place.
    void edit(const Json::Value& changed) {
        // Renaming over the old name swaps the file in one step, so the running library sees the
        // old scenario or the new one, but not half of one.
        root.write(SCENARIO + ".new", text(changed));
        ASSERT_EQ(rename(root.path(SCENARIO + ".new").c_str(), root.path(SCENARIO).c_str()), 0);
    }

    qroTempHostRoot root;
    pid_t daemon = -1;
};

TEST_P(MegaRAIDCardChangeDaemonTest, TheNextInventoriesHoldExactlyThePresentCards) {
    const Change& change = GetParam();
    const Serials before = {"SKA", "SKB", "SKC"};
    // The starting set must be reported first; otherwise the change could land before the daemon
    // ever saw the card that is pulled.
    ASSERT_GE(awaitInventory(0, before), 0) << root.read("/var/log/rmc.log");
    // Taken before the edit, so no inventory made after the change can escape the checks.
    const size_t changedAt = inventories().size();
    edit(scenario(change.pulled, change.added));
    const int first = awaitInventory(changedAt, change.after);
    ASSERT_GE(first, 0) << root.read("/var/log/rmc.log");
    // And the ones after it.
    ASSERT_TRUE(qroWaitUntil([&] { return inventories().size() >= static_cast<size_t>(first) + 3; }));

    // At least first + 3 documents exist by now, so the loop covers the first matching inventory
    // and two or more after it.
    const std::vector<Json::Value> docs = inventories();
    for (size_t i = changedAt; i < docs.size(); ++i) {
        SCOPED_TRACE("inventory " + std::to_string(i));
        const Json::Value& storage = docs[i]["HostDataCollection"];
        const Serials cards = controllers(docs[i]);
        // Once the new set has been seen, going back to the old one is an error. Before that, the
        // old set is still allowed, but a mixture of the two is not.
        if (i >= static_cast<size_t>(first))
            EXPECT_EQ(cards, change.after);
        else
            EXPECT_TRUE(cards == before || cards == change.after) << text(storage["StorageControllers"]);
        EXPECT_EQ(cards.count(""), 0u) << "a blank controller";
        EXPECT_EQ(storage["StorageControllers"].size(), cards.size()) << "a card twice";
        Serials drives;
        for (const Json::Value& d : storage["Drives"]) {
            const std::string serial = d["SerialNumber"].asString();
            EXPECT_TRUE(drives.insert(serial).second) << "drive twice: " << serial;
            // The first three characters of SKA-D1 are SKA, the card the drive belongs to, which
            // must be in the same inventory.
            EXPECT_EQ(cards.count(serial.substr(0, 3)), 1u) << "drive of an absent card: " << serial;
        }
        // Two drives for each card: two cards give 4, four cards give 8. Together with the checks
        // above, this shows that no present card lacks a drive.
        EXPECT_EQ(drives.size(), 2 * cards.size());
        Serials volumes;
        for (const Json::Value& v : storage["Volumes"])
            EXPECT_TRUE(volumes.insert(v["DurableName"].asString()).second) << "volume twice";
        EXPECT_EQ(volumes.size(), cards.size());
    }

    // Each command for a controller names one of the last list's entries.
    std::istringstream log(root.read("/var/log/storelib.log"));
    // Replaced at each LIST line, so a command is judged by the list that came just before it in
    // the log, not by the state at the end.
    std::set<unsigned> listed;
    size_t checked = 0;
    for (std::string line; std::getline(log, line);) {
        // The ids follow the five characters of the prefix as hex numbers between commas. A LIST
        // line with nothing after it leaves the set empty, and a following controller command then
        // fails.
        if (line.compare(0, 5, "LIST ") == 0) {
            listed.clear();
            std::istringstream ids(line.substr(5));
            for (std::string id; std::getline(ids, id, ',');)
                listed.insert(static_cast<unsigned>(std::stoul(id, nullptr, 16)));
            continue;
        }
        unsigned type = 0, command = 0, ctrl = 0;
        // A line that does not yield all three numbers is passed over, as are commands of type 0,
        // which this check does not cover.
        if (sscanf(line.c_str(), "CMD %u/%u ctrl=0x%x", &type, &command, &ctrl) != 3 || type == 0)
            continue;
        ++checked;
        EXPECT_EQ(listed.count(ctrl), 1u) << line;
    }
    // Without this, a log with no controller commands would pass the loop above unnoticed.
    EXPECT_GT(checked, 0u);
}

// The lambda turns each case's name into part of the test name, so the names must be unique and
// hold only letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Cards, MegaRAIDCardChangeDaemonTest,
    ::testing::Values(Change{"PullFirst", "SKA", "", {"SKB", "SKC"}}, Change{"PullMiddle", "SKB", "", {"SKA", "SKC"}},
                      Change{"PullLast", "SKC", "", {"SKA", "SKB"}},
                      Change{"Add", "", "SKD", {"SKA", "SKB", "SKC", "SKD"}}),
    [](const ::testing::TestParamInfo<Change>& info) { return std::string(info.param.what); });

} // namespace
