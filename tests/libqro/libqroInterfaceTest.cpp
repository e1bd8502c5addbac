// libqro.so as a program or vendor tool that links against it meets it:
// loaded with dlopen, its interface bound by name, a few calls made through
// the handle. The host root holds the sample host's SMBIOS image and its
// hba.conf with the stand-in HBA library.

#include <gtest/gtest.h>

#include <cxxabi.h>
#include <dlfcn.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "adapters/fc/hbaLoader.h"
#include "common/smbios.h"

namespace fs = std::filesystem;

namespace {

// Names bound in C, as the plain-function layers and tables are exported.
const char* const C_NAMES[] = {
    // HBA API
    "HBA_LoadLibrary", "HBA_FreeLibrary", "HBA_GetVersion", "HBA_GetNumberOfAdapters",
    "HBA_GetAdapterName", "HBA_OpenAdapter", "HBA_CheckLibrary", "HBA_GetLibraryPath",
    "HBA_CloseAdapter", "HBA_GetAdapterAttributes", "HBA_GetAdapterPortAttributes",
    "HBA_GetPortStatistics", "HBA_GetDiscoveredPortAttributes", "HBA_GetPortAttributesByWWN",
    "HBA_SendCTPassThru", "HBA_GetEventBuffer", "HBA_SetRNIDMgmtInfo", "HBA_GetRNIDMgmtInfo",
    "HBA_SendRNID", "HBA_RefreshInformation", "HBA_ResetStatistics", "HBA_GetFcpTargetMapping",
    "HBA_GetFcpPersistentBinding", "HBA_SendScsiInquiry", "HBA_SendReportLUNs",
    "HBA_SendReadCapacity",
    // SMBIOS
    "SmBiosInit", "SmBiosDeinit", "getSmbiosRecordsByType", "allocMemForRecords",
    "DmiSystemInfo_decode", "DmiSystemSlot_Decode", "DmiOnboardDevicesEx_decode", "_toString",
    "DmiSystemSlot_Print", "smbiosMutex",
    // shared tables
    "qroResourceStateMap", "qroResourceHealthMap", "qroPCIVendorsMap",
    "BRIO_MEGARAID_9560_IO_LOADING_RULEBOOK",
    // sysfs readers
    "get_sysfs_str", "get_sysfs_buf", "get_sysfs_int", "get_sysfs_uint", "get_sysfs_ullong",
    "get_sysfs_llong", "get_sysfs_shex", "get_sysfs_ihex", "get_sysfs_chex", "get_sysfs_lhex",
    "get_sysfs_llhex", "file_select", "pci_select", "enet_select", "proc_select", "ReadFile",
    "ReadFileLines", "init_etime", "get_etime", "get_uetime", "uptime", "get_nic_port",
    // PCI device tree, its list heads and globals
    "pci_node_create", "pci_node_scan", "pci_node_find", "pci_node_destroy", "pci_dev_filter",
    "fill_pci_node", "scan_hw_ids", "pci_get_vpdtags", "pci_get_vpdname", "pci_free_vpdtags",
    "PciGetnode", "PciGetnode_str", "PciGetVPDtag", "PciGetVPDProductName", "getPCISlotString",
    "vendor_root", "device_root", "subsystem_root", "class_root", "pci_root", "pci_ids", "slots",
    "slotcount",
    // location creators
    "__qroBrioPhysLocInterface__getInstance", "__qroSarnPhysLocInterface__getInstance",
    "__qroMockPhysLocInterface__getInstance",
    // storage framework tables
    "gStorageHbaList", "MAX_STORAGE_HBA_LIST", "gStorageDriveList", "MAX_STORAGE_DRIVE_LIST",
    "sysfs_attr", "SCSI_Protocol_Identifiers",
    // globals of the test-event server and the installation paths
    "serStopPipeFd", "fd", "platformCheckLock",
};

// C++ names: the symbol and the name it stands for (which it must demangle
// to, so a mistyped symbol shows as such).
struct CppName {
    const char* symbol;
    const char* name;
};

const CppName CPP_NAMES[] = {
    {"_Z16qroModuleNameMapB5cxx11", "qroModuleNameMap[abi:cxx11]"},
    {"_Z11hostMemFileB5cxx11", "hostMemFile[abi:cxx11]"},
    {"_Z10esxtopconfB5cxx11", "esxtopconf[abi:cxx11]"},
    {"_ZN16CPlusPlusLogging6Logger14updateLogLevelENS_9LOG_LEVELE",
     "CPlusPlusLogging::Logger::updateLogLevel(CPlusPlusLogging::LOG_LEVEL)"},
    {"_ZN16CPlusPlusLogging6Logger8enaleLogEv", "CPlusPlusLogging::Logger::enaleLog()"},
    {"_ZN16CPlusPlusLogging6Logger10disableLogEv", "CPlusPlusLogging::Logger::disableLog()"},
    {"_ZN16CPlusPlusLogging6Logger17enableFileLoggingEv",
     "CPlusPlusLogging::Logger::enableFileLogging()"},
    {"_ZN16CPlusPlusLogging6Logger14isFileExceededENSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEE",
     "CPlusPlusLogging::Logger::isFileExceeded("},
    {"_ZN16CPlusPlusLogging6Logger11enableDebugE", "CPlusPlusLogging::Logger::enableDebug"},
    {"_ZN16CPlusPlusLogging6Logger22enableTelemetryLoggingE",
     "CPlusPlusLogging::Logger::enableTelemetryLogging"},
    {"_ZNK9qroConfig24getSendTestEventSettingsENSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEE",
     "qroConfig::getSendTestEventSettings("},
    {"_ZN8qroUtils10getUTCTimeB5cxx11Ev", "qroUtils::getUTCTime[abi:cxx11]()"},
    {"_ZN8qroUtils11getTimeZoneB5cxx11Ev", "qroUtils::getTimeZone[abi:cxx11]()"},
    {"_ZN8qroUtils15is_ipv4_addressERKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEE",
     "qroUtils::is_ipv4_address("},
    {"_ZN8qroUtils15getLineFromFileENSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEES5_",
     "qroUtils::getLineFromFile("},
    {"_ZN8qroUtils19fetchSystemBootTimeERlS0_",
     "qroUtils::fetchSystemBootTime(long&, long&)"},
    {"_ZN8qroUtils23fetchSystemShutdownTimeERl", "qroUtils::fetchSystemShutdownTime(long&)"},
    {"_ZN8qroUtils14getFcGeoIDInfoENSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEE",
     "qroUtils::getFcGeoIDInfo("},
    {"_ZN4ipmi9IPMIUtils15checkIPMIBufferEiPh",
     "ipmi::IPMIUtils::checkIPMIBuffer(int, unsigned char*)"},
    {"_ZN4ipmi9IPMIUtils25checkIPMIDBGenericRequestEi",
     "ipmi::IPMIUtils::checkIPMIDBGenericRequest(int)"},
    {"_Z15GetDeviceIdInfoRN4ipmi14_GET_DEVICE_IDE",
     "GetDeviceIdInfo(ipmi::_GET_DEVICE_ID&)"},
    {"_Z15GetCapabilitiesRN4ipmi21_GET_BMC_CAPABILITIESE",
     "GetCapabilities(ipmi::_GET_BMC_CAPABILITIES&)"},
    {"_Z14GetPartitionIdj", "GetPartitionId(unsigned int)"},
    {"_ZN19HostResourceManager16getHostInventoryEv",
     "HostResourceManager::getHostInventory()"},
    {"_ZN19HostResourceManager12getIPAddressB5cxx11Ev",
     "HostResourceManager::getIPAddress[abi:cxx11]()"},
    {"_Z12jsonValidateRKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEE",
     "jsonValidate("},
    {"_Z9sendToRMCRKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEE", "sendToRMC("},
    // The char-buffer forms, as a program declares them.
    {"_Z12jsonValidatePc", "jsonValidate(char*)"},
    {"_Z9sendToRMCPc", "sendToRMC(char*)"},
    {"_Z24sendTestEventWithEventIdPc", "sendTestEventWithEventId(char*)"},
    {"_Z18strstr_pcilocationPc", "strstr_pcilocation(char*)"},
    // A class operation defined in its header is part of the interface too.
    {"_ZN12NVMeDeviceV112getModelNameB5cxx11Ev", "NVMeDeviceV1::getModelName[abi:cxx11]()"},
};

std::string demangled(const char* symbol) {
    int status = 0;
    std::unique_ptr<char, decltype(&free)> text(abi::__cxa_demangle(symbol, nullptr, nullptr, &status), &free);
    return status == 0 && text ? text.get() : std::string("<not a C++ symbol>");
}

void copyFile(const fs::path& from, const fs::path& to, fs::perms mode) {
    fs::create_directories(to.parent_path());
    fs::copy_file(from, to, fs::copy_options::overwrite_existing);
    // hba.conf and the libraries it lists are taken only when no one else may write them.
    fs::permissions(to, mode);
}

class LibraryInterface : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        std::string pattern = (fs::temp_directory_path() / "qro-libqro-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        root = pattern;
        const fs::path sample = QRO_SAMPLE_HOST;
        const auto file = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                          fs::perms::others_read;
        copyFile(sample / "vmfs/devices/char/mem/smbios", root / "vmfs/devices/char/mem/smbios", file);
        copyFile(sample / "opt/diruze/data/hba.conf", root / "opt/diruze/data/hba.conf", file);
        copyFile(sample / "opt/diruze/lib/libqro_hba_standin.adapters",
                 root / "opt/diruze/lib/libqro_hba_standin.adapters", file);
        copyFile(QRO_HBA_STANDIN, root / "opt/diruze/lib/libqro_hba_standin.so",
                 file | fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec);
        // The library reads its host root when it is loaded.
        setenv("QRO_HOST_ROOT", root.c_str(), 1);
        handle = dlopen(QRO_LIBQRO, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(handle, nullptr) << dlerror();
    }
    void SetUp() override { ASSERT_NE(handle, nullptr) << "libqro.so did not load"; }
    static void TearDownTestSuite() {
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }

    template <class F>
    static F bound(const char* name) {
        return reinterpret_cast<F>(dlsym(handle, name));
    }
#define QRO_BOUND(fn) bound<decltype(&fn)>(#fn)

    static void* handle;
    static fs::path root;
};

void* LibraryInterface::handle = nullptr;
fs::path LibraryInterface::root;

TEST_F(LibraryInterface, ExportsThePlainFunctionsAndTablesUnderTheirCNames) {
    for (const char* name : C_NAMES)
        EXPECT_NE(dlsym(handle, name), nullptr) << name << " is not exported";
}

TEST_F(LibraryInterface, ExportsTheOfferedOperationsAndGlobalsOfTheClasses) {
    for (const CppName& entry : CPP_NAMES) {
        EXPECT_EQ(demangled(entry.symbol).rfind(entry.name, 0), 0u)
            << entry.symbol << " is " << demangled(entry.symbol) << ", not " << entry.name;
        EXPECT_NE(dlsym(handle, entry.symbol), nullptr) << entry.name << " is not exported";
    }
}

TEST_F(LibraryInterface, TablesReadThroughTheHandle) {
    auto health = bound<const char* const*>("qroResourceHealthMap");
    auto state = bound<const char* const*>("qroResourceStateMap");
    auto controllers = bound<const uint64_t*>("MAX_STORAGE_HBA_LIST");
    ASSERT_TRUE(health && state && controllers);
    EXPECT_STREQ(health[2], "OK");
    EXPECT_STREQ(state[15], "Online");
    EXPECT_EQ(*controllers, 13u);
}

// The char-buffer forms bound by their C++ names and the types a program
// declares them with; a null text is refused, never a crash.
TEST_F(LibraryInterface, CharBufferFormsCallThroughTheHandle) {
    auto validate = bound<bool (*)(char*)>("_Z12jsonValidatePc");
    auto toRmc = bound<int (*)(char*)>("_Z9sendToRMCPc");
    auto byId = bound<void (*)(char*)>("_Z24sendTestEventWithEventIdPc");
    auto location = bound<char* (*)(char*)>("_Z18strstr_pcilocationPc");
    ASSERT_TRUE(validate && toRmc && byId && location);

    char event[] = R"({"ID":3,"Source":"x"})";
    EXPECT_TRUE(validate(event));
    EXPECT_FALSE(validate(nullptr));
    EXPECT_EQ(toRmc(nullptr), 1);
    testing::internal::CaptureStdout();
    byId(nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Invalid eventId.\n");
    char path[] = "../../devices/pci0000:00/0000:00:17.0/ata1/host0";
    EXPECT_EQ(location(path), path + std::strlen("../../devices/pci0000:00"));
    EXPECT_EQ(location(nullptr), nullptr);
}

// The HBA API over the sample's hba.conf, which lists the stand-in vendor
// library with the sample's two QLogic ports.
TEST_F(LibraryInterface, LoadsTheAdaptersThroughTheHbaApi) {
    auto load = QRO_BOUND(HBA_LoadLibrary);
    auto count = QRO_BOUND(HBA_GetNumberOfAdapters);
    auto name = QRO_BOUND(HBA_GetAdapterName);
    auto open = QRO_BOUND(HBA_OpenAdapter);
    auto attributes = QRO_BOUND(HBA_GetAdapterAttributes);
    auto statistics = QRO_BOUND(HBA_GetPortStatistics);
    auto close = QRO_BOUND(HBA_CloseAdapter);
    auto release = QRO_BOUND(HBA_FreeLibrary);
    ASSERT_TRUE(load && count && name && open && attributes && statistics && close && release);

    ASSERT_EQ(load(), HBA_STATUS_OK);
    ASSERT_EQ(count(), 2u);
    char adapter[256] = "";
    ASSERT_EQ(name(0, adapter), HBA_STATUS_OK);
    EXPECT_STREQ(adapter, "qlnativefc-vmhba2");
    HBA_HANDLE opened = open(adapter);
    ASSERT_NE(opened, 0u);
    HBA_ADAPTERATTRIBUTES read{};
    EXPECT_EQ(attributes(opened, &read), HBA_STATUS_OK);
    EXPECT_STREQ(read.Model, "QLE2742");
    // A forwarder that nothing in the daemon calls; the stand-in lacks the entry point.
    EXPECT_EQ(statistics(opened, 0, nullptr), HBA_STATUS_ERROR_NOT_SUPPORTED);
    close(opened);
    EXPECT_EQ(release(), HBA_STATUS_OK);
    EXPECT_EQ(count(), 0u);
}

// The sample host's SMBIOS image: a Brio server made by TRV, nine slots.
TEST_F(LibraryInterface, LoadsTheSmbiosTable) {
    auto init = QRO_BOUND(SmBiosInit);
    auto deinit = QRO_BOUND(SmBiosDeinit);
    auto records = QRO_BOUND(getSmbiosRecordsByType);
    ASSERT_TRUE(init && deinit && records);

    deinit();  // the library may have loaded it already
    ASSERT_EQ(init(), 0);
    void* system = nullptr;
    unsigned int count = 0;
    ASSERT_EQ(records(SMBIOS_TYPE_SYSTEM_INFO, &system, &count), 0);
    ASSERT_EQ(count, 1u);
    EXPECT_STREQ(static_cast<DmiSystemInfo*>(system)->family, "1590PID02020001");
    EXPECT_STREQ(static_cast<DmiSystemInfo*>(system)->manufacturer, "TRV");
    free(system);
    void* slots = nullptr;
    ASSERT_EQ(records(SMBIOS_TYPE_SYSTEM_SLOT, &slots, &count), 0);
    ASSERT_EQ(count, 9u);
    EXPECT_STREQ(static_cast<DmiSystemSlot*>(slots)[8].designation, "PCIe Slot 7 r001u05p1i07");
    free(slots);
    deinit();
    EXPECT_EQ(records(SMBIOS_TYPE_SYSTEM_INFO, &system, &count), -1);
}

} // namespace
