// The Sarn location interface over the real libloc0302.so, found by its bare
// name on the loader's path (ctest puts the plug-ins' folder there).

#include "physloc/qroPhysLocFactory.h"
#include "physloc/qroSarnPhysLocInterface.h"

#include "qroPhysLocTestSupport.h"


namespace {

// Follows a PCI address through the GeoID map to the 16-digit hexadecimal location that the
// plug-in encodes. The fixture writes eight SMBIOS records, builds the map from them and only then
// takes the interface from the factory. The tests put tables of questions to it through the base
// class, or call physlocEncode on the concrete class to see status codes and log lines. The string
// of sixteen F digits is the answer when no location can be given.
const char* const NONE = "FFFFFFFFFFFFFFFF";
const char* const TAG = "SARNPL_INTF";

class SarnLocation : public ::testing::Test {
protected:
    // The map comes first because the tests look their addresses up in it. A designation carries
    // rack, U position and slot: r001i03s05 is rack 1, U 3, slot 5.
    void SetUp() override {
        // The GeoID follows the first blank of a designation.
        qroBuildGeoIDMap(root, "1590PID03020101",
                         {{"Slot r001i03s05", "0000:3b:00.0", false},
                          {"Slot r001i03s09", "0000:3c:00.0", false},
                          {"Slot r001i05s05", "0000:86:00.0", false},
                          {"Slot r300i03s05", "0000:d8:00.0", false},  // rack beyond a location field
                          {"Slot r001i50s05", "0000:d9:00.0", false},  // U position the plug-in refuses
                          {"Slot p1-slot5", "0000:87:00.0", false},    // not a GeoID of this platform
                          {"LAN r001i03s00 port", "0000:02:00.0", true},
                          {"LAN r001i03s00 port", "0000:02:00.3", true}});
        location = qroPhysLocFactory::getPhysLocInterface();
        // Gives null when the factory returned another class or nothing; the fatal assertion then
        // ends SetUp and GoogleTest skips the test body, so no test uses the null pointer.
        sarn = dynamic_cast<qroSarnPhysLocInterface*>(location);
        ASSERT_NE(sarn, nullptr) << "libloc0302.so must be on LD_LIBRARY_PATH (" QRO_PHYSLOC_PLUGIN_DIR ")" << log.dump();
        // Drops the lines logged during setup, so that a later search finds only what the test's
        // own calls logged.
        log.clear();
    }

