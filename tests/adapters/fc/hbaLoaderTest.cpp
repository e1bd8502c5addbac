// The HBA library loader over copies of the stand-in vendor library: which
// lines of the list load, the numbering of adapters across libraries, the
// handles and the forwarding, refusals, the trust checks and the limits.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <future>
#include <string>
#include <vector>

#include "adapters/fc/hbaLoader.h"
#include "fcTestHost.h"

namespace {

// A fixture with count adapters named <prefix>0.. whose vendor handles
// start at handle.
std::string adapters(const std::string& prefix, int count, int handle = 1,
                     const std::string& head = "") {
    // The head precedes the handle line, so it applies before any adapter is described. Handles
    // count up from the given one: with handle 1 the second adapter gets 2. The last port digit
    // repeats after ten adapters, so only names and serials are unique in larger fixtures.
    std::string text = head + "handle " + std::to_string(handle) + "\n";
    for (int i = 0; i < count; ++i) {
        text += "adapter " + prefix + std::to_string(i) + "\n";
        text += "  serial " + prefix + "-serial-" + std::to_string(i) + "\n";
        text += "  port 21:00:00:24:ff:00:00:0" + std::to_string(i % 10) + " online\n";
    }
    return text;
}

std::string nameOf(HBA_UINT32 index) {
    // The preset text keeps two failures apart: "<error>" means the call was refused, "unset" that
    // it reported success without writing a name.
    char name[256] = "unset";
    if (HBA_GetAdapterName(index, name) != HBA_STATUS_OK)
        return "<error>";
    return name;
}

class LoaderTest : public ::testing::Test {
protected:
    // The loader's tables belong to the process, so each test empties them for the next one, and
    // does so before host and its library files go. Calling it again after a test has already
    // freed the libraries is fine.
    void TearDown() override { HBA_FreeLibrary(); }
    FcTestHost host;
};

TEST_F(LoaderTest, MissingListFileLoadsNothing) {
    EXPECT_EQ(HBA_LoadLibrary(), HBA_STATUS_ERROR);
    EXPECT_EQ(HBA_GetNumberOfAdapters(), 0u);
}

TEST_F(LoaderTest, OnlyUsableLinesTakeEntries) {
    std::string a = host.addLibrary("a", adapters("a", 1));
    std::string b = host.addLibrary("b", adapters("b", 1));
    std::string c = host.addLibrary("c", adapters("c", 1));
    // The tail of the over-long line would itself read as a usable line.
    std::string overLong = "junk /" + std::string(505, 'x') + "b-lib " + b + "\n";
    // The junk line's first 511 characters, 6 for "junk /" and 505 of x, end right before "b-lib".
    // A reader that took the rest as a new line would load library b, and b0 would show up between
    // a0 and c0.
    host.writeConf("# vendor libraries\n\nname-only\n" + overLong + "qlogic\t\t  " + a +
                   "\r\nemulex " + c + "\n");
    ASSERT_EQ(HBA_LoadLibrary(), HBA_STATUS_OK);
    ASSERT_EQ(HBA_GetNumberOfAdapters(), 2u);
    EXPECT_EQ(nameOf(0), "a0");
    EXPECT_EQ(nameOf(1), "c0");
    char path[256];
    // Preset to 99 so that the 0 expected below proves the call wrote it.
    HBA_UINT32 vendor = 99;
    EXPECT_NE(HBA_GetLibraryPath(0, path, &vendor), nullptr);
    EXPECT_EQ(std::string(path), a) << "the CR is not part of the path";
    EXPECT_EQ(vendor, 0u);
    HBA_GetLibraryPath(1, path, &vendor);
    EXPECT_EQ(std::string(path), c);
    int library = -1;
    // The handle carries the number of the library's entry. Comment, empty, name-only and
    // over-long lines take none, so c gets 1.
    EXPECT_EQ(HBA_CheckLibrary(HBA_OpenAdapter("c0"), &library, nullptr), HBA_STATUS_OK);
    EXPECT_EQ(library, 1) << "c is the second entry";
}

TEST_F(LoaderTest, AdaptersAreNumberedAcrossLibrariesAndHandlesForwarded) {
    std::string a = host.addLibrary("a", adapters("a", 2));
    // Starting at 7 makes b's handles differ from its adapters' positions, so mixing up the two
    // would show.
    std::string b = host.addLibrary("b", adapters("b", 3, 7));
    host.writeConf("a " + a + "\nb " + b + "\n");
    ASSERT_EQ(HBA_LoadLibrary(), HBA_STATUS_OK);
    ASSERT_EQ(HBA_GetNumberOfAdapters(), 5u);
    const char* expected[] = {"a0", "a1", "b0", "b1", "b2"};
    for (HBA_UINT32 i = 0; i < 5; ++i)
        EXPECT_EQ(nameOf(i), expected[i]);
    char name[256] = "unset";
    // The valid indices are 0 to 4; a refused index must leave the caller's buffer as it was.
    EXPECT_EQ(HBA_GetAdapterName(5, name), HBA_STATUS_ERROR_ILLEGAL_INDEX);
    EXPECT_STREQ(name, "unset");

    HBA_HANDLE handle = HBA_OpenAdapter("b0");
    // The upper 16 bits hold the library index plus one, here (1 + 1) << 16, and the lower 16 the
    // vendor's handle 7. The added one keeps every valid handle apart from 0, which stands for a
    // failed open.
    EXPECT_EQ(handle, 0x00020007u) << "library 1 in slot 2, the vendor's 7 below";
    int library = -1;
    HBA_UINT32 vendor = 0;
    EXPECT_EQ(HBA_CheckLibrary(handle, &library, &vendor), HBA_STATUS_OK);
    EXPECT_EQ(library, 1);
    EXPECT_EQ(vendor, 7u);

    HBA_HANDLE first = HBA_OpenAdapter("a1");
    EXPECT_EQ(first, 0x00010002u);
    HBA_ADAPTERATTRIBUTES attributes;
    // b0 is queried after a1 was opened in the other library, so a single shared "current adapter"
    // would return the wrong serial here.
    ASSERT_EQ(HBA_GetAdapterAttributes(handle, &attributes), HBA_STATUS_OK);
    EXPECT_STREQ(attributes.SerialNumber, "b-serial-0") << "each library keeps its own open adapter";
    ASSERT_EQ(HBA_GetAdapterAttributes(first, &attributes), HBA_STATUS_OK);
    EXPECT_STREQ(attributes.SerialNumber, "a-serial-1");
    HBA_PORTATTRIBUTES port;
    EXPECT_EQ(HBA_GetAdapterPortAttributes(handle, 0, &port), HBA_STATUS_OK);
    EXPECT_EQ(port.PortState, HBA_PORTSTATE_ONLINE);
    // The adapter has one port, so index 1 is already out of range.
    EXPECT_EQ(HBA_GetAdapterPortAttributes(handle, 1, &port), HBA_STATUS_ERROR_ILLEGAL_INDEX);
    HBA_CloseAdapter(handle);

    EXPECT_EQ(HBA_OpenAdapter("nobody"), 0u);
    EXPECT_EQ(HBA_OpenAdapter("b"), 0u) << "names compare exactly";
}

// Each head makes one step of taking a library into use fail. The adapters in those fixtures are
// otherwise complete, so any that got through would raise the count above 1.
TEST_F(LoaderTest, LibrariesThatRefuseOrCannotRegisterContributeNothing) {
    struct Refusal {
        const char* name;
        std::string head;
        const char* why;  // what the one warning names
    } refusals[] = {
        {"version0", "version 0\n", "its GetVersion returned 0"},
        {"loadfails", "loadlibrary 1\n", "its LoadLibrary refused with status 1"},
        {"registerfails", "register 1\n", "HBA_RegisterLibrary refused with status 1"},
        {"noversion", "missing GetVersion\n", "it offers no GetVersion"},
        {"noload", "missing LoadLibrary\n", "it offers no LoadLibrary"},
        {"nocount", "missing GetNumberOfAdapters\n", "offers no GetNumberOfAdapters"},
    };
    FcLogCapture log(host.root);
    std::string conf = "missing /opt/hba/libabsent.so\n";
    for (const Refusal& r : refusals)
        conf += std::string(r.name) + " " + host.addLibrary(r.name, adapters(r.name, 2, 1, r.head)) + "\n";
    // A shared object that exists and can be opened but is no HBA library, to reach the check for
    // the registration function itself.
    std::string plugin = std::string(QRO_BINARY_DIR) + "/plugins/physloc/libloc0202.so";
    conf += "noregister " + host.addForeignLibrary(plugin, "libnoregister.so") + "\n";
    conf += "good " + host.addLibrary("good", adapters("good", 1, 3)) + "\n";
    host.writeConf(conf);

    ASSERT_EQ(HBA_LoadLibrary(), HBA_STATUS_OK);
    ASSERT_EQ(HBA_GetNumberOfAdapters(), 1u);
    EXPECT_EQ(nameOf(0), "good0");
    for (const Refusal& r : refusals) {
        // The closing bracket ties the match to the end of the path. The log is read after both
        // the load and the count, so a warning from either step is included, and there must be
        // exactly one for each library.
        std::vector<std::string> lines = log.matching("/opt/hba/lib" + std::string(r.name) + ".so]");
        ASSERT_EQ(lines.size(), 1u) << r.name;
        EXPECT_NE(lines[0].find(r.why), std::string::npos) << lines[0];
    }
    std::vector<std::string> foreign = log.matching("libnoregister.so]");
    ASSERT_EQ(foreign.size(), 1u);
    EXPECT_NE(foreign[0].find("it has no HBA_RegisterLibrary"), std::string::npos) << foreign[0];
    EXPECT_TRUE(log.matching("libgood.so]").empty()) << "a library in use is not warned about";
    int library = -1;
    EXPECT_EQ(HBA_CheckLibrary(HBA_OpenAdapter("good0"), &library, nullptr), HBA_STATUS_OK);
    // The absent file, the six refusals and the foreign library hold entries 0 to 7. A line that
    // parses uses up its entry even if its library fails, unlike a line that does not parse.
    EXPECT_EQ(library, 8) << "every listed library took an entry";
}

TEST_F(LoaderTest, BadHandlesMissingEntryPointsAndReleasedLibraries) {
    host.writeConf("a " + host.addLibrary("a", adapters("a", 1, 1, "missing CloseAdapter\n")) + "\n");
    ASSERT_EQ(HBA_LoadLibrary(), HBA_STATUS_OK);
    ASSERT_EQ(HBA_GetNumberOfAdapters(), 1u);
    HBA_HANDLE handle = HBA_OpenAdapter("a0");
    ASSERT_NE(handle, 0u);

    HBA_ADAPTERATTRIBUTES attributes;
    HBA_PORTATTRIBUTES port;
    // Slot 33 less one is index 32, the first beyond the 32 entries of the table.
    HBA_HANDLE beyond = 33u << 16 | 1u;  // library index 32
    EXPECT_EQ(HBA_GetAdapterAttributes(beyond, &attributes), HBA_STATUS_ERROR_INVALID_HANDLE);
    EXPECT_EQ(HBA_GetAdapterPortAttributes(beyond, 0, &port), HBA_STATUS_ERROR_INVALID_HANDLE);
    EXPECT_EQ(HBA_GetRNIDMgmtInfo(beyond, nullptr), HBA_STATUS_ERROR_INVALID_HANDLE);
    // In both values the upper 16 bits are zero, so they name no library, whatever the lower half
    // says.
    for (HBA_HANDLE none : {0x0u, 0xFFFFu})
        EXPECT_EQ(HBA_GetAdapterAttributes(none, &attributes), HBA_STATUS_ERROR_INVALID_HANDLE)
            << "no library slot: " << none;
    // Slot 5 lies within the table but is empty, which gives the general error and not the one for
    // an invalid handle.
    EXPECT_EQ(HBA_GetAdapterAttributes(5u << 16 | 1u, &attributes), HBA_STATUS_ERROR)
        << "an entry that was never loaded";
    // The null result pointers are fine here: the answer is that the call is not supported, and
    // nothing is filled in.
    EXPECT_EQ(HBA_GetPortStatistics(handle, 0, nullptr), HBA_STATUS_ERROR_NOT_SUPPORTED);
    EXPECT_EQ(HBA_SendReportLUNs(handle, HBA_WWN{}, nullptr, 0, nullptr, 0),
              HBA_STATUS_ERROR_NOT_SUPPORTED);
    HBA_CloseAdapter(handle);   // not offered: nothing happens
    // These two calls return nothing, so the check is only that they come back.
    HBA_RefreshInformation(beyond);

    char path[256] = "unset";
    HBA_UINT32 vendor = 42;
    // On failure the path is emptied but the vendor index keeps its value, so callers must go by
    // the returned pointer.
    EXPECT_EQ(HBA_GetLibraryPath(1, path, &vendor), nullptr) << "index beyond the adapter count";
    EXPECT_STREQ(path, "");
    EXPECT_EQ(vendor, 42u);

    EXPECT_EQ(HBA_FreeLibrary(), HBA_STATUS_OK);
    // The old handle still has a valid form, but its entry is now empty, hence the same error as
    // for a slot never loaded.
    EXPECT_EQ(HBA_GetAdapterAttributes(handle, &attributes), HBA_STATUS_ERROR);
    EXPECT_EQ(HBA_GetNumberOfAdapters(), 0u);
    EXPECT_EQ(HBA_GetVersion(), 1u);
}

TEST_F(LoaderTest, OnlyTrustedFilesAreLoaded) {
    std::string a = host.addLibrary("a", adapters("a", 1));
    std::string b = host.addLibrary("b", adapters("b", 1));
    host.writeConf("a " + a + "\nb " + b + "\nrelative opt/hba/liba.so\n");
    // Changed after addLibrary, which sets 0755 itself. The group's write bit alone is enough to
    // have the library skipped, while b on the next line still loads.
    chmod(host.root.path(a).c_str(), 0775);
    ASSERT_EQ(HBA_LoadLibrary(), HBA_STATUS_OK);
    ASSERT_EQ(HBA_GetNumberOfAdapters(), 1u) << "the group-writable library is skipped";
    EXPECT_EQ(nameOf(0), "b0");
    HBA_FreeLibrary();

    // The same rule holds for the list, but here the whole load fails, since without a list there
    // is nothing to go through.
    chmod(host.root.path("/opt/diruze/data/hba.conf").c_str(), 0666);
    EXPECT_EQ(HBA_LoadLibrary(), HBA_STATUS_ERROR) << "a list anyone may write is not read";
    chmod(host.root.path("/opt/diruze/data/hba.conf").c_str(), 0644);

    std::string dirConf = "/opt/diruze/data/hba.conf";
    std::remove(host.root.path(dirConf).c_str());
    host.root.mkdirs(dirConf);
    EXPECT_EQ(HBA_LoadLibrary(), HBA_STATUS_ERROR) << "a directory is not a list file";
}

TEST_F(LoaderTest, EveryVendorHandleShapeReachesItsAdapter) {
    // The first two handles fit the 16 bits a loader handle has for them; the others do not.
    // Simply combined with slot 1, 0x20001 would give 0x30001 and point at library index 2, which
    // does not exist.
    for (HBA_UINT32 vendor : {0x1u, 0xFFFFu, 0x10000u, 0x20001u}) {
        SCOPED_TRACE(vendor);
        // Fresh copies: a library once loaded is not written over.
        std::string tag = std::to_string(vendor);
        // Both libraries use the same vendor handle, so only the library part of the loader's
        // handle can tell a0 from b0; the serial shows which one answered.
        std::string a = host.addLibrary("a" + tag, adapters("a", 1, static_cast<int>(vendor)));
        std::string b = host.addLibrary("b" + tag, adapters("b", 1, static_cast<int>(vendor)));
        host.writeConf("a " + a + "\nb " + b + "\n");
        ASSERT_EQ(HBA_LoadLibrary(), HBA_STATUS_OK);
        ASSERT_EQ(HBA_GetNumberOfAdapters(), 2u);
        for (int index : {0, 1}) {
            std::string prefix = index == 0 ? "a" : "b";
            HBA_HANDLE handle = HBA_OpenAdapter((prefix + "0").c_str());
            EXPECT_NE(handle, 0u) << "library " << index;
            int library = -1;
            HBA_UINT32 stored = 0;
            EXPECT_EQ(HBA_CheckLibrary(handle, &library, &stored), HBA_STATUS_OK);
            EXPECT_EQ(library, index);
            EXPECT_EQ(stored, vendor) << "the vendor's handle is kept whole";
            HBA_ADAPTERATTRIBUTES attributes;
            ASSERT_EQ(HBA_GetAdapterAttributes(handle, &attributes), HBA_STATUS_OK);
            EXPECT_EQ(std::string(attributes.SerialNumber), prefix + "-serial-0");
        }
        HBA_FreeLibrary();
    }
}

TEST_F(LoaderTest, AListThatIsNoRegularFileIsRefusedWithoutWaiting) {
    // This list would load if it were read, so the symbolic link to it has to be refused for being
    // a link and not for its contents.
    std::string good = host.root.path("/opt/diruze/data/good.conf");
    host.writeSafe("/opt/diruze/data/good.conf", "a " + host.addLibrary("a", adapters("a", 1)) + "\n");
    const std::string conf = host.root.path("/opt/diruze/data/hba.conf");
    struct Case {
        const char* what;
        std::function<int()> make;  // 0 when made
        const char* warning;
    } cases[] = {
        {"a FIFO", [&] { return mkfifo(conf.c_str(), 0644); }, "not a regular file"},
        {"a directory", [&] { return mkdir(conf.c_str(), 0755); }, "not a regular file"},
        {"a device", [&] { return mknod(conf.c_str(), S_IFCHR | 0644, makedev(1, 3)); },
         "not a regular file"},
        {"a symbolic link", [&] { return symlink(good.c_str(), conf.c_str()); }, "a symbolic link"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears whatever the previous case left, a directory included. For a symbolic link it
        // removes the link and not its target.
        std::filesystem::remove_all(conf);
        // Creating a device node takes a privilege the user may lack. That case is then reported
        // as failed and the remaining ones still run.
        if (c.make() != 0) {
            ADD_FAILURE() << "cannot make " << c.what << ": " << strerror(errno);
            continue;
        }
        FcLogCapture log(host.root);
        // Opening a FIFO for reading blocks until a writer appears, so the load runs in its own
        // thread and is given 20 seconds.
        auto load = std::async(std::launch::async, [] { return HBA_LoadLibrary(); });
        bool prompt = load.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
        if (!prompt) {
            // A reader stuck in open(): give it a writer so the test can end.
            int fd = open(conf.c_str(), O_WRONLY | O_NONBLOCK);
            // The non-blocking open succeeds only if a reader is waiting; it releases that reader,
            // and the close gives it the end of the file. This has to come before load.get(),
            // which would otherwise wait for good.
            if (fd >= 0)
                close(fd);
        }
        EXPECT_TRUE(prompt) << "the load waited on the list";
        EXPECT_EQ(load.get(), HBA_STATUS_ERROR);
        std::vector<std::string> lines = log.matching("Skipping HBA library list [" + conf + "]");
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_NE(lines[0].find(c.warning), std::string::npos) << lines[0];
        EXPECT_EQ(HBA_GetNumberOfAdapters(), 0u);
    }
}

TEST_F(LoaderTest, TablesStopAtCapacity) {
    std::string conf;
    // One library more than the table holds. Entries 0 to 31 are kept and the 33rd is dropped
    // without failing the load.
    for (int i = 0; i < 33; ++i)
        conf += "lib" + std::to_string(i) + " " +
                host.addLibrary("l" + std::to_string(i), adapters("l" + std::to_string(i) + "-", 1)) +
                "\n";
    host.writeConf(conf);
    ASSERT_EQ(HBA_LoadLibrary(), HBA_STATUS_OK);
    EXPECT_EQ(HBA_GetNumberOfAdapters(), 32u);
    EXPECT_EQ(nameOf(31), "l31-0");
    HBA_FreeLibrary();

    // The limit on adapters is separate from the one on libraries: a single library reporting 70
    // is cut to the first 64, m0 to m63.
    host.writeConf("many " + host.addLibrary("many", adapters("m", 70)) + "\n");
    ASSERT_EQ(HBA_LoadLibrary(), HBA_STATUS_OK);
    EXPECT_EQ(HBA_GetNumberOfAdapters(), 64u);
    EXPECT_EQ(nameOf(63), "m63");
}

TEST_F(LoaderTest, VendorTextsAreReadWithinTheirFields) {
    // Longer than the 256-byte name field, which leaves 255 characters and the terminating NUL.
    // The second adapter shows that the long name does not disturb its neighbour.
    std::string longName(300, 'n');
    host.writeConf("a " + host.addLibrary("a", "adapter " + longName + "\nadapter second\n") + "\n");
    ASSERT_EQ(HBA_LoadLibrary(), HBA_STATUS_OK);
    ASSERT_EQ(HBA_GetNumberOfAdapters(), 2u);
    EXPECT_EQ(nameOf(0), std::string(255, 'n')) << "cut to the field, NUL-terminated";
    EXPECT_EQ(nameOf(1), "second");
}

TEST_F(LoaderTest, ALibraryListedTwiceIsLoadedOnce) {
    std::string a = host.addLibrary("a", adapters("a", 2));
    std::string b = host.addLibrary("b", adapters("b", 1));
    // The repeat has another name and another separator but the same path, so it is the library
    // that is compared and not the line or its name.
    host.writeConf("a " + a + "\nagain\t" + a + "\nb " + b + "\n");
    FcLogCapture log(host.root);
    ASSERT_EQ(HBA_LoadLibrary(), HBA_STATUS_OK);
    ASSERT_EQ(HBA_GetNumberOfAdapters(), 3u) << "its adapters are numbered once";
    EXPECT_EQ(nameOf(2), "b0");
    int library = -1;
    EXPECT_EQ(HBA_CheckLibrary(HBA_OpenAdapter("b0"), &library, nullptr), HBA_STATUS_OK);
    EXPECT_EQ(library, 1) << "the repeat takes no entry";
    EXPECT_EQ(log.matching("listed in [" + host.root.path("/opt/diruze/data/hba.conf") + "] more than once").size(),
              1u);
}

TEST_F(LoaderTest, AnAdapterNameReportedTwiceIsNumberedOnce) {
    // x is repeated within one library, y across two. The first report wins in both cases, so five
    // reports become x, y and z.
    std::string a = host.addLibrary("a", "adapter x\n  serial first\nadapter x\nadapter y\n");
    std::string b = host.addLibrary("b", "adapter y\nadapter z\n");
    host.writeConf("a " + a + "\nb " + b + "\n");
    FcLogCapture log(host.root);
    ASSERT_EQ(HBA_LoadLibrary(), HBA_STATUS_OK);
    // Asking for the count again must neither add adapters nor repeat the warnings, which are
    // checked after both rounds.
    for (int discovery = 0; discovery < 2; ++discovery) {
        ASSERT_EQ(HBA_GetNumberOfAdapters(), 3u);
        EXPECT_EQ(nameOf(0), "x");
        EXPECT_EQ(nameOf(1), "y");
        EXPECT_EQ(nameOf(2), "z");
    }
    EXPECT_EQ(log.matching("[x] is reported more than once").size(), 1u) << "once per load";
    EXPECT_EQ(log.matching("[y] is reported more than once").size(), 1u);
    HBA_ADAPTERATTRIBUTES attributes;
    // Only the first x has a serial in the fixture, so this text shows which of the two is opened.
    ASSERT_EQ(HBA_GetAdapterAttributes(HBA_OpenAdapter("x"), &attributes), HBA_STATUS_OK);
    EXPECT_STREQ(attributes.SerialNumber, "first");
}

TEST_F(LoaderTest, ASecondLoadStartsAfresh) {
    host.writeConf("a " + host.addLibrary("a", adapters("a", 2)) + "\n");
    ASSERT_EQ(HBA_LoadLibrary(), HBA_STATUS_OK);
    ASSERT_EQ(HBA_GetNumberOfAdapters(), 2u);
    host.writeConf("b " + host.addLibrary("b", adapters("b", 1)) + "\n");
    // No HBA_FreeLibrary comes between the loads. The second replaces the first, giving 1 adapter
    // and not 3.
    ASSERT_EQ(HBA_LoadLibrary(), HBA_STATUS_OK);
    ASSERT_EQ(HBA_GetNumberOfAdapters(), 1u);
    EXPECT_EQ(nameOf(0), "b0");
}

} // namespace

TEST_F(LoaderTest, ABadListGivesOneWarningOfEachKindAndItsCount) {
    const std::string lib = host.addLibrary("good", adapters("g", 1));
    const struct {
        std::string line;
        const char* warning;
        const char* kind;
    } kinds[] = {
        {std::string(600, 'x'), "longer than 511 characters", "lines too long"},
        {std::string(70, 'n') + " /opt/hba/x.so", "]: library name too long.",
         "lines with a library name too long"},
        {"name " + std::string(300, 'p'), "]: library path too long.", "lines with a library path too long"},
        {"name relative/x.so", "]: library path not absolute.", "lines with a library path not absolute"},
        {"good " + lib, "is listed in", "libraries listed more than once"},
    };
    // The five kinds alternate for 200 rounds, 1000 bad lines in all, so warnings must be counted
    // by kind and not by runs of equal lines. Each kind gives one warning in full and one line
    // saying that 199 more were left out.
    const int each = 200;
    // This first line takes the entry, so all 200 later copies of it count as repeats.
    std::string conf = "good " + lib + "\n";
    for (int i = 0; i < each; ++i)
        for (const auto& kind : kinds)
            conf += kind.line + "\n";
    host.writeConf(conf);
    FcLogCapture log(host.root);
    ASSERT_EQ(HBA_LoadLibrary(), HBA_STATUS_OK);
    EXPECT_EQ(HBA_GetNumberOfAdapters(), 1u) << "the good line still loads";
    for (const auto& kind : kinds) {
        SCOPED_TRACE(kind.kind);
        // The summary line must not contain the warning's own text, or this would find two. The
        // path of 300 characters has no leading slash either, yet it counts only as too long.
        EXPECT_EQ(log.matching(kind.warning).size(), 1u);
        EXPECT_EQ(log.matching(std::to_string(each - 1) + " more warnings of this pass about " +
                               kind.kind + " were left out")
                      .size(),
                  1u);
    }

    // Random bytes: a few lines of log, whatever the lines hold.
    std::mt19937 random(28);
    // 4 MiB of bytes from a fixed seed, the same on every run. About one byte in 256 is a line
    // feed, so the list has some 16,000 lines.
    std::string noise(4 << 20, '\0');
    for (char& c : noise)
        c = static_cast<char>(random());
    host.writeConf(noise);
    // This capture takes over the sink while the first still exists, so log receives nothing from
    // here on; all checks on it have to come earlier.
    FcLogCapture noiseLog(host.root);
    // A list that can be read gives OK even if its lines are noise; the error is for a list that
    // is missing or refused.
    ASSERT_EQ(HBA_LoadLibrary(), HBA_STATUS_OK);
    EXPECT_LT(noiseLog.all().size(), 60u);
}
