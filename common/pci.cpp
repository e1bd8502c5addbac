/*
 * Builds a tree of PCI functions from a sysfs directory and answers queries about it. A scan fills
 * the nodes from attribute files, configuration space and VPD, and ties them to shared vendor,
 * device, subsystem and class lists that grow as new ids turn up. Those entries start without
 * names; scan_hw_ids adds them from a pci.ids file, for listed ids only, so it has to run after
 * the scan. Slot queries use the global slot table, and VPD queries use the tag list kept in the
 * node. The global lists are changed without locking.
 */
#include "common/pci.h"

#include "common/qroHost.h"
#include "common/qroPosixIo.h"
#include "common/sysfs.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

extern "C" {
// Start of the sibling list PciGetnode walks; pci_node_scan fills the node it is given and leaves
// this pointer alone.
PCI_NODE* pci_root = nullptr;
PCI_VENDOR* vendor_root = nullptr;
PCI_DEVICE* device_root = nullptr;
PCI_SUBSYSTEM* subsystem_root = nullptr;
PCI_CLASS* class_root = nullptr;
// Tried in order until one opens; the closing null ends the search.
const char* pci_ids[] = {"/usr/share/hwdata/pci.ids", "/usr/share/pci.ids", "/usr/share/misc/pci.ids", nullptr};
PCI_SLOT** slots = nullptr;
int slotcount = -1;
}

