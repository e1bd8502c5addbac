// What each MegaRAID firmware event does, as one table: the event's locale,
// class, code and arguments against the unit's reported status give the
// event raised (id, service flag, text) and the unit's new status. Then the
// consistency-check sequences, the drive insertion and matching, the 9560
// gate and the event texts and status-change events.

#include "qroMegaRAIDTestSupport.h"

#include "common/qroConfig.h"
#include "common/qroUtils.h"
#include "core/qroJsonAggregator.h"
#include "physloc/qroIOLoadingHelper.h"
#include "qroFakeCommandRunner.h"
#include "storage/megaraid/qroIntToHex.h"
#include "storage/megaraid/qroMegaRAIDLogicalDiskConsistencyCheckState.h"
#include "storage/megaraid/qroSASEventDetail.h"
#include "tests/core/qroSentDocuments.h"
#include "tests/fakes/ipmi/qroFakeRmc.h"

#include <cstdio>

namespace {

// Feeds hand-made firmware event records straight into a controller object and checks what was
// logged, what was sent to the fake RMC and what status the unit has afterwards. The fixture holds
// one controller with one drive and one volume; event() builds a neutral record, a test fills in
// what matters, and analyze() runs it and returns the raised events. Status and consistency-check
// counts stay in the controller between calls, so the order of events within a test matters and
// tests set the status again where they need a known start. Insertion and first discovery read the
// library cache, which is why the fixture also binds the sample scenario and builds the cache. The
// text builders and the comparison of two status records are called directly.
const char* const GUIDE = ". Please refer to MegaRAID Software User Guide for further details.";
// The two locations differ so that a check can tell a drive's event from one of its controller.
const char* const DRIVE_LOCATION = "00000000000A0003";
const char* const CONTROLLER_LOCATION = "00000000000000C0";

// The using-declarations make these members reachable from the tests, which set them directly
// instead of reading them from a card.
struct Probe : qroMegaRAIDProbe {
    using qroMegaRAIDController::boardID;
    using qroMegaRAIDController::chipsetID;
    using qroMegaRAIDController::pciLocation;
};

// One raised event as it was logged and sent.
struct Raised {
    // Parsed from the log line and then compared with the ID in the sent document.
    int id = 0;
    // Comes from the log line alone; analyze() does not look for it in the document.
    bool service = false;
    std::string text;  // VariableData.EventInfo
    // Empty when the document has no PhysicalLocation, as for volume events, since jsoncpp turns a
    // null value into an empty string.
    std::string location;
};

class MegaRAIDEvents : public qroStoreLibTest {
protected:
    void SetUp() override {
        qroStoreLibTest::SetUp();
        runner.on("localcli system version get | grep -i Version:", "   Version: 7.0.3\n");
        // These are statics that outlive the fixture, so TearDown puts back the push flag and the
        // platform family.
        qroJsonAggregator::firstInventoryPushComplete.store(true);
        qroUtils::systemInformationCached = true;
        savedPlatform = qroUtils::platformFamily;
        qroUtils::platformFamily = "other";
        // Both switches are off unless a test calls configure() again.
        configure(false, false);
        ASSERT_EQ(bind(qroSampleScenario()), 1);
        // The cache is filled from the sample, but the drive and volume records below are made by
        // hand and do not come from it. The insertion test is where the two meet.
        cache->cacheBuild("All");
        controller = new Probe;
        controller->setLibraryControllerId(0);
        controller->pciLocation = "0000:18:00.0";
        // The same serial number that event() puts into its records.
        controller->controllerInfo.setSerialNumber("SKC4060812");
        controller->controllerInfo.setPhysicalLocation(CONTROLLER_LOCATION);
        setStatus(controller->controllerInfo, QRO_STATE_RUNNING, QRO_HEALTH_OK);
        qroDiskInfo drive;
        drive.setSerialNumber("S1");
        // Enclosure and slot in one string: an event with enclosure 252 and slot 3 finds this
        // drive.
        drive.setSlot("252:3");
        drive.setPhysicalLocation(DRIVE_LOCATION);
        setStatus(drive, QRO_STATE_ONLINE, QRO_HEALTH_OK);
        controller->physicalDrives.push_back(drive);
        qroLogicalDiskInfo volume;
        // Events reach this volume with ldTargetId 1; another target, such as the -1 of an
        // untouched record, finds no volume.
        volume.setLogicalDiskID("1");
        volume.setDurableName("VOL1");
        // Without this state object the volume's consistency-check events are skipped with a
        // warning, which a later test provokes on purpose.
        volume.initializeConsistencyCheckState<qroMegaRAIDLogicalDiskConsistencyCheckState>();
        setStatus(volume, QRO_STATE_OPTIMAL, QRO_HEALTH_OK);
        controller->logicalDisks.push_back(volume);
        // Drops the lines written during setup, so that a test starts with an empty log.
        log.clear();
    }
    void TearDown() override {
        // The controller is given up through release(), not delete, and before the base class's
        // TearDown runs.
        controller->release();
        qroJsonAggregator::firstInventoryPushComplete.store(false);
        qroUtils::platformFamily = savedPlatform;
        qroStoreLibTest::TearDown();
    }
    // Writes the whole file and then has the configuration singleton read it again, so one call
    // replaces both switches and nothing of an earlier call remains.
    void configure(bool forwardAll, bool inspectionDisabled) {
        root.write("/opt/diruze/vital/qro.conf",
                   std::string("{\"ForwardAllMegaRAIDCriticalOrHigherEvents\": ") + (forwardAll ? "true" : "false") +
                       ", \"DisableMegaRAID9560LoadingInspection\": " + (inspectionDisabled ? "true" : "false") +
                       ", \"LoggingLevel\": \"Info\"}");
        qroConfig::getInstance()->initConfigSettings();
    }
    // A record holds its state and health twice, once as reported by events and once as current.
    // Setting all four together gives a start in which the two pairs agree, so a later difference
    // comes from the analysis.
    static void setStatus(qroStatusInfo& record, QRO_RESOURCE_STATE state, QRO_RESOURCE_HEALTH health) {
        record.setEventState(state);
        record.setState(state);
        record.setEventHealth(health);
        record.setHealth(health);
    }
    // The drive serial "NotAvailable" leaves the slot to decide which drive is meant, unless the
    // test puts in a serial number. The volume target, slot and new drive state keep the defaults
    // of the struct and are for the caller to set.
    static QRO_SAS_EVENT_DETAIL event(const char* locale, uint32_t cls, uint32_t code) {
        QRO_SAS_EVENT_DETAIL e;
        e.eventLocale = locale;
        e.eventClass = cls;
        e.eventCode = code;
        e.ctrlId = 0;
        e.controllerSerialNumber = "SKC4060812";
        e.eventDescription = "desc";
        // The locale is wrapped in a std::string because == on two char pointers would compare
        // addresses, not text.
        e.driveSerialNumber = std::string(locale) == "BBU_EVENT" ? "" : "NotAvailable";
        return e;
    }
    // Runs the analysis; the events it raised, in order.
    std::vector<Raised> analyze(QRO_SAS_EVENT_DETAIL e) {
        // The record came in by value, so whatever the analysis does to it does not reach the
        // caller, who can change one field and pass it again. Clearing the log here also means
        // that a test must check the lines of one call before it makes the next.
        log.clear();
        // Sent payloads pile up over the whole test, so the count before the call marks where the
        // new ones begin. With 3 payloads before and 4 after, the new event is sent[3] and its
        // line is lines[0].
        const size_t before = sentPayloads(rmc, "MPEventGen").size();
        controller->analyzeAndGenerateEvent(&e);
        std::vector<Raised> raised;
        const std::vector<std::string> sent = sentPayloads(rmc, "MPEventGen");
        const auto lines = log.find("STOR_MR", "Raising event ");
        // One line is expected for each payload. This check does not stop the function, so the
        // loop below bounds both indexes in case the counts differ.
        EXPECT_EQ(lines.size(), sent.size() - before);
        for (size_t i = before; i < sent.size() && i - before < lines.size(); ++i) {
            Raised r;
            const std::string& line = lines[i - before].text;
            // 14 is the length of "Raising event ". std::stoi stops at the first character that is
            // not a digit, so "Raising event 538 @ [" gives 538.
            r.id = std::stoi(line.substr(line.find("Raising event ") + 14));
            r.service = line.find("(service event: true)") != std::string::npos;
            Json::Value doc = parseDocument(sent[i]);
            EXPECT_EQ(doc["ID"].asInt(), r.id);
            r.text = doc["VariableData"]["EventInfo"].asString();
            r.location = doc["PhysicalLocation"].asString();
            raised.push_back(r);
        }
        return raised;
    }
    // For code 251 this is "[Msg # 0x00fb] desc" followed by the guide sentence; "desc" is the
    // description that event() fills in.
    static std::string standardText(uint32_t code) { return "[Msg # " + int_to_hex(static_cast<int>(code)) + "] desc" + GUIDE; }

