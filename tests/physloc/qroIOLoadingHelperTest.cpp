// I/O loading inspection of MegaRAID 9560 cards: cards per chassis from the
// storage library's controller list, placed by their GeoIDs on a Brio server.

#include "physloc/qroBrioPhysLocInterface.h"
#include "physloc/qroIOLoadingHelper.h"
#include "physloc/qroPhysLocFactory.h"
#include "storage/megaraid/qroStoreLibInterface.h"
#include "tests/fakes/storelib/qroStoreLibCacheAccess.h"

#include "qroPhysLocTestSupport.h"

namespace {

// A controller is inspected only when both its PCI id and its subsystem id match; the rules then
// use the subsystem id to tell the two boards apart.
const uint32_t MR9560 = 0x10E21000;
const uint32_t FULL = 0x40001000;  // subsystem ids of the two 9560 boards
const uint32_t LOW = 0x40101000;

// PCI addresses by chassis and slot.
const char* const A03 = "0000:3b:00.0";
// Addresses named A lie in chassis r001u03 and those named B in r001u05, as the map in SetUp
// places them; the digits are the slot part of the GeoID.
const char* const A08 = "0000:5e:00.0";
const char* const A05 = "0000:86:00.0";
const char* const A04 = "0000:87:00.0";
const char* const B03 = "0000:af:00.0";
const char* const B08 = "0000:b0:00.0";
// This address is in the map but its designation carries no GeoID. It is a different case from
// 0000:99:00.0, which the map does not contain.
const char* const NO_GEOID = "0000:d8:00.0";

// The PCI id defaults to the inspected card, so a test names it only where a controller should be
// ignored.
qroStoreLibInterface::CTRL_INFO card(const char* address, uint32_t subsystemId, uint32_t pciId = MR9560) {
    qroStoreLibInterface::CTRL_INFO info;
    info.subsysId = subsystemId;
    info.pciId = pciId;
    info.pciLocation = address;
    return info;
}

// Knows every card's chassis but none's slot.
class SlotlessLocation : public qroPhysLocInterface {
public:
    bool Initialize() override { return true; }
    void UnInitialize() override {}
    // "0" is the same answer the Brio interface gives when it finds no slot.
    std::string getPCIeSlotForIOSlot(std::string) override { return "0"; }
    std::string getPhysLocForIOSlot(std::string) override { return none; }
    std::string getPhysLocForNetworkAdapter(std::string) override { return none; }
    std::string getPhysLocForChassisDriveSlot(std::string, int) override { return none; }
    std::string getPhysLocForExternalDrive(std::string) override { return none; }
    std::string getPhysLocForChassisStorageBackplane(std::string, int) override { return none; }
    int checkPCIDevicesLocatedInSameChassis(std::string, std::string) override { return 2; }
    int checkIfPCICardIsOnBoard(std::string) override { return 3; }
    // The chassis name occurs nowhere in the GeoID map, so finding it as a key in the table proves
    // that the helper took it from this interface.
    int getChassisLocationForIOSlot(std::string, std::string& chassis) override {
        chassis = "r009u09";
        return 0;
    }
    std::string getPhysLocLibraryName() override { return "slotless"; }

private:
    const char* const none = "FFFFFFFFFFFFFFFF";
};

// The helper's table and its warning flag, the chosen interface, the configuration and the
// platform data are shared by the whole process, so SetUp has to put them into a known state
// before a test uses them.
class IOLoading : public ::testing::Test {
protected:
    void SetUp() override {
        qroBuildGeoIDMap(root, "1590PID02020001",
                         {{"Slot r001u03p0i03", A03, false},
                          {"Slot r001u03p0i08", A08, false},
                          {"Slot r001u03p1i05", A05, false},
                          {"Slot r001u03p1i04", A04, false},
                          {"Slot r001u05p0i03", B03, false},
                          {"Slot r001u05p0i08", B08, false},
                          {"Slot without GeoID", NO_GEOID, false}});
        // Chassis and slots come from the GeoID alone: no plug-in needed.
        qroPhysLocFactory::pllInterface.store(qroBrioPhysLocInterface::getInstance());
        // The table never drops a card by itself; without this, cards from an earlier test would
        // count towards the rules of this one.
        qroIOLoadingHelper::ioLoadingTable.clear();
        // The disabled-inspection warning is given once per process, so the flag must be reset for
        // a test to see it again.
        qroIOLoadingHelper::isDisableMegaRAID9560LoadingInspectionLogged = false;
        configure(false);
        // The inspection runs only when the maker and the platform id both match.
        qroUtils::systemManufacturer = "TRV";
        log.clear();
    }
    void TearDown() override {
        qroStoreLibCacheAccess::setControllers({});
        qroStoreLibCacheAccess::setControllers({});
        // One test stores the address of a local object here; clearing the pointer keeps a later
        // test from following it after the object is gone.
        qroPhysLocFactory::pllInterface.store(nullptr);
        qroUtils::platformFamily = "1590PID02020001";
    }

