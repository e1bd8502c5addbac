/*
 * Exercises the PCI layer on two kinds of input: byte images built in memory for the capability
 * and VPD parsers, and an invented sysfs tree under a temporary host root for the scan. The small
 * builders at the top make the images, and the tree fixture also writes them out as attribute
 * files. A tree test calls standardTree() before scan(), because the scan reads what is on disk at
 * that moment, and scan_hw_ids() after both, because it names entries that already exist. The
 * layer keeps its tree, identifier lists and slot table in globals, so they have to be emptied
 * again between tests.
 */
#include "common/pci.h"

#include "qroTempHostRoot.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

using std::optional;
using std::string;
using Bytes = std::vector<uint8_t>;
using Tags = std::vector<std::pair<string, string>>;

// The iterator range keeps zero bytes, which these binary images are full of; building the string
// from a char pointer would stop at the first one.
string text(const Bytes& b) {
    return string(b.begin(), b.end());
}

// Configuration space with a capability list: each (offset, id, next).
struct Cap {
    // The next pointer is written as given and not derived from the following element, so a case
    // can describe a chain that loops or leads nowhere.
    uint8_t offset, id, next;
};
// Bit 0x10 of the status byte at 6 announces the list, and 0x34 holds the offset of its first
// entry. With listed = false the chain is still written and just the bit is missing, so a parser
// that followed the pointer without looking at the bit would be caught.
Bytes config(const std::vector<Cap>& caps, bool listed = true) {
    Bytes c(PCI_CONFIG_SIZE, 0);
    c[8] = 0x03;  // revision
    if (listed)
        c[6] = 0x10;
    // front() needs an element. Without capabilities the pointer stays 0, which means an empty
    // list even though the status bit is set.
    if (!caps.empty())
        c[0x34] = caps.front().offset;
    for (const Cap& cap : caps) {
        // An entry takes two bytes here, so an offset of 0xFF would put the second one at index
        // 0x100. The case that needs such an entry sets its bytes by hand.
        c[cap.offset] = cap.id;
        c[cap.offset + 1] = cap.next;
    }
    return c;
}
// A PCI Express capability at 0x60 negotiated at the given width.
Bytes expressConfig(unsigned lanes) {
    Bytes c = config({{0x40, 0x01, 0x60}, {0x60, 0x10, 0x00}});
    // The negotiated width starts at bit 4 of the 16-bit link status register, 0x12 bytes into the
    // capability and stored low byte first, so it can cross the byte boundary. Width 8 gives 0x80,
    // 0x00; width 16 gives 0x00, 0x01; width 32 gives 0x00, 0x02. Without the second byte the last
    // two would read as no width.
    c[0x60 + 0x12] = static_cast<uint8_t>(lanes << 4);
    c[0x60 + 0x13] = static_cast<uint8_t>(lanes >> 4);
    return c;
}

uint32_t bit(unsigned id) {
    // Id n maps to bit n - 1: id 1 is bit 0 and id 0x10 is bit 15. The subtraction is unsigned, so
    // id 0 wraps round and the mask leaves 31. The mask also keeps the shift below 32, beyond
    // which it would be undefined.
    return 1u << ((id - 1) & 31);
}

// The expected lnkwidth is a code and not a lane count: x1 is 6, x8 is 9, x16 is 11 and x32 is 12.
// Code 2 stands for a full configuration space that yields no known width, whether the Express
// capability is absent, out of reach or reports an odd width such as 3.
struct CapCase {
    const char* name;
    Bytes config;
    uint32_t caps;
    uint8_t lnkwidth;
};