    // Looked up at each use, since an insertion event can replace the record or make the vector
    // grow, which would leave a stored reference dangling.
    qroDiskInfo& drive() { return controller->physicalDrives[0]; }
    qroLogicalDiskInfo& volume() { return controller->logicalDisks[0]; }
    // True gives the check now running, false the last one that ended. The cast relies on SetUp
    // having installed this very type, and the state must not have been removed from the volume.
    qroMegaRAIDLogicalDiskConsistencyCheckState& cc(bool current) {
        return *static_cast<qroMegaRAIDLogicalDiskConsistencyCheckState*>(current ? volume().getCurrentCCState()
                                                                                  : volume().getPreviousCCState());
    }

    qroFakeCommandRunner runner;
    qroFakeRmc rmc;
    std::string savedPlatform;
    Probe* controller = nullptr;
};

// Names which of the fixture's three records a row starts from and is checked against.
enum Unit { DRIVE, VOLUME, CONTROLLER };

// One event with the status before and after it. The state before is not in the row, because the
// test derives it from the unit: online, optimal or running.
struct Row {
    Unit unit;
    const char* locale;
    uint32_t cls;
    uint32_t code;
    uint32_t newState;     // drive firmware state of code 114
    bool bySerial;         // the event names the drive by serial, not by slot
    QRO_RESOURCE_HEALTH reported;  // the unit's event health before
    bool forwardAll;
    // The expected ID also decides the expected text, as 540 is sent with an empty one.
    int eventId;           // 0: none
    bool service;
    // Checked in rows without an event as well, since a state can change silently: code 114 with
    // new state 16 on a drive already critical ends offline and raises nothing.
    QRO_RESOURCE_STATE state;  // the unit's state after
    QRO_RESOURCE_HEALTH health;
};

constexpr QRO_RESOURCE_HEALTH OK = QRO_HEALTH_OK, WARN = QRO_HEALTH_WARNING, CRIT = QRO_HEALTH_CRITICAL;

// Read a row as start, event, outcome: a drive with health OK that gets code 114 with new state 17
// raises 538 as a service event and ends failed and critical. Neighbouring rows often differ in
// one field to fix a boundary. Class 5 code 300 on a controller already critical is silent, and
// with forwarding on it raises 398. Forwarding does not always change the status: volume code 251
// on a critical volume raises 681 but leaves state and health alone.
const Row rows[] = {
    // Controller.
    {CONTROLLER, "CTRL_EVENT", 2, 12, 0, false, CRIT, false, 397, false, QRO_STATE_RUNNING, OK},
    {CONTROLLER, "CTRL_EVENT", 2, 511, 0, false, WARN, false, 397, false, QRO_STATE_RUNNING, OK},
    {CONTROLLER, "CTRL_EVENT", 2, 452, 0, false, OK, false, 0, false, QRO_STATE_RUNNING, OK},
    {CONTROLLER, "CTRL_EVENT", 2, 13, 0, false, CRIT, false, 0, false, QRO_STATE_RUNNING, CRIT},
    {CONTROLLER, "CTRL_EVENT", 3, 12, 0, false, CRIT, false, 0, false, QRO_STATE_RUNNING, CRIT},
    {CONTROLLER, "CTRL_EVENT", 4, 300, 0, false, OK, false, 398, true, QRO_STATE_FAILED, CRIT},
    {CONTROLLER, "CTRL_EVENT", 6, 300, 0, false, OK, false, 398, true, QRO_STATE_FAILED, CRIT},
    {CONTROLLER, "CTRL_EVENT", 5, 300, 0, false, CRIT, false, 0, false, QRO_STATE_RUNNING, CRIT},
    {CONTROLLER, "CTRL_EVENT", 5, 300, 0, false, CRIT, true, 398, true, QRO_STATE_FAILED, CRIT},
    // Battery, whatever the class.
    {CONTROLLER, "BBU_EVENT", 2, 146, 0, false, OK, false, 1179, false, QRO_STATE_DEGRADED, WARN},
    {CONTROLLER, "BBU_EVENT", 0, 330, 0, false, OK, false, 1179, false, QRO_STATE_DEGRADED, WARN},
    {CONTROLLER, "BBU_EVENT", 2, 146, 0, false, CRIT, false, 1179, false, QRO_STATE_RUNNING, CRIT},
    {CONTROLLER, "BBU_EVENT", 3, 142, 0, false, OK, false, 1179, false, QRO_STATE_RUNNING, OK},
    {CONTROLLER, "BBU_EVENT", 2, 378, 0, false, OK, false, 1179, false, QRO_STATE_RUNNING, OK},
    {CONTROLLER, "BBU_EVENT", 4, 161, 0, false, OK, false, 1181, false, QRO_STATE_DEGRADED, WARN},
    {CONTROLLER, "BBU_EVENT", 2, 431, 0, false, OK, false, 1182, false, QRO_STATE_DEGRADED, WARN},
    {CONTROLLER, "BBU_EVENT", 2, 386, 0, false, WARN, false, 1183, false, QRO_STATE_RUNNING, WARN},
    {CONTROLLER, "BBU_EVENT", 2, 999, 0, false, OK, false, 0, false, QRO_STATE_RUNNING, OK},
    // Volume.
    {VOLUME, "LD_EVENT", 2, 249, 0, false, WARN, false, 683, false, QRO_STATE_OPTIMAL, OK},
    {VOLUME, "LD_EVENT", 2, 249, 0, false, OK, false, 0, false, QRO_STATE_OPTIMAL, OK},
    {VOLUME, "LD_EVENT", 2, 250, 0, false, OK, false, 0, false, QRO_STATE_OPTIMAL, OK},
    {VOLUME, "LD_EVENT", 3, 250, 0, false, OK, false, 681, false, QRO_STATE_PARTIALLY_DEGRADED, WARN},
    {VOLUME, "LD_EVENT", 3, 250, 0, false, WARN, false, 0, false, QRO_STATE_OPTIMAL, WARN},
    {VOLUME, "LD_EVENT", 4, 251, 0, false, OK, false, 681, false, QRO_STATE_DEGRADED, WARN},
    {VOLUME, "LD_EVENT", 4, 251, 0, false, WARN, false, 0, false, QRO_STATE_OPTIMAL, WARN},
    {VOLUME, "LD_EVENT", 5, 251, 0, false, CRIT, true, 681, false, QRO_STATE_OPTIMAL, CRIT},
    {VOLUME, "LD_EVENT", 4, 252, 0, false, WARN, false, 681, false, QRO_STATE_OFFLINE, CRIT},
    {VOLUME, "LD_EVENT", 4, 252, 0, false, CRIT, false, 0, false, QRO_STATE_OPTIMAL, CRIT},
    {VOLUME, "LD_EVENT", 4, 252, 0, false, CRIT, true, 681, false, QRO_STATE_OPTIMAL, CRIT},
    {VOLUME, "LD_EVENT", 4, 300, 0, false, OK, false, 0, false, QRO_STATE_OPTIMAL, OK},
    {VOLUME, "LD_EVENT", 4, 300, 0, false, OK, true, 681, false, QRO_STATE_FAILED, CRIT},
    {VOLUME, "LD_EVENT", 6, 252, 0, false, OK, true, 0, false, QRO_STATE_OPTIMAL, OK},
    // Drive.
    {DRIVE, "PD_EVENT", 3, 96, 0, false, OK, false, 539, true, QRO_STATE_PREDICTIVE_FAILURE, WARN},
    {DRIVE, "PD_EVENT", 3, 96, 0, true, WARN, false, 0, false, QRO_STATE_ONLINE, WARN},
    {DRIVE, "PD_EVENT", 2, 96, 0, false, OK, false, 0, false, QRO_STATE_ONLINE, OK},
    {DRIVE, "PD_EVENT", 3, 87, 0, true, OK, false, 539, true, QRO_STATE_PREDICTIVE_FAILURE, WARN},
    {DRIVE, "PD_EVENT", 2, 87, 0, false, OK, false, 539, true, QRO_STATE_PREDICTIVE_FAILURE, WARN},
    {DRIVE, "PD_EVENT", 2, 87, 0, false, WARN, false, 0, false, QRO_STATE_ONLINE, WARN},
    {DRIVE, "PD_EVENT", 2, 112, 0, false, OK, false, 538, false, QRO_STATE_OFFLINE, CRIT},
    {DRIVE, "PD_EVENT", 3, 112, 0, true, CRIT, false, 0, false, QRO_STATE_OFFLINE, CRIT},
    {DRIVE, "PD_EVENT", 2, 114, 17, false, OK, false, 538, true, QRO_STATE_FAILED, CRIT},
    {DRIVE, "PD_EVENT", 2, 114, 1, false, OK, false, 538, true, QRO_STATE_FAILED, CRIT},
    {DRIVE, "PD_EVENT", 2, 114, 16, false, CRIT, false, 0, false, QRO_STATE_OFFLINE, CRIT},
    {DRIVE, "PD_EVENT", 2, 114, 1, false, CRIT, false, 0, false, QRO_STATE_UNCONFIGURED_BAD, CRIT},
    {DRIVE, "PD_EVENT", 2, 114, 24, false, CRIT, false, 540, false, QRO_STATE_ONLINE, OK},
    {DRIVE, "PD_EVENT", 2, 114, 0x10014, false, WARN, false, 540, false, QRO_STATE_REBUILD, OK},
    {DRIVE, "PD_EVENT", 2, 114, 64, false, OK, false, 0, false, QRO_STATE_ONLINE, OK},
    {DRIVE, "PD_EVENT", 2, 114, 128, false, OK, false, 0, false, QRO_STATE_UNKNOWN, OK},
    {DRIVE, "PD_EVENT", 3, 114, 17, false, OK, false, 0, false, QRO_STATE_ONLINE, OK},
    {DRIVE, "PD_EVENT", 4, 500, 0, false, OK, false, 538, true, QRO_STATE_FAILED, CRIT},
    {DRIVE, "PD_EVENT", 5, 500, 0, true, CRIT, false, 0, false, QRO_STATE_ONLINE, CRIT},
    {DRIVE, "PD_EVENT", 4, 500, 0, false, CRIT, true, 538, true, QRO_STATE_FAILED, CRIT},
    {DRIVE, "PD_EVENT", 6, 500, 0, false, OK, true, 0, false, QRO_STATE_ONLINE, OK},
};

TEST_F(MegaRAIDEvents, EachEventRaisesItsIdFlagAndTextAndSetsItsStatus) {
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.locale) + " class " + std::to_string(row.cls) + " code " +
                     std::to_string(row.code) + " state " + std::to_string(row.newState) + " reported " +
                     std::to_string(row.reported) + (row.forwardAll ? " forwarding" : ""));
        // The configuration is written and read again for each row because forwarding is part of
        // the row.
        configure(row.forwardAll, false);
        // The three records have different types, so each branch is cast to their common base to
        // give the conditional expression one type.
        qroStatusInfo* unit = row.unit == DRIVE ? static_cast<qroStatusInfo*>(&drive())
                              : row.unit == VOLUME ? static_cast<qroStatusInfo*>(&volume())
                                                   : static_cast<qroStatusInfo*>(&controller->controllerInfo);
        // The start state is the good one of the unit even where the reported health is bad. A row
        // that ends online with critical health therefore shows that the event left the state
        // untouched.
        const QRO_RESOURCE_STATE start =
            row.unit == DRIVE ? QRO_STATE_ONLINE : row.unit == VOLUME ? QRO_STATE_OPTIMAL : QRO_STATE_RUNNING;
        setStatus(*unit, start, row.reported);
        QRO_SAS_EVENT_DETAIL e = event(row.locale, row.cls, row.code);
        e.newState = row.newState;
        // The fixture's volume has ID 1. The target is set for drive and controller rows too,
        // which must come out right regardless of it.
        e.ldTargetId = 1;
        if (row.bySerial) {
            // The drive is recorded in slot 3 while the event says 7, so a match can come from the
            // serial number alone. In the other branch the serial stays "NotAvailable" and slot 3
            // has to match.
            e.driveSerialNumber = "S1";  // in another slot than the record says
            e.enclosure = 252;
            e.slot = 7;
        } else {
            e.enclosure = 252;
            e.slot = 3;
        }
        const std::vector<Raised> raised = analyze(e);
        if (row.eventId == 0) {
            EXPECT_TRUE(raised.empty());
        } else {
            // Fatal, because the checks below read raised[0].
            ASSERT_EQ(raised.size(), 1u);
            EXPECT_EQ(raised[0].id, row.eventId);
            EXPECT_EQ(raised[0].service, row.service);
            EXPECT_EQ(raised[0].text, row.eventId == 540 ? std::string() : standardText(row.code));
            if (row.unit == DRIVE)
                EXPECT_EQ(raised[0].location, DRIVE_LOCATION);
            else if (row.unit == CONTROLLER)
                EXPECT_EQ(raised[0].location, CONTROLLER_LOCATION);
            else
                EXPECT_EQ(raised[0].location, "");
        }
        EXPECT_EQ(unit->getState(), row.state);
        EXPECT_EQ(unit->getHealth(), row.health);
        // Both health values must end up the same. They also started the same, so an event that
        // updated just one of them would show here.
        EXPECT_EQ(unit->getEventHealth(), row.health);
    }
}