    // The settings are written under the temporary root and read again by the shared configuration
    // object. A failed assertion leaves only this helper: a test body that called it carries on.
    void configure(bool inspectionDisabled) {
        root.write("/opt/diruze/vital/qro.conf", std::string("{\"DisableMegaRAID9560LoadingInspection\": ") +
                                                     (inspectionDisabled ? "true" : "false") +
                                                     ", \"LoggingLevel\": \"Info\"}");
        qroConfig::getInstance()->initConfigSettings();
        ASSERT_EQ(qroConfig::getInstance()->isMegaRAID9560LoadingInspectionDisabled(), inspectionDisabled);
    }

    // The list is replaced on each call but the table is not, so a second call in the same test
    // adds to what the first one entered.
    void update(const std::vector<qroStoreLibInterface::CTRL_INFO>& controllers) {
        qroStoreLibCacheAccess::setControllers(controllers);
        qroIOLoadingHelper::updateServerIOLoadingTable();
    }

    // Box of a compliant card, -1 when it is not compliant (checking that
    // both queries agree).
    int boxOf(const char* address) {
        // The values 99 are never expected, so they reveal an output that was not written. Even
        // for a card that is not compliant the query must set box to -1 and offset to 0.
        int box = 99, offset = 99;
        bool found = qroIOLoadingHelper::getBrioStorageEnclosureBoxNumberAndDriveBayOffset(address, box, offset);
        EXPECT_EQ(found, qroIOLoadingHelper::isDeviceAndChassisIOLoadingRulesCompliant(address)) << address;
        EXPECT_EQ(offset, 0) << address;
        EXPECT_EQ(found, box != -1) << address;
        return box;
    }

    // The text is kept from "rule [" to its end, so a comparison covers both the rule's name and
    // the chassis it was applied to.
    std::vector<std::string> appliedRules() const {
        std::vector<std::string> applied;
        for (const auto& line : log.find("IO_LOADING", "Successfully applied I/O loading rule ["))
            if (line.priority == LOG_INFO)
                applied.push_back(line.text.substr(line.text.find("rule [")));
        return applied;
    }

