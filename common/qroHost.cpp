#include "common/qroHost.h"

#include "common/qroClock.h"
#include "common/qroLogCut.h"
#include "common/qroLogLine.h"
#include "common/qroPosixIo.h"

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <ifaddrs.h>
#include <map>
#include <memory>
#include <new>
#include <mutex>
#include <set>
#include <netinet/in.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

const char* const MODULE = "QRO_HOST";

// Status pclose/system give for a command killed at its time limit.
const int kKilledStatus = SIGKILL;

// Starts "/bin/sh -c command" as the leader of a new process group, with
// the signals a child expects (no inherited mask, default dispositions), so
// the daemon's blocked stop signals and handlers never reach it. childFd, when
// not -1, becomes the child's descriptor targetFd. The C library's system()
// is not used: it ignores SIGINT while its command runs and then puts back
// what it found, which can drop a handler another thread installs meanwhile.
pid_t spawnShell(const std::string& command, int childFd, int targetFd) {
    const char* argv[] = {"sh", "-c", command.c_str(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    if (childFd >= 0)
        posix_spawn_file_actions_adddup2(&actions, childFd, targetFd);
    sigset_t none;
    sigemptyset(&none);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int sig : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGCHLD, SIGALRM, SIGUSR1, SIGUSR2})
        sigaddset(&defaults, sig);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = -1;
    int rc = posix_spawn(&pid, "/bin/sh", &actions, &attributes, const_cast<char* const*>(argv), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        errno = rc;
        return -1;
    }
    return pid;
}

// A pipe the watch of a command writes one byte into when it kills the
// command; its read end then stays readable.
struct KillSignal {
    KillSignal() {
        if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0)
            throw std::runtime_error("no pipe");
    }
    ~KillSignal() {
        ::close(fds[0]);
        ::close(fds[1]);
    }
    KillSignal(const KillSignal&) = delete;
    KillSignal& operator=(const KillSignal&) = delete;
    void raise() const {
        ssize_t rc;
        do {
            rc = ::write(fds[1], "k", 1);
        } while (rc < 0 && errno == EINTR);
    }
    int readEnd() const { return fds[0]; }

    int fds[2] = {-1, -1};
};

class RunningCommand;

// The commands running now, so that a stop can end them all at once; after
// the stop no command starts.
class CommandRegistry {
public:
    bool cancelled() {
        std::lock_guard<std::mutex> lock(mutex_);
        return cancelled_;
    }
    void add(RunningCommand* command);
    void remove(RunningCommand* command) {
        std::lock_guard<std::mutex> lock(mutex_);
        running_.erase(command);
    }
    void cancelAll();
    void resume() {
        std::lock_guard<std::mutex> lock(mutex_);
        cancelled_ = false;
    }

private:
    std::mutex mutex_;
    bool cancelled_ = false;
    std::set<RunningCommand*> running_;
};

CommandRegistry& registry() {
    static CommandRegistry* r = new CommandRegistry(); // never destroyed: commands may end during exit
    return *r;
}

// One started command: a watch thread kills its process group when the time
// limit passes, or a stop comes, before the command has ended. A command
// that runs at the stop is given the stop limit from the stop on instead.
class RunningCommand {
public:
    RunningCommand(pid_t pid, std::string command, bool runsAtStop = false)
        : pid_(pid), command_(std::move(command)), runsAtStop_(runsAtStop),
          deadline_(std::chrono::steady_clock::now() + qroHost::commandTimeLimit()),
          watcher_(&RunningCommand::watch, this) {
        registry().add(this);
    }
    ~RunningCommand() { registry().remove(this); }

    // Readable once the watch has killed the command.
    int killedFd() const { return killSignal_.readEnd(); }

    RunningCommand(const RunningCommand&) = delete;
    RunningCommand& operator=(const RunningCommand&) = delete;

    // The stop: the watch kills the group now (it alone kills, and only
    // before the child is reaped).
    void cancel() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            cancelled_ = true;
            if (runsAtStop_)
                deadline_ = std::min(deadline_, std::chrono::steady_clock::now() + qroHost::stopCommandLimit());
        }
        ended_.notify_all();
    }

    // Waits for the command to end, then reaps it. The child is reaped only
    // after the watch has stopped, so its group id cannot have been reused by
    // the time the watch kills it.
    int wait() {
        siginfo_t info;
        int rc;
        do {
            rc = waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT);
        } while (rc < 0 && errno == EINTR);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            done_ = true;
        }
        ended_.notify_all();
        watcher_.join();
        int status = -1;
        if (rc == 0) {
            while (waitpid(pid_, &status, 0) < 0) {
                if (errno != EINTR) {
                    status = -1;
                    break;
                }
            }
        }
        return killed_ ? kKilledStatus : status;
    }

