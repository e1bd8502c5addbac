#pragma once
// What tests need to run the built qroExecutive as a process on a copy of a
// host tree (e.g. tests/fakes/host/sample).

#include <string>
#include <vector>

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
