#include "qroDaemonHost.h"

#include <filesystem>

namespace fs = std::filesystem;

void qroCopyHostTree(const std::string& hostDir, const qroTempHostRoot& root) {
    fs::copy(hostDir, root.dir(),
             fs::copy_options::recursive | fs::copy_options::overwrite_existing | fs::copy_options::copy_symlinks);
    // Leftovers of runs made in the tree itself would read as this run's.
    fs::remove_all(root.path("/var"));
    root.mkdirs("/opt/diruze/tmp");
    for (const auto& entry : fs::directory_iterator(root.path("/opt/diruze/tmp")))
        if (entry.path().filename() != ".keep") fs::remove_all(entry.path());
    root.mkdirs("/var/log");
    root.mkdirs("/var/run");
}

std::vector<std::string> qroDaemonEnvironment(const qroTempHostRoot& root, const std::string& timeScale,
                                              const std::string& rmcStandIn, const std::string& pluginDir) {
    return {"QRO_HOST_ROOT=" + root.dir(), "QRO_TIME_SCALE=" + timeScale, "LD_PRELOAD=" + rmcStandIn,
            "LD_LIBRARY_PATH=" + pluginDir + ":" + QRO_STORELIB_DIR};
}