private:
    void watch() {
        std::unique_lock<std::mutex> lock(mutex_);
        // deadline_ may move closer while the watch waits (a stop).
        while (!done_ && !(cancelled_ && !runsAtStop_) && std::chrono::steady_clock::now() < deadline_)
            ended_.wait_until(lock, deadline_);
        if (done_)
            return;
        killed_ = true;
        kill(-pid_, SIGKILL);
        // The command's output may outlive its group (a child of its own
        // session holding the pipe): the reader stops here all the same.
        killSignal_.raise();
        if (cancelled_ && runsAtStop_)
            qrolog::line(qrolog::Level::Error, MODULE, __LINE__,
                         "Host command ran longer than %lld ms after the stop and was killed: %s",
                         static_cast<long long>(qroHost::stopCommandLimit().count()), command_.c_str());
        else if (cancelled_)
            qrolog::line(qrolog::Level::Warning, MODULE, __LINE__, "Host command killed at the stop: %s",
                         command_.c_str());
        else
            qrolog::line(qrolog::Level::Error, MODULE, __LINE__,
                         "Host command ran longer than %lld ms and was killed: %s",
                         static_cast<long long>(qroHost::commandTimeLimit().count()), command_.c_str());
    }

    const pid_t pid_;
    const std::string command_;
    const bool runsAtStop_;
    std::mutex mutex_;
    std::chrono::steady_clock::time_point deadline_;
    std::condition_variable ended_;
    bool done_ = false;
    bool cancelled_ = false;
    bool killed_ = false;
    const KillSignal killSignal_;
    std::thread watcher_;
};

void CommandRegistry::add(RunningCommand* command) {
    std::lock_guard<std::mutex> lock(mutex_);
    running_.insert(command);
    // Started just as the stop came.
    if (cancelled_)
        command->cancel();
}

void CommandRegistry::cancelAll() {
    std::lock_guard<std::mutex> lock(mutex_);
    cancelled_ = true;
    for (RunningCommand* command : running_)
        command->cancel();
}

// After the stop a command fails at once, as one killed at the stop would.
bool refusedAtStop(const std::string& command) {
    if (!registry().cancelled())
        return false;
    qrolog::line(qrolog::Level::Warning, MODULE, __LINE__, "Host command not started, the daemon is stopping: %s",
                 command.c_str());
    errno = ECANCELED;
    return true;
}

// The daemon's end of a command's pipe as a stream whose reads and writes
// wait for the pipe or for the command's kill, whichever comes first. Once
// the command is killed (its limit, the stop) the stream ends, whoever still
// holds the pipe's other end: a child the command left in a session of its
// own keeps the pipe open, not the reader.
struct PipeEnd {
    int fd;
    int killed;
};

// false once the command is killed, true when the pipe is ready (or broken:
// the read or write then says so).
bool pipeReady(const PipeEnd& end, short events) {
    struct pollfd fds[2] = {{end.fd, events, 0}, {end.killed, POLLIN, 0}};
    for (;;) {
        int rc = poll(fds, 2, -1);
        if (rc < 0 && errno == EINTR)
            continue;
        return rc < 0 || fds[1].revents == 0;
    }
}

ssize_t readPipe(void* cookie, char* buffer, size_t size) {
    const PipeEnd& end = *static_cast<PipeEnd*>(cookie);
    for (;;) {
        if (!pipeReady(end, POLLIN))
            return 0; // the output ends at the kill
        ssize_t n = ::read(end.fd, buffer, size);
        if (n >= 0 || (errno != EAGAIN && errno != EINTR))
            return n;
    }
}

ssize_t writePipe(void* cookie, const char* buffer, size_t size) {
    const PipeEnd& end = *static_cast<PipeEnd*>(cookie);
    for (;;) {
        if (!pipeReady(end, POLLOUT)) {
            errno = EPIPE;
            return -1;
        }
        ssize_t n = ::write(end.fd, buffer, size);
        if (n >= 0 || (errno != EAGAIN && errno != EINTR))
            return n;
    }
}

int closePipe(void* cookie) {
    auto* end = static_cast<PipeEnd*>(cookie);
    int rc = ::close(end->fd);
    delete end;
    return rc;
}

// Takes fd (closed on failure too).
FILE* openPipeStream(int fd, int killed, bool reading) {
    int flags = fcntl(fd, F_GETFL);
    PipeEnd* end = flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0 ? nullptr
                                                                            : new (std::nothrow) PipeEnd{fd, killed};
    FILE* stream = nullptr;
    if (end != nullptr) {
        cookie_io_functions_t io = {};
        io.read = readPipe;
        io.write = writePipe;
        io.close = closePipe;
        stream = fopencookie(end, reading ? "r" : "w", io);
    }
    if (stream == nullptr) {
        delete end;
        ::close(fd);
    }
    return stream;
}

