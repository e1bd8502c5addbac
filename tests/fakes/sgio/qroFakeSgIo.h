#pragma once
// SG_IO stand-in: answers drive commands with canned replies instead of the
// kernel's SCSI generic driver. While one lives it is the transport of
// qroSgIo (the previous one is put back when it goes).
//
//   qroFakeSgIo sg;
//   sg.answer({0x12, 0x01, 0x80}, qroSgIoReply::ok({0x00, 0x80, 0x00, 0x04, 'S', 'N', '0', '1'}));
//   int fd = qroSgIo::open("sg3");           // any node opens unless missing()
//   ... get_unit_sn_from_device_vpd_pg80(fd) ...
//   sg.requests()[0].cdb                      // the command bytes sent
//
// A command is matched by the leading bytes of its command block, for one
// node or for every node; the latest matching answer wins. A command that no
// answer matches is refused the way a drive refuses an unknown command:
// CHECK CONDITION, fixed-format sense, ILLEGAL REQUEST, INVALID COMMAND
// OPERATION CODE.

#include "storage/scsi/qroSgIo.h"

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

using qroBytes = std::vector<std::uint8_t>;

struct qroSgIoReply {
    qroBytes data;                 // copied to the data buffer, at most dxfer_len bytes
    qroBytes sense;                // copied to the sense buffer, at most mx_sb_len bytes
    std::uint8_t status = 0;       // SCSI status (0x02 CHECK CONDITION)
    std::uint16_t hostStatus = 0;
    std::uint16_t driverStatus = 0;
    std::optional<int> resid;          // default: dxfer_len minus the data copied
    std::optional<unsigned> info;      // default: SG_INFO_CHECK when any status is non-zero
    int ioctlResult = 0;               // negative: the request itself fails...
    int ioctlErrno = 0;                // ...with this errno

    // A good completion with these reply bytes.
    static qroSgIoReply ok(qroBytes bytes);
    // CHECK CONDITION with fixed-format (0x70) or descriptor-format (0x72) sense.
    static qroSgIoReply checkCondition(std::uint8_t senseKey, std::uint8_t asc = 0, std::uint8_t ascq = 0,
                                       bool descriptorFormat = false);
    // The SG_IO request fails (-1) with this errno.
    static qroSgIoReply failedIoctl(int error);
};

// One exchange as the stand-in saw it.
struct qroSgIoRequest {
    std::string node;        // the node the descriptor was opened on; "" for a descriptor not opened here
    qroBytes cdb;            // cmd_len bytes
    int interfaceId = 0;
    int direction = 0;
    unsigned transferLength = 0;
    unsigned timeout = 0;
    unsigned maxSenseLength = 0;
    unsigned flags = 0;
};

// One controller request (plain ioctl) as the stand-in saw it.
struct qroSgIoControl {
    unsigned long request = 0;
    qroBytes argument;  // the first captureControl() bytes of the argument
};

class qroFakeSgIo : public qroSgIoTransport {
public:
    qroFakeSgIo();
    ~qroFakeSgIo() override;
    qroFakeSgIo(const qroFakeSgIo&) = delete;
    qroFakeSgIo& operator=(const qroFakeSgIo&) = delete;

    // Every node: commands whose block starts with cdbPrefix get reply.
    void answer(const qroBytes& cdbPrefix, const qroSgIoReply& reply);
    // One node only (wins over answers for every node).
    void answer(const std::string& node, const qroBytes& cdbPrefix, const qroSgIoReply& reply);
    // Opening this node fails with ENOENT.
    void missing(const std::string& node);

    std::vector<qroSgIoRequest> requests() const;
    void clearRequests();
    // Controller requests succeed (0) unless told otherwise; each records
    // the first `bytes` bytes of its argument.
    void controlResult(int result, int error = 0);
    void captureControl(std::size_t bytes);
    std::vector<qroSgIoControl> controls() const;

    // Descriptors handed out and not yet closed.
    std::size_t openCount() const;

    int open(const std::string& node) override;
    int exchange(int fd, sg_io_hdr_t* header) override;
    int close(int fd) override;
    int control(int fd, unsigned long request, void* argument) override;

private:
    struct Rule {
        std::optional<std::string> node;
        qroBytes prefix;
        qroSgIoReply reply;
    };
    struct Open {
        int fd;
        std::string node;
    };

    const qroSgIoReply* match(const std::string& node, const std::uint8_t* cdb, std::size_t length) const;

    mutable std::mutex lock_;
    std::vector<Rule> rules_;
    std::vector<std::string> missing_;
    std::vector<Open> open_;
    std::vector<qroSgIoRequest> requests_;
    std::vector<qroSgIoControl> controls_;
    int controlResult_ = 0;
    int controlErrno_ = 0;
    std::size_t controlCapture_ = 0;
    int nextFd_ = 1000;
};