TEST(PciConfigTest, CapabilityMaskAndLinkWidth) {
    // The first pointer leads to the last byte, where id 0x10 fits but its next pointer would lie
    // at 0x100. The expected mask of 0 shows that such an entry is dropped whole instead of being
    // counted by its id.
    Bytes pointerAtEnd = config({});
    pointerAtEnd[0x34] = 0xFF;
    pointerAtEnd[0xFF] = 0x10;
    // The Express entry at 0xF0 is complete, so its id counts, but its link status would start at
    // 0xF0 + 0x12 = 0x102, past the last byte at 0xFF. The mask therefore has bit 15 while the
    // width falls back to 2.
    Bytes expressTooHigh = config({{0x40, 0x05, 0xF0}, {0xF0, 0x10, 0x00}});
    const CapCase cases[] = {
        {"no capability list bit", config({{0x40, 0x01, 0x00}}, false), 0, 2},
        {"pointer 0", config({}), 0, 2},
        {"conventional chain", config({{0x40, 0x01, 0x50}, {0x50, 0x05, 0x00}}), bit(1) | bit(5), 2},
        {"express x16", expressConfig(16), bit(1) | bit(0x10), 11},
        {"express x8", expressConfig(8), bit(1) | bit(0x10), 9},
        {"express x1", expressConfig(1), bit(1) | bit(0x10), 6},
        {"express x32", expressConfig(32), bit(1) | bit(0x10), 12},
        {"express odd width", expressConfig(3), bit(1) | bit(0x10), 2},
        {"cycle of two", config({{0x40, 0x01, 0x50}, {0x50, 0x05, 0x40}}), bit(1) | bit(5), 2},
        {"points at itself", config({{0x40, 0x09, 0x40}}), bit(9), 2},
        {"id 0 sets bit 31", config({{0x40, 0x00, 0x00}}), 1u << 31, 2},
        {"pointer at the last byte", pointerAtEnd, 0, 2},
        {"link status past the buffer", expressTooHigh, bit(5) | bit(0x10), 2},
    };
    // The cyclic chains also test that the walk ends: a parser that followed them without a limit
    // would hang here and not report a failure.
    for (const CapCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(pci_get_caps(c.config.data()), c.caps);
        EXPECT_EQ(pci_get_lnkwidth(c.config.data()), c.lnkwidth);
        EXPECT_EQ(pci_get_revision(c.config.data()), 3);
    }
}

// VPD image pieces.
Bytes tagged(uint8_t tag, const Bytes& body, size_t declared) {
    // A section is a tag byte, a 16-bit length with the low byte first, and the body. The declared
    // length is separate from the body's real size so that a case can lie about it: 200 is written
    // as 0xC8, 0x00 in front of a body of 12 bytes.
    Bytes out(3 + body.size());
    out[0] = tag;
    out[1] = static_cast<uint8_t>(declared & 0xFF);
    out[2] = static_cast<uint8_t>(declared >> 8);
    std::copy(body.begin(), body.end(), out.begin() + 3);
    return out;
}
Bytes tagged(uint8_t tag, const Bytes& body) {
    return tagged(tag, body, body.size());
}
// A field is its keyword, one length byte and the value, with no terminator. The length is cut to
// eight bits, so a value has to stay within 255 bytes for the field to match its own header.
Bytes field(const string& keyword, const string& value) {
    Bytes out(keyword.begin(), keyword.end());
    out.push_back(static_cast<uint8_t>(value.size()));
    out.insert(out.end(), value.begin(), value.end());
    return out;
}
Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}
Bytes ident(const string& name) {
    // Tag 0x82 marks the identifier string. An image that begins with another tag is expected to
    // give neither a name nor tags.
    return tagged(0x82, Bytes(name.begin(), name.end()));
}

// Turns the list into pairs and checks its shape on the way: each prev must match the node just
// left, and the list ends with an empty entry that is not returned. A null list gives an empty
// result just like a list with the closing entry alone, so the caller checks for null first.
Tags tagsOf(VPD_NODE* list) {
    Tags out;
    VPD_NODE* prev = nullptr;
    for (VPD_NODE* t = list; t; prev = t, t = t->next) {
        EXPECT_EQ(t->prev, prev);
        if (!t->next) {
            EXPECT_EQ(t->keyword[0], '\0');  // closing empty entry
            EXPECT_EQ(t->value, nullptr);
        } else {
            out.emplace_back(t->keyword, t->value);
        }
    }
    return out;
}

// In both optional members, no value means that the parser must return a null pointer, which is a
// different result from an empty string or an empty list.
struct VpdCase {
    const char* name;
    Bytes vpd;
    optional<string> productName;
    optional<Tags> tags;  // none: no list
};