TEST_F(MegaRAIDEvents, AVolumeEventRaisesWithItsMemberDrives) {
    // The volume refers to its member by serial number. The raised document must list the drive
    // under that number, in Drives beside the volume's own data.
    volume().addPhysicalDisk("S1");
    setStatus(volume(), QRO_STATE_OPTIMAL, OK);
    ASSERT_EQ(analyze(event("LD_EVENT", 4, 251)).size(), 0u);  // target -1: no volume
    EXPECT_TRUE(log.find("STOR_MR", "Ignoring CRITICAL/FATAL event (251, 4) received for VD[-1] absent").size() == 1);
    QRO_SAS_EVENT_DETAIL e = event("LD_EVENT", 4, 251);
    e.ldTargetId = 1;
    ASSERT_EQ(analyze(e).size(), 1u);
    // The payload list keeps growing during a test, so the newest event is its last entry.
    Json::Value doc = parseDocument(sentPayloads(rmc, "MPEventGen").back());
    EXPECT_EQ(doc["VariableData"]["Data"]["DurableName"].asString(), "VOL1");
    EXPECT_EQ(doc["VariableData"]["Data"]["Drives"][0]["SerialNumber"].asString(), "S1");
}

TEST_F(MegaRAIDEvents, VolumeCreatedAndDeletedAskForARebuildAndRaiseNothing) {
    // Code 138 is the creation. It must ask both for a new cache build and for an inventory push
    // after it, and it must stay silent although its class is 4.
    QRO_SAS_EVENT_DETAIL created = event("LD_EVENT", 4, 138);
    created.ldTargetId = 1;
    EXPECT_TRUE(analyze(created).empty());
    EXPECT_TRUE(log.has(LOG_DEBUG, "SAS_RM", "Signalling for inventory push to RMC on cache build."));
    EXPECT_TRUE(log.has(LOG_DEBUG, "SAS_RM", "Invalidating inventory cache."));
    EXPECT_FALSE(volume().getDeletedEventReceived());
    // Code 139 is the deletion. It marks the volume record and invalidates the cache, but does not
    // ask for a push.
    QRO_SAS_EVENT_DETAIL deleted = event("LD_EVENT", 2, 139);
    deleted.ldTargetId = 1;
    EXPECT_TRUE(analyze(deleted).empty());
    EXPECT_TRUE(volume().getDeletedEventReceived());
    EXPECT_TRUE(log.has(LOG_DEBUG, "SAS_RM", "Invalidating inventory cache."));
    // The log was cleared when the deletion was analyzed, so the request made by the creation is
    // no longer in it.
    EXPECT_FALSE(log.has(LOG_DEBUG, "SAS_RM", "Signalling for inventory push to RMC on cache build."));
}

