// Choice of the location interface by platform id, the fallback to the mock
// when a plug-in cannot be bound, and the mock itself. Cases that need the
// loader's path changed run this binary again in a child process.

#include "physloc/qroBrioPhysLocInterface.h"
#include "physloc/qroMockPhysLocInterface.h"
#include "physloc/qroPhysLocFactory.h"
#include "physloc/qroSarnPhysLocInterface.h"

#include "qroPhysLocTestSupport.h"

#include <dlfcn.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <iostream>
#include <map>
#include <sstream>
#include <thread>

// POSIX leaves the declaration of this variable to the program; runChild copies the child's
// environment from it.
extern char** environ;

namespace {

// It appears in two forms: after the platform text when the id is unknown, and as a complete line
// when a plug-in could not be bound.
const char* const FALLBACK = "Physical location will be reported by QRO as FFFFFFFFFFFFFFFF for all FRUs.";
// It carries the platform id to the child process, and its presence is what tells the child test
// to run.
const char* const CHILD_PLATFORM = "QRO_PHYSLOC_CHILD_PLATFORM";

// The factory keeps its choice in a static pointer, so a test that wants a new choice must store
// null there first. The platform id is shared as well and is put back afterwards for other tests
// in this process.
class PhysLocFactory : public ::testing::Test {
protected:
    void SetUp() override {
        qroUtils::getPlatformFamily();  // read (and cached) once; the cases below replace it
        saved = qroUtils::platformFamily;
        qroPhysLocFactory::pllInterface.store(nullptr);
        log.clear();
    }
    void TearDown() override {
        qroUtils::platformFamily = saved;
        qroPhysLocFactory::pllInterface.store(nullptr);
    }

