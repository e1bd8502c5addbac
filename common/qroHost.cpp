#include "common/qroHost.h"

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <cerrno>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Like system(), but without touching the caller's signal dispositions: the
// C library's system() ignores SIGINT while its command runs and then puts
// back what it found, which can drop a handler another thread installs
// meanwhile (the daemon's stop handler).
int spawnShell(const std::string& command) {
    const char* argv[] = {"sh", "-c", command.c_str(), nullptr};
    pid_t pid;
    if (posix_spawn(&pid, "/bin/sh", nullptr, nullptr, const_cast<char* const*>(argv), environ) != 0)
        return -1;
    int status;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return -1;
    }
    return status;
}

class DefaultRunner : public qroCommandRunner {
public:
    FILE* open(const std::string& command, const char* mode) override { return ::popen(command.c_str(), mode); }
    int close(FILE* stream) override { return ::pclose(stream); }
    int system(const std::string& command) override { return spawnShell(command); }
};

DefaultRunner defaultRunner;
std::atomic<qroCommandRunner*> activeRunner{&defaultRunner};

// Function-local so that static initialisers of other units may use the seam.
struct RootState {
    std::mutex mutex;
    bool read = false;
    std::string root;
};
RootState& state() {
    static RootState s;
    return s;
}

// Fake host commands live in <root>/bin; put them ahead of the real ones.
void prependBinToPath(const std::string& root) {
    if (root.empty())
        return;
    std::string bin = root + "/bin";
    struct stat st;
    if (stat(bin.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return;
    const char* old = getenv("PATH");
    std::string value = bin + ":" + (old ? old : "/usr/bin:/bin");
    setenv("PATH", value.c_str(), 1);
}

std::string normalised(std::string root) {
    while (!root.empty() && root.back() == '/')
        root.pop_back();
    return root;
}

} // namespace

std::string qroHost::root() {
    RootState& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (!s.read) {
        s.read = true;
        const char* env = getenv("QRO_HOST_ROOT");
        s.root = normalised(env ? env : "");
        prependBinToPath(s.root);
    }
    return s.root;
}

void qroHost::setRoot(const std::string& root) {
    RootState& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.read = true;
    s.root = normalised(root);
    // Fake host commands started from here must see the same root.
    if (s.root.empty())
        unsetenv("QRO_HOST_ROOT");
    else
        setenv("QRO_HOST_ROOT", s.root.c_str(), 1);
    prependBinToPath(s.root);
}

std::string qroHost::path(const std::string& hostPath) {
    return root() + hostPath;
}

void qroHost::setRunner(qroCommandRunner* runner) {
    activeRunner.store(runner ? runner : &defaultRunner);
}

FILE* qroHost::popen(const std::string& command, const char* mode) {
    root(); // make sure PATH holds the fake commands before the first run
    return activeRunner.load()->open(command, mode);
}

int qroHost::pclose(FILE* stream) {
    return activeRunner.load()->close(stream);
}

int qroHost::system(const std::string& command) {
    root();
    return activeRunner.load()->system(command);
}
