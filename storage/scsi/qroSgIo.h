#pragma once
// The one way drive commands reach the kernel's SCSI generic driver: open a
// node by name, exchange one SG_IO request header on its descriptor, close.
//
// In production the transport is the kernel's ("/dev/<node>" under the host
// root, opened read-write and non-blocking; ioctl(SG_IO); a plain ioctl for
// controller requests). Tests install a transport of their own that answers
// with canned replies.

#include <scsi/sg.h>

#include <string>

class qroSgIoTransport {
public:
    virtual ~qroSgIoTransport() = default;
    // Same contracts as open(2), ioctl(fd, SG_IO, header) and close(2):
    // a negative result with errno set on failure.
    virtual int open(const std::string& node) = 0;
    virtual int exchange(int fd, sg_io_hdr_t* header) = 0;
    virtual int close(int fd) = 0;
    // ioctl(fd, request, argument) for controller requests (CSMI) on a
    // descriptor the caller opened itself.
    virtual int control(int fd, unsigned long request, void* argument);
};

class qroSgIo {
public:
    // Opens the SCSI generic node ("sg3"); -1 with errno when the name is not
    // a plain node name (empty, ".", "..", or holding a '/') or it cannot be
    // opened.
    static int open(const char* node);
    static int exchange(int fd, sg_io_hdr_t* header);
    static int close(int fd);
    static int control(int fd, unsigned long request, void* argument);

    // Replaces the transport; nullptr restores the kernel's. The transport
    // must outlive its use.
    static void setTransport(qroSgIoTransport* transport);
};
