#include "common/qroSystemInterfaceFactory.h"
#include "common/qroVmwareOSInterface.h"

#include "common/qroHardwarePciList.h"

#include "qroFakeCommandRunner.h"
#include "qroLogCapture.h"
#include "qroTempHostRoot.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <unistd.h>
#include <syslog.h>

namespace {

const char* const listPath = "/opt/diruze/tmp/qro_hwlist.txt";

TEST(qroSystemInterfaceFactory, HandsOutTheHostInterface) {
    qroOSInterface* os = qroSystemInterfaceFactory::getSystemInterface();
    ASSERT_NE(os, nullptr);
    EXPECT_EQ(os, qroVmwareOSInterface::getInstance());
    EXPECT_EQ(os, qroSystemInterfaceFactory::getSystemInterface());
}

TEST(qroVmwareOSInterface, SavesTheListingUnderTheInstallationDirectory) {
    qroTempHostRoot root;
    qroFakeCommandRunner runner;
    qroOSInterface* os = qroSystemInterfaceFactory::getSystemInterface();
    EXPECT_EQ(os->Initialize(), 0);
    root.mkdirs("/opt/diruze/tmp");
    runner.on("localcli hardware pci list", "0000:00:00.0\n   Vendor ID: 0x8086\n\n");
    EXPECT_EQ(os->populateHardwarePCIDetails(), 0);
    EXPECT_EQ(runner.commands(), std::vector<std::string>{"localcli hardware pci list"});
    EXPECT_EQ(root.read(listPath), "0000:00:00.0\n   Vendor ID: 0x8086\n\n");
}

TEST(qroVmwareOSInterface, FailingListingIsAFailureAndLeavesNoStaleList) {
    qroTempHostRoot root;
    qroFakeCommandRunner runner;
    qroOSInterface* os = qroSystemInterfaceFactory::getSystemInterface();
    for (int status : {1, 127, 137}) {
        SCOPED_TRACE(status);
        root.write(listPath, "0000:00:00.0\n   Vendor ID: 0x8086\n\n");
        runner.on("localcli hardware pci list", "partial\n", status);
        EXPECT_EQ(os->populateHardwarePCIDetails(), -1);
        EXPECT_FALSE(root.exists(listPath));
    }
}

TEST(qroVmwareOSInterface, ShellThatDoesNotStartIsReported) {
    qroTempHostRoot root;
    qroFakeCommandRunner runner;
    runner.failOpen("localcli hardware pci list");
    EXPECT_EQ(qroVmwareOSInterface::getInstance()->populateHardwarePCIDetails(), -1);
    EXPECT_FALSE(root.exists(listPath));
}

// Through the real shell, with a stand-in localcli under the host root.
TEST(qroVmwareOSInterface, ListingIsWrittenRewrittenAndRemoved) {
    qroTempHostRoot root;
    root.mkdirs("/opt/diruze/tmp");
    root.write("/bin/localcli", "#!/bin/sh\ncat \"$QRO_TEST_LISTING\"\n");
    ASSERT_EQ(system(("chmod +x " + root.path("/bin/localcli")).c_str()), 0);
    qroHost::setRoot(root.dir());
    root.write("/listing", "0000:00:00.0\n   Vendor ID: 0x8086\n\n");
    setenv("QRO_TEST_LISTING", root.path("/listing").c_str(), 1);

    qroOSInterface* os = qroVmwareOSInterface::getInstance();
    const std::pair<const char*, const char*> runs[] = {
        {"first listing", "0000:00:00.0\n   Vendor ID: 0x8086\n\n"},
        {"second listing replaces it", "0000:3b:00.0\n   Vendor ID: 0x1000\n\n"},
        {"host with no functions", ""},
    };
    for (const auto& run : runs) {
        SCOPED_TRACE(run.first);
        root.write("/listing", run.second);
        EXPECT_EQ(os->populateHardwarePCIDetails(), 0);
        ASSERT_TRUE(root.exists(listPath));
        EXPECT_EQ(root.read(listPath), run.second);
    }
    os->UnInitialize();
    EXPECT_FALSE(root.exists(listPath));
    os->UnInitialize();  // nothing left to remove
    EXPECT_FALSE(root.exists(listPath));
    unsetenv("QRO_TEST_LISTING");
}

TEST(qroVmwareOSInterface, AListThatFailedOrWentMissingIsSavedAgainAtARefresh) {
    qroTempHostRoot root;
    root.mkdirs("/opt/diruze/tmp");
    qroFakeCommandRunner runner;
    qroOSInterface* os = qroSystemInterfaceFactory::getSystemInterface();
    os->UnInitialize();
    EXPECT_FALSE(os->refreshHardwarePCIDetails()) << "nothing saved yet: not the builds' to start";
    EXPECT_TRUE(runner.commands().empty());

    const std::string listing = "0000:3b:00.0\n   Vendor ID: 0x1077\n\n";
    runner.on("localcli hardware pci list", "", 1);
    EXPECT_EQ(os->populateHardwarePCIDetails(), -1);
    {
        qroLogCapture log(root);
        EXPECT_FALSE(os->refreshHardwarePCIDetails());
        EXPECT_TRUE(log.has(LOG_WARNING, "QRO_UTILS",
                            "No hardware PCI list saved (Command failed (status 0x100): localcli "
                            "hardware pci list); trying again at the next build."))
            << log.dump();
        EXPECT_EQ(log.lines().size(), 1u) << "one warning per failed attempt" << log.dump();
    }
    EXPECT_EQ(runner.commands().size(), 2u) << "one attempt per refresh";

    runner.on("localcli hardware pci list", listing);
    EXPECT_TRUE(os->refreshHardwarePCIDetails());
    EXPECT_EQ(root.read(listPath), listing);
    EXPECT_EQ(qroHardwarePciList::saved().field("0000:3b:00.0", "Vendor ID"), "0x1077");
    EXPECT_TRUE(os->refreshHardwarePCIDetails());
    EXPECT_EQ(runner.commands().size(), 3u) << "a saved list is not listed again";

    ASSERT_EQ(unlink(root.path(listPath).c_str()), 0);
    EXPECT_TRUE(os->refreshHardwarePCIDetails()) << "gone missing";
    EXPECT_EQ(root.read(listPath), listing);
    EXPECT_EQ(runner.commands().size(), 4u);

    os->UnInitialize();
    EXPECT_FALSE(os->refreshHardwarePCIDetails()) << "removed at the stop: stays removed";
    EXPECT_FALSE(root.exists(listPath));
}

TEST(qroVmwareOSInterface, CommandServicesAreNotOfferedOnThisHost) {
    qroFakeCommandRunner runner;
    qroOSInterface* os = qroVmwareOSInterface::getInstance();
    EXPECT_TRUE(os->getPciIdInfo("0000:3b:00.0").empty());
    for (int status : {0, 1, -1, 256})
        EXPECT_FALSE(os->isExecuteCommandSuccessful(status)) << status;
    std::vector<std::string> output{"kept"};
    EXPECT_FALSE(os->executeCommandAndFetchOutput("localcli hardware pci list", output));
    EXPECT_EQ(output, std::vector<std::string>{"kept"});
    EXPECT_TRUE(runner.commands().empty());
}

} // namespace
