/*
 * Checks how the host interface saves the output of the PCI listing command to a file, renews it
 * and removes it. populateHardwarePCIDetails runs the command at the start,
 * refreshHardwarePCIDetails repeats it at a build when the saved list is missing or holds no
 * function, and UnInitialize deletes the file. The interface is one object shared by the tests, so
 * what it remembers passes from one test to the next, and some tests call UnInitialize to begin or
 * end in a known state. Commands are scripted and counted except in one test that runs the real
 * shell.
 */
#include "common/qroSystemInterfaceFactory.h"
#include "common/qroVmwareOSInterface.h"

#include "common/qroHardwarePciList.h"

#include "qroFakeCommandRunner.h"
#include "qroFifoTrap.h"
#include "qroLogCapture.h"
#include "qroTempHostRoot.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>
#include <syslog.h>

namespace {

const char* const listPath = "/opt/diruze/tmp/qro_hwlist.txt";

// Reading a FIFO would block the test itself.
bool regularFile(const qroTempHostRoot& root, const char* hostPath) {
    struct stat info;
    // lstat does not open the file, so a FIFO cannot block it, and a missing path gives false.
    return lstat(root.path(hostPath).c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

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
    // Exactly one command is seen, so Initialize ran none of its own.
    EXPECT_EQ(runner.commands(), std::vector<std::string>{"localcli hardware pci list"});
    EXPECT_EQ(root.read(listPath), "0000:00:00.0\n   Vendor ID: 0x8086\n\n");
}

TEST(qroVmwareOSInterface, FailingListingIsAFailureAndLeavesNoStaleList) {
    qroTempHostRoot root;
    qroFakeCommandRunner runner;
    qroOSInterface* os = qroSystemInterfaceFactory::getSystemInterface();
    for (int status : {1, 127, 137}) {
        SCOPED_TRACE(status);
        // An older list is put in place first, so that its absence afterwards shows it was deleted
        // and not merely left unwritten.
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
    // The script prints the file named by QRO_TEST_LISTING, which its shell inherits from this
    // process, so the runs below change the answer by rewriting /listing.
    root.write("/bin/localcli", "#!/bin/sh\ncat \"$QRO_TEST_LISTING\"\n");
    ASSERT_EQ(system(("chmod +x " + root.path("/bin/localcli")).c_str()), 0);
    qroHost::setRoot(root.dir());
    root.write("/listing", "0000:00:00.0\n   Vendor ID: 0x8086\n\n");
    setenv("QRO_TEST_LISTING", root.path("/listing").c_str(), 1);

    qroOSInterface* os = qroVmwareOSInterface::getInstance();
    const std::pair<const char*, const char*> runs[] = {
        {"first listing", "0000:00:00.0\n   Vendor ID: 0x8086\n\n"},
        {"second listing replaces it", "0000:3b:00.0\n   Vendor ID: 0x1000\n\n"},
    };
    for (const auto& run : runs) {
        SCOPED_TRACE(run.first);
        root.write("/listing", run.second);
        EXPECT_EQ(os->populateHardwarePCIDetails(), 0);
        ASSERT_TRUE(root.exists(listPath));
        EXPECT_EQ(root.read(listPath), run.second);
    }
    // A host that lists no function answered nothing: no list, as for a failure.
    root.write("/listing", "");
    EXPECT_EQ(os->populateHardwarePCIDetails(), -1);
    EXPECT_FALSE(root.exists(listPath));
    // A good list is saved again so that UnInitialize has a file to remove.
    root.write("/listing", runs[0].second);
    EXPECT_EQ(os->populateHardwarePCIDetails(), 0);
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
    // The shared object may still remember a list from an earlier test. After UnInitialize a
    // refresh returns false and runs no command until populateHardwarePCIDetails has been called.
    os->UnInitialize();
    EXPECT_FALSE(os->refreshHardwarePCIDetails()) << "nothing saved yet: not the builds' to start";
    EXPECT_TRUE(runner.commands().empty());

    const std::string listing = "0000:3b:00.0\n   Vendor ID: 0x1077\n\n";
    runner.on("localcli hardware pci list", "", 1);
    EXPECT_EQ(os->populateHardwarePCIDetails(), -1);
    {
        // The capture starts after the failed populate call, so the single line counted below
        // belongs to the refresh.
        qroLogCapture log(root);
        EXPECT_FALSE(os->refreshHardwarePCIDetails());
        // Exit code 1 appears as 0x100 because a wait status holds the exit code in its second
        // byte: 1 * 256 = 0x100.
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
    // Failed start, failed refresh and good refresh make three; the last refresh found a usable
    // file and ran nothing.
    EXPECT_EQ(runner.commands().size(), 3u) << "a saved list is not listed again";

    // The file is deleted behind the object's back: a refresh must look at the file itself and not
    // rely on remembering that it was saved.
    ASSERT_EQ(unlink(root.path(listPath).c_str()), 0);
    EXPECT_TRUE(os->refreshHardwarePCIDetails()) << "gone missing";
    EXPECT_EQ(root.read(listPath), listing);
    EXPECT_EQ(runner.commands().size(), 4u);

    os->UnInitialize();
    EXPECT_FALSE(os->refreshHardwarePCIDetails()) << "removed at the stop: stays removed";
    EXPECT_FALSE(root.exists(listPath));
}

// Exit status 0 with no function's block (a header line that is an address
// alone) is no listing: nothing is saved and the next build lists again.
TEST(qroVmwareOSInterface, AListingWithoutAnyFunctionIsAFailedListing) {
    qroTempHostRoot root;
    root.mkdirs("/opt/diruze/tmp");
    qroFakeCommandRunner runner;
    qroOSInterface* os = qroSystemInterfaceFactory::getSystemInterface();
    const std::string listing = "0000:3b:00.0\n   Vendor ID: 0x1077\n\n";
    // A function counts when a line is its address and nothing else, so the last two answers fail
    // although they contain a full address. The NUL entry uses the counting constructor, as a
    // string built from a plain literal would end at the first NUL.
    const std::pair<const char*, std::string> answers[] = {
        {"empty", ""},
        {"blank lines", "\n\n   \n"},
        {"NUL-filled", std::string(4096, '\0')},
        {"random", "k#8\x01\xff\x7fq\n@@ zz\n\x02\x03"},
        {"fields without a header", "   Address: 0000:3b:00.0\n   Vendor ID: 0x1077\n\n"},
        {"address inside a line", "Device 0000:3b:00.0 here\n"},
    };
    for (const auto& answer : answers) {
        SCOPED_TRACE(answer.first);
        root.write(listPath, listing);  // an earlier run's list is not kept
        // No status is given, so the command succeeds and the failure comes from the content
        // alone, reported as status 0x0.
        runner.on("localcli hardware pci list", answer.second);
        {
            // The block ends this capture before the refresh, which logs the same reason as a
            // warning where populate logs an error.
            qroLogCapture log(root);
            EXPECT_EQ(os->populateHardwarePCIDetails(), -1);
            EXPECT_TRUE(log.has(LOG_ERR, "QRO_UTILS",
                                "Command listed no PCI function (status 0x0): localcli hardware pci list"))
                << log.dump();
        }
        EXPECT_FALSE(root.exists(listPath));
        {
            qroLogCapture log(root);
            EXPECT_FALSE(os->refreshHardwarePCIDetails());
            EXPECT_TRUE(log.has(LOG_WARNING, "QRO_UTILS",
                                "No hardware PCI list saved (Command listed no PCI function (status 0x0): "
                                "localcli hardware pci list); trying again at the next build."))
                << log.dump();
            EXPECT_EQ(log.lines().size(), 1u) << log.dump();
        }
        runner.on("localcli hardware pci list", listing);
        size_t before = runner.commands().size();
        EXPECT_TRUE(os->refreshHardwarePCIDetails());
        EXPECT_EQ(runner.commands().size(), before + 1);
        EXPECT_EQ(root.read(listPath), listing);
    }
    os->UnInitialize();
}

// A saved list that went bad since holds no function: the next build lists
// again, as for a list that went missing.
TEST(qroVmwareOSInterface, ASavedListWithoutAnyFunctionIsSavedAgainAtARefresh) {
    qroTempHostRoot root;
    root.mkdirs("/opt/diruze/tmp");
    qroFakeCommandRunner runner;
    qroOSInterface* os = qroSystemInterfaceFactory::getSystemInterface();
    const std::string listing = "0000:3b:00.0\n   Vendor ID: 0x1077\n\n";
    runner.on("localcli hardware pci list", listing);
    ASSERT_EQ(os->populateHardwarePCIDetails(), 0);
    // The NUL filling has the length of the good list, so a check of the file size would not
    // notice it.
    const std::pair<const char*, std::function<void()>> spoils[] = {
        {"emptied", [&] { root.write(listPath, ""); }},
        {"NUL-filled", [&] { root.write(listPath, std::string(listing.size(), '\0')); }},
        {"garbled", [&] { root.write(listPath, "\x01\x02 Vendor ID: 0x1077\n"); }},
    };
    for (const auto& spoil : spoils) {
        SCOPED_TRACE(spoil.first);
        spoil.second();
        size_t before = runner.commands().size();
        EXPECT_TRUE(os->refreshHardwarePCIDetails());
        EXPECT_EQ(runner.commands().size(), before + 1);
        EXPECT_EQ(root.read(listPath), listing);
        EXPECT_TRUE(os->refreshHardwarePCIDetails());
        EXPECT_EQ(runner.commands().size(), before + 1) << "a good list is not listed again";
    }
    os->UnInitialize();
}

// A FIFO at the list's place or beside it holds up neither the stop, the
// start nor a build: it is never opened to be read or written.
class FifoAtTheList : public ::testing::Test {
protected:
    // A list is saved before the FIFO appears, which puts the object in the state in which a
    // refresh and a stop act on the file.
    void SetUp() override {
        root.mkdirs("/opt/diruze/tmp");
        runner.on("localcli hardware pci list", listing);
        ASSERT_EQ(os->populateHardwarePCIDetails(), 0);
    }
    void TearDown() override {
        // UnInitialize is itself under test here, so whatever is not a regular file is unlinked
        // first; if the file is missing, unlink merely fails.
        if (!regularFile(root, listPath))
            unlink(root.path(listPath).c_str());  // not to hang here without the mend
        os->UnInitialize();
    }
    // The order matters: the type is tested first, and && keeps read from opening a FIFO, which
    // would wait for a writer.
    bool listSaved() const { return regularFile(root, listPath) && root.read(listPath) == listing; }

    qroTempHostRoot root;
    qroFakeCommandRunner runner;
    qroOSInterface* os = qroSystemInterfaceFactory::getSystemInterface();
    const std::string listing = "0000:3b:00.0\n   Vendor ID: 0x1077\n\n";
};

TEST_F(FifoAtTheList, TheStopLeavesIt) {
    ASSERT_EQ(unlink(root.path(listPath).c_str()), 0);
    qroFifoTrap fifo(root.path(listPath));
    ASSERT_TRUE(fifo.made());
    qroLogCapture log(root);
    // A FIFO opened for reading waits until a writer comes, so the call is made through the trap
    // instead of directly.
    EXPECT_TRUE(fifo.returnsPromptly([&] { os->UnInitialize(); }));
    EXPECT_TRUE(log.has(LOG_WARNING, "QRO_UTILS",
                        "Hardware PCI list " + root.path(listPath) + " is not a regular file; left in place."))
        << log.dump();
}

TEST_F(FifoAtTheList, ABuildListsAgainOverIt) {
    qroFifoTrap fifo(root.path(listPath));
    ASSERT_TRUE(fifo.made());
    // Starts as false so that a call that does not finish cannot pass for a success.
    bool refreshed = false;
    EXPECT_TRUE(fifo.returnsPromptly([&] { refreshed = os->refreshHardwarePCIDetails(); }));
    EXPECT_TRUE(refreshed);
    EXPECT_TRUE(listSaved()) << "the FIFO is replaced by the list";
}

TEST_F(FifoAtTheList, TheStartSavesBesideIt) {
    // This time the FIFO takes the list's path with .new added; the start must still succeed and
    // leave a regular file under the list's own name.
    qroFifoTrap fifo(root.path(listPath) + ".new");
    ASSERT_TRUE(fifo.made());
    int saved = -1;
    EXPECT_TRUE(fifo.returnsPromptly([&] { saved = os->populateHardwarePCIDetails(); }));
    EXPECT_EQ(saved, 0);
    EXPECT_TRUE(listSaved());
}

TEST(qroVmwareOSInterface, CommandServicesAreNotOfferedOnThisHost) {
    qroFakeCommandRunner runner;
    qroOSInterface* os = qroVmwareOSInterface::getInstance();
    EXPECT_TRUE(os->getPciIdInfo("0000:3b:00.0").empty());
    // Even status 0 is answered with false.
    for (int status : {0, 1, -1, 256})
        EXPECT_FALSE(os->isExecuteCommandSuccessful(status)) << status;
    // The list is filled beforehand to show that a refused call neither clears it nor adds to it.
    std::vector<std::string> output{"kept"};
    EXPECT_FALSE(os->executeCommandAndFetchOutput("localcli hardware pci list", output));
    EXPECT_EQ(output, std::vector<std::string>{"kept"});
    EXPECT_TRUE(runner.commands().empty());
}

} // namespace