TEST_F(MegaRAIDEvents, ADriveIsMatchedBySerialOverTheWholeListBeforeAnySlot) {
    // A second drive sits in the slot the event names; the event's serial is the first drive's.
    qroDiskInfo other;
    other.setSerialNumber("S2");
    other.setSlot("252:7");
    setStatus(other, QRO_STATE_ONLINE, OK);
    // Put in front on purpose. A search that tried serial and slot on one record after the other
    // would stop at S2, which sits in 252:7; the expected match is S1 at index 1, found by serial
    // number before slots are compared.
    controller->physicalDrives.insert(controller->physicalDrives.begin(), other);
    QRO_SAS_EVENT_DETAIL e = event("PD_EVENT", 4, 500);
    e.driveSerialNumber = "S1";
    e.enclosure = 252;
    e.slot = 7;
    ASSERT_EQ(analyze(e).size(), 1u);
    EXPECT_EQ(controller->physicalDrives[0].getHealth(), OK);
    EXPECT_EQ(controller->physicalDrives[1].getHealth(), CRIT);

    // A serial no record has: the slot decides.
    e.driveSerialNumber = "UNKNOWN";
    // The first event left S2 at health OK, so this one still finds a healthy drive and raises.
    ASSERT_EQ(analyze(e).size(), 1u);
    EXPECT_EQ(controller->physicalDrives[0].getHealth(), CRIT);

    // Neither: a line for warnings and worse.
    e.driveSerialNumber = "NotAvailable";
    // With no usable serial number and -1 for enclosure and slot there is nothing left to match,
    // and the event ends as a log line.
    e.enclosure = -1;
    e.slot = -1;
    EXPECT_TRUE(analyze(e).empty());
    EXPECT_TRUE(log.has(LOG_INFO, "STOR_MR",
                        "Ignoring CRITICAL/FATAL/WARNING event (500, 4) received for PD [NotAvailable] @ slot [-1] "
                        "absent in QRO inventory."));
}