namespace {

// hx stores an unsigned short and hhx an unsigned char, so the targets must have those types.
// "0000:3b:00.1" gives domain 0, bus 0x3B, device 0 and function 1.
const char* const kPciAddressFormat = "%4hx:%2hhx:%2hhx.%1hhx";
const uint8_t kCapPciExpress = 0x10;
const uint8_t kVpdIdString = 0x82;
const uint8_t kVpdReadOnly = 0x90;
const uint8_t kVpdWritable = 0x91;
const size_t kVpdHeader = 3;      // tag byte and 16-bit length
const size_t kVpdFieldHeader = 3; // keyword and 8-bit length
const size_t kIdsLine = 256;
const size_t kClassNameMax = 79;
const size_t kSlotAddressMax = 80;

// Negotiated link width (lanes) to its code; any other width gives 2.
const struct {
    unsigned lanes;
    uint8_t code;
} kLinkWidthCodes[] = {{1, 6}, {2, 7}, {4, 8}, {8, 9}, {12, 10}, {16, 11}, {32, 12}};

using qroPosixIo::freeDirList;
using qroPosixIo::readRetry;

// Attribute path dir + name in a PCI_PATH_MAX buffer; false when it does
// not fit, so a cut path is never opened.
bool attrPath(char* buf, const char* dir, const char* name) {
    bufprep(buf, dir);
    // One byte is kept for the terminator, which strcat needs room for.
    if (strlen(dir) > PCI_PATH_MAX - 1 || strlen(dir) + strlen(name) > PCI_PATH_MAX - 1)
        return false;
    strcat(buf, name);
    return true;
}

// Visits the capability list (offset, id) until a next pointer of 0, an
// offset met before, or one whose next pointer lies outside the buffer.
// visit returns true to stop.
template <typename Visit>
void walkCaps(const uint8_t* config, Visit visit) {
    // Bit 4 of the status register at offset 6 announces a capability list, and offset 0x34 points
    // to its first entry.
    if (!(config[6] & 0x10) || config[0x34] == 0)
        return;
    bool seen[PCI_CONFIG_SIZE] = {};
    unsigned offset = config[0x34];
    // With 0x40 at 0x34, 0x50 at 0x41 and 0 at 0x51, visit gets offsets 0x40 and 0x50. The seen
    // marks end a list that loops.
    while (offset != 0 && offset + 1 < PCI_CONFIG_SIZE && !seen[offset]) {
        seen[offset] = true;
        if (visit(offset, config[offset]))
            return;
        offset = config[offset + 1];
    }
}

// Upper case is refused, which keeps a class line, starting with 'C', from being taken for a
// vendor line in scan_hw_ids.
bool isHex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

// The terminator is no hex digit, so the test stops at the end of a short line.
bool hexRun(const char* s, size_t count) {
    for (size_t i = 0; i < count; ++i)
        if (!isHex(s[i]))
            return false;
    return true;
}

// Expects digits that hexRun accepted; "1af4" gives 0x1AF4, or 6900.
unsigned hexValue(const char* s, size_t count) {
    unsigned value = 0;
    for (size_t i = 0; i < count; ++i)
        value = value * 16 + static_cast<unsigned>(s[i] <= '9' ? s[i] - '0' : s[i] - 'a' + 10);
    return value;
}

// A line too short to hold a name gives an empty string, not a pointer past its end.
const char* nameAt(const char* line, size_t position) {
    return strlen(line) > position ? line + position : "";
}

void replaceName(char** slot, const char* name) {
    // Copying before freeing keeps the old name when memory runs out.
    char* copy = strdup(name);
    if (!copy)
        return;
    free(*slot);
    *slot = copy;
}

// The first name stays, so a repeated id in the file neither replaces nor leaks it.
void setNameOnce(char** slot, const char* name) {
    if (!*slot)
        *slot = strdup(name);
}

// Appends one VPD field before the list's closing empty entry; false when
// memory runs out.
bool appendTag(VPD_NODE** tail, const uint8_t* field, size_t length) {
    // The tail is an empty entry: the field goes into it and a new empty one follows. Both
    // allocations come first, so a failure leaves the list as it was.
    VPD_NODE* end = static_cast<VPD_NODE*>(calloc(1, sizeof(VPD_NODE)));
    char* value = static_cast<char*>(malloc(length + 1));
    if (!end || !value) {
        free(end);
        free(value);
        return false;
    }
    memcpy(value, field + kVpdFieldHeader, length);
    // VPD values carry a length and no terminator, but readers of the list use them as C strings.
    value[length] = '\0';
    VPD_NODE* entry = *tail;
    entry->keyword[0] = static_cast<char>(field[0]);
    entry->keyword[1] = static_cast<char>(field[1]);
    entry->keyword[2] = '\0';
    entry->value = value;
    entry->next = end;
    end->prev = entry;
    *tail = end;
    return true;
}

// Walks one VPD section at offset; fields are taken while they start before
// the section's declared end and lie wholly inside the data.
void readSection(const uint8_t* vpd, size_t length, size_t offset, VPD_NODE** tail) {
    size_t start = offset + kVpdHeader;
    // The length is little-endian: bytes 0x20 0x00 after the tag mean 32, so fields run from
    // offset + 3 up to offset + 35.
    size_t end = start + (vpd[offset + 1] | (vpd[offset + 2] << 8));
    for (size_t field = start; field < end;) {
        if (field + kVpdFieldHeader > length)
            return;
        size_t valueLength = vpd[field + 2];
        if (field + kVpdFieldHeader + valueLength > length)
            return;
        // An empty field adds no entry but is still stepped over.
        if (valueLength != 0 && !appendTag(tail, vpd + field, valueLength))
            return;
        // The step is at least the three header bytes, so the loop ends even with zero lengths.
        field += kVpdFieldHeader + valueLength;
    }
}

bool sectionAt(const uint8_t* vpd, size_t length, size_t offset, uint8_t tag) {
    // The bounds test comes first, so callers may pass an offset beyond the data, and a true
    // result means the length bytes can be read.
    return offset + kVpdHeader <= length && vpd[offset] == tag;
}

// Device and inode number identify a directory whatever path leads to it, which comparing path
// strings would not.
struct DirId {
    dev_t dev;
    ino_t ino;
    bool operator==(const DirId& other) const { return dev == other.dev && ino == other.ino; }
};

bool dirId(const std::string& path, DirId& id) {
    struct stat st;
    // stat follows links, so a link and the directory it points to give the same id.
    if (stat(path.c_str(), &st) != 0)
        return false;
    id = {st.st_dev, st.st_ino};
    return true;
}

bool hasPciChildren(const std::string& path) {
    struct dirent** list = nullptr;
    // Looking ahead lets scanLevel create a child node only when there is an entry to put in it.
    int count = scandir(path.c_str(), &list, pci_dev_filter, alphasort);
    if (count < 0)
        return false;
    freeDirList(list, count);
    return count > 0;
}

// ancestors: the directories being scanned above this level, so a link
// that leads back into one of them is not entered again.
int scanLevel(PCI_NODE* node, const std::string& dir, std::vector<DirId>& ancestors) {
    // The given node takes the first entry and later ones get new siblings, so an empty directory
    // leaves it untouched. The result counts this level only; nested results are dropped.
    struct dirent** list = nullptr;
    int count = scandir(dir.c_str(), &list, pci_dev_filter, alphasort);
    if (count < 0)
        return count;
    DirId self;
    bool pushed = dirId(dir, self);
    if (pushed)
        ancestors.push_back(self);
    for (int i = 0; i < count; ++i) {
        memset(node->name, 0, sizeof node->name);
        snprintf(node->name, sizeof node->name, "%.*s", PCI_NAME_MAX - 1, list[i]->d_name);
        // Fields that do not parse keep what they held, zero for a node from pci_node_create.
        sscanf(node->name, kPciAddressFormat, &node->domain, &node->bus, &node->device, &node->function);
        // The trailing slash is needed because fill_pci_node appends bare attribute names.
        std::string path = dir + "/" + node->name + "/";
        fill_pci_node(node, path.c_str());

        DirId id{};
        // A directory whose id cannot be read is not entered, since it could not be checked
        // against the ancestors.
        bool enter = dirId(path, id);
        for (const DirId& seen : ancestors)
            enter = enter && !(seen == id);
        if (enter && hasPciChildren(path)) {
            PCI_NODE* child = pci_node_create();
            if (child) {
                node->child = child;
                child->parent = node;
                scanLevel(child, path, ancestors);
            }
        }
        // A sibling is made only when another entry follows, so the list does not end in a blank
        // node.
        if (i + 1 < count) {
            PCI_NODE* next = pci_node_create();
            if (!next)
                break;
            node->next = next;
            next->prev = node;
            node = next;
        }
    }
    // Removing the level again limits ancestors to the current path: a directory reached through
    // two separate branches is scanned in both, and only loops are cut.
    if (pushed)
        ancestors.pop_back();
    freeDirList(list, count);
    return count;
}

const PCI_SLOT* findSlot(const PCI_NODE* node) {
    // slotcount starts at -1, so queries made before the table is filled find nothing.
    if (!node || !slots || slotcount < 1)
        return nullptr;
    for (int i = 0; i < slotcount; ++i) {
        const PCI_SLOT* slot = slots[i];
        // The function number is not compared, so all functions of a device share its slot.
        if (slot && slot->domain == node->domain && slot->bus == node->bus && slot->device == node->device)
            return slot;
    }
    return nullptr;
}

// Reads lines of pci.ids, cutting each at kIdsLine - 1 characters and
// dropping the newline; the rest of an over-long line is skipped.
bool readIdsLine(FILE* file, char* line) {
    if (!fgets(line, kIdsLine, file))
        return false;
    size_t length = strlen(line);
    if (length > 0 && line[length - 1] == '\n') {
        line[length - 1] = '\0';
    } else if (length == kIdsLine - 1) {
        // Without this the tail of a long line would come back as a line of its own and could be
        // taken for an id.
        int c;
        while ((c = fgetc(file)) != EOF && c != '\n') {
        }
    }
    return true;
}

} // namespace

