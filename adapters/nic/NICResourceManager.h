#pragma once
// Ethernet adapter manager (kind 3). Interim form: the whole framework
// flow runs (loop, readiness, push request, test events) over an empty
// inventory until adapter discovery lands.

#include <atomic>
#include <string>
#include <vector>

#include <json/json.h>

#include "core/qroManagerLoop.h"
#include "core/qroRecordCache.h"
#include "core/qroResourceManager.h"

class NICResourceManager : public qroResourceManager {
public:
    static NICResourceManager* getInstance();

    // Ordinary objects (the test-event server makes one per request) start
    // no thread and touch no hardware.
    NICResourceManager();
    ~NICResourceManager();

    void cacheBuild() override;
    void stopResourceManagerJob() override;
    void init() override;
    void startInventory() override;
    int getInventoryJsonObject(std::vector<Json::Value>& records) override;
    bool isRunning() override;
    bool isInventoryReady(int iteration) override;

    // Raises a test event for a canned Ethernet adapter record.
    void generateTestEvent(int eventId, std::string phyLoc);

private:
    qroManagerLoop loop;
    qroRecordCache cache;  // by inventory type; 0 for getInventoryJsonObject
};
