// The lines the drive utilities write: module "SCSI_INFO", debug lines only
// with debug logging on, the Device Statistics warning at warning level.

#include "common/Logger.h"
#include "common/qroConfig.h"
#include "storage/scsi/qroScsiHealth.h"
#include "storage/scsi/qroScsiIdentity.h"

#include "qroScsiTestSupport.h"
#include "qroSyslogCapture.h"
#include "qroTempHostRoot.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <vector>

namespace {

using namespace qroScsiTest;
using ::testing::HasSubstr;
using ::testing::Not;

// Replaces the process's logger; the replaced ones stay reachable.
void useLogger(const qroTempHostRoot& root, bool debug) {
    // Both destinations are syslog, so one capture sees warnings and debug lines alike. Only the
    // debug switch varies; the level stays at Warning.
    root.write("/etc/scsi-log.conf", std::string("{\"EnableDebugLog\": ") + (debug ? "true" : "false") +
                                         ", \"LoggingLevel\": \"Warning\", \"QROLogLocation\": \"syslog\", "
                                         "\"DebugLogLocation\": \"syslog\"}");
    // The vector is reached through a static pointer, so it is not destroyed at exit along with
    // other statics.
    static auto* replaced = new std::vector<CPlusPlusLogging::Logger*>;
    replaced->push_back(CPlusPlusLogging::Logger::m_Instance);
    CPlusPlusLogging::Logger::m_Instance = new CPlusPlusLogging::Logger(qroConfig(root.path("/etc/scsi-log.conf")));
}

// Byte 8 is the log address, 04h, and byte 10 the page within it, 05h; both numbers come back in
// the expected messages.
const qroBytes kTemperatureStatistics = {0x85, 0x09, 0x0E, 0, 0, 0, 0x01, 0, 0x04, 0, 0x05};

TEST(ScsiLogTest, DebugLinesTellWhatFailed) {
    qroTempHostRoot root;
    useLogger(root, true);
    qroSyslogCapture syslog;
    qroFakeSgIo sg;

    sg.answer({0x4D, 0x00, 0x6F}, qroSgIoReply::failedIoctl(EIO));
    EXPECT_EQ(get_unit_temp(3), -2);
    // The pair in brackets is the ioctl's return value and errno; EIO is 5.
    EXPECT_THAT(syslog.text(), HasSubstr("SCSI_INFO: IOCTL for LOG SENSE(6Fh) failed. (-1, 5)"));

    sg.answer({0x4D, 0x00, 0x6F}, qroSgIoReply::checkCondition(0x05, 0x24));
    EXPECT_EQ(get_sas_health(3), -7);
    EXPECT_THAT(syslog.text(), HasSubstr("SCSI_INFO: SAS Health Response: 00 00 00"));
    // The dump repeats the simulated reply: sense key 05h is the third byte and the additional
    // code 24h the thirteenth of the 18 reported by sb_len_wr. With resid equal to dxfer_len
    // nothing was transferred, which is why the response above is all zeros.
    EXPECT_THAT(syslog.text(),
                HasSubstr("get_sas_health: sgiob: info=[0x1]; masked_status=[0x1]; host_status=[0x0]; "
                          "driver_status=[0x8]; status=[0x2]; sb_len_wr=[18]; dxfer_len=[98]; resid=[98]\n"
                          "    Sense data: 70 00 05 00 00 00 00 0a 00 00 00 00 24 00 00 00 00 00"));
    EXPECT_THAT(syslog.text(), HasSubstr("SCSI_INFO: LOG SENSE(6Fh) command failed."));

    // The page claims 12 bytes after its four-byte header, so 16 are needed and only 12 come.
    sg.answer({0x12, 0x01, 0x80}, qroSgIoReply::ok(bytesAt(12, {{1, 0x80}, {3, 12}})));
    EXPECT_EQ(take(get_unit_sn_from_device_vpd_pg80(3)), std::nullopt);
    EXPECT_THAT(syslog.text(), HasSubstr("IOCTL for VPD page 80 inquiry returned 12 bytes. (Min expected: 16)"));

    sg.answer(kTemperatureStatistics, qroSgIoReply::checkCondition(0x0B));
    char* page = nullptr;
    size_t length = 0;
    EXPECT_EQ(get_sata_temp(3, &page, &length), -9);
    // The 5 in brackets is the statistics page that get_sata_temp asked for.
    EXPECT_THAT(syslog.text(), HasSubstr("get_sata_log(5): sgiob:"));
    EXPECT_THAT(syslog.text(), HasSubstr("SCSI_INFO: ATA DEV STAT LOG(5) command failed."));
}

TEST(ScsiLogTest, UnsupportedStatisticsPageIsAWarningAndStillReturned) {
    qroTempHostRoot root;
    useLogger(root, false);
    qroSyslogCapture syslog;
    qroFakeSgIo sg;
    sg.answer(kTemperatureStatistics, qroSgIoReply::ok(bytesAt(512, {{2, 0x05}})));
    char* page = nullptr;
    size_t length = 0;
    // The warning does not turn into an error: the call returns 0 and hands over the full 512-byte
    // page, which the caller has to free.
    EXPECT_EQ(get_sata_temp(3, &page, &length), 0);
    EXPECT_EQ(length, 512u);
    free(page);
    EXPECT_THAT(syslog.text(),
                HasSubstr("SCSI_INFO: The requested page 05 is not supported by Device Statistics Log(04h)"));
    // Debug lines stay out without debug logging.
    sg.answer({0x4D}, qroSgIoReply::failedIoctl(EIO));
    // The prefix is the operation code alone, so the failure applies whichever log page is
    // requested. The caller still learns of it through -2 even though no debug line is written.
    EXPECT_EQ(get_sas_pwron(3), -2);
    EXPECT_THAT(syslog.text(), Not(HasSubstr("IOCTL for LOG SENSE")));
}

} // namespace