TEST(PciVpdTest, ProductNameAndTags) {
    const Bytes ro = tagged(0x90, cat({field("PN", "P123"), field("SN", "S9")}));
    const Bytes rw = tagged(0x91, field("V1", "TRV card"));
    // The length claims 200 bytes, yet both fields are whole within the 12 that exist. They are
    // expected back, so an overlong section is limited to the data and not rejected.
    const Bytes truncatedRo = tagged(0x90, cat({field("PN", "P123"), field("SN", "S9")}), 200);
    Bytes fieldPastEnd = cat({ident("Card"), tagged(0x90, cat({field("PN", "P123"), field("SN", "S987654")}))});
    // Cutting three bytes leaves "S987" of the seven-byte serial number, while the section and
    // field lengths still promise all of it. PN lies wholly before the cut and survives; SN is
    // dropped instead of being returned short.
    fieldPastEnd.resize(fieldPastEnd.size() - 3);
    const VpdCase cases[] = {
        {"not an identifier string", cat({tagged(0x90, field("PN", "x"))}), std::nullopt, std::nullopt},
        {"identifier only", ident("Card"), string("Card"), std::nullopt},
        {"both sections, read-only first", cat({ident("Card"), ro, rw}), string("Card"),
         Tags{{"PN", "P123"}, {"SN", "S9"}, {"V1", "TRV card"}}},
        {"writable only", cat({ident("Card"), rw}), string("Card"), Tags{{"V1", "TRV card"}}},
        {"empty field skipped", cat({ident("Card"), tagged(0x90, cat({field("PN", ""), field("SN", "S9")}))}),
         string("Card"), Tags{{"SN", "S9"}}},
        {"identifier longer than the data", tagged(0x82, Bytes{'C', 'a'}, 50), std::nullopt, std::nullopt},
        {"section longer than the data", cat({ident("Card"), truncatedRo}), string("Card"),
         Tags{{"PN", "P123"}, {"SN", "S9"}}},
        {"field cut by the end of data", fieldPastEnd, string("Card"), Tags{{"PN", "P123"}}},
        {"section header cut", cat({ident("Card"), Bytes{0x90, 0x05}}), string("Card"), std::nullopt},
        {"only the tag byte", Bytes{0x82}, std::nullopt, std::nullopt},
        {"unknown section after the name", cat({ident("Card"), tagged(0x78, Bytes{})}), string("Card"),
         std::nullopt},
    };
    for (const VpdCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Both parsers get the buffer and its size but keep nothing of it for the caller to
        // manage: the name is a heap string for free(), and the list goes back through
        // pci_free_vpdtags(). Either can be null, so the release calls run for the cases without a
        // result too.
        char* name = pci_get_vpdname(c.vpd.data(), c.vpd.size());
        EXPECT_EQ(name ? optional<string>(name) : std::nullopt, c.productName);
        free(name);
        VPD_NODE* list = pci_get_vpdtags(c.vpd.data(), c.vpd.size());
        if (c.tags) {
            // A fatal assertion leaves the whole test and not just this case. It is needed because
            // the comparison below would otherwise mistake a missing list for one without tags.
            ASSERT_NE(list, nullptr);
            EXPECT_EQ(tagsOf(list), *c.tags);
        } else {
            EXPECT_EQ(list, nullptr);
        }
        pci_free_vpdtags(list);
    }
}

// Frees the tree and the identifier lists that the layer's globals hold.
void freeTree(PCI_NODE* node) {
    // Siblings are handled by the loop and children by recursion, so the depth of the stack
    // follows the depth of the tree. The next pointer is read before its node is freed. Entries
    // for vendor, device, subsystem and class are left alone, because several nodes can share one;
    // they are freed once through their own lists.
    while (node) {
        PCI_NODE* next = node->next;
        freeTree(node->child);
        free(node->config);
        free(node->vpdName);
        vpd_node_destroy(node->vpdTags);
        free(node);
        node = next;
    }
}
template <typename T, typename Release>
void freeList(T*& head, Release release) {
    // The head is taken by reference, so the global itself ends up null and the next test starts
    // with an empty list. The callback frees what the entry owns and must run before the entry is
    // freed.
    while (head) {
        T* next = head->next;
        release(head);
        free(head);
        head = next;
    }
}

// Holds the host root and the tree of one test. The tree is owned here and not through pci_root,
// so a test may clear that global without losing the nodes.
class PciTreeTest : public ::testing::Test {
protected:
    // pci_root points at the same nodes as the member, so it is cleared as soon as they are gone.
    // The identifier lists follow, since a test that found entries of an earlier one could not
    // check their order or number.
    void TearDown() override {
        freeTree(tree);
        pci_root = nullptr;
        freeList(vendor_root, [](PCI_VENDOR* v) { free(v->name); });
        freeList(device_root, [](PCI_DEVICE* d) { free(d->name); });
        freeList(subsystem_root, [](PCI_SUBSYSTEM* s) { free(s->name); });
        freeList(class_root, [](PCI_CLASS* c) {
            free(c->className);
            free(c->subclassName);
            free(c->progIfName);
        });
    }

