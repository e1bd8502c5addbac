/*
 * Prepares a copied host tree under a temporary root, starts a program on it and reads back what
 * it did from a log that appears under the same root. qroStartDaemon builds the environment and
 * hands it to qroSpawnProcess; the pid that comes back goes to qroStopProcess or qroWaitForExit.
 * The await functions share one path: read the log, parse the lines of one command, apply a
 * predicate, and repeat through qroWaitUntil until a document matches or time runs out.
 * qroCopyHostTree makes the folder that receives the daemon's output, so it comes before the
 * start.
 */
#include "qroDaemonHost.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>

namespace fs = std::filesystem;

void qroCopyHostTree(const std::string& hostDir, const qroTempHostRoot& root) {
    fs::copy(hostDir, root.dir(),
             fs::copy_options::recursive | fs::copy_options::overwrite_existing | fs::copy_options::copy_symlinks);
    // Leftovers of runs made in the tree itself would read as this run's.
    fs::remove_all(root.path("/var"));
    // Made first because directory_iterator throws when the directory does not exist.
    root.mkdirs("/opt/diruze/tmp");
    for (const auto& entry : fs::directory_iterator(root.path("/opt/diruze/tmp")))
        if (entry.path().filename() != ".keep") fs::remove_all(entry.path());
    root.mkdirs("/var/log");
    root.mkdirs("/var/run");
}

std::vector<std::string> qroDaemonEnvironment(const qroTempHostRoot& root, const std::string& timeScale,
                                              const std::string& rmcStandIn, const std::string& pluginDir) {
    // The plug-in folder comes first, so the loader searches it before QRO_STORELIB_DIR.
    return {"QRO_HOST_ROOT=" + root.dir(), "QRO_TIME_SCALE=" + timeScale, "LD_PRELOAD=" + rmcStandIn,
            "LD_LIBRARY_PATH=" + pluginDir + ":" + QRO_STORELIB_DIR};
}

pid_t qroSpawnProcess(const std::vector<std::string>& args, const std::vector<std::string>& env,
                      const std::string& outPath) {
    // execve wants writable char pointers, so they point into these copies, which must not change
    // afterwards. All of it is built before fork: in a process with threads, the child could
    // otherwise block on an allocator lock held by a thread it does not have.
    std::vector<std::string> argCopy = args;
    std::vector<std::string> envCopy = env;
    std::vector<char*> argv;
    std::vector<char*> envp;
    for (std::string& a : argCopy)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    for (std::string& e : envCopy)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t child = fork();
    if (child == 0) {
        int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        dup2(out, STDOUT_FILENO);
        dup2(out, STDERR_FILENO);
        // No PATH search happens here, so args[0] has to be a path. On success this does not
        // return.
        execve(argv[0], argv.data(), envp.data());
        // _exit skips the exit handlers and stdio buffers inherited from the test. The parent
        // still gets a valid pid; a failed exec shows only as exit code 127.
        _exit(127);
    }
    return child;
}

pid_t qroStartDaemon(const std::string& program, const qroTempHostRoot& root, const std::string& timeScale,
                     const std::string& rmcStandIn, const std::string& pluginDir,
                     const std::vector<std::string>& extra) {
    std::vector<std::string> env = qroDaemonEnvironment(root, timeScale, rmcStandIn, pluginDir);
    env.push_back("PATH=/usr/bin:/bin");
    // The stand-in is preloaded ahead of a sanitizer runtime.
    env.push_back("ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=0");
    env.insert(env.end(), extra.begin(), extra.end());
    return qroSpawnProcess({program}, env, root.path("/var/log/daemon.out"));
}

bool qroWaitForExit(pid_t pid, int& status, std::chrono::milliseconds limit) {
    // waitpid gives 0 while the child runs and -1 on an error, so a pid that was already reaped
    // waits out the whole limit.
    return qroWaitUntil([&] { return waitpid(pid, &status, WNOHANG) == pid; }, limit);
}

int qroStopProcess(pid_t pid, std::chrono::milliseconds bound) {
    // For kill, 0 and negative values address process groups or many processes at once, so a
    // failed start must not get that far.
    if (pid <= 0)
        return -1;
    kill(pid, SIGTERM);
    int status = -1;
    if (!qroWaitForExit(pid, status, bound)) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        return -1;
    }
    // This is the raw wait status: exit code 3 reads as 768, and death by SIGTERM as 15.
    return status;
}

std::vector<Json::Value> qroRmcDocuments(const std::string& rmcLog, const std::string& command) {
    std::vector<Json::Value> documents;
    // The trailing space keeps out longer command names that begin the same way. For "CMD
    // WriteInventory 17 {...}" the head is 19 characters, the space after the length is at 21 and
    // the payload starts at 22.
    const std::string head = "CMD " + command + " ";
    std::istringstream lines(rmcLog);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.compare(0, head.size(), head) != 0)
            continue;
        std::string::size_type length = line.find(' ', head.size());
        if (length == std::string::npos)
            continue;
        std::istringstream in(line.substr(length + 1));
        Json::CharReaderBuilder builder;
        Json::Value document;
        std::string errors;
        // A line caught half written does not parse and is skipped; a later poll reads the log
        // afresh and can pick it up.
        if (Json::parseFromStream(builder, in, &document, &errors))
            documents.push_back(document);
    }
    return documents;
}

std::string qroRmcLog(const qroTempHostRoot& root) {
    return root.exists("/var/log/rmc.log") ? root.read("/var/log/rmc.log") : "";
}

bool qroAwaitRmcDocument(const qroTempHostRoot& root, const std::string& command,
                         const std::function<bool(const Json::Value&)>& holds, Json::Value& found,
                         std::chrono::milliseconds limit) {
    return qroWaitUntil(
        [&] {
            for (Json::Value& document : qroRmcDocuments(qroRmcLog(root), command))
                if (holds(document)) {
                    found = std::move(document);
                    return true;
                }
            return false;
        },
        limit);
}

bool qroAwaitInventorySection(const qroTempHostRoot& root, const std::string& section, Json::Value& found,
                              std::chrono::milliseconds limit) {
    Json::Value document;
    // Waiting into a local document leaves found untouched when the limit passes.
    if (!qroAwaitRmcDocument(
            root, "WriteInventory",
            [&](const Json::Value& d) {
                return d.isObject() && d["HostDataCollection"].isObject() && d["HostDataCollection"].isMember(section);
            }, document, limit))
        return false;
    found = document["HostDataCollection"][section];
    return true;
}

bool qroAwaitEvent(const qroTempHostRoot& root, int id, const std::string& source, Json::Value& found,
                   std::chrono::milliseconds limit) {
    return qroAwaitRmcDocument(
        root, "MPEventGen",
        [&](const Json::Value& e) {
            // The type checks come first because JsonCpp throws on a lookup by name in a number,
            // string or array, and on asInt for a value that does not fit.
            return e.isObject() && e["ID"].isInt() && e["ID"].asInt() == id &&
                   (source.empty() || (e["Source"].isString() && e["Source"].asString() == source));
        },
        found, limit);
}
