// Drive identity pass-through: serial numbers from VPD page 0x80, the
// maker's signature in the ATA log page 0xD0, and the retry counters that
// give each up after three failed rebuilds in a row.

#include "qroStoreLibTestSupport.h"

namespace {

using SL = qroStoreLibInterface;

// Runs the cache against scenarios of a single drive and checks what the pass-through reads leave
// in that drive's record. A test builds its scenario with withDrive, binds it, rebuilds with
// cacheBuild, then looks at the record through only and at the traffic through passThroughCount.
// bind empties the cache, so retry counters start from 0, while control->load swaps the scenario
// under a living cache and lets them run on. Tests that span several rebuilds therefore bind once
// and load afterwards.
class StoreLibPassThrough : public qroStoreLibTest {
protected:
    // One controller with one drive as given.
    static Json::Value withDrive(const char* drive) {
        Json::Value s;
        std::string errors;
        EXPECT_TRUE(qroJson::parse(std::string(R"({"controllers": [{"id": 0, "deviceId": "0x10e2", "drives": [)") +
                                       drive + "]}]}",
                                   s, errors))
            << errors;
        return s;
    }
    // Pass-through commands sent during the last rebuild.
    size_t passThroughCount() const {
        size_t n = 0;
        for (const slCommand& c : commands())
            n += c.type() == 6 && c.command() == 0;
        return n;
    }
    // Fetches the inventory anew into the fixture's drives and returns its first entry. The
    // reference holds only until the next call of only or drive, which reassigns that vector. An
    // empty list fails the count check without ending the test, so the static record is there to
    // keep the caller from indexing past the end.
    const SL::PD_INFO& only() {
        drives = cache->getPDInventoryForCtrl(0);
        EXPECT_EQ(drives.size(), 1u);
        static const SL::PD_INFO none;
        return drives.empty() ? none : drives[0];
    }
};

TEST_F(StoreLibPassThrough, SasSerialNumberFromVpdPage) {
    const struct {
        const char* what;
        const char* drive;
        // Blanks are dropped inside the text as well as at its ends, and a longer serial is cut to
        // its first 60 characters.
        const char* serial;
        // A serial in the drive information makes the read needless, hence 0. The SATA row still
        // expects 1: that command is the log page read for the vendor.
        size_t commands;
    } cases[] = {
        {"serial in the drive information: no pass-through",
         R"({"deviceId": 4, "interface": "SAS", "serial": "INQ1", "vpdSerial": "VPD1"})", "INQ1", 0},
        {"20 bytes padded with blanks",
         R"({"deviceId": 4, "interface": "SAS", "vpdSerial": "   ABC123   DEF456   "})", "ABC123DEF456", 1},
        {"longer than the 60 bytes the reply holds",
         R"({"deviceId": 4, "interface": "SAS", "vpdSerial": "0123456789012345678901234567890123456789012345678901234567890123456789"})",
         "012345678901234567890123456789012345678901234567890123456789", 1},
        {"SATA drive without one: no VPD read", R"({"deviceId": 4, "interface": "SATA", "logD0Signature": ""})", "", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(bind(withDrive(c.drive)), 1);
        cache->cacheBuild("All");
        EXPECT_EQ(only().serialNumber, c.serial);
        // A serial that was never asked for is no failed read: the SATA row ends without one and
        // its counter stays at 0.
        EXPECT_EQ(only().serialRetryCount, 0u);
        EXPECT_EQ(passThroughCount(), c.commands);
    }
}

// Three failed reads in a row at one position stop the reads there; a
// read that works sets the counter back.
TEST_F(StoreLibPassThrough, VpdRetriesAcrossRebuilds) {
    Json::Value s = withDrive(R"({"deviceId": 4, "enclosure": 32, "slot": 4, "interface": "SAS", "vpdSerial": "V4"})");
    Json::Value f;
    f["type"] = 6;
    f["command"] = 0;
    f["detail"] = 0x80;
    f["status"] = "0x8002";
    s["faults"].append(f);
    ASSERT_EQ(bind(s), 1);
    // Rebuilds 1, 2 and 3 each send one read and leave the counter at 1, 2 and 3. Rebuild 4 finds
    // it at 3, sends nothing and leaves it there.
    for (uint32_t rebuild = 1; rebuild <= 4; ++rebuild) {
        SCOPED_TRACE(rebuild);
        control->clear();
        cache->cacheBuild(rebuild == 1 ? "All" : "PD_EVENT");
        EXPECT_EQ(passThroughCount(), rebuild <= 3 ? 1u : 0u);
        EXPECT_EQ(only().serialRetryCount, rebuild <= 3 ? rebuild : 3u);
        EXPECT_EQ(only().serialNumber, "");
    }
    // The position is logged as [enclosure:slot], and the last bracket is the counter after the
    // failure, so this line comes from the third rebuild.
    EXPECT_TRUE(log.has(LOG_DEBUG, "LSI_INTERF",
                        "Unable to retrieve disk S/N from VPD Inquiry Page 0x80 for disk @ [32:4]. [3]"));
    EXPECT_TRUE(log.has(LOG_DEBUG, "LSI_INTERF", "ProcessLibCommandCall failed!! retVal 0x8002"));

    // The drive works again: once its counter is reset, the next read counts.
    s["faults"].clear();
    // Loaded without bind, which would empty the cache and lose the counter this part depends on.
    ASSERT_EQ(control->load(qroJsonText(s).c_str()), 0);
    cache->cacheBuild("PD_EVENT");
    // The drive would answer now, but a counter at 3 keeps the cache from asking, so only the
    // reset below brings the serial back.
    EXPECT_EQ(only().serialRetryCount, 3u);
    cache->resetSerialRetryCount(0, 4);
    cache->cacheBuild("PD_EVENT");
    EXPECT_EQ(only().serialNumber, "V4");
    EXPECT_EQ(only().serialRetryCount, 0u);
    EXPECT_TRUE(log.has(LOG_DEBUG, "LSI_INTERF", "Disk S/N from VPD Page 0x80 for disk @ [32:4]: [V4]"));

    // A drive at another position starts from 0.
    s["controllers"][0]["drives"][0]["slot"] = 5;
    s["faults"].append(f);
    ASSERT_EQ(control->load(qroJsonText(s).c_str()), 0);
    cache->cacheBuild("PD_EVENT");
    cache->cacheBuild("PD_EVENT");
    // Two failing rebuilds at slot 5, then one at slot 6 with the same device id and enclosure. A
    // counter that followed the device id would stand at 3 here; 1 shows that the new position
    // began from 0.
    s["controllers"][0]["drives"][0]["slot"] = 6;
    ASSERT_EQ(control->load(qroJsonText(s).c_str()), 0);
    cache->cacheBuild("PD_EVENT");
    EXPECT_EQ(only().serialRetryCount, 1u);
}

// The drive answering with a non-zero SCSI status.
TEST_F(StoreLibPassThrough, VpdReadRefusedByTheDrive) {
    const struct {
        const char* what;
        const char* fault;
    } cases[] = {
        {"check condition", R"({"type": 6, "command": 0, "scsiStatus": 2})"},
        {"the drive has no page 0x80", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Json::Value s = withDrive(R"({"deviceId": 4, "interface": "SAS"})");  // no page 0x80
        if (c.fault) {
            Json::Value f;
            std::string errors;
            ASSERT_TRUE(qroJson::parse(c.fault, f, errors));
            s["faults"].append(f);
            // With a serial there to be read, an empty result in this row can only come from the
            // refused command.
            s["controllers"][0]["drives"][0]["vpdSerial"] = "V4";
        }
        ASSERT_EQ(bind(s), 1);
        cache->cacheBuild("All");
        EXPECT_EQ(only().serialNumber, "");
        // A refusal by the drive counts towards the limit just as a failing library call does.
        EXPECT_EQ(only().serialRetryCount, 1u);
    }
    // The log is not cleared between the rows, so this holds if either of them wrote the line.
    EXPECT_TRUE(log.has(LOG_DEBUG, "LSI_INTERF", "ProcessLibCommandCall completed with SCSI status [0x2]."));
}

// The four signature characters start at byte 24 and so need 28 bytes; a reply of 27 is one short
// and counts as a failed read. KXD0 turns the vendor into TRV, while in the other rows the vendor
// from the drive information stays, with its blanks removed.
TEST_F(StoreLibPassThrough, SataVendorFromLogPage) {
    const struct {
        const char* what;
        const char* drive;
        const char* fault;
        const char* vendor;
        // Counts failed reads, not missing matches: a page that arrives with another signature
        // leaves 0.
        uint32_t retries;
    } cases[] = {
        {"signature at byte 24", R"({"deviceId": 4, "interface": "SATA", "vendor": "ATA", "logD0Signature": "KXD0"})",
         nullptr, "TRV", 0},
        {"another signature", R"({"deviceId": 4, "interface": "SATA", "vendor": "ATA", "logD0Signature": "ABCD"})",
         nullptr, "ATA", 0},
        {"27 bytes returned",
         R"({"deviceId": 4, "interface": "SATA", "vendor": "ATA", "logD0Signature": "KXD0", "logD0Length": 27})",
         nullptr, "ATA", 1},
        {"no log page", R"({"deviceId": 4, "interface": "SATA", "vendor": " A T A "})", nullptr, "ATA", 1},
        {"underrun with good SCSI status is accepted",
         R"({"deviceId": 4, "interface": "SATA", "vendor": "ATA", "logD0Signature": "KXD0"})",
         R"({"type": 6, "command": 0, "status": "0x4045", "fill": true})", "TRV", 0},
        {"overrun with good SCSI status is accepted",
         R"({"deviceId": 4, "interface": "SATA", "vendor": "ATA", "logD0Signature": "KXD0"})",
         R"({"type": 6, "command": 0, "status": "0x4044", "fill": true})", "TRV", 0},
        {"underrun with a bad SCSI status",
         R"({"deviceId": 4, "interface": "SATA", "vendor": "ATA", "logD0Signature": "KXD0"})",
         R"({"type": 6, "command": 0, "status": "0x4045", "fill": true, "scsiStatus": 2})", "ATA", 1},
        {"library failure", R"({"deviceId": 4, "interface": "SATA", "vendor": "ATA", "logD0Signature": "KXD0"})",
         R"({"type": 6, "command": 0, "status": "0x8002"})", "ATA", 1},
        {"no vendor anywhere", R"({"deviceId": 4, "interface": "SATA", "serial": "SN9", "slot": 3})", nullptr, "", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Json::Value s = withDrive(c.drive);
        if (c.fault) {
            Json::Value f;
            std::string errors;
            ASSERT_TRUE(qroJson::parse(c.fault, f, errors));
            s["faults"].append(f);
        }
        ASSERT_EQ(bind(s), 1);
        // Cleared for each row, so the check after the loop sees only the lines of the last one,
        // the drive with serial SN9 in slot 3.
        log.clear();
        cache->cacheBuild("All");
        EXPECT_EQ(only().vendor, c.vendor);
        EXPECT_EQ(only().vendorRetryCount, c.retries);
        // One command even where the read fails: the next attempt waits for the next rebuild.
        EXPECT_EQ(passThroughCount(), 1u);
    }
    EXPECT_TRUE(log.has(LOG_DEBUG, "LSI_INTERF",
                        "Could not retrieve Vendor information for Physical Drive[SerialNumber : SN9]in slot : 3"));
}

// The vendor counter follows the drive by position and serial number.
TEST_F(StoreLibPassThrough, VendorRetriesAcrossRebuilds) {
    // The drive has no log page, so the read fails without a fault in the scenario. It is a SATA
    // drive with its serial given, so the log page read is the only pass-through to count.
    Json::Value s = withDrive(R"({"deviceId": 4, "slot": 2, "interface": "SATA", "serial": "SA1", "vendor": "ATA"})");
    ASSERT_EQ(bind(s), 1);
    for (uint32_t rebuild = 1; rebuild <= 4; ++rebuild) {
        SCOPED_TRACE(rebuild);
        control->clear();
        cache->cacheBuild(rebuild == 1 ? "All" : "PD_EVENT");
        EXPECT_EQ(passThroughCount(), rebuild <= 3 ? 1u : 0u);
        EXPECT_EQ(only().vendorRetryCount, rebuild <= 3 ? rebuild : 3u);
        // Giving up on the log page does not cost the drive the vendor it reported itself.
        EXPECT_EQ(only().vendor, "ATA");
    }
    EXPECT_TRUE(log.has(LOG_DEBUG, "LSI_INTERF", "Could not retrieve VPD Page D0 [3]"));
    // Another drive in that bay starts afresh.
    s["controllers"][0]["drives"][0]["serial"] = "SA2";
    // Slot and device id stay the same and only the serial differs. Had the counter of 3 been
    // carried over, no read would be sent and the vendor would remain ATA; TRV proves that the
    // page was read.
    s["controllers"][0]["drives"][0]["logD0Signature"] = "KXD0";
    ASSERT_EQ(control->load(qroJsonText(s).c_str()), 0);
    cache->cacheBuild("PD_EVENT");
    EXPECT_EQ(only().vendor, "TRV");
    EXPECT_EQ(only().vendorRetryCount, 0u);
}

} // namespace