    // Must stay declared before the log, whose initializer uses it: members are built in
    // declaration order and destroyed in reverse.
    qroTempHostRoot root;
    qroLogCapture log{root};
    qroPhysLocInterface* location = nullptr;
    qroSarnPhysLocInterface* sarn = nullptr;
};

// Reading r001i03s05 out of 0005000103010005: the second byte is slot 5, the fourth rack 1, the
// fifth U 3, and the last tells the kind of unit. A drive slot or NIC function goes into the third
// byte, as 02 in FF00020103FFFF86. Boxes 0, 1 and 7 of the disk assembly give one result, as the
// box number does not enter the value.
TEST_F(SarnLocation, EncodesEachUnitTypeAsThePlugInDoes) {
    const qroLocationCase cases[] = {
        {"PCIe slot", [](qroPhysLocInterface* l) { return l->getPhysLocForIOSlot("0000:3b:00.0"); },
         "0005000103010005"},
        {"upper-case address: the GeoID map has lower-case keys",
         [](qroPhysLocInterface* l) { return l->getPhysLocForIOSlot("0000:3B:00.0"); }, "FFFFFFFFFFFFFFFF"},
        {"on-board device's slot", [](qroPhysLocInterface* l) { return l->getPhysLocForIOSlot("0000:02:00.0"); },
         "0000000103010005"},
        {"on-board NIC, function 3",
         [](qroPhysLocInterface* l) { return l->getPhysLocForNetworkAdapter("0000:02:00.3"); }, "FFFF030103FFFF88"},
        {"on-board NIC, function 0",
         [](qroPhysLocInterface* l) { return l->getPhysLocForNetworkAdapter("0000:02:00.0"); }, "FFFF000103FFFF88"},
        {"NIC on an add-in card is its slot",
         [](qroPhysLocInterface* l) { return l->getPhysLocForNetworkAdapter("0000:3b:00.0"); }, "0005000103010005"},
        {"drive slot 0", [](qroPhysLocInterface* l) { return l->getPhysLocForChassisDriveSlot("0000:3b:00.0", 0); },
         "FF00000103FFFF86"},
        {"drive slot 2", [](qroPhysLocInterface* l) { return l->getPhysLocForChassisDriveSlot("0000:3b:00.0", 2); },
         "FF00020103FFFF86"},
        {"drive slot 3", [](qroPhysLocInterface* l) { return l->getPhysLocForChassisDriveSlot("0000:3b:00.0", 3); },
         "FF00030103FFFF86"},
        {"external drive", [](qroPhysLocInterface* l) { return l->getPhysLocForExternalDrive("0000:3c:00.0"); },
         "FF09FE0103010186"},
        {"disk assembly, box 0",
         [](qroPhysLocInterface* l) { return l->getPhysLocForChassisStorageBackplane("0000:3b:00.0", 0); },
         "FFFFFF0103FFFF8D"},
        {"disk assembly, box 1",
         [](qroPhysLocInterface* l) { return l->getPhysLocForChassisStorageBackplane("0000:3b:00.0", 1); },
         "FFFFFF0103FFFF8D"},
        {"disk assembly, box 7",
         [](qroPhysLocInterface* l) { return l->getPhysLocForChassisStorageBackplane("0000:3b:00.0", 7); },
         "FFFFFF0103FFFF8D"},
    };
    qroExpectLocations(location, cases);
}

// The rows fail at different stages: a malformed address, a designation without a usable GeoID,
// rack 300, which does not fit a one-byte field, and U position 50, refused by the plug-in. Drive
// slots -1 and 4 lie just outside the range 0 to 3.
TEST_F(SarnLocation, EveryFailureIsNoLocation) {
    const qroLocationCase cases[] = {
        {"bad address", [](qroPhysLocInterface* l) { return l->getPhysLocForIOSlot("0000:3b:00"); }, NONE},
        {"no GeoID", [](qroPhysLocInterface* l) { return l->getPhysLocForIOSlot("0000:87:00.0"); }, NONE},
        {"rack above 255", [](qroPhysLocInterface* l) { return l->getPhysLocForIOSlot("0000:d8:00.0"); }, NONE},
        {"plug-in refuses", [](qroPhysLocInterface* l) { return l->getPhysLocForIOSlot("0000:d9:00.0"); }, NONE},
        {"NIC, no GeoID", [](qroPhysLocInterface* l) { return l->getPhysLocForNetworkAdapter("0000:87:00.0"); },
         NONE},
        {"NIC, bad address", [](qroPhysLocInterface* l) { return l->getPhysLocForNetworkAdapter("0000:02:00.x"); },
         NONE},
        {"drive slot -1", [](qroPhysLocInterface* l) { return l->getPhysLocForChassisDriveSlot("0000:3b:00.0", -1); },
         NONE},
        {"drive slot 4", [](qroPhysLocInterface* l) { return l->getPhysLocForChassisDriveSlot("0000:3b:00.0", 4); },
         NONE},
        {"drive slot, no GeoID",
         [](qroPhysLocInterface* l) { return l->getPhysLocForChassisDriveSlot("0000:87:00.0", 1); }, NONE},
        {"external drive, no GeoID",
         [](qroPhysLocInterface* l) { return l->getPhysLocForExternalDrive("0000:87:00.0"); }, NONE},
        {"disk assembly, no GeoID",
         [](qroPhysLocInterface* l) { return l->getPhysLocForChassisStorageBackplane("0000:87:00.0", 1); }, NONE},
        {"disk assembly, bad address",
         [](qroPhysLocInterface* l) { return l->getPhysLocForChassisStorageBackplane("0000:3b:00.8x", 1); }, NONE},
        {"disk assembly, rack above 255",
         [](qroPhysLocInterface* l) { return l->getPhysLocForChassisStorageBackplane("0000:d8:00.0", 1); }, NONE},
    };
    qroExpectLocations(location, cases);
}

TEST_F(SarnLocation, EncodeUsesThreeParts) {
    physloc_rtn_t status = PHYSLOC_SUCCESS;
    EXPECT_EQ(sarn->physlocEncode("0000:3b:00.0", {"001", "03", "0", "05"}, 3, &status, "NA"), NONE);
    EXPECT_EQ(status, 1);
    EXPECT_TRUE(log.has(LOG_DEBUG, TAG,
                        "Failed to determine physical location for PCI address [0000:3b:00.0]. (4, [001 03 0 05])"));

    // Three parts are accepted, so this refusal comes from the plug-in, and its code 7 reaches
    // both the status and the log. The log shows the converted numbers 1 and 50, not the text 001.
    EXPECT_EQ(sarn->physlocEncode("0000:d9:00.0", {"001", "50", "05"}, 3, &status, "NA"), NONE);
    EXPECT_EQ(status, PHYSLOC_INVALID_U_POSITION);
    EXPECT_TRUE(log.has(LOG_DEBUG, TAG,
                        "Failed to encode physical location for PCI address [0000:d9:00.0]. (7) [1, 50, 5, NA]"));

    // The status still holds 7 from the call before, so the success check proves that a good call
    // writes it too.
    EXPECT_EQ(sarn->physlocEncode("0000:3b:00.0", {"001", "03", "05"}, 3, &status, "NA"), "0005000103010005");
    EXPECT_EQ(status, PHYSLOC_SUCCESS);
    EXPECT_TRUE(log.has(LOG_DEBUG, TAG, "PCI address [0000:3b:00.0]: [3] - {001, 03, 05, NA} - PL: [0005000103010005]"));

    // Rack 300 gives status 1, as a wrong number of parts does, and not 6, the plug-in code whose
    // text is "invalid rack".
    EXPECT_EQ(sarn->physlocEncode("0000:d8:00.0", {"300", "03", "05"}, 3, &status, "NA"), NONE);
    EXPECT_EQ(status, 1);
}

TEST_F(SarnLocation, DriveSlotLimitIsTestedBeforeTheGeoIDIsLookedUp) {
    // This address has no SMBIOS record, so a lookup would fail as well; the logged message tells
    // which test came first.
    EXPECT_EQ(location->getPhysLocForChassisDriveSlot("0000:24:00.0", -1), NONE);
    EXPECT_TRUE(log.has(LOG_DEBUG, TAG,
                        "Invalid internal drive bay # [-1] for physical location encoding at PCI address [0000:24:00.0]."));
    EXPECT_TRUE(log.find("QRO_UTILS", "GeoID not available").empty());
}

TEST_F(SarnLocation, SlotPlacementAndChassisComeFromTheGeoID) {
    // Placement 3 is an add-in slot, 2 an on-board device and -4 unknown. Slot "00" is a real
    // answer from s00, while "0" means none. The chassis call returns 0 on success, -2 without a
    // GeoID and -1 for a malformed address.
    struct Case {
        const char* address;
        const char* slot;
        int placement;
        int chassisResult;
        const char* chassis;
    } cases[] = {
        {"0000:3b:00.0", "05", 3, 0, "r001i03"},  {"0000:3B:00.0", "0", -4, -2, "kept"},
        {"0000:86:00.0", "05", 3, 0, "r001i05"},  {"0000:02:00.3", "00", 2, 0, "r001i03"},
        {"0000:87:00.0", "0", -4, -2, "kept"},    {"0000:24:00.0", "0", -4, -2, "kept"},
        {"0000:3b:00.", "0", -4, -1, "kept"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        EXPECT_EQ(location->getPCIeSlotForIOSlot(c.address), c.slot);
        EXPECT_EQ(location->checkIfPCICardIsOnBoard(c.address), c.placement);
        // Refilled for each row, because a failed call must leave the caller's text as it was.
        std::string chassis = "kept";
        EXPECT_EQ(location->getChassisLocationForIOSlot(c.address, chassis), c.chassisResult);
        EXPECT_EQ(chassis, c.chassis);
    }
    // The answer is 2 for one chassis, 1 for two, such as r001i03 and r001i05, -2 when an address
    // has no GeoID and -1 when one is malformed.
    struct Pair {
        const char* first;
        const char* second;
        int same;
    } pairs[] = {
        {"0000:3b:00.0", "0000:3c:00.0", 2}, {"0000:3b:00.0", "0000:02:00.3", 2},
        {"0000:3b:00.0", "0000:86:00.0", 1}, {"0000:3b:00.0", "0000:87:00.0", -2},
        {"0000:3b:00.0", "0000:3b:0.0", -1},
    };
    for (const Pair& p : pairs) {
        SCOPED_TRACE(std::string(p.first) + " / " + p.second);
        EXPECT_EQ(location->checkPCIDevicesLocatedInSameChassis(p.first, p.second), p.same);
    }
}

} // namespace
