#pragma once
// The one seam between the system and the host it runs on.
//
// Every fixed host path ("/opt/diruze/...", "/sys/...", "/dev/ipmi0", ...)
// is resolved through qroHost::path, and every host command line runs through
// qroHost::popen / qroHost::system. In production the host root is empty and
// the runner is the C library's, so paths and command lines are exactly the
// ones the system documents. Tests and the sample host set a root (the
// environment variable QRO_HOST_ROOT, read once, or setRoot) and may replace
// the command runner in-process.

#include <cstdio>
#include <string>

class qroCommandRunner {
public:
    virtual ~qroCommandRunner() = default;
    // Same contract as popen/pclose/system.
    virtual FILE* open(const std::string& command, const char* mode) = 0;
    virtual int close(FILE* stream) = 0;
    virtual int system(const std::string& command) = 0;
};

class qroHost {
public:
    // Root prepended to host paths; "" in production.
    static std::string root();
    // For in-process tests; also exports QRO_HOST_ROOT to child commands and
    // puts <root>/bin first on PATH.
    static void setRoot(const std::string& root);

    // hostPath must be absolute ("/opt/diruze/..."); returns root + hostPath.
    static std::string path(const std::string& hostPath);

    // Replaces the command runner; nullptr restores the default one.
    // The runner must outlive its use.
    static void setRunner(qroCommandRunner* runner);

    static FILE* popen(const std::string& command, const char* mode = "r");
    static int pclose(FILE* stream);
    static int system(const std::string& command);
};
