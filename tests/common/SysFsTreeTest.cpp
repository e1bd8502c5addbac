/*
 * Mirrors a small made-up sysfs tree and checks the look-ups on it by path, by name and by value.
 * The fixture writes files and links below a temporary root and then calls synchronize(), which
 * builds the tree the tests query. Links are kept as entries of their own; getValue() resolves
 * them while reading, but searches by name don't go through them. The last test works on single
 * elements without a tree.
 */
#include "common/SysFs.h"
#include "common/SysFsAttrib.h"
#include "common/SysFsDirectory.h"
#include "common/SysFsLink.h"

#include "qroTempHostRoot.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using std::string;
using Paths = std::vector<string>;

// Runs of spaces and newlines shrink to one space and those at the end vanish, whereas leading
// ones leave a single space. Tabs and carriage returns aren't touched, so "\ta\r\n" loses just its
// newline.
TEST(SysFsAttribTest, MakePretty) {
    const struct {
        const char* raw;
        const char* pretty;
    } cases[] = {
        {"up\n", "up"},
        {"a  b\n", "a b"},
        {"x\ny\n", "x y"},
        {"  lead", " lead"},
        {"trail   ", "trail"},
        {"\ta\r\n", "\ta\r"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SysFsAttrib::_makePretty(c.raw), c.pretty) << c.raw;
}

class SysFsTreeTest : public ::testing::Test {
protected:
    void SetUp() override {
        root.write("/sys/class/net/eth0/operstate", "up\n");
        root.write("/sys/class/net/eth0/ifalias", "a  b\n");
        // Link targets are relative to the link's own directory. Three steps up from eth0 reach
        // /sys, so this one stays in the tree; the four steps of "away" below leave it.
        link("../../../devices/pci0000:00/0000:00:03.0", "/sys/class/net/eth0/device");
        root.write("/sys/devices/pci0000:00/0000:00:03.0/class", "0x020000\n");
        root.write("/sys/devices/pci0000:00/0000:00:03.0/multi", "x\ny\n");
        // A directory and a file of the same name inside it, needed to show where a search by name
        // stops.
        root.write("/sys/devices/pci0000:00/0000:00:03.0/address/address", "inner\n");
        root.write("/sys/devices/pci0000:00/0000:00:04.0/address", "0000:00:04\n");
        root.write("/sys/devices/pci0000:00/0000:00:04.0/class", "0x010700\n");
        // Links that lead round in circles, or out of the tree.
        root.mkdirs("/sys/loop");
        link("b", "/sys/loop/a");
        link("a", "/sys/loop/b");
        link(".", "/sys/loop/self");
        link("../loop/deeper/x", "/sys/loop/deeper");
        link("../../../../elsewhere", "/sys/class/net/eth0/away");
        root.write("/elsewhere/value", "outside\n");
        root.write("/sys/kernel/debug/tracing/trace", "secret\n");
        // Comes last, because entries created after this call aren't in the mirrored tree.
        tree.synchronize(top());
    }
    void link(const string& target, const string& at) {
        // Only the link's position is mapped into the root; the target is stored as given.
        ASSERT_EQ(symlink(target.c_str(), root.path(at).c_str()), 0) << at;
    }
    string top() const { return root.path("/sys"); }

    qroTempHostRoot root;
    SysFs tree;
};

TEST_F(SysFsTreeTest, ValuesByPathFollowLinksInsideTheTree) {
    // A link's own value is its resolved path, and a path through it reads the target's file.
    // Leaving the tree, going round in circles, naming a directory or naming nothing all give an
    // empty string.
    const struct {
        const char* path;
        string value;
    } cases[] = {
        {"/sys/class/net/eth0/operstate", "up"},
        {"/sys/class/net/eth0/ifalias", "a b"},
        {"/sys/class/net/eth0/device", root.path("/sys/devices/pci0000:00/0000:00:03.0")},
        {"/sys/class/net/eth0/device/class", "0x020000"},
        {"/sys/class/net/eth0/device/multi", "x y"},
        {"/sys/class/net/eth0/away/value", ""},
        {"/sys/loop/a/x", ""},
        {"/sys/loop/self/self/a/x", ""},
        {"/sys/loop/deeper/x", ""},
        {"/sys/class/net/eth0/missing", ""},
        {"/sys/class", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(tree.getValue(root.path(c.path)), c.value) << c.path;
    EXPECT_EQ(tree.getValue("/proc/uptime"), "");
    // Repeated slashes count as one, at the start and in the middle.
    EXPECT_EQ(tree.getValue("//" + root.path("/sys/class/net/eth0//operstate")), "up");
}

TEST_F(SysFsTreeTest, LinksAreMirroredNotFollowed) {
    EXPECT_TRUE(tree.existsPath(root.path("/sys/loop/a")));
    // existsPath() looks at mirrored entries only, so a path through a link is absent here even
    // where getValue() can read it.
    EXPECT_FALSE(tree.existsPath(root.path("/sys/loop/a/b")));
    EXPECT_FALSE(tree.existsPath(root.path("/sys/class/net/eth0/device/class")));
    // "notset" asks for entries of that name whatever their value, directories included. The
    // results come in descending name order: devices before class, and 04.0 before 03.0.
    EXPECT_EQ(tree.getPaths("class", "notset"),
              (Paths{root.path("/sys/devices/pci0000:00/0000:00:04.0/class"),
                     root.path("/sys/devices/pci0000:00/0000:00:03.0/class"), root.path("/sys/class")}));
}

TEST_F(SysFsTreeTest, ExistsByNameAndValue) {
    // An empty value matches any entry of that name, but an empty name matches nothing. A link is
    // compared by its stored target text, as "away" shows.
    const struct {
        const char* name;
        const char* value;
        bool found;
    } cases[] = {
        {"class", "", true},        {"class", "0x010700", true}, {"class", "0x030000", false},
        {"operstate", "up", true},  {"operstate", "down", false}, {"", "", false},
        {"nosuch", "", false},      {"away", "../../../../elsewhere", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(tree.exists(c.name, c.value), c.found) << c.name << " " << c.value;
    EXPECT_TRUE(tree.exists("class"));
    // The argument is the class code without its last byte: 0x0200 matches the file holding
    // 0x020000.
    EXPECT_TRUE(tree.existsDeviceClass(0x0200));
    EXPECT_TRUE(tree.existsDeviceClass(0x0107));
    EXPECT_FALSE(tree.existsDeviceClass(0x0300));
}

TEST_F(SysFsTreeTest, PathsStopAtTheFirstMatch) {
    // A match ends the descent in its branch: the address directory of 03.0 is reported and the
    // file inside it isn't. Other branches are still searched. With the value "inner" the
    // directory doesn't match, so the search goes one level deeper.
    EXPECT_EQ(tree.getPaths("address", "notset"),
              (Paths{root.path("/sys/devices/pci0000:00/0000:00:04.0/address"),
                     root.path("/sys/devices/pci0000:00/0000:00:03.0/address")}));
    EXPECT_EQ(tree.getPaths("address", "inner"),
              Paths{root.path("/sys/devices/pci0000:00/0000:00:03.0/address/address")});
    EXPECT_EQ(tree.getPaths("operstate", "up"), Paths{root.path("/sys/class/net/eth0/operstate")});
    EXPECT_EQ(tree.getPaths("operstate", "down"), Paths{});
}

TEST_F(SysFsTreeTest, PathsInsideTheTree) {
    const struct {
        string path;
        bool inside;
    } cases[] = {
        {top(), true},
        {top() + "/", true},
        {root.path("/sys/class/net/eth0"), true},
        {root.path("/sys/class/net/eth1"), false},
        {root.path("/elsewhere/value"), false},
        {"", false},
        {"/", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(tree.existsPath(c.path), c.inside) << c.path;
}

TEST_F(SysFsTreeTest, DebugFileSystemIsLeftOut) {
    // The debug directory itself is mirrored, but nothing below it, even when synchronizing starts
    // right there.
    EXPECT_TRUE(tree.existsPath(root.path("/sys/kernel/debug")));
    EXPECT_FALSE(tree.existsPath(root.path("/sys/kernel/debug/tracing")));
    EXPECT_FALSE(tree.exists("trace"));

    tree.synchronize(root.path("/sys/kernel/debug"));
    EXPECT_TRUE(tree.existsPath(root.path("/sys/kernel/debug")));
    EXPECT_FALSE(tree.exists("tracing"));
    // An attribute made directly on such a file must not give its content either.
    EXPECT_EQ(SysFsAttrib("trace", root.path("/sys/kernel/debug/tracing/trace")).getValue(), "");
}

TEST_F(SysFsTreeTest, DirectoryListing) {
    root.write("/list/a", "");
    root.write("/list/b", "");
    root.mkdirs("/list/c");
    link("list", "/linked");
    std::vector<string> names;
    // The count includes the "." and ".." entries, hence 5 for three names, while the names leave
    // them out and come in descending order. A link to a directory gives 0, and a missing path
    // gives -1.
    EXPECT_EQ(tree.dirList(root.path("/list"), names), 5);
    EXPECT_EQ(names, (std::vector<string>{"c", "b", "a"}));
    names.clear();
    EXPECT_EQ(tree.dirList(root.path("/linked"), names), 0);
    EXPECT_EQ(tree.dirList(root.path("/absent"), names), -1);
    EXPECT_EQ(tree.dirList(root.path("/list").substr(1), names), 5);  // leading slash added
}

TEST_F(SysFsTreeTest, EmptyingAndDepth) {
    tree.toCout(true, true, 0);
    // The top itself isn't counted: devices is level 1 and the inner address file level 5.
    EXPECT_EQ(tree.getMaxDepth(), 5);  // sys/devices/pci0000:00/0000:00:03.0/address/address
    tree.deleteAll();
    EXPECT_EQ(tree.getMaxDepth(), 0);
    EXPECT_FALSE(tree.exists("class"));
    EXPECT_FALSE(tree.existsPath(top()));
    EXPECT_EQ(tree.getValue(top()), "");
    EXPECT_EQ(tree.getPaths("class", "notset"), Paths{});
}

TEST(SysFsElementTest, KindsPermissionsAndCopies) {
    qroTempHostRoot root;
    root.write("/f", "v1\n");
    root.mkdirs("/d");
    ASSERT_EQ(symlink("f", root.path("/l").c_str()), 0);
    // Set explicitly after creation, so the umask can't alter the expected text: 0640 reads
    // rw-r----- and 0751 reads rwxr-x--x.
    chmod(root.path("/f").c_str(), 0640);
    chmod(root.path("/d").c_str(), 0751);

    SysFsAttrib attrib("f", root.path("/f"));
    SysFsDirectory dir("d", root.path("/d"));
    SysFsLink link("l", root.path("/l"));
    SysFsAttrib missing("m", root.path("/m"));
    EXPECT_EQ(attrib.getPermissions(), "[-rw-r-----]");
    EXPECT_EQ(dir.getPermissions(), "[drwxr-x--x]");
    EXPECT_EQ(link.getPermissions(), "[lrwxrwxrwx]");
    // A missing path still gives a usable element, with mode 0, dashes for permissions and an
    // empty value.
    EXPECT_EQ(missing.getPermissions(), "[----------]");
    EXPECT_EQ(missing.getStat().st_mode, 0u);

    // The separator tells the kinds apart when printed: an equals sign for a file, an arrow for a
    // link, nothing for a directory.
    EXPECT_EQ(attrib.getValueSeparator() + attrib.getValue(), " = v1");
    EXPECT_EQ(link.getValueSeparator() + link.getValue(), " -> f");
    EXPECT_EQ(dir.getValueSeparator() + dir.getValue(), "");
    EXPECT_EQ(missing.getValue(), "");

    // The file changes after the attribute was read. The copy still returns the old v1, so it took
    // over the held value; readData() goes back to the file and gets v2.
    root.write("/f", "v2\n");
    SysFsAttrib copy(attrib);
    EXPECT_EQ(copy.getValue(), "v1");
    EXPECT_EQ(copy.getPath(), attrib.getPath());
    EXPECT_EQ(copy.readData(), "v2");
    SysFsLink linkCopy(link);
    EXPECT_EQ(linkCopy.getValue(), "f");
}

} // namespace
