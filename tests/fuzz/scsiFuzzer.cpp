// Feeds arbitrary drive replies to every drive command's parser through the
// SG_IO stand-in (data, sense bytes, status and residual from the input), and
// the raw bytes to the page parsers that take a page directly.
//
// Input: [0] flags, [1..2] residual (signed, little-endian), [3] sense
// length, then the sense bytes, then the reply data.

#include "common/Logger.h"
#include "common/qroConfig.h"
#include "storage/scsi/qroScsiHealth.h"
#include "storage/scsi/qroScsiIdentity.h"
#include "tests/fakes/sgio/qroFakeSgIo.h"
#include "qroFuzzHost.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Every line formatted (debug included) and dropped.
void quietLogger() {
    qroFuzzHost& host = qroFuzzHost::get();
    const char conf[] = "{\"EnableDebugLog\": true, \"LoggingLevel\": \"Info\", \"QROLogLocation\": \"syslog\", "
                        "\"DebugLogLocation\": \"syslog\"}";
    host.write("/opt/diruze/vital/scsi-fuzz.conf", reinterpret_cast<const uint8_t*>(conf), sizeof conf - 1);
    CPlusPlusLogging::Logger::m_Instance =
        new CPlusPlusLogging::Logger(qroConfig(host.path("/opt/diruze/vital/scsi-fuzz.conf")));
}

// A heap copy of exactly size bytes, so reading past them shows.
char* exact(const uint8_t* data, size_t size) {
    char* copy = static_cast<char*>(malloc(size ? size : 1));
    if (copy && size)
        memcpy(copy, data, size);
    return copy;
}

void parsePages(const uint8_t* data, size_t size) {
    int out = 0;
    char* page = exact(data, size);
    sata_parse_current(page, size, &out);
    sata_parse_mcot(page, size, &out);
    free(page);
    // A temperature log page is its page length + 4 bytes.
    if (size >= 4 && size >= data[3] + 4u) {
        page = exact(data, data[3] + 4u);
        sas_parse_current(page);
        sas_parse_mcot(page);
        free(page);
    }
    // Standard inquiry data as get_identify_info hands it out.
    if (size >= 5 && size >= data[4] + 5u) {
        size_t length = data[4] + 5u;
        page = static_cast<char*>(calloc(1, length + 1));
        memcpy(page, data, length);
        free(inq_parse_vendor(page));
        free(inq_parse_prodID(page));
        free(inq_parse_rev(page, 4));
        free(inq_parse_rev(page, 255));
        inq_parse_type(page);
        free(page);
    }
}

void runCommands() {
    const int fd = 3;
    free(get_identify_info(fd));
    free(get_unit_sn_from_device_inquiry(fd));
    free(get_unit_sn_from_device_vpd_pg80(fd));
    is_unit_ssd(fd);
    get_scsi_disk_medium_rotation_rate(fd);
    get_unit_speed(fd);
    get_scsi_transport_protocol(fd);
    get_disk_capacity(fd);
    get_defect_data_size(fd, 0);
    char identify[512];
    size_t length = sizeof identify;
    get_ata_identify_device_info(fd, identify, &length);
    free(get_sata_DiskRev(fd));

    get_unit_temp(fd);
    get_sas_health(fd);
    if (char* temp = get_sas_temp(fd)) {
        sas_parse_current(temp);
        sas_parse_mcot(temp);
        free(temp);
    }
    get_sas_ssd_wear(fd);
    get_sas_pwron(fd);
    is_unit_smart(fd);
    char* page = nullptr;
    length = 0;
    if (get_sata_temp(fd, &page, &length) == 0) {
        int out = 0;
        sata_parse_current(page, length, &out);
        sata_parse_mcot(page, length, &out);
    }
    free(page);
    get_sata_ssd_wear(fd);
    int hours = 0;
    get_sata_pwron(fd, &hours);
    get_sata_health(fd);
    char d0[512];
    length = sizeof d0;
    get_sata_log_vpd_pgD0(fd, d0, &length);
    free(get_sata_sct_stat(fd));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool quiet = [] {
        quietLogger();
        return true;
    }();
    (void)quiet;
    parsePages(data, size);
    if (size < 4)
        return 0;
    const uint8_t flags = data[0];
    const int16_t resid = static_cast<int16_t>(data[1] | data[2] << 8);
    size_t senseLength = data[3] % 64;
    if (senseLength > size - 4)
        senseLength = size - 4;
    qroSgIoReply reply;
    reply.sense.assign(data + 4, data + 4 + senseLength);
    reply.data.assign(data + 4 + senseLength, data + size);
    reply.status = (flags & 0x01) ? 0x02 : 0;
    reply.driverStatus = (flags & 0x02) ? 0x08 : 0;
    reply.hostStatus = (flags & 0x04) ? 0x07 : 0;
    if (flags & 0x08)
        reply.resid = resid;
    if (flags & 0x10)
        reply.info = (flags & 0x20) ? SG_INFO_CHECK : SG_INFO_OK;
    if (flags & 0x40) {
        reply.ioctlResult = -1;
        reply.ioctlErrno = 5;
    }
    qroFakeSgIo sg;  // one per input: nothing piles up between runs
    sg.answer({}, reply);
    runCommands();
    return 0;
}