class DefaultRunner : public qroCommandRunner {
public:
    FILE* open(const std::string& command, const char* mode) override {
        bool reading = mode != nullptr && mode[0] == 'r';
        if (mode == nullptr || (mode[0] != 'r' && mode[0] != 'w')) {
            errno = EINVAL;
            return nullptr;
        }
        if (refusedAtStop(command))
            return nullptr;
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0)
            return nullptr;
        int ours = reading ? fds[0] : fds[1];
        int theirs = reading ? fds[1] : fds[0];
        pid_t pid = spawnShell(command, theirs, reading ? STDOUT_FILENO : STDIN_FILENO);
        int spawnError = errno;
        ::close(theirs);
        if (pid < 0) {
            ::close(ours);
            errno = spawnError;
            return nullptr;
        }
        std::unique_ptr<RunningCommand> running = watch(pid, command);
        if (!running) {
            ::close(ours);
            errno = EAGAIN;
            return nullptr;
        }
        FILE* stream = openPipeStream(ours, running->killedFd(), reading);
        if (stream == nullptr) {
            running->wait();
            return nullptr;
        }
        std::lock_guard<std::mutex> lock(mutex_);
        open_[stream] = std::move(running);
        return stream;
    }

    int close(FILE* stream) override {
        std::unique_ptr<RunningCommand> running;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            auto it = open_.find(stream);
            if (it == open_.end()) {
                errno = ECHILD;
                return -1;
            }
            running = std::move(it->second);
            open_.erase(it);
        }
        fclose(stream);
        return running->wait();
    }

    int system(const std::string& command) override { return system(command, false); }

    int system(const std::string& command, bool runsAtStop) {
        if (!runsAtStop && refusedAtStop(command))
            return -1;
        pid_t pid = spawnShell(command, -1, -1);
        if (pid < 0)
            return -1;
        std::unique_ptr<RunningCommand> running = watch(pid, command, runsAtStop);
        if (!running) {
            errno = EAGAIN;
            return -1;
        }
        return running->wait();
    }

private:
    // The watch of a started command; without one (no thread to be had) the
    // command may not run unbounded: it is killed and reaped at once.
    static std::unique_ptr<RunningCommand> watch(pid_t pid, const std::string& command, bool runsAtStop = false) {
        try {
            return std::make_unique<RunningCommand>(pid, command, runsAtStop);
        } catch (const std::exception&) {
            kill(-pid, SIGKILL);
            int status;
            while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
            qrolog::line(qrolog::Level::Error, MODULE, __LINE__, "No watch for host command, not run: %s",
                         command.c_str());
            return nullptr;
        }
    }

    std::mutex mutex_;
    std::map<FILE*, std::unique_ptr<RunningCommand>> open_;
};

DefaultRunner& defaultRunner() {
    static DefaultRunner* runner = new DefaultRunner(); // never destroyed: commands may end during exit
    return *runner;
}
std::atomic<qroCommandRunner*> activeRunner{nullptr};

qroCommandRunner* runner() {
    qroCommandRunner* r = activeRunner.load();
    return r ? r : &defaultRunner();
}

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

std::string qroHost::rootProblem() {
    const std::string dir = root();
    if (dir.empty())
        return std::string();
    struct stat st;
    if (stat(dir.c_str(), &st) != 0)
        return strerror(errno);
    if (!S_ISDIR(st.st_mode))
        return "not a directory";
    return std::string();
}

std::string qroHost::path(const std::string& hostPath) {
    return root() + hostPath;
}

void qroHost::setRunner(qroCommandRunner* replacement) {
    activeRunner.store(replacement);
}

FILE* qroHost::popen(const std::string& command, const char* mode) {
    root(); // make sure PATH holds the fake commands before the first run
    return runner()->open(command, mode);
}

int qroHost::pclose(FILE* stream) {
    return runner()->close(stream);
}

int qroHost::system(const std::string& command) {
    root();
    return runner()->system(command);
}

int qroHost::systemAtStop(const std::string& command) {
    root();
    if (activeRunner.load() != nullptr)
        return runner()->system(command);
    return defaultRunner().system(command, true);
}

void qroHost::cancelCommands() { registry().cancelAll(); }

void qroHost::resumeCommands() { registry().resume(); }

std::chrono::milliseconds qroHost::commandTimeLimit() {
    const std::chrono::milliseconds floor = std::chrono::seconds(kMinCommandTimeLimitSeconds);
    return std::max(qroClock::scaledSeconds(kCommandTimeLimitSeconds), floor);
}

