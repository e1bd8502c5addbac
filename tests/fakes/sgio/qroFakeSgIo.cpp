/*
 * Plays the drive side of SG_IO from memory. Rules pair a command prefix with a canned reply;
 * exchange() notes the request, picks a rule through match() and fills the caller's header from
 * it, while control() notes plain ioctls and returns one preset result. Rules are not used up, so
 * set them before the command is sent and they keep answering. The state sits behind one
 * non-recursive mutex, so code that holds it must not call a method that locks it again.
 */
#include "qroFakeSgIo.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

qroSgIoReply qroSgIoReply::ok(qroBytes bytes) {
    qroSgIoReply reply;
    reply.data = std::move(bytes);
    return reply;
}

qroSgIoReply qroSgIoReply::checkCondition(std::uint8_t senseKey, std::uint8_t asc, std::uint8_t ascq,
                                          bool descriptorFormat) {
    qroSgIoReply reply;
    reply.status = 0x02;
    reply.driverStatus = 0x08;  // DRIVER_SENSE
    // The two formats put the same values in different places: key, asc and ascq sit at bytes 1,
    // 2, 3 in descriptor format, but at 2, 12, 13 in fixed format. Byte 7 counts the bytes after
    // it: 10 of the 18 fixed ones, 0 for the bare 8-byte descriptor header.
    if (descriptorFormat)
        reply.sense = {0x72, senseKey, asc, ascq, 0, 0, 0, 0};
    else
        reply.sense = {0x70, 0, senseKey, 0, 0, 0, 0, 10, 0, 0, 0, 0, asc, ascq, 0, 0, 0, 0};
    return reply;
}

// exchange() returns early on the negative result, so the caller's header and buffers stay as they
// were.
qroSgIoReply qroSgIoReply::failedIoctl(int error) {
    qroSgIoReply reply;
    reply.ioctlResult = -1;
    reply.ioctlErrno = error;
    return reply;
}

qroFakeSgIo::qroFakeSgIo() { qroSgIo::setTransport(this); }

qroFakeSgIo::~qroFakeSgIo() { qroSgIo::setTransport(nullptr); }

void qroFakeSgIo::answer(const qroBytes& cdbPrefix, const qroSgIoReply& reply) {
    std::lock_guard<std::mutex> guard(lock_);
    rules_.push_back({std::nullopt, cdbPrefix, reply});
}

void qroFakeSgIo::answer(const std::string& node, const qroBytes& cdbPrefix, const qroSgIoReply& reply) {
    std::lock_guard<std::mutex> guard(lock_);
    rules_.push_back({node, cdbPrefix, reply});
}

void qroFakeSgIo::missing(const std::string& node) {
    std::lock_guard<std::mutex> guard(lock_);
    missing_.push_back(node);
}

std::vector<qroSgIoRequest> qroFakeSgIo::requests() const {
    std::lock_guard<std::mutex> guard(lock_);
    return requests_;
}

void qroFakeSgIo::clearRequests() {
    std::lock_guard<std::mutex> guard(lock_);
    requests_.clear();
}

std::size_t qroFakeSgIo::openCount() const {
    std::lock_guard<std::mutex> guard(lock_);
    return open_.size();
}

int qroFakeSgIo::open(const std::string& node) {
    std::lock_guard<std::mutex> guard(lock_);
    if (std::find(missing_.begin(), missing_.end(), node) != missing_.end()) {
        errno = ENOENT;
        return -1;
    }
    // Numbers are not reused after close(), so a stale descriptor gets EBADF there instead of
    // hitting a newer open.
    int fd = nextFd_++;
    open_.push_back({fd, node});
    return fd;
}

int qroFakeSgIo::close(int fd) {
    std::lock_guard<std::mutex> guard(lock_);
    auto it = std::find_if(open_.begin(), open_.end(), [fd](const Open& o) { return o.fd == fd; });
    if (it == open_.end()) {
        errno = EBADF;
        return -1;
    }
    open_.erase(it);
    return 0;
}

