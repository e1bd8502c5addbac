/*
 * Decides for each chassis of a Brio server whether its MegaRAID 9560 cards sit in the slots that
 * an I/O loading rule asks for, and answers questions about single cards from that result. An
 * update first enters the controllers found on the host into a table keyed by chassis and then by
 * PCI address, and then tries the rules on each chassis not yet compliant. The two query methods
 * only read this table, so they know a card only after an update. One lock covers updates and
 * queries.
 */
#include "physloc/qroIOLoadingHelper.h"

#include "common/qroConfig.h"
#include "common/qroUtils.h"
#include "common/qroLogLine.h"
#include "physloc/qroPhysLocFactory.h"
#include "storage/megaraid/qroStoreLibInterface.h"

#include <vector>

using qrolog::Level;

// Static, so entries and compliance last from one update to the next; nothing here removes a
// chassis or a card. ioLoadingHelperMutex guards it.
std::map<std::string, _QRO_SERVER_CHASSIS_IO_LOADING_TABLE> qroIOLoadingHelper::ioLoadingTable;
std::mutex qroIOLoadingHelper::ioLoadingHelperMutex;
bool qroIOLoadingHelper::isDisableMegaRAID9560LoadingInspectionLogged = false;

namespace {

const char* const MODULE = "IO_LOADING";
const char* const inspectedPlatform = "1590PID02020001";
const char* const inspectedManufacturer = "TRV";
const uint32_t megaRaid9560PciId = 0x10E21000;
const char* const unknownSlot = "0";

bool inspectionDisabled() {
    return qroConfig::getInstance()->isMegaRAID9560LoadingInspectionDisabled();
}

// Subsystem ids 0x40001000 and 0x40101000.
bool isMegaRaid9560(uint32_t pciId, uint32_t subsystemId) {
    // The mask clears bit 20, the only bit in which the two ids differ: 0x40101000 becomes
    // 0x40001000 and matches, while 0x40201000 keeps its extra bit and does not.
    return pciId == megaRaid9560PciId && (subsystemId & 0xFFEFFFFF) == 0x40001000;
}

// The chassis key and card of a matched card in a compliant chassis; null when none.
const _QRO_SERVER_CHASSIS_IO_ENTRY* findCompliantCard(const std::string& pciAddress, const std::string** chassisKey) {
    // Needs the lock held: the result and the key point into the table, and chassisKey is set only
    // on a match. The card's own match is checked besides the chassis because a card entered after
    // its chassis became compliant has none, and so is not accepted.
    for (const auto& chassis : qroIOLoadingHelper::ioLoadingTable) {
        if (!chassis.second.compliant)
            continue;
        auto card = chassis.second.devices.find(pciAddress);
        if (card != chassis.second.devices.end() && card->second.matchedSubRule) {
            *chassisKey = &chassis.first;
            return &card->second;
        }
    }
    return nullptr;
}

} // namespace

// Takes the lock for both steps, which do not lock themselves; the mutex is not recursive. Filling
// must come first, since the rules are checked against the cards in the table.
void qroIOLoadingHelper::updateServerIOLoadingTable() {
    std::lock_guard<std::mutex> lock(ioLoadingHelperMutex);
    // The flag limits this warning to once per process, however often updates run.
    if (qroUtils::getSystemManufacturer() == inspectedManufacturer && inspectionDisabled() &&
        !isDisableMegaRAID9560LoadingInspectionLogged) {
        qrolog::line(Level::Warning, MODULE, __LINE__,
                     "I/O loading rules compliance inspection for MegaRAID 9560 controllers has been disabled via "
                     "QRO configuration settings. Physical drives and RAID volumes attached to MegaRAID 9560 "
                     "controllers will not be reported/monitored.");
        isDisableMegaRAID9560LoadingInspectionLogged = true;
    }
    populateMegaRAID9560Loading();
    applyMegaRAID9560LoadingRules();
}

