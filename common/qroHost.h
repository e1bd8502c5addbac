#pragma once
// The one seam between the system and the host it runs on.
//
// Every fixed host path ("/opt/diruze/...", "/sys/...", "/dev/ipmi0", ...)
// is resolved through qroHost::path, and every host command line runs through
// qroHost::popen / qroHost::system (or qroHost::run, which also reads the
// output). In production the host root is empty and the runner is the
// default one, so paths and command lines are exactly the ones the system
// documents. Tests and the sample host set a root (the environment variable
// QRO_HOST_ROOT, read once, or setRoot) and may replace the command runner
// in-process.
//
// The default runner starts each command line with /bin/sh -c in a process
// group of its own and bounds it in time: past commandTimeLimit() the whole
// group is killed, the command line is logged, and the command reports a
// failure (status "killed by SIGKILL") from pclose / system. A stream of
// popen ends at that kill too (reads give the end of the output, writes
// fail), even when a child of another session still holds the pipe. The daemon's
// stop (cancelCommands) kills every running command's group the same way
// at once, and a command asked for afterwards fails without starting;
// only a command that must also run at the stop (systemAtStop) is spared,
// bounded by the shorter stop limit instead.

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

struct utsname;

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
    // A host command may run this long (scaled by qroClock) before it is killed.
    static constexpr long long kCommandTimeLimitSeconds = 60;
    // A time scale shortens the system's own waits, not the time a command
    // needs on a busy host: the scaled limit never goes under this.
    static constexpr long long kMinCommandTimeLimitSeconds = 10;
    // A command that runs at the stop (systemAtStop) has this long (scaled)
    // once the stop has come, never under kMinStopCommandLimitSeconds: less
    // than a stopping thread is waited for, so it still ends in time.
    static constexpr long long kStopCommandLimitSeconds = 5;
    static constexpr long long kMinStopCommandLimitSeconds = 2;
    // At most this much of one command's output is read (qroHost::run).
    static constexpr size_t kMaxCommandOutput = 4u << 20;

    // Root prepended to host paths; "" in production.
    static std::string root();
    // For in-process tests; also exports QRO_HOST_ROOT to child commands and
    // puts <root>/bin first on PATH.
    static void setRoot(const std::string& root);

    // Why the host root cannot be used: "" when it is unset or names an
    // existing directory, else the reason ("No such file or directory",
    // "not a directory"). The programs refuse to start under such a root, where no
    // path and no command of the host could be found.
    static std::string rootProblem();

    // hostPath must be absolute ("/opt/diruze/..."); returns root + hostPath.
    static std::string path(const std::string& hostPath);

    // Replaces the command runner; nullptr restores the default one.
    // The runner must outlive its use.
    static void setRunner(qroCommandRunner* runner);

    static FILE* popen(const std::string& command, const char* mode = "r");
    static int pclose(FILE* stream);
    static int system(const std::string& command);
    // system for a command that must run in every case, the stop too:
    // neither refused nor killed at once by cancelCommands, but killed once
    // stopCommandLimit() has passed since the stop (or since its start,
    // when it starts after the stop). A replaced runner runs it as system.
    static int systemAtStop(const std::string& command);

    // The stop: kills the process group of every command the default runner
    // has running (each fails as at its time limit) and refuses later ones
    // (popen gives nullptr, system -1, errno ECANCELED). resumeCommands
    // undoes the refusal.
    static void cancelCommands();
    static void resumeCommands();

    // kCommandTimeLimitSeconds scaled by qroClock, never under
    // kMinCommandTimeLimitSeconds.
    static std::chrono::milliseconds commandTimeLimit();
    // kStopCommandLimitSeconds scaled, never under kMinStopCommandLimitSeconds.
    static std::chrono::milliseconds stopCommandLimit();

    // What a status of pclose / system / run says, for log lines: "exit
    // status N", "killed by signal N", or "not started" for -1.
    static std::string statusText(int status);

    // Runs command and appends at most kMaxCommandOutput bytes of its output
    // (a warning says when the rest was cut: once for a command line until
    // its output fits again, then with the count of the cut runs between).
    // Returns the exit status as
    // pclose gives it, or -1 when the command could not be started.
    static int run(const std::string& command, std::string& output);

    // uname(2); under a host root whose etc/uname exists, that file's five
    // lines (sysname, nodename, release, version, machine) instead.
    // 0 on success, -1 (errno set) otherwise.
    static int uname(struct utsname& names);

    // (interface name, IPv4 address text) of every IPv4 interface address in
    // interface order; under a host root whose etc/ifaddrs exists, that file's
    // "name address" lines instead. false when they cannot be read.
    static bool ipv4Interfaces(std::vector<std::pair<std::string, std::string>>& out);
};