TEST_F(MegaRAIDEvents, AnInsertedDriveIsReadFromTheCacheAndTakesItsSlot) {
    // The sample lists device 10 at 252:3 (firmware state 0, healthy) and 13 at 252:6 (failed).
    QRO_SAS_EVENT_DETAIL e = event("PD_EVENT", 2, 91);
    // The fixture's own drive S1 is recorded in this slot, so the cached drive has to take over
    // its record.
    e.enclosure = 252;
    e.slot = 3;
    std::vector<Raised> raised = analyze(e);
    ASSERT_EQ(raised.size(), 1u);
    EXPECT_EQ(raised[0].id, 540);
    EXPECT_FALSE(raised[0].service);
    EXPECT_EQ(raised[0].text, "");
    // Still one record: the drive read from the cache replaced S1 and was not added beside it.
    ASSERT_EQ(controller->physicalDrives.size(), 1u);
    EXPECT_EQ(drive().getSerialNumber(), "X0L0A0001TRV");
    EXPECT_TRUE(log.has(LOG_DEBUG, "SAS_RM", "Signalling for inventory push to RMC on cache build."));

    e.slot = 6;
    raised = analyze(e);
    ASSERT_EQ(raised.size(), 1u);
    EXPECT_EQ(raised[0].id, 538);
    // Unlike most 538 rows of the table, a drive found failed on insertion is not a service event.
    EXPECT_FALSE(raised[0].service);
    // Code 91 is 0x5b. The extra sentence stands between the description and the guide text,
    // joined with a full stop and a space.
    EXPECT_EQ(raised[0].text, "[Msg # 0x005b] desc. Drive is in Failed state" + std::string(GUIDE));
    ASSERT_EQ(controller->physicalDrives.size(), 2u);  // appended: no record had that slot
    EXPECT_EQ(controller->physicalDrives[1].getSerialNumber(), "WFK0E5F6");

    // The cache has no drive in slot 9, so there is nothing to describe: the event ends in a
    // warning and no document is sent.
    e.slot = 9;
    EXPECT_TRUE(analyze(e).empty());
    EXPECT_TRUE(log.has(LOG_WARNING, "STOR_MR",
                        "Unable to fetch inventory of newly inserted drive [Slot 9]; No drive event will be generated."));
}

TEST_F(MegaRAIDEvents, The9560GateWithholdsDriveAndVolumeEventsOnBrio) {
    // These two ids together with the platform family bring the card under the gate. The end of
    // the test changes the family alone, and the same volume event gets through.
    controller->chipsetID = 0x10E21000;
    controller->boardID = 0x40001000;
    qroUtils::platformFamily = "1590PID02020001";
    // Both events would raise on a healthy unit: class 4 code 251 gives 681 and class 4 code 500
    // gives 538, as the table shows. Silence below is therefore the work of the gate.
    QRO_SAS_EVENT_DETAIL ld = event("LD_EVENT", 4, 251);
    ld.ldTargetId = 1;
    QRO_SAS_EVENT_DETAIL pd = event("PD_EVENT", 4, 500);
    pd.enclosure = 252;
    pd.slot = 3;
    struct Case {
        bool disabled;
        const char* maker;
        bool passes;
        const char* line;  // its debug line, if any
    } cases[] = {
        {true, "TRV", false, nullptr},
        {false, "Other", false, "being installed on non-TRV system."},
        {false, "TRV", false, "or its hosting chassis not following I/O loading rules."},
    };
    // Switching the inspection off does not let the events through; they are withheld without a
    // line. With it on, the line gives the reason: first the other manufacturer, then, with the
    // expected one, the chassis and its loading rules.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.maker);
        configure(false, c.disabled);
        qroUtils::systemManufacturer = c.maker;
        EXPECT_TRUE(analyze(ld).empty());
        // Has to be checked before the drive event is analyzed, because analyze() clears the log.
        if (c.line) {
            EXPECT_EQ(log.find("STOR_MR", "Ignoring event [251] on LD [1] due to MegaRAID 9560 [0000:18:00.0] " +
                                              std::string(c.line)).size(), 1u);
        }
        EXPECT_TRUE(analyze(pd).empty());
        if (c.line) {
            EXPECT_EQ(log.find("STOR_MR", "Ignoring event [500] on PD [NotAvailable] @ slot [3] due to MegaRAID "
                                          "9560 [0000:18:00.0] " + std::string(c.line)).size(), 1u);
        } else {
            EXPECT_TRUE(log.find("STOR_MR", "Ignoring event").empty());
        }
    }
    // Another platform: no inspection.
    qroUtils::platformFamily = "1590PID03020101";
    // Code 251 raises nothing on a volume already at warning health, so the event here also shows
    // that the withheld ones left the volume's status as it was.
    EXPECT_EQ(analyze(ld).size(), 1u);
    // Controller events pass the gate's card as well.
    qroUtils::platformFamily = "1590PID02020001";
    EXPECT_EQ(analyze(event("CTRL_EVENT", 4, 1)).size(), 1u);
}

