#pragma once
// Storage manager (kind 2). Interim form: the whole framework flow runs
// (loop, readiness, push request, test events) over empty inventories until
// controller discovery lands.

#include <atomic>
#include <string>
#include <vector>

#include <json/json.h>

#include "core/qroManagerLoop.h"
#include "core/qroRecordCache.h"
#include "core/qroResourceManager.h"
#include "storage/model/qroInventoryBase.h"

class SASResourceManager : public qroResourceManager {
public:
    static SASResourceManager* getInstance();

    // Ordinary objects (the test-event server makes one per request) start
    // no thread and touch no hardware.
    SASResourceManager();
    ~SASResourceManager();

    void cacheBuild() override;
    void stopResourceManagerJob() override;
    void init() override;
    void startInventory() override;
    int getInventoryJsonObject(std::vector<Json::Value>& records) override;
    // Types 0 or 1 controllers, 2 drives, 3 volumes, 4 enclosures.
    int getInventoryJsonObject2(int type, std::vector<Json::Value>& records) override;
    bool isRunning() override;
    bool isInventoryReady(int iteration) override;

    // Storage events (module "SASHBA", source "QRO", the item's payload);
    // each blocks until the event handler has sent or dropped the event.
    // Controller and drive events carry the unit's location.
    static void generateEvent(int eventId, std::string physicalLocation, bool isServiceEvent,
                              qroInventoryBase& item);
    // Volume events: no location, no part number.
    static void generateEvent(int eventId, bool isServiceEvent, qroInventoryBase& item);
    // Raises a storage test event for a canned controller, drive or volume
    // record; a location that is not 16 hex digits becomes "FFFFFFFFFFFFFFFF".
    static void generateTestEvent(int eventId, std::string physicalLocation, bool isServiceEvent);

private:
    qroManagerLoop loop;
    qroRecordCache cache;  // by inventory type; 0 for getInventoryJsonObject
    std::atomic<bool> pushAfterBuild{false};  // the manager's own push request
};
