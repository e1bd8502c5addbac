/*
 * Issues one SG_IO request and turns its outcome into a result code and a byte count. send()
 * builds the header and submits it, complete() passes the finished header to
 * process_scsi_completion, and run() chains the two. The constructor does not initialise the
 * header, so complete() and header() have meaning only after send(). The request keeps a reference
 * to its command and pointers to its own sense and command bytes, so the command and the buffer
 * must outlive it and it must not be copied between the two steps.
 */
#include "storage/scsi/qroScsiCommand.h"

#include "common/qroLogLine.h"
#include "storage/scsi/qroScsiInfo.h"
#include "storage/scsi/qroSgIo.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

using namespace qroScsiInfo;

namespace {

const char* const kModule = "SCSI_INFO";

// Bytes received: never more than asked for, whatever residual the driver
// reports (a negative or oversized one included).
size_t receivedCount(const sg_io_hdr_t& header) {
    if (header.resid <= 0)
        return header.dxfer_len;
    // The residual is what the driver did not transfer: of 252 bytes asked for, a residual of 216
    // leaves 36 received.
    unsigned residual = static_cast<unsigned>(header.resid);
    return residual >= header.dxfer_len ? 0 : header.dxfer_len - residual;
}

} // namespace

void qroScsiDebug(int where, const char* format, ...) {
    va_list args;
    va_start(args, format);
    qrolog::vline(qrolog::Level::Debug, kModule, where, format, args);
    va_end(args);
}

int process_scsi_completion(sg_io_hdr_t* header, size_t* transferred, const char* label) {
    *transferred = 0;
    if ((header->info & SG_INFO_OK_MASK) == SG_INFO_OK) {
        *transferred = receivedCount(*header);
        return 0;
    }
    size_t senseLength = header->sbp ? header->sb_len_wr : 0;
    // The driver's sense count is capped at the sense buffer's size, so the reads below stay
    // inside it.
    if (senseLength > header->mx_sb_len)
        senseLength = header->mx_sb_len;
    const std::uint8_t* sense = static_cast<const std::uint8_t*>(static_cast<void*>(header->sbp));

    if (qrolog::enabled(qrolog::Level::Debug)) {
        char senseText[256] = "";
        if (senseLength) {
            int used = snprintf(senseText, sizeof senseText, "\n    Sense data:");
            // snprintf returns the length it wanted, not what it wrote, so the loop must stop
            // before the remaining size would wrap around.
            for (size_t i = 0; i < senseLength && used > 0 && static_cast<size_t>(used) < sizeof senseText; ++i)
                used += snprintf(senseText + used, sizeof senseText - used, " %02x", sense[i]);
        }
        qroScsiDebug(__LINE__,
                     "%s: sgiob: info=[0x%x]; masked_status=[0x%x]; host_status=[0x%x]; driver_status=[0x%x]; "
                     "status=[0x%x]; sb_len_wr=[%d]; dxfer_len=[%u]; resid=[%d]%s",
                     label, header->info, header->masked_status, header->host_status, header->driver_status,
                     header->status, header->sb_len_wr, header->dxfer_len, header->resid, senseText);
    }

    if ((header->driver_status & SG_DRIVER_SENSE) || (header->status & SCSI_STATUS_CHECK_CONDITION)) {
        // The sense key sits in the low four bits of byte 2 in fixed format and of byte 1 in
        // descriptor format, which is why two bytes are enough for the latter. A fixed-format byte
        // 2 of 0x25 gives key 5. The key stays -1 when no format matches, and the result is then
        // the general failure code.
        int key = -1;
        if (senseLength >= 3) {
            if (sense[0] == SENSE_FIXED_CURRENT)
                key = sense[2] & 0x0F;
            else if (sense[0] == SENSE_DESCRIPTOR_CURRENT)
                key = sense[1] & 0x0F;
        } else if (senseLength == 2 && sense[0] == SENSE_DESCRIPTOR_CURRENT) {
            key = sense[1] & 0x0F;
        }
        if (key == SENSE_KEY_ILLEGAL_REQUEST)
            return SCSI_RESULT_ILLEGAL_REQUEST;
        if (key == SENSE_KEY_ABORTED_COMMAND)
            return SCSI_RESULT_ABORTED_COMMAND;
    }
    *transferred = receivedCount(*header);
    return SCSI_RESULT_COMMAND_FAILED;
}

qroScsiRequest::qroScsiRequest(const qroScsiCommand& command, void* buffer)
    : command_(command), buffer_(static_cast<std::uint8_t*>(buffer)) {}

int qroScsiRequest::send(int fd) {
    std::memset(&header_, 0, sizeof header_);
    std::memset(sense_, 0, sizeof sense_);
    // Zeroing the reply lets callers log its first bytes before they know how many arrived.
    std::memset(buffer_, 0, command_.transferLength);
    std::memcpy(cdb_, command_.cdb, sizeof cdb_);
    header_.interface_id = 'S';
    header_.dxfer_direction = SG_DXFER_FROM_DEV;
    header_.cmd_len = command_.cdbLength;
    header_.mx_sb_len = sizeof sense_;
    header_.dxfer_len = command_.transferLength;
    header_.dxferp = buffer_;
    header_.cmdp = cdb_;
    header_.sbp = sense_;
    header_.timeout = command_.timeout;
    int result = qroSgIo::exchange(fd, &header_);
    if (result < 0) {
        // The command's own text is the format here, so it must take exactly two integers. errno
        // is read before the logging code can change it.
        qroScsiDebug(__LINE__, command_.requestFailed, result, errno);
        return SCSI_RESULT_IOCTL_FAILED;
    }
    return 0;
}

int qroScsiRequest::complete(size_t* transferred) {
    int code = process_scsi_completion(&header_, transferred, command_.label);
    if (code != 0)
        qroScsiDebug(__LINE__, "%s", command_.commandFailed);
    return code;
}

int qroScsiRequest::run(int fd, size_t* transferred) {
    int code = send(fd);
    // When send fails, transferred is left untouched, so callers initialise it themselves.
    return code != 0 ? code : complete(transferred);
}
