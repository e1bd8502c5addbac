#pragma once
// I/O loading inspection of MegaRAID 9560 cards on Brio servers made by TRV:
// the cards of each chassis must form one of the arrangements of the I/O
// loading rulebook. The table of cards per chassis only grows; a chassis,
// once compliant, stays so. While the inspection is disabled by
// configuration the table stays empty and no card is ever compliant.
//
// Lock order: ioLoadingHelperMutex first, then the storage library's cache
// lock and the location factory's lock.

#include "common/qroTables.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

// One MegaRAID 9560 card found in a chassis.
struct _QRO_SERVER_CHASSIS_IO_ENTRY {
    uint32_t pciId;
    uint32_t subsystemId;
    std::string pciAddress;
    std::string geoID;      // for the log lines
    std::string pcieSlot;   // as getPCIeSlotForIOSlot gives it
    // The rulebook's sub-rule the card matched (not owned); null while none.
    const _QRO_IO_LOADING_SUB_RULE* matchedSubRule;
};

// One chassis and its cards, in ascending order of their PCI addresses.
struct _QRO_SERVER_CHASSIS_IO_LOADING_TABLE {
    bool compliant;
    std::string chassis;
    std::map<std::string, _QRO_SERVER_CHASSIS_IO_ENTRY> devices;
};

class qroIOLoadingHelper {
public:
    // Adds newly found cards and applies the rules to chassis not yet
    // compliant. Called after each discovery of MegaRAID controllers.
    static void updateServerIOLoadingTable();
    // True when the card at that address matched a sub-rule in a compliant chassis.
    static bool isDeviceAndChassisIOLoadingRulesCompliant(std::string pciAddress);
    // The matched sub-rule's box number and drive bay offset; false with
    // box -1 and offset 0 when the card is not compliant.
    static bool getBrioStorageEnclosureBoxNumberAndDriveBayOffset(std::string pciAddress, int& box, int& bayOffset);

    // Steps of the update, run under its lock.
    static void populateMegaRAID9560Loading();
    static void applyMegaRAID9560LoadingRules();
    static bool checkAndApplyMegaRAID9560LoadingRuleForChassis(const _QRO_IO_LOADING_RULE& rule,
                                                               _QRO_SERVER_CHASSIS_IO_LOADING_TABLE& chassis);

    // Chassis text ("r001u03") -> its cards.
    static std::map<std::string, _QRO_SERVER_CHASSIS_IO_LOADING_TABLE> ioLoadingTable;
    static std::mutex ioLoadingHelperMutex;
    static bool isDisableMegaRAID9560LoadingInspectionLogged;
};