void qroIOLoadingHelper::populateMegaRAID9560Loading() {
    const std::vector<qroStoreLibInterface::CTRL_INFO> controllers =
        qroStoreLibInterface::getInstance()->getControllerCollection();
    // Outside the one platform and manufacturer, or with the inspection disabled, the table stays
    // as it was.
    if (inspectionDisabled() || qroUtils::getPlatformFamily() != inspectedPlatform ||
        qroUtils::getSystemManufacturer() != inspectedManufacturer)
        return;

    for (const qroStoreLibInterface::CTRL_INFO& controller : controllers) {
        const std::string& address = controller.pciLocation;
        qroPhysLocInterface* location = qroPhysLocFactory::getPhysLocInterface();
        if (!isMegaRaid9560(controller.pciId, controller.subsysId)) {
            qrolog::line(Level::Debug, MODULE, __LINE__,
                         "Ignoring storage controller [0x%04X, 0x%04X] @ [%s] during I/O loading table updation.",
                         controller.pciId, controller.subsysId, address.c_str());
            continue;
        }
        const std::string geoID = qroUtils::getGeoIDStr(address);
        std::string chassisKey;
        // A controller whose chassis or slot cannot be determined is left out of the table, so the
        // queries answer false for it; the next update tries it again.
        int rc = location->getChassisLocationForIOSlot(address, chassisKey);
        if (rc != 0) {
            qrolog::line(Level::Warning, MODULE, __LINE__,
                         "Unable to determine chassis for storage controller [0x%04X, 0x%04X] @ [%s, %s]. (%d)",
                         megaRaid9560PciId, controller.subsysId, address.c_str(), geoID.c_str(), rc);
            continue;
        }
        auto chassis = ioLoadingTable.find(chassisKey);
        if (chassis == ioLoadingTable.end()) {
            qrolog::line(Level::Debug, MODULE, __LINE__,
                         "Found new chassis @ [%s]. Adding to server I/O loading table.", chassisKey.c_str());
            // Starts as not compliant, and stays in the table even when the card's slot turns out
            // to be unknown below.
            chassis = ioLoadingTable.emplace(chassisKey, _QRO_SERVER_CHASSIS_IO_LOADING_TABLE{false, chassisKey, {}})
                          .first;
        } else {
            qrolog::line(Level::Debug, MODULE, __LINE__,
                         "Found existing chassis @ [%s] in server I/O loading table. ([0x%04X, 0x%04X] @ [%s])",
                         chassisKey.c_str(), megaRaid9560PciId, controller.subsysId, address.c_str());
        }
        std::map<std::string, _QRO_SERVER_CHASSIS_IO_ENTRY>& cards = chassis->second.devices;
        if (cards.count(address)) {
            // A card keeps the entry and match it got first.
            qrolog::line(Level::Debug, MODULE, __LINE__,
                         "Found existing controller [0x%04X, 0x%04X] @ [%s, %s] in I/O loading table.",
                         megaRaid9560PciId, controller.subsysId, address.c_str(), geoID.c_str());
            continue;
        }
        const std::string slot = location->getPCIeSlotForIOSlot(address);
        if (slot == unknownSlot) {
            qrolog::line(Level::Warning, MODULE, __LINE__,
                         "Unable to determine PCIe slot number for controller [0x%04X, 0x%04X] @ [%s, %s]",
                         megaRaid9560PciId, controller.subsysId, address.c_str(), geoID.c_str());
            continue;
        }
        cards.emplace(address,
                      _QRO_SERVER_CHASSIS_IO_ENTRY{megaRaid9560PciId, controller.subsysId, address, geoID, slot,
                                                   nullptr});
    }
}

void qroIOLoadingHelper::applyMegaRAID9560LoadingRules() {
    if (inspectionDisabled())
        return;
    for (auto& chassis : ioLoadingTable) {
        // Compliance is final: a compliant chassis is not checked again, even when a card has been
        // added to it since.
        if (chassis.second.compliant)
            continue;
        // The first rule that fits wins, so the order of the rulebook counts. The rule is taken by
        // reference because matched cards keep pointers to its sub-rules; a copy would leave them
        // dangling.
        for (const _QRO_IO_LOADING_RULE& rule : BRIO_MEGARAID_9560_IO_LOADING_RULEBOOK) {
            qrolog::line(Level::Debug, MODULE, __LINE__, "Checking for I/O loading rule [%s] compliance in chassis [%s]...",
                         rule.name.c_str(), chassis.first.c_str());
            if (checkAndApplyMegaRAID9560LoadingRuleForChassis(rule, chassis.second)) {
                qrolog::line(Level::Info, MODULE, __LINE__, "Successfully applied I/O loading rule [%s] for chassis [%s].",
                             rule.name.c_str(), chassis.first.c_str());
                break;
            }
        }
    }
}

