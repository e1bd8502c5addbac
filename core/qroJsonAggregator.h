#pragma once
// Collects every enabled manager's records into the "HostDataCollection"
// document and pushes it to the RMC ("WriteInventory"): once after the
// readiness check, then on request and on the push interval.

#include <pthread.h>

#include <atomic>
#include <map>
#include <string>

#include <json/json.h>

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

    Json::Value body;
    Json::Value wrapper;
};

void* startInventoryPushThread(void* arg);
