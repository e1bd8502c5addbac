/*
 * Passes open, SG_IO exchange, control and close calls to the one installed transport, which is
 * the kernel's until another is set. Node names are checked before a transport sees them. The
 * transport pointer is process-wide and read anew on each call, so a descriptor must be closed
 * before the transport that opened it is replaced.
 */
#include "storage/scsi/qroSgIo.h"

#include "common/qroHost.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

// Not pure, so a transport that does not override it still sends controller requests to the real
// ioctl.
int qroSgIoTransport::control(int fd, unsigned long request, void* argument) {
    return ::ioctl(fd, request, argument);
}

namespace {

class KernelTransport : public qroSgIoTransport {
public:
    int open(const std::string& node) override {
        return ::open(qroHost::path("/dev/" + node).c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    }
    int exchange(int fd, sg_io_hdr_t* header) override { return ::ioctl(fd, SG_IO, header); }
    int close(int fd) override { return ::close(fd); }
};

KernelTransport kernelTransport;
std::atomic<qroSgIoTransport*> current{&kernelTransport};

bool plainNodeName(const char* node) {
    return node && *node && std::strcmp(node, ".") != 0 && std::strcmp(node, "..") != 0 &&
           std::strchr(node, '/') == nullptr;
}

} // namespace

int qroSgIo::open(const char* node) {
    if (!plainNodeName(node)) {
        errno = EINVAL;
        return -1;
    }
    return current.load()->open(node);
}

int qroSgIo::exchange(int fd, sg_io_hdr_t* header) { return current.load()->exchange(fd, header); }

int qroSgIo::close(int fd) { return current.load()->close(fd); }

int qroSgIo::control(int fd, unsigned long request, void* argument) {
    return current.load()->control(fd, request, argument);
}

void qroSgIo::setTransport(qroSgIoTransport* transport) {
    current.store(transport ? transport : &kernelTransport);
}