// Consistency checks: steps of one volume's checks, the event each end
// raises and what the previous state holds after it.
struct CCStep {
    uint32_t code;
    const char* description;
    int eventId;          // 0: none
    const char* detail;   // the optional detail in the text; null: no ", (" part
    // A step without an event is left before this is compared, which is why such steps carry -1.
    int previousResult;   // -1: not looked at
};

TEST_F(MegaRAIDEvents, ConsistencyChecksAccumulateAndEndWithOneEvent) {
    // In check 0 two corrected errors are counted, so "done" raises 1387 with the count 2; check 1
    // has no errors before "done" and raises 1388. Check 2 ends with 1385 and carries the text of
    // its first error report as detail. In check 6 code 64 comes before two parity errors, and the
    // text says "> 10" instead of 2. In the last check codes 14 and 305 leave no trace, so it ends
    // like a check without errors.
    const std::vector<std::vector<CCStep>> checks = {
        {{57, "corrected A", 0, nullptr, -1},
         {57, "corrected B", 0, nullptr, -1},
         {58, "done", 1387, "# Corrected medium errors = 2", 2}},
        {{58, "done", 1388, nullptr, 1}},
        {{60, "double", 0, nullptr, -1}, {56, "aborted", 1385, "double", 3}},
        {{56, "aborted", 1387, nullptr, 3}},
        {{63, "parity", 0, nullptr, -1}, {61, "failed", 1385, nullptr, 4}},
        {{59, "incon", 1387, nullptr, 2}},
        {{64, "too many", 0, nullptr, -1},
         {63, "parity", 0, nullptr, -1},
         {63, "parity", 0, nullptr, -1},
         {60, "double", 0, nullptr, -1},
         {59, "incon", 1387, "# Inconsistent parity > 10; # Uncorrectable multiple medium errors = 1", 2}},
        {{60, "double", 0, nullptr, -1}, {62, "uncor", 1385, "# Uncorrectable multiple medium errors = 1", 5}},
        {{62, "uncor", 1385, nullptr, 5}},
        {{57, "corrected", 0, nullptr, -1}, {198, "lost", 1387, nullptr, 3}},
        {{14, "progress", 0, nullptr, -1}, {305, "other", 0, nullptr, -1}, {58, "done", 1388, nullptr, 1}},
    };
    // All checks run on the same volume without a reset between them. Each one thus depends on the
    // check before it having cleared its counts, and adding or moving a check changes what the
    // next one starts from.
    for (size_t i = 0; i < checks.size(); ++i) {
        SCOPED_TRACE("check " + std::to_string(i));
        for (const CCStep& step : checks[i]) {
            SCOPED_TRACE(step.code);
            // The class is 2 throughout; the different outcomes come from the code and from what
            // the check has gathered so far.
            QRO_SAS_EVENT_DETAIL e = event("LD_EVENT", 2, step.code);
            e.ldTargetId = 1;
            e.eventDescription = step.description;
            const std::vector<Raised> raised = analyze(e);
            if (!step.eventId) {
                EXPECT_TRUE(raised.empty());
                continue;
            }
            ASSERT_EQ(raised.size(), 1u);
            EXPECT_EQ(raised[0].id, step.eventId);
            EXPECT_FALSE(raised[0].service);
            std::string text = "[Msg # " + int_to_hex(static_cast<int>(step.code)) + "] " + step.description;
            if (step.detail)
                text += std::string(", (") + step.detail + ")";
            EXPECT_EQ(raised[0].text, text + GUIDE);
            // An end event moves the finished check to the previous state and leaves an empty
            // current one. The result is therefore read from the previous state, while the current
            // one must be back to 0, no fault and no text.
            EXPECT_EQ(cc(false).getCCResult(), step.previousResult);
            EXPECT_EQ(cc(true).getCCResult(), 0);
            EXPECT_FALSE(cc(true).getCCFaultDetected());
            EXPECT_EQ(cc(true).getStateInfoString(), "");
        }
    }
    // The status table is not consulted for check events, even in its range.
    EXPECT_EQ(volume().getHealth(), OK);
}

TEST_F(MegaRAIDEvents, OnlyTheFirstErrorReportBecomesTheMessageAndCountsMoveOnEnd) {
    // Two reports of code 60 in one check: both count, but the message stays with the first.
    for (const char* d : {"first", "second"}) {
        QRO_SAS_EVENT_DETAIL e = event("LD_EVENT", 2, 60);
        e.ldTargetId = 1;
        e.eventDescription = d;
        analyze(e);
    }
    EXPECT_EQ(cc(true).getCCEventMessage(), "first");
    EXPECT_EQ(cc(true).getUncorrectableMultipleMediumErrorCount(), 2u);
    // The log now holds the lines of the second report alone, and they still show the first
    // message. The result is 0 because the check has not ended.
    EXPECT_TRUE(log.has(LOG_INFO, "LSIMR_CC_EVT_HNDLR", "MegaRAID CC State [VOL1] - New: [0], [true], [first]"));
    QRO_SAS_EVENT_DETAIL end = event("LD_EVENT", 2, 61);
    end.ldTargetId = 1;
    // Code 61 ends the check. The count 2 and the message must now be found in the previous state,
    // and the current count must be 0 again.
    analyze(end);
    EXPECT_EQ(cc(false).getUncorrectableMultipleMediumErrorCount(), 2u);
    EXPECT_EQ(cc(false).getCCEventMessage(), "first");
    EXPECT_EQ(cc(true).getUncorrectableMultipleMediumErrorCount(), 0u);
    // 198 writes no state lines.
    QRO_SAS_EVENT_DETAIL lost = event("LD_EVENT", 2, 198);
    lost.ldTargetId = 1;
    analyze(lost);
    EXPECT_TRUE(log.find("LSIMR_CC_EVT_HNDLR", "MegaRAID CC State").empty());
}