// A rule is followed when each sub-rule finds a card with its ids and slot, and no MegaRAID 9560
// card is left over. For a rule with slots 1 and 2, cards in 1 and 2 pass, a card in 1 alone fails
// at the second sub-rule, and cards in 1, 2 and 3 fail because of the one in 3.
bool qroIOLoadingHelper::checkAndApplyMegaRAID9560LoadingRuleForChassis(const _QRO_IO_LOADING_RULE& rule,
                                                                         _QRO_SERVER_CHASSIS_IO_LOADING_TABLE& chassis) {
    // Remembers which cards to reset if the rule fails. A match left behind would make a card look
    // claimed when the next rule looks for leftover cards.
    std::vector<_QRO_SERVER_CHASSIS_IO_ENTRY*> matched;
    bool followed = true;
    for (const _QRO_IO_LOADING_SUB_RULE& subRule : rule.subRules) {
        _QRO_SERVER_CHASSIS_IO_ENTRY* found = nullptr;
        for (auto& card : chassis.devices) {
            if (card.second.pciId == subRule.pciId && card.second.subsystemId == subRule.subsystemId &&
                card.second.pcieSlot == subRule.pcieSlot) {
                found = &card.second;
                break;
            }
        }
        if (!found) {
            qrolog::line(Level::Debug, MODULE, __LINE__, "Sub-rule [0x%04X 0x%04X %s] not followed in chassis [%s].",
                         subRule.pciId, subRule.subsystemId, subRule.pcieSlot.c_str(), chassis.chassis.c_str());
            followed = false;
            break;
        }
        qrolog::line(Level::Debug, MODULE, __LINE__, "Sub-rule followed by [0x%04X, 0x%04X] @ [%s, %s].", found->pciId,
                     found->subsystemId, found->pcieSlot.c_str(), found->geoID.c_str());
        found->matchedSubRule = &subRule;
        matched.push_back(found);
    }
    if (followed) {
        for (const auto& card : chassis.devices) {
            if (!card.second.matchedSubRule && isMegaRaid9560(card.second.pciId, card.second.subsystemId)) {
                qrolog::line(Level::Debug, MODULE, __LINE__,
                             "Found additional MegaRAID 9560 card [0x%04X 0x%04X] @ [%s] in chassis [%s], beyond what "
                             "is allowed by IO loading rule [%s].",
                             card.second.pciId, card.second.subsystemId, card.first.c_str(), chassis.chassis.c_str(),
                             rule.name.c_str());
                followed = false;
                break;
            }
        }
    }
    if (followed) {
        chassis.compliant = true;
        return true;
    }
    qrolog::line(Level::Debug, MODULE, __LINE__, "Chassis [%s] is not fully compliant with rule [%s].",
                 chassis.chassis.c_str(), rule.name.c_str());
    // A failed rule leaves no match behind.
    for (_QRO_SERVER_CHASSIS_IO_ENTRY* card : matched)
        card->matchedSubRule = nullptr;
    return false;
}

// False also covers an address the table does not hold, such as another kind of controller, and a
// card in a chassis where no rule was followed.
bool qroIOLoadingHelper::isDeviceAndChassisIOLoadingRulesCompliant(std::string pciAddress) {
    std::lock_guard<std::mutex> lock(ioLoadingHelperMutex);
    const std::string* chassis = nullptr;
    if (findCompliantCard(pciAddress, &chassis)) {
        qrolog::line(Level::Debug, MODULE, __LINE__,
                     "I/O card @ [%s] and its housing chassis [%s] are compliant with I/O loading rules.",
                     pciAddress.c_str(), chassis->c_str());
        return true;
    }
    qrolog::line(Level::Debug, MODULE, __LINE__,
                 "I/O card @ [%s] or it housing chassis not compliant with I/O loading rules.", pciAddress.c_str());
    return false;
}

// Gives the box number and bay offset of the sub-rule that the card matched. Without a compliant
// card both outputs are still written, as -1 and 0, so earlier values of the caller are lost.
bool qroIOLoadingHelper::getBrioStorageEnclosureBoxNumberAndDriveBayOffset(std::string pciAddress, int& box,
                                                                          int& bayOffset) {
    std::lock_guard<std::mutex> lock(ioLoadingHelperMutex);
    const std::string* chassis = nullptr;
    const _QRO_SERVER_CHASSIS_IO_ENTRY* card = findCompliantCard(pciAddress, &chassis);
    if (card) {
        qrolog::line(Level::Debug, MODULE, __LINE__,
                     "I/O card @ [%s] located in chassis [%s] complying with I/O loading rules for Brio SEBN & DBO.",
                     pciAddress.c_str(), chassis->c_str());
        // matchedSubRule is not null here, because findCompliantCard returns only cards that have
        // one.
        box = card->matchedSubRule->storageEnclosureBoxNumber;
        bayOffset = card->matchedSubRule->driveBayOffset;
        return true;
    }
    qrolog::line(Level::Debug, MODULE, __LINE__,
                 "I/O card @ [%s] in chassis not complaint with I/O loading rules for Brio SEBN & DBO.",
                 pciAddress.c_str());
    box = -1;
    bayOffset = 0;
    return false;
}