// Walks the rules from newest to oldest. A rule for this node ends the search at once; the newest
// rule for all nodes is only remembered, as an older node rule may still follow. Prefix length
// gives no priority: {0x12} added after {0x12, 0x01, 0x80} hides it. The caller must hold lock_
// while using the result, which points into rules_.
const qroSgIoReply* qroFakeSgIo::match(const std::string& node, const std::uint8_t* cdb,
                                       std::size_t length) const {
    const qroSgIoReply* any = nullptr;
    for (auto it = rules_.rbegin(); it != rules_.rend(); ++it) {
        if (it->prefix.size() > length || !std::equal(it->prefix.begin(), it->prefix.end(), cdb))
            continue;
        if (it->node && *it->node == node)
            return &it->reply;
        if (!it->node && !any)
            any = &it->reply;
    }
    return any;
}

int qroFakeSgIo::exchange(int fd, sg_io_hdr_t* header) {
    static const qroSgIoReply unknownCommand = qroSgIoReply::checkCondition(0x05, 0x20, 0x00);
    std::lock_guard<std::mutex> guard(lock_);
    if (!header) {
        errno = EFAULT;
        return -1;
    }
    qroSgIoRequest request;
    auto opened = std::find_if(open_.begin(), open_.end(), [fd](const Open& o) { return o.fd == fd; });
    if (opened != open_.end())
        request.node = opened->node;
    if (header->cmdp && header->cmd_len)
        request.cdb.assign(header->cmdp, header->cmdp + header->cmd_len);
    request.interfaceId = header->interface_id;
    request.direction = header->dxfer_direction;
    request.transferLength = header->dxfer_len;
    request.timeout = header->timeout;
    request.maxSenseLength = header->mx_sb_len;
    request.flags = header->flags;
    // Recorded before the checks below, so refused and failing requests show up in requests() too.
    requests_.push_back(request);

    if (header->interface_id != 'S') {
        errno = ENOSYS;
        return -1;
    }
    const qroSgIoReply* found = match(request.node, request.cdb.data(), request.cdb.size());
    const qroSgIoReply& reply = found ? *found : unknownCommand;
    if (reply.ioctlResult < 0) {
        errno = reply.ioctlErrno;
        return reply.ioctlResult;
    }

    // A short buffer cuts the reply, and a null one counts as nothing copied, which the residual
    // below then reflects.
    std::size_t copied = std::min<std::size_t>(reply.data.size(), header->dxfer_len);
    if (copied && header->dxferp)
        std::memcpy(header->dxferp, reply.data.data(), copied);
    else
        copied = 0;
    std::size_t senseCopied = std::min<std::size_t>(reply.sense.size(), header->mx_sb_len);
    if (senseCopied && header->sbp)
        std::memcpy(header->sbp, reply.sense.data(), senseCopied);
    else
        senseCopied = 0;

    header->status = reply.status;
    header->masked_status = static_cast<unsigned char>((reply.status >> 1) & 0x7F);
    header->host_status = reply.hostStatus;
    header->driver_status = reply.driverStatus;
    header->sb_len_wr = static_cast<unsigned char>(senseCopied);
    // With 36 bytes asked for and an 8-byte reply, the residual is 28.
    header->resid = reply.resid ? *reply.resid : static_cast<int>(header->dxfer_len - copied);
    bool error = reply.status || reply.hostStatus || reply.driverStatus;
    header->info = reply.info ? *reply.info : (error ? SG_INFO_CHECK : SG_INFO_OK);
    header->duration = 1;
    return 0;
}

void qroFakeSgIo::controlResult(int result, int error) {
    std::lock_guard<std::mutex> guard(lock_);
    controlResult_ = result;
    controlErrno_ = error;
}

void qroFakeSgIo::captureControl(std::size_t bytes) {
    std::lock_guard<std::mutex> guard(lock_);
    controlCapture_ = bytes;
}

std::vector<qroSgIoControl> qroFakeSgIo::controls() const {
    std::lock_guard<std::mutex> guard(lock_);
    return controls_;
}

int qroFakeSgIo::control(int, unsigned long request, void* argument) {
    std::lock_guard<std::mutex> guard(lock_);
    qroSgIoControl seen;
    seen.request = request;
    // The size of the argument is unknown here, so captureControl() must not ask for more bytes
    // than the smallest argument passed. At 0, the default, the pointer is not read.
    if (argument && controlCapture_) {
        const std::uint8_t* bytes = static_cast<const std::uint8_t*>(argument);
        seen.argument.assign(bytes, bytes + controlCapture_);
    }
    controls_.push_back(seen);
    if (controlResult_ < 0)
        errno = controlErrno_;
    return controlResult_;
}