    qroTempHostRoot root;
    qroLogCapture log{root};
};

// Boxes and cards run in parallel. The loop goes by the number of cards, so a shorter list of
// boxes would be read past its end.
struct RuleCase {
    const char* what;
    std::vector<std::pair<const char*, uint32_t>> cards;  // address, subsystem id
    const char* rule;                                    // applied in chassis r001u03, or null
    std::vector<int> boxes;                              // of the cards, in order
};

TEST_F(IOLoading, EachArrangementFindsItsRule) {
    // A rule must account for the complete set of cards in a chassis. A full card in 03 alone
    // matches the Half-Width rule, but with another in 04 that rule no longer applies and both
    // cards get -1. The order of the list plays no part: with the low-cost card of slot 05 listed
    // first, the same rule applies and the boxes become 2, 1, 1.
    const RuleCase cases[] = {
        {"low-cost card in 03", {{A03, LOW}}, "Orlan 280 MegaRAID 9560 8SFF Low-Cost", {1}},
        {"full card in 03", {{A03, FULL}}, "Orlan 280 MegaRAID 9560 8SFF Half-Width", {1}},
        {"full cards in 03 and 08", {{A03, FULL}, {A08, FULL}}, "Orlan 280 MegaRAID 9560 8SFF Full-Width", {1, 1}},
        {"full in 03, low-cost in 08", {{A03, FULL}, {A08, LOW}}, "Orlan 280 MegaRAID 9560 10SFF Mixed-Width", {1, 2}},
        {"full in 03 and 08, low-cost in 05",
         {{A03, FULL}, {A08, FULL}, {A05, LOW}},
         "Orlan 280 MegaRAID 9560 10SFF Full-Width",
         {1, 1, 2}},
        {"listed in another order", {{A05, LOW}, {A08, FULL}, {A03, FULL}}, "Orlan 280 MegaRAID 9560 10SFF Full-Width",
         {2, 1, 1}},
        {"a card more than a rule allows", {{A03, FULL}, {A04, FULL}}, nullptr, {-1, -1}},
        {"low-cost card beside it", {{A03, LOW}, {A08, LOW}}, nullptr, {-1, -1}},
        {"card in another slot", {{A08, LOW}}, nullptr, {-1}},
        {"five-card rule plus one", {{A03, FULL}, {A08, FULL}, {A05, LOW}, {A04, FULL}}, nullptr, {-1, -1, -1, -1}},
        {"low-cost card where a full one belongs", {{A03, FULL}, {A08, FULL}, {A05, FULL}}, nullptr, {-1, -1, -1}},
    };
    for (const RuleCase& c : cases) {
        SCOPED_TRACE(c.what);
        // The cases use the same chassis, so the cards of one case would otherwise be added to
        // those of the next and match nothing.
        qroIOLoadingHelper::ioLoadingTable.clear();
        log.clear();
        std::vector<qroStoreLibInterface::CTRL_INFO> controllers;
        for (const auto& card_ : c.cards)
            controllers.push_back(card(card_.first, card_.second));
        update(controllers);
        // Comparing the whole list also fails if a second rule was applied or another chassis was
        // matched.
        if (c.rule)
            EXPECT_EQ(appliedRules(), std::vector<std::string>{std::string("rule [") + c.rule +
                                                               "] for chassis [r001u03]."});
        else
            EXPECT_TRUE(appliedRules().empty());
        for (size_t i = 0; i < c.cards.size(); ++i)
            EXPECT_EQ(boxOf(c.cards[i].first), c.boxes[i]) << c.cards[i].first;
    }
}

TEST_F(IOLoading, OtherControllersAreIgnored) {
    // One card has a different PCI id and the other a different subsystem id. Had either been
    // counted, the lone card in 03 would no longer fit the Half-Width rule.
    update({card(A03, FULL), card(A08, FULL, 0x00141000), card(A05, 0x40201000)});
    EXPECT_EQ(appliedRules(), std::vector<std::string>{"rule [Orlan 280 MegaRAID 9560 8SFF Half-Width] for chassis [r001u03]."});
    EXPECT_EQ(boxOf(A03), 1);
    EXPECT_EQ(boxOf(A08), -1);
    EXPECT_EQ(boxOf(A05), -1);
    EXPECT_TRUE(log.has(LOG_DEBUG, "IO_LOADING",
                        "Ignoring storage controller [0x141000, 0x40001000] @ [0000:5e:00.0] during I/O loading"));
}

TEST_F(IOLoading, ChassisAreJudgedApart) {
    // A full card in 03 and a low-cost one in 08 would match the Mixed-Width rule if they shared a
    // chassis. Getting Half-Width for r001u03 shows that the cards were not pooled.
    update({card(A03, FULL), card(B08, LOW)});
    EXPECT_EQ(appliedRules(), std::vector<std::string>{"rule [Orlan 280 MegaRAID 9560 8SFF Half-Width] for chassis [r001u03]."});
    EXPECT_EQ(boxOf(A03), 1);
    EXPECT_EQ(boxOf(B08), -1);
    // A chassis without a matching rule still has its entry, and this check must stop the test
    // before at() throws on a missing one.
    ASSERT_EQ(qroIOLoadingHelper::ioLoadingTable.count("r001u05"), 1u);
    EXPECT_FALSE(qroIOLoadingHelper::ioLoadingTable.at("r001u05").compliant);
}

TEST_F(IOLoading, TableOnlyGrows) {
    update({card(A08, FULL)});
    EXPECT_EQ(boxOf(A08), -1);
    // Not compliant yet: checked again once its partner shows up.
    update({card(A08, FULL), card(A03, FULL)});
    EXPECT_EQ(appliedRules(), std::vector<std::string>{"rule [Orlan 280 MegaRAID 9560 8SFF Full-Width] for chassis [r001u03]."});
    // A card gone from the list keeps its place; a newcomer in a compliant
    // chassis is not matched, and the chassis is not checked again.
    log.clear();
    // The same three cards would match the 10SFF Full-Width rule if they were entered together.
    // Here the chassis was already compliant, so the earlier cards keep box 1 and the newcomer
    // gets -1, although it is counted among the three devices.
    update({card(A05, LOW)});
    EXPECT_TRUE(appliedRules().empty());
    EXPECT_EQ(boxOf(A03), 1);
    EXPECT_EQ(boxOf(A08), 1);
    EXPECT_EQ(boxOf(A05), -1);
    EXPECT_EQ(qroIOLoadingHelper::ioLoadingTable.at("r001u03").devices.size(), 3u);
}

TEST_F(IOLoading, CardsWithoutChassisOrSlotStayOut) {
    // The second round shows that a failed card is not remembered: it is tried, and warned about,
    // on the next update as well.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        log.clear();
        update({card(NO_GEOID, FULL), card("0000:99:00.0", LOW)});
        // The second field in the brackets is the GeoID text from the map. It is empty for a
        // designation without a GeoID and NotAvailable for an address that has no entry.
        EXPECT_TRUE(log.has(LOG_WARNING, "IO_LOADING",
                            "Unable to determine chassis for storage controller [0x10E21000, 0x40001000] @ "
                            "[0000:d8:00.0, ]. (-2)"));
        EXPECT_TRUE(log.has(LOG_WARNING, "IO_LOADING",
                            "Unable to determine chassis for storage controller [0x10E21000, 0x40101000] @ "
                            "[0000:99:00.0, NotAvailable]. (-2)"));
    }
    EXPECT_TRUE(qroIOLoadingHelper::ioLoadingTable.empty());
    EXPECT_EQ(boxOf(NO_GEOID), -1);