TEST_F(MegaRAIDEvents, AVolumeWithoutCheckStateIsSkippedWithALine) {
    // Takes away the check state that SetUp installed, leaving the volume record otherwise in
    // place.
    volume().cleanExistingObjReferences();
    QRO_SAS_EVENT_DETAIL e = event("LD_EVENT", 2, 58);
    e.ldTargetId = 1;
    EXPECT_TRUE(analyze(e).empty());
    EXPECT_TRUE(log.has(LOG_WARNING, "LSIMR_CC_EVT_HNDLR", "Volume [VOL1] has no consistency-check state"));
    // Other volume events still work.
    e.eventCode = 249;
    // Code 249 raises 683 when the volume was at warning health and nothing when it was healthy,
    // so the status has to be lowered first.
    setStatus(volume(), QRO_STATE_DEGRADED, WARN);
    EXPECT_EQ(analyze(e).size(), 1u);
}

TEST(MegaRAIDEventTexts, HexCodesAndTheThreeBuilders) {
    // The code is padded to at least four digits but not cut: 58 gives 0x003a and 65536 gives five
    // digits. A negative value appears as its 32-bit two's complement, so -1 is eight f's.
    EXPECT_EQ(int_to_hex(58), "0x003a");
    EXPECT_EQ(int_to_hex(0), "0x0000");
    EXPECT_EQ(int_to_hex(65535), "0xffff");
    EXPECT_EQ(int_to_hex(65536), "0x10000");
    EXPECT_EQ(int_to_hex(0xABCDE), "0xabcde");
    EXPECT_EQ(int_to_hex(-1), "0xffffffff");

    // Made with new because the object is given up through release() at the end.
    qroMegaRAIDController& c = *new qroMegaRAIDController;
    QRO_SAS_EVENT_DETAIL e;
    e.eventCode = 58;
    e.eventDescription = "D";
    std::string none, extra = "X", empty;
    EXPECT_EQ(c.getAddEventInfo(&e), std::string("[Msg # 0x003a] D") + GUIDE);
    EXPECT_EQ(c.getAddEventInfo(&e, extra), std::string("[Msg # 0x003a] D. X") + GUIDE);
    // The builders treat an empty string differently. As an extra text it still adds its full stop
    // and space, so the result reads "D. . Please refer"; as an optional detail it adds nothing,
    // as the next check shows.
    EXPECT_EQ(c.getAddEventInfo(&e, empty), std::string("[Msg # 0x003a] D. ") + GUIDE);
    EXPECT_EQ(c.getAddEventInfoWithOptionalDetail(&e, none), c.getAddEventInfo(&e));
    EXPECT_EQ(c.getAddEventInfoWithOptionalDetail(&e, extra), std::string("[Msg # 0x003a] D, (X)") + GUIDE);
    e.eventDescription.clear();
    e.eventCode = 0x12345;
    // An empty description leaves the space after the code in place, directly followed by the full
    // stop of the guide sentence. The code 0x12345 is shown with all five digits.
    EXPECT_EQ(c.getAddEventInfo(&e), std::string("[Msg # 0x12345] ") + GUIDE);
    c.release();
}

// A volume seen for the first time is reported as it is: an event that only
// repeats its library state raises nothing and leaves its state alone.
TEST_F(MegaRAIDEvents, AVolumeStartsWithTheStatusItWasFoundIn) {
    struct Case {
        int libraryState;  // 0 offline, 1 partially degraded, 2 degraded, 3 optimal
        uint32_t cls, code;
        int eventId;  // 0: none
        // Checked in the cases without an event too, where it must equal the state the library
        // reported.
        QRO_RESOURCE_STATE state;  // after
    };
    // An event raises something when it brings a change: a volume found degraded is silent on 251,
    // raises 681 on 252 and raises 683 on 249. Worse also covers milder, so a volume found offline
    // ignores 251 and stays offline.
    const Case cases[] = {
        {2, 3, 250, 0, QRO_STATE_DEGRADED},
        {2, 4, 251, 0, QRO_STATE_DEGRADED},
        {1, 3, 250, 0, QRO_STATE_PARTIALLY_DEGRADED},
        {1, 4, 251, 0, QRO_STATE_PARTIALLY_DEGRADED},
        {0, 4, 252, 0, QRO_STATE_OFFLINE},
        {0, 5, 251, 0, QRO_STATE_OFFLINE},
        {3, 2, 249, 0, QRO_STATE_OPTIMAL},
        {3, 3, 250, 681, QRO_STATE_PARTIALLY_DEGRADED},
        {3, 4, 251, 681, QRO_STATE_DEGRADED},
        {2, 4, 252, 681, QRO_STATE_OFFLINE},
        {2, 2, 249, 683, QRO_STATE_OPTIMAL},
        {0, 2, 249, 683, QRO_STATE_OPTIMAL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.libraryState) + " " + std::to_string(c.cls) + "/" + std::to_string(c.code));
        Json::Value s = qroSampleScenario();
        s["controllers"][0]["volumes"][0]["state"] = c.libraryState;
        // The order matters: load the changed scenario, build the cache from it, and then let a
        // new controller discover its volumes from that cache.
        ASSERT_EQ(control->load(qroJsonText(s).c_str()), 0);
        cache->cacheBuild("All");
        Probe* fresh = new Probe;
        fresh->setLibraryControllerId(0);
        std::vector<qroLogicalDiskInfo> volumes;
        // The returned list is not looked at; the checks below use the records that the controller
        // itself keeps.
        fresh->discoverLogicalDiskInventory(volumes);
        // analyze() works on the fixture's controller, so the new one takes its place for this one
        // call. It is swapped back before the first fatal check, so that TearDown releases the
        // fixture's own controller even if a check ends the test.
        std::swap(controller, fresh);
        QRO_SAS_EVENT_DETAIL e = event("LD_EVENT", c.cls, c.code);
        // Target 0 is the sample's first volume, whose state was set above, unlike the hand-made
        // volume with ID 1.
        e.ldTargetId = 0;
        const std::vector<Raised> raised = analyze(e);
        std::swap(controller, fresh);
        ASSERT_EQ(raised.size(), c.eventId ? 1u : 0u);
        if (c.eventId) {
            EXPECT_EQ(raised[0].id, c.eventId);
        }
        ASSERT_FALSE(fresh->logicalDisks.empty());
        EXPECT_EQ(fresh->logicalDisks[0].getState(), c.state);
        fresh->release();
    }
}

