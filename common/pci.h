#pragma once
// PCI device tree built from the sysfs device directories, with the vendor,
// device, subsystem and class identifiers met, named from a pci.ids file.
//
// Plain functions over shared, unguarded globals: build the tree and name the
// lists on one thread before any lookup. Failure is NULL or a default code;
// nothing is logged. Directory and link paths passed in are opened as given
// (callers resolve host paths through qroHost::path); the pci.ids locations
// and "/sys/bus/pci/slots/" are resolved here.

#include <dirent.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define PCI_CONFIG_SIZE 256
#define PCI_VPD_READ_MAX 4096
#define PCI_NAME_MAX 16
// Attribute path buffers; a path that does not fit is not opened.
#define PCI_PATH_MAX 256

typedef struct _PCI_VENDOR {
    uint16_t vendor;
    char* name;
    struct _PCI_VENDOR* next;
} PCI_VENDOR;

typedef struct _PCI_DEVICE {
    uint16_t vendor;
    uint16_t device;
    char* name;
    struct _PCI_DEVICE* next;
} PCI_DEVICE;

typedef struct _PCI_SUBSYSTEM {
    uint16_t vendor;
    uint16_t device;
    uint16_t subvendor;
    uint16_t subdevice;
    char* name;
    struct _PCI_SUBSYSTEM* next;
} PCI_SUBSYSTEM;

typedef struct _PCI_CLASS {
    uint32_t classCode;
    char* progIfName;
    char* subclassName;
    char* className;
    struct _PCI_CLASS* next;
} PCI_CLASS;

// One VPD field; a list always ends with one empty entry.
typedef struct _VPD_NODE {
    char keyword[3];
    char* value;
    struct _VPD_NODE* next;
    struct _VPD_NODE* prev;
} VPD_NODE;

typedef struct _PCI_NODE {
    char name[PCI_NAME_MAX];
    uint16_t domain;
    uint8_t bus;
    uint8_t device;
    uint8_t function;
    uint16_t vendorId;
    uint16_t deviceId;
    uint16_t subvendorId;
    uint16_t subdeviceId;
    uint32_t classCode;  // base class bits 16-23, subclass 8-15, prog-if 0-7
    uint32_t caps;       // see pci_get_caps
    uint8_t revision;
    uint8_t lnkwidth;    // see pci_get_lnkwidth
    uint8_t* config;     // first PCI_CONFIG_SIZE bytes, or NULL
    PCI_VENDOR* vendorEntry;
    PCI_DEVICE* deviceEntry;
    PCI_SUBSYSTEM* subsystemEntry;
    PCI_CLASS* classEntry;
    uint8_t* vpdRaw;     // scratch, NULL once filled
    char* vpdName;
    VPD_NODE* vpdTags;
    uint32_t irq;
    struct _PCI_NODE* next;
    struct _PCI_NODE* prev;
    struct _PCI_NODE* child;
    struct _PCI_NODE* parent;  // set on the first node of a level only
} PCI_NODE;

// Slot record; fields 5 and 6 are not read here.
typedef struct _PCI_SLOT {
    uint32_t domain;
    uint32_t bus;
    uint32_t device;
    uint32_t slotType;
    uint32_t dataWidth;
    uint32_t reserved1;
    uint32_t reserved2;
    uint32_t slotId;
} PCI_SLOT;

extern PCI_NODE* pci_root;
extern PCI_VENDOR* vendor_root;
extern PCI_DEVICE* device_root;
extern PCI_SUBSYSTEM* subsystem_root;
extern PCI_CLASS* class_root;
// Host paths of pci.ids, tried in order; NULL-terminated.
extern const char* pci_ids[];
extern PCI_SLOT** slots;
extern int slotcount;

// Tree building.
PCI_NODE* pci_node_create(void);
// Fills node and its following siblings from dir's PCI entries, children
// behind bridges included; the number of entries, negative when dir cannot
// be listed. A directory already being scanned higher up is not entered again.
int pci_node_scan(PCI_NODE* node, const char* dir);
int pci_dev_filter(const struct dirent* entry);
// path ends with '/'.
void fill_pci_node(PCI_NODE* node, const char* path);
// Clears buf (PCI_PATH_MAX bytes) and copies at most 255 characters of dir.
void bufprep(char* buf, const char* dir);

PCI_VENDOR* vendor_search(PCI_VENDOR* head, uint16_t vendor);
PCI_DEVICE* device_search(PCI_DEVICE* head, uint16_t vendor, uint16_t device);
PCI_SUBSYSTEM* subsystem_search(PCI_SUBSYSTEM* head, uint16_t vendor, uint16_t device,
                                uint16_t subvendor, uint16_t subdevice);
PCI_CLASS* class_search(PCI_CLASS* head, uint32_t classCode);
PCI_VENDOR* vendor_find(PCI_VENDOR* head, uint16_t vendor);
PCI_DEVICE* device_find(PCI_DEVICE* head, uint16_t vendor, uint16_t device);
PCI_SUBSYSTEM* subsystem_find(PCI_SUBSYSTEM* head, uint16_t vendor, uint16_t device,
                              uint16_t subvendor, uint16_t subdevice);
const char* get_vname(uint16_t vendor);
// Names the listed entries from the first pci.ids that opens.
void scan_hw_ids(void);

PCI_NODE* pci_node_find(PCI_NODE* node, uint8_t bus, uint8_t device, uint8_t function);
// Unlinks and frees one node (not its children or siblings).
void pci_node_destroy(PCI_NODE* node);
void vpd_node_destroy(VPD_NODE* list);
void pci_free_vpdtags(VPD_NODE* list);

// Configuration-space readers over a PCI_CONFIG_SIZE buffer.
uint8_t pci_get_revision(const uint8_t* config);
uint32_t pci_get_caps(const uint8_t* config);
uint8_t pci_get_lnkwidth(const uint8_t* config);

int get_pci_type(const PCI_NODE* node);
uint32_t get_pci_class(uint32_t classCode);
int is_TRV(uint32_t vendor);
int get_pci_width(const PCI_NODE* node);
uint32_t get_pci_slot(const PCI_NODE* node);
int get_pci_extended_info(const PCI_NODE* node);

// VPD over the length bytes read; nothing beyond them is touched.
char* pci_get_vpdname(const uint8_t* vpd, size_t length);
VPD_NODE* pci_get_vpdtags(const uint8_t* vpd, size_t length);
const char* PciGetVPDProductName(const PCI_NODE* node);
const char* PciGetVPDtag(const PCI_NODE* node, const char* keyword);
const char* PciGetVPDataProductName(const PCI_NODE* node);

PCI_NODE* PciGetnode(uint8_t bus, uint8_t device, uint8_t function);
PCI_NODE* PciGetnode_str(const char* address);
// path is the caller's buffer, with room for "/device" to be appended.
char* getPCISlotString(char* path);
int get_pcislot(const char* address);

#ifdef __cplusplus
}
#endif