    qroTempHostRoot root;
    qroLogCapture log{root};
    std::string saved;
};

struct ChoiceCase {
    const char* platform;
    const char* library;  // of the chosen interface
};

TEST_F(PhysLocFactory, PlatformIdPicksItsInterface) {
    // Ids are compared exactly: lower case or a trailing space is enough to end in the mock.
    const ChoiceCase cases[] = {
        {"1590PID02020001", "libloc0202.so"},   {"1590PID03020101", "libloc0302.so"},
        {"1590PID03020102", "libloc0302.so"},   {"1590PID02020002", "Mock-PL library"},
        {"1590PID03020103", "Mock-PL library"}, {"1590pid02020001", "Mock-PL library"},
        {"1590PID02020001 ", "Mock-PL library"}, {"", "Mock-PL library"},
    };
    for (const ChoiceCase& c : cases) {
        SCOPED_TRACE(std::string("[") + c.platform + "]");
        qroUtils::platformFamily = c.platform;
        // Without this reset the choice of the first row would be returned for the rest.
        qroPhysLocFactory::pllInterface.store(nullptr);
        log.clear();
        qroPhysLocInterface* chosen = qroPhysLocFactory::getPhysLocInterface();
        ASSERT_NE(chosen, nullptr);
        EXPECT_EQ(chosen->getPhysLocLibraryName(), c.library);
        const bool mock = std::string(c.library) == "Mock-PL library";
        // Compared as an equality, so the warning must appear for the mock and must be absent when
        // a plug-in was chosen.
        EXPECT_EQ(mock, log.has(LOG_WARNING, "PL_FACT",
                                std::string("Unable to determine platform type [") + c.platform + "]. " + FALLBACK));
        // The mock rows do log a warning that ends in this text. What must be absent is a line
        // that starts with it, because that form means a plug-in failed to bind.
        EXPECT_TRUE(log.find("PL_FACT", FALLBACK).empty());
    }
}

TEST_F(PhysLocFactory, ChoiceIsMadeOnceAndSilentlyKept) {
    qroUtils::platformFamily = "unknown";
    qroPhysLocInterface* first = qroPhysLocFactory::getPhysLocInterface();
    log.clear();
    // A valid Brio id would now lead to a different interface if the factory looked at the
    // platform again.
    qroUtils::platformFamily = "1590PID02020001";
    EXPECT_EQ(qroPhysLocFactory::getPhysLocInterface(), first);
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(PhysLocFactory, ConcurrentFirstCallsShareOneChoice) {
    // An unknown id is used because choosing the mock logs a warning, which makes the number of
    // choices countable.
    qroUtils::platformFamily = "1590PID09990001";
    // Sized before the threads start, so the references they hold stay valid and each thread
    // writes only its own element.
    std::vector<qroPhysLocInterface*> seen(8, nullptr);
    std::vector<std::thread> threads;
    for (auto& slot : seen)
        threads.emplace_back([&slot] { slot = qroPhysLocFactory::getPhysLocInterface(); });
    for (auto& t : threads)
        t.join();
    for (qroPhysLocInterface* s : seen)
        EXPECT_EQ(s, seen[0]);
    EXPECT_EQ(log.find("PL_FACT", "Unable to determine platform type").size(), 1u);
}

TEST_F(PhysLocFactory, MockKnowsNoLocation) {
    qroMockPhysLocInterface* mock = qroMockPhysLocInterface::getInstance();
    EXPECT_EQ(mock, qroMockPhysLocInterface::getInstance());
    EXPECT_TRUE(mock->Initialize());
    EXPECT_EQ(mock->getPhysLocLibraryName(), "Mock-PL library");
    const std::string none = "FFFFFFFFFFFFFFFF";
    // A valid, an empty and a malformed address give the same answers, so the mock does not depend
    // on the address.
    for (const char* address : {"0000:3b:00.0", "", "bad"}) {
        SCOPED_TRACE(address);
        EXPECT_EQ(mock->getPCIeSlotForIOSlot(address), "0");
        EXPECT_EQ(mock->getPhysLocForIOSlot(address), none);
        EXPECT_EQ(mock->getPhysLocForNetworkAdapter(address), none);
        EXPECT_EQ(mock->getPhysLocForChassisDriveSlot(address, 1), none);
        EXPECT_EQ(mock->getPhysLocForExternalDrive(address), none);
        EXPECT_EQ(mock->getPhysLocForChassisStorageBackplane(address, 1), none);
        EXPECT_EQ(mock->getPhysLocForDIMMSlot(address), none);
        // The Brio interface uses -1 and -2 for its failures, so -3 lets a caller recognise that
        // no real interface was there to compare the chassis.
        EXPECT_EQ(mock->checkPCIDevicesLocatedInSameChassis(address, address), -3);
        EXPECT_EQ(mock->checkIfPCICardIsOnBoard(address), -4);
        std::string chassis = "kept";
        EXPECT_EQ(mock->getChassisLocationForIOSlot(address, chassis), -4);
        EXPECT_EQ(chassis, "kept");
    }
}

// ---- plug-in that cannot be bound: run in a child with its own loader path ----

// Runs only as the child of FallbackCase below; reports what it saw on stdout.
TEST(PhysLocFactoryChild, ReportsTheChoice) {
    const char* platform = getenv(CHILD_PLATFORM);
    // In an ordinary run of the binary the variable is absent and the test skips itself.
    if (!platform)
        GTEST_SKIP() << "run by the fallback cases in a child process";
    qroTempHostRoot root;
    qroLogCapture log(root);
    qroUtils::getPlatformFamily();
    qroUtils::platformFamily = platform;
    log.clear();

    qroPhysLocInterface* chosen = qroPhysLocFactory::getPhysLocInterface();
    // Output is a small line protocol for the parent: a keyword, a space and the value. Log lines
    // are repeated under LOG because the parent cannot read the child's capture.
    for (const auto& line : log.lines())
        std::cout << "LOG " << line.priority << " " << line.text << "\n";
    std::cout << "CHOSEN " << chosen->getPhysLocLibraryName() << "\n";
    // Emptied so that the number printed after SECOND counts only the lines of the second call.
    log.clear();
    std::cout << "SECOND " << (qroPhysLocFactory::getPhysLocInterface() == chosen) << " " << log.lines().size()
              << "\n";
    // The two classes are unrelated pointer types, so one branch is cast to the base to give the
    // expression a common type.
    qroPhysLocInterface* platformInterface = std::string(platform) == "1590PID02020001"
                                                 ? static_cast<qroPhysLocInterface*>(qroBrioPhysLocInterface::getInstance())
                                                 : qroSarnPhysLocInterface::getInstance();
    // A later attempt to bind must fail like the first, so 0 is expected here.
    std::cout << "AGAIN " << platformInterface->Initialize() << "\n";
    // RTLD_NOLOAD loads nothing itself; a handle would mean that the failed binding had left the
    // library in the process.
    void* open = dlopen(platformInterface->getPhysLocLibraryName().c_str(), RTLD_LAZY | RTLD_NOLOAD);
    std::cout << "OPEN " << (open != nullptr) << "\n";
    std::cout.flush();
}

struct FallbackCase {
    const char* what;
    std::string loaderPath;
    const char* platform;
    std::string failure;  // the plug-in's own line: "<priority> [ERROR] <line> <module>: <message start>"
};

// Runs the child case with the given loader path; returns its output.
std::string runChild(const FallbackCase& c) {
    // The child writes its standard output into this pipe and the parent reads it to the end. A
    // new process is needed because the loader reads LD_LIBRARY_PATH when a program starts.
    int out[2];
    if (pipe(out) != 0)
        return "pipe failed";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);

    std::vector<std::string> env;
    // Old entries are dropped before new ones are added, since a name that occurs twice would
    // leave it unclear which value the child sees.
    for (char** e = environ; *e; ++e) {
        std::string entry = *e;
        if (entry.rfind("LD_LIBRARY_PATH=", 0) != 0 && entry.rfind(CHILD_PLATFORM, 0) != 0 &&
            entry.rfind(QRO_PHYSLOC_LOADER_PATH_SET, 0) != 0)
            env.push_back(entry);
    }
    env.push_back("LD_LIBRARY_PATH=" + c.loaderPath);
    env.push_back(std::string(CHILD_PLATFORM) + "=" + c.platform);
    env.push_back(QRO_PHYSLOC_LOADER_PATH_SET "=1");
    // The pointers refer to the strings in env and are taken only once that list is complete;
    // adding to it later could move the strings and leave the pointers invalid.
    std::vector<char*> envp;
    for (auto& e : env)
        envp.push_back(&e[0]);
    envp.push_back(nullptr);
    std::string self = "/proc/self/exe";
    // The filter limits the child to its one test. Without it the child would run the fallback
    // cases too and start further children.
    std::string filter = "--gtest_filter=PhysLocFactoryChild.*";
    char* argv[] = {&self[0], &filter[0], nullptr};

    pid_t pid = 0;
    int rc = posix_spawn(&pid, "/proc/self/exe", &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // The parent must close its copy of the write end before reading, or read would never see the
    // end of the data and the loop would hang.
    close(out[1]);
    std::string output;
    char buffer[4096];
    // Reading comes before waitpid because a child that fills the pipe would block and never exit.
    // If the spawn failed, the loop is not entered.
    for (ssize_t n; rc == 0 && (n = read(out[0], buffer, sizeof buffer)) > 0;)
        output.append(buffer, n);
    close(out[0]);
    int status = 0;
    if (rc == 0)
        waitpid(pid, &status, 0);
    // A failed spawn, a signal and a non-zero exit code all add this marker, on a line of its own.
    // A failing check inside the child is included, as it makes the exit code non-zero.
    if (rc != 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        output += "\nCHILD FAILED";
    return output;
}

TEST(PhysLocFactoryFallback, PlugInThatCannotBeBoundGivesTheMock) {
    qroTempHostRoot empty;  // a folder without any plug-in
    const std::string fixtures = QRO_PHYSLOC_FIXTURE_DIR;
    const std::string plugins = QRO_PHYSLOC_PLUGIN_DIR;
    // Folders are searched from left to right, so the fixture library is found before the real one
    // of the same name. The expected failure text stops where the loader's own message begins to
    // vary.
    const FallbackCase cases[] = {
        {"Brio plug-in missing", empty.dir(), "1590PID02020001",
         "3 [ERROR] BRIOPL_INTF: Failed to load physical location library [libloc0202.so]: (libloc0202.so"},
        {"Sarn plug-in missing", empty.dir(), "1590PID03020102",
         "3 [ERROR] SARNPL_INTF: Failed to load physical location library [libloc0302.so]: (libloc0302.so"},
        {"Brio plug-in without physloc_encode", fixtures + "/no_encode:" + plugins, "1590PID02020001",
         "3 [ERROR] PL_INTF: Failed to find address of symbol [physloc_encode]: ("},
        {"Sarn plug-in without physloc_encode", fixtures + "/no_encode:" + plugins, "1590PID03020101",
         "3 [ERROR] PL_INTF: Failed to find address of symbol [physloc_encode]: ("},
        {"Brio plug-in without physloc_init_data", fixtures + "/no_init_data:" + plugins, "1590PID02020001",
         "3 [ERROR] PL_INTF: Failed to find address of symbol [physloc_init_data]: ("},
        {"Sarn plug-in without physloc_init_data", fixtures + "/no_init_data:" + plugins, "1590PID03020102",
         "3 [ERROR] PL_INTF: Failed to find address of symbol [physloc_init_data]: ("},
    };
    for (const FallbackCase& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string output = runChild(c);
        std::vector<std::string> logLines;
        std::map<std::string, std::string> facts;
        std::istringstream in(output);
        for (std::string line; std::getline(in, line);) {
            if (line.rfind("LOG ", 0) == 0) {
                // Drop the source line number: "<priority> [TAG] <n> MODULE: ..."
                std::istringstream fields(line.substr(4));
                // The number is read and thrown away so that edits to the source do not break the
                // comparison. For example, "3 [ERROR] 57 PL_INTF: Failed" becomes "3 [ERROR]
                // PL_INTF: Failed"; the rest keeps its leading space, so none is added.
                std::string priority, tag, number, rest;
                fields >> priority >> tag >> number;
                std::getline(fields, rest);
                logLines.push_back(priority + " " + tag + rest);
            } else if (line.find(' ') != std::string::npos) {
                // The test framework's own output lands here as well, which does no harm because
                // only four keys are read. A key that was never printed gives an empty string and
                // fails its comparison.
                facts[line.substr(0, line.find(' '))] = line.substr(line.find(' ') + 1);
            }
        }
        EXPECT_EQ(output.find("CHILD FAILED"), std::string::npos) << output;
        EXPECT_EQ(facts["CHOSEN"], "Mock-PL library") << output;
        // The first digit says that both calls returned the same interface, the second is the
        // number of lines logged.
        EXPECT_EQ(facts["SECOND"], "1 0") << "same interface, no line on the second call";
        EXPECT_EQ(facts["AGAIN"], "0");
        EXPECT_EQ(facts["OPEN"], "0") << "no plug-in may be left open";
        bool failureLogged = false;
        // Only the start is compared, because the loader's explanation follows in the brackets.
        for (const std::string& l : logLines)
            failureLogged = failureLogged || l.rfind(c.failure, 0) == 0;
        EXPECT_TRUE(failureLogged) << output;
        // Two lines are required: the plug-in's own reason above and this one from the factory,
        // which is compared in full.
        EXPECT_NE(std::find(logLines.begin(), logLines.end(), std::string("4 [WARNING] PL_FACT: ") + FALLBACK),
                  logLines.end())
            << output;
    }
}

} // namespace
