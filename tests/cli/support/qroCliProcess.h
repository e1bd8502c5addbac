#pragma once
// Runs the built qroCli as a child process under a host root and collects
// what it printed and its exit status.

#include <string>
#include <sys/types.h>
#include <vector>

struct qroCliRun {
    std::string out;     // standard output
    std::string err;     // standard error
    int exitStatus = -1; // exit status, or 1000 + wait status when killed
    pid_t pid = -1;
};

// env entries ("NAME=value") are all the child gets besides QRO_HOST_ROOT.
qroCliRun runQroCli(const std::string& program, const std::string& root, const std::vector<std::string>& args,
                    const std::vector<std::string>& env);