TEST_F(MegaRAIDEvents, StatusChangesOfDrivesAndVolumes) {
    // For drives the change of state decides. Offline and failed form one group: leaving it raises
    // 540, entering it raises 538 as a service event, and a move within it, such as offline to
    // failed, raises nothing. Moves among the other states are silent too, for example online to
    // degraded.
    struct DriveCase {
        QRO_RESOURCE_STATE before, now;
        int eventId;
        bool service;
    } drives[] = {
        {QRO_STATE_OFFLINE, QRO_STATE_ONLINE, 540, false},
        {QRO_STATE_FAILED, QRO_STATE_REBUILD, 540, false},
        {QRO_STATE_OFFLINE, QRO_STATE_UNCONFIGURED_BAD, 540, false},
        {QRO_STATE_ONLINE, QRO_STATE_FAILED, 538, true},
        {QRO_STATE_UNCONFIGURED_BAD, QRO_STATE_OFFLINE, 538, true},
        {QRO_STATE_OFFLINE, QRO_STATE_FAILED, 0, false},
        {QRO_STATE_ONLINE, QRO_STATE_DEGRADED, 0, false},
        {QRO_STATE_REBUILD, QRO_STATE_ONLINE, 0, false},
        {QRO_STATE_ONLINE, QRO_STATE_ONLINE, 0, false},
    };
    for (const DriveCase& c : drives) {
        SCOPED_TRACE(std::to_string(c.before) + " -> " + std::to_string(c.now));
        qroDiskInfo previous, current;
        previous.setState(c.before);
        previous.setHealth(OK);
        previous.setSlot("252:1");
        previous.setPhysicalLocation(DRIVE_LOCATION);
        current.setState(c.now);
        // Where the state stays the same the health is made to differ, which shows that a change
        // of health alone raises no drive event.
        current.setHealth(c.before == c.now ? CRIT : OK);
        // The current record has neither slot nor location here. Those in the event and in the log
        // line must therefore come from the previous record.
        current.setSlot("");
        log.clear();
        const size_t before = sentPayloads(rmc, "MPEventGen").size();
        // The return value says whether an event was raised. The current record comes first and
        // the previous one second.
        EXPECT_EQ(controller->generateEventOnStatusChange(&current, &previous), c.eventId != 0);
        const auto raised = log.find("STOR_MR", "Raising event ");
        if (c.eventId) {
            ASSERT_EQ(raised.size(), 1u);
            EXPECT_NE(raised[0].text.find("Raising event " + std::to_string(c.eventId) + " @ [" + DRIVE_LOCATION +
                                          "] (service event: " + (c.service ? "true" : "false")),
                      std::string::npos);
        } else {
            EXPECT_TRUE(raised.empty());
        }
        // Ties the log to what was sent: one document when an event is expected and none
        // otherwise.
        EXPECT_EQ(sentPayloads(rmc, "MPEventGen").size() - before, c.eventId ? 1u : 0u);
        // A changed state writes one line whether or not it raises an event, and the line says
        // which; an unchanged state writes none.
        if (c.before == c.now)
            EXPECT_TRUE(log.find("STOR_MR", "Controller [").empty());
        else
            EXPECT_EQ(log.find("STOR_MR", "Controller [SKC4060812] @ [0000:18:00.0]: Physical Drive @ [252:1, " +
                                              std::string(DRIVE_LOCATION) + "]: " +
                                              (c.eventId ? "Detected" : "Event not generated"))
                          .size(),
                      1u);
    }

    // Volumes are compared by health, not by state. Becoming critical raises 681 as a service
    // event and returning to OK raises 683, while a drop from OK to warning raises nothing and is
    // just logged.
    struct VolumeCase {
        QRO_RESOURCE_HEALTH before, now;
        int eventId;
        bool service;
    } volumes[] = {
        {OK, CRIT, 681, true}, {CRIT, OK, 683, false}, {WARN, OK, 683, false}, {OK, WARN, 0, false}, {OK, OK, 0, false},
    };
    for (const VolumeCase& c : volumes) {
        SCOPED_TRACE(std::to_string(c.before) + " -> " + std::to_string(c.now));
        qroLogicalDiskInfo previous, current;
        previous.setHealth(c.before);
        // The name is given to the previous record alone, so the VOL9 in the log line below has to
        // be taken from there.
        previous.setDurableName("VOL9");
        current.setHealth(c.now);
        // The same in each case, recoveries included, so the expected outcome cannot come from
        // this state.
        current.setState(QRO_STATE_DEGRADED);
        log.clear();
        EXPECT_EQ(controller->generateEventOnStatusChange(&current, &previous), c.eventId != 0);
        const auto raised = log.find("STOR_MR", "Raising event ");
        if (c.eventId) {
            ASSERT_EQ(raised.size(), 1u);
            // The brackets are empty because a volume has no physical location.
            EXPECT_NE(raised[0].text.find("Raising event " + std::to_string(c.eventId) + " @ [] (service event: " +
                                          (c.service ? "true" : "false")),
                      std::string::npos);
        } else {
            EXPECT_TRUE(raised.empty());
        }
        if (c.before != c.now && !c.eventId) {
            EXPECT_EQ(log.find("STOR_MR", "Controller [SKC4060812] @ [0000:18:00.0]: Logical Disk [VOL9]: Event not "
                                          "generated for status change.").size(),
                      1u);
        }
        if (c.before == c.now) {
            EXPECT_TRUE(log.find("STOR_MR", "Controller [").empty());
        }
    }
}

} // namespace