    // The identifiers are kept as the text that sysfs shows, hexadecimal with 0x and the interrupt
    // in decimal, so the scan has to parse them. An empty config or vpd means that the attribute
    // file does not exist.
    struct Function {
        string vendor, device, subvendor, subdevice, cls, irq;
        Bytes config, vpd;
    };
    // A function directory under /sys/devices with its attributes, linked
    // from /sys/bus/pci/devices.
    void function(const string& dir, const Function& f) {
        const string base = "/sys/devices/pci0000:00/" + dir + "/";
        root.write(base + "vendor", f.vendor + "\n");
        root.write(base + "device", f.device + "\n");
        root.write(base + "subsystem_vendor", f.subvendor + "\n");
        root.write(base + "subsystem_device", f.subdevice + "\n");
        root.write(base + "class", f.cls + "\n");
        root.write(base + "irq", f.irq + "\n");
        if (!f.config.empty())
            root.write(base + "config", text(f.config));
        if (!f.vpd.empty())
            root.write(base + "vpd", text(f.vpd));
        root.mkdirs("/sys/bus/pci/devices");
        // The link is named after the last path component: "0000:00:01.0/0000:01:00.0" becomes
        // "0000:01:00.0". That is how a function behind a bridge appears at the top level as well.
        string name = dir.substr(dir.rfind('/') + 1);
        // The target is relative to the directory of the link. Three steps up from
        // /sys/bus/pci/devices lead to /sys, so the link stays inside the temporary root, where an
        // absolute target would point into the real host.
        symlink(("../../../devices/pci0000:00/" + dir).c_str(), root.path("/sys/bus/pci/devices/" + name).c_str());
    }

    // Bridge 00:01.0 with two functions behind it (one of which holds a link
    // back to the bridge), a SAS controller and a host bridge at the top.
    void standardTree() {
        function("0000:00:00.0", {"0x8086", "0x2020", "0x0000", "0x0000", "0x060000", "0", config({}), {}});
        function("0000:00:01.0", {"0x8086", "0x2030", "0x8086", "0x0000", "0x060400", "26", expressConfig(16), {}});
        function("0000:00:01.0/0000:01:00.0",
                 {"0x8086", "0x1572", "0x8086", "0x0001", "0x020000", "300", expressConfig(8),
                  cat({ident("Ethernet X710"), tagged(0x90, cat({field("PN", "X710DA4"), field("SN", "ABC")})),
                       tagged(0x91, field("V1", "TRV-NIC"))})});
        // The 100 configuration bytes are fewer than PCI_CONFIG_SIZE, which gives a node whose
        // identifiers can be read but whose configuration cannot be used.
        function("0000:00:01.0/0000:01:00.1",
                 {"0x8086", "0x1572", "0x8086", "0x0001", "0x020000", "301", Bytes(100, 0), {}});
        // The link lies in the directory of 01:00.0, so ".." is the bridge's own directory. A scan
        // that entered it would go round from bridge to function and back without end.
        symlink("..", root.path("/sys/devices/pci0000:00/0000:00:01.0/0000:01:00.0/0000:00:01.0").c_str());
        // The interrupt 65546 is 65536 + 10 and does not fit 16 bits, and the VPD begins with a
        // tag other than 0x82. Both are read from files that exist, unlike a missing attribute.
        function("0000:00:1f.0", {"0x1000", "0x0014", "0x1590", "0x00e4", "0x010700", "65546", config({}),
                                  Bytes{0x10, 0x00}});
        // This name starts with a valid address but has a suffix, so it is no PCI function. The
        // scan must leave it out of its count of five.
        root.write("/sys/bus/pci/devices/0000:00:1f.0:pcie001/vendor", "0x1234\n");
    }

    void scan() {
        // The caller makes the first node and the scan fills it, adding the others behind it. The
        // member is set before anything can fail, so TearDown() frees the nodes then too. A fatal
        // assertion here leaves just this helper, and the calling test goes on.
        tree = pci_node_create();
        ASSERT_NE(tree, nullptr);
        ASSERT_EQ(pci_node_scan(tree, root.path("/sys/bus/pci/devices").c_str()), 5);
        pci_root = tree;
    }

    qroTempHostRoot root;
    PCI_NODE* tree = nullptr;
};

std::vector<string> names(const PCI_NODE* level) {
    std::vector<string> out;
    for (; level; level = level->next)
        out.push_back(level->name);
    return out;
}