std::chrono::milliseconds qroHost::stopCommandLimit() {
    const std::chrono::milliseconds floor = std::chrono::seconds(kMinStopCommandLimitSeconds);
    return std::max(qroClock::scaledSeconds(kStopCommandLimitSeconds), floor);
}

std::string qroHost::statusText(int status) {
    if (status == -1)
        return "not started";
    if (WIFSIGNALED(status))
        return "killed by signal " + std::to_string(WTERMSIG(status));
    return "exit status " + std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : status);
}

namespace {

// A command whose output is cut is said once, at the first cut; its later
// cut runs are counted, and the count is written when its output next fits
// (a failed build that reads the same large output each time adds no line).
class CutOutputs {
public:
    void cut(const std::string& command) {
        std::lock_guard<std::mutex> lock(mutex_);
        std::unique_ptr<qroLogCut>& cutter = cut_[command];
        if (!cutter)
            cutter = std::make_unique<qroLogCut>(MODULE);
        cutter->warn("the cut output of " + command, __LINE__, "Output of host command cut after %zu bytes: %s",
                     qroHost::kMaxCommandOutput, command.c_str());
    }
    void whole(const std::string& command) {
        std::lock_guard<std::mutex> lock(mutex_);
        cut_.erase(command); // writes the count of the cut runs left out
    }

private:
    std::mutex mutex_;
    std::map<std::string, std::unique_ptr<qroLogCut>> cut_;
};

CutOutputs& cutOutputs() {
    static CutOutputs* outputs = new CutOutputs(); // never destroyed: commands may end during exit
    return *outputs;
}

} // namespace

int qroHost::run(const std::string& command, std::string& output) {
    FILE* pipe = popen(command, "r");
    if (pipe == nullptr)
        return -1;
    char buffer[8192];
    size_t kept = 0;
    bool cut = false;
    size_t n;
    // Past the cap the rest is read and dropped, so the command can finish
    // and report its own exit status.
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        size_t room = kMaxCommandOutput - kept;
        if (n > room) {
            n = room;
            cut = true;
        }
        output.append(buffer, n);
        kept += n;
    }
    int status = pclose(pipe);
    if (cut)
        cutOutputs().cut(command);
    else if (status != -1 && WIFEXITED(status)) // all of it read, not ended by a kill
        cutOutputs().whole(command);
    return status;
}

namespace {

// A fake host's own identity files (etc/uname, etc/ifaddrs) are small.
const size_t kMaxFakeFile = 64 * 1024;

// Lines of <root><hostPath> when a host root is set and it holds that file.
bool fakeHostLines(const char* hostPath, std::vector<std::string>& lines) {
    std::string root = qroHost::root();
    std::string text;
    if (root.empty() || !qroPosixIo::readRegularFile(root + hostPath, kMaxFakeFile, text))
        return false;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
        lines.push_back(line);
    return true;
}

void copyField(char* field, size_t size, const std::string& value) {
    size_t n = value.size() < size - 1 ? value.size() : size - 1;
    memcpy(field, value.data(), n);
    field[n] = '\0';
}

} // namespace

int qroHost::uname(struct utsname& names) {
    std::vector<std::string> lines;
    if (!fakeHostLines("/etc/uname", lines))
        return ::uname(&names);
    memset(&names, 0, sizeof names);
    lines.resize(5);
    copyField(names.sysname, sizeof names.sysname, lines[0]);
    copyField(names.nodename, sizeof names.nodename, lines[1]);
    copyField(names.release, sizeof names.release, lines[2]);
    copyField(names.version, sizeof names.version, lines[3]);
    copyField(names.machine, sizeof names.machine, lines[4]);
    return 0;
}

bool qroHost::ipv4Interfaces(std::vector<std::pair<std::string, std::string>>& out) {
    std::vector<std::string> lines;
    if (fakeHostLines("/etc/ifaddrs", lines)) {
        for (const std::string& line : lines) {
            std::istringstream fields(line);
            std::string name;
            std::string address;
            struct in_addr parsed;
            if (fields >> name >> address && inet_pton(AF_INET, address.c_str(), &parsed) == 1)
                out.emplace_back(name, address);
        }
        return true;
    }
    struct ifaddrs* interfaces = nullptr;
    if (getifaddrs(&interfaces) != 0)
        return false;
    for (struct ifaddrs* entry = interfaces; entry != nullptr; entry = entry->ifa_next) {
        if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET)
            continue;
        char text[INET_ADDRSTRLEN] = "";
        const auto* address = reinterpret_cast<const struct sockaddr_in*>(entry->ifa_addr);
        inet_ntop(AF_INET, &address->sin_addr, text, sizeof text);
        out.emplace_back(entry->ifa_name != nullptr ? entry->ifa_name : "", text);
    }
    freeifaddrs(interfaces);
    return true;
}
