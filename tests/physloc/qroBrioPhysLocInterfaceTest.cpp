// The Brio location interface over the real libloc0202.so, found by its bare
// name on the loader's path (ctest puts the plug-ins' folder there).

#include "physloc/qroBrioPhysLocInterface.h"
#include "physloc/qroPhysLocFactory.h"

#include "qroPhysLocTestSupport.h"

#include <dlfcn.h>


namespace {

// Real locations are also sixteen hex digits, so a caller can tell a failure only by this value
// and not by the length of the text.
const char* const NONE = "FFFFFFFFFFFFFFFF";
const char* const TAG = "BRIOPL_INTF";

// Tests get a fresh temporary host root with its own GeoID map, then ask the factory for the
// interface as production code would. The pointers are not owned here: nothing in the fixture
// deletes them.
class BrioLocation : public ::testing::Test {
protected:
    void SetUp() override {
        // A row holds the slot designation, the PCI address and a flag that marks on-board
        // devices. The GeoID is the last word of the designation: r001u03p0i02 is split into rack
        // 001, U position 03, socket 0 and slot 02, and the parts stay text with their leading
        // zeros. Addresses are lower case, and lookups compare them as written.
        qroBuildGeoIDMap(root, "1590PID02020001",
                         {{"PCIe Slot 2 r001u03p0i02", "0000:3b:00.0", false},
                          {"PCIe Slot 7 r001u03p1i07", "0000:af:00.0", false},
                          {"PCIe Slot 5 r001u03p0i05", "0000:5e:00.1", false},
                          {"PCIe Slot 2 r001u05p0i02", "0000:86:00.0", false},
                          {"PCIe Slot 2 r300u03p0i02", "0000:d8:00.0", false},  // rack beyond a location field
                          {"PCIe Slot 2 r001u00p0i02", "0000:d9:00.0", false},  // U position the plug-in refuses
                          {"PCIe Slot 9", "0000:87:00.0", false},              // no GeoID in the designation
                          {"Onboard LAN r001u03p0i00", "0000:02:00.0", true},
                          {"Onboard LAN r001u03p0i00", "0000:02:00.1", true},
                          {"Onboard LAN r001u03p0i00", "0000:02:00.3", true}});
        location = qroPhysLocFactory::getPhysLocInterface();
        // If the factory fell back to another interface, the cast gives null and the assertion
        // stops the test before its body. Without it the failure cases would pass for the wrong
        // reason, because the mock answers with the same NONE text.
        brio = dynamic_cast<qroBrioPhysLocInterface*>(location);
        ASSERT_NE(brio, nullptr) << "libloc0202.so must be on LD_LIBRARY_PATH (" QRO_PHYSLOC_PLUGIN_DIR ")" << log.dump();
        // Setting up may log too, so the log is emptied last. The checks for absent lines, such as
        // "Successfully loaded", count on starting from an empty log.
        log.clear();
    }

