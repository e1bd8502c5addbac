// Enclosure collation: the segments that controllers report of one
// enclosure become one record, and chassis-internal enclosures get their
// backplane location.

#include "common/qroLogLine.h"
#include "common/qroUtils.h"
#include "physloc/qroPhysLocFactory.h"
#include "storage/sas/SASResourceManager.h"

namespace {

// Reduces the segment records that getInventory has gathered to one record per enclosure, in three
// passes whose order matters. Missing box numbers are filled in first, because both the matching
// and the location lookup read them. Segments are then merged into a fresh list through
// findMatchingStorageEnclosure, and the chassis-internal results get a location last. The outcome
// replaces StorageEnclosureInfoList, which the JSON step renders afterwards.
const char* const MODULE = "SAS_RM";
// The one platform whose chassis-internal enclosures are told apart by box
// and part number when they carry no serial number.
const char* const BOX_PLATFORM = "1590PID02020001";
// The one result of checkPCIDevicesLocatedInSameChassis that lets two records without comparable
// serial numbers go on to the box and part number tests.
const int SAME_CHASSIS = 2;

bool chassisInternal(const qroStorageEnclosureInfo& enclosure) {
    return enclosure.getEnclosureType() == QRO_STORAGE_ENCLOSURE_TYPE_CHASSIS_INTERNAL;
}

} // namespace

void SASResourceManager::collateAndFinalizeStorageEnclosures() {
    qroPhysLocInterface* location = qroPhysLocFactory::getPhysLocInterface();
    const bool boxPlatform = qroUtils::getPlatformFamily() == BOX_PLATFORM;

    if (boxPlatform) {
        for (qroStorageEnclosureInfo& enclosure : StorageEnclosureInfoList) {
            // A box of -1 means not known; a number the controller did report is kept.
            if (enclosure.getBox() != -1 || !chassisInternal(enclosure))
                continue;
            const std::string model = enclosure.getModel();
            // The match may sit anywhere in the model text. A model with neither text keeps box
            // -1, so it can still merge by serial or part number, and the location lookup receives
            // -1.
            if (model.find("8 SFF") != std::string::npos) {
                enclosure.setBox(1);
                qrolog::line(qrolog::Level::Debug, MODULE, __LINE__, "Found Box #1 based on model string.");
            } else if (model.find("2 SFF") != std::string::npos) {
                enclosure.setBox(2);
                qrolog::line(qrolog::Level::Debug, MODULE, __LINE__, "Found Box #2 based on model string.");
            } else {
                qrolog::line(qrolog::Level::Warning, MODULE, __LINE__,
                             "Unable to determine box number. (Model: [%s], Bay count: [%d])", model.c_str(),
                             enclosure.getBayCount());
            }
        }
    }

    std::vector<qroStorageEnclosureInfo> collated;
    for (qroStorageEnclosureInfo& segment : StorageEnclosureInfoList) {
        // The first segment of an enclosure supplies the fields of the merged record; later ones
        // add just their bays and one to the segment count. Two segments of 8 bays, the first with
        // segment count 1, end as (16, 2). The pointer refers into collated and holds until the
        // next push_back, so it must not outlive this turn of the loop.
        if (qroStorageEnclosureInfo* match = findMatchingStorageEnclosure(collated, segment)) {
            match->setBayCount(match->getBayCount() + segment.getBayCount());
            match->setSegmentCount(match->getSegmentCount() + 1);
            qrolog::line(qrolog::Level::Debug, MODULE, __LINE__,
                         "Appended collated storage enclosure with SN [%s], PN [%s]: (%d, %d)",
                         match->getSerialNumber().c_str(), match->getPartNumber().c_str(),
                         match->getBayCount(), match->getSegmentCount());
            continue;
        }
        collated.push_back(segment);
        qrolog::line(qrolog::Level::Debug, MODULE, __LINE__,
                     "Detected new collated storage enclosure with SN [%s], PN [%s]: (%d, %d)",
                     segment.getSerialNumber().c_str(), segment.getPartNumber().c_str(), segment.getBayCount(),
                     segment.getSegmentCount());
    }

    // Runs after merging, so each enclosure is looked up once, with the PCI location of the
    // controller that reported its first segment. Enclosures of other types keep the location they
    // came with.
    for (qroStorageEnclosureInfo& enclosure : collated) {
        if (!chassisInternal(enclosure))
            continue;
        enclosure.setPhysicalLocation(location->getPhysLocForChassisStorageBackplane(
            enclosure.getControllerPCILocation(), enclosure.getBox()));
        qrolog::line(qrolog::Level::Debug, MODULE, __LINE__,
                     "Storage backplane PL for chassis-internal enclosure with SN [%s], PN [%s], Box [%d]: "
                     "(%d, %d): %s",
                     enclosure.getSerialNumber().c_str(), enclosure.getPartNumber().c_str(), enclosure.getBox(),
                     enclosure.getBayCount(), enclosure.getSegmentCount(),
                     enclosure.getPhysicalLocation().c_str());
    }
    // From here on the separate segments are gone; later readers see merged records.
    StorageEnclosureInfoList = std::move(collated);
}

// Returns the first entry that the candidate belongs to, or nullptr when it starts a new
// enclosure. Serial numbers are the strongest evidence; box and part number count just for
// chassis-internal enclosures on the box platform.
qroStorageEnclosureInfo* SASResourceManager::findMatchingStorageEnclosure(
    std::vector<qroStorageEnclosureInfo>& collated, qroStorageEnclosureInfo& candidate) {
    qroPhysLocInterface* location = qroPhysLocFactory::getPhysLocInterface();
    const bool boxPlatform = qroUtils::getPlatformFamily() == BOX_PLATFORM;
    const std::string serial = candidate.getSerialNumber();
    for (qroStorageEnclosureInfo& entry : collated) {
        const std::string entrySerial = entry.getSerialNumber();
        // With a serial number on both sides, that comparison alone decides: different serials
        // never merge, even with equal box numbers. If either is empty, the tests below take over.
        if (!serial.empty() && !entrySerial.empty()) {
            if (serial != entrySerial)
                continue;
            qrolog::line(qrolog::Level::Debug, MODULE, __LINE__,
                         "Found matching collated enclosure based on serial number [%s].", entrySerial.c_str());
            return &entry;
        }
        // The candidate is chassis-internal and the types must be equal, so the entry is
        // chassis-internal too.
        if (!boxPlatform || !chassisInternal(candidate) ||
            entry.getEnclosureType() != candidate.getEnclosureType())
            continue;
        if (location->checkPCIDevicesLocatedInSameChassis(candidate.getControllerPCILocation(),
                                                          entry.getControllerPCILocation()) != SAME_CHASSIS)
            continue;
        // Two unknown boxes are no evidence of a match; without the -1 test, two enclosures that
        // both lack a number would be merged here.
        if (candidate.getBox() != -1 && candidate.getBox() == entry.getBox()) {
            qrolog::line(qrolog::Level::Debug, MODULE, __LINE__,
                         "Found matching collated enclosure based on box number [%d].", entry.getBox());
            return &entry;
        }
        const std::string part = candidate.getPartNumber();
        // Empty part numbers are ruled out for the same reason: two blanks would compare equal.
        if (!part.empty() && part == entry.getPartNumber()) {
            qrolog::line(qrolog::Level::Debug, MODULE, __LINE__,
                         "Found matching collated enclosure based on part number [%s].", part.c_str());
            return &entry;
        }
    }
    return nullptr;
}