// Functions behind the bridge appear twice, as separate nodes: in the top level, which lists all
// five addresses in order, and as children of the bridge.
TEST_F(PciTreeTest, ScanBuildsLevelsAndFillsNodes) {
    standardTree();
    scan();
    EXPECT_EQ(names(tree), (std::vector<string>{"0000:00:00.0", "0000:00:01.0", "0000:00:1f.0", "0000:01:00.0",
                                                "0000:01:00.1"}));
    PCI_NODE* bridge = tree->next;
    ASSERT_NE(bridge->child, nullptr);
    EXPECT_EQ(names(bridge->child), (std::vector<string>{"0000:01:00.0", "0000:01:00.1"}));
    EXPECT_EQ(bridge->child->parent, bridge);
    // Only the first child carries the parent pointer. From a later sibling the way up is to
    // follow prev to the first one and then take its parent.
    EXPECT_EQ(bridge->child->next->parent, nullptr);
    EXPECT_EQ(bridge->child->next->prev, bridge->child);

    // The link back to the bridge is listed but not entered again.
    PCI_NODE* nic = bridge->child;
    ASSERT_NE(nic->child, nullptr);
    EXPECT_EQ(names(nic->child), (std::vector<string>{"0000:00:01.0"}));
    EXPECT_EQ(nic->child->child, nullptr);

    EXPECT_EQ(nic->bus, 1);
    EXPECT_EQ(nic->vendorId, 0x8086);
    EXPECT_EQ(nic->deviceId, 0x1572);
    EXPECT_EQ(nic->subvendorId, 0x8086);
    EXPECT_EQ(nic->subdeviceId, 0x0001);
    EXPECT_EQ(nic->classCode, 0x020000u);
    EXPECT_EQ(nic->irq, 300u);
    EXPECT_EQ(nic->lnkwidth, 9);
    EXPECT_EQ(get_pci_type(nic), 6);
    EXPECT_EQ(nic->vpdRaw, nullptr);
    EXPECT_STREQ(PciGetVPDProductName(nic), "Ethernet X710");
    EXPECT_STREQ(PciGetVPDtag(nic, "SN"), "ABC");
    // The keyword "P" finds the PN field, so a lookup matches by the beginning of the keyword. A
    // short argument can therefore return a field that the caller did not name in full.
    EXPECT_STREQ(PciGetVPDtag(nic, "P"), "X710DA4");
    EXPECT_EQ(PciGetVPDtag(nic, "YA"), nullptr);
    // This name comes from the V1 field of the writable section, while PciGetVPDProductName()
    // returned the identifier string. The two can differ for one card.
    EXPECT_STREQ(PciGetVPDataProductName(nic), "TRV-NIC");

    PCI_NODE* shortConfig = nic->next;
    // A short configuration leaves no buffer behind. Its width stays 0, which tells it apart from
    // a full configuration without a link, where the code is 2.
    EXPECT_EQ(shortConfig->config, nullptr);
    EXPECT_EQ(shortConfig->caps, 0u);
    EXPECT_EQ(shortConfig->lnkwidth, 0);

    PCI_NODE* sas = pci_node_find(tree, 0, 0x1f, 0);
    ASSERT_NE(sas, nullptr);
    // The field keeps the low 16 bits, so 65546 becomes 10.
    EXPECT_EQ(sas->irq, 65546u & 0xFFFF);
    EXPECT_EQ(sas->vpdName, nullptr);
    EXPECT_EQ(sas->vpdTags, nullptr);
    EXPECT_EQ(get_pci_type(sas), 2);
    EXPECT_EQ(sas->lnkwidth, 2);
    EXPECT_EQ(get_pci_class(sas->classCode), 0x01u);
    EXPECT_EQ(PciGetVPDProductName(nullptr), nullptr);
}

// The expected order is that of the first meeting. Class 0x020000 comes before 0x010700 because
// the scan enters the bridge's children before it moves on to 0000:00:1f.0.
TEST_F(PciTreeTest, IdentifierListsHoldEachIdOnce) {
    standardTree();
    scan();
    std::vector<uint16_t> vendors;
    for (PCI_VENDOR* v = vendor_root; v; v = v->next)
        vendors.push_back(v->vendor);
    EXPECT_EQ(vendors, (std::vector<uint16_t>{0x8086, 0x1000}));
    std::vector<uint32_t> classes;
    for (PCI_CLASS* c = class_root; c; c = c->next)
        classes.push_back(c->classCode);
    EXPECT_EQ(classes, (std::vector<uint32_t>{0x060000, 0x060400, 0x020000, 0x010700}));

    PCI_NODE* host = tree;
    EXPECT_EQ(host->subsystemEntry, nullptr);  // both subsystem ids 0
    EXPECT_NE(tree->next->subsystemEntry, nullptr);
    PCI_NODE* nic = tree->next->child;
    // The entries are compared as pointers: two functions with equal identifiers share one entry,
    // so a name set once serves both.
    EXPECT_EQ(nic->deviceEntry, nic->next->deviceEntry);
    EXPECT_EQ(nic->subsystemEntry, nic->next->subsystemEntry);
    // Subsystem ids of 0 and 0 mean that there is none, and no entry is made for them whatever the
    // vendor and device are.
    EXPECT_EQ(subsystem_search(subsystem_root, 1, 2, 0, 0), nullptr);
}