extern "C" {

PCI_NODE* pci_node_create(void) {
    // Zeroed memory matters: null links end the lists, and null pointers let pci_node_destroy free
    // a partly filled node.
    return static_cast<PCI_NODE*>(calloc(1, sizeof(PCI_NODE)));
}

int pci_node_scan(PCI_NODE* node, const char* dir) {
    if (!node || !dir)
        return -1;
    std::vector<DirId> ancestors;
    return scanLevel(node, dir, ancestors);
}

int pci_dev_filter(const struct dirent* entry) {
    const char* name = entry->d_name;
    // Port service entries such as "0000:00:1c.0:pcie001" would pass the position test below.
    if (strstr(name, ":pcie"))
        return 0;
    size_t length = strlen(name);
    // "0000:00:1c.0" passes, with its colons at 4 and 7 and its dot at 10. The length is tested
    // first so that no index lies beyond the name.
    return length > 10 && name[4] == ':' && name[7] == ':' && name[10] == '.';
}

void bufprep(char* buf, const char* dir) {
    memset(buf, 0, PCI_PATH_MAX);
    // The last byte stays zero from the memset, so even a cut path is terminated.
    strncpy(buf, dir, PCI_PATH_MAX - 1);
}

void fill_pci_node(PCI_NODE* node, const char* path) {
    char buf[PCI_PATH_MAX];
    node->vendorId = attrPath(buf, path, "vendor") ? get_sysfs_shex(buf) : 0xFFFF;
    node->deviceId = attrPath(buf, path, "device") ? get_sysfs_shex(buf) : 0xFFFF;
    node->subvendorId = attrPath(buf, path, "subsystem_vendor") ? get_sysfs_shex(buf) : 0xFFFF;
    node->subdeviceId = attrPath(buf, path, "subsystem_device") ? get_sysfs_shex(buf) : 0xFFFF;
    // A path that does not fit gives -1, which the mask turns into 0xFFFF.
    node->irq = static_cast<uint32_t>(attrPath(buf, path, "irq") ? get_sysfs_int(buf) : -1) & 0xFFFF;
    node->classCode = attrPath(buf, path, "class") ? get_sysfs_ihex(buf) : 0xFFFFFFFF;

    int fd = attrPath(buf, path, "config") ? open(buf, O_RDONLY) : -1;
    if (fd >= 0) {
        node->config = static_cast<uint8_t*>(malloc(PCI_CONFIG_SIZE));
        size_t got = 0;
        // One read may return less than asked, so reading goes on until the buffer is full, the
        // file ends or an error occurs.
        while (node->config && got < PCI_CONFIG_SIZE) {
            ssize_t n = readRetry(fd, node->config + got, PCI_CONFIG_SIZE - got);
            if (n <= 0)
                break;
            got += static_cast<size_t>(n);
        }
        close(fd);
        // Only a complete copy is kept, because the capability walk may index the whole buffer.
        // Otherwise config becomes null and the three derived fields keep their earlier values.
        if (node->config && got == PCI_CONFIG_SIZE) {
            node->caps = pci_get_caps(node->config);
            node->revision = pci_get_revision(node->config);
            node->lnkwidth = pci_get_lnkwidth(node->config);
        } else {
            free(node->config);
            node->config = nullptr;
        }
    }

    fd = attrPath(buf, path, "vpd") ? open(buf, O_RDONLY) : -1;
    if (fd >= 0) {
        node->vpdRaw = static_cast<uint8_t*>(malloc(PCI_VPD_READ_MAX));
        ssize_t n = node->vpdRaw ? readRetry(fd, node->vpdRaw, PCI_VPD_READ_MAX) : -1;
        close(fd);
        if (n > 0) {
            node->vpdName = pci_get_vpdname(node->vpdRaw, static_cast<size_t>(n));
            node->vpdTags = pci_get_vpdtags(node->vpdRaw, static_cast<size_t>(n));
        }
        // Name and tags are separate copies, so the raw data can go as soon as they are made.
        free(node->vpdRaw);
        node->vpdRaw = nullptr;
    }

    // With no list yet, the search returns an unlinked entry that has to become the head here;
    // later entries are linked at the tail by the search itself. Nodes share these entries and do
    // not own them.
    node->vendorEntry = vendor_search(vendor_root, node->vendorId);
    if (!vendor_root)
        vendor_root = node->vendorEntry;
    node->deviceEntry = device_search(device_root, node->vendorId, node->deviceId);
    if (!device_root)
        device_root = node->deviceEntry;
    // Null when both subsystem ids are 0, in which case an empty list stays empty.
    node->subsystemEntry =
        subsystem_search(subsystem_root, node->vendorId, node->deviceId, node->subvendorId, node->subdeviceId);
    if (!subsystem_root)
        subsystem_root = node->subsystemEntry;
    node->classEntry = class_search(class_root, node->classCode);
    if (!class_root)
        class_root = node->classEntry;
}

// Looks up without adding, so reading pci.ids does not fill the lists with ids the scan never met.
PCI_VENDOR* vendor_find(PCI_VENDOR* head, uint16_t vendor) {
    for (PCI_VENDOR* v = head; v; v = v->next)
        if (v->vendor == vendor)
            return v;
    return nullptr;
}

PCI_DEVICE* device_find(PCI_DEVICE* head, uint16_t vendor, uint16_t device) {
    // Device ids are unique only within a vendor, so both are compared.
    for (PCI_DEVICE* d = head; d; d = d->next)
        if (d->vendor == vendor && d->device == device)
            return d;
    return nullptr;
}

PCI_SUBSYSTEM* subsystem_find(PCI_SUBSYSTEM* head, uint16_t vendor, uint16_t device, uint16_t subvendor,
                              uint16_t subdevice) {
    for (PCI_SUBSYSTEM* s = head; s; s = s->next)
        if (s->vendor == vendor && s->device == device && s->subvendor == subvendor && s->subdevice == subdevice)
            return s;
    return nullptr;
}

// The *_search functions append a new entry when there is no match.
PCI_VENDOR* vendor_search(PCI_VENDOR* head, uint16_t vendor) {
    // Remembering the last entry lets a miss append without a second walk. With a null head
    // nothing is linked, and the caller has to keep the result as the new head.
    PCI_VENDOR* last = nullptr;
    for (PCI_VENDOR* v = head; v; last = v, v = v->next)
        if (v->vendor == vendor)
            return v;
    PCI_VENDOR* entry = static_cast<PCI_VENDOR*>(calloc(1, sizeof(PCI_VENDOR)));
    if (!entry)
        return nullptr;
    entry->vendor = vendor;
    if (last)
        last->next = entry;
    return entry;
}

PCI_DEVICE* device_search(PCI_DEVICE* head, uint16_t vendor, uint16_t device) {
    PCI_DEVICE* last = nullptr;
    for (PCI_DEVICE* d = head; d; last = d, d = d->next)
        if (d->vendor == vendor && d->device == device)
            return d;
    PCI_DEVICE* entry = static_cast<PCI_DEVICE*>(calloc(1, sizeof(PCI_DEVICE)));
    if (!entry)
        return nullptr;
    entry->vendor = vendor;
    entry->device = device;
    if (last)
        last->next = entry;
    return entry;
}

PCI_SUBSYSTEM* subsystem_search(PCI_SUBSYSTEM* head, uint16_t vendor, uint16_t device, uint16_t subvendor,
                                uint16_t subdevice) {
    // Two zero ids count as no subsystem; a single zero is still searched for and added.
    if (subvendor == 0 && subdevice == 0)
        return nullptr;
    PCI_SUBSYSTEM* last = nullptr;
    for (PCI_SUBSYSTEM* s = head; s; last = s, s = s->next)
        if (s->vendor == vendor && s->device == device && s->subvendor == subvendor && s->subdevice == subdevice)
            return s;
    PCI_SUBSYSTEM* entry = static_cast<PCI_SUBSYSTEM*>(calloc(1, sizeof(PCI_SUBSYSTEM)));
    if (!entry)
        return nullptr;
    entry->vendor = vendor;
    entry->device = device;
    entry->subvendor = subvendor;
    entry->subdevice = subdevice;
    if (last)
        last->next = entry;
    return entry;
}

PCI_CLASS* class_search(PCI_CLASS* head, uint32_t classCode) {
    PCI_CLASS* last = nullptr;
    for (PCI_CLASS* c = head; c; last = c, c = c->next)
        if (c->classCode == classCode)
            return c;
    PCI_CLASS* entry = static_cast<PCI_CLASS*>(calloc(1, sizeof(PCI_CLASS)));
    if (!entry)
        return nullptr;
    entry->classCode = classCode;
    if (last)
        last->next = entry;
    return entry;
}

const char* get_vname(uint16_t vendor) {
    PCI_VENDOR* entry = vendor_find(vendor_root, vendor);
    // Null means either an unlisted vendor or one that has no name yet.
    return entry ? entry->name : nullptr;
}

void scan_hw_ids(void) {
    FILE* file = nullptr;
    for (const char** candidate = pci_ids; *candidate && !file; ++candidate)
        file = fopen(qroHost::path(*candidate).c_str(), "r");
    if (!file)
        return;

    PCI_VENDOR* vendor = nullptr;  // current vendor, when listed
    PCI_DEVICE* device = nullptr;  // current device, when listed
    // Stays set after the first class line. Device lines are not mistaken for subclass lines,
    // since those need a blank after two digits and a device id has four.
    bool classSeen = false;
    uint32_t classCode = 0;
    char className[kClassNameMax + 1] = "";
    char line[kIdsLine];
    while (readIdsLine(file, line)) {
        if (isHex(line[0])) {
            device = nullptr;
            // A vendor the scan did not meet gives null, which makes the indented lines below it
            // pass unused.
            vendor = hexRun(line, 4) ? vendor_find(vendor_root, static_cast<uint16_t>(hexValue(line, 4))) : nullptr;
            if (vendor)
                setNameOnce(&vendor->name, nameAt(line, 6));
        } else if (line[0] == 'C' && line[1] == ' ' && hexRun(line + 2, 2)) {
            vendor = nullptr;
            device = nullptr;
            classSeen = true;
            // The code is built up level by level: "C 0c", then 03, then 30 give 0x0C0000,
            // 0x0C0300 and 0x0C0330.
            classCode = hexValue(line + 2, 2) << 16;
            // Held back until a subclass line matches, because list entries are found by class and
            // subclass together.
            snprintf(className, sizeof className, "%.*s", static_cast<int>(sizeof className) - 1, nameAt(line, 6));
        } else if (line[0] == '\t') {
            if (classSeen && hexRun(line + 1, 2) && line[3] == ' ') {
                // The mask keeps the class byte and drops the subclass and interface of the lines
                // before.
                classCode = (classCode & 0xFF0000) | (hexValue(line + 1, 2) << 8);
                // Entries with different programming interfaces can share a subclass, so the loop
                // does not stop at the first match.
                for (PCI_CLASS* c = class_root; c; c = c->next) {
                    if ((c->classCode & 0xFFFF00) == classCode) {
                        replaceName(&c->className, className);
                        replaceName(&c->subclassName, nameAt(line, 5));
                    }
                }
            } else if (classSeen && line[1] == '\t' && hexRun(line + 2, 2) && line[4] == ' ') {
                classCode = (classCode & 0xFFFF00) | hexValue(line + 2, 2);
                for (PCI_CLASS* c = class_root; c; c = c->next)
                    if (c->classCode == classCode)
                        replaceName(&c->progIfName, nameAt(line, 6));
            } else if (vendor && hexRun(line + 1, 4) && line[5] == ' ') {
                // A null result also switches off the subsystem lines that follow, until a listed
                // device comes.
                device = device_find(device_root, vendor->vendor, static_cast<uint16_t>(hexValue(line + 1, 4)));
                if (device)
                    setNameOnce(&device->name, nameAt(line, 7));
            } else if (device && line[1] == '\t' && hexRun(line + 2, 4) && line[6] == ' ' && hexRun(line + 7, 4) &&
                       line[11] == ' ') {
                PCI_SUBSYSTEM* sub =
                    subsystem_find(subsystem_root, device->vendor, device->device,
                                   static_cast<uint16_t>(hexValue(line + 2, 4)), static_cast<uint16_t>(hexValue(line + 7, 4)));
                // The name follows the two blanks after the subsystem ids.
                if (sub)
                    setNameOnce(&sub->name, nameAt(line, 13));
            }
        }
    }
    fclose(file);
}

PCI_NODE* pci_node_find(PCI_NODE* node, uint8_t bus, uint8_t device, uint8_t function) {
    for (; node; node = node->next) {
        // Children are searched before the node itself, so with equal numbers the deeper node is
        // found first. The domain plays no part.
        if (node->child) {
            PCI_NODE* found = pci_node_find(node->child, bus, device, function);
            if (found)
                return found;
        }
        if (node->bus == bus && node->device == device && node->function == function)
            return node;
    }
    return nullptr;
}

void pci_node_destroy(PCI_NODE* node) {
    if (!node)
        return;
    // The node's children take its place among its siblings, so neither its
    // siblings nor its children are lost from the tree.
    PCI_NODE* first = node->child;
    // Both ends of the child list are needed to splice it between the node's neighbours.
    PCI_NODE* last = first;
    while (last && last->next)
        last = last->next;
    PCI_NODE* before = node->prev;
    PCI_NODE* after = node->next;
    if (first) {
        // The first node of a level carries the parent link; it is set again below if the removed
        // node had a parent.
        first->parent = nullptr;
        first->prev = before;
        last->next = after;
        if (after)
            after->prev = last;
        if (before)
            before->next = first;
    } else {
        if (before)
            before->next = after;
        if (after)
            after->prev = before;
    }
    if (node->parent) {
        // The parent link passes to the first promoted child or else the next sibling; with
        // neither, the parent ends up childless.
        PCI_NODE* newFirst = first ? first : after;
        if (newFirst)
            newFirst->parent = node->parent;
        if (node->parent->child == node)
            node->parent->child = newFirst;
    }
    free(node->config);
    free(node->vpdRaw);
    free(node->vpdName);
    vpd_node_destroy(node->vpdTags);
    free(node);
}

void vpd_node_destroy(VPD_NODE* list) {
    while (list) {
        // The link is read before the entry holding it is freed.
        VPD_NODE* next = list->next;
        free(list->value);
        free(list);
        list = next;
    }
}

void pci_free_vpdtags(VPD_NODE* list) {
    vpd_node_destroy(list);
}

uint8_t pci_get_revision(const uint8_t* config) {
    return config[8];
}

uint32_t pci_get_caps(const uint8_t* config) {
    uint32_t mask = 0;
    walkCaps(config, [&mask](unsigned, uint8_t id) {
        // Id n sets bit n - 1, so PCI Express, 0x10, sets bit 15, which get_pci_type tests. The
        // mask keeps the shift below 32, so id 0x21 shares bit 0 with id 1.
        mask |= 1u << ((id - 1) & 31);
        return false;
    });
    return mask;
}

uint8_t pci_get_lnkwidth(const uint8_t* config) {
    uint8_t code = 2;
    walkCaps(config, [config, &code](unsigned offset, uint8_t id) {
        if (id != kCapPciExpress)
            return false;
        if (offset + 0x13 < PCI_CONFIG_SIZE) {
            // Link status lies at 0x12 in the PCI Express capability, with the negotiated width in
            // bits 4 to 9. A status of 0x1042 gives 4 lanes and code 8.
            unsigned status = config[offset + 0x12] | (config[offset + 0x13] << 8);
            unsigned lanes = (status >> 4) & 0x3F;
            for (const auto& entry : kLinkWidthCodes)
                if (entry.lanes == lanes)
                    code = entry.code;
        }
        // Stops at the first PCI Express capability, even when its link status lies outside the
        // buffer and the code stays 2.
        return true;
    });
    return code;
}

int get_pci_type(const PCI_NODE* node) {
    // A node whose configuration space was not read has no capability bits and gives 2.
    return (node->caps & (1u << 15)) ? 6 : 2;
}

uint32_t get_pci_class(uint32_t classCode) {
    return (classCode >> 16) & 0xFF;
}

int is_TRV(uint32_t vendor) {
    // Only the low 16 bits count, so a value with other data above the vendor id is accepted.
    uint16_t id = static_cast<uint16_t>(vendor & 0xFFFF);
    return id == 0x103C || id == 0x1590 || id == 0x0E11;
}

int get_pci_width(const PCI_NODE* node) {
    const PCI_SLOT* slot = findSlot(node);
    // A dataWidth of 10 gives 8; without a matching slot the answer is 2.
    return slot ? static_cast<int>(slot->dataWidth) - 2 : 2;
}

uint32_t get_pci_slot(const PCI_NODE* node) {
    const PCI_SLOT* slot = findSlot(node);
    // 0 stands for no matching slot, so a slot whose id is 0 looks the same.
    return slot ? slot->slotId : 0;
}

int get_pci_extended_info(const PCI_NODE* node) {
    const PCI_SLOT* slot = findSlot(node);
    return slot && slot->slotType > 0xA4 ? 2 : 0;
}

char* pci_get_vpdname(const uint8_t* vpd, size_t length) {
    if (!vpd || length < kVpdHeader || vpd[0] != kVpdIdString)
        return nullptr;
    size_t nameLength = vpd[1] | (vpd[2] << 8);
    // A name running past the data is refused whole, not cut.
    if (kVpdHeader + nameLength > length)
        return nullptr;
    // The caller owns the copy; for a scanned node pci_node_destroy frees it.
    char* name = static_cast<char*>(malloc(nameLength + 1));
    if (!name)
        return nullptr;
    memcpy(name, vpd + kVpdHeader, nameLength);
    name[nameLength] = '\0';
    return name;
}

VPD_NODE* pci_get_vpdtags(const uint8_t* vpd, size_t length) {
    if (!vpd || length < kVpdHeader || vpd[0] != kVpdIdString)
        return nullptr;
    // Sections start after the name: with a 5-byte name the first is looked for at offset 8.
    size_t offset = kVpdHeader + (vpd[1] | (vpd[2] << 8));
    bool readOnly = sectionAt(vpd, length, offset, kVpdReadOnly);
    // The length bytes are read only once sectionAt has shown that they exist. Without a read-only
    // section the writable one is looked for directly after the name.
    size_t writableOffset = readOnly ? offset + kVpdHeader + (vpd[offset + 1] | (vpd[offset + 2] << 8)) : offset;
    bool writable = sectionAt(vpd, length, writableOffset, kVpdWritable);
    if (!readOnly && !writable)
        return nullptr;

    // The list begins as just its closing empty entry, which appendTag fills, so a section without
    // usable fields still gives a non-null list.
    VPD_NODE* head = static_cast<VPD_NODE*>(calloc(1, sizeof(VPD_NODE)));
    if (!head)
        return nullptr;
    VPD_NODE* tail = head;
    if (readOnly)
        readSection(vpd, length, offset, &tail);
    if (writable)
        readSection(vpd, length, writableOffset, &tail);
    return head;
}

const char* PciGetVPDProductName(const PCI_NODE* node) {
    // The node keeps ownership, so the text is valid only until pci_node_destroy.
    return node ? node->vpdName : nullptr;
}

const char* PciGetVPDtag(const PCI_NODE* node, const char* keyword) {
    if (!node || !keyword)
        return nullptr;
    size_t length = strlen(keyword);
    for (const VPD_NODE* tag = node->vpdTags; tag; tag = tag->next)
        if (strncmp(tag->keyword, keyword, length) == 0)
            return tag->value;
    return nullptr;
}

const char* PciGetVPDataProductName(const PCI_NODE* node) {
    if (!node)
        return nullptr;
    for (const VPD_NODE* tag = node->vpdTags; tag; tag = tag->next)
        if (tag->value && strncmp(tag->value, "TRV", 3) == 0)
            return tag->value;
    return nullptr;
}

PCI_NODE* PciGetnode(uint8_t bus, uint8_t device, uint8_t function) {
    // Walks the top level only; pci_node_find also goes into children.
    for (PCI_NODE* node = pci_root; node; node = node->next)
        if (node->bus == bus && node->device == device && node->function == function)
            return node;
    return nullptr;
}

PCI_NODE* PciGetnode_str(const char* address) {
    if (!address)
        return nullptr;
    unsigned short domain = 0;
    unsigned char bus = 0, device = 0, function = 0;
    // The text has to include the domain, or the bus would be read in its place. Fields that fail
    // to parse stay 0.
    sscanf(address, kPciAddressFormat, &domain, &bus, &device, &function);
    return PciGetnode(bus, device, function);
}

char* getPCISlotString(char* path) {
    if (!path)
        return nullptr;
    char target[253 + 1];
    ssize_t n = readlink(path, target, sizeof target - 1);
    if (n < 0) {
        // The caller's buffer is extended in place and stays changed, so it needs room for seven
        // more characters.
        strcat(path, "/device");
        n = readlink(path, target, sizeof target - 1);
        if (n < 0)
            return nullptr;
    }
    target[n] = '\0';
    const char* last = nullptr;
    // Keeps the last component starting with a digit:
    // "../devices/pci0000:00/0000:02:00.0/net/eth0" gives "0000:02:00.0".
    for (ssize_t i = 0; i + 1 < n; ++i)
        if (target[i] == '/' && target[i + 1] >= '0' && target[i + 1] <= '9')
            last = target + i + 1;
    // Duplicated so that the caller can free either result in the same way.
    if (!last)
        return strdup("NotAvailable");
    return strndup(last, strcspn(last, "/"));
}

int get_pcislot(const char* address) {
    if (!address)
        return 0;
    std::string dir = qroHost::path("/sys/bus/pci/slots/");
    struct dirent** list = nullptr;
    int count = scandir(dir.c_str(), &list, file_select, alphasort);
    if (count < 0)
        return 0;
    int found = 0;
    size_t addressLength = strlen(address);
    for (int i = 0; i < count; ++i) {
        std::string path = dir + list[i]->d_name + "/address";
        int fd = path.size() < PCI_PATH_MAX - 1 ? open(path.c_str(), O_RDONLY) : -1;
        if (fd < 0)
            continue;
        char text[kSlotAddressMax];
        ssize_t n = readRetry(fd, text, sizeof text);
        close(fd);
        if (n < 1)
            continue;
        // "0000:02:00" and a newline compare as 10 bytes, which match the start of "0000:02:00.1",
        // so the function is ignored.
        size_t compare = static_cast<size_t>(n) - 1;  // less the newline
        if (compare <= addressLength && memcmp(text, address, compare) == 0)
            found = i + 1;
    }
    freeDirList(list, count);
    return found;
}

} // extern "C"
