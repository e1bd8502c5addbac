#pragma once
// The pass-through convention shared by every drive command: one SG_IO
// version 3 request, built on the stack, judged by process_scsi_completion.

#include <scsi/sg.h>

#include <cstddef>
#include <cstdint>

// Judges a completed request. Sets transferred to the bytes received (the
// transfer length minus the residual, 0 for -7 and -9) and returns 0, -3
// (error indication), -7 (ILLEGAL REQUEST) or -9 (ABORTED COMMAND).
int process_scsi_completion(sg_io_hdr_t* header, size_t* transferred, const char* label);

// What one drive command is: its command block and transfer, its label for
// the completion check and its two failure lines ("... (%d, %d)" with the
// request's result and errno; the command failure line takes no argument).
struct qroScsiCommand {
    const char* label;
    std::uint8_t cdb[16];
    std::uint8_t cdbLength;
    std::uint32_t transferLength;
    std::uint32_t timeout;  // milliseconds
    const char* requestFailed;
    const char* commandFailed;
};

// One request on a caller's descriptor into a caller's buffer of at least
// the command's transfer length.
class qroScsiRequest {
public:
    qroScsiRequest(const qroScsiCommand& command, void* buffer);
    // Clears the buffers, sets the header and issues it: 0, or -2 after the
    // request-failure line.
    int send(int fd);
    // The completion check; a non-zero code comes back after the
    // command-failure line.
    int complete(size_t* transferred);
    // send, then complete.
    int run(int fd, size_t* transferred);

    const sg_io_hdr_t& header() const { return header_; }

private:
    const qroScsiCommand& command_;
    std::uint8_t* buffer_;
    std::uint8_t cdb_[16];
    std::uint8_t sense_[32];
    sg_io_hdr_t header_;
};

// Debug line of the drive utilities (module "SCSI_INFO").
__attribute__((format(printf, 2, 3))) void qroScsiDebug(int where, const char* format, ...);
