#pragma once
// What tests need to run the built qroExecutive as a process on a copy of a
// host tree (e.g. tests/fakes/host/sample).

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include <json/json.h>

#include "qroTempHostRoot.h"
#include "qroWait.h"

// Fills the root with a fresh copy of the host tree, without what earlier
// runs made in the tree itself left behind, and with the directories the
// daemon writes into (work files, logs, its request FIFO).
void qroCopyHostTree(const std::string& hostDir, const qroTempHostRoot& root);

// The environment entries ("NAME=value") that run the daemon on the root:
// the host root, the time scale, the RMC stand-in preloaded in place of
// /dev/ipmi0 and the location plug-ins on the library path.
std::vector<std::string> qroDaemonEnvironment(const qroTempHostRoot& root, const std::string& timeScale,
                                              const std::string& rmcStandIn, const std::string& pluginDir);

// Starts args[0] with exactly this environment, its standard output and
// error appended to outPath; the child's pid, or -1.
pid_t qroSpawnProcess(const std::vector<std::string>& args, const std::vector<std::string>& env,
                      const std::string& outPath);

// Starts the daemon program on the root as the process tests run it: the
// environment of qroDaemonEnvironment, a plain PATH, the sanitizer options
// the preloaded stand-in needs, its output in <root>/var/log/daemon.out;
// extra entries ("NAME=value", e.g. the stand-ins' fault modes) come last.
pid_t qroStartDaemon(const std::string& program, const qroTempHostRoot& root, const std::string& timeScale,
                     const std::string& rmcStandIn, const std::string& pluginDir,
                     const std::vector<std::string>& extra = {});

// Reaps the child once it has ended; false when it still runs at the limit.
bool qroWaitForExit(pid_t pid, int& status, std::chrono::milliseconds limit = qroPatience);

// SIGTERM, then SIGKILL if it has not ended within the bound (a guard
// against a daemon that does not stop, not a measurement); reaps it.
// Its wait status, or -1 when it had to be killed or was never started.
int qroStopProcess(pid_t pid, std::chrono::milliseconds bound = qroPatience);

// The JSON documents of one command in the RMC stand-in's log
// ("CMD <name> <length> <payload>"), in arrival order.
std::vector<Json::Value> qroRmcDocuments(const std::string& rmcLog, const std::string& command);

// The stand-in's log under the root (<root>/var/log/rmc.log); "" before it exists.
std::string qroRmcLog(const qroTempHostRoot& root);

// Waits until the stand-in's log under the root holds a document of the
// command for which holds is true, and gives the first such in found. The
// first document of a command is not always the one a test means: on a busy
// host the first inventory goes out before a slow manager's first build.
bool qroAwaitRmcDocument(const qroTempHostRoot& root, const std::string& command,
                         const std::function<bool(const Json::Value&)>& holds, Json::Value& found,
                         std::chrono::milliseconds limit = qroPatience);

// The first inventory whose "HostDataCollection" holds the section; the
// section in found.
bool qroAwaitInventorySection(const qroTempHostRoot& root, const std::string& section, Json::Value& found,
                              std::chrono::milliseconds limit = qroPatience);

// The first event with this "ID" (and this "Source", unless empty).
bool qroAwaitEvent(const qroTempHostRoot& root, int id, const std::string& source, Json::Value& found,
                   std::chrono::milliseconds limit = qroPatience);
