#pragma once
// Collects every enabled manager's records into the "HostDataCollection"
// document and pushes it to the RMC ("WriteInventory"): once after the
// readiness check, then on request and on the push interval.

#include <pthread.h>

#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <json/json.h>

#include "core/qroResourceManager.h"

class qroJsonAggregator {
public:
    static qroJsonAggregator* getInstance();

    // false starts the aggregator thread; true is a push request.
    void sendInventory(bool request);
    void stopqroJsonAggregator();
    // Whether the first inventory push has been made.
    bool isInventorySent();

    // Steps of the aggregator thread; entered with cmutex held where noted.
    bool checkIfInventoryReady();      // cmutex held
    bool aggrThreadSleep(long seconds);  // cmutex held
    void initializeCachePush();
    void createInventoryJsonString();
    void sendJsonString();

    // A JSON value as the RMC takes it: compact, one line, no line feed.
    static std::string writeSingleLine(const Json::Value& value);
    // Records as the document carries them, each written with
    // writeSingleLine; every value is released as soon as it is written.
    static std::shared_ptr<const qroRecordTexts> writeRecordTexts(std::vector<Json::Value>& records);
    // The values back from such texts, appended to records.
    static void readRecordTexts(const qroRecordTexts& texts, std::vector<Json::Value>& records);
    // The document text: {"HostDataCollection":{...}} with each key's
    // record texts in order (an array, or for a single key its last record),
    // keys in byte order, as the JSON writer orders object members. Keys
    // without records are left out; empty when no key has any.
    struct Section {
        bool single = false;  // "Oem", "TrustedPlatformModule": one record, assigned
        std::vector<std::shared_ptr<const qroRecordTexts>> lists;
    };
    static std::string writeDocument(const std::map<std::string, Section>& sections);

    static pthread_t thread;
    static bool threadStarted;
    static pthread_mutex_t cmutex;
    static pthread_cond_t cond;
    static bool stopAggr;       // guarded by cmutex
    static bool pushInventory;  // guarded by cmutex
    static std::atomic<bool> firstInventoryPushComplete;
    static std::map<int, std::string> qro_RM_to_string;

private:
    qroJsonAggregator();
    qroJsonAggregator(const qroJsonAggregator&) = delete;
    qroJsonAggregator& operator=(const qroJsonAggregator&) = delete;

    std::map<std::string, Section> document;  // the records being sent
};

void* startInventoryPushThread(void* arg);