TEST_F(PciTreeTest, LookupsByAddress) {
    standardTree();
    scan();
    const struct {
        const char* address;
        const char* found;  // name of the top-level node, or null
    } cases[] = {
        {"0000:00:1f.0", "0000:00:1f.0"},
        {"0000:01:00.1", "0000:01:00.1"},
        {"0000:05:00.0", nullptr},
        {"00:1f", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        PCI_NODE* node = PciGetnode_str(c.address);
        // A null node and a null expectation both become an empty string, so one comparison covers
        // found and missing addresses.
        EXPECT_EQ(string(node ? node->name : ""), string(c.found ? c.found : ""));
    }
    EXPECT_EQ(PciGetnode_str(nullptr), nullptr);
    // Without a tree a lookup must give null and not follow the missing root.
    pci_root = nullptr;
    EXPECT_EQ(PciGetnode(0, 0x1f, 0), nullptr);
}

// The host root is empty here, so the directory cannot be opened. The error is negative, and the
// node passed in stays blank but still belongs to the caller.
TEST_F(PciTreeTest, ScanOfMissingDirectoryFillsNothing) {
    tree = pci_node_create();
    EXPECT_LT(pci_node_scan(tree, root.path("/sys/bus/pci/devices").c_str()), 0);
    EXPECT_EQ(tree->name[0], '\0');
    EXPECT_EQ(vendor_root, nullptr);
}

// A directory path so long that "vendor" would be cut to "vendo".
TEST_F(PciTreeTest, CutAttributePathIsNotOpened) {
    string dir = root.path("/");
    // The sizes are chosen so that directory, slash and the five letters of "vendo" make
    // PCI_PATH_MAX - 1 characters, which with the terminator fill a buffer of PCI_PATH_MAX
    // exactly. The sixth letter no longer fits. The file with the cut name exists and holds
    // 0x1234, so opening it by mistake would show in the vendor id, which must stay 0xFFFF.
    string sub(PCI_PATH_MAX - 1 - 5 - dir.size() - 1, 'd');
    root.write("/" + sub + "/vendo", "0x1234\n");
    PCI_NODE* node = pci_node_create();
    tree = node;
    fill_pci_node(node, (dir + sub + "/").c_str());
    EXPECT_EQ(node->vendorId, 0xFFFF);
}

// Destroying a parent's first child keeps its siblings: its children take
// its place in the level.
TEST_F(PciTreeTest, DestroyRelinksNeighbours) {
    standardTree();
    scan();
    PCI_NODE* bridge = tree->next;
    PCI_NODE* first = bridge->child;
    PCI_NODE* second = first->next;
    PCI_NODE* grandchild = first->child;
    ASSERT_NE(second, nullptr);
    ASSERT_NE(grandchild, nullptr);
    // With a single grandchild, its next pointer has to be joined to the remaining sibling. The
    // chain goes from first, second to grandchild, second, and the parent pointer moves to the new
    // first child.
    ASSERT_EQ(grandchild->next, nullptr);
    pci_node_destroy(first);
    EXPECT_EQ(bridge->child, grandchild);
    EXPECT_EQ(grandchild->parent, bridge);
    EXPECT_EQ(grandchild->prev, nullptr);
    EXPECT_EQ(grandchild->next, second);
    EXPECT_EQ(second->prev, grandchild);

    // This node has no children, so here the neighbours on both sides are joined directly.
    pci_node_destroy(tree->next->next);  // 0000:00:1f.0
    EXPECT_EQ(tree->next->next->name, string("0000:01:00.0"));
    EXPECT_EQ(tree->next->next->prev, tree->next);
}

// Indentation gives the level: a vendor or class starts in the first column, devices and
// subclasses follow after one tab, subsystems and programming interfaces after two. Each line
// belongs to the nearest less indented one above it. Device 0014 stands under a listed vendor and
// under an absent one, so a parser that forgot to change its vendor would name the wrong entry.
const char* const kPciIds =
    "# comment line\n"
    "\n"
    "1000  Broadcom / LSI\n"
    "\t0014  MegaRAID Tri-Mode SAS3516\n"
    "\t\t1590 00e4  Smart Array Brio\n"
    "ABCD  Upper-case vendor\n"
    "8086  Intel Corporation\n"
    "\t1572  Ethernet Controller X710\n"
    "\t\t8086 0001  Converged Adapter X710-4\n"
    "\t\t8086 0002  Other X710\n"
    "\t2020  Sky Lake-E DMI3 Registers\n"
    "\t2030  Sky Lake-E PCI Express Root Port A\n"
    "\t2031  Not present\n"
    "9999  Absent vendor\n"
    "\t0014  Absent device\n"
    "C 01  Mass storage controller\n"
    "\t07  Serial Attached SCSI controller\n"
    "C 02  Network controller\n"
    "\t00  Ethernet controller\n"
    "C 06  Bridge\n"
    "\t00  Host bridge\n"
    "\t04  PCI bridge\n"
    "\t\t00  Normal decode\n"
    "\t\t01  Subtractive decode\n";

TEST_F(PciTreeTest, NamesComeFromTheFirstIdsFileThatOpens) {
    standardTree();
    scan();
    // Only the third location holds a file.
    root.write("/usr/share/misc/pci.ids", kPciIds);
    // A device entry 0x8086:0x0014 shows that device lines of a vendor that
    // is not listed do not name it.
    ASSERT_NE(device_search(device_root, 0x8086, 0x0014), nullptr);
    // The file adds no entries; it names those that the scan or a search has put into the lists.
    // Lines for identifiers outside them, such as vendor 9999, are passed over.
    scan_hw_ids();

    EXPECT_STREQ(get_vname(0x1000), "Broadcom / LSI");
    EXPECT_STREQ(get_vname(0x8086), "Intel Corporation");
    EXPECT_EQ(vendor_find(vendor_root, 0x9999), nullptr);
    EXPECT_EQ(vendor_find(vendor_root, 0xabcd), nullptr);
    EXPECT_STREQ(device_find(device_root, 0x8086, 0x1572)->name, "Ethernet Controller X710");
    EXPECT_STREQ(device_find(device_root, 0x1000, 0x0014)->name, "MegaRAID Tri-Mode SAS3516");
    EXPECT_EQ(device_find(device_root, 0x8086, 0x0014)->name, nullptr);
    EXPECT_EQ(device_find(device_root, 0x8086, 0x2031), nullptr);
    // Subsystem names start after the two blanks, like every other name.
    EXPECT_STREQ(subsystem_find(subsystem_root, 0x8086, 0x1572, 0x8086, 0x0001)->name, "Converged Adapter X710-4");
    EXPECT_STREQ(subsystem_find(subsystem_root, 0x1000, 0x0014, 0x1590, 0x00e4)->name, "Smart Array Brio");

    // The class code splits into three bytes, each looked up one level deeper: 0x060400 is class
    // 06, subclass 04 and interface 00, hence "Normal decode" and not "Subtractive decode".
    const PCI_CLASS* bridge = class_search(class_root, 0x060400);
    EXPECT_STREQ(bridge->className, "Bridge");
    EXPECT_STREQ(bridge->subclassName, "PCI bridge");
    EXPECT_STREQ(bridge->progIfName, "Normal decode");
    const PCI_CLASS* sas = class_search(class_root, 0x010700);
    EXPECT_STREQ(sas->className, "Mass storage controller");
    EXPECT_STREQ(sas->subclassName, "Serial Attached SCSI controller");
    // The file has no interface lines under subclass 07, so this name stays null while the other
    // two are set.
    EXPECT_EQ(sas->progIfName, nullptr);
    EXPECT_STREQ(class_search(class_root, 0x020000)->subclassName, "Ethernet controller");
}

// The order is /usr/share/hwdata, then /usr/share, then /usr/share/misc. Each file gives the same
// vendor another name, so the name tells which one was read.
TEST_F(PciTreeTest, IdsLocationsAreTriedInOrder) {
    standardTree();
    scan();
    root.write("/usr/share/misc/pci.ids", "1000  Third\n");
    root.write("/usr/share/pci.ids", "1000  Second\n");
    scan_hw_ids();
    EXPECT_STREQ(get_vname(0x1000), "Second");
    root.write("/usr/share/hwdata/pci.ids", "1000  First\n");
    // The entry owns its name, so the old one is freed here. The pointer must then be null, or the
    // second scan would find one to freed memory.
    free(vendor_find(vendor_root, 0x1000)->name);
    vendor_find(vendor_root, 0x1000)->name = nullptr;
    scan_hw_ids();
    EXPECT_STREQ(get_vname(0x1000), "First");
}

// Without any file the entries stay in the lists with null names, which callers of get_vname()
// have to expect.
TEST_F(PciTreeTest, NoIdsFileNamesNothing) {
    standardTree();
    scan();
    scan_hw_ids();
    EXPECT_EQ(get_vname(0x8086), nullptr);
}

TEST(PciNodeTest, VendorAndSlotTable) {
    const struct {
        uint32_t vendor;
        bool ours;
    } vendors[] = {{0x103C, true}, {0x1590, true}, {0x0E11, true}, {0x11590, true}, {0x8086, false}, {0, false}};
    // Vendor 0x11590 counts as a match, so only the low 16 bits are compared: 0x11590 & 0xFFFF is
    // 0x1590.
    for (const auto& v : vendors)
        EXPECT_EQ(is_TRV(v.vendor) != 0, v.ours) << std::hex << v.vendor;

    PCI_NODE node{};
    node.bus = 3;
    // Without a slot table the calls answer with fixed values: width 2, slot 0 and no extended
    // information.
    EXPECT_EQ(get_pci_width(&node), 2);
    EXPECT_EQ(get_pci_slot(&node), 0u);
    EXPECT_EQ(get_pci_extended_info(&node), 0);
    // The second value is the bus, 3 like the node's, by which the record is found. The last
    // value, 7, is what get_pci_slot() then returns.
    PCI_SLOT record{0, 3, 0, 0xA5, 8, 0, 0, 7};
    PCI_SLOT* table[] = {&record};
    slots = table;
    slotcount = 1;
    EXPECT_EQ(get_pci_width(&node), 6);
    EXPECT_EQ(get_pci_slot(&node), 7u);
    EXPECT_EQ(get_pci_extended_info(&node), 2);
    // The table lives on this test's stack, so the globals must not keep pointing at it after the
    // test returns.
    slots = nullptr;
    slotcount = -1;
}

class PciSlotTest : public ::testing::Test {
protected:
    qroTempHostRoot root;
};

// None of the link targets exist, so the answer can come only from the text of a link and not from
// following it. The path itself may be the link, or a directory with a "device" link inside. A
// link that does not end in a PCI address gives "NotAvailable", whereas no link at all gives null.
TEST_F(PciSlotTest, SlotStringFromDeviceLinks) {
    root.mkdirs("/sys/x/dev");
    symlink("../../../0000:03:00.0", root.path("/sys/x/direct").c_str());
    symlink("../../devices/pci0000:00/0000:00:02.0/0000:05:00.1", root.path("/sys/x/dev/device").c_str());
    symlink("../../devices/platform/serial", root.path("/sys/x/plain").c_str());
    root.mkdirs("/sys/x/none");
    const struct {
        const char* path;
        optional<string> slot;
    } cases[] = {
        {"/sys/x/direct", string("0000:03:00.0")},
        {"/sys/x/dev", string("0000:05:00.1")},
        {"/sys/x/plain", string("NotAvailable")},
        {"/sys/x/none", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        char buf[512];
        snprintf(buf, sizeof buf, "%s", root.path(c.path).c_str());
        char* slot = getPCISlotString(buf);
        EXPECT_EQ(slot ? optional<string>(slot) : std::nullopt, c.slot);
        // The string belongs to the caller. free() accepts the null of the last case.
        free(slot);
    }
    EXPECT_EQ(getPCISlotString(nullptr), nullptr);
}

// The result is a position counted from 1 in the sorted directory names, and not the name itself.
// Names sort as text, so "10" comes before "2" and slot directory 10 is position 2. The address
// files have no function number, so "0000:03:00.1" matches "0000:03:00"; an address cut to
// "0000:03" matches nothing. 0 means not found.
TEST_F(PciSlotTest, SlotPositionByAddress) {
    EXPECT_EQ(get_pcislot("0000:03:00.1"), 0);  // no slots directory
    root.write("/sys/bus/pci/slots/1/address", "0000:17:00\n");
    root.write("/sys/bus/pci/slots/10/address", "0000:03:00\n");
    root.write("/sys/bus/pci/slots/2/address", "0000:5d:00\n");
    root.write("/sys/bus/pci/slots/3/address", "");
    const struct {
        const char* address;
        int slot;
    } cases[] = {
        {"0000:03:00.1", 2},  // sorted: 1, 10, 2, 3
        {"0000:5d:00.0", 3},
        {"0000:17:00.0", 1},
        {"0000:99:00.0", 0},
        {"0000:03", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(get_pcislot(c.address), c.slot) << c.address;
    EXPECT_EQ(get_pcislot(nullptr), 0);
}

} // namespace
