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

// SIGTERM, then SIGKILL if it has not ended within the bound (a guard
// against a daemon that does not stop, not a measurement); reaps it.
void qroStopProcess(pid_t pid, std::chrono::seconds bound = std::chrono::seconds(20));

// Polls done every 20 ms until it holds or the limit has passed.
bool qroWaitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit);

// The JSON documents of one command in the RMC stand-in's log
// ("CMD <name> <length> <payload>"), in arrival order.
std::vector<Json::Value> qroRmcDocuments(const std::string& rmcLog, const std::string& command);