    SlotlessLocation slotless;
    // The local object must stay alive for the rest of the test, because later helper calls reach
    // it through this pointer.
    qroPhysLocFactory::pllInterface.store(&slotless);
    update({card(A03, FULL)});
    EXPECT_TRUE(log.has(LOG_WARNING, "IO_LOADING",
                        "Unable to determine PCIe slot number for controller [0x10E21000, 0x40001000] @ "
                        "[0000:3b:00.0, r001u03p0i03]"));
    // The chassis is entered before the slot is asked for, so a card without a slot leaves an
    // empty chassis behind rather than none.
    ASSERT_EQ(qroIOLoadingHelper::ioLoadingTable.count("r009u09"), 1u);
    EXPECT_TRUE(qroIOLoadingHelper::ioLoadingTable.at("r009u09").devices.empty());
    EXPECT_EQ(boxOf(A03), -1);
}

TEST_F(IOLoading, OnlyBrioServersOfTheMakerAreInspected) {
    // Each row breaks one condition only: three have another platform id and one has another
    // maker. The Brio interface from SetUp stays in place, so a missing GeoID or slot cannot be
    // the cause.
    const std::pair<const char*, const char*> cases[] = {
        {"1590PID03020101", "TRV"}, {"1590PID03020102", "TRV"}, {"1590PID02020001", "Other"}, {"", "TRV"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.first) + " / " + c.second);
        qroUtils::platformFamily = c.first;
        qroUtils::systemManufacturer = c.second;
        update({card(A03, FULL)});
        EXPECT_TRUE(qroIOLoadingHelper::ioLoadingTable.empty());
        EXPECT_EQ(boxOf(A03), -1);
    }
}

TEST_F(IOLoading, DisabledInspectionWarnsOnceAndPassesNoCard) {
    configure(true);
    // Three updates must give one warning, which holds only if the flag is set by the first and
    // respected by the others.
    for (int round = 0; round < 3; ++round)
        update({card(A03, FULL)});
    EXPECT_EQ(log.find("IO_LOADING", "I/O loading rules compliance inspection for MegaRAID 9560 controllers has been "
                                     "disabled via QRO configuration settings. Physical drives and RAID volumes "
                                     "attached to MegaRAID 9560 controllers will not be reported/monitored.")
                  .size(),
              1u);
    EXPECT_TRUE(qroIOLoadingHelper::ioLoadingTable.empty());
    EXPECT_EQ(boxOf(A03), -1);

    // Another maker's server gets no warning.
    qroIOLoadingHelper::isDisableMegaRAID9560LoadingInspectionLogged = false;
    qroUtils::systemManufacturer = "Other";
    log.clear();
    update({card(A03, FULL)});
    EXPECT_TRUE(log.find("IO_LOADING", "I/O loading rules compliance inspection").empty());
    // The configuration object outlives this test and TearDown does not restore it.
    configure(false);
}

TEST_F(IOLoading, UnknownCardIsNotCompliant) {
    update({card(A03, FULL)});
    // Preset to values that differ from the expected ones, so the checks prove that a failed query
    // writes both outputs.
    int box = 7, offset = 7;
    EXPECT_FALSE(qroIOLoadingHelper::getBrioStorageEnclosureBoxNumberAndDriveBayOffset("0000:99:00.0", box, offset));
    EXPECT_EQ(box, -1);
    EXPECT_EQ(offset, 0);
    EXPECT_FALSE(qroIOLoadingHelper::isDeviceAndChassisIOLoadingRulesCompliant("0000:99:00.0"));
    EXPECT_TRUE(log.has(LOG_DEBUG, "IO_LOADING",
                        "I/O card @ [0000:99:00.0] in chassis not complaint with I/O loading rules for Brio SEBN & DBO."));
}

} // namespace