    // Declared before the log, which is constructed from it; members are built in this order and
    // destroyed in reverse.
    qroTempHostRoot root;
    qroLogCapture log{root};
    qroPhysLocInterface* location = nullptr;
    // The same object as location, seen as its concrete class, because physlocEncode is called
    // with GeoID parts directly and needs no entry in the map.
    qroBrioPhysLocInterface* brio = nullptr;
};

TEST_F(BrioLocation, EncodesEachUnitTypeAsThePlugInDoes) {
    // The expected text can be read in bytes. In 0002000103000005 the second byte is slot 02, the
    // fourth is rack 001, the fifth is U position 03 and the sixth is socket 0; the card at
    // af:00.0 differs only in slot 07 and socket 01. For a drive bay the third byte is the bay in
    // hexadecimal, so bay 10 gives 0A, while the slot byte stays that of the controller.
    const qroLocationCase cases[] = {
        {"I/O slot", [](qroPhysLocInterface* l) { return l->getPhysLocForIOSlot("0000:3b:00.0"); },
         "0002000103000005"},
        {"upper-case address: the GeoID map has lower-case keys",
         [](qroPhysLocInterface* l) { return l->getPhysLocForIOSlot("0000:3B:00.0"); }, "FFFFFFFFFFFFFFFF"},
        {"I/O slot on socket 1", [](qroPhysLocInterface* l) { return l->getPhysLocForIOSlot("0000:af:00.0"); },
         "0007000103010005"},
        {"on-board NIC, function 1",
         [](qroPhysLocInterface* l) { return l->getPhysLocForNetworkAdapter("0000:02:00.1"); }, "FFFF010103FFFF88"},
        {"on-board NIC, function 0",
         [](qroPhysLocInterface* l) { return l->getPhysLocForNetworkAdapter("0000:02:00.0"); }, "FFFF000103FFFF88"},
        {"NIC on an add-in card is its slot",
         [](qroPhysLocInterface* l) { return l->getPhysLocForNetworkAdapter("0000:5e:00.1"); }, "0005000103000005"},
        {"drive bay 5", [](qroPhysLocInterface* l) { return l->getPhysLocForChassisDriveSlot("0000:3b:00.0", 5); },
         "FF02050103000086"},
        {"drive bay 1", [](qroPhysLocInterface* l) { return l->getPhysLocForChassisDriveSlot("0000:3b:00.0", 1); },
         "FF02010103000086"},
        {"drive bay 10", [](qroPhysLocInterface* l) { return l->getPhysLocForChassisDriveSlot("0000:3b:00.0", 10); },
         "FF020A0103000086"},
        {"external drive", [](qroPhysLocInterface* l) { return l->getPhysLocForExternalDrive("0000:af:00.0"); },
         "FF07FE0103010086"},
        {"backplane box 1",
         [](qroPhysLocInterface* l) { return l->getPhysLocForChassisStorageBackplane("0000:3b:00.0", 1); },
         "FF01050103FFFF69"},
        {"backplane box 2",
         [](qroPhysLocInterface* l) { return l->getPhysLocForChassisStorageBackplane("0000:3b:00.0", 2); },
         "FF02050103FFFF69"},
    };
    qroExpectLocations(location, cases);
}

TEST_F(BrioLocation, EveryFailureIsNoLocation) {
    // The rows fail at different stages: the form of the address, the GeoID lookup, the range of a
    // part, or the plug-in itself. Length alone does not decide the form: 0000:3b:0.00 has the
    // right twelve characters but its separators are out of place. Function 3 of the on-board NIC
    // does have a GeoID and still fails, since its port number is too high. Only the result is
    // compared here; the tests below use the log to tell the stages apart.
    const qroLocationCase cases[] = {
        {"address too short", [](qroPhysLocInterface* l) { return l->getPhysLocForIOSlot("24:00.0"); }, NONE},
        {"address too long", [](qroPhysLocInterface* l) { return l->getPhysLocForIOSlot("0000:24:00.00"); }, NONE},
        {"not hexadecimal", [](qroPhysLocInterface* l) { return l->getPhysLocForIOSlot("0000:2g:00.0"); }, NONE},
        {"no GeoID", [](qroPhysLocInterface* l) { return l->getPhysLocForIOSlot("0000:87:00.0"); }, NONE},
        {"unknown address", [](qroPhysLocInterface* l) { return l->getPhysLocForIOSlot("0000:24:00.0"); }, NONE},
        {"rack above 255", [](qroPhysLocInterface* l) { return l->getPhysLocForIOSlot("0000:d8:00.0"); }, NONE},
        {"plug-in refuses", [](qroPhysLocInterface* l) { return l->getPhysLocForIOSlot("0000:d9:00.0"); }, NONE},
        {"NIC, bad address",
         [](qroPhysLocInterface* l) { return l->getPhysLocForNetworkAdapter("0000:02:00"); }, NONE},
        {"NIC, no GeoID", [](qroPhysLocInterface* l) { return l->getPhysLocForNetworkAdapter("0000:87:00.0"); },
         NONE},
        {"on-board NIC beyond the chassis ports",
         [](qroPhysLocInterface* l) { return l->getPhysLocForNetworkAdapter("0000:02:00.3"); }, NONE},
        {"NIC, rack above 255",
         [](qroPhysLocInterface* l) { return l->getPhysLocForNetworkAdapter("0000:d8:00.0"); }, NONE},
        {"drive bay 0", [](qroPhysLocInterface* l) { return l->getPhysLocForChassisDriveSlot("0000:3b:00.0", 0); },
         NONE},
        {"drive bay 11", [](qroPhysLocInterface* l) { return l->getPhysLocForChassisDriveSlot("0000:3b:00.0", 11); },
         NONE},
        {"drive bay, no GeoID",
         [](qroPhysLocInterface* l) { return l->getPhysLocForChassisDriveSlot("0000:87:00.0", 3); }, NONE},
        {"drive bay, bad address",
         [](qroPhysLocInterface* l) { return l->getPhysLocForChassisDriveSlot("0000:3b:0.00", 3); }, NONE},
        {"external drive, no GeoID",
         [](qroPhysLocInterface* l) { return l->getPhysLocForExternalDrive("0000:87:00.0"); }, NONE},
        {"external drive, bad address",
         [](qroPhysLocInterface* l) { return l->getPhysLocForExternalDrive("x000:3b:00.0"); }, NONE},
        {"backplane box 0",
         [](qroPhysLocInterface* l) { return l->getPhysLocForChassisStorageBackplane("0000:3b:00.0", 0); }, NONE},
        {"backplane box 3",
         [](qroPhysLocInterface* l) { return l->getPhysLocForChassisStorageBackplane("0000:3b:00.0", 3); }, NONE},
        {"backplane, no GeoID",
         [](qroPhysLocInterface* l) { return l->getPhysLocForChassisStorageBackplane("0000:87:00.0", 1); }, NONE},
        {"backplane, rack above 255",
         [](qroPhysLocInterface* l) { return l->getPhysLocForChassisStorageBackplane("0000:d8:00.0", 1); }, NONE},
    };
    qroExpectLocations(location, cases);
}

TEST_F(BrioLocation, RackBeyondAFieldIsReportedNotCut) {
    // Cut to eight bits, rack 300 would read as rack 44 of the same U position.
    physloc_rtn_t status = PHYSLOC_SUCCESS;
    EXPECT_EQ(brio->physlocEncode("0000:d8:00.0", {"300", "03", "0", "02"}, 3, &status, "NA"), NONE);
    // The incomplete GeoID in the next test also gives status 1, so the log line is what
    // identifies this cause.
    EXPECT_EQ(status, 1);
    EXPECT_FALSE(log.find(TAG, "GeoID {300, 03, 0, 02, NA} of PCI address [0000:d8:00.0] does not fit").empty());
    // Rack 44 is 2C in the fourth byte, which is what a cut rack 300 would have shown. The leading
    // zero must not turn the text into an octal number: 044 read that way would be 36, or 24 in
    // hexadecimal.
    EXPECT_EQ(brio->physlocEncode("0000:d8:00.0", {"044", "03", "0", "02"}, 3, &status, "NA"), "0002002C03000005");
    // The refused call left 1 in status, so this also proves that a successful call overwrites it.
    EXPECT_EQ(status, PHYSLOC_SUCCESS);
}

TEST_F(BrioLocation, EncodeReportsThePlugInsCode) {
    physloc_rtn_t status = PHYSLOC_SUCCESS;
    // Three parts instead of four: the slot is missing, so the log line says "determine" and
    // prints the raw parts, while a refusal by the plug-in says "encode" and prints them as
    // numbers.
    EXPECT_EQ(brio->physlocEncode("0000:3b:00.0", {"001", "03", "0"}, 3, &status, "NA"), NONE);
    EXPECT_EQ(status, 1);
    EXPECT_TRUE(log.has(LOG_DEBUG, TAG, "Failed to determine physical location for PCI address [0000:3b:00.0]. (3, [001 03 0])"));

    // U position 00 fits its field, so the interface lets it through and the plug-in refuses it.
    // Its own code then reaches the caller in status and appears in the log line as (7).
    EXPECT_EQ(brio->physlocEncode("0000:d9:00.0", {"001", "00", "0", "02"}, 3, &status, "NA"), NONE);
    EXPECT_EQ(status, PHYSLOC_INVALID_U_POSITION);
    EXPECT_TRUE(log.has(LOG_DEBUG, TAG, "Failed to encode physical location for PCI address [0000:d9:00.0]. (7) [1, 0, 0, 2, NA]"));

    EXPECT_EQ(brio->physlocEncode("0000:3b:00.0", {"001", "03", "0", "02"}, 3, &status, "NA"), "0002000103000005");
    EXPECT_EQ(status, PHYSLOC_SUCCESS);
    EXPECT_TRUE(log.has(LOG_DEBUG, TAG, "PCI address [0000:3b:00.0]: [3] - {001, 03, 0, 02, NA} - PL: [0002000103000005]"));
}

TEST_F(BrioLocation, LimitsAreTestedBeforeTheGeoIDIsLookedUp) {
    // Bay 11 and the unmapped address would both end in NONE, so the result cannot show which was
    // tested first. The missing "GeoID not available" line does: the lookup was never reached.
    EXPECT_EQ(location->getPhysLocForChassisDriveSlot("0000:24:00.0", 11), NONE);
    EXPECT_TRUE(log.has(LOG_DEBUG, TAG,
                        "Invalid internal drive bay # [11] for physical location encoding at PCI address [0000:24:00.0]."));
    EXPECT_TRUE(log.find("QRO_UTILS", "GeoID not available").empty());

    // The box is tested only once the controller's GeoID is known.
    EXPECT_EQ(location->getPhysLocForChassisStorageBackplane("0000:24:00.0", 3), NONE);
    EXPECT_TRUE(log.has(LOG_DEBUG, TAG, "Unexpected GeoID split size [0] at PCI address [0000:24:00.0] for storage backplane."));
    EXPECT_TRUE(log.find(TAG, "Invalid box number").empty());
    // The same box 3 with a mapped controller does reach the box test, so its line was absent
    // above because of the order of the tests and not because box 3 is accepted.
    EXPECT_EQ(location->getPhysLocForChassisStorageBackplane("0000:3b:00.0", 3), NONE);
    EXPECT_TRUE(log.has(LOG_DEBUG, TAG, "Invalid box number [3] for storage backplane connected to PCI address [0000:3b:00.0]."));
}

TEST_F(BrioLocation, SlotAndPlacementComeFromTheGeoID) {
    // The slot is the last GeoID part as text, leading zero included. An on-board device therefore
    // gives "00", which differs from the "0" of a failed lookup. Placement is 3 for an add-in
    // card, 2 for an on-board device and -4 when the address is invalid or has no GeoID.
    struct Case {
        const char* address;
        const char* slot;
        int placement;
    } cases[] = {
        {"0000:3b:00.0", "02", 3}, {"0000:3B:00.0", "0", -4}, {"0000:af:00.0", "07", 3},
        {"0000:02:00.1", "00", 2}, {"0000:87:00.0", "0", -4}, {"0000:24:00.0", "0", -4},
        {"0000:3b:00.00", "0", -4}, {"", "0", -4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        EXPECT_EQ(location->getPCIeSlotForIOSlot(c.address), c.slot);
        EXPECT_EQ(location->checkIfPCICardIsOnBoard(c.address), c.placement);
    }
    EXPECT_TRUE(log.has(LOG_DEBUG, TAG, "PCI address: [0000:87:00.0]; GeoID split size: [0]; Slot #: [0]"));
    EXPECT_TRUE(log.has(LOG_DEBUG, TAG, "I/O controller PCI address is invalid. ([0000:3b:00.00])"));
}

TEST_F(BrioLocation, ChassisIsRackAndUPosition) {
    // The result is 2 for the same chassis, 1 for different ones, -2 when a GeoID is missing and
    // -1 when an address is malformed. Socket and slot do not count: r001u03p0i02 and r001u03p1i07
    // share a chassis, while r001u05p0i02 does not.
    struct Case {
        const char* first;
        const char* second;
        int same;
    } pairs[] = {
        {"0000:3b:00.0", "0000:3b:00.0", 2},
        {"0000:3b:00.0", "0000:af:00.0", 2},  // other socket and slot
        {"0000:3b:00.0", "0000:02:00.1", 2},  // on-board device
        {"0000:3B:00.0", "0000:af:00.0", -2},  // no GeoID for the upper-case text
        {"0000:3b:00.0", "0000:86:00.0", 1},  // other U position
        {"0000:3b:00.0", "0000:87:00.0", -2},
        {"0000:24:00.0", "0000:3b:00.0", -2},
        {"0000:3b:00.0", "3b:00.0", -1},
        {"bad", "0000:3b:00.0", -1},
    };
    for (const Case& c : pairs) {
        SCOPED_TRACE(std::string(c.first) + " / " + c.second);
        EXPECT_EQ(location->checkPCIDevicesLocatedInSameChassis(c.first, c.second), c.same);
    }

    struct ChassisCase {
        const char* address;
        int result;
        const char* chassis;
    } chassisCases[] = {
        {"0000:3b:00.0", 0, "r001u03"}, {"0000:86:00.0", 0, "r001u05"}, {"0000:02:00.3", 0, "r001u03"},
        {"0000:87:00.0", -2, "kept"},   {"0000:3b:00", -1, "kept"},
    };
    for (const ChassisCase& c : chassisCases) {
        SCOPED_TRACE(c.address);
        // Preset to a marker so that the failing rows can show that the output argument is left
        // untouched when the result is negative.
        std::string chassis = "kept";
        EXPECT_EQ(location->getChassisLocationForIOSlot(c.address, chassis), c.result);
        EXPECT_EQ(chassis, c.chassis);
    }
}

TEST_F(BrioLocation, InitializeAgainKeepsTheLoadedLibrary) {
    // RTLD_NOLOAD returns a handle only if the library is already in the process, so this checks
    // the state without changing it. A successful call still adds a reference, which the dlclose
    // below gives back.
    void* before = dlopen("libloc0202.so", RTLD_LAZY | RTLD_NOLOAD);
    ASSERT_NE(before, nullptr);
    dlclose(before);
    EXPECT_TRUE(brio->Initialize());
    // Returning true is not enough, since a reload would return true as well; the absent log line
    // shows that the library was not loaded a second time.
    EXPECT_TRUE(log.find(TAG, "Successfully loaded").empty());
    EXPECT_EQ(brio->getPhysLocLibraryName(), "libloc0202.so");
    // An encoding after the repeated call shows that the bound plug-in functions are still usable.
    EXPECT_EQ(location->getPhysLocForIOSlot("0000:3b:00.0"), "0002000103000005");
}

} // namespace
