// libqro's static initialisers read the configuration and SMBIOS while a test
// binary loads, before any test can choose a host root. This runs ahead of
// them and points the host root at an empty directory of the build tree, so
// no test binary (nor gtest's test listing at build time) reads the
// machine's own /opt, /vmfs or /dev.

#include <cstdlib>
#include <sys/stat.h>

namespace {

__attribute__((constructor(101))) void pointHostRootAwayFromTheMachine() {
    if (getenv("QRO_HOST_ROOT"))
        return;
    const char* root = QRO_TEST_HOST_ROOT;
    mkdir(root, 0700);
    setenv("QRO_HOST_ROOT", root, 0);
}

} // namespace
